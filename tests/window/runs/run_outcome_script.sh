#!/usr/bin/env bash
# One of three first-time moments in the real window, read on the screen:
#   deny:    a prompt meets the workspace's hooks question and is denied:
#            the run ends once, saying the operator declined the hooks, and
#            no run is counted for the agent.
#   command: a prompt asking to run a command goes to an agent that may
#            run it; the assignment line and the finished run are drawn,
#            and the line is kept for the test.
#   missing: the program is started on a folder that does not exist; the
#            folder is named in a notice.
# Arguments: the program, the folder to open, the output folder, the mode,
# the prompt (deny, command) or nothing.
set -u
app="$1"; ws="$2"; out="$3"; mode="$4"; prompt="${5:-}"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
case "$mode" in
  deny)
    composer.send "$prompt"
    hooks.wait 60
    ask.answer "Deny" 20
    run.wait_card "Prompt not sent" 30
    transcript.wait_text "You declined this workspace's hooks" 20
    # One ending: the same frame holds no second card for the run.
    run.one_card
    read_screen
    _ocr find "Prompt ended" >/dev/null && fail 40 "a second \"Prompt ended\" card is drawn: $(screen_text)"
    _ocr find "hook refused" >/dev/null && fail 40 "the card blames a hook: $(screen_text)"
    # The model never saw the prompt: the agent is given no run for it.
    item.absent "progression card" "the denied prompt earned a run card: $(shown)"
    _ocr find "+1 run" >/dev/null && fail 41 "the denied prompt counted as a run: $(screen_text)"
    window.shot denied
    ;;
  command)
    composer.send "$prompt"
    run.wait_card "Prompt finished" 90
    # The assignment line: the new project's team ranks more than one agent
    # for the prompt, so the chat's agent is named over the others (the
    # test holds it against the saved chat).
    transcript.keep_line "Assigned to" assigned.txt 10
    window.shot command
    ;;
  missing)
    item.wait "Folder not found" 60
    transcript.wait_text "does not exist" 20
    transcript.wait_line "does not exist" "ghostproject" 10
    window.shot missing
    item.click "Got it" 20
    item.wait_gone "Folder not found" 10
    ;;
esac
window.close
