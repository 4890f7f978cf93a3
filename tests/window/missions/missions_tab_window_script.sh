#!/usr/bin/env bash
# The Missions tab's campaign page in the real window: Missions, its
# Campaigns page, Remove on the leftover worktree, the confirmation it asks
# for kept and confirmed, the row gone; then the campaign's Ship, until the
# campaign store says done and the chat says it shipped.
# Arguments: the program, the workspace folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
missions.campaigns "Tidy the notes"
item.click "Remove leftover mossvane/campaign-dead" 30
item.wait "Confirm leftover removal" 15
grep -P '^Leftover removal question\t' "$out/probe.txt" | cut -f1 >"$out/question.txt"
item.click "Confirm leftover removal" 10
item.wait_gone "Remove leftover mossvane/campaign-dead" 30
missions.click_campaign Ship "Tidy the notes"
missions.wait_store campaigns.json '"status": *"done"' 60
# The chat's answer follows the store within a few frames.
chat.wait_saved 'Campaign \"Tidy the notes\" shipped and marked Done.' 20
window.close
