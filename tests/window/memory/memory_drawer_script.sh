#!/usr/bin/env bash
# A memory chosen from the Memory tab's list in the real window shows once,
# in the memory centre's drawer beside the list: no floating detail window
# repeats it over the drawer and the chat, and Escape closes the drawer.
# The probe lists the runs of drawn text too, for the test to read the
# drawer's buttons whole.
# At the window's default size, then at its least size (720 x 540). The
# probe with each drawer open is kept ("default-drawer", "least-drawer").
# Arguments: the program, the project, the output folder.
set -u
app="$1"; ws="$2"; out="$3"
. "$(dirname "$0")/../window_script_lib.sh"
export MOSSVANE_TEST_PROBE_TEXTS=1

# Chooses the card of memory $2 at the present size, named $1.
choose_card() {
  item.click "card $2" 30
  item.wait "drawer title" 20
  sleep 0.5
  item.absent "Show in graph" "a floating detail window repeats the drawer of $2"
  window.keep_probe "$1-drawer"
  window.shot "$1-drawer"
  pointer.rest_aside
  xdotool key Escape
  item.wait_gone "drawer title" 10
}

window.start
memory.open
memory.wait_graph lesson1 handoff1
choose_card default lesson1
window.resize 720 540
choose_card least handoff1
window.close
