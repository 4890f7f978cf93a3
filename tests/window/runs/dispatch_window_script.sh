#!/usr/bin/env bash
# Dispatches a specialist from the chat in the real window: types
# "/dispatch Engineer: add a line to README", reads it in the box and sends
# it, answers the specialist's first-edit question from the card's
# "Answer", goes back to its own chat, then follows the dispatch card
# (every state it shows is appended to states.txt, its last line kept in
# line.txt) until it is done with its answer.
# Arguments: the program, the project, the output folder.
set -u
app="$1"; ws="$2"; out="$3"
. "$(dirname "$0")/../window_script_lib.sh"

settled_context() { echo "; states: $(tr '\n' ' ' <"$out/states.txt" 2>/dev/null)"; }
: >"$out/states.txt"
# Notes the card's state when it changed, and its line.
note_states() {
  local state
  state=$(grep -o '^dispatch card:[a-z]*' "$out/probe.txt" 2>/dev/null | head -n 1)
  [ -n "$state" ] && [ "$state" != "$(tail -n 1 "$out/states.txt")" ] && echo "$state" >>"$out/states.txt"
  grep -o '^dispatch card line:[^	]*' "$out/probe.txt" 2>/dev/null | head -n 1 >"$out/line.txt"
}

window.start
# Typed at full speed: the slash list opens after the "/" while the keys
# that follow are still coming, and none of them may be lost. The box is
# read on the screen before the command is sent.
composer.type "/dispatch Engineer: add a line to README" 0
composer.box_reads "/dispatch" "/dispatch Engineer: add a line to README"
xdotool keydown ctrl; sleep 0.1; xdotool key Return
# The card is queued until the next frame; the held key makes no new one.
for _ in $(seq 1 25); do note_states; sleep 0.02; done
xdotool keyup ctrl

# The specialist's first edit waits for the operator's review, as in any
# chat: the card asks for an answer, its "Answer" button opens the
# dispatch's channel, and "Apply edit", read on the screen, is clicked
# there; then the operator goes back to the chat that dispatched it, where
# the card reports the rest.
note_states
item.click $'\xee\x85\xac Answer' 60
transcript.read_column
transcript.click_text "Apply edit" 30
transcript.read_column whole
chat.open_tile "Command console"

deadline=$((SECONDS + 60))
until grep -qs '^dispatch card:done' "$out/states.txt" && [ -s "$out/line.txt" ] &&
  ! grep -qs 'merging back' "$out/line.txt" || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 40 "the dispatch did not finish"
  note_states
  sleep 0.02
done
note_states
grep -qs '^dispatch card:done' "$out/states.txt" ||
  fail 40 "the dispatch card was not done within 60 s$(settled_context); shown: $(shown)"
window.close
