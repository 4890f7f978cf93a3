#!/usr/bin/env bash
# A backup in the real window: the settings' Data & Backup page, "Create a
# backup…", and "Choose folder & export", which asks the file chooser (the
# fixture's stand-in answers the backup's folder); then the finished
# backup folder is waited for there.
# Arguments: the program, the project, the output folder, the folder the
# backup goes into.
set -u
app="$1"; ws="$2"; out="$3"; dest="$4"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
settings.open
settings.page "Data & Backup"
item.click "Create a backup…" 10
item.click "Choose folder & export" 10
chooser.wait_asked 15
dialog.wait_file "$dest/Mossvane Backup *" 30
window.close
