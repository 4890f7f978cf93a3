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
#           again after a click in the file hid the terminal. What the file
#           shows then is read to editor.txt.
#   search  the Search tab opened from the rail takes typing at once.
# Arguments: the program, the project, the output folder, the state, and
# for "burst" the number of prompts.
set -u
app="$1"; ws="$2"; out="$3"; state="$4"; prompts="${5:-4}"
. "$(dirname "$0")/../window_script_lib.sh"

# The number of saved user turns and answers holding text, "users answers".
saved_turns() {
  python3 - "$ws/.mossvane/sessions" <<'PY' 2>/dev/null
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
PY
}

# Prompt $1 typed over a draft and sent with burst chords; waits (40 s)
# for its reply to be saved and the box to be empty again.
burst_prompt() {
  _next_step
  local i="$1" deadline=$((SECONDS + 40))
  xdotool type --delay 15 "draft $i"
  xdotool keydown ctrl key --delay 0 a keyup ctrl
  xdotool type --delay 15 "Prompt number $i"
  xdotool keydown ctrl key --delay 0 Return keyup ctrl
  until [ "$(saved_turns)" = "$i $i" ]; do
    [ "$SECONDS" -lt "$deadline" ] ||
      fail "$_step_code" "prompt $i: saved turns (users answers) $(saved_turns); the box holds: $(grep '^prompt text:' "$out/probe.txt" | cut -f1)"
    still_running "$_step_code" "waiting for the reply to prompt $i"
    sleep 0.2
  done
  wait_gone "$_step_code" "prompt text:" 10
}

window.start
case "$state" in
burst)
  item.click "prompt box" 40
  sleep 0.3
  for i in $(seq "$prompts"); do burst_prompt "$i"; done
  transcript.wait_text "Prompt number $prompts" 20
  ;;
alt_t)
  editor.show
  # A click at the end of the restored file's last line gives it the keys,
  # and "ad" typed there opens the completion list.
  editor.click_word "total" 40
  editor.key End
  xdotool type --delay 30 " ad"
  # The completion list opens on a timer.
  sleep 0.5
  # 1. Alt+T, and the line typed at once, with no click.
  terminal.open_typing "echo first > first.txt"
  terminal.wait_file first.txt 20
  # 2. A click in the file hides the terminal and gives the file the keys.
  editor.click_word "def add" 20
  terminal.wait_hidden
  editor.key End
  sleep 0.3
  terminal.open_typing "echo second > second.txt"
  terminal.wait_file second.txt 20
  # Alt+T again hides the terminal; what the file shows is read.
  terminal.hide
  editor.read_text editor.txt
  ;;
search)
  item.click "prompt box" 40
  sleep 0.3
  item.click "Search" 20
  search.type total 30
  # The typed word found its lines: it reached the field.
  search.wait_hit "calc.py:" 20
  ;;
*)
  fail 2 "no such state: $state"
  ;;
esac
window.close
