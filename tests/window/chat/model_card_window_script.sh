#!/usr/bin/env bash
# Drives the model menu: opens the run settings from the composer's model
# chip, waits for both models' cards, clicks the second, keeps a picture
# and the probe of that moment ("shot"), closes the menu and sends a prompt
# with the Send button, and waits for its run to end.
# Arguments: the program, the project, the output folder, the first and
# second model, the prompt.
set -u
app="$1"; ws="$2"; out="$3"; first="$4"; second="$5"; prompt="$6"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
item.click "model chip" 40
item.wait "$first" 20
item.click "$second" 20
# Away from the cards, so no hover outline is in the picture.
pointer.away 5 5
item.settle "$second" 20
window.keep_probe shot
window.shot shot
item.click "Done" 10
item.wait_gone "$second" 20

composer.type "$prompt"
composer.click_send "$prompt"
chat.wait_saved "\"text\": \"$prompt\"" 30
run.wait_card "Prompt finished" 30
window.close
