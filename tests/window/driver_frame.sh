# The window's own frame, as the operator meets it: its chrome (title bar,
# rail, status bar) read by its pixels, its place on the screen, the
# settings and log it writes, and the test-only text sheet. Sourced by
# window_script_lib.sh; each step fails with its own code and what the
# window showed.

# Waits up to $1 seconds (30) for the application's chrome to replace the
# splash (the status bar's own colour in its bottom band).
frame.wait_chrome() { _next_step; wait_status_bar "$_step_code" "${1:-30}"; }

# Waits up to $4 seconds (10) until the window's pixel at ($1, $2) is
# colour $3 ("#RRGGBB").
frame.wait_pixel() { _next_step; wait_pixel "$_step_code" "$1" "$2" "$3" "${4:-10}"; }

# Moves the window from outside to ($1, $2) on the screen (xdotool
# windowmove, as nothing else moves it without a window manager) and waits
# up to 10 s until it stands there; X and Y then say where it is.
frame.move_to() {
  _next_step
  local deadline=$((SECONDS + 10))
  xdotool windowmove "$wid" "$1" "$2"
  while [ "$SECONDS" -lt "$deadline" ]; do
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    [ "$X" = "$1" ] && [ "$Y" = "$2" ] && return 0
    sleep 0.05
  done
  fail "$_step_code" "the window did not move to $1, $2 (it stands at $X, $Y)"
}

# Waits up to $4 seconds until file $1 has a line matching the regular
# expression $3 (grep's pattern flag $2: -G or -E); $5 names the file for
# the failure.
_frame_wait_line() {
  local deadline=$((SECONDS + $4))
  until grep -qs "$2" -- "$3" "$1"; do
    still_running "$_step_code" "waiting for $5 to read $3"
    [ "$SECONDS" -lt "$deadline" ] || fail "$_step_code" "$5 did not read $3 within $4 s"
    sleep 0.1
  done
}

# Waits up to $2 seconds (10) until the program's settings file reads the
# extended regular expression $1.
frame.wait_setting() {
  _next_step
  _frame_wait_line "$XDG_CONFIG_HOME/mossvane/settings.json" -E "$1" "${2:-10}" "the settings"
}

# Waits up to $2 seconds (20) until the program's log has a line matching
# the regular expression $1.
frame.wait_log() { _next_step; _frame_wait_line "$out/app.log" -G "$1" "${2:-20}" "the program's log"; }

# Waits up to 10 s for the project's lock to name its holder, and keeps it
# as "$out/session.lock".
frame.keep_session_lock() {
  _next_step
  local lock="$ws/.mossvane/session.lock" deadline=$((SECONDS + 10))
  until [ -s "$lock" ]; do
    still_running "$_step_code" "waiting for the project's lock"
    [ "$SECONDS" -lt "$deadline" ] || fail "$_step_code" "the project's lock was not written within 10 s"
    sleep 0.1
  done
  cp "$lock" "$out/session.lock"
}

# Reads back each line of the test-only text sheet (MOSSVANE_TEST_TEXT set
# to $1 at the start), once its last line stands: each size's line in its
# own probed rectangle until it reads $1 or 10 s pass. "$out/read_back.txt"
# gets one line per size ("<face> <size><TAB>ok" or "...<TAB>read: ..."),
# and each size's last picture read is kept as read_<face>_<size>.pgm.
frame.read_text_sheet() {
  _next_step
  local text="$1" label x0 y0 x1 y1 face_size result deadline
  # The display size is the last line drawn: once it stands, all do.
  settled_item "text sheet:display 36" "$_step_code" 60
  : >"$out/read_back.txt"
  ocr_psm=7
  while IFS=$'\t' read -r label x0 y0 x1 y1 _; do
    face_size="${label#text sheet:}"
    ocr_region="$x0 $y0 $((x1 - x0)) $((y1 - y0))"
    result=""
    deadline=$((SECONDS + 10))
    until line_reads "${face_size% *}" "$text"; do
      still_running "$_step_code" "reading $face_size"
      result="read: ${line_read:-$(screen_text)}"
      [ "$SECONDS" -lt "$deadline" ] || break
      sleep 0.2
      result=""
    done
    cp "$out/screen.pgm" "$out/read_${face_size// /_}.pgm"
    printf '%s\t%s\n' "$face_size" "${result:-ok}" >>"$out/read_back.txt"
  done < <(grep "^text sheet:" "$out/probe.txt")
  ocr_region=""
  ocr_psm=11
}

