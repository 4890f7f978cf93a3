# The chat's parts of the window, on the library's steps: the composer,
# the transcript, the chat tabs of the agent panel's rail, and the few
# whole-window steps the chat's tests take (a picture's probe kept, a
# resize, a kill and the next start, the pointer moved away). Sourced by
# window_script_lib.sh; each step fails with its own code, as there.

# Whether the probe names an item whose label begins with $1.
_probe_has_prefix() {
  awk -F'\t' -v p="$1" 'index($1, p) == 1 { found = 1; exit } END { exit !found }' "$out/probe.txt" 2>/dev/null
}

# ---- the composer ----

# Sends what the box holds with the round Send button and checks, for up
# to $2 seconds (10), that the box no longer begins with $1 (a Ctrl+Enter
# typed by xdotool can reach a loaded window without its Control; the
# button has no chord to lose).
composer.click_send() {
  _next_step
  local held="prompt text:${1:0:40}" deadline=$((SECONDS + ${2:-10}))
  click_settled "$_step_code" "Send" 10
  while _probe_has_prefix "$held"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$_step_code" "\"$1\" stayed in the box after Send; the window shows: $(shown)"
    still_running "$_step_code" "waiting for \"$1\" to leave the box"
    sleep 0.2
  done
}

# Clicks into the settled prompt box and pastes the clipboard with Ctrl+V.
composer.paste() {
  _next_step
  settled_item "prompt box" "$_step_code" 20
  click_at "$at_x" "$at_y"
  sleep 0.3
  xdotool key ctrl+v
}

# ---- the transcript ----

# Drags the conversation's scroll bar from its lowest point to its top, as
# a hand does: press, move up in steps, release.
transcript.drag_to_top() {
  _next_step
  local left top right bottom y
  read -r left top right bottom <<<"$(awk -F'\t' '$1 == "transcript area" { print int($2), int($3), int($4), int($5); exit }' \
    "$out/probe.txt")"
  [ -n "$bottom" ] || fail "$_step_code" "no transcript area to scroll; the window shows: $(shown)"
  local x=$((X + right - 4))
  xdotool mousemove "$x" $((Y + bottom - 6))
  sleep 0.3
  xdotool mousedown 1
  for y in $(seq $((bottom - 40)) -60 $((top + 2))) $((top + 1)); do
    xdotool mousemove "$x" $((Y + y))
    sleep 0.05
  done
  sleep 0.3
  xdotool mouseup 1
}

# Turns the mouse wheel $2 notches (10) towards the conversation's start
# over the settled item $1.
transcript.wheel_up() {
  _next_step
  local notch
  settled_item "$1" "$_step_code" 20
  xdotool mousemove "$((X + at_x))" "$((Y + at_y))"
  for ((notch = 0; notch < ${2:-10}; notch++)); do xdotool click 4; sleep 0.05; done
}

# ---- reading one item's part of the screen ----

# Waits up to $3 seconds (20) until TEXT $2 is drawn inside the probed
# item $1 (only that part of the window is read); leaves its centre in
# `text_x` and `text_y` as wait_text does.
item.wait_text() {
  _next_step
  local region
  region=$(awk -F'\t' -v l="$1" '$1 == l { print int($2), int($3), int($4 - $2), int($5 - $3); exit }' "$out/probe.txt")
  [ -n "$region" ] || fail "$_step_code" "no $1 to read \"$2\" in; the window shows: $(shown)"
  ocr_region="$region"
  wait_text "$_step_code" "$2" "${3:-20}"
  ocr_region=""
}

# Waits up to $3 seconds (20) until the small item $1 reads $2 as its one
# line, read inside its outline (an outline itself reads as brackets).
item.wait_line() {
  _next_step
  local region
  region=$(awk -F'\t' -v l="$1" '$1 == l { print int($2) + 4, int($3) + 2, int($4 - $2) - 8, int($5 - $3) - 4; exit }' \
    "$out/probe.txt")
  [ -n "$region" ] || fail "$_step_code" "no $1 to read \"$2\" in; the window shows: $(shown)"
  ocr_region="$region"
  ocr_psm=7
  wait_text "$_step_code" "$2" "${3:-20}"
  ocr_region=""
  ocr_psm=11
}

# Waits up to $2 seconds (20) until the item $1 is enabled and stands still
# (as settled_item: in two frames, or for a second of a window that stopped
# drawing), so what is checked next is its settled frame.
item.settle() { _next_step; settled_item "$1" "$_step_code" "${2:-20}"; }

# Clicks into the settled field $1 and types $2 into it.
item.type() {
  _next_step
  click_settled "$_step_code" "$1" 20
  sleep 0.3
  xdotool type --delay 25 "$2"
}

