#!/usr/bin/env bash
# The editor in the real window: the Files tab shows the restored C++ file,
# coloured by its own thread (coloured.ppm); a click in the text, a typed
# line, Ctrl+F and the query show the current match's amber outline
# (found.ppm). Then the file finder: Ctrl+P, "quick" and Enter open
# src/quick.cpp, and with no click Ctrl+End, a typed line and Ctrl+S land
# in that file.
# Arguments: the program, the project, the output folder.
set -u
app="$1"; ws="$2"; out="$3"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
editor.show
# The keyword blue, anywhere in the window.
editor.wait_colour coloured window "#569CD6" 10 -gt 20 30
editor.click_text
editor.type "int typed_marker = 7;" enter
editor.find "typed_marker"
editor.wait_colour found window "#FFC107" 12 -gt 10 15
palette.open_files 2
palette.type "quick" "src/quick.cpp"
xdotool key Return
editor.wait_tab src/quick.cpp
sleep 0.5
editor.key ctrl+End
editor.type "// typed after quick open" enter
editor.save
editor.wait_saved src/quick.cpp "// typed after quick open" 20 line
window.close
