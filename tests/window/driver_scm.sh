# Source control's part of the window, as the operator meets it: the
# Source Control sidebar (its change rows, the commit box, the commit
# graph), the Change Review pane a row opens, and the status bar's branch
# and changed-files chips. Sourced by window_script_lib.sh; each step fails
# with its own code and what the window showed.

# The sidebar's rows, by section ("worktree", "staged") and file.
_scm_row() { echo "Row $1 $2"; }

# Opens the Source Control sidebar from the activity bar, unless it opens
# by itself: its item $1 ("Commit message" by default) is looked for up to
# 3 s once the activity bar has settled, and the button is clicked once
# when it does not show (a click on an open pane's button would close it).
scm.open() {
  _next_step
  local shows="${1:-Commit message}" deadline
  settled_item "SourceControl" "$_step_code" 40
  deadline=$((SECONDS + 3))
  until [ -n "$(centre "$shows")" ] || [ "$SECONDS" -ge "$deadline" ]; do
    still_running "$_step_code" "waiting for the Source Control sidebar"
    sleep 0.1
  done
  [ -n "$(centre "$shows")" ] || click_settled "$_step_code" "SourceControl" 20
  wait_item "$_step_code" "$shows" 20
}

# Waits up to $3 seconds (30) for file $2's row in section $1.
scm.wait_row() { _next_step; wait_item "$_step_code" "$(_scm_row "$1" "$2")" "${3:-30}"; }

# Stages file $1 with its row's Stage and waits for it under the staged
# changes.
scm.stage() {
  _next_step
  click_settled "$_step_code" "Stage worktree $1" 20
  wait_item "$_step_code" "$(_scm_row staged "$1")" 30
}

# Stages every changed file with the section's Stage all and waits for
# file $1 under the staged changes.
scm.stage_all() {
  _next_step
  click_settled "$_step_code" "Stage all Changes" 20
  wait_item "$_step_code" "$(_scm_row staged "$1")" 30
}

# Clicks file $2's row in section $1 and waits up to 30 s for the review
# item $3 (a diff row such as "Added b changed") in Change Review.
scm.review() {
  _next_step
  click_settled "$_step_code" "$(_scm_row "$1" "$2")" 30
  local deadline=$((SECONDS + 30))
  until [ -n "$(centre "$3")" ] || [ "$SECONDS" -ge "$deadline" ]; do
    still_running "$_step_code" "no $3"
    sleep 0.1
  done
  [ -n "$(centre "$3")" ] || fail "$_step_code" "no $3 within 30 s; the review shows: $(grep -E '^(Card|Review|Summary|Hunk|Added|Removed|Navigator)' "$out/probe.txt" | cut -f1 | tr '\n' ';')"
}

# Types message $1 into the commit box, waits for Commit to be enabled,
# clicks it and waits up to 40 s for the clean tree and the box's hint
# (the box emptied).
scm.commit() {
  _next_step
  click_settled "$_step_code" "Commit message" 20
  sleep 0.3
  xdotool type --delay 40 "$1"
  wait_prefix "$_step_code" "Commit enabled " 15
  _next_step
  click_settled "$_step_code" "Commit" 10
  local deadline=$((SECONDS + 40))
  until [ -n "$(centre "Working tree clean.")" ] || [ "$SECONDS" -ge "$deadline" ]; do
    still_running "$_step_code" "no Working tree clean."
    sleep 0.1
  done
  [ -n "$(centre "Working tree clean.")" ] ||
    fail "$_step_code" "no Working tree clean. within 40 s; the sidebar shows: $(grep -E '^(Row|Banner|Card)' "$out/probe.txt" | cut -f1 | tr '\n' ';')"
  wait_prefix "$_step_code" "Commit hint " 15
}

# Drags the commit graph's top edge down by $1 pixels (in five moves), to
# give the changes above it room.
scm.drag_graph_edge() {
  _next_step
  settled_item "Graph resize edge" "$_step_code" 10
  local step
  xdotool mousemove "$((X + at_x))" "$((Y + at_y + 2))"
  sleep 0.3
  xdotool mousedown 1
  for step in 1 2 3 4 5; do
    xdotool mousemove_relative 0 "$(($1 / 5))"
    sleep 0.1
  done
  xdotool mouseup 1
  sleep 0.3
}

