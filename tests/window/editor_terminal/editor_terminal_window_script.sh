#!/usr/bin/env bash
# Keys go where the operator clicked, and the terminal keeps its lines:
# calc.py is clicked into, Alt+T opens the terminal, one click in its body
# and the typed lines reach the shell (not the file); a click back in the
# file hides the terminal, Alt+T shows it again and its earlier output reads
# whole. Every wait has a deadline in seconds; a missed one ends the script
# with a distinct code and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"

. "$(dirname "$0")/../window_script_lib.sh"
window.start
wait_status_bar 11 30

# Reads only the terminal's canvas from now on, where the probe has it.
read_canvas_only() {
  ocr_region=$(awk -F'\t' '$1 == "terminal_canvas" { printf "%d %d %d %d\n", $2, $3, $4 - $2, $5 - $3; exit }' \
    "$out/probe.txt")
}

# 1. The rail's first tab (Files) puts the editor with the restored calc.py
# in the main area; a click in its text gives it the keys.
xdotool mousemove "$((X + 23))" "$((Y + 69))"
sleep 0.2
xdotool click 1
click_text 12 "def add" 40
sleep 0.3

# 2. Alt+T opens the terminal; one click in its body, and the typing goes
# to the shell.
xdotool key alt+t
settled_item "terminal_canvas" 13 30
click_at "$at_x" "$at_y"
sleep 0.3
xdotool type --delay 30 "echo hi"
xdotool key Return
xdotool type --delay 30 "printf 'copy%s\n' meabc | tee typed.txt"
xdotool key Return
deadline=$((SECONDS + 20))
until [ -s "$ws/typed.txt" ] || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 14 "the shell never ran the typed line"
  sleep 0.2
done
[ -s "$ws/typed.txt" ] || fail 14 "the shell did not get the typed line; the window read: $(read_screen; screen_text)"
read_canvas_only
wait_line 15 "echo" "echo hi" 20
# The first column sits against the focus ring, where the reader drops
# its glyph: the rest of the line is what tells.
wait_text 15 "pymeabc" 20

# 3. A click in the file hides the terminal; Alt+T shows it again with its
# earlier lines whole.
ocr_region=""
click_text 16 "def add" 20
wait_gone 16 "terminal_canvas" 20
xdotool key alt+t
settled_item "terminal_canvas" 17 30
read_canvas_only
wait_line 17 "echo" "echo hi" 20
wait_text 17 "pymeabc" 20

close_window 18
exit 0
