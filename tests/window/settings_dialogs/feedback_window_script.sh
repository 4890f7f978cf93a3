#!/usr/bin/env bash
# The feedback report in the real window: the rail's bug button opens the
# dialog, a summary and details are typed, the form is scrolled to its
# screenshot card, Capture attaches a picture of the window, and "Send to
# support" sends the report (to the loopback service the test named); the
# dialog then closes.
# Arguments: the program, the project, the output folder.
set -u
app="$1"; ws="$2"; out="$3"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
feedback.write "Crash on open" "It crashes when a folder opens"
# The screenshot card is below the fold of the form: the wheel over the
# form brings it up.
read -r x0 y0 x1 <<<"$(awk -F'\t' '$1 == "Details" { print int($2), int($3), int($4); exit }' "$out/probe.txt")"
xdotool mousemove "$((X + (x0 + x1) / 2))" "$((Y + y0 - 30))"
dialog.scroll_until "Capture" top "$((HEIGHT - 150))"
item.click "Capture"
dialog.wait_prefix "Attached file: mossvane-"
grep -s "^Attached file: " "$out/probe.txt" | cut -f1 >"$out/attached.txt"
item.click "Send to support"
dialog.wait_gone "Send to support" 30
window.close
