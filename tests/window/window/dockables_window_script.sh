#!/usr/bin/env bash
# Drives the Learning Center on the agent seam of the real window under the
# virtual X server xvfb-run started: its "L" handle opens the panel, the
# header's Dock button turns it into the floating "LRN" button, a drag of
# that button (press, move, release) onto the seam docks it again at the
# drop height, and Ctrl+` opens the console, which closes the Learning
# Center. Every wait has a deadline; a missed one ends the script with a
# distinct code and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"

. "$(dirname "$0")/../window_script_lib.sh"
window.start

# 1. The handle hangs on the seam; a click opens the panel.
settled_item "learning_agent_dock_handle_v1" 11 40
cp "$out/probe.txt" "$out/probe_docked.txt"
click_item "learning_agent_dock_handle_v1"
wait_item 12 "LEARNING" 10

# 2. Dock (here: undock) turns it into the floating button.
settled_item "Undock Learning into a movable FAB" 13 10
click_item "Undock Learning into a movable FAB"
wait_item 14 "learning_dockable_fab" 10
wait_gone 14 "learning_agent_dock_handle_v1" 10
settled_item "learning_dockable_fab" 15 10
fab_x="$at_x"; fab_y="$at_y"

# 3. The button dragged onto the seam, 70 % of the way down.
read -r ex0 ey0 ex1 ey1 <<<"$(awk -F'\t' '$1 == "Agent column edge" { print int($2), int($3), int($4), int($5); exit }' "$out/probe.txt")"
[ -n "${ex0:-}" ] || fail 16 "no agent column edge; shown: $(shown)"
drop_x=$((ex0 - 20))
drop_y=$((ey0 + (ey1 - ey0) * 7 / 10))
echo "$drop_y" >"$out/drop_y.txt"
xdotool mousemove "$((X + fab_x))" "$((Y + fab_y))"
sleep 0.4
xdotool mousedown 1
sleep 0.4
for step in 1 2 3 4 5; do
  xdotool mousemove "$((X + fab_x + (drop_x - fab_x) * step / 5))" "$((Y + fab_y + (drop_y - fab_y) * step / 5))"
  sleep 0.2
done
sleep 0.4
xdotool mouseup 1
wait_item 17 "learning_agent_dock_handle_v1" 10
wait_gone 17 "learning_dockable_fab" 10
settled_item "learning_agent_dock_handle_v1" 17 10
cp "$out/probe.txt" "$out/probe_redocked.txt"
wait_item 18 "LEARNING" 10

# 4. Ctrl+` opens the console and the Learning Center gives way.
xdotool mousemove "$((X + 200))" "$((Y + HEIGHT / 2))"
xdotool key ctrl+grave
wait_item 19 "TERMINAL" 10
wait_gone 20 "LEARNING" 10
cp "$out/probe.txt" "$out/probe_console.txt"

close_window 30
