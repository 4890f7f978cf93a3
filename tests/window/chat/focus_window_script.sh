#!/usr/bin/env bash
# Drives three runs in the default focus view: the first edits a file and
# runs a command, and must fold into one group "Edited a file, ran
# commands" that opens onto an Edited row with the edit's counts and a Ran
# row, the Edited row opening onto its diff; the second runs a command that
# fails and must show "An action needs attention" and end as "Prompt needs
# attention"; the third's network command is refused by the sandbox and
# must end so too. A send the window did not take is never typed again.
# Arguments: the program, the project, the output folder, the three
# prompts.
set -u
app="$1"; ws="$2"; out="$3"; first="$4"; second="$5"; third="$6"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
# The one-time Command Console card takes room above the transcript.
chat.dismiss_console_card
composer.send "$first"
# A review or an approval the run may ask for on the way is answered.
run.finish_allowing 1 90
# Back to the transcript's top (it follows the newest rows).
transcript.wheel_up "run status:Prompt finished" 10
[ "$(cat "$ws/src/lib.c")" = "int value = 2;" ] || fail 12 "the edit did not reach src/lib.c: $(cat "$ws/src/lib.c")"
item.settle "focus group:Edited a file, ran commands" 20
item.absent_prefix "compact row:" "the group showed its rows before it was opened"
item.click "focus group:Edited a file, ran commands"
item.wait_prefix "compact row:Edited lib.c +1 -1" 30
item.wait "compact row:Ran echo focus-check" 10
item.click "compact row:Edited lib.c +1 -1"
item.wait_prefix "diff lines:" 30
item.wait "compact row:Edited file" 10
window.shot group

# The model's turns for the second run are handed out from here on.
: >"$out/second_run"
composer.send "$second"
# That run's only command fails: it ends as needing attention, no second
# "Prompt finished", and says so in words drawn on the screen.
run.finish_allowing 2 90 "Prompt (finished|needs attention)"
item.settle "focus group:An action needs attention" 20
item.wait "run status:Prompt needs attention" 20
_next_step
[ "$(grep -c "^run status:Prompt finished" "$out/probe.txt")" -eq 1 ] ||
  fail "$_step_code" "the failed run reads as finished too: $(shown)"
transcript.wait_text "Prompt needs attention" 20
window.shot attention

# The third run's only command is one the sandbox refuses: its ending says
# every call was refused.
: >"$out/third_run"
composer.send "$third"
run.finish_allowing 3 90 "Prompt (finished|needs attention)"
_next_step
[ "$(grep -c "^run status:Prompt needs attention" "$out/probe.txt")" -eq 2 ] ||
  fail "$_step_code" "the sandbox-refused run does not need attention: $(shown)"
transcript.wait_text "Every tool call in this run" 20
window.close