# Clicks once the middle of the first item whose label matches the pattern
# $1 from its start (a label that reads a changing count), waiting up to $2
# seconds (20) for one.
item.click_matching() {
  _next_step
  wait_prefix "$_step_code" "$1" "${2:-20}"
  local x y
  read -r x y <<<"$(awk -F'\t' -v p="^$1" '$1 ~ p { print int(($2 + $4) / 2), int(($3 + $5) / 2); exit }' "$out/probe.txt")"
  [ -n "$y" ] || fail "$_step_code" "no item matching $1 to click; the window shows: $(shown)"
  click_at "$x" "$y"
}

# Fails when an item whose label begins with $1 is drawn now; $2 says why
# it should not be.
item.absent_prefix() { _next_step; _probe_has_prefix "$1" && fail "$_step_code" "$2; the window shows: $(shown)"; return 0; }

# Writes where the last picture read each TEXT after $1, one line "TEXT<TAB>
# x y" each (window pixels; nothing after the tab for one not read), to
# "$out/$1.places.txt".
screen.keep_places() {
  _next_step
  local name="$1" text
  shift
  : >"$out/$name.places.txt"
  for text in "$@"; do
    echo "$text	$(_ocr find "$text")" >>"$out/$name.places.txt"
  done
}

# Reads the window once and fails when TEXT $1 is drawn; $2 says why it
# should not be.
screen.absent_text() {
  _next_step
  read_screen || fail "$_step_code" "the screen could not be read"
  _ocr find "$1" >/dev/null && fail "$_step_code" "$2: \"$1\" is drawn; the window read: $(screen_text)"
  return 0
}

# ---- the chat tabs on the agent panel's rail ----

# How many chat tabs the rail shows.
_chat_tabs() { grep -c "^chat tile:" "$out/probe.txt" 2>/dev/null || true; }
# Whether the tab of the chat named $1 is the one in front.
_chat_in_front() {
  awk -F'\t' -v n="chat tile:$1" '
    $1 == "chat tile selected" { selected = int($3) }
    $1 == n { tile = int($3) }
    END { exit !(selected != "" && tile != "" && selected == tile) }' "$out/probe.txt" 2>/dev/null
}

# Waits up to $2 seconds (20; 0 checks once, now) until the rail shows $1
# chat tabs.
chat.wait_tabs() {
  _next_step
  local deadline=$((SECONDS + ${2:-20}))
  until [ "$(_chat_tabs)" = "$1" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$_step_code" "the rail shows $(_chat_tabs) chat tabs, not $1; the window shows: $(shown)"
    still_running "$_step_code" "waiting for $1 chat tabs"
    sleep 0.2
  done
}

# Waits up to $2 seconds (20; 0 checks once, now) until the chat named $1
# ("Command console", "New chat", ...) is the one in front.
chat.wait_front() {
  _next_step
  local deadline=$((SECONDS + ${2:-20}))
  until _chat_in_front "$1"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$_step_code" "the chat in front is not \"$1\"; the window shows: $(shown)"
    still_running "$_step_code" "waiting for \"$1\" in front"
    sleep 0.2
  done
}

# Opens a new chat with the rail's "+" and waits for it to be in front with
# its prompt box settled.
chat.new_tab() {
  _next_step
  local tabs
  tabs=$(_chat_tabs)
  click_settled "$_step_code" "New agent chat in this project" 20
  chat.wait_tabs $((tabs + 1))
  chat.wait_front "New chat"
  _next_step
  settled_item "prompt box" "$_step_code" 20
}

# Clicks the tab of the chat named $1 and waits for it to be in front.
chat.tab_click() {
  _next_step
  click_settled "$_step_code" "chat tile:$1" 20
  chat.wait_front "$1"
}

# Closes the chat named $1 with its tab's close badge and waits for its tab
# to be gone.
chat.close_tab() {
  _next_step
  local tabs
  tabs=$(_chat_tabs)
  click_settled "$_step_code" "chat tile close:$1" 20
  chat.wait_tabs $((tabs - 1))
}

# ---- the whole window, as the chat's tests need it ----


# Keeps what the probe lists now as "$out/$1.probe.txt", beside a picture
# of the same moment, with the window's size as a last line
# "#size<TAB>width<TAB>height".
window.keep_probe() {
  _next_step
  probe.copy "$out/$1.probe.txt" || fail "$_step_code" "no probe to keep"
  printf '#size\t%s\t%s\n' "$WIDTH" "$HEIGHT" >>"$out/$1.probe.txt"
}

# Moves the pointer to window pixel ($1, $2), away from anything it would
# hover, and waits for the window to draw a frame with it there. A window
# with nothing to draw anew (no hover left) stays asleep: one that has not
# drawn for a second after the move counts as showing it, as settled_item
# counts a window that stopped drawing.
pointer.away() {
  _next_step
  local before since=$SECONDS
  before=$(frame_count)
  xdotool mousemove "$((X + $1))" "$((Y + $2))"
  while [ "$(frame_count)" = "$before" ] && [ "$SECONDS" -le $((since + 1)) ]; do
    still_running "$_step_code" "waiting for a frame with the pointer away"
    sleep 0.05
  done
}

