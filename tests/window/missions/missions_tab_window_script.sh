#!/usr/bin/env bash
# Drives the Missions tab's campaign page in the real window under the
# virtual X server xvfb-run started: opens Missions, its Campaigns page,
# presses Remove on the leftover worktree, keeps the confirmation it asks
# for and confirms it, waits for the row to go, then presses the campaign's
# "Commit / finalize" and waits until the campaign store says done. Every
# wait has a deadline; a missed one ends the script with a distinct code
# and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"

MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!
echo "$pid" >"$out/pid.txt"

. "$(dirname "$0")/../window_script_lib.sh"
find_window

xdotool windowfocus "$wid" 2>/dev/null
wait_item 11 "Missions" 30
click_item "Missions"
wait_item 12 "Campaigns mode" 30
click_item "Campaigns mode"
wait_item 13 "Remove leftover mossvane/campaign-dead" 30
settled_item "Remove leftover mossvane/campaign-dead" 13 20
click_item "Remove leftover mossvane/campaign-dead"
wait_item 14 "Confirm leftover removal" 15
grep -P '^Leftover removal question\t' "$out/probe.txt" | cut -f1 >"$out/question.txt"
settled_item "Confirm leftover removal" 14 10
click_item "Confirm leftover removal"
wait_gone 15 "Remove leftover mossvane/campaign-dead" 30

wait_item 16 "Ship campaign Tidy the notes" 30
settled_item "Ship campaign Tidy the notes" 16 20
click_item "Ship campaign Tidy the notes"
deadline=$((SECONDS + 60))
until grep -qs '"status": *"done"' "$ws/.mossvane/brain/campaigns.json" || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 17 "the campaign was not shipped"
  sleep 0.3
done
grep -qs '"status": *"done"' "$ws/.mossvane/brain/campaigns.json" ||
  fail 17 "the campaign was not done within 60 s: $(cat "$ws/.mossvane/brain/campaigns.json" 2>/dev/null); shown: $(shown)"
# The chat's answer follows the store within a few frames.
sleep 1.5
close_window 18
exit 0
