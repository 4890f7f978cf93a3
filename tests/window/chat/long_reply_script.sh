#!/usr/bin/env bash
# Reads a long reply in the real window while it streams and after, as a
# person would: the view keeps to the end of the text while it arrives, the
# operator drags the scroll bar up to the first words (and the view stays
# there while the rest streams in), then jumps to the latest message and
# reads the last words, then drags up to the first words once more. Every
# wait has a deadline; a missed one ends the script with a distinct code and
# the reason on stderr.
# Arguments: the program, the workspace folder, the output folder, the
# prompt, the first words, the words where the stream pauses, the last words.
set -u
app="$1"; ws="$2"; out="$3"; prompt="$4"; first="$5"; halfway="$6"; last="$7"

. "$(dirname "$0")/../window_script_lib.sh"
window.start

send_prompt 11 "$prompt"
deadline=$((SECONDS + 30))
until grep -qs -- "$prompt" "$ws"/.mossvane/sessions/*.json || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 11 "the prompt was not sent"
  sleep 0.2
done
grep -qs -- "$prompt" "$ws"/.mossvane/sessions/*.json || fail 11 "the prompt was not sent within 30 s"

# Only the conversation is read: a smaller picture reads faster.
area=$(awk -F'\t' '$1 == "transcript area" { printf "%d %d %d %d\n", $2, $3, $4, $5; exit }' "$out/probe.txt")
[ -n "$area" ] || fail 12 "no transcript area in the probe: $(shown)"
set -- $area
left="$1"; top="$2"; right="$3"; bottom="$4"
ocr_region="$left $top $((right - left)) $((bottom - top))"

# Drags the conversation's scroll bar from its lowest point to its top, as
# a hand does: press, move up in steps, release.
drag_to_top() {
  local x=$((X + right - 4))
  xdotool mousemove "$x" $((Y + bottom - 6))
  sleep 0.3
  xdotool mousedown 1
  for y in $(seq $((bottom - 40)) -60 $((top + 2))) $((top + 1)); do
    xdotool mousemove "$x" $((Y + y))
    sleep 0.05
  done
  sleep 0.3
  xdotool mouseup 1
}

# 1. While the reply streams the view keeps to where its text ends.
wait_text 13 "$halfway" 60
import -window "$wid" -depth 8 "$out/streaming.png" 2>/dev/null
# 2. Scrolled to the top while it still streams: the first words.
drag_to_top
wait_text 14 "$first" 20
# 3. The rest arrives while the operator reads the start: the view stays.
# (The run's end card is out of sight up here: the saved chat tells.)
deadline=$((SECONDS + 60))
until grep -qs -- "$last" "$ws"/.mossvane/sessions/*.json || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 15 "the window ended before the reply was whole"
  sleep 0.2
done
grep -qs -- "$last" "$ws"/.mossvane/sessions/*.json || fail 15 "the saved chat lacks the reply's last words after 60 s"
wait_text 16 "$first" 20
# 4. The jump to the latest message shows the last words.
ocr_region=""
settled_item "Jump to the latest message" 17 20
click_at "$at_x" "$at_y"
ocr_region="$left $top $((right - left)) $((bottom - top))"
wait_text 18 "$last" 20
deadline=$((SECONDS + 20))
until grep -qs "^run status:Prompt finished" "$out/probe.txt" || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 18 "the window ended before the run's end card showed"
  sleep 0.2
done
grep -qs "^run status:Prompt finished" "$out/probe.txt" || fail 18 "no finished run card under the reply: $(shown)"
import -window "$wid" -depth 8 "$out/end.png" 2>/dev/null
# 5. And back at the top, the first words again.
drag_to_top
wait_text 19 "$first" 20

close_window 20
exit 0
