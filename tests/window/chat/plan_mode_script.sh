#!/usr/bin/env bash
# Drafts, reviews and approves a campaign in Plan Mode in the real window
# under the virtual X server xvfb-run started: opens the composer's "+"
# menu, picks "Plan a campaign...", types the goal, presses "Draft plan",
# waits for the drafted rows (the second "after #1"), presses "Approve &
# Run", waits for the stores to hold the missions, then opens the Agent
# Command Center from its title-bar button and keeps what it lists in
# center.txt. Every wait has a deadline; a missed one ends the script with
# a distinct code and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder, the goal.
set -u
app="$1"; ws="$2"; out="$3"; goal="$4"

. "$(dirname "$0")/../window_script_lib.sh"
window.start

# The prompt box settles first; the "+" button sits beside it.
settled_item "prompt box" 11 30
settled_item "Attach" 11 30
xdotool mousemove --window "$wid" "$at_x" "$at_y"; sleep 0.2; xdotool click 1
wait_item 12 "Plan a campaign..." 10
# A popup takes its place a frame or two after it first shows.
settled_item "Plan a campaign..." 12 10
click_item "Plan a campaign..."

wait_item 13 "Campaign goal" 10
settled_item "Campaign goal" 13 10
xdotool mousemove --window "$wid" "$at_x" "$at_y"; sleep 0.2; xdotool click 1
sleep 0.4
xdotool type --delay 25 "$goal"
wait_item 14 "Draft plan" 10
click_item "Draft plan"

wait_item 15 "#2 after #1" 60
grep -qs "^#1 after" "$out/probe.txt" && fail 15 "the first mission shows a dependency: $(shown)"
wait_item 16 "Approve & Run" 10
click_item "Approve & Run"

deadline=$((SECONDS + 30))
until grep -qs "Apply the theme" "$ws/.mossvane/brain/quests.json" && [ -s "$ws/.mossvane/brain/campaigns.json" ] ||
  [ "$SECONDS" -ge "$deadline" ]; do
  still_running 17 "the campaign was not written"
  sleep 0.2
done
grep -qs "Apply the theme" "$ws/.mossvane/brain/quests.json" || fail 17 "no missions in quests.json: $(shown)"
wait_gone 17 "Plan Mode" 15

# The Command Center's button reads whatever the traffic says: found by
# its prefix.
wait_prefix 18 "Command Center: " 10
# Its label grows as the missions start, then keeps its width: it is
# clicked once it shows a count.
deadline=$((SECONDS + 30))
until grep -qs "^Command Center: [0-9]" "$out/probe.txt" || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 18 "no count on the Command Center"
  sleep 0.1
done
read -r cx cy <<<"$(awk -F'\t' '$1 ~ /^Command Center: / { print int(($2 + $4) / 2), int(($3 + $5) / 2); exit }' \
  "$out/probe.txt")"
click_at "$cx" "$cy"
wait_item 19 "agent_traffic_cockpit" 15
wait_prefix 19 "WORKING (" 30
wait_prefix 19 "Card " 10
cut -f1 "$out/probe.txt" >"$out/center.txt"

close_window 20
exit 0
