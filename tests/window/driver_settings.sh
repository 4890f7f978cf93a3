# The settings and the dialogs, as the operator meets them: the buttons
# that open them, their pages, fields and buttons, the first-run set-up and
# the welcome screen, and the desktop's file chooser they ask (the
# fixture's stand-in, which notes its arguments in "$out/chooser-args.txt").
# Sourced by window_script_lib.sh; each step fails with its own code.

# Starts the program with no folder from the folder $1, as a desktop
# launcher started there starts it (it then opens no project), and finds
# its window.
welcome.start_from() { _start_window app.log "$1"; }

# Opens the settings with the title bar's gear.
settings.open() {
  _next_step
  settled_item "settings_button" "$_step_code" 30
  # The pointer comes from the middle of the window, as a hand would.
  xdotool mousemove "$((X + WIDTH / 2))" "$((Y + HEIGHT / 2))"
  click_at "$at_x" "$at_y"
}

# Shows the settings page $1 from the page list.
settings.page() { _next_step; click_settled "$_step_code" "nav:$1" 10; }

# Clicks the settled field $1 and types $2 into it.
dialog.type() {
  _next_step
  click_settled "$_step_code" "$1" 20
  sleep 0.3
  xdotool type --delay 30 "$2"
}

# Waits up to $2 seconds (20) for the item $1 to be gone (a dialog closed,
# a step of a form done).
dialog.wait_gone() {
  _next_step
  local deadline=$((SECONDS + ${2:-20}))
  while [ -n "$(centre "$1")" ] && [ "$SECONDS" -lt "$deadline" ]; do
    still_running "$_step_code" "$1 still shown"
    sleep 0.1
  done
  [ -z "$(centre "$1")" ] ||
    fail "$_step_code" "$1 still shown after ${2:-20} s; the window shows: $(shown)"
}

# Waits up to $2 seconds (20) for the item $1 to stand still in two frames
# (nothing clicked).
dialog.settle() { _next_step; settled_item "$1" "$_step_code" "${2:-20}"; }

# Waits up to $2 seconds (20) until the text $1 is drawn (read by OCR).
dialog.wait_text() { _next_step; wait_text "$_step_code" "$1" "${2:-20}"; }

# Waits up to $2 seconds (20) for an item whose label starts with $1.
dialog.wait_prefix() { _next_step; wait_prefix "$_step_code" "$1" "${2:-20}"; }

# Turns the wheel a notch at a time where the pointer rests until the
# item $1's top ($2 "top") or bottom ($2 "bottom") stands at y $3 or above
# (window pixels); fails after 20 s, saying where it stands.
dialog.scroll_until() {
  _next_step
  local name="$1" column=3 limit="$3" at deadline=$((SECONDS + 20))
  [ "$2" = bottom ] && column=5
  while at=$(awk -F'\t' -v n="$name" -v c="$column" '$1 == n { printf "%d", $c; exit }' "$out/probe.txt" 2>/dev/null)
    [ -z "$at" ] || [ "$at" -gt "$limit" ]; do
    [ "$SECONDS" -lt "$deadline" ] ||
      fail "$_step_code" "$name did not scroll up to y $limit within 20 s (it stands at ${at:-no place})"
    still_running "$_step_code" "the page did not scroll"
    xdotool click 5
    sleep 0.2
  done
}

# Turns the wheel a notch at a time where the pointer rests until the
# item $1 stands wholly inside the frame that clips it (the probe's clip
# rectangle: a row below a scrolled dialog's fold); fails after 20 s.
dialog.scroll_into_frame() {
  _next_step
  local name="$1" at deadline=$((SECONDS + 20))
  while at=$(awk -F'\t' -v n="$name" '$1 == n { printf "%d %d %d %d", $3, $5, $9, $11; exit }' "$out/probe.txt" 2>/dev/null)
    set -- $at
    [ "$#" -lt 4 ] || [ "$1" -lt "$3" ] || [ "$2" -gt "$4" ]; do
    [ "$SECONDS" -lt "$deadline" ] ||
      fail "$_step_code" "$name did not scroll into its frame within 20 s (top, bottom, frame top, frame bottom: ${at:-none})"
    still_running "$_step_code" "the dialog did not scroll"
    xdotool click 5
    sleep 0.2
  done
}

_dialog_item_top() { awk -F'\t' -v n="$1" '$1 == n { print $3; exit }' "$out/probe.txt"; }

# The window named $2 grows taller than the screen: scrolls it, a notch at
# a time over its middle, until the item $1 is in view. Each notch is
# waited for (the item moves, or two frames pass) before the next is
# judged, so no scroll still queued moves the item under a click.
dialog.scroll_into_view() {
  _next_step
  local name="$1" window="$2" mx my before frame deadline notch try
  read -r mx my <<<"$(centre "$window")"
  for try in $(seq 1 40); do
    set -- $(awk -F'\t' -v n="$name" -v w="$window" \
      '$1 == n { y0 = $3; y1 = $5 } $1 == w { top = $3 } END { print y0, y1, top }' "$out/probe.txt")
    if [ "$1" -lt "$(($3 + 40))" ]; then
      notch=4
    elif [ "$2" -gt "$((HEIGHT - 20))" ]; then
      notch=5
    else
      return 0
    fi
    before=$(_dialog_item_top "$name")
    frame=$(frame_count)
    xdotool mousemove "$((X + mx))" "$((Y + my))" click "$notch"
    deadline=$((SECONDS + 5))
    while [ "$(_dialog_item_top "$name")" = "$before" ] && [ "$(($(frame_count) - frame))" -lt 3 ] &&
      [ "$SECONDS" -lt "$deadline" ]; do
      still_running "$_step_code" "waiting for the window to scroll"
      sleep 0.05
    done
  done
  fail "$_step_code" "$name did not come into view in $window after 40 notches"
}

