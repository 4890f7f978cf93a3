#!/usr/bin/env bash
# The first edit of a run in the real window: the question names the file
# and shows the change, read on the screen while the file is still as it
# was; then the edit is applied, the file changes and the run finishes.
# The question's picture and probe are kept at the default size and at the
# least size (720 x 540) before it is answered.
# Arguments: the program, the project, the output folder, the prompt, the
# file's name, the line the edit writes.
set -u
app="$1"; ws="$2"; out="$3"; prompt="$4"; file="$5"; line="$6"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
composer.send "$prompt"
ask.wait "Apply edit"
before=$(cat "$ws/$file")
# What is asked about, read on screen before anything is applied.
transcript.wait_text "$file" 20
transcript.wait_text "$line" 20
window.shot question
window.keep_probe question
[ "$(cat "$ws/$file")" = "$before" ] || fail 40 "$file changed before the edit was applied"
# At the least size the question stands over the conversation too.
window.resize 720 540
item.settle "ask_user_bubble_overlay" 20
window.shot question-least
window.keep_probe question-least
ask.answer "Apply edit" 20
file.wait_holds "$file" "$line" 30
run.wait_card "Prompt finished" 60
window.close
