#!/usr/bin/env bash
# An edit that cannot apply, as the run's first edit, in the real window:
# the model's Edit names an old text the file holds twice, so no first-edit
# question is put (a question would hold the run until answered); the run
# goes on to its answer and its card. The script sends the prompt, waits
# for the run card while no "Apply edit" is ever drawn, and keeps what it
# last showed. Every wait has a deadline; a missed one ends the script with
# a distinct code and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder, the
# prompt.
set -u
app="$1"; ws="$2"; out="$3"; prompt="$4"

. "$(dirname "$0")/../window_script_lib.sh"
window.start

send_prompt 11 "$prompt"
deadline=$((SECONDS + 60))
until grep -qs '^run status:' "$out/probe.txt" || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 12 "the run did not end"
  grep -qs '^ask option:Apply edit' "$out/probe.txt" &&
    fail 12 "the first-edit question was put for an edit that cannot apply: $(shown)"
  sleep 0.1
done
grep -qs '^run status:' "$out/probe.txt" || fail 12 "no run card within 60 s; it showed: $(shown)"
grep '^run status:' "$out/probe.txt" | cut -f1 >"$out/card.txt"
import -window "$wid" -depth 8 "$out/unasked.png" 2>/dev/null
close_window 13
exit 0
