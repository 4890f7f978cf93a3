#!/usr/bin/env bash
# The window at its default size and then at its least size (720 x 540),
# with the Learning Center and the performance panel hanging on the agent
# seam beside the console and the Dockables settings: at each size Change
# Review of the project's changes is opened, then the console is opened on
# the seam and closed again, then a markdown file is opened with its
# preview beside it. The probe's items and runs of text at each moment are
# kept as "$out/<moment>-<size>.txt" ("review", "console", "preview"), and
# a picture of each as "$out/<moment>-<size>.ppm". At the least size the
# preview opened at the default size is kept first as it stands right after
# the resize ("resized").
# Arguments: the program, the workspace folder, the output folder, the
# markdown file to preview.
set -u
app="$1"; ws="$2"; out="$3"; markdown="$4"

. "$(dirname "$0")/../window_script_lib.sh"
export MOSSVANE_TEST_PROBE_TEXTS=1
window.start

# Keeps the last frame's items as moment $1 at size $2, with a picture.
keep() {
  probe.copy "$out/$1-$2.txt"
  window.shot "$1-$2"
}

# Waits (at most 10 s) for the window to draw two frames after now.
two_frames() {
  local before deadline
  before=$(frame_count)
  deadline=$((SECONDS + 10))
  until [ "$(frame_count)" -gt $((before + 1)) ] 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; do
    still_running "$1" "no frame drawn"
    sleep 0.05
  done
}

look_at_size() {
  local size="$1"
  dock.wait_handle learning 40
  dock.wait_handle performance 20
  # Change Review of the three changed files, from Source Control.
  scm.open
  item.click "Review" 20
  item.settle "Card worktree notes.txt" 20
  pointer.rest_aside
  sleep 0.3
  keep review "$size"
  # The console, opened on the seam and closed again.
  dock.toggle_console
  item.settle "Console dock" 20
  pointer.rest_aside
  keep console "$size"
  dock.toggle_console
  item.gone "Console dock" 10
  # The markdown file beside its preview (opened once, at the first size).
  editor.show
  editor.open_tree_file "$markdown"
  editor.wait_tab "$markdown"
  [ -n "$(centre "Close preview")" ] || editor.open_preview
  item.settle "md_preview_window" 20
  pointer.rest_aside
  sleep 0.3
  keep preview "$size"
}

look_at_size default
window.resize 720 540
two_frames 60
item.settle "md_preview_window" 20
keep resized least
look_at_size least
window.close
