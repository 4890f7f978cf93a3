#!/usr/bin/env bash
# Drives the memory centre in the real window under the virtual X server
# xvfb-run started: opens the Memory tab from the activity rail, waits for
# the fixture memories' discs to stand still on the graph, takes a
# screenshot, clicks one disc where the probe reports it, waits for the
# detail drawer to open and clicks its Pin, then waits for the store to
# hold the new salience; then switches the graph to 3D, takes a screenshot
# of the star map and orbits it with a drag. With "legacy" as the fourth
# argument (the program runs on a GL 3.0 / GLSL 1.30 context) it only
# chooses 3D and waits for the fall-back line over the flat map. The probe
# lines seen are kept for the test.
# Every wait has a deadline; a missed one ends the script with a distinct
# code and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder, the mode.
set -u
app="$1"; ws="$2"; out="$3"; mode="${4:-}"

MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!
echo "$pid" >"$out/pid.txt"

. "$(dirname "$0")/../window_script_lib.sh"
find_window

xdotool windowfocus "$wid" 2>/dev/null
wait_item 11 "Memory" 30
click_item "Memory"
settled_item "graph node lesson1" 12 60
settled_item "graph node handoff1" 13 30
settled_item "memory graph" 14 30
grep -P '^(graph node |memory graph\t)' "$out/probe.txt" >"$out/graph.txt"
import -window "$wid" -depth 8 "$out/shot.ppm" || fail 15 "screenshot of window $wid failed"

if [ "$mode" = "legacy" ]; then
  click_item "3D"
  wait_prefix 30 "Showing 2D map — 3D brain needs a modern GLSL interface" 30
  settled_item "memory graph" 31 30
  grep -P '^(Showing 2D map|memory graph\t)' "$out/probe.txt" >"$out/legacy.txt"
  import -window "$wid" -depth 8 "$out/legacy.ppm" || fail 32 "screenshot of window $wid failed"
  close_window 33
  exit 0
fi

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

click_item "3D"
wait_item 21 "brain view" 30
settled_item "brain node handoff1" 22 30
sleep 0.5
grep -P '^(brain node |brain view\t)' "$out/probe.txt" >"$out/brain.txt"
import -window "$wid" -depth 8 "$out/shot3d.ppm" || fail 23 "screenshot of window $wid failed"
before="$at_x $at_y"
# Orbit: drag from the view's lower left corner to the right.
read -r bx0 by0 bx1 by1 <<<"$(awk -F'\t' '$1 == "brain view" { print $2, $3, $4, $5; exit }' "$out/probe.txt")"
xdotool mousemove "$((X + bx0 + 30))" "$((Y + by1 - 30))"
sleep 0.2
xdotool mousedown 1
for step in 1 2 3 4 5 6 7 8; do
  xdotool mousemove "$((X + bx0 + 30 + step * 15))" "$((Y + by1 - 30))"
  sleep 0.05
done
xdotool mouseup 1
settled_item "brain node handoff1" 24 30
[ "$at_x $at_y" != "$before" ] || fail 25 "the drag did not turn the star map (handoff1 stayed at $before)"
echo "$before" >"$out/orbit.txt"
echo "$at_x $at_y" >>"$out/orbit.txt"

close_window 20
exit 0
