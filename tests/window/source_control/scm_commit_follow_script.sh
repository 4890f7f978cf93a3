#!/usr/bin/env bash
# A staged file reviewed and then committed from the Source Control
# sidebar: its row opens its diff in Change Review, the file is marked
# approved (a note to send shows; the probe is kept), a typed message
# commits it, and once the tree is clean the pane has let go of the diff
# and the note (probe and screen kept).
# Arguments: the program, the repository folder, the output folder, the
# commit message.
set -u
app="$1"; ws="$2"; out="$3"; message="$4"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
scm.review staged README.md "Added more"
item.click "File Approve"
item.wait "File Approve on" 10
item.wait "Send notes" 10
probe.keep noted_probe.txt

scm.commit "$message"
# The pane has had its moment to follow the commit.
item.gone "Send notes" 10
item.gone "Added more" 10
probe.keep after_probe.txt
screen.keep_text after_screen.txt
window.close
