#!/usr/bin/env bash
# Drives the mission detail window in the real program under the virtual X
# server xvfb-run started: opens Missions from the rail, switches the main
# area to Kanban, double-clicks a hailing card, waits for the detail, picks
# "High" in its effort picker and waits for "quests.json" to hold it, then
# presses "Show on board" and waits for the window to close and the
# blueprint to show. Every wait has a deadline; a missed one ends the
# script with a distinct code and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"
quests="$ws/.mossvane/brain/quests.json"

MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!
echo "$pid" >"$out/pid.txt"

. "$(dirname "$0")/../window_script_lib.sh"
find_window

xdotool windowfocus "$wid" 2>/dev/null
wait_item 11 "Missions" 30
click_item "Missions"
wait_item 12 "Kanban" 15
click_item "Kanban"
wait_item 13 "Kanban column Hailing (2)" 15

settled_item "Kanban card Add the lockout counter" 14 10
xdotool mousemove "$((X + at_x))" "$((Y + at_y))"
sleep 0.3
xdotool click --repeat 2 --delay 90 1
wait_item 15 "Detail Show on board" 15
wait_item 16 "Detail text Harden sign-in" 5
import -window "$wid" -depth 8 "$out/detail.ppm" || fail 17 "screenshot of window $wid failed"

settled_item "Effort picker" 18 10
xdotool mousemove "$((X + at_x))" "$((Y + at_y))"
sleep 0.3
xdotool click 1
settled_item "Effort High" 19 10
xdotool mousemove "$((X + at_x))" "$((Y + at_y))"
sleep 0.3
xdotool click 1

deadline=$((SECONDS + 15))
until grep -q '"reasoningEffort":"high"' "$quests" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; do sleep 0.1; done
grep -q '"reasoningEffort":"high"' "$quests" || fail 20 "quests.json holds no effort 15 s after picking High"
cp "$quests" "$out/after-effort.json"
wait_prefix 21 "Detail text effective: High" 10

settled_item "Detail Show on board" 22 10
xdotool mousemove "$((X + at_x))" "$((Y + at_y))"
sleep 0.3
xdotool click 1
wait_gone 23 "Detail Show on board" 10
wait_item 24 "Blueprint canvas" 10
wait_item 25 "Blueprint card Add the lockout counter" 10
cp "$out/probe.txt" "$out/probe-board.txt"

close_window 26
exit 0
