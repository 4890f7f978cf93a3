#!/usr/bin/env bash
# With inlay hints switched on, a C++ file clangd answers for shows the
# parameter names of a call in its line; their rectangles go to hints.txt.
# Arguments: the program, the project, the output folder.
set -u
app="$1"; ws="$2"; out="$3"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
editor.show src/main.cpp
editor.wait_inlay width: 90
editor.wait_inlay height: 10
grep "^inlay:" "$out/probe.txt" >"$out/hints.txt"
window.close
