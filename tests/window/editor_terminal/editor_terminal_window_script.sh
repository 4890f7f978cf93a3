#!/usr/bin/env bash
# Keys go where the operator clicked, and the terminal keeps its lines:
# calc.py is clicked into, Alt+T opens the terminal, one click in its body
# and the typed lines reach the shell (not the file); a click back in the
# file hides the terminal, Alt+T shows it again and its earlier output reads
# whole.
# Arguments: the program, the project, the output folder.
set -u
app="$1"; ws="$2"; out="$3"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
# 1. The editor with the restored calc.py; a click in its text gives it
# the keys.
editor.show
editor.click_word "def add" 40

# 2. Alt+T opens the terminal; one click in its body, and the typing goes
# to the shell.
terminal.open
terminal.click_body
terminal.type "echo hi"
terminal.type "printf 'copy%s\n' meabc | tee typed.txt"
terminal.wait_file typed.txt 20
terminal.wait_line "echo" "echo hi" 20
# The first column sits against the focus ring, where the reader drops its
# glyph: the rest of the line is what tells.
terminal.wait_text "pymeabc" 20

# 3. A click in the file hides the terminal; Alt+T shows it again with its
# earlier lines whole.
editor.click_word "def add" 20
terminal.wait_hidden
terminal.open
terminal.wait_line "echo" "echo hi" 20
terminal.wait_text "pymeabc" 20
window.close
