#!/usr/bin/env bash
# Sends one prompt that brings two of the project's memories to mind, waits
# for the run to finish, rests the pointer on the header's brain readout (a
# move, no click) and reads the memories listed under its tooltip.
# Arguments: the program, the project, the output folder, the prompt.
set -u
app="$1"; ws="$2"; out="$3"; prompt="$4"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
composer.send "$prompt"
run.wait_card "Prompt finished" 90
item.absent "in mind:" "the memories were listed before the pointer came"
pointer.rest_on "vexil-brain-readout"
item.wait "in mind:Run the lantern check before committing lantern changes." 10
item.wait "in mind:The lantern check needs the lantern fixtures installed." 5
transcript.wait_text "lantern fixtures" 15
window.shot in_mind
window.close
