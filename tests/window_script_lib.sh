# Shared steps of the whole-window scripts, sourced after they start the
# program and set `pid` and `out`. Every wait has a deadline in seconds; a
# missed one ends the script with the caller's code and the reason on stderr.

# Stops the program and exits with code $1, printing reason $2.
fail() { echo "$2" >&2; kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; exit "$1"; }

# Fails with code $1 and reason $2 when the program has already ended.
still_running() {
  kill -0 "$pid" 2>/dev/null && return 0
  wait "$pid"
  fail "$1" "$2 (the program ended early with status $?; see app.log)"
}

# Finds the program's window (code 10 when none shows within 60 s), sets
# `wid`, X, Y, WIDTH and HEIGHT, and writes the geometry for the test.
find_window() {
  wid=""
  local deadline=$((SECONDS + 60))
  while [ -z "$wid" ] && [ "$SECONDS" -lt "$deadline" ]; do
    still_running 10 "no Mossvane window"
    wid=$(xdotool search --name '^Mossvane$' 2>/dev/null | head -n 1)
    [ -n "$wid" ] || sleep 0.1
  done
  [ -n "$wid" ] || fail 10 "no Mossvane window within 60 s"
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  echo "$X $Y $WIDTH $HEIGHT" >"$out/geometry.txt"
}

# Waits until the window's pixel at ($2, $3) is colour $4 (as "#RRGGBB"),
# for at most $5 seconds; code $1 otherwise.
wait_pixel() {
  local code="$1" x="$2" y="$3" want="$4" seconds="$5" pixel="" deadline=$((SECONDS + $5))
  while [ "$SECONDS" -lt "$deadline" ]; do
    still_running "$code" "waiting for $want"
    pixel=$(import -window "$wid" -crop "1x1+$x+$y" -depth 8 txt:- 2>/dev/null | tail -n 1)
    case "$pixel" in *"$want"*) return 0 ;; esac
    sleep 0.05
  done
  fail "$code" "no $want at ($x, $y) within $seconds s (last pixel: ${pixel:-none})"
}

# Clicks the drawn close control (the right-most 34 x 28 cell of the title
# bar), waits up to 15 s for the program to end (code $1 otherwise) and
# records its exit status.
close_window() {
  xdotool mousemove "$((X + WIDTH - 17))" "$((Y + 18))"
  sleep 0.3
  xdotool click 1
  local deadline=$((SECONDS + 15))
  while kill -0 "$pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "$1" "the window did not close within 15 s of the click"
  wait "$pid"
  echo $? >"$out/exit_code.txt"
}

# ---- the test probe (MOSSVANE_TEST_PROBE="$out/probe.txt") ----

# The centre of the probed item named $1, window-relative ("x y").
centre() { awk -F'\t' -v l="$1" '$1 == l { printf "%d %d\n", ($2 + $4) / 2, ($3 + $5) / 2; exit }' "$out/probe.txt" 2>/dev/null; }
# Waits up to $3 seconds for the item named $2 (code $1 otherwise).
wait_item() {
  local deadline=$((SECONDS + $3))
  until [ -n "$(centre "$2")" ] || [ "$SECONDS" -ge "$deadline" ]; do
    still_running "$1" "no $2"
    sleep 0.1
  done
  [ -n "$(centre "$2")" ] || fail "$1" "no $2 within $3 s"
}
# Waits up to $3 seconds for the item named $2 to be gone (code $1 otherwise).
wait_gone() {
  local deadline=$((SECONDS + $3))
  while [ -n "$(centre "$2")" ] && [ "$SECONDS" -lt "$deadline" ]; do
    still_running "$1" "$2 still shown"
    sleep 0.1
  done
  [ -z "$(centre "$2")" ] || fail "$1" "$2 still shown after $3 s"
}
# Waits up to $3 seconds for a probed label starting with $2.
wait_prefix() {
  local deadline=$((SECONDS + $3))
  until grep -qs "^$2" "$out/probe.txt" || [ "$SECONDS" -ge "$deadline" ]; do
    still_running "$1" "no $2"
    sleep 0.1
  done
  grep -qs "^$2" "$out/probe.txt" || fail "$1" "no $2 within $3 s"
}
# Moves onto the item named $1 and clicks it.
click_item() {
  read -r cx cy <<<"$(centre "$1")"
  xdotool mousemove "$((X + cx))" "$((Y + cy))"
  sleep 0.3
  xdotool click 1
}

# What the probe lists now, for failure messages.
shown() { cut -f1 "$out/probe.txt" 2>/dev/null | tr '\n' '|' | head -c 3000; }

# The centre of the probed item named $1, once it stands at the same place
# twice in a row, in `at_x` and `at_y`; code $2 after $3 seconds. A script
# may define `settled_context` to add to the failure message.
settled_item() {
  local name="$1" code="$2" seconds="$3" at="" last="" deadline=$((SECONDS + $3))
  while [ "$SECONDS" -lt "$deadline" ]; do
    still_running "$code" "no $name"
    at=$(awk -F'\t' -v n="$name" '$1 == n { print int(($2 + $4) / 2), int(($3 + $5) / 2); exit }' \
      "$out/probe.txt" 2>/dev/null)
    if [ -n "$at" ] && [ "$at" = "$last" ]; then
      set -- $at
      at_x="$1"; at_y="$2"
      return 0
    fi
    last="$at"
    sleep 0.3
  done
  fail "$code" "the window showed no settled \"$name\" within $seconds s; it showed: $(shown)$(type settled_context >/dev/null 2>&1 && settled_context)"
}

# The number of frames the window has drawn since start (the probe's
# "#frame<TAB>N" first line); empty before the first frame.
frame_count() { awk -F'\t' '$1 == "#frame" { print $2; exit }' "$out/probe.txt" 2>/dev/null; }
