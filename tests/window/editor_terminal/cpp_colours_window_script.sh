#!/usr/bin/env bash
# A C++ file with clangd connected in the real window: once the server has
# reported the file's one error (its replies are applied) and every painted
# line has its colours, the text area's rectangle (text.txt) and a picture
# (colours.ppm) are kept.
# Arguments: the program, the project, the output folder.
set -u
app="$1"; ws="$2"; out="$3"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
editor.show
editor.wait_tab src/main.cpp
editor.open_navigation
item.wait "1 errors, 0 warnings" 90
item.wait "editor text coloured" 30
sleep 0.5
editor.note_item "editor text coloured" text.txt
window.shot colours
window.close
