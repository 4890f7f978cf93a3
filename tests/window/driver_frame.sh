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

# Waits up to $2 seconds (10) until the program's settings file reads the
# extended regular expression $1.
frame.wait_setting() {
  _next_step
  local file="$XDG_CONFIG_HOME/mossvane/settings.json" deadline=$((SECONDS + ${2:-10}))
  until grep -Eqs -- "$1" "$file"; do
    still_running "$_step_code" "waiting for the settings to read $1"
    [ "$SECONDS" -lt "$deadline" ] || fail "$_step_code" "the settings did not read $1 within ${2:-10} s"
    sleep 0.1
  done
}

# Waits up to $2 seconds (20) until the program's log has a line matching
# the regular expression $1.
frame.wait_log() {
  _next_step
  local deadline=$((SECONDS + ${2:-20}))
  until grep -qs -- "$1" "$out/app.log"; do
    still_running "$_step_code" "no log line $1"
    [ "$SECONDS" -lt "$deadline" ] || fail "$_step_code" "no log line $1 within ${2:-20} s"
    sleep 0.1
  done
}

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
# and each size's last picture read is kept as read_<face>_<size>.png.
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
    cp "$out/screen.png" "$out/read_${face_size// /_}.png"
    printf '%s\t%s\n' "$face_size" "${result:-ok}" >>"$out/read_back.txt"
  done < <(grep "^text sheet:" "$out/probe.txt")
  ocr_region=""
  ocr_psm=11
}
