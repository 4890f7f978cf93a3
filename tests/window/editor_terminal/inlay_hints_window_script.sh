#!/usr/bin/env bash
# With inlay hints switched on, shows a C++ file clangd answers for and
# waits until the parameter names of a call are painted in its line; their
# rectangles are written beside the output. Every wait has a deadline.
# Arguments: the program, the workspace folder, the output folder.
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
wait_prefix 13 "inlay:width:" 90
wait_prefix 14 "inlay:height:" 10
grep "^inlay:" "$out/probe.txt" >"$out/hints.txt"
still_running 15 "the program ended while showing the hints"

close_window 16
exit 0
