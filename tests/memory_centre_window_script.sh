#!/usr/bin/env bash
# Drives the memory centre in the real window under the virtual X server
# xvfb-run started: opens the Memory tab from the activity rail, waits for
# the fixture memories' discs to stand still on the graph, takes a
# screenshot, clicks one disc where the probe reports it, waits for the
# detail drawer to open and clicks its Pin, then waits for the store to
# hold the new salience. The probe lines seen are kept for the test.
# Every wait has a deadline; a missed one ends the script with a distinct
# code and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"

MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!
echo "$pid" >"$out/pid.txt"

. "$(dirname "$0")/window_script_lib.sh"
find_window

xdotool windowfocus "$wid" 2>/dev/null
wait_item 11 "Memory" 30
click_item "Memory"
settled_item "graph node lesson1" 12 60
settled_item "graph node handoff1" 13 30
settled_item "memory graph" 14 30
grep -P '^(graph node |memory graph\t)' "$out/probe.txt" >"$out/graph.txt"
import -window "$wid" -depth 8 "$out/shot.ppm" || fail 15 "screenshot of window $wid failed"

settled_item "graph node lesson1" 16 30
xdotool mousemove "$((X + at_x))" "$((Y + at_y))"
sleep 0.3
xdotool click 1
wait_item 17 "drawer title" 30
settled_item "Pin" 18 30
xdotool mousemove "$((X + at_x))" "$((Y + at_y))"
sleep 0.3
xdotool click 1

deadline=$((SECONDS + 30))
until grep -Eq '"salience": *2' "$ws/.mossvane/brain/memories.json" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 19 "no salience in memories.json"
  sleep 0.2
done
grep -Eq '"salience": *2' "$ws/.mossvane/brain/memories.json" || fail 19 "the Pin did not reach memories.json within 30 s"

close_window 20
exit 0
