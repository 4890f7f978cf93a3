# The panels docked on the agent column's seam (the Learning Center, the
# performance panel, the console) as the operator meets them: each hangs
# behind a handle on the seam ("<name>_agent_dock_handle_v1"), opens with a
# click on it, undocks into a floating button ("<name>_dockable_fab") and
# docks again where that button is dropped on the seam. Sourced by
# window_script_lib.sh; each step fails with its own code and what the
# window showed.

_dock_handle() { echo "$1_agent_dock_handle_v1"; }

# Waits up to $2 seconds (40) for panel $1's handle to settle on the seam.
dock.wait_handle() { _next_step; settled_item "$(_dock_handle "$1")" "$_step_code" "${2:-40}"; }

# Opens panel $1 with a click on its handle and waits for its title $2
# ("LEARNING").
dock.open() {
  _next_step
  click_settled "$_step_code" "$(_dock_handle "$1")" 10
  wait_item "$_step_code" "$2" 10
}

# Undocks the open panel $1 with its header's Dock button: its handle
# gives way to its floating button, whose settled centre is left in
# `at_x` and `at_y`.
dock.undock() {
  _next_step
  click_settled "$_step_code" "Undock ${1^} into a movable FAB" 10
  wait_item "$_step_code" "$1_dockable_fab" 10
  wait_gone "$_step_code" "$(_dock_handle "$1")" 10
  settled_item "$1_dockable_fab" "$_step_code" 10
}

# Drags panel $1's floating button (press, five moves, release) onto the
# seam, $2 per cent of the way down it, and waits for the panel to dock
# there: its handle back and settled, the button gone. `drop_y` holds the
# drop's height (window pixels).
dock.drag_onto_seam() {
  _next_step
  local fab_x fab_y ex0 ey0 ex1 ey1 drop_x step
  settled_item "$1_dockable_fab" "$_step_code" 10
  fab_x="$at_x"; fab_y="$at_y"
  read -r ex0 ey0 ex1 ey1 <<<"$(awk -F'\t' '$1 == "Agent column edge" { print int($2), int($3), int($4), int($5); exit }' "$out/probe.txt")"
  [ -n "${ex0:-}" ] || fail "$_step_code" "no agent column edge; shown: $(shown)"
  drop_x=$((ex0 - 20))
  drop_y=$((ey0 + (ey1 - ey0) * $2 / 100))
  xdotool mousemove "$((X + fab_x))" "$((Y + fab_y))"
  sleep 0.4
  xdotool mousedown 1
  sleep 0.4
  for step in 1 2 3 4 5; do
    xdotool mousemove "$((X + fab_x + (drop_x - fab_x) * step / 5))" "$((Y + fab_y + (drop_y - fab_y) * step / 5))"
    sleep 0.2
  done
  sleep 0.4
  xdotool mouseup 1
  wait_item "$_step_code" "$(_dock_handle "$1")" 10
  wait_gone "$_step_code" "$1_dockable_fab" 10
  settled_item "$(_dock_handle "$1")" "$_step_code" 10
}

# Toggles the docked console with Ctrl+` (the pointer over the main area).
dock.toggle_console() {
  _next_step
  xdotool mousemove "$((X + 200))" "$((Y + HEIGHT / 2))"
  xdotool key ctrl+grave
}

# Waits until the periodic "[perf]" report reaches the log, at most $1
# seconds after the script's clock read $2 (the first frame): meanwhile the
# pointer keeps moving over the main area, as a person's would, so frames
# keep coming.
perf.wait_report() {
  _next_step
  local deadline=$(($2 + $1)) step=0
  until grep -q '^\[perf\] 5s frames=' "$out/app.log" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; do
    still_running "$_step_code" "no report"
    step=$((step + 1))
    xdotool mousemove "$((X + 200 + step % 2 * 10))" "$((Y + HEIGHT / 2))"
    sleep 0.2
  done
  grep -q '^\[perf\] 5s frames=' "$out/app.log" || fail "$_step_code" "no [perf] report within $1 s"
}

# Opens the performance panel from the status bar's frame indicator and
# waits for its title.
perf.open() {
  _next_step
  click_settled "$_step_code" "Performance chip" 40
  wait_item "$_step_code" "PERFORMANCE" 10
}

# Scrolls the performance details, one wheel notch at a time over them,
# until the line starting with $1 lies inside them (within 20 s); leaves
# the line, as the probe has it, in `perf_line`.
perf.scroll_to() {
  _next_step
  local start="$1" deadline=$((SECONDS + 20)) view where
  while :; do
    still_running "$_step_code" "scrolling to \"$start\""
    perf_line=$(awk -F'\t' -v s="$start" 'index($1, s) == 1 { print; exit }' "$out/probe.txt" 2>/dev/null)
    view=$(awk -F'\t' '$1 == "performance details" { print; exit }' "$out/probe.txt" 2>/dev/null)
    [ -n "$perf_line" ] && [ -n "$view" ] ||
      fail "$_step_code" "no line starting \"$start\" or no details; it showed: $(shown)"
    where=$(awk -F'\t' -v v="$view" 'BEGIN { split(v, b, "\t") }
      { print ($3 >= b[3] && $5 <= b[5]) ? "in" : ($3 < b[3] ? "above" : "below") }' <<<"$perf_line")
    [ "$where" = in ] && return 0
    [ "$SECONDS" -lt "$deadline" ] || fail "$_step_code" "\"$start\" stays $where the details"
    set -- $(awk -F'\t' '{ printf "%d %d\n", ($2 + $4) / 2, ($3 + $5) / 2 }' <<<"$view")
    xdotool mousemove "$((X + $1))" "$((Y + $2))"
    if [ "$where" = below ]; then xdotool click 5; else xdotool click 4; fi
    sleep 0.4
  done
}

# Reads, for each line start in file $1 (one a line, e.g. "editor docs "),
# the performance details' line with it as drawn: scrolled into view, its
# box read as one line up to and including its first count, which goes to
# "$out/counts.txt" ("start<TAB>count").
perf.read_counts() {
  local start text first next
  ocr_psm=7
  : >"$out/counts.txt"
  while IFS= read -r start <&3; do
    [ -n "$start" ] || continue
    perf.scroll_to "$start"
    text=$(cut -f1 <<<"$perf_line")
    # The start and the first count after it (digits, with their slashes).
    first=$(sed -E 's/^ *([0-9/.]+).*/\1/' <<<"${text#"$start"}")
    ocr_region=$(awk -F'\t' '{ printf "%d %d %d %d\n", $2 - 4, $3 - 4, $4 - $2 + 8, $5 - $3 + 8 }' <<<"$perf_line")
    # The region holds this line alone. The count is matched with the word
    # drawn after it rather than with the label before it: the reader takes
    # a line's first small letter for a capital ("Graph nodes") and a small
    # "l" after a slash for two letters ("slots/lLive"), which a person does
    # not.
    next=$(sed -E 's/^ *[0-9/.]+ *([^ ]*).*/\1/' <<<"${text#"$start"}")
    _next_step
    wait_text "$_step_code" "$first${next:+ $next}" 10
    printf '%s\t%s\n' "$start" "$first" >>"$out/counts.txt"
  done 3<"$1"
  ocr_region=""
  ocr_psm=11
}
