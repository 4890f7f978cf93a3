#!/usr/bin/env bash
# The editor's language features in the real window with clangd: the
# code-navigation column counts the file's one error; F12 on the call's line
# opens the callee's file and Alt+Left comes back.
# Arguments: the program, the project, the output folder.
set -u
app="$1"; ws="$2"; out="$3"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
editor.show_problems src/main.cpp "1 errors, 0 warnings" 90
editor.click_text
editor.caret 4
editor.key F12
editor.wait_tab src/helper.h 60
item.wait "Opened Definition." 10
editor.key alt+Left
editor.wait_tab src/main.cpp 20
window.close
