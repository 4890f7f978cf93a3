#!/usr/bin/env bash
# Drives the mission board in the real window under the virtual X server
# xvfb-run started: opens Missions from the rail, switches the main area to
# Kanban, presses a hailing card's "Assign best", waits for the store to
# name the agent and the card to stand in Assigned, then lets a python3
# script add a mission to the store the way an agent in another process
# would and waits, without any input, for its card. Every wait has a
# deadline; a missed one ends the script with a distinct code and the
# reason on stderr.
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
wait_item 13 "Kanban column Hailing (1)" 15
settled_item "Kanban Assign best Fix the login form" 14 10
xdotool mousemove "$((X + at_x))" "$((Y + at_y))"
sleep 0.3
xdotool click 1

deadline=$((SECONDS + 15))
until grep -q '"assignedAgent"' "$quests" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; do sleep 0.1; done
grep -q '"assignedAgent"' "$quests" || fail 15 "quests.json names no agent 15 s after Assign best"
wait_item 16 "Kanban column Assigned (1)" 15
wait_gone 17 "Kanban column Hailing (1)" 5
cp "$quests" "$out/after-assign.json"

# An agent elsewhere adds a mission; the pointer rests away from the board.
xdotool mousemove "$((X + WIDTH - 40))" "$((Y + HEIGHT - 40))"
python3 - "$quests" <<'PY' || fail 18 "the python3 writer failed"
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
wait_item 19 "Kanban card Ship the audit log" 20

close_window 20
exit 0
