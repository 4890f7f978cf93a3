#!/usr/bin/env bash
# Staffs a workspace in the real window: the Agents tab on the rail, "New
# agent", a typed name, "Create agent", then the new agent's card and a
# picture of it.
# Arguments: the program, the workspace folder, the output folder, the name.
set -u
app="$1"; ws="$2"; out="$3"; name="$4"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
item.click "Agents" 40
item.click "New agent"
item.click "Agent name"
sleep 0.3
xdotool type --delay 40 "$name"
item.wait "Create agent enabled" 10
item.click "Create agent"
item.wait "Edit agent"
item.click "Close agent editor" 10
# The new card is the roster's last: the list is scrolled down to it.
agents.scroll_to_card "$name"
# Away from the cards, so no hover tints them.
xdotool mousemove "$((X + WIDTH - 40))" "$((Y + HEIGHT / 2))"
sleep 0.5
probe.copy "$out/card_probe.txt"
window.shot card
window.close
