#!/usr/bin/env bash
# Reads a long reply while it streams and after, as a person would: the
# view keeps to the end of the text while it arrives, the operator drags
# the scroll bar up to the first words (and the view stays there while the
# rest streams in), then jumps to the latest message and reads the last
# words, then drags up to the first words once more. Only the conversation
# is read: a smaller picture reads faster.
# Arguments: the program, the project, the output folder, the prompt, the
# first words, the words where the stream pauses, the last words.
set -u
app="$1"; ws="$2"; out="$3"; prompt="$4"; first="$5"; halfway="$6"; last="$7"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
composer.send "$prompt"
chat.wait_saved "$prompt" 30
# 1. While the reply streams the view keeps to where its text ends.
item.wait_text "transcript area" "$halfway" 60
window.shot streaming
# 2. Scrolled to the top while it still streams: the first words.
transcript.drag_to_top
item.wait_text "transcript area" "$first" 20
# 3. The rest arrives while the operator reads the start: the view stays.
# (The run's end card is out of sight up here: the saved chat tells.)
chat.wait_saved "$last" 60
item.wait_text "transcript area" "$first" 20
# 4. The jump to the latest message shows the last words.
item.click "Jump to the latest message" 20
item.wait_text "transcript area" "$last" 20
item.wait "run status:Prompt finished" 20
window.shot end
# 5. And back at the top, the first words again.
transcript.drag_to_top
item.wait_text "transcript area" "$first" 20
window.close
