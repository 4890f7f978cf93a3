#!/usr/bin/env bash
# A new user's first start without a project: the first-run set-up shows
# over the window and stays through Escape; "Cautious" and "Start working"
# end it. The welcome screen's "Clone a repository…" then clones the
# project by its file:// address into the folder the file chooser (the
# fixture's stand-in) answers, and opens the clone.
# Arguments: the program, the project to clone, the output folder, the
# folder the chooser answers.
set -u
app="$1"; ws="$2"; out="$3"; pick="$4"
. "$(dirname "$0")/../window_script_lib.sh"
url="file://$ws"
clone="$pick/$(basename "$ws")"

# Started in a folder that is no project, the window opens none and shows
# the welcome screen.
welcome.start_from "$out"
dialog.settle "Start working" 40
dialog.keep_probe setup_probe.txt
xdotool key Escape
# The set-up stays: it is still there a second after the key.
sleep 1
item.wait "Start working" 5
item.click "Autonomy: Cautious" 10
item.wait "Autonomy: Cautious (on)" 10
item.click "Start working" 10
dialog.wait_gone "Start working" 10

item.click "Clone a repository…"
# The account's repository list loads first and moves the boxes when done.
dialog.settle "Repository URL"
dialog.wait_gone "Loading your GitHub repositories…" 30
dialog.type "Repository URL box" "$url"
item.wait "Repository URL: $url" 10
item.click "Browse…"
chooser.wait_asked 20
# The chooser answers on a job; the destination box then holds the picked
# folder with the repository's name.
item.wait "Destination folder: $clone" 20
item.click "Clone & open"
dialog.wait_file "$clone/.mossvane" 40
dialog.wait_gone "Clone a repository" 20
window.close
