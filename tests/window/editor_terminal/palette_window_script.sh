#!/usr/bin/env bash
# The file finder in the real window: Ctrl+P lists the project's three
# files (rows_all.txt), "aps" ranks src/app_state.rs alone (rows_aps.txt)
# and Escape closes the finder (closed.txt): the probe's palette lines of
# each stage.
# Arguments: the program, the project, the output folder.
set -u
app="$1"; ws="$2"; out="$3"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
palette.ready
palette.open_files 3
palette.lines >"$out/rows_all.txt"
palette.type "aps" "src/app_state.rs"
palette.lines >"$out/rows_aps.txt"
palette.close
palette.lines >"$out/closed.txt"
window.close
