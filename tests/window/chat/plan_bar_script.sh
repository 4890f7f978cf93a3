#!/usr/bin/env bash
# The Plan-mode approval bar, the chat in Plan mode from the start. The
# first prompt's run tries a Write, which Plan mode refuses, and answers
# that it could not edit: once its run card is drawn and settled no "Plan
# ready" bar shows. The second prompt's run answers with a plan: the bar
# with its "Approve & implement" and "Dismiss" is drawn. Its probe is kept
# at the default size and again at the least size (720 x 540).
# Arguments: the program, the project, the output folder, the two prompts.
set -u
app="$1"; ws="$2"; out="$3"; refused="$4"; planned="$5"
. "$(dirname "$0")/../window_script_lib.sh"
# The probe lists every run of drawn text too, for the check of the bar.
export MOSSVANE_TEST_PROBE_TEXTS=1

window.start
composer.send "$refused"
item.wait_prefix "run status:" 60
window.keep_probe refused
# The bar would come with the card's frame; once the card has settled it
# still has not.
card=$(awk -F'\t' '$1 ~ /^run status:/ { print $1; exit }' "$out/probe.txt")
item.settle "$card" 20
item.absent_prefix "Plan ready" "a Plan ready bar after a run that made no plan"
screen.absent_text "Approve & implement" "a run that made no plan offers its approval"
window.shot refused

composer.send "$planned"
item.settle "Plan ready" 60
transcript.wait_texts 20 "Plan ready" "Approve & implement" "Dismiss"
window.shot planned
window.keep_probe planned-default
# At the least size the bar still stands on its own row.
window.resize 720 540
item.settle "Plan ready" 20
window.shot planned-least
window.keep_probe planned-least
window.close
