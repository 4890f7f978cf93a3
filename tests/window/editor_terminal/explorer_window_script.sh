#!/usr/bin/env bash
# Drives the Explorer and Search tabs in the real window under the virtual
# X server xvfb-run started: opens the Explorer, clicks the tree's "New file" tool, types a
# name and Enter, waits for the file on disk, then opens the Search tab,
# types a word another file holds, waits for its highlighted hit, moves the
# pointer away and saves a screenshot. Every wait has a deadline; a missed
# one ends the script with a distinct code and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"

MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!
echo "$pid" >"$out/pid.txt"

. "$(dirname "$0")/../window_script_lib.sh"
find_window


xdotool windowfocus "$wid" 2>/dev/null
# The Explorer from the activity rail (the sidebar opens on Source Control).
wait_item 11 "Files" 30
click_item "Files"
wait_item 11 "New file" 10
click_item "New file"
wait_item 12 "New entry name" 5
sleep 0.5
xdotool type --delay 40 "fresh.txt"
xdotool key Return
deadline=$((SECONDS + 5))
until [ -f "$ws/fresh.txt" ] || [ "$SECONDS" -ge "$deadline" ]; do sleep 0.1; done
[ -f "$ws/fresh.txt" ] || fail 13 "fresh.txt was not created within 5 s"

wait_item 14 "Search" 5
click_item "Search"
wait_item 15 "Search query" 5
click_item "Search query"
sleep 0.3
xdotool type --delay 40 "quokka"
wait_item 16 "Search highlight quokka" 15
xdotool mousemove "$((X + WIDTH - 40))" "$((Y + HEIGHT / 2))"
sleep 0.8
grep -P '^(Search highlight quokka|Search hit notes/words.txt:1)\t' "$out/probe.txt" >"$out/rects.txt"
import -window "$wid" -depth 8 "$out/shot.ppm" || fail 17 "screenshot of window $wid failed"

close_window 18
exit 0
