#!/usr/bin/env bash
# A campaign the agent plans in the chat, run in worktrees because its card
# says so: with the worktree switch off in the settings, the card's
# "Parallel agents (worktree isolation)" box is ticked on the screen, the
# card then says the checkout is left as it is and the campaign's record
# keeps that approach; the card's Start runs it, and the chat is followed
# until the campaign is ready for review.
# Arguments: the program, the workspace folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"
. "$(dirname "$0")/../window_script_lib.sh"

missions.plan_in_chat
item.click "Parallel agents [off]"
item.wait "Parallel agents [on]"
# What the card says now is what will happen, and the record says it too.
ocr_region=$(missions._box_of "Parallel agents [on]" "campaign runs in" 40)
transcript.wait_texts 20 "worktrees of their own"
item.wait "campaign runs in:Missions run in git worktrees of their own (one at a time), then merge into the campaign's integration branch; your checkout is left as it is."
ocr_region=""
file.wait_holds ".mossvane/brain/campaigns.json" '"approach": "isolated"' 20
item.click $'\xee\x8f\x90 Start campaign'
missions.wait_saved "Campaign ready for review" 120
window.close
