#!/usr/bin/env bash
# The first chat: waits for the settled prompt box, takes a picture and
# checks the layout at the window's first size, sends the prompt with
# Ctrl+Enter, waits for the chat to be saved with the whole reply and for
# the run's end card, and takes a second picture.
# Arguments: the program, the project, the output folder, the prompt, the
# reply the model streams.
set -u
app="$1"; ws="$2"; out="$3"; prompt="$4"; reply="$5"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
# The first frames lay the agent column out before everything in it has
# its final size.
item.settle "prompt box" 30
window.shot before
# At the window's first size the conversation keeps at least half of the
# agent column under the header, and the cards over the prompt box end
# above the conversation's own area, not over it.
[ "$WIDTH" = 1200 ] && [ "$HEIGHT" = 800 ] || fail 12 "the window opened at ${WIDTH}x$HEIGHT, not 1200x800"
layout=$(awk -F'\t' '
  $1 == "transcript area" { top = $3; bottom = $5 }
  $1 == "prompt box" { box = $5 }
  $1 == "Command Console" { console = $3 }
  END {
    if (top == "" || box == "") { print "no transcript area or prompt box"; exit }
    if (bottom - top < (box - top) / 2) { print "the conversation has " bottom - top " of " box - top " points"; exit }
    if (console != "" && console < top) { print "the Command Console card stands above the conversation"; exit }
    print "ok"
  }' "$out/probe.txt")
[ "$layout" = ok ] || fail 12 "$layout"

composer.send "$prompt"
# A sent prompt is saved with the conversation within a frame or two; the
# whole reply follows.
chat.wait_saved "$prompt" 30
chat.wait_saved "$reply" 60
run.wait_card "Prompt finished" 20
window.shot after
window.close
