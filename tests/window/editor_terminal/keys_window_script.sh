#!/usr/bin/env bash
# Keys land where the operator meant, in the real window:
#   burst   chords sent in one burst (Control down, the key, Control up with
#           no pause, as remote desktops and macro tools send them) right
#           after typing in the composer: Ctrl+A selects the draft, which
#           the prompt then replaces, and Ctrl+Return sends it; four
#           times, each waiting for the reply.
#   alt_t   with the caret in calc.py (its completion list open), Alt+T
#           brings the terminal and what is typed at once reaches the
#           shell, not the file; the first time with the shell new, then
#           again after a click in the file hid the terminal.
#   search  the Search tab opened from the rail takes typing at once.
# Every wait has a deadline; a missed one ends the script with a distinct
# code and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder, the
# state, and for "burst" the number of prompts.
set -u
app="$1"; ws="$2"; out="$3"; state="$4"; prompts="${5:-4}"

. "$(dirname "$0")/../window_script_lib.sh"
window.start

# The number of saved user turns and answers holding text, "users answers".
saved_turns() {
  python3 - "$ws/.mossvane/sessions" <<'EOF' 2>/dev/null
import json, pathlib, sys
users = answers = 0
for f in pathlib.Path(sys.argv[1]).glob("*.json"):
    if f.name == "index.json":
        continue
    try:
        turns = json.loads(f.read_text()).get("turns", [])
    except Exception:
        continue
    users += sum(1 for t in turns if t.get("role") == "user")
    answers += sum(1 for t in turns if t.get("role") == "assistant" and t.get("text"))
print(users, answers)
EOF
}

# Waits up to $3 seconds for file $2 to hold a line; code $1 otherwise.
wait_file() {
  local deadline=$((SECONDS + $3))
  until [ -s "$2" ] || [ "$SECONDS" -ge "$deadline" ]; do
    still_running "$1" "waiting for $2"
    sleep 0.1
  done
  [ -s "$2" ] || fail "$1" "the shell wrote no $(basename "$2") within $3 s; the window read: $(read_screen; screen_text)"
}

case "$state" in
burst)
  settled_item "prompt box" 11 40
  click_at "$at_x" "$at_y"
  sleep 0.3
  for i in $(seq "$prompts"); do
    xdotool type --delay 15 "draft $i"
    xdotool keydown ctrl key --delay 0 a keyup ctrl
    xdotool type --delay 15 "Prompt number $i"
    xdotool keydown ctrl key --delay 0 Return keyup ctrl
    deadline=$((SECONDS + 40))
    until [ "$(saved_turns)" = "$i $i" ] || [ "$SECONDS" -ge "$deadline" ]; do
      still_running 12 "waiting for the reply to prompt $i"
      sleep 0.2
    done
    [ "$(saved_turns)" = "$i $i" ] ||
      fail 12 "prompt $i: saved turns (users answers) $(saved_turns); the box holds: $(grep '^prompt text:' "$out/probe.txt" | cut -f1)"
    # The box is empty again once its prompt went out.
    wait_gone 13 "prompt text:" 10
  done
  # What the transcript shows, read from the screen.
  wait_text 14 "Prompt number $prompts" 20
  ;;
alt_t)
  wait_status_bar 21 30
  # The rail's first tab (Files) puts the editor with the restored calc.py
  # in the main area; a click at the end of its last line gives it the
  # keys, and typing "ad" there opens the completion list.
  xdotool mousemove "$((X + 23))" "$((Y + 69))"
  sleep 0.2
  xdotool click 1
  click_text 22 "total" 40
  xdotool key End
  xdotool type --delay 30 " ad"
  sleep 0.5
  # 1. Alt+T, and the line typed at once, with no click.
  xdotool key alt+t
  xdotool type --delay 30 "echo first > first.txt"
  xdotool key Return
  wait_file 23 "$ws/first.txt" 20
  # 2. A click in the file hides the terminal and gives the file the keys.
  click_text 24 "def add" 20
  wait_gone 24 "terminal_canvas" 20
  xdotool key End
  sleep 0.3
  xdotool key alt+t
  xdotool type --delay 30 "echo second > second.txt"
  xdotool key Return
  wait_file 25 "$ws/second.txt" 20
  # Alt+T again hides the terminal, and what the file shows is read from
  # the screen: nothing typed for the shell.
  xdotool key alt+t
  wait_gone 26 "terminal_canvas" 20
  settled_item "editor text coloured" 26 20
  ocr_region=$(awk -F'\t' '$1 == "editor text coloured" { printf "%d %d %d %d\n", $2, $3, $4 - $2, $5 - $3; exit }' \
    "$out/probe.txt")
  [ -n "$ocr_region" ] || fail 26 "the editor's text is no longer drawn; it shows: $(shown)"
  read_screen || fail 26 "no picture of the editor"
  screen_text >"$out/editor.txt"
  ;;
search)
  settled_item "prompt box" 31 40
  click_at "$at_x" "$at_y"
  sleep 0.3
  settled_item "Search" 32 20
  click_at "$at_x" "$at_y"
  settled_item "Search query" 33 20
  xdotool type --delay 30 "total"
  # The typed word found its lines: it reached the field.
  wait_prefix 34 "Search hit calc.py:" 20
  ;;
*)
  fail 2 "no such state: $state"
  ;;
esac

close_window 40
exit 0
