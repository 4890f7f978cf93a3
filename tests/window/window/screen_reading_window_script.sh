#!/usr/bin/env bash
# Reads back, from the screen, a text the real window draws in every face
# and size its views use (the test-only text sheet, MOSSVANE_TEST_TEXT):
# "$out/read_back.txt" gets one line per size, "<face> <size><TAB>ok" or
# "<face> <size><TAB>read: ...".
# Arguments: the program, the workspace folder, the output folder, the text.
set -u
app="$1"; ws="$2"; out="$3"; text="$4"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
frame.read_text_sheet "$text"
window.close
