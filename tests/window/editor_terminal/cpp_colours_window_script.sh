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
editor.show_problems src/main.cpp "1 errors, 0 warnings" 90
item.wait "editor text coloured" 30
# Each kind's colour painted: keywords, types, the string and the comment.
for colour in "#569CD6" "#4EC9B0" "#CE9178" "#6A9955"; do
  item.wait_pixels "editor text coloured" colours "$colour" 10 30 20
done
editor.note_item "editor text coloured" text.txt
window.shot colours
window.close