# Waits up to $1 seconds (15) for the file chooser to be asked.
chooser.wait_asked() {
  _next_step
  local deadline=$((SECONDS + ${1:-15}))
  until [ -s "$out/chooser-args.txt" ]; do
    [ "$SECONDS" -lt "$deadline" ] ||
      fail "$_step_code" "the file chooser was not asked within ${1:-15} s; the window shows: $(shown)"
    still_running "$_step_code" "the file chooser was never asked"
    sleep 0.1
  done
}

# Whether a non-empty file, or a folder, matches the pattern $1.
_dialog_found() {
  local found
  while IFS= read -r found; do [ -s "$found" ] && return 0; done < <(compgen -G "$1")
  return 1
}
# Waits up to $2 seconds (30) for a non-empty file, or a folder, matching
# the pattern $1 (a backup, a shared zip, a written manifest).
dialog.wait_file() {
  _next_step
  local deadline=$((SECONDS + ${2:-30}))
  until _dialog_found "$1"; do
    [ "$SECONDS" -lt "$deadline" ] ||
      fail "$_step_code" "nothing at $1 within ${2:-30} s; the window shows: $(shown)"
    still_running "$_step_code" "waiting for $1"
    sleep 0.2
  done
}

# Keeps what the window lists now as "$out/$1" (for the test to read).
dialog.keep_probe() { probe.copy "$out/$1"; }

# The feedback report: once the title bar names the project, opens the
# dialog with the rail's bug button, types the summary $1 and the details
# $2, and waits for the report to be ready to send.
feedback.write() {
  item.wait "Command pill: $(basename "$ws")" 20
  item.click "feedback_button"
  dialog.type "Summary" "$1"
  dialog.type "Details" "$2"
  item.wait "Report status: Ready to send to support@mossvane.dev"
}

# Waits for the first-run set-up ("Start working") for at most $1 whole
# seconds from the window's appearance, read on the microsecond clock
# (bash's SECONDS would round it down by up to one).
welcome.wait_setup() {
  _next_step
  local bound="$1" deadline
  _welcome_now_us() { local t="$EPOCHREALTIME"; echo "${t/./}"; }
  deadline=$(($(_welcome_now_us) + bound * 1000000))
  until [ -n "$(centre "Start working")" ]; do
    still_running "$_step_code" "waiting for the first-run set-up"
    [ "$(_welcome_now_us)" -lt "$deadline" ] ||
      fail "$_step_code" "no first-run set-up within $bound s of the window showing; the window shows: $(shown)"
    sleep 0.05
  done
}

# Waits up to $1 seconds for the application's chrome (the status bar's
# own colour) to stand where the splash or the set-up stood.
welcome.wait_chrome() { _next_step; wait_status_bar "$_step_code" "$1"; }

# Waits up to $1 seconds (30) for the window to seed the project it opened
# (its session lock and its MCP configuration).
welcome.wait_seeded() {
  _next_step
  local deadline=$((SECONDS + ${1:-30}))
  until [ -s "$ws/.mossvane/session.lock" ] && [ -e "$ws/.mcp.json" ]; do
    still_running "$_step_code" "waiting for the project to be seeded"
    [ "$SECONDS" -lt "$deadline" ] || fail "$_step_code" "the project was not seeded within ${1:-30} s"
    sleep 0.1
  done
}

# Waits up to $2 seconds (15) until the settings file holds the text $1
# (the store writes a moment after the change).
settings.wait_saved() {
  _next_step
  _wait_until "${2:-15}" "settings.json did not record $1" grep -qsF -- "$1" "$XDG_CONFIG_HOME/mossvane/settings.json"
}

# Waits up to $2 seconds (5) until no item's label starts with $1.
dialog.wait_none() {
  _next_step
  local deadline=$((SECONDS + ${2:-5}))
  while grep -qs "^$1" "$out/probe.txt"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$_step_code" "$1 still shows after ${2:-5} s"
    still_running "$_step_code" "$1 still shows"
    sleep 0.2
  done
}

# Waits up to $1 seconds (10) for the window to stop drawing (its frame
# counter standing for half a second): a hover's fade has faded, nothing
# moves in the next picture.
dialog.wait_still() {
  _next_step
  local deadline=$((SECONDS + ${1:-10})) seen now since=$EPOCHREALTIME
  seen=$(frame_count)
  while :; do
    sleep 0.1
    now=$(frame_count)
    if [ "$now" != "$seen" ]; then
      seen="$now"
      since=$EPOCHREALTIME
    elif [ $(( ${EPOCHREALTIME/./} - ${since/./} )) -ge 500000 ]; then
      return 0
    fi
    [ "$SECONDS" -lt "$deadline" ] || fail "$_step_code" "the window kept drawing for ${1:-10} s (frame $now)"
    still_running "$_step_code" "waiting for the window to stop drawing"
  done
}
