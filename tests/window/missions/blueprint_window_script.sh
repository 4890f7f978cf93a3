#!/usr/bin/env bash
# Drives the blueprint canvas in the real window under the virtual X server
# xvfb-run started: opens Missions from the rail (the main area shows the
# blueprint), takes a screenshot, drags a card and takes another, opens a
# hailing card's menu with a right click and picks "Assign best", waits for
# the store to name the agent, zooms in with the wheel and presses "Fit".
# Probe snapshots taken at each step go to the output folder for the test.
# Every wait has a deadline; a missed one ends the script with a distinct
# code and the reason on stderr.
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
wait_item 12 "Blueprint canvas" 15
# The pointer rests on the rail so nothing on the canvas is hovered.
xdotool mousemove "$((X + 20))" "$((Y + HEIGHT - 60))"
settled_item "Blueprint card Rewrite the validation" 13 15
cp "$out/probe.txt" "$out/probe-first.txt"

# Six wheel steps up over the login lane's second card: close enough for
# the grid, and that lane stays in view.
wheel_on_card() {
  read -r cx cy <<<"$(centre "$1")"
  xdotool mousemove "$((X + cx))" "$((Y + cy))"
  sleep 0.3
  for _ in $(seq "$2"); do
    xdotool click 4
    sleep 0.05
  done
  xdotool mousemove "$((X + 20))" "$((Y + HEIGHT - 60))"
  sleep 0.5
}
wheel_on_card "Blueprint card Rewrite the validation" 6
settled_item "Blueprint card Rewrite the validation" 13 15
cp "$out/probe.txt" "$out/probe-grid.txt"
import -window "$wid" -depth 8 "$out/first.ppm" || fail 14 "screenshot of window $wid failed"

# Drag the card 120 right and 60 down in small steps (relative moves: an
# absolute one is not seen by the window while it holds the pointer).
read -r cx cy <<<"$(centre "Blueprint card Rewrite the validation")"
before="$cx $cy"
xdotool mousemove "$((X + cx))" "$((Y + cy))"
sleep 0.3
xdotool mousedown 1
sleep 0.3
for i in 1 2 3 4 5 6; do
  xdotool mousemove_relative 20 10
  sleep 0.1
done
sleep 0.2
xdotool mouseup 1
xdotool mousemove "$((X + 20))" "$((Y + HEIGHT - 60))"
deadline=$((SECONDS + 10))
until [ "$(centre "Blueprint card Rewrite the validation")" != "$before" ] || [ "$SECONDS" -ge "$deadline" ]; do
  sleep 0.1
done
[ "$(centre "Blueprint card Rewrite the validation")" != "$before" ] || fail 15 "the dragged card stayed at $before"
sleep 0.5
cp "$out/probe.txt" "$out/probe-dragged.txt"
import -window "$wid" -depth 8 "$out/dragged.ppm" || fail 16 "screenshot of window $wid failed"

# The hailing card's menu: "Assign best" names an agent in the store.
click_at_item() {
  read -r cx cy <<<"$(centre "$1")"
  xdotool mousemove "$((X + cx))" "$((Y + cy))"
  sleep 0.3
  xdotool click "$2"
}
click_at_item "Blueprint card Audit the login form" 3
deadline=$((SECONDS + 10))
assign=""
until [ -n "$assign" ] || [ "$SECONDS" -ge "$deadline" ]; do
  assign=$(awk -F'\t' '$1 ~ /^Menu .*Assign best$/ { print $1; exit }' "$out/probe.txt" 2>/dev/null)
  [ -n "$assign" ] || sleep 0.1
done
[ -n "$assign" ] || fail 17 "no Assign best in the card's menu; it showed: $(shown)"
click_item "$assign"
# The store writes the key for every mission, null while none is assigned:
# only a name in quotes says the assignment was saved.
deadline=$((SECONDS + 15))
until grep -q '"assignedAgent":"' "$quests" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; do sleep 0.1; done
grep -q '"assignedAgent":"' "$quests" || fail 18 "quests.json names no agent 15 s after Assign best"
cp "$quests" "$out/after-assign.json"

# Zoom further in, then fit everything back into view.
wheel_on_card "Blueprint card Audit the login form" 8
cp "$out/probe.txt" "$out/probe-zoomed.txt"
click_item "Fit"
sleep 1
xdotool mousemove "$((X + 20))" "$((Y + HEIGHT - 60))"
sleep 0.5
cp "$out/probe.txt" "$out/probe-fitted.txt"

close_window 20
exit 0
