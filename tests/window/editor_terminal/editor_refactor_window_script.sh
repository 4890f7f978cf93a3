#!/usr/bin/env bash
# Rename and format-on-save in the real window with clangd. Both modes
# first wait for the server to have the open file: its diagnostics
# published, the Problems list reads "No problems in open files." (before,
# "Diagnostics appear when a language server publishes them.").
# "rename": once clangd's background index has stored both sources of the
# compilation database (so the edit it offers can name the closed source
# file), F2 on the call's line, a new name typed over the old one, the
# box's "Apply", and the confirmation modal's "Apply" after it names the
# closed file; then Ctrl+S saves the open tab. "format": one Ctrl+S, and the
# file on disk holds the server's layout.
# Arguments: the program, the project, the output folder, the mode.
set -u
app="$1"; ws="$2"; out="$3"; mode="$4"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
editor.show src/main.cpp
editor.open_navigation
editor.click_text
editor.caret 3
item.wait "No problems in open files." 60

if [ "$mode" = "format" ]; then
  editor.save
  # A whole line: the text before formatting holds it after a deeper indent.
  editor.wait_saved src/main.cpp "  return x;" 20 line
  window.close
  exit 0
fi

# clangd keeps its background index under the compilation database's
# folder, a shard per indexed file; the index it serves takes in both
# sources once the last of them is stored, and only then can a rename
# reach the closed one.
_next_step
index="$ws/.cache/clangd/index"
indexed() { compgen -G "$index/main.cpp.*.idx" >/dev/null && compgen -G "$index/helper.cpp.*.idx" >/dev/null; }
deadline=$((SECONDS + 90))
until indexed; do
  [ "$SECONDS" -lt "$deadline" ] ||
    fail "$_step_code" "clangd's index in $index holds no shard of both sources within 90 s: $(ls -A "$index" 2>&1 | tr '\n' ' ')"
  still_running "$_step_code" "the program ended while clangd indexed"
  sleep 0.2
done

editor.key F2
item.click "rename field" 10
editor.key End
xdotool key --repeat 6 --delay 30 BackSpace
editor.type "assist"
item.click "Apply" 10
item.wait "Apply workspace edit?" 20
grep -qF "helper.cpp (1 edits)" "$out/probe.txt" ||
  fail "$_step_code" "the rename's edit does not name the closed file; shown: $(shown)"
item.click "Apply" 10
_next_step; wait_gone "$_step_code" "Apply workspace edit?" 10
editor.wait_saved src/helper.cpp "int assist() { return 1; }" 10 line
# The open tab holds the new name: a save writes it.
editor.click_text
editor.save
editor.wait_saved src/main.cpp "assist();" 20 line
window.close
