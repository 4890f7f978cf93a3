#!/usr/bin/env bash
# Drives two runs that wait on the operator in the real window: the first
# asks to run a risky command, the second to write a file. For each, the
# script sends the prompt, waits for the question card's option the probe
# reports, checks the run has not acted yet, clicks the option and waits
# for the effect and the run's end. Every wait has a deadline; a missed one
# ends the script with a distinct code and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder, the first
# prompt, the second prompt.
set -u
app="$1"; ws="$2"; out="$3"; first="$4"; second="$5"

. "$(dirname "$0")/../window_script_lib.sh"
window.start

# The saved chat's state, for failure messages.
settled_context() { echo "; saved: $(ls -la "$ws/.mossvane/sessions"; cat "$ws"/.mossvane/sessions/index.json; grep -o '"composer[^,]*' "$ws"/.mossvane/sessions/*.json; cat "$ws/.mossvane/prompt-drafts.json" 2>/dev/null | head -c 500)"; }

type_prompt() {
  settled_item "prompt box" "$2" 30
  click_at "$at_x" "$at_y"
  sleep 0.4
  xdotool key ctrl+a
  xdotool type --delay 20 "$1"
  sleep 0.4
  # The Control held down on its own first: a combined chord sometimes
  # reaches a loaded window without its modifier.
  xdotool keydown ctrl; sleep 0.1; xdotool key Return; sleep 0.05; xdotool keyup ctrl
}

# Sends prompt $1 and waits for a saved chat to name it (code $2 after 30 s).
send() {
  type_prompt "$1" "$2"
  local deadline=$((SECONDS + 30))
  until grep -qs -- "$1" "$ws"/.mossvane/sessions/*.json || [ "$SECONDS" -ge "$deadline" ]; do
    still_running "$2" "the prompt was not sent"
    sleep 0.2
  done
  grep -qs -- "$1" "$ws"/.mossvane/sessions/*.json || fail "$2" "the prompt \"$1\" was not sent within 30 s"
}

finished_runs() { grep -c "^run status:Prompt finished" "$out/probe.txt" 2>/dev/null || true; }

wait_finished() {
  local want="$1" code="$2" deadline=$((SECONDS + 60))
  until [ "$(finished_runs)" -ge "$want" ] || [ "$SECONDS" -ge "$deadline" ]; do
    still_running "$code" "the run did not finish"
    sleep 0.2
  done
  [ "$(finished_runs)" -ge "$want" ] || fail "$code" "run $want did not finish within 60 s; it showed: $(cut -f1 "$out/probe.txt" | tr '\n' '|' | head -c 3000); saved: $(cat "$ws"/.mossvane/sessions/*.json 2>/dev/null | head -c 6000)"
}

# 1. The risky command waits on the card.
send "$first" 11
settled_item "ask option:Allow once" 12 60
[ -d "$ws/build_tmp" ] || fail 12 "the command ran before it was allowed"
import -window "$wid" -depth 8 "$out/question.ppm" || fail 12 "screenshot of the question failed"
grep -q "^tool row:Bash" "$out/probe.txt" || fail 12 "no tool row for the waiting command"
click_at "$at_x" "$at_y"
deadline=$((SECONDS + 30))
while [ -d "$ws/build_tmp" ] && [ "$SECONDS" -lt "$deadline" ]; do
  still_running 13 "the command did not run"
  sleep 0.2
done
[ -d "$ws/build_tmp" ] && fail 13 "build_tmp still there 30 s after the command was allowed; it showed: $(cut -f1 "$out/probe.txt" | tr '\n' '|' | head -c 3000)"
wait_finished 1 13

# 2. The first edit of the next run waits for "Apply edit".
send "$second" 14
settled_item "ask option:Apply edit" 15 60
[ -e "$ws/notes.txt" ] && fail 15 "the file was written before the edit was applied"
click_at "$at_x" "$at_y"
deadline=$((SECONDS + 30))
until [ -e "$ws/notes.txt" ] || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 16 "the edit was not applied"
  sleep 0.2
done
[ -e "$ws/notes.txt" ] || fail 16 "notes.txt not written 30 s after Apply edit"
wait_finished 2 16

# 3. A draft left in the box and the chat come back after a restart.
draft="an unsent draft"
settled_item "prompt box" 17 30
click_at "$at_x" "$at_y"
sleep 0.3
xdotool type --delay 20 "$draft"
settled_item "prompt text:$draft" 17 20
sleep 1.5
close_window 17
[ "$(cat "$out/exit_code.txt")" = "0" ] || fail 17 "the first window ended with status $(cat "$out/exit_code.txt")"
rm -f "$out/probe.txt"
MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >>"$out/app.log" 2>&1 &
pid=$!
find_window
settled_item "prompt text:$draft" 18 40
settled_item "run status:Prompt finished" 18 20
grep -q "^ask option:" "$out/probe.txt" && fail 18 "a question card came back with the chat"
close_window 19
exit 0
