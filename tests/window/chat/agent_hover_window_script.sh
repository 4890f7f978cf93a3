#!/usr/bin/env bash
# Sends one prompt whose run hands work to the Reviewer, waits for the run
# to finish, rests the pointer on the agent's name in the delegation's row
# (a move, no click; the keyboard stays in the prompt box) and reads the
# agent hover card on screen.
# Arguments: the program, the project, the output folder, the prompt.
set -u
app="$1"; ws="$2"; out="$3"; prompt="$4"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
# The one-time card takes room above the transcript.
chat.dismiss_console_card
composer.send "$prompt"
run.wait_card "Prompt finished" 90
pointer.rest_on "row consulted:Reviewer"
item.wait "agent hover card:Reviewer" 10
transcript.wait_text "reliability" 15
window.shot hover
window.close
