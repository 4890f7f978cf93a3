#!/usr/bin/env bash
# A run whose model asks a single-choice question: the option is clicked
# in the ask-user bubble under the header, which stands inside the agent
# column; the run ends, the question goes, and the saved chat holds the
# scripted reply and the question's notes.
# Arguments: the program, the project, the output folder, the prompt, the
# option to click, the scripted reply.
set -u
app="$1"; ws="$2"; out="$3"; prompt="$4"; option="$5"; reply="$6"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
composer.send "$prompt"
# The bubble is drawn, open and in place under the header.
ask.wait "$option"
item.wait "ask_user_bubble_overlay" 1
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
[ "$inside" = "ok" ] || fail 40 "$inside"
window.shot question
ask.answer "$option"
run.wait_card "Prompt finished" 60
ask.none "the question stayed after the answer"
chat.wait_saved "You answered: $option" 20
chat.wait_saved "$reply" 20
chat.wait_saved "Asked: " 5
window.close
