#!/usr/bin/env bash
# The blueprint canvas in the real window: Missions from the rail (the main
# area shows the blueprint), a picture, a card dragged and another picture,
# a hailing card's menu opened with a right click and "Assign best" picked
# until the store names the agent, the wheel zooming in and "Fit". Probe
# snapshots taken at each step go to the output folder for the test.
# Arguments: the program, the workspace folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"
. "$(dirname "$0")/../window_script_lib.sh"
cards=("Audit the login form" "Rewrite the validation" "Design the audit log" "Ship the audit log")

window.start
missions.open_tab
item.wait "Blueprint canvas" 15
board.pointer_away
board.settle_cards "Rewrite the validation"
probe.copy "$out/probe-first.txt"

# Six wheel steps up over the login lane's second card: close enough for
# the grid, and that lane stays in view.
board.wheel_on_card "Rewrite the validation" 6
probe.copy "$out/probe-grid.txt"
window.shot first

# The card dragged 120 right and 60 down.
board.drag_card "Rewrite the validation" 120 60
probe.copy "$out/probe-dragged.txt"
window.shot dragged

# The hailing card's menu: "Assign best" names an agent in the store. The
# store writes the key for every mission, null while none is assigned:
# only a name in quotes says the assignment was saved.
board.card_menu "Audit the login form" "Assign best"
missions.wait_store quests.json '"assignedAgent":"' 15

# Zoom further in, then fit everything back into view.
board.wheel_on_card "Audit the login form" 8
probe.copy "$out/probe-zoomed.txt"
item.click "Fit"
board.pointer_away
board.settle_cards "${cards[@]}"
probe.copy "$out/probe-fitted.txt"
window.close
