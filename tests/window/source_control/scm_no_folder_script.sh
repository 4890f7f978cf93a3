#!/usr/bin/env bash
# Source Control with no folder open, in the real window: the program
# starts with no folder, the Source Control view is opened from the
# activity bar, and its pane must say there is no repository (read on
# screen) instead of reading git status for ever, and keep saying so.
# Arguments: the program, the project (not opened), the output folder.
set -u
app="$1"; out="$3"
. "$(dirname "$0")/../window_script_lib.sh"

window.start_in_home
scm.open "Card No repository"
transcript.wait_texts 20 "No repository" "No folder is open"
scm.stays_without_repository 2
window.shot no_folder
window.close
