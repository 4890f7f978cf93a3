#!/usr/bin/env bash
# A report the support service refuses, in the real window: the operator
# types a summary and details and sends; the service answers 503, the
# dialog says so and keeps the text. "Cancel" closes it, the rail's bug
# button opens it again, and the summary and details are still drawn in
# their boxes (read from the screen). Every wait has a deadline; a missed
# one ends the script with a distinct code and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"

MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!

. "$(dirname "$0")/../window_script_lib.sh"
find_window

wait_item 11 "Command pill: project" 20
xdotool windowfocus "$wid" 2>/dev/null
settled_item "feedback_button" 12 20
click_item "feedback_button"
settled_item "Summary" 13 20
click_item "Summary"
sleep 0.3
xdotool type --delay 30 "Crash on open"
click_item "Details"
sleep 0.3
xdotool type --delay 30 "It crashes when a folder opens"
wait_item 14 "Report status: Ready to send to support@mossvane.dev" 20
settled_item "Send to support" 15 10
click_item "Send to support"
wait_prefix 16 "Report message: The support service returned HTTP 503" 30
wait_text 17 "The support service returned HTTP 503" 20

settled_item "Cancel report" 18 10
click_item "Cancel report"
wait_gone 19 "Summary" 10
settled_item "feedback_button" 20 10
click_item "feedback_button"
settled_item "Summary" 21 20
# What was written is drawn again in its boxes.
wait_text 22 "Crash on open" 20
wait_text 23 "It crashes when a folder opens" 20
cp "$out/probe.txt" "$out/final_probe.txt"

close_window 24
exit 0
