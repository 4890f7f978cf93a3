#!/usr/bin/env bash
# The title bar's Agent Command Center button through one chat in the real
# window: while the model server holds the reply back the button reads
# "1 Working", once the reply is saved "Idle"; each time its probe line
# and a picture of the window are kept for the test.
# Arguments: the program, the project, the output folder, the prompt, the
# reply the model streams.
set -u
app="$1"; ws="$2"; out="$3"; prompt="$4"; reply="$5"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
item.wait "Command Center: Idle" 30
composer.send "$prompt"
# The pointer leaves the title bar alone, so no hover fill tints the button.
xdotool mousemove --window "$wid" 20 400
chat.wait_saved "$prompt" 30
oversight.keep_pill "1 Working" working
chat.wait_saved "$reply" 60
oversight.keep_pill "Idle" idle
window.close
