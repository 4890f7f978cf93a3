#!/usr/bin/env bash
# A guided tour the agent starts in the real window: a prompt is sent (the
# scripted model answers with a StartTour call), the tour's card is waited
# for and pictured (a picture of the window before the prompt too), "Next"
# is clicked four times and "Finish" once, and the settings must record
# the finished tour and the card go.
# Arguments: the program, the project, the output folder, the prompt.
set -u
app="$1"; ws="$2"; out="$3"; prompt="$4"
. "$(dirname "$0")/../window_script_lib.sh"

# The chat's saved state, for failure messages.
settled_context() { echo "; chat: $(cat "$ws"/.mossvane/sessions/*.json 2>/dev/null | head -c 3000)"; }

window.start
dialog.settle "prompt box" 30
window.shot before
composer.send "$prompt"
# A sent prompt is a user turn in the session file (the unsent draft is
# saved too).
chat.wait_saved '"role": "user"' 30

# The agent's call starts the tour: its first card.
dialog.settle "tour step 1 / 5" 60
dialog.settle "Next" 10
# The pointer leaves the composer so no hover tint is in the picture.
xdotool mousemove --window "$wid" 5 5
dialog.wait_still 10
window.shot tour
awk -F'\t' '$1 == "Files" { print $2, $3, $4, $5; exit }' "$out/probe.txt" >"$out/files_tab.txt"

for step in 2 3 4 5; do
  item.click "Next" 10
  dialog.settle "tour step $step / 5" 10
done
item.click "Finish" 10
settings.wait_saved "find-your-way" 15
# The card goes with the frame after the click, which may come after the
# store has written.
dialog.wait_none "tour step" 5
window.close
