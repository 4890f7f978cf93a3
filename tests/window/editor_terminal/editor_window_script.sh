#!/usr/bin/env bash
# The editor in the real window: the Files tab shows the restored C++ file,
# coloured by its own thread (coloured.ppm); a click in the text, a typed
# line, Ctrl+F and the query show the current match's amber outline
# (found.ppm).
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
window.close
