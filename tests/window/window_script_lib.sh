# Shared steps of the whole-window scripts, sourced after they start the
# program and set `pid` and `out`. Every wait has a deadline in seconds; a
# missed one ends the script with the caller's code and the reason on stderr.

# The scripts poll the probe several times a second, several windows at
# once: a pause is a timed read on a pipe nobody writes to (its own file
# in "$out"), not a sleep process started for each. ImageMagick's own
# threads only spin against each other's while windows run side by side.
if [ -n "${out:-}" ] && [ -d "$out" ] && mkfifo "$out/.pause" 2>/dev/null && exec {_pause_fd}<>"$out/.pause"; then
  sleep() { read -rt "$1" -u "$_pause_fd" _ 2>/dev/null || :; }
fi
export MAGICK_THREAD_LIMIT=1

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
  if [ -z "$wid" ]; then
    # What the display and the program were doing instead, for the failure.
    {
      echo "named windows on the display:"
      local other
      for other in $(xdotool search --name '.' 2>/dev/null | head -n 20); do
        echo "  $other $(xdotool getwindowname "$other" 2>/dev/null)"
      done
      echo "the program's threads (state, kernel wait):"
      local task
      for task in /proc/"$pid"/task/*; do
        echo "  $(cut -d' ' -f2,3 "$task/stat" 2>/dev/null) $(cat "$task/wchan" 2>/dev/null)"
      done
      command -v gdb >/dev/null && timeout 30 gdb -p "$pid" -batch -ex 'thread apply all bt 12' 2>/dev/null |
        grep -E '^(Thread|#)' | head -n 120
    } >&2
    fail 10 "no Mossvane window within 60 s"
  fi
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

# Waits up to $2 s for the application to replace the splash (code $1
# otherwise): the status bar's own colour in its middle row, left of the
# branch chip. Only the bar's background is ever drawn there; further right
# its labels shift with what they report, and an antialiased letter edge is
# no longer the exact colour.
wait_status_bar() { wait_pixel "$1" 3 "$((HEIGHT - 10))" "#0B2832" "$2"; }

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

# Two parts of the window can draw the same label (a running command is
# the transcript's live line and, once started in the background, the
# console's task card). A step that means one of them sets `probe_layer`
# (local to it) to an extended regular expression: `centre`, the waits on
# it and `settled_item` then count only items drawn in a window whose name
# (the probe's twelfth column) matches. Empty, every window counts.
probe_layer=""
# The centre of the probed item named $1, window-relative ("x y").
centre() {
  awk -F'\t' -v l="$1" -v w="$probe_layer" '$1 == l && (w == "" || $12 ~ w) {
    printf "%d %d\n", ($2 + $4) / 2, ($3 + $5) / 2; exit }' "$out/probe.txt" 2>/dev/null
}
# Waits up to $3 seconds for the item named $2 (code $1 otherwise). Each
# look reads the probe once and the answer is that look's: an item seen in
# one frame may be gone from the next, and a second read would then report
# it missing at once.
wait_item() {
  local deadline=$((SECONDS + $3)) at
  at=$(centre "$2")
  until [ -n "$at" ] || [ "$SECONDS" -ge "$deadline" ]; do
    still_running "$1" "no $2"
    sleep 0.1
    at=$(centre "$2")
  done
  [ -n "$at" ] || fail "$1" "no $2 within $3 s; the window shows: $(shown)"
}
# Waits up to $3 seconds for the item named $2 to be gone (code $1
# otherwise), one read per look as wait_item.
wait_gone() {
  local deadline=$((SECONDS + $3)) at
  at=$(centre "$2")
  while [ -n "$at" ] && [ "$SECONDS" -lt "$deadline" ]; do
    still_running "$1" "$2 still shown"
    sleep 0.1
    at=$(centre "$2")
  done
  [ -z "$at" ] || fail "$1" "$2 still shown after $3 s"
}
# Waits up to $3 seconds for a probed label starting with $2.
wait_prefix() {
  local deadline=$((SECONDS + $3))
  # Seen once is enough: a later frame may already show something else
  # (a list searched again as its query grows), so it is not read twice.
  until grep -qs "^$2" "$out/probe.txt"; do
    [ "$SECONDS" -ge "$deadline" ] && fail "$1" "no $2 within $3 s; the window shows: $(shown)"
    still_running "$1" "no $2"
    sleep 0.1
  done
}
# Moves onto the item named $1 once it is settled and enabled (as
# settled_item, for at most 10 s; code 90 otherwise) and clicks it: an item
# that has just appeared can still be placed anew in the next frame.
click_item() {
  settled_item "$1" 90 10
  click_at "$at_x" "$at_y"
}

# What the probe lists now, for failure messages.
shown() { grep -v '^#text' "$out/probe.txt" 2>/dev/null | cut -f1 | tr '\n' '|' | head -c 3000; }

# The centre of the probed item named $1, once it is enabled and stands at
# the same place in two frames the window drew (by the probe's frame
# counter), in `at_x` and `at_y`; code $2 after $3 seconds. A window that
# has stopped drawing shows its last frame: an item in it that has not
# moved for a second counts as settled. A script may define
# `settled_context` to add to the failure message.
settled_item() {
  local name="$1" code="$2" seconds="$3" deadline=$((SECONDS + $3))
  local snapshot frame at seen_frame="" seen_at="" seen_since=$SECONDS
  while [ "$SECONDS" -lt "$deadline" ]; do
    still_running "$code" "no $name"
    # One read, so the counter and the item come from the same frame.
    snapshot=$(cat "$out/probe.txt" 2>/dev/null)
    frame=$(awk -F'\t' '$1 == "#frame" { print $2; exit }' <<<"$snapshot")
    at=$(awk -F'\t' -v n="$name" -v w="$probe_layer" '$1 == n && $6 != "0" && (w == "" || $12 ~ w) {
      print int(($2 + $4) / 2), int(($3 + $5) / 2); exit }' <<<"$snapshot")
    if [ -n "$at" ] && [ "$at" = "$seen_at" ] &&
      { [ "$frame" != "$seen_frame" ] || [ "$SECONDS" -gt $((seen_since + 1)) ]; }; then
      set -- $at
      at_x="$1"; at_y="$2"
      return 0
    fi
    if [ "$at" != "$seen_at" ]; then
      seen_at="$at"
      seen_frame="$frame"
      seen_since=$SECONDS
    fi
    sleep 0.05
  done
  fail "$code" "the window showed no settled, enabled \"$name\" within $seconds s; it showed: $(shown)$(type settled_context >/dev/null 2>&1 && settled_context)"
}

# Waits up to $3 seconds for the item named $2 to settle (as settled_item;
# code $1 otherwise) and clicks its centre once.
click_settled() {
  settled_item "$2" "$1" "$3"
  click_at "$at_x" "$at_y"
}

# The number of frames the window has drawn since start (the probe's
# "#frame<TAB>N" first line); empty before the first frame.
frame_count() { awk -F'\t' '$1 == "#frame" { print $2; exit }' "$out/probe.txt" 2>/dev/null; }

# ---- reading the screen (OCR with tesseract) ----
#
# The window's picture is enlarged OCR_SCALE times (the smallest text the
# window draws, 10 px, then stands about as tall as tesseract reads best),
# made grey, its contrast stretched (dim secondary text reads as well as
# bright text) and inverted (the dark theme's light text becomes dark text
# on light), and read into "$out/screen.tsv"; "$out/screen.pgm" keeps the last
# picture read, for a failure to be looked at. The pictures go through
# uncompressed files: writing the enlarged one as a PNG cost more than
# everything else the step did but the reading. A script may set `ocr_region`
# to "x y w h" (window pixels) to read only that part: a smaller picture
# reads faster. Texts are matched as window_ocr.py beside this file describes.

OCR_SCALE="${OCR_SCALE:-3}"
ocr_region=""
# tesseract's page layout: 11 finds scattered texts (a window); a script
# reading a region that holds one line sets 7.
ocr_psm=11
_ocr_tool="$(dirname "${BASH_SOURCE[0]}")/window_ocr.py"

# Reads the window (or `ocr_region` of it) once; status 1 when no picture
# could be taken.
read_screen() {
  local crop=() offset=(0 0)
  if [ -n "$ocr_region" ]; then
    set -- $ocr_region
    crop=(-crop "${3}x${4}+$1+$2" +repage)
    offset=("$1" "$2")
  fi
  _ocr_offset="${offset[*]}"
  import -window "$wid" "${crop[@]}" -depth 8 "ppm:$out/screen.ppm" 2>/dev/null &&
    convert "$out/screen.ppm" -colorspace Gray -resize "$((OCR_SCALE * 100))%" -level 0%,60% -negate \
      -depth 8 "pgm:$out/screen.pgm" 2>/dev/null || return 1
  # One thread: the suite runs many windows at once, and tesseract's own
  # threads only slow each other down then.
  OMP_THREAD_LIMIT=1 tesseract "$out/screen.pgm" "$out/screen" --psm "$ocr_psm" tsv >/dev/null 2>&1
}

# Runs the reader over the last picture read.
_ocr() {
  local command="$1"
  shift
  # shellcheck disable=SC2086
  python3 "$_ocr_tool" --scale "$OCR_SCALE" --offset $_ocr_offset "$command" "$out/screen.tsv" "$@"
}

# What the last picture read, one line per drawn line, for failure messages.
screen_text() { _ocr lines 2>/dev/null | cut -f2 | tr '\n' '|' | head -c 3000; }

# Waits up to $3 seconds until TEXT $2 is drawn, and leaves its centre
# (window pixels) in `text_x` and `text_y`; code $1 otherwise, saying what
# the window read.
wait_text() {
  local code="$1" text="$2" seconds="$3" at="" deadline=$((SECONDS + $3))
  while :; do
    still_running "$code" "waiting for \"$text\" to be drawn"
    if read_screen; then
      at=$(_ocr find "$text") && break
    fi
    [ "$SECONDS" -lt "$deadline" ] || fail "$code" \
      "\"$text\" was not drawn within $seconds s; the window read: $(screen_text) (picture: $out/screen.pgm)"
    sleep 0.2
  done
  set -- $at
  text_x="$1"
  text_y="$2"
}

# Waits up to $2 seconds until every TEXT after it is drawn in one picture
# read (code $1 otherwise, naming the first one missing): several texts of
# one card cost one reading each time round.
wait_texts() {
  local code="$1" seconds="$2" missing="" text
  local deadline=$((SECONDS + seconds))
  shift 2
  while :; do
    still_running "$code" "waiting for \"$*\" to be drawn"
    missing="$1"
    if read_screen; then
      missing=""
      for text in "$@"; do
        _ocr find "$text" >/dev/null || { missing="$text"; break; }
      done
    fi
    [ -n "$missing" ] || return 0
    [ "$SECONDS" -lt "$deadline" ] || fail "$code" \
      "\"$missing\" was not drawn within $seconds s; the window read: $(screen_text) (picture: $out/screen.pgm)"
    sleep 0.2
  done
}

# Reads the screen once: status 0 when a drawn line containing $1 also
# reads $2. `line_read` then holds the lines that contain $1 ('|' between
# them), empty when none does.
line_reads() {
  line_read=""
  read_screen || return 1
  _ocr reads "$1" "$2" && return 0
  line_read=$(_ocr line "$1" 2>/dev/null | tr '\n' '|')
  return 1
}

# Waits up to $4 seconds until a drawn line containing $2 also reads $3
# (code $1 otherwise, quoting the lines that contain $2).
wait_line() {
  local code="$1" has="$2" reads="$3" seconds="$4" deadline=$((SECONDS + $4))
  while :; do
    still_running "$code" "waiting for the line with \"$has\" to read \"$reads\""
    line_reads "$has" "$reads" && return 0
    [ "$SECONDS" -lt "$deadline" ] || break
    sleep 0.2
  done
  local read_as="$line_read"
  if [ -n "$read_as" ]; then
    fail "$code" "the line with \"$has\" does not read \"$reads\" within $seconds s; it reads: $read_as (picture: $out/screen.pgm)"
  fi
  fail "$code" "no drawn line has \"$has\" within $seconds s; the window read: $(screen_text) (picture: $out/screen.pgm)"
}

# Moves the pointer to ($1, $2), window pixels, and clicks button $3 (the
# left one by default) there once. As a
# person's hand rests a moment, the click waits for the window to draw a
# frame with the pointer there (when it moved and the probe counts frames),
# so what shows on hover is there to be clicked.
click_at() {
  local to_x=$((X + $1)) to_y=$((Y + $2)) before from
  before=$(frame_count)
  from=$(xdotool getmouselocation 2>/dev/null | cut -d' ' -f1-2)
  xdotool mousemove "$to_x" "$to_y"
  if [ -n "$before" ] && [ "$from" != "x:$to_x y:$to_y" ]; then
    local deadline=$((SECONDS + 10))
    while [ "$(frame_count)" = "$before" ] && [ "$SECONDS" -lt "$deadline" ]; do
      still_running 90 "waiting for a frame with the pointer at ($1, $2)"
      sleep 0.02
    done
  fi
  # Hover effects that open on a timer (menus, popups) get their moment.
  sleep 0.3
  xdotool click "${3:-1}"
}

# Waits up to $3 seconds for TEXT $2 to be drawn (code $1 otherwise) and
# clicks the middle of it once.
click_text() {
  wait_text "$1" "$2" "$3"
  click_at "$text_x" "$text_y"
}

# The number of pixels of colour $3 (within $4 %) in a fresh picture of the
# window kept as "$out/$1.ppm", in its part "x y w h" $2 (all of it when
# empty); status 1 when no picture could be taken.
pixels_of() {
  local crop=()
  if [ -n "$2" ]; then
    local part=($2)
    crop=(-crop "${part[2]}x${part[3]}+${part[0]}+${part[1]}" +repage)
  fi
  import -window "$wid" -depth 8 "$out/$1.ppm" 2>/dev/null || return 1
  convert "$out/$1.ppm" "${crop[@]}" -alpha set -fuzz "$4%" +transparent "$3" -alpha extract \
    -format "%[fx:round(mean*w*h)]" info: 2>/dev/null
}

# ---- the window's parts, as a person meets them ----
#
# A script sources this file, then calls `window.start`, then steps by part:
#   window.start "$ws"
#   composer.send "Say hello"
#   transcript.wait_text "Hello there."
#   window.close
# Each step fails the script with its own code (11, 12, … in the order the
# steps run) and what the window showed; nothing is done twice. The script
# sets `app`, `ws` and `out` from its first arguments (the fixture passes the
# program, the project and the output folder first).

_step_code=10

# Waits up to $1 seconds until the command after $2 succeeds; fails the
# step with $2 (what did not come), what the window shows and, when the
# caller names a function in `wait_context`, what that prints then.
_wait_until() {
  local seconds="$1" what="$2" deadline=$((SECONDS + $1))
  shift 2
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] ||
      fail "$_step_code" "$what within $seconds s; the window shows: $(shown)${wait_context:+; $($wait_context)}"
    still_running "$_step_code" "waiting: $what"
    sleep 0.2
  done
}
# The project's file $1 as a path (one that is a path already as it is).
_project_file() { case "$1" in /*) echo "$1" ;; *) echo "$ws/$1" ;; esac; }
_absent() { [ ! -e "$1" ]; }
# What the file being waited on (`file`, the caller's) holds now.
_file_now() { echo "it holds: $(head -c 2000 "$file" 2>/dev/null)"; }

# The next step's failure code.
_next_step() { _step_code=$((_step_code + 1)); }

# Starts the program with the test probe on $@ (the project by default),
# finds its window and gives it the keyboard.
window.start() {
  [ "$#" -gt 0 ] || set -- "$ws"
  _start_window app.log . "$@"
}

# Starts the program with the test probe in folder $2 on the arguments
# after it, its output to "$out/$1" (appended with ">>" before the name),
# then finds its window and gives it the keyboard.
_start_window() {
  local log="$1" dir="$2"
  shift 2
  if [ "${log#>>}" != "$log" ]; then
    (cd "$dir" && MOSSVANE_TEST_PROBE="$out/probe.txt" exec "$app" "$@") >>"$out/${log#>>}" 2>&1 &
  else
    (cd "$dir" && MOSSVANE_TEST_PROBE="$out/probe.txt" exec "$app" "$@") >"$out/$log" 2>&1 &
  fi
  pid=$!
  echo "$pid" >"$out/pid.txt"
  find_window
  xdotool windowfocus "$wid" 2>/dev/null
}

# Starts the program with the test probe and no folder, from the home
# folder as a launcher starts it (no project is made of the home folder),
# finds its window and gives it the keyboard.
window.start_in_home() { _start_window app.log "$HOME"; }

# Closes the window with its drawn close control and records the exit.
window.close() { _next_step; close_window "$_step_code"; }

# The size the last frame was laid out at ("width height"): the far edges
# of its items' clip rectangles, the window's own frame among them.
_probe_size() {
  awk -F'\t' '$1 !~ /^#/ && NF >= 11 { if ($10 + 0 > w) w = $10 + 0; if ($11 + 0 > h) h = $11 + 0 }
    END { print w + 0, h + 0 }' "$out/probe.txt" 2>/dev/null
}

# Sizes the window to $1 x $2, waits up to 10 s for it to take that size
# and to draw a frame laid out at it, and sets X, Y, WIDTH and HEIGHT anew.
window.resize() {
  _next_step
  local deadline=$((SECONDS + 10))
  xdotool windowsize "$wid" "$1" "$2"
  until [ "$(xdotool getwindowgeometry --shell "$wid" | grep -c -e "^WIDTH=$1\$" -e "^HEIGHT=$2\$")" = 2 ]; do
    [ "$SECONDS" -lt "$deadline" ] || break
    sleep 0.1
  done
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  [ "$WIDTH" = "$1" ] && [ "$HEIGHT" = "$2" ] || fail "$_step_code" "the window is ${WIDTH}x$HEIGHT, not $1x$2"
  until [ "$(_probe_size)" = "$1 $2" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$_step_code" "no frame laid out at $1x$2 within 10 s (the last at $(_probe_size))"
    still_running "$_step_code" "waiting for a frame at $1x$2"
    sleep 0.05
  done
}

# Kills the program (SIGKILL) as a crash would, and keeps its id in
# `killed_pid`.
window.kill() {
  _next_step
  kill -9 "$pid"
  wait "$pid" 2>/dev/null
  killed_pid="$pid"
  return 0
}

# Starts the program again on $@ (the project by default) after
# window.close, which must have ended it well, or after window.kill; the
# earlier run's probe is kept as probe.N.txt and its log stays at the head
# of app.log.
window.restart() {
  _next_step
  if [ "${killed_pid:-}" != "$pid" ]; then
    [ "$(cat "$out/exit_code.txt" 2>/dev/null)" = 0 ] ||
      fail "$_step_code" "the window ended with status $(cat "$out/exit_code.txt" 2>/dev/null) before the restart"
  fi
  local n=1
  while [ -e "$out/probe.$n.txt" ]; do n=$((n + 1)); done
  [ -e "$out/probe.txt" ] && mv "$out/probe.txt" "$out/probe.$n.txt"
  [ "$#" -gt 0 ] || set -- "$ws"
  _start_window ">>app.log" . "$@"
}

# A picture of the window as "$out/$1.ppm".
window.shot() {
  _next_step
  import -window "$wid" -depth 8 "$out/$1.ppm" || fail "$_step_code" "screenshot $1 failed"
}

# Types $1 into the settled prompt box in place of what it held, without
# sending it, $2 ms between keys (20), and checks the box holds it.
composer.type() {
  _next_step
  settled_item "prompt box" "$_step_code" 30
  click_at "$at_x" "$at_y"
  sleep 0.3
  xdotool key ctrl+a
  xdotool type --delay "${2:-20}" "$1"
  settled_item "prompt text:${1:0:40}" "$_step_code" 20
}

# Types $1 into the settled prompt box, checks the box holds it, sends it
# with Ctrl+Enter and checks it left the box (a send the window did not
# take fails here, with what it showed; it is never typed again).
composer.send() {
  _next_step
  local text="$1" shown_as="${1:0:40}"
  settled_item "prompt box" "$_step_code" 30
  click_at "$at_x" "$at_y"
  sleep 0.3
  # What the box held before is replaced.
  xdotool key ctrl+a
  xdotool type --delay 20 "$text"
  settled_item "prompt text:$shown_as" "$_step_code" 20
  # The Control held down on its own first: a combined chord sometimes
  # reaches a loaded window without its modifier.
  xdotool keydown ctrl; sleep 0.1; xdotool key Return; sleep 0.05; xdotool keyup ctrl
  wait_gone "$_step_code" "prompt text:$shown_as" 30
}

# Waits up to $2 seconds (60) until a saved chat of the project holds $1.
chat.wait_saved() { _next_step; _wait_until "${2:-60}" "no saved chat held \"$1\"" _saved_chat_holds "$1"; }
# Whether a saved chat holds $1 (the chats are listed anew at each look).
_saved_chat_holds() { grep -qsF -- "$1" "$ws"/.mossvane/sessions/*.json; }

# Waits up to $3 seconds (60) until $2 of the project's saved chats hold
# the reply $1.
chat.wait_replies() {
  _next_step
  local deadline=$((SECONDS + ${3:-60})) done=0
  while [ "$SECONDS" -lt "$deadline" ]; do
    still_running "$_step_code" "waiting for chat $2's reply"
    done=$(grep -lsF -- "$1" "$ws"/.mossvane/sessions/*.json 2>/dev/null | wc -l)
    [ "$done" -ge "$2" ] && return 0
    sleep 0.2
  done
  fail "$_step_code" "$done of $2 chats were saved with their reply; it shows: $(shown)"
}

# Waits up to $3 seconds (60) until a saved chat holds prompt $1 with the
# answer $2 after it. Only the newest exchange is looked for: a long chat
# may have folded its older turns into a summary.
chat.wait_reply_to() {
  _next_step
  local deadline=$((SECONDS + ${3:-60}))
  while [ "$SECONDS" -lt "$deadline" ]; do
    still_running "$_step_code" "waiting for the reply to $1"
    python3 - "$ws/.mossvane/sessions" "$1" "$2" <<'PY' 2>/dev/null && return 0
import json, pathlib, re, sys
prompt = re.compile(re.escape(sys.argv[2]) + r"(?!\d)")
for f in pathlib.Path(sys.argv[1]).glob("*.json"):
    try:
        turns = json.loads(f.read_text()).get("turns", [])
    except Exception:
        continue
    asked = [i for i, t in enumerate(turns) if t.get("role") == "user" and prompt.search(t.get("text") or "")]
    if asked and any(t.get("role") == "assistant" and sys.argv[3] in (t.get("text") or "")
                     for t in turns[asked[-1] + 1:]):
        sys.exit(0)
sys.exit(1)
PY
    sleep 0.2
  done
  fail "$_step_code" "no saved chat holds the reply to \"$1\"; it shows: $(shown)"
}

# Waits up to $2 seconds (30) for the run's card titled $1 ("Prompt
# finished") to stand at one place in two frames the window drew: the
# transcript above it has settled.
run.wait_card() {
  _next_step
  settled_item "run status:$1" "$_step_code" "${2:-30}"
}

# Waits up to $2 seconds (30) until the text $1 is drawn (read by OCR).
transcript.wait_text() { _next_step; wait_text "$_step_code" "$1" "${2:-30}"; }
# Waits up to $1 seconds until every text after it is drawn in one picture.
transcript.wait_texts() { _next_step; wait_texts "$_step_code" "$@"; }

# Waits up to $2 seconds (20) for the item $1 to settle, then clicks it once.
item.click() { _next_step; click_settled "$_step_code" "$1" "${2:-20}"; }
# Waits up to $2 seconds (20) for the item $1 to be drawn.
item.wait() { _next_step; wait_item "$_step_code" "$1" "${2:-20}"; }
# Waits up to $6 seconds (30) until the probed item $1's rectangle (the
# whole window for "window"), in a fresh picture kept as "$out/$2.ppm",
# holds more than $5 pixels of colour $3 within $4 % ($5 as "1/N": more
# than an N-th of the rectangle).
item.wait_pixels() {
  _next_step
  local item="$1" shot="$2" colour="$3" fuzz="$4" least="$5" seconds="${6:-30}"
  local deadline=$((SECONDS + ${6:-30})) box n want
  while :; do
    still_running "$_step_code" "waiting for $colour in $item"
    if [ "$item" = window ]; then
      box="0 0 $WIDTH $HEIGHT"
    else
      box=$(awk -F'\t' -v l="$item" '$1 == l { print int($2), int($3), int($4 - $2), int($5 - $3); exit }' \
        "$out/probe.txt" 2>/dev/null)
    fi
    n=""
    if [ -n "$box" ] && n=$(pixels_of "$shot" "$box" "$colour" "$fuzz"); then
      set -- $box
      want="$least"
      case "$least" in 1/*) want=$(($3 * $4 / ${least#1/})) ;; esac
      [ "${n:-0}" -gt "$want" ] && return 0
    fi
    [ "$SECONDS" -lt "$deadline" ] ||
      fail "$_step_code" "$item held ${n:-no} pixels of $colour within $seconds s, not more than $least (picture: $out/$shot.ppm)"
    sleep 0.2
  done
}
# Fails when the item $1 is drawn now; $2 says why it should not be.
# Waits up to $2 seconds (20) for the item $1 to be gone.
item.wait_gone() { _next_step; wait_gone "$_step_code" "$1" "${2:-20}"; }
# Waits up to $2 seconds (20) for an item whose label begins with $1.
item.wait_prefix() { _next_step; wait_prefix "$_step_code" "$1" "${2:-20}"; }
item.absent() { _next_step; grep -qsF -- "$1" <(cut -f1 "$out/probe.txt") && fail "$_step_code" "$2"; return 0; }
# Rests the pointer on the settled item $1 (a move, no click), as a hand
# would to read its hover card.
pointer.rest_on() {
  _next_step
  settled_item "$1" "$_step_code" 20
  xdotool mousemove "$((X + at_x))" "$((Y + at_y))"
}

# Waits up to $2 seconds (10) for the item $1 to be gone.
item.gone() { _next_step; wait_gone "$_step_code" "$1" "${2:-10}"; }
# Waits up to $3 seconds (10) until the item named $1 is drawn $2
# ("enabled" or "focused"), as the probe's sixth and seventh columns say.
item.wait_state() {
  _next_step
  local column=6 deadline=$((SECONDS + ${3:-10}))
  [ "$2" = focused ] && column=7
  until awk -F'\t' -v n="$1" -v c="$column" '$1 == n && $c == 1 { found = 1 } END { exit !found }' \
    "$out/probe.txt" 2>/dev/null; do
    still_running "$_step_code" "waiting for $1 to be $2"
    [ "$SECONDS" -lt "$deadline" ] ||
      fail "$_step_code" "\"$1\" was not $2 within ${3:-10} s: $(grep -a "^$1	" "$out/probe.txt")"
    sleep 0.05
  done
}
# Moves the pointer aside, to the window's right edge halfway down, and
# waits (up to 3 s) for a frame drawn with it there, so no hover effect
# stays on what the test reads next.
pointer.rest_aside() {
  _next_step
  local before deadline=$((SECONDS + 3))
  before=$(frame_count)
  xdotool mousemove "$((X + WIDTH - 40))" "$((Y + HEIGHT / 2))"
  while [ -n "$before" ] && [ "$(frame_count)" = "$before" ] && [ "$SECONDS" -lt "$deadline" ]; do
    still_running "$_step_code" "waiting for a frame with the pointer aside"
    sleep 0.05
  done
  sleep 0.3
}
# Copies the probe as it is now to the path $1; status 1 when there is
# none. Read with cat, not cp: the window puts each frame's probe in place
# with a rename, and cp gives up on a file renamed over between its look
# at it and its opening ("skipping file ..., as it was replaced while being
# copied"); cat reads whole the frame's file it opened.
probe.copy() { cat "$out/probe.txt" >"$1" 2>/dev/null; }
# Keeps the probe as it is now as "$out/$1", for the test to read.
probe.keep() { _next_step; probe.copy "$out/$1" || fail "$_step_code" "no probe to keep as $1"; }
# From now on reads only the settled item $1's box (and 4 pixels round
# it), as one line; `screen.read_all` reads the whole window again.
screen.read_item() {
  _next_step
  settled_item "$1" "$_step_code" 20
  ocr_region=$(awk -F'\t' -v n="$1" '$1 == n { printf "%d %d %d %d\n", $2 - 4, $3 - 4, $4 - $2 + 8, $5 - $3 + 8; exit }' \
    "$out/probe.txt")
  ocr_psm=7
}
screen.read_all() { ocr_region=""; ocr_psm=11; }
# Reads the screen once and keeps what it read, a line per drawn line
# ('|' between them), as "$out/$1".
screen.keep_text() {
  _next_step
  read_screen || fail "$_step_code" "the screen could not be read"
  screen_text >"$out/$1"
}

# Closes the one-time Command Console card above the transcript.
chat.dismiss_console_card() {
  _next_step
  click_settled "$_step_code" "Dismiss Command Console" 30
  wait_gone "$_step_code" "Command Console" 10
}

# The project's files, as the operator would look at them.
# Waits up to $2 seconds (60) for the project's file $1 to exist.
project.wait_file() { _next_step; _wait_until "${2:-60}" "$1 was not written" test -e "$ws/$1"; }
# Waits up to $3 seconds (30) until the file $1 (a path, or one of the
# project's) holds $2.
file.wait_holds() {
  _next_step
  local file wait_context=_file_now
  file=$(_project_file "$1")
  _wait_until "${3:-30}" "$1 did not hold \"$2\"" grep -qsF -- "$2" "$file"
}

# Waits up to $3 seconds (30) until the file $1 (a path, or one of the
# project's) has a line matching the regular expression $2.
file.wait_matches() {
  _next_step
  local file wait_context=_file_now
  file=$(_project_file "$1")
  _wait_until "${3:-30}" "$1 had no line like \"$2\"" grep -qs -- "$2" "$file"
}
# Fails when the project's file $1 exists; $2 says why it should not.
project.absent() { _next_step; [ -e "$ws/$1" ] && fail "$_step_code" "$2"; return 0; }
# Fails unless the project's file $1 exists; $2 says why it should.
project.present() { _next_step; [ -e "$ws/$1" ] || fail "$_step_code" "$2"; return 0; }

# Waits up to $2 seconds (90) until $1 runs (1) show "Prompt finished" (or
# the endings the extended pattern $3 names), answering "Allow once" and
# "Apply edit" once each time a run asks on the way, as the operator would.
run.finish_allowing() {
  _next_step
  local want="${1:-1}" seconds="${2:-90}" deadline=$((SECONDS + ${2:-90})) option ending="${3:-Prompt finished}"
  until [ "$(grep -cE "^run status:($ending)" "$out/probe.txt" 2>/dev/null)" -ge "$want" ]; do
    [ "$SECONDS" -lt "$deadline" ] ||
      fail "$_step_code" "run $want did not finish within $seconds s; it showed: $(shown)"
    still_running "$_step_code" "waiting for run $want to finish"
    for option in "ask option:Apply edit" "ask option:Allow once"; do
      if grep -qs "^$option" "$out/probe.txt"; then
        # Answered once: the question must go (a click the window did not
        # take fails here; it is never clicked again).
        click_settled "$_step_code" "$option" 10
        wait_gone "$_step_code" "$option" 10
      fi
    done
    sleep 0.2
  done
  # The run's end goes on after its status card: the header above the
  # chat opens again over a few frames, and the chat's area with it. A
  # click meanwhile can be lost though the row under it stands still, so
  # the step ends once the chat's area stands still too.
  settled_item "transcript area" "$_step_code" 20
}

# Each area's driver (the editor's, the terminal's, source control's, ...)
# sits beside this file as driver_<area>.sh, on the steps above.
for _driver in "$(dirname "${BASH_SOURCE[0]}")"/driver_*.sh; do
  [ -e "$_driver" ] && . "$_driver"
done
unset _driver
