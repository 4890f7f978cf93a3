#!/usr/bin/env bash
# The folded header of a new chat while its reply streams, as the operator
# reads it: two new chats (the one the window opens on, then one from the
# tile rail at the window's least size), each with a prompt whose reply the
# model streams over a few seconds. Every frame from the send to the run's
# ending card is looked at: the header's state chip must never read
# OFFLINE while the connected account answers, and the drawn strip must
# read LIVE while the words stream. What the chip said is kept in
# "$out/chips.txt" (one line per change).
# Arguments: the program, the project, the output folder, the two prompts.
set -u
app="$1"; ws="$2"; out="$3"; first="$4"; second="$5"
. "$(dirname "$0")/../window_script_lib.sh"

: >"$out/chips.txt"
_state_chip() {
  awk -F'\t' '$1 ~ /^vexil chip (OFFLINE|DIALING|LIVE|STDBY)$/ { print substr($1, 12); exit }' "$out/probe.txt" 2>/dev/null
}
# Watches the chip until the chat in front shows its run's ending card;
# while the chip says LIVE the strip's own pixels are read until they say
# so too.
_watch_until_ended() {
  local chip last="" read_live="" deadline=$((SECONDS + 90))
  _next_step
  until grep -qsE '^run status:Prompt (finished|needs attention)' "$out/probe.txt"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$_step_code" "the run did not end; it showed: $(shown)"
    still_running "$_step_code" "watching the header while the reply streams"
    chip=$(_state_chip)
    if [ -n "$chip" ] && [ "$chip" != "$last" ]; then
      echo "$chip" >>"$out/chips.txt"
      echo "$SECONDS $chip $(cut -f1 "$out/probe.txt" | grep -c '^run status:') $(shown | head -c 600)" >>"$out/trace.txt"
      last="$chip"
    fi
    [ "$chip" = OFFLINE ] && fail "$_step_code" "the header reads OFFLINE while the model answers: $(shown)"
    if [ -z "$read_live" ] && [ "$chip" = LIVE ]; then
      ocr_region=$(awk -F'\t' '$1 == "vexil strip" { printf "%d %d %d %d\n", $2, $3 - 2, $4 - $2, $5 - $3 + 4; exit }' \
        "$out/probe.txt")
      ocr_psm=7
      if [ -n "$ocr_region" ] && read_screen; then
        _ocr find OFFLINE >/dev/null && fail "$_step_code" "the strip reads OFFLINE while the model answers: $(screen_text)"
        _ocr find LIVE >/dev/null && read_live=1
      fi
      ocr_region=""
      ocr_psm=11
    fi
    sleep 0.1
  done
  [ -n "$read_live" ] || fail "$_step_code" "the strip was never read as LIVE while the reply streamed (chips: $(tr '\n' ' ' <"$out/chips.txt"))"
}

window.start
item.settle "prompt box" 30
item.wait "vexil strip" 20
composer.send "$first"
_watch_until_ended
window.shot first

# A new chat from the rail, at the window's least size.
window.resize 720 540
chat.new_tab
item.wait "vexil strip" 20
composer.send "$second"
_watch_until_ended
window.shot second
window.close
