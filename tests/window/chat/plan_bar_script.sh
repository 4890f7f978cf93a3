#!/usr/bin/env bash
# The Plan-mode approval bar in the real window under the virtual X server
# xvfb-run started, the chat in Plan mode from the start. The first prompt's
# run tries a Write, which Plan mode refuses, and answers that it could not
# edit: once its run card is drawn no "Plan ready" bar shows. The second
# prompt's run answers with a plan: the bar with its "Approve & implement"
# and "Dismiss" is drawn. Every wait has a deadline; a missed one ends the
# script with a distinct code and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder, the two
# prompts.
set -u
app="$1"; ws="$2"; out="$3"; refused="$4"; planned="$5"

. "$(dirname "$0")/../window_script_lib.sh"
window.start

run_cards() { grep -c '^run status:' "$out/probe.txt" 2>/dev/null || true; }

# Waits up to 60 s for $2 run cards (code $1).
cards_drawn() {
  local deadline=$((SECONDS + 60))
  until [ "$(run_cards)" -ge "$2" ] || [ "$SECONDS" -ge "$deadline" ]; do
    still_running "$1" "waiting for run card $2"
    sleep 0.2
  done
  [ "$(run_cards)" -ge "$2" ] || fail "$1" "no run card $2 within 60 s; it showed: $(shown)"
}

send_prompt 11 "$refused"
cards_drawn 12 1
grep '^run status:' "$out/probe.txt" | cut -f1 >"$out/refused_card.txt"
# The bar would come with the card's frame; a few frames later it still
# has not.
sleep 1.5
grep -qs '^Plan ready' "$out/probe.txt" && fail 13 "a Plan ready bar after a run that made no plan: $(shown)"
read_screen || fail 13 "the screen could not be read"
_ocr find "Approve & implement" >/dev/null && fail 13 "Approve & implement is drawn: $(screen_text)"
import -window "$wid" -depth 8 "$out/refused.png" 2>/dev/null

send_prompt 14 "$planned"
settled_item "Plan ready" 15 60
wait_texts 15 20 "Plan ready" "Approve & implement" "Dismiss"
import -window "$wid" -depth 8 "$out/planned.png" 2>/dev/null

close_window 16
exit 0
