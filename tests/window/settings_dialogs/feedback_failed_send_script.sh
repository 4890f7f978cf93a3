#!/usr/bin/env bash
# A report the support service refuses, in the real window: the operator
# types a summary and details and sends; the service answers 503, the
# dialog says so and keeps the text. "Cancel" closes it, the rail's bug
# button opens it again, and the summary and details are still drawn in
# their boxes (read from the screen).
# Arguments: the program, the project, the output folder.
set -u
app="$1"; ws="$2"; out="$3"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
feedback.write "Crash on open" "It crashes when a folder opens"
item.click "Send to support" 10
dialog.wait_prefix "Report message: The support service returned HTTP 503" 30
dialog.wait_text "The support service returned HTTP 503"

item.click "Cancel report" 10
dialog.wait_gone "Summary" 10
item.click "feedback_button" 10
dialog.settle "Summary"
# What was written is drawn again in its boxes.
dialog.wait_text "Crash on open"
dialog.wait_text "It crashes when a folder opens"
dialog.keep_probe final_probe.txt
window.close
