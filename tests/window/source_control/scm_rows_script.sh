#!/usr/bin/env bash
# The Source Control sidebar's change rows in the real window, at its
# default size and then at its least (720 x 540): once the row of the
# changed file shows, the probe, which lists the runs of drawn text too, is
# kept at each size ("rows-default.txt", "rows-least.txt").
# Arguments: the program, the repository folder, the output folder, the
# changed file's path.
set -u
app="$1"; ws="$2"; out="$3"; path="$4"
. "$(dirname "$0")/../window_script_lib.sh"
export MOSSVANE_TEST_PROBE_TEXTS=1

window.start
scm.wait_row worktree "$path" 30
pointer.rest_aside
sleep 0.5
probe.keep rows-default.txt
window.resize 720 540
# The changes stand below the commit box: the wheel over the pane brings
# the row into view.
item.wait "Sidebar title" 20
read -r sx _ <<<"$(centre "Sidebar title")"
for notch in $(seq 1 12); do
  [ -n "$(centre "Row worktree $path")" ] && break
  xdotool mousemove "$((X + sx))" "$((Y + HEIGHT - 150))" click 5
  sleep 0.3
done
scm.wait_row worktree "$path" 20
pointer.rest_aside
sleep 0.5
probe.keep rows-least.txt
window.close
