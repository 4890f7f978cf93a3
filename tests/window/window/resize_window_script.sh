#!/usr/bin/env bash
# Resizes the real window from outside (as a window manager's maximise,
# tiling or keyboard resize does) at several moments of a reply: at once
# after the prompt is sent, twice while the reply streams and its cards
# animate, and after it finished. After each resize the process must live
# and the picture taken once a frame is laid out at the new size must be
# whole; each is kept as "$out/resized-N.ppm" with its size in
# "$out/resized.txt" ("N<TAB>width<TAB>height"), and the picture before any
# resize as "$out/before.ppm", for the test to judge.
# Arguments: the program, the workspace folder, the output folder, the
# prompt, then the sizes ("WxH") in the order the moments come.
set -u
app="$1"; ws="$2"; out="$3"; prompt="$4"
shift 4
sizes=("$@")
. "$(dirname "$0")/../window_script_lib.sh"

window.start
frame.wait_chrome 60
settled_item "prompt box" 11 40
window.shot before
: >"$out/resized.txt"
n=0
# Resizes to size $1 ("WxH"), waits for a frame laid out at it, gives the
# window a moment to show what followed, and keeps the picture.
resize_and_keep() {
  n=$((n + 1))
  window.resize "${1%x*}" "${1#*x}"
  still_running 40 "after resize $n to $1"
  sleep 0.3
  window.shot "resized-$n"
  printf '%s\t%s\t%s\n' "$n" "${1%x*}" "${1#*x}" >>"$out/resized.txt"
}

composer.send "$prompt"
resize_and_keep "${sizes[0]}"
sleep 0.5
resize_and_keep "${sizes[1]}"
sleep 0.5
resize_and_keep "${sizes[2]}"
run.wait_card "Prompt finished" 60
resize_and_keep "${sizes[3]}"
window.close
