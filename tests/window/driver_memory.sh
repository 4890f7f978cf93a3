# The memory centre, as the operator meets it: the Memory tab on the
# activity rail, its graph of memories as discs, the detail drawer a disc
# opens, the 3D star map, and the brain's store on disk. Sourced by
# window_script_lib.sh; each step fails with its own code.

# Opens the Memory tab from the activity rail.
memory.open() { _next_step; click_settled "$_step_code" "Memory" 30; }

# Waits for each memory named after it (their ids) to stand still as a
# disc on the graph (60 s for the first, 30 for each next), then for the
# graph itself.
memory.wait_graph() {
  _next_step
  local seconds=60 id
  for id in "$@"; do
    settled_item "graph node $id" "$_step_code" "$seconds"
    seconds=30
  done
  settled_item "memory graph" "$_step_code" 30
}

# Opens the detail drawer of the memory $1 with a click on its disc, and
# pins it from the drawer.
memory.pin() {
  item.click "graph node $1" 30
  item.wait "drawer title" 30
  item.click "Pin" 30
}

# Waits up to $2 seconds (30) until the project's memory store matches
# the extended pattern $1.
memory.wait_store() {
  _next_step
  local deadline=$((SECONDS + ${2:-30}))
  until grep -Eqs -- "$1" "$ws/.mossvane/brain/memories.json"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$_step_code" "memories.json did not come to hold $1 within ${2:-30} s"
    still_running "$_step_code" "waiting for memories.json to hold $1"
    sleep 0.2
  done
}

# Waits up to $2 seconds (30) for a line starting with $1 over the map.
memory.wait_said() { _next_step; wait_prefix "$_step_code" "$1" "${2:-30}"; }

# Waits up to $2 seconds (30) for the star map's node $1 to stand still,
# leaving its centre in `at_x` and `at_y`.
memory.settle_star() { _next_step; settled_item "brain node $1" "$_step_code" "${2:-30}"; }

# Turns the star map: a drag from the view's lower left corner to the
# right, in eight steps as a hand moves.
memory.orbit() {
  _next_step
  local bx0 by0 bx1 by1 step
  read -r bx0 by0 bx1 by1 <<<"$(awk -F'\t' '$1 == "brain view" { print $2, $3, $4, $5; exit }' "$out/probe.txt")"
  [ -n "$by1" ] || fail "$_step_code" "no brain view to turn; the window shows: $(shown)"
  bx0=${bx0%.*}; by1=${by1%.*}
  xdotool mousemove "$((X + bx0 + 30))" "$((Y + by1 - 30))"
  sleep 0.2
  xdotool mousedown 1
  for step in 1 2 3 4 5 6 7 8; do
    xdotool mousemove "$((X + bx0 + 30 + step * 15))" "$((Y + by1 - 30))"
    sleep 0.05
  done
  xdotool mouseup 1
}
