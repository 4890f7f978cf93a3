#!/usr/bin/env bash
# A prompt through a workspace's hooks question in the real window:
# denied, the run ends once as "Prompt not sent", the hook has not run and
# the prompt is back in the composer; sent again from there and allowed
# once, the model answers.
# Arguments: the program, the project, the output folder, the prompt.
set -u
app="$1"; ws="$2"; out="$3"; prompt="$4"
. "$(dirname "$0")/../window_script_lib.sh"

settled_context() { echo "; saved: $(cat "$ws"/.mossvane/sessions/*.json 2>/dev/null | head -c 4000)"; }

window.start
# 1. The prompt, typed and sent, meets the hooks question.
composer.send "$prompt"
hooks.wait 60
project.absent hook.marker "the hook ran before it was allowed"

# 2. Denied: one ending, "Prompt not sent", the prompt back in the box.
ask.answer "Deny" 20
run.wait_card "Prompt not sent" 30
transcript.wait_text "Prompt not sent" 20
item.absent "run status:Prompt finished" "the denied run also reads finished: $(shown)"
item.wait "prompt text:$prompt" 20
project.absent hook.marker "the denied hook ran"

# 3. Sent again as it stands in the box: asked again, allowed once, answered.
composer.send_held "$prompt"
ask.answer "Allow once" 60
run.wait_card "Prompt finished" 60
project.present hook.marker "the allowed hook did not run"
window.close
