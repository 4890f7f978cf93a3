#!/usr/bin/env bash
# A question to the agent in the real window: the scripted model looks it
# up with MemoryRecall, and the answer it then writes is read from the
# screen once the run has finished.
# Arguments: the program, the project, the output folder, the question, a
# text of the answer.
set -u
app="$1"; ws="$2"; out="$3"; question="$4"; answer="$5"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
composer.send "$question"
run.wait_card "Prompt finished" 90
# Only the agent column is read: a smaller picture reads faster.
ocr_region=$(awk -F'\t' -v w="$WIDTH" -v h="$HEIGHT" '$1 == "prompt box" { print $2, 0, w - $2, h; exit }' \
  "$out/probe.txt")
transcript.wait_text "$answer" 30
window.close
