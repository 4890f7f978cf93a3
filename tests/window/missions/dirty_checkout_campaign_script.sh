#!/usr/bin/env bash
# Starts a serial campaign from the chat in the real window on a checkout
# that holds an uncommitted edit: "/run-campaign", the question the
# conductor asks before its first mission would run there (the product's
# state kept while it waits, in "$out/asked"), "Run here" read and clicked
# on the screen, then the campaign followed through its states in the
# chat's session file (each mission's run, then ready for review). Then the
# campaign's state is read on the screen in three places: the chat's
# campaign card, the Missions tab's Campaigns list, and the mission board
# with its Done filter turned on (clicked on the screen); and the Git
# changes drawer's file count against what git itself lists then.
# Arguments: the program, the workspace folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"
title="Two files"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
composer.send "/run-campaign"
item.wait "ask option:Run here" 60
missions.keep_state asked
missions.answer "Run here"
missions.wait_saved "Campaign mission running in your main checkout on branch feature-x: First file" 60
missions.wait_saved "Campaign mission running in your main checkout on branch feature-x: Second file" 60
missions.wait_saved "Campaign ready for review" 60

# 1. The chat's card: ready for review, its two missions, and where the
# work lies. The pill beside the caption is read on its own.
missions.card_reads review "Ready for review" "$title" "2 missions" "Work lands on: feature-x"
missions.item_reads "campaign state:review" "review"

# The Git changes drawer's chip counts what the working tree holds now,
# which the script asks git itself (each mission's commit takes only its
# own file, so the operator's edit is still there).
changed=$(git -C "$ws" status --porcelain | wc -l)
if [ "$changed" -eq 1 ]; then chip="1 file"; else chip="$changed files"; fi
missions.item_reads "drawer files:$chip" "$chip"

# 2. The Missions tab's Campaigns list: the card under "Ready for review",
# with both missions counted done and the same place for the work.
missions.campaign_row "$title" "Ready for review" "2/2" "review" "Work lands on: feature-x"

# 3. The board. Finished missions are hidden by default; the Done filter
# chip, read and clicked on the screen, shows them: each mission's row
# says Done, and the board's campaign box says review with both done.
board.show_done
for name in "First file" "Second file"; do board.mission_row_reads "$name" "Done"; done
board.sidebar_reads "2 missions shown"
# On the board's canvas: the campaign's box reads review with both
# missions done, and holds both missions' cards, each title read inside
# its card.
board.campaign_box_reads "$title" "First file" "review" "2 missions" "2 done"
for name in "First file" "Second file"; do board.card_title_reads "$name"; done
window.close
