#!/usr/bin/env bash
# A risky command the operator denies in the real window: the question
# card's "Deny" is clicked once, the run ends asking for attention, and the
# command's row is read from the screen: it names the command whole, its
# dashes included, and says it was denied.
# Arguments: the program, the project, the output folder, the prompt.
set -u
app="$1"; ws="$2"; out="$3"; prompt="$4"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
composer.send "$prompt"
ask.answer "Deny"
# Its only call was denied, so the run ends asking for attention, not as
# a success.
run.wait_card "Prompt needs attention" 60
project.present build_tmp "the denied command ran"
# Read as a person reads it: the question names the command with its
# dashes, and the answer was the refusal.
transcript.wait_text "\$ rm -rf" 20
transcript.wait_text "You answered: Deny" 20
# The denied call's own row, in its group: it says it was denied.
item.click_prefix "focus group:An action needs attention" 10
transcript.wait_line "Denied" "rm -rf" 20
window.shot denied
window.close
