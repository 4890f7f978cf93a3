#!/usr/bin/env bash
# Drives the editor's language features in the real window with clangd:
# opens the code-navigation column, waits for the file's problem count,
# goes to the line of a call, presses F12 and waits for the callee's file,
# then Alt+Left and waits for the first file again. Every wait has a
# deadline. Arguments: the program, the workspace folder, the output
# folder.
set -u
app="$1"; ws="$2"; out="$3"

"$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!
echo "$pid" >"$out/pid.txt"

. "$(dirname "$0")/../window_script_lib.sh"
find_window

wait_status_bar 11 30
# The rail's first tab (Files) puts the editor in the main area.
xdotool mousemove "$((X + 23))" "$((Y + 69))"
sleep 0.2
xdotool click 1
wait_item 12 "header:$ws/src/main.cpp" 30
wait_item 13 "Show outline and Problems" 20
click_item "Show outline and Problems"
wait_item 14 "Code Navigation" 20
wait_item 15 "1 errors, 0 warnings" 90

# The caret onto the call: a click in the text, then Ctrl+G to its line.
xdotool mousemove "$((X + WIDTH / 4))" "$((Y + HEIGHT / 2))"
sleep 0.2
xdotool click 1
sleep 0.3
xdotool key ctrl+g
sleep 0.5
xdotool type --delay 20 "4"
xdotool key Return
sleep 0.5
xdotool key F12
wait_item 16 "header:$ws/src/helper.h" 60
wait_item 17 "Opened Definition." 10
xdotool key alt+Left
wait_item 18 "header:$ws/src/main.cpp" 20
still_running 19 "the program ended after going back"

close_window 20
exit 0
