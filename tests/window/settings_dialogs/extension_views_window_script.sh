#!/usr/bin/env bash
# A project extension's sidebar view in the real window: its status chip
# shows, a click on it opens the view with the fixture's table rows, and
# its command row asks first: "Cancel" runs nothing, "Run once" types the
# command into the embedded terminal, which makes ran.txt. The probe lines
# seen at each step are kept for the test.
# Arguments: the program, the project, the output folder.
set -u
app="$1"; ws="$2"; out="$3"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
item.wait "ext chip:kit" 40
grep -P '^ext chip label:' "$out/probe.txt" | cut -f1 | head -1 >"$out/chip.txt"
item.click "ext chip:kit"
item.wait "ext table row:nightly|passing" 30
item.wait "ext table row:release|failing" 30
grep -P '^ext (table row|heading|column):' "$out/probe.txt" | cut -f1 | sort -u >"$out/view.txt"

item.click "ext row:Touch it"
item.wait "ext confirm:Cancel"
grep -P '^ext confirm (command|folder):' "$out/probe.txt" | cut -f1 >"$out/confirm.txt"
item.click "ext confirm:Cancel" 10
dialog.wait_gone "ext confirm:Cancel"
# Nothing may run after a cancel: a wrongly queued command gets its time.
sleep 2
project.absent ran.txt "ran.txt exists after Cancel"

item.click "ext row:Touch it"
item.click "ext confirm:Run once"
project.wait_file ran.txt 30
window.shot shot
window.close
