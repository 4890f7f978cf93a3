#!/usr/bin/env bash
# One exchange in the real window: the prompt is typed with Japanese,
# Korean and an emoji in it and finished with Chinese and another emoji
# pasted from another program's clipboard, the scripted answer is saved,
# its run finishes, and each line of it is read off the screen (OCR): the
# curly quotes, the comparison and implication signs and each hyphen of a
# run must be drawn. The last picture and its probe are kept for the test
# to find the wide characters' glyphs in the pixels.
# Arguments: the program, the project, the output folder, the typed part of
# the prompt (its first 40 characters ASCII), the pasted part, a line of
# the answer as saved.
set -u
app="$1"; ws="$2"; out="$3"; typed="$4"; pasted="$5"; saved_line="$6"
. "$(dirname "$0")/../window_script_lib.sh"
# xdotool reads the typed text in the locale's encoding.
export LC_ALL=C.UTF-8

window.start
# The first 40 characters as the composer's step types them; the rest one
# key at a time, slowly, as a person types them: xdotool gives each
# character outside the keymap a spare key of its own only while it types
# it, so a key the window reads after the mapping moved on (a burst, or a
# key released at once) reads as another character or as none.
composer.type "${typed:0:40}"
rest="${typed:40}"
for ((i = 0; i < ${#rest}; i++)); do
  xdotool type --delay 300 -- "${rest:i:1}"
  sleep 0.1
done
# The pasted part, from another program's clipboard, at the end of the box.
printf '%s' "$pasted" | xclip -selection clipboard -loops 4 &
clip=$!
deadline=$((SECONDS + 10))
until [ "$(xclip -selection clipboard -o 2>/dev/null)" = "$pasted" ]; do
  [ "$SECONDS" -lt "$deadline" ] || fail 17 "xclip did not take the clipboard within 10 s"
  sleep 0.1
done
xdotool key ctrl+End
sleep 0.1
xdotool key ctrl+v
item.settle "prompt text:${typed:0:40}" 10
composer.click_send "$typed"
kill "$clip" 2>/dev/null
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
window.keep_probe answer
window.close
