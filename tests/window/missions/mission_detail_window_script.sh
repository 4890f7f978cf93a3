#!/usr/bin/env bash
# The mission detail window in the real program: Missions from the rail,
# Kanban, a double-click on a hailing card opens the detail; "High" picked
# in its effort picker reaches "quests.json", then "Show on board" closes
# the window and shows the blueprint.
# Arguments: the program, the workspace folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
board.open_kanban
item.wait "Kanban column Hailing (2)" 15
board.open_card "Add the lockout counter"
item.wait "Detail Show on board" 15
item.wait "Detail text Harden sign-in" 5
window.shot detail

item.click "Effort picker" 10
item.click "Effort High" 10
missions.wait_store quests.json '"reasoningEffort":"high"' 15
item.wait_prefix "Detail text effective: High" 10

item.click "Detail Show on board" 10
item.wait_gone "Detail Show on board" 10
item.wait "Blueprint canvas" 10
item.wait "Blueprint card Add the lockout counter" 10
probe.copy "$out/probe-board.txt"
window.close
