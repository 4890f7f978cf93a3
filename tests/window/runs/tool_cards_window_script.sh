#!/usr/bin/env bash
# One run that reads a file, searches it and runs a failing command; then
# each of the three tool rows is opened and shows its own card (numbered
# lines, hits by file, the red exit pill), never the long text card.
# Arguments: the program, the project, the output folder, the prompt.
set -u
app="$1"; ws="$2"; out="$3"; prompt="$4"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
composer.send "$prompt"
run.finish_allowing 1 90
# The Command Console card stands at the head of the conversation and
# scrolls with it: it covers none of the rows clicked below.
# The read and the search fold into one group once done; open it.
item.click_prefix "group:Searched" 20
tool.open_card Read "read lines:"
tool.open_card Grep "hit group:"
tool.open_card Bash "shell pill:exit 2:red"
window.shot cards
window.close
