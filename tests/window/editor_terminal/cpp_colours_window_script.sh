#!/usr/bin/env bash
# Shows a C++ file with clangd connected in the real window and screenshots
# its text once the server has reported the file's one error (so replies
# from the server have been applied) and every painted line has its
# colours; the text area's rectangle is written beside the picture. Every
# wait has a deadline. Arguments: the program, the workspace folder, the
# output folder.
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
wait_item 16 "editor text coloured" 30
sleep 0.5
grep -m1 "^editor text coloured	" "$out/probe.txt" >"$out/text.txt"
import -window "$wid" -depth 8 "$out/colours.ppm" || fail 17 "screenshot of window $wid failed"
still_running 18 "the program ended while showing the file"

close_window 19
exit 0
