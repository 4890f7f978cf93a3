#!/usr/bin/env bash
# One exchange in the real window: the scripted answer is saved, its run
# finishes, and each line of it is read off the screen (OCR): the curly
# quotes, the comparison and implication signs and each hyphen of a run
# must be drawn.
# Arguments: the program, the project, the output folder, the prompt, a
# line of the answer as saved.
set -u
app="$1"; ws="$2"; out="$3"; prompt="$4"; saved_line="$5"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
composer.send "$prompt"
chat.wait_saved "$saved_line"
run.wait_card "Prompt finished" 20
# Each line read from one picture. The reader knows what tesseract may read
# for the signs it has no name for; a sign drawn as nothing never matches.
transcript.wait_texts 30 \
  "Quotes: “build it” and ‘run’." \
  "Maths: a ≤ b, c ≥ d, e ≠ f" \
  "--color -la, or" \
  "a---b keeps three." \
  "Check “x ≤ y” ⇒ done" \
  "--color -la # “q”"
window.shot answer
window.close
