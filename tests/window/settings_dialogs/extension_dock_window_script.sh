#!/usr/bin/env bash
# Drives a project extension's dockable view on the agent seam of the real
# window under the virtual X server xvfb-run started: its handle hangs on
# the seam, a click opens the panel with the fixture's table rows, a row
# whose action shows the Missions panel switches the sidebar there, and the
# header's Dock button turns the tool into a floating button beside the
# seam. The probe lines seen at each step are kept for the test. Every
# wait has a deadline; a missed one ends the script with a distinct code
# and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"

. "$(dirname "$0")/../window_script_lib.sh"
window.start

# 1. The tool's handle hangs on the seam; a click opens its panel.
settled_item "ext dock handle:kit/radar" 11 40
cp "$out/probe.txt" "$out/probe_docked.txt"
click_item "ext dock handle:kit/radar"
wait_item 12 "ext table row:nightly|passing" 30
wait_item 12 "ext table row:release|failing" 10
grep -P '^ext table row:' "$out/probe.txt" | cut -f1 | sort -u >"$out/rows.txt"

# 2. A row that shows the Missions panel.
grep -q "^Missions mode	" "$out/probe.txt" && fail 13 "the Missions tab showed before the click"
settled_item "ext row:Show missions" 14 10
click_item "ext row:Show missions"
wait_item 15 "Missions mode" 20
cp "$out/probe.txt" "$out/probe_missions.txt"

# 3. Undock: the panel is open again if the switch closed it.
if [ -z "$(centre "ext dock panel:kit/radar")" ]; then
  click_item "ext dock handle:kit/radar"
  wait_item 16 "ext dock panel:kit/radar" 10
fi
settled_item "Undock Radar into a movable FAB" 16 10
click_item "Undock Radar into a movable FAB"
wait_item 17 "ext dock fab:kit/radar" 10
wait_gone 17 "ext dock handle:kit/radar" 10
settled_item "ext dock fab:kit/radar" 18 10
cp "$out/probe.txt" "$out/probe_undocked.txt"
import -window "$wid" -depth 8 "$out/shot.ppm" || fail 19 "screenshot of window $wid failed"

close_window 20
exit 0
