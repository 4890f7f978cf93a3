#!/usr/bin/env bash
# The status bar's source-control chips in the real window: the branch
# chip names the branch once the first status read is back, a file written
# into the repository as an editor in a terminal would is counted by the
# changed-files chip, and the window is closed.
# Arguments: the program, the repository folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
scm.wait_branch main 30
# The opening's own writes are counted before the count is read.
scm.changed_settles 15
before=$(scm.changed_count)
before=${before:-0}
echo "$before" >"$out/before.txt"

start=$(date +%s%N)
echo "written from a terminal" >"$ws/from-terminal.txt"
scm.wait_changed "$((before + 1))" 5
echo $((($(date +%s%N) - start) / 1000000)) >"$out/elapsed_ms.txt"
window.close
