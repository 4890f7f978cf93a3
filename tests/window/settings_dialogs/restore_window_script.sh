#!/usr/bin/env bash
# A restore in the real window on a new user's first start: "Start working"
# ends the set-up, the window takes the size asked for, and the settings'
# Data & Backup page's "Restore from a backup…" asks the file chooser (the
# fixture's stand-in answers the backup's folder, then the project's folder
# on this computer). The dialog is read from the screen before and after
# the project's folder is chosen, then "Import" is pressed; the restore
# must start at once (no question about data changed here) and say it is
# done. With the settings closed, the project column and the Memory tab's
# strengths (of the memories named, when the rows have room for them) are
# kept for the test to judge.
# Arguments: the program, the project, the output folder, the width and
# height, and the ids of the memories whose strength rows are read.
set -u
app="$1"; ws="$2"; out="$3"; width="$4"; height="$5"
shift 5
. "$(dirname "$0")/../window_script_lib.sh"

window.start
dialog.settle "Start working" 40
item.click "Start working" 10
dialog.wait_gone "Start working" 10
window.resize "$width" "$height"

settings.open
settings.page "Data & Backup"
item.click "Restore from a backup…" 10
chooser.wait_asked 15
item.wait "Restore from a backup" 20
dialog.wait_text "not found" 20
screen_text >"$out/dialog-before.txt"
window.shot dialog-before
item.click "Choose folder…#0" 10
_next_step
_lacks_item() { [ -z "$(centre "$1")" ]; }
_chooser_asked() { echo "the chooser was asked: $(tr '\n' ' ' <"$out/chooser-args.txt")"; }
wait_context=_chooser_asked
_wait_until 20 "the project's folder was not taken" _lacks_item "not found — choose a folder"
wait_context=""
dialog.wait_text "$(basename "$(dirname "$ws")")/$(basename "$ws")" 20
screen_text >"$out/dialog-chosen.txt"
window.shot dialog
item.click "Import" 10

# Either the restore runs at once, or the dialog asks about data changed
# here; the second is what must not happen on a new profile.
_next_step
deadline=$((SECONDS + 30))
until [ -n "$(centre backup_dismiss)" ]; do
  [ -z "$(centre "Replace anyway")" ] ||
    { screen_text >"$out/dialog-question.txt"; window.shot question; fail "$_step_code" "the restore asked about data changed here"; }
  [ "$SECONDS" -lt "$deadline" ] || fail "$_step_code" "the restore did not finish within 30 s; the window shows: $(shown)"
  still_running "$_step_code" "waiting for the restore"
  sleep 0.1
done
dialog.wait_text "Restored — 1 project imported." 20
screen_text >"$out/restored.txt"

xdotool key Escape
dialog.wait_gone "nav:Data & Backup" 10
item.wait "New agent chat in this project" 20
dialog.wait_still 10
dialog.keep_probe column.txt
window.shot column

memory.open
item.wait "Memory" 30
for id in "$@"; do item.wait "strength $id" 30; done
dialog.wait_still 10
dialog.keep_probe memory.txt
for id in "$@"; do
  _next_step
  region=$(awk -F'\t' -v l="strength $id" '$1 == l { print int($2), int($3) - 2, int($4 - $2) + 60, int($5 - $3) + 4; exit }' "$out/probe.txt")
  ocr_region="$region"
  ocr_psm=7
  read_screen
  echo "$id	$(screen_text)" >>"$out/strengths.txt"
  ocr_region=""
  ocr_psm=11
done
window.shot memory
window.close
