#!/usr/bin/env bash
# A campaign the agent plans in the chat, started with its card's Start on
# a checkout that holds the operator's own work ("Run here" answered on the
# screen). While its first mission's run waits on the model, the chat's
# mission strip and the board's card are read; the window is closed then,
# mid-run, and started again: the Campaigns list offers Resume, which is
# clicked (and clicked again where it was, which meets a greyed button, not
# Delete), and the campaign runs to review; the strip and the board are
# read again.
# Arguments: the program, the workspace folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"
title="Two files"
. "$(dirname "$0")/../window_script_lib.sh"

missions.plan_in_chat
missions.card_reads planning "Campaign" "Two files" "2 missions"
item.click $'\xee\x8f\x90 Start campaign'
missions.answer "Run here"
missions.wait_saved "Campaign mission running in your main checkout on branch feature-x: First file" 60
# While the mission's run waits on the model: the strip, then the board.
# (The badge's small capitals on their fill do not read; the probe names
# it. The mission's name is cut to "First…" beside the state.)
item.wait "mission badge:MISSION"
missions.strip_reads 30 "First" "In progress" "Laying out the plan"
board.open_kanban
board.wait_card "First file" "In progress"
window.shot running
# The window closes mid-run, and is started again.
window.close
window.restart
# The list says why it waits and offers Resume; the operator presses it.
missions.campaign_row "$title" "Needs attention" "0/2" "paused"
item.wait "Campaign waits $title: Mossvane closed while it ran. Press Resume to go on."
# Nothing runs before Resume: the chat's strip does not say otherwise.
item.absent "mission status:In progress" "the strip said In progress while the campaign waited for Resume"
missions.click_campaign Resume "$title"
# A second click where Resume was (a double click) meets a greyed button,
# never Cancel or Delete.
missions.click_again_where Resume "$title"
# The operator's work is still in the checkout: the question comes again.
missions.answer "Run here"
missions.wait_saved "Campaign ready for review" 90
# Done: the card says so, the strip no longer claims the mission runs,
# and the board (its finished missions shown) has both cards done.
missions.card_reads review "Ready for review" "Two files" "2 missions"
item.absent "mission status:In progress" "the strip still said In progress once the campaign was ready for review"
board.open_kanban
item.click "Column chip Done"
board.wait_card "First file" "Done"
board.wait_card "Second file" "Done"
window.shot done
window.close
