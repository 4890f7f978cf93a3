#!/usr/bin/env bash
# The memory centre in the real window: the Memory tab from the activity
# rail, the fixture memories' discs standing still on the graph (pictured),
# a click on one disc opens the detail drawer and its Pin must reach the
# store; then the graph switched to 3D is pictured as the star map and
# turned with a drag. With "legacy" as the fourth argument (the program
# runs on a GL 3.0 / GLSL 1.30 context) it only chooses 3D and waits for
# the fall-back line over the flat map. The probe lines seen are kept for
# the test.
# Arguments: the program, the project, the output folder, the mode.
set -u
app="$1"; ws="$2"; out="$3"; mode="${4:-}"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
memory.open
memory.wait_graph lesson1 handoff1
grep -P '^(graph node |memory graph\t)' "$out/probe.txt" >"$out/graph.txt"
window.shot shot

if [ "$mode" = "legacy" ]; then
  item.click "3D" 10
  memory.wait_said "Showing 2D map — 3D brain needs a modern GLSL interface" 30
  memory.wait_graph
  grep -P '^(Showing 2D map|memory graph\t)' "$out/probe.txt" >"$out/legacy.txt"
  window.shot legacy
  window.close
  exit 0
fi

memory.pin lesson1
memory.wait_store '"salience": *2' 30

item.click "3D" 10
item.wait "brain view" 30
memory.settle_star handoff1
grep -P '^(brain node |brain view\t)' "$out/probe.txt" >"$out/brain.txt"
window.shot shot3d
before="$at_x $at_y"
memory.orbit
memory.settle_star handoff1
[ "$at_x $at_y" != "$before" ] || fail 25 "the drag did not turn the star map (handoff1 stayed at $before)"
echo "$before" >"$out/orbit.txt"
echo "$at_x $at_y" >>"$out/orbit.txt"
window.close
