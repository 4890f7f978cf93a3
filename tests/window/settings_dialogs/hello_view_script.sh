#!/usr/bin/env bash
# A view with no blocks of its own, as the Hello sample is, in the real
# window: its rail button opens it, and its body, the extension's own
# instructions, wraps and is read whole from the screen, at the window's
# default size and at its least size (720 x 540). The probe with the view
# open is kept at each ("default-view", "least-view").
# Arguments: the program, the project, the output folder, the rail item,
# the body, its last words.
set -u
app="$1"; ws="$2"; out="$3"; rail="$4"; body="$5"; last="$6"
. "$(dirname "$0")/../window_script_lib.sh"

read_view() {
  item.settle "ext view title:Hello" 20
  pointer.rest_aside
  item.wait_text "ext view header:$body" "$last" 20
  window.keep_probe "$1-view"
  window.shot "$1-view"
}

window.start
item.click "$rail" 40
read_view default
window.resize 720 540
read_view least
window.close
