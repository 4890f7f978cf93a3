#!/usr/bin/env bash
# Drives the feedback report in the real window under the virtual X server
# xvfb-run started: the rail's bug button opens the dialog, a summary and
# details are typed, the form is scrolled to its screenshot card, Capture
# attaches a picture of the window, and "Send to support" sends the report
# (to the loopback service the test named); the dialog then closes. Every
# wait has a deadline; a missed one ends the script with a distinct code
# and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"

MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!

. "$(dirname "$0")/../window_script_lib.sh"
find_window

# The probe's line for a label: "label<TAB>x0<TAB>y0<TAB>x1<TAB>y1".
probe_line() { grep -s "^$1	" "$out/probe.txt" | head -n 1; }
click_probe() {
  click_item "$1"
  sleep 0.3
}

wait_item 11 "Command pill: project" 20
xdotool windowfocus "$wid" 2>/dev/null
wait_item 12 "feedback_button" 20
click_probe "feedback_button"
wait_item 13 "Summary" 20
sleep 0.5  # the dialog settles at its place
click_probe "Summary"
xdotool type --delay 30 "Crash on open"
click_probe "Details"
xdotool type --delay 30 "It crashes when a folder opens"
wait_item 14 "Report status: Ready to send to support@mossvane.dev" 20

# The screenshot card is below the fold of the form: the wheel over the
# form brings it up.
line=$(probe_line "Details")
xdotool mousemove "$((X + $(echo "$line" | awk -F'\t' '{ printf "%d", ($2 + $4) / 2 }')))" \
  "$((Y + $(echo "$line" | awk -F'\t' '{ printf "%d", $3 - 30 }')))"
sleep 0.2
capture_top() { probe_line "Capture" | awk -F'\t' '{ printf "%d", $3 }'; }
deadline=$((SECONDS + 20))
while [ "$(capture_top)" -gt "$((HEIGHT - 150))" ] 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
  still_running 15 "the form did not scroll"
  xdotool click 5
  sleep 0.2
done
[ "$(capture_top)" -le "$((HEIGHT - 150))" ] 2>/dev/null || fail 15 "Capture did not scroll into view: $(probe_line Capture)"
sleep 0.3
click_probe "Capture"
deadline=$((SECONDS + 20))
until grep -qs "^Attached file: mossvane-" "$out/probe.txt" || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 16 "no screenshot attached"
  sleep 0.1
done
grep -qs "^Attached file: mossvane-" "$out/probe.txt" || fail 16 "no screenshot attached within 20 s"
grep -s "^Attached file: " "$out/probe.txt" | cut -f1 >"$out/attached.txt"

click_probe "Send to support"
deadline=$((SECONDS + 30))
while [ -n "$(probe_line "Send to support")" ] && [ "$SECONDS" -lt "$deadline" ]; do
  still_running 17 "the report was not sent"
  sleep 0.1
done
[ -z "$(probe_line "Send to support")" ] || fail 17 "the dialog did not close within 30 s; $(grep -s '^Report message' "$out/probe.txt")"

close_window 18
exit 0
