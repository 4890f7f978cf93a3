#!/usr/bin/env bash
# Drives a run whose model asks a single-choice question: the script sends
# the prompt, waits for the option in the ask-user bubble under the header,
# clicks it, and waits for the run's end and the saved chat to hold the
# scripted reply and the question's note. Every wait has a deadline; a
# missed one ends the script with a distinct code and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder, the
# prompt, the option to click, the scripted reply.
set -u
app="$1"; ws="$2"; out="$3"; prompt="$4"; option="$5"; reply="$6"

. "$(dirname "$0")/../window_script_lib.sh"
window.start

saved() { cat "$ws"/.mossvane/sessions/*.json 2>/dev/null; }

settled_item "prompt box" 11 30
click_at "$at_x" "$at_y"
sleep 0.4
xdotool type --delay 20 "$prompt"
sleep 0.4
xdotool keydown ctrl; sleep 0.1; xdotool key Return; sleep 0.05; xdotool keyup ctrl

# The bubble is drawn, open and in place under the header.
settled_item "ask option:$option" 12 60
grep -q "^ask_user_bubble_overlay	" "$out/probe.txt" || fail 12 "the option is not inside the ask-user bubble"
# The bubble, its options and its answer box stay inside the agent column
# (as wide as the prompt box) at the window's default size.
inside=$(awk -F'\t' '
  $1 == "prompt box" { left = $2; right = $4 }
  $1 == "ask_user_bubble_overlay" || $1 ~ /^ask option:/ || $1 == "ask custom answer" { n++; x0[n] = $2; x1[n] = $4; name[n] = $1 }
  END {
    if (right == "") { print "no prompt box"; exit }
    for (i = 1; i <= n; i++) if (x0[i] < left || x1[i] > right) { print name[i] " runs from " x0[i] " to " x1[i] " in a column from " left " to " right; exit }
    print "ok"
  }' "$out/probe.txt")
[ "$inside" = "ok" ] || fail 12 "$inside"
import -window "$wid" -depth 8 "$out/question.ppm" 2>/dev/null
click_at "$at_x" "$at_y"

deadline=$((SECONDS + 60))
until grep -q "^run status:Prompt finished" "$out/probe.txt" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 13 "the run did not finish"
  sleep 0.2
done
grep -q "^run status:Prompt finished" "$out/probe.txt" || fail 13 "the run did not finish within 60 s; it showed: $(cut -f1 "$out/probe.txt" | tr '\n' '|' | head -c 3000)"
grep -q "^ask option:" "$out/probe.txt" && fail 14 "the question stayed after the answer"

deadline=$((SECONDS + 20))
until { saved | grep -qF "You answered: $option"; } && { saved | grep -qF "$reply"; } || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 15 "the chat was not saved"
  sleep 0.3
done
saved | grep -qF "Asked: " || fail 15 "no \"Asked:\" note saved: $(saved | head -c 4000)"
saved | grep -qF "You answered: $option" || fail 15 "no \"You answered:\" note saved: $(saved | head -c 4000)"
saved | grep -qF "$reply" || fail 15 "the scripted reply was not saved: $(saved | head -c 4000)"
close_window 16
exit 0