# Waits for the commit titled $1 at the top of the commit graph, then
# rests the pointer on its row with the button held (under the virtual
# server the window follows the pointer's motion only while a button is
# down) and waits for the commit's hover card. `scm.release_commit` lets
# go, which clicks the commit open.
scm.hold_on_commit() {
  _next_step
  wait_item "$_step_code" "Graph top commit $1" 30
  settled_item "Graph commit $1" "$_step_code" 10
  xdotool mousemove "$((X + at_x))" "$((Y + at_y))"
  sleep 0.3
  xdotool mousedown 1
  local deadline=$((SECONDS + 10))
  until [ -n "$(centre "Commit hover card")" ] || [ "$SECONDS" -ge "$deadline" ]; do
    still_running "$_step_code" "no Commit hover card"
    sleep 0.1
  done
  [ -n "$(centre "Commit hover card")" ] ||
    fail "$_step_code" "no Commit hover card within 10 s; the window shows: $(grep -E '^Graph' "$out/probe.txt" | cut -f1 | tr '\n' ';')"
}
scm.release_commit() { _next_step; xdotool mouseup 1; }

# Waits up to $2 seconds (30) for the status bar's branch chip to name
# branch $1.
scm.wait_branch() {
  _next_step
  local deadline=$((SECONDS + ${2:-30}))
  until grep -qs "^branch:$1	" "$out/probe.txt" || [ "$SECONDS" -ge "$deadline" ]; do
    still_running "$_step_code" "no branch chip"
    sleep 0.1
  done
  grep -qs "^branch:$1	" "$out/probe.txt" || fail "$_step_code" "the branch chip did not show $1 within ${2:-30} s"
}

# The count the status bar's changed-files chip shows now (empty when
# none is drawn).
scm.changed_count() {
  awk -F'\t' '$1 ~ /^changed files:/ { sub(/^changed files:/, "", $1); print $1 }' "$out/probe.txt" 2>/dev/null
}

# Waits up to $1 seconds until the changed-files chip's count (or its
# absence) has stood for a second: the opening's own writes are counted by
# then.
scm.changed_settles() {
  _next_step
  local deadline=$((SECONDS + $1)) seen since=$SECONDS now
  seen=$(scm.changed_count)
  while [ "$SECONDS" -lt "$deadline" ]; do
    still_running "$_step_code" "waiting for the changed-files chip to settle"
    sleep 0.1
    now=$(scm.changed_count)
    if [ "$now" != "$seen" ]; then seen="$now"; since=$SECONDS; fi
    [ $((SECONDS - since)) -ge 2 ] && return 0
  done
  fail "$_step_code" "the changed-files chip kept changing for $1 s (shows: $(scm.changed_count))"
}

# Waits up to $2 seconds for the changed-files chip to count $1.
scm.wait_changed() {
  _next_step
  local deadline=$((SECONDS + $2))
  until [ "$(scm.changed_count)" = "$1" ] || [ "$SECONDS" -ge "$deadline" ]; do
    still_running "$_step_code" "no changed-files chip"
    sleep 0.05
  done
  [ "$(scm.changed_count)" = "$1" ] ||
    fail "$_step_code" "the changed-files chip did not show $1 within $2 s (shows: $(scm.changed_count))"
}

# Watches the pane for $1 seconds: it must keep saying there is no
# repository, and never read git status in its place.
scm.stays_without_repository() {
  _next_step
  local until_at=$((SECONDS + $1))
  while [ "$SECONDS" -lt "$until_at" ]; do
    still_running "$_step_code" "the window ended while showing no repository"
    grep -qs '^Card Reading git status' "$out/probe.txt" && fail "$_step_code" "the pane reads git status: $(shown)"
    grep -qs '^Card No repository' "$out/probe.txt" ||
      fail "$_step_code" "the pane no longer says there is none: $(shown)"
    sleep 0.1
  done
}
