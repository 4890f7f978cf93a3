#!/usr/bin/env bash
# A project extension's dockable view on the agent seam of the real window:
# its handle hangs on the seam, a click opens the panel with the fixture's
# table rows, a row whose action shows the Missions panel switches the
# sidebar there, and the header's Dock button turns the tool into a
# floating button beside the seam. The probe lines seen at each step are
# kept for the test.
# Arguments: the program, the project, the output folder.
set -u
app="$1"; ws="$2"; out="$3"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
# 1. The tool's handle hangs on the seam; a click opens its panel.
dialog.settle "ext dock handle:kit/radar" 40
dialog.keep_probe probe_docked.txt
item.click "ext dock handle:kit/radar"
item.wait "ext table row:nightly|passing" 30
item.wait "ext table row:release|failing" 10
grep -P '^ext table row:' "$out/probe.txt" | cut -f1 | sort -u >"$out/rows.txt"

# 2. A row that shows the Missions panel.
item.absent "Missions mode" "the Missions tab showed before the click"
item.click "ext row:Show missions" 10
item.wait "Missions mode"
dialog.keep_probe probe_missions.txt

# 3. Undock: the panel is open again if the switch closed it.
if [ -z "$(centre "ext dock panel:kit/radar")" ]; then
  item.click "ext dock handle:kit/radar"
  item.wait "ext dock panel:kit/radar" 10
fi
item.click "Undock Radar into a movable FAB" 10
item.wait "ext dock fab:kit/radar" 10
dialog.wait_gone "ext dock handle:kit/radar" 10
dialog.settle "ext dock fab:kit/radar" 10
dialog.keep_probe probe_undocked.txt
window.shot shot
window.close
