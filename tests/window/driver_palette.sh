# The palette's part of the window, sourced by window_script_lib.sh: the
# file finder (Ctrl+P) and the command list (Ctrl+Shift+P), read by the
# probe's "palette ..." lines. Each step takes the next failure code and
# fails with what the palette showed.

# The palette's probed lines now, one a line.
palette.lines() { grep -s '^palette ' "$out/probe.txt" | cut -f1; }
_palette_shown() { palette.lines | tr '\n' '|'; }
_palette_open() { palette.lines | grep -q '^palette query'; }
_palette_rows() { palette.lines | grep -c '^palette row: '; }

# Waits (30 s) for the window's chrome (the command pill) and gives the
# window the keyboard with the pointer over its middle.
palette.ready() {
  _next_step
  wait_prefix "$_step_code" "Command pill" 30
  xdotool mousemove "$((X + WIDTH / 2))" "$((Y + HEIGHT / 2))"
  xdotool windowfocus "$wid" 2>/dev/null
  sleep 0.3
}

# Presses the keys $1 once and waits up to 10 s until the palette is $2
# ("open" or "closed").
_palette_press() {
  xdotool key "$1"
  local deadline=$((SECONDS + 10)) now
  while :; do
    now=closed
    _palette_open && now=open
    [ "$now" = "$2" ] && return 0
    [ "$SECONDS" -lt "$deadline" ] || fail "$_step_code" "$1 left the palette $now; it shows: $(_palette_shown)"
    still_running "$_step_code" "waiting for the palette to be $2"
    sleep 0.1
  done
}

# Escape, and waits up to 10 s for the palette to close.
palette.close() { _next_step; _palette_press Escape closed; }

# Ctrl+P opens the file finder; waits until it lists at least $1 files
# (within 30 s). The finder shows the project's index as it was when it
# opened: while the index is on its way it says "Indexing Git-tracked
# files…" and keeps that list, so, as a person would, it is closed and
# opened again only after it said so. Every press must open the finder.
palette.open_files() {
  _next_step
  local want="$1" deadline=$((SECONDS + 30)) settled
  while [ "$SECONDS" -lt "$deadline" ]; do
    _palette_press ctrl+p open
    settled=$((SECONDS + 5))
    until [ "$(_palette_rows)" -ge "$want" ] || palette.lines | grep -q '^palette status: Indexing' ||
      [ "$SECONDS" -ge "$settled" ]; do
      sleep 0.1
    done
    [ "$(_palette_rows)" -ge "$want" ] && { sleep 0.3; return 0; }
    palette.lines | grep -q '^palette status: Indexing' ||
      fail "$_step_code" "the open finder neither listed files nor said it was indexing; it shows: $(_palette_shown)"
    palette.close
    sleep 0.5
  done
  fail "$_step_code" "no finder rows within 30 s; it shows: $(_palette_shown)"
}

# Types $1 into the open palette and waits up to $3 seconds (10) until
# its rows are exactly the lines of $2, in order.
palette.type() {
  _next_step
  local query="$1" want="$2" seconds="${3:-10}" deadline=$((SECONDS + ${3:-10})) rows
  xdotool type --delay 60 -- "$query"
  while :; do
    rows=$(palette.lines | grep '^palette row: ' | sed 's/^palette row: //')
    [ "$rows" = "$want" ] && return 0
    [ "$SECONDS" -lt "$deadline" ] ||
      fail "$_step_code" "rows for \"$query\" are not \"$want\" within $seconds s; it shows: $(_palette_shown)"
    still_running "$_step_code" "waiting for the rows of \"$query\""
    sleep 0.2
  done
}

# Ctrl+Shift+P, the query $1, and Return once $2 is its only row.
palette.run_command() {
  _next_step
  _palette_press ctrl+shift+p open
  sleep 0.2
  palette.type "$1" "$2"
  xdotool key Return
}

# Waits up to $3 seconds (10) until the settings file $1 has a line that
# matches the extended pattern $2 (what a command chose, saved).
palette.wait_setting() {
  _next_step
  local seconds="${3:-10}" deadline=$((SECONDS + ${3:-10}))
  until grep -Eqs -- "$2" "$1"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$_step_code" "the settings file holds no $2 within $seconds s: $(cat "$1" 2>/dev/null)"
    still_running "$_step_code" "waiting for the settings file to hold $2"
    sleep 0.2
  done
}
