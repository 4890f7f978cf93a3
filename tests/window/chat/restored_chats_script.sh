#!/usr/bin/env bash
# Three chats, then a kill in the middle of a reply, then the next start.
# The first two chats get their answers; the third starts a reply the model
# streams slowly, and once its first words are drawn the operator goes back
# to the first chat, so the reply goes on behind it. The program is killed
# (SIGKILL), or closed with its close control, while the reply streams.
# The next start must bring the cut-off chat back with its words and the
# interrupted card (read at the window's size and again at its least
# size), and name its tile for the agent it holds; the console's
# introduction shows over it only when that agent is the lead, and the
# conversation does not move when the agent is pinned.
# Arguments: the program, the project, the output folder, the three
# prompts, the start of the slow reply, and how the window ends ("kill" or
# "close").
set -u
app="$1"; ws="$2"; out="$3"; first="$4"; second="$5"; third="$6"; partial="$7"; ending="$8"
. "$(dirname "$0")/../window_script_lib.sh"
settled_context() { echo "; saved: $(ls -la "$ws/.mossvane/sessions" 2>&1)"; }

window.start
# 1. Two chats answered.
composer.send "$first"
run.wait_card "Prompt finished" 60
chat.new_tab
composer.send "$second"
run.wait_card "Prompt finished" 60

# 2. A third chat whose reply streams, then the first chat in front again.
chat.new_tab
composer.send "$third"
item.settle "primary:Stop the running agent" 60
transcript.wait_text "$partial" 30
chat.tab_click "Command console"
transcript.wait_text "$first" 20
item.absent_prefix "primary:Stop the running agent" "the first chat in front shows a running agent"
# The reply goes on behind until the chat has saved the words it has; then
# the window ends.
chat.wait_saved "$partial" 30
if [ "$ending" = "close" ]; then
  window.close
  [ "$(cat "$out/exit_code.txt")" = "0" ] || fail 14 "the closed window exited with $(cat "$out/exit_code.txt")"
else
  window.kill
fi

# 3. The next start: the cut-off chat and its card, read inside its frame.
window.restart
item.settle "run status:Prompt interrupted" 60
window.keep_probe restored
transcript.wait_texts 30 "$third" "$partial" "Prompt interrupted" "Mossvane closed before this run ended"
screen.keep_places restored "Prompt interrupted" "Mossvane closed before this run ended"
window.shot restored
# A moment later (the roster read, the chat's agent pinned) the
# conversation stands where it stood.
sleep 1.5
window.keep_probe restored-later

# The same card at the window's least size (720 x 540), read again; then
# the window back at its size.
read -r wide_w wide_h <<<"$WIDTH $HEIGHT"
window.resize 720 540
item.settle "run status:Prompt interrupted" 30
window.keep_probe least
transcript.wait_texts 30 "Prompt interrupted" "Mossvane closed before"
screen.keep_places least "Prompt interrupted" "Mossvane closed before"
window.shot least
window.resize "$wide_w" "$wide_h"

# The tile of the chat in front, read off its hover text. The pointer still
# rests where the last window's tile was clicked: the new window hears of
# it once it moves.
item.settle "chat tile:Command console" 20
pointer.away $((WIDTH / 2)) $((HEIGHT / 2))
pointer.rest_on "chat tile:Command console"
# The hover text stands under the tile, against the window's right edge:
# its line is read alone.
ocr_region="$((at_x - 160)) $((at_y + 24)) $((WIDTH - at_x + 160)) 26"
ocr_psm=7
transcript.wait_text "Command console" 15
_ocr line "Command console" >"$out/tile.txt" 2>/dev/null
ocr_region=""
ocr_psm=11
window.shot tile
window.close
