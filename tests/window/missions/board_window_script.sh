#!/usr/bin/env bash
# The mission board in the real window: Missions from the rail, Kanban, a
# hailing card's "Assign best", the store naming the agent and the card
# standing in Assigned; then a python3 script adds a mission to the store
# the way an agent in another process would, and its card comes without
# any input.
# Arguments: the program, the workspace folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"

. "$(dirname "$0")/../window_script_lib.sh"

window.start
board.open_kanban
item.wait "Kanban column Hailing (1)" 15
item.click "Kanban Assign best Fix the login form" 10
missions.wait_store quests.json '"assignedAgent"' 15
item.wait "Kanban column Assigned (1)" 15
item.wait_gone "Kanban column Hailing (1)" 5

# An agent elsewhere adds a mission; the pointer rests away from the board.
xdotool mousemove "$((X + WIDTH - 40))" "$((Y + HEIGHT - 40))"
_next_step
python3 - "$ws/.mossvane/brain/quests.json" <<'PY' || fail "$_step_code" "the python3 writer failed"
import datetime, json, os, sys
path = sys.argv[1]
with open(path) as f:
    store = json.load(f)
now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.000Z")
store["quests"].append({
    "id": "qst_added_by_agent",
    "name": "Ship the audit log",
    "description": "Added from another process",
    "status": "active",
    "createdAt": now,
    "todos": [{"text": "write it", "status": "pending"}],
})
tmp = path + ".tmp"
with open(tmp, "w") as f:
    json.dump(store, f)
os.replace(tmp, path)
PY
item.wait "Kanban card Ship the audit log" 20
window.close