# ---- the window at rest ----

# Where the pointer rests outside the window (the screen is larger than
# it): `away_x` and `away_y`, screen pixels.
frame.rest_away() {
  _next_step
  local screen_w screen_h
  read -r screen_w screen_h <<<"$(xdotool getdisplaygeometry)"
  away_x=$((screen_w - 5)); away_y=$((screen_h - 5))
  [ "$away_x" -ge "$((X + WIDTH))" ] || [ "$away_y" -ge "$((Y + HEIGHT))" ] ||
    fail "$_step_code" "the window covers the whole screen; no place for the pointer outside it"
}

# Notes $1 in the script's own record of its steps, when it keeps one (a
# function `step`).
_frame_note() { type step >/dev/null 2>&1 && step "$1"; return 0; }

# The program's user and system time so far, in clock ticks.
_frame_cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }

# With the pointer moved away (after `frame.rest_away`), waits up to 8 s
# for two seconds without a frame (a notice that came with the state fades
# out within its five seconds), then counts the frames of the next 10 s of
# no input and records them as state $1: "state<TAB>frames" in frames.txt,
# the share of a core meanwhile in cpu.txt (for the record), and what
# asked for each frame seen in wakes-<state>.txt. A window that never
# falls quiet is still counted, and its frames fail the test.
frame.count_idle() {
  _next_step
  _frame_note "falling quiet in $1"
  xdotool mousemove "$away_x" "$away_y"
  local last now quiet_since=$SECONDS deadline=$((SECONDS + 8))
  last=$(frame_count)
  while [ "$SECONDS" -lt "$deadline" ]; do
    sleep 0.25
    now=$(frame_count)
    if [ "$now" != "$last" ]; then last="$now"; quiet_since=$SECONDS; fi
    [ $((SECONDS - quiet_since)) -ge 2 ] && break
  done
  local before after cpu_before cpu_after start_us second
  # The status bar's clock repaints its segment when the minute turns (a
  # frame no state at rest asks for, and wider than a caret's blink), so the
  # 10 s counted stay inside one minute.
  second=$((10#$(date +%S)))
  if [ "$second" -ge 49 ]; then sleep $((61 - second)); fi
  _frame_note "counting $1"
  start_us=${EPOCHREALTIME/./}
  before=$(frame_count)
  cpu_before=$(_frame_cpu_ticks)
  # What asked for each frame seen meanwhile, for a failure to name. The
  # 10 s are the clock's: on a loaded machine each look (a sleep, two reads
  # of the probe file) takes longer than its sleep, and 40 looks would count
  # a window of 11 s or more against a budget made for 10.
  local seen="$before" until_us=$((start_us + 10000000)) left_us
  : >"$out/wakes-$1.txt"
  while left_us=$(( until_us - ${EPOCHREALTIME/./} )); [ "$left_us" -gt 0 ]; do
    if [ "$left_us" -ge 250000 ]; then sleep 0.25; else sleep "0.$(printf '%06d' "$left_us")"; fi
    now=$(frame_count)
    if [ "$now" != "$seen" ]; then
      seen="$now"
      awk -F'\t' -v f="$now" '$1 == "#wake" { w = $2 } $1 == "#painted" { p = $2 }
        END { print "frame " f ": " w "; painted " p }' "$out/probe.txt" >>"$out/wakes-$1.txt"
    fi
  done
  after=$(frame_count)
  cpu_after=$(_frame_cpu_ticks)
  still_running "$_step_code" "the window ended while idle in state $1"
  printf '%s\t%d\n' "$1" "$((after - before))" >>"$out/frames.txt"
  # For the record only (the test judges frames): the share of one core,
  # to a tenth of a per cent.
  local tenths=$(((cpu_after - cpu_before) * 1000 / (10 * $(getconf CLK_TCK))))
  printf '%s\t%d.%d%%\n' "$1" "$((tenths / 10))" "$((tenths % 10))" >>"$out/cpu.txt"
}
