#!/usr/bin/env bash
# Two chats of one project side by side in the real window. The first
# chat's command waits on its question (its run holds the checkout); a
# second chat's plain question is answered meanwhile; the second chat's own
# command then waits with "Waiting to change files" and runs once the first
# chat's command is allowed and its run ends.
# Arguments: the program, the project, the output folder, the first chat's
# prompt, the second chat's question, the second chat's task.
set -u
app="$1"; ws="$2"; out="$3"; first="$4"; question="$5"; task="$6"
. "$(dirname "$0")/../window_script_lib.sh"
settled_context() { echo "; saved: $(cat "$ws"/.mossvane/sessions/*.json 2>/dev/null | head -c 6000)"; }

window.start
# 1. The first chat's command waits on its question.
composer.send "$first"
item.wait "ask option:Allow once" 60
project.present build_tmp "the command ran before it was allowed"

# 2. A second chat's plain question is answered while the first one waits.
item.click "New agent chat in this project"
item.wait "chat tile:New chat"
composer.send "$question"
run.wait_card "Prompt finished" 60
transcript.wait_text "Hello from the second chat" 20
project.present build_tmp "the first chat's command ran unasked"

# 3. The second chat's command waits for the first chat's run, and says so.
composer.send "$task"
transcript.wait_text "Waiting to change files" 60
sleep 1
project.absent second.txt "the second chat wrote while the first chat's run held the checkout"

# 4. Allowed, the first run ends, and the second chat's command runs.
item.click "chat tile:Command console"
item.click "ask option:Allow once" 30
project.wait_file second.txt 60
project.absent build_tmp "the first chat's command did not run"
window.close
