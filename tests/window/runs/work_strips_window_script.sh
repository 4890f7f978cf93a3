#!/usr/bin/env bash
# The strips above the prompt box in the real window: opens the Git changes
# drawer over a repository with ten conflicted files, then sends a prompt
# whose scripted run starts "gh run watch 42" in the background (a fake gh
# that keeps watching), waits for the CI strip, opens its popup and turns
# auto-fix on. Copies of the probe are left for the test to read.
# Arguments: the program, the project, the output folder, the prompt.
set -u
app="$1"; ws="$2"; out="$3"; prompt="$4"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
# 1. The drawer, opened: the conflicts' rows and the rest in Source Control.
item.click "Expand Git changes" 60
item.wait_prefix "drawer remainder" 30
item.wait_rows_settled "drawer row:" 10
probe.keep probe-drawer.txt
window.shot drawer

# 2. A prompt whose run starts the CI watch in the background, sent with
# the Send button.
composer.type "$prompt"
item.click "Send" 10
chat.wait_saved "$prompt" 10

# 3. The strip: "watching run 42" (a command approval may come first).
run.wait_allowing "watching run 42 " 60
probe.keep probe-strip.txt
# The run that started the watch ends first: its activity line above the
# box goes, and the rows over it move into the room it left, which takes
# the composer a frame or two of its own measuring. A slow window drew the
# strip there after the button had settled and before the click came.
item.wait_gone "activity line" 60

# 4. The popup lists the run and its job; its switch turns auto-fix on.
item.click "CI monitoring button" 20
item.wait "In progress: 1" 10
item.wait_prefix "run 42 " 10
probe.keep probe-popup.txt
window.shot ci
item.click "Auto-fix CI & address comments" 10
item.wait "auto-fix on" 10
# The monitor button again closes the popup, before the window is.
item.click "CI monitoring button" 10
item.wait_gone "In progress: 1" 10
window.close
