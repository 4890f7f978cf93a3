#!/usr/bin/env bash
# Hovers, as a person does, every control of the window's chrome (the
# title bar, the activity rail, the status bar) and of the agent column's
# composer and the console dock's tabs, and keeps the probe of the frame
# drawn with the pointer on each ("<size>-hover-N.probe.txt", the control's
# label in "<size>-hovers.txt", one a line), for the test to read each
# hover text: one per control, its box as wide as its text. At the
# window's default size, then at its least size (720 x 540).
# Arguments: the program, the project, the output folder.
set -u
app="$1"; ws="$2"; out="$3"
. "$(dirname "$0")/../window_script_lib.sh"

# The probed controls in the chrome's bands and the composer's, one
# "label<TAB>x<TAB>y" a line (their centres, window coordinates).
_hover_targets() {
  awk -F'\t' -v w="$WIDTH" -v h="$HEIGHT" '
    $1 !~ /^#/ && NF >= 5 {
      x0 = $2 + 0; y0 = $3 + 0; x1 = $4 + 0; y1 = $5 + 0
      bw = x1 - x0; bh = y1 - y0
      if (bw < 6 || bh < 6 || bw > 260 || bh > 60) next
      cx = int((x0 + x1) / 2); cy = int((y0 + y1) / 2)
      if (cx < 2 || cy < 2 || cx > w - 2 || cy > h - 2) next
      if (cy < 40 || cx < 56 || cy > h - 150) {
        key = cx "," cy
        if (!(key in seen)) { seen[key] = 1; print $1 "\t" cx "\t" cy }
      }
    }' "$out/probe.txt"
}

# Hovers each target at the present size, named $1.
hover_all() {
  _next_step
  local label x y n=0 before deadline
  : >"$out/$1-hovers.txt"
  _hover_targets >"$out/$1-targets.txt"
  [ -s "$out/$1-targets.txt" ] || fail "$_step_code" "no controls to hover; the window shows: $(shown)"
  while IFS=$'\t' read -r label x y; do
    n=$((n + 1))
    before=$(frame_count)
    xdotool mousemove "$((X + x))" "$((Y + y))"
    deadline=$((SECONDS + 3))
    # Two frames with the pointer there: the hover text stands in the second.
    while [ "$(frame_count)" = "$before" ] && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.03; done
    sleep 0.25
    before=$(frame_count)
    xdotool mousemove "$((X + x + 1))" "$((Y + y))"
    deadline=$((SECONDS + 3))
    while [ "$(frame_count)" = "$before" ] && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.03; done
    sleep 0.1
    probe.copy "$out/$1-hover-$n.probe.txt"
    printf '%s\n' "$label" >>"$out/$1-hovers.txt"
    still_running "$_step_code" "hovering $label"
  done <"$out/$1-targets.txt"
}

window.start
item.settle "prompt box" 40
hover_all default
window.resize 720 540
item.settle "prompt box" 20
hover_all least
window.close
