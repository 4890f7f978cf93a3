#!/usr/bin/env bash
# Two runs that wait on the operator in the real window: the first asks to
# run a risky command, the second to write a file. Each waits on the
# question card, has not acted yet, and goes on after one click on the
# card's option. Then a draft left in the box and the chat come back after
# a restart, with no question.
# Arguments: the program, the project, the output folder, the first
# prompt, the second prompt.
set -u
app="$1"; ws="$2"; out="$3"; first="$4"; second="$5"
. "$(dirname "$0")/../window_script_lib.sh"

# The saved chat's state, for failure messages.
settled_context() { echo "; saved: $(ls -la "$ws/.mossvane/sessions"; cat "$ws"/.mossvane/sessions/index.json; grep -o '"composer[^,]*' "$ws"/.mossvane/sessions/*.json)"; }

window.start
# 1. The risky command waits on the card.
composer.send "$first"
chat.wait_saved "$first" 30
ask.wait "Allow once"
project.present build_tmp "the command ran before it was allowed"
window.shot question
item.wait_prefix "tool row:Bash" 5
ask.answer "Allow once"
project.wait_gone build_tmp 30
run.wait_finished 1

# 2. The first edit of the next run waits for "Apply edit".
composer.send "$second"
chat.wait_saved "$second" 30
ask.wait "Apply edit"
project.absent notes.txt "the file was written before the edit was applied"
ask.answer "Apply edit"
project.wait_file notes.txt 30
run.wait_finished 2

# 3. A draft left in the box and the chat come back after a restart.
draft="an unsent draft"
composer.type "$draft"
# The window keeps the chat's draft as it closes.
window.close_cleanly
chat.wait_saved "$draft" 5
window.restart
item.wait "prompt text:$draft" 40
run.wait_card "Prompt finished" 20
ask.none "a question card came back with the chat"
window.close
