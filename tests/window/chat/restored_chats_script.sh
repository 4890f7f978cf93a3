#!/usr/bin/env bash
# Three chats, then a kill in the middle of a reply, then the next start.
# The first two chats get their answers; the third starts a reply the model
# streams slowly, and once its first words are drawn the operator goes back
# to the first chat, so the reply goes on behind it. The program is killed
# (SIGKILL), or closed with its close control, while the reply streams.
# The next start must bring the cut-off
# chat back with its words and the interrupted card (read at the window's
# size and again at its least size), and name its tile for the agent it
# holds. Every wait has a deadline; a missed one ends the
# script with a distinct code and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder, the
# three prompts, the start of the slow reply, and how the window ends
# ("kill" or "close").
set -u
app="$1"; ws="$2"; out="$3"; first="$4"; second="$5"; third="$6"; partial="$7"; ending="$8"

. "$(dirname "$0")/../window_script_lib.sh"
window.start

settled_context() { echo "; saved: $(ls -la "$ws/.mossvane/sessions" 2>&1)"; }

finished_cards() { grep -c '^run status:Prompt finished' "$out/probe.txt" 2>/dev/null || true; }

# Sends prompt $1 in the chat in front and waits for its run card; code $2.
answered() {
  send_prompt "$2" "$1"
  local deadline=$((SECONDS + 60))
  until [ "$(finished_cards)" -ge 1 ] || [ "$SECONDS" -ge "$deadline" ]; do
    still_running "$2" "the prompt \"$1\" was not answered"
    sleep 0.2
  done
  [ "$(finished_cards)" -ge 1 ] || fail "$2" "no finished run card for \"$1\" within 60 s; it showed: $(shown)"
}

new_chat() {
  click_settled "$1" "New agent chat in this project" 20
  settled_item "chat tile:New chat" "$1" 20
  settled_item "prompt box" "$1" 20
}

# 1. Two chats answered.
answered "$first" 11
new_chat 12
answered "$second" 12

# 2. A third chat whose reply streams, then the first chat in front again.
new_chat 13
send_prompt 13 "$third"
settled_item "primary:Stop the running agent" 13 60
wait_text 13 "$partial" 30
click_settled 14 "chat tile:Command console" 20
wait_text 14 "$first" 20
grep -qs '^primary:Stop the running agent' "$out/probe.txt" &&
  fail 14 "the first chat in front shows a running agent"
# The reply goes on behind for a moment; then the window ends.
sleep 3
if [ "$ending" = "close" ]; then
  close_window 14
  [ "$(cat "$out/exit_code.txt")" = "0" ] || fail 14 "the closed window exited with $(cat "$out/exit_code.txt")"
else
  kill -9 "$pid"
  wait "$pid" 2>/dev/null
fi

# 3. The next start.
rm -f "$out/probe.txt"
MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >>"$out/app.log" 2>&1 &
pid=$!
find_window
xdotool windowfocus "$wid" 2>/dev/null
settled_item "run status:Prompt interrupted" 15 60
cp "$out/probe.txt" "$out/restored_probe.txt"
wait_texts 15 30 "$third" "$partial" "Prompt interrupted" "Mossvane closed before this run ended"
# Where the card's lines were read, for the test to hold against its frame.
for text in "Prompt interrupted" "Mossvane closed before this run ended"; do
  echo "$text	$(_ocr find "$text")" >>"$out/card_text.txt"
done
import -window "$wid" -depth 8 "$out/restored.png" 2>/dev/null

# The same card at the window's least size (720 x 540), read again; then
# the window back at its size.
read -r wide_w wide_h <<<"$WIDTH $HEIGHT"
resize_to() {
  xdotool windowsize "$wid" "$1" "$2"
  local deadline=$((SECONDS + 10))
  until [ "$(xdotool getwindowgeometry --shell "$wid" | grep -c -e "^WIDTH=$1\$" -e "^HEIGHT=$2\$")" = 2 ] ||
    [ "$SECONDS" -ge "$deadline" ]; do sleep 0.1; done
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  [ "$WIDTH" = "$1" ] && [ "$HEIGHT" = "$2" ] || fail 18 "the window is ${WIDTH}x$HEIGHT, not $1x$2"
}
resize_to 720 540
sleep 1
settled_item "run status:Prompt interrupted" 18 30
cp "$out/probe.txt" "$out/least_probe.txt"
wait_texts 18 30 "Prompt interrupted" "Mossvane closed before"
for text in "Prompt interrupted" "Mossvane closed before"; do
  echo "$text	$(_ocr find "$text")" >>"$out/least_card_text.txt"
done
import -window "$wid" -depth 8 "$out/least.png" 2>/dev/null
resize_to "$wide_w" "$wide_h"
sleep 1

# The tile of the chat in front, read off its hover text.
settled_item "chat tile:Command console" 16 20
# The pointer still rests where the last window's tile was clicked: the new
# window hears of it once it moves.
xdotool mousemove "$((X + WIDTH / 2))" "$((Y + HEIGHT / 2))"
sleep 0.5
xdotool mousemove "$((X + at_x))" "$((Y + at_y))"
# The hover text stands under the tile, against the window's right edge:
# its line is read alone.
ocr_region="$((at_x - 160)) $((at_y + 24)) $((WIDTH - at_x + 160)) 26"
ocr_psm=7
wait_text 16 "Command console" 15
_ocr line "Command console" >"$out/tile.txt" 2>/dev/null
ocr_region=""
ocr_psm=11
import -window "$wid" -depth 8 "$out/tile.png" 2>/dev/null

close_window 17
exit 0
