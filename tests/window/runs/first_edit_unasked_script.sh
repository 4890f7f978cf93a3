#!/usr/bin/env bash
# An edit that cannot apply, as the run's first edit, in the real window:
# the model's Edit names an old text the file holds twice, so no first-edit
# question is put (a question would hold the run until answered); the run
# goes on to its answer and its card, and a picture of it is kept.
# Arguments: the program, the project, the output folder, the prompt.
set -u
app="$1"; ws="$2"; out="$3"; prompt="$4"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
composer.send "$prompt"
run.wait_card_unasked "Apply edit" 60
window.shot unasked
window.close
