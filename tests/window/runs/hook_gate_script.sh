#!/usr/bin/env bash
# Drives a prompt through a workspace's hooks question in the real window:
# denied, the run ends once as "Prompt not sent", the hook has not run and
# the prompt is back in the composer; sent again from there and allowed
# once, the model answers. Every wait has a deadline; a missed one ends the
# script with a distinct code and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder, the
# prompt.
set -u
app="$1"; ws="$2"; out="$3"; prompt="$4"

. "$(dirname "$0")/../window_script_lib.sh"
window.start

settled_context() { echo "; saved: $(cat "$ws"/.mossvane/sessions/*.json 2>/dev/null | head -c 4000)"; }

# Sends what the prompt box holds, with the Control held down on its own
# first (a combined chord sometimes reaches a loaded window without it).
send_box() {
  settled_item "prompt box" "$1" 30
  click_at "$at_x" "$at_y"
  sleep 0.4
  xdotool keydown ctrl; sleep 0.1; xdotool key Return; sleep 0.05; xdotool keyup ctrl
}

# 1. The prompt, typed and sent, meets the hooks question.
settled_item "prompt box" 11 60
click_at "$at_x" "$at_y"
sleep 0.4
xdotool type --delay 20 "$prompt"
settled_item "prompt text:$prompt" 11 20
send_box 11
wait_text 12 "This workspace has hooks" 60
[ -e "$ws/hook.marker" ] && fail 12 "the hook ran before it was allowed"

# 2. Denied: one ending, "Prompt not sent", the prompt back in the box.
click_settled 13 "ask option:Deny" 20
settled_item "run status:Prompt not sent" 13 30
wait_text 13 "Prompt not sent" 20
grep -qs "^run status:Prompt finished" "$out/probe.txt" && fail 13 "the denied run also reads finished: $(shown)"
settled_item "prompt text:$prompt" 13 20
[ -e "$ws/hook.marker" ] && fail 13 "the denied hook ran"

# 3. Sent again as it stands in the box: asked again, allowed once, answered.
send_box 14
settled_item "ask option:Allow once" 14 60
click_at "$at_x" "$at_y"
settled_item "run status:Prompt finished" 15 60
[ -e "$ws/hook.marker" ] || fail 15 "the allowed hook did not run"
close_window 16
exit 0
