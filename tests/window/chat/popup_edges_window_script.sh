#!/usr/bin/env bash
# Opens the composer's run settings popup and its chat display popup at
# the window's default size and then at its least size (720 x 540): each
# popup's right-most items are read from the screen whole, and the probe
# of each open popup is kept ("default-settings", "least-display", ...)
# for the test to hold their rectangles against the window's edges. At the
# least size the fresh chat's intro card is read first, from its title.
# Arguments: the program, the project, the output folder.
set -u
app="$1"; ws="$2"; out="$3"
. "$(dirname "$0")/../window_script_lib.sh"

# Both popups at the window's present size, named $1.
check_popups() {
  item.click "model chip" 30
  item.settle "Compact/Tall" 20
  item.settle "Done" 10
  window.keep_probe "$1-settings"
  transcript.wait_texts 20 "Tall" "Done" "Accept"
  item.click "Done" 10
  item.wait_gone "Compact/Tall" 10

  item.click "chat display button" 10
  item.settle "font size slider" 10
  window.keep_probe "$1-display"
  transcript.wait_texts 20 "12.0 pt" "Monospace"
  item.click "chat display button" 10
  item.wait_gone "font size slider" 10
}

window.start
check_popups default
window.resize 720 540
# A fresh chat reads from the top at this size too: the intro card's title
# is drawn inside the conversation, not scrolled away above it.
item.settle "transcript area" 20
item.wait_text "transcript area" "Command Console" 20
check_popups least
window.close
