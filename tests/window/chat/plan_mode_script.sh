#!/usr/bin/env bash
# Drafts, reviews and approves a campaign in Plan Mode: opens the
# composer's "+" menu, picks "Plan a campaign...", types the goal, presses
# "Draft plan", waits for the drafted rows (the second "after #1"), presses
# "Approve & Run", waits for the stores to hold the missions, then opens
# the Agent Command Center from its title-bar button and keeps what it
# lists ("center").
# Arguments: the program, the project, the output folder, the goal.
set -u
app="$1"; ws="$2"; out="$3"; goal="$4"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
# The prompt box settles first; the "+" button sits beside it.
item.settle "prompt box" 30
item.click "Attach" 30
# A popup takes its place a frame or two after it first shows.
item.wait "Plan a campaign..." 10
item.click "Plan a campaign..." 10
item.wait "Campaign goal" 10
item.type "Campaign goal" "$goal"
item.wait "Draft plan" 10
item.click "Draft plan" 10

item.wait "#2 after #1" 60
item.absent_prefix "#1 after" "the first mission shows a dependency"
item.wait "Approve & Run" 10
item.click "Approve & Run" 10
file.wait_holds .mossvane/brain/quests.json "Apply the theme" 30
project.present .mossvane/brain/campaigns.json "the approval wrote no campaigns.json"
[ -s "$ws/.mossvane/brain/campaigns.json" ] || fail 17 "campaigns.json is empty"
item.wait_gone "Plan Mode" 15

# The Command Center's button reads whatever the traffic says: found by
# its prefix. Its label grows as the missions start, then keeps its width:
# it is clicked once it shows a count.
item.wait_prefix "Command Center: " 10
item.click_matching "Command Center: [0-9]" 30
item.wait "agent_traffic_cockpit" 15
item.wait_prefix "WORKING (" 30
item.wait_prefix "Card " 10
window.keep_probe center
window.close
