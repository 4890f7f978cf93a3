# The editor's part of the window, sourced by window_script_lib.sh: the
# Files tab that puts the editor in the main area, the tabs' headers, the
# text area (a click, typing, Ctrl+G, Ctrl+F, Ctrl+S), the colours painted
# in it, the code-navigation column and the markdown preview. Each step
# takes the next failure code and fails with what the window showed.

# Opens the Files tab from the rail once the window has replaced its
# splash: the editor comes into the main area with the restored tabs; with
# $1, waits (30 s) until the tab of that project file is the one shown.
editor.show() {
  _next_step
  wait_status_bar "$_step_code" 30
  click_settled "$_step_code" "Files" 30
  [ "$#" -eq 0 ] || wait_item "$_step_code" "header:$ws/$1" 30
}

# Waits up to $2 seconds (30) for the tab of the project's file $1 to be
# the one shown (its header names the file).
editor.wait_tab() { _next_step; wait_item "$_step_code" "header:$ws/$1" "${2:-30}"; }

# Clicks a row of the Files tab's tree (a file, by its name), opening it.
editor.open_tree_file() { _next_step; click_settled "$_step_code" "Tree file $1" 20; }

# The area the text is painted in, as "x0 y0 x1 y1" (window pixels), from
# the probe; empty before the editor draws.
_editor_text_box() {
  awk -F'\t' '$1 == "editor text coloured" || $1 == "editor text" { print int($2), int($3), int($4), int($5); exit }' \
    "$out/probe.txt" 2>/dev/null
}

# Clicks once in the middle of the text area: the editor takes the keys
# and the caret goes where the click was.
editor.click_text() {
  _next_step
  wait_prefix "$_step_code" "editor text" 30
  set -- $(_editor_text_box)
  [ "$#" -eq 4 ] || fail "$_step_code" "no text area to click; the window shows: $(shown)"
  click_at "$((($1 + $3) / 2))" "$((($2 + $4) / 2))"
  sleep 0.3
}

# Waits up to $2 seconds (30) for TEXT $1 to be drawn and clicks it once.
editor.click_word() { _next_step; click_text "$_step_code" "$1" "${2:-30}"; sleep 0.3; }

# Types $1 where the caret is; with "enter" as $2 a Return follows.
editor.type() {
  xdotool type --delay 20 -- "$1"
  [ "${2:-}" = "enter" ] && xdotool key Return
  sleep 0.3
}

# Presses the keys $@ once each (xdotool's names: End, F12, alt+Left...).
editor.key() { xdotool key "$@"; }

# Ctrl+S: the tab in front is saved.
editor.save() { xdotool key ctrl+s; }

# Ctrl+G, the line number $1 and Return: the caret goes to that line.
editor.caret() {
  xdotool key ctrl+g
  sleep 0.5
  xdotool type --delay 20 "$1"
  xdotool key Return
  sleep 0.5
}

# Ctrl+F and the query $1 typed into the find row's field.
editor.find() {
  xdotool key ctrl+f
  sleep 0.5
  xdotool type --delay 20 -- "$1"
}

# Waits up to $3 seconds (20) until the project's file $1 holds $2: a line
# that is exactly $2 with "line" as $4, anywhere in it otherwise.
editor.wait_saved() {
  _next_step
  local file="$ws/$1" text="$2" seconds="${3:-20}" deadline=$((SECONDS + ${3:-20})) how=(-qF)
  [ "${4:-}" = "line" ] && how=(-qxF)
  until grep "${how[@]}" -- "$text" "$file" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] ||
      fail "$_step_code" "$1 never held \"$text\" within $seconds s; it holds: $(cat "$file" 2>/dev/null)"
    still_running "$_step_code" "waiting for $1 to hold \"$text\""
    sleep 0.2
  done
}

# Pixels of colour $3 (within $4 %) in a fresh picture of the window saved
# as "$out/$1.ppm", in its part $2: "window" (all of it), "text" (the
# editor's rows: below the tab strip and the header, left of the agent
# column) or "header" (the tab strip and the header row above them).
_editor_pixels() {
  local part=""
  case "$2" in
  text) part="0 $((HEIGHT * 16 / 100)) $((WIDTH * 62 / 100)) $((HEIGHT * 40 / 100))" ;;
  header) part="0 0 $((WIDTH * 62 / 100)) $((HEIGHT * 16 / 100))" ;;
  esac
  pixels_of "$1" "$part" "$3" "$4"
}

# Waits up to $7 seconds (30) until the picture $1 (kept as "$out/$1.ppm")
# has, in its part $2 (see _editor_pixels), more ("-gt") or fewer ("-lt")
# than $5 pixels of colour $3 within $4 %; `pixels` then holds the count.
editor.wait_colour() {
  _next_step
  local shot="$1" part="$2" colour="$3" fuzz="$4" than="$5" count="$6" seconds="${7:-30}"
  local deadline=$((SECONDS + ${7:-30}))
  while :; do
    still_running "$_step_code" "waiting for $colour in the $part"
    pixels=$(_editor_pixels "$shot" "$part" "$colour" "$fuzz")
    [ "${pixels:-0}" "$than" "$count" ] && return 0
    [ "$SECONDS" -lt "$deadline" ] ||
      fail "$_step_code" "the $part did not show $than $count pixels of $colour within $seconds s (it had ${pixels:-none}; picture: $out/$shot.ppm)"
    sleep 0.3
  done
}

# Fails unless a picture taken now ($1) has, in part $2, $5 ("-gt", "-lt")
# $6 pixels of colour $3 within $4 %; $7 says what is wrong otherwise.
editor.expect_colour() {
  _next_step
  pixels=$(_editor_pixels "$1" "$2" "$3" "$4")
  [ "${pixels:-0}" "$5" "$6" ] || fail "$_step_code" "$7 (${pixels:-no} pixels of $3; picture: $out/$1.ppm)"
}

# The window's mean brightness (0-1000) in a fresh picture $1.
_editor_brightness() {
  import -window "$wid" -depth 8 "$out/$1.ppm" 2>/dev/null &&
    convert "$out/$1.ppm" -colorspace Gray -format "%[fx:round(mean*1000)]" info: 2>/dev/null
}
# The window's brightness now, in `brightness` (picture $1).
editor.brightness() {
  _next_step
  brightness=$(_editor_brightness "$1") || fail "$_step_code" "no picture of the window"
}
# Waits up to $4 seconds (40) until the window is ("tinted") or is no
# longer ("plain") more than 20 % away from brightness $3, as a dialog's
# backdrop tints it (picture $1).
editor.wait_tint() {
  _next_step
  local shot="$1" want="$2" base="$3" seconds="${4:-40}" deadline=$((SECONDS + ${4:-40})) b tinted
  while :; do
    still_running "$_step_code" "waiting for the window to be $want"
    b=$(_editor_brightness "$shot")
    tinted=plain
    [ "${b:-0}" -gt "$((base * 120 / 100))" ] || [ "${b:-0}" -lt "$((base * 80 / 100))" ] && tinted=tinted
    [ "$tinted" = "$want" ] && return 0
    [ "$SECONDS" -lt "$deadline" ] ||
      fail "$_step_code" "the window was not $want within $seconds s (brightness ${b:-none} against $base; picture: $out/$shot.ppm)"
    sleep 0.3
  done
}

# Opens the code-navigation column beside the text (outline and Problems).
editor.open_navigation() {
  _next_step
  click_settled "$_step_code" "Show outline and Problems" 20
  wait_item "$_step_code" "Code Navigation" 20
}

# The editor with the project's file $1 in front, and its code-navigation
# column open until its Problems list shows $2 (within $3 s, 90): what the
# file's language server reported.
editor.show_problems() {
  editor.show "$1"
  editor.open_navigation
  item.wait "$2" "${3:-90}"
}

# Writes the probe's line for item $1 (its rectangle) to "$out/$2".
editor.note_item() {
  _next_step
  grep -m1 "^$1	" "$out/probe.txt" >"$out/$2" || fail "$_step_code" "no $1 to note; the window shows: $(shown)"
}

# Opens the markdown tab's preview with its toggle; waits for the floating
# window.
editor.open_preview() {
  _next_step
  click_settled "$_step_code" "Open preview" 20
  wait_item "$_step_code" "md_preview_window" 20
}

# Waits up to $2 seconds (60) for the inlay hint whose label starts with
# $1 ("width:") to be painted.
editor.wait_inlay() { _next_step; wait_prefix "$_step_code" "inlay:$1" "${2:-60}"; }

# Waits up to $1 seconds until every text after it is drawn in one
# picture of the window (the preview's words, read by OCR).
editor.wait_texts() { _next_step; wait_texts "$_step_code" "$@"; }

# Turns the mouse wheel down $1 notches over the markdown preview, as a
# person scrolls to read further.
editor.scroll_preview() {
  _next_step
  settled_item "md_preview_window" "$_step_code" 10
  local notch
  for notch in $(seq "$1"); do click_at "$at_x" "$at_y" 5; done
}

# Fails when the project's file $1 holds $2; $3 says why it should not.
editor.lacks() { _next_step; grep -qF -- "$2" "$ws/$1" 2>/dev/null && fail "$_step_code" "$3"; return 0; }

# Waits up to $2 seconds (40) until the unsaved text kept for recovery
# holds $1.
editor.wait_recovery() {
  _next_step
  _wait_until "${2:-40}" "no recovery snapshot held \"$1\"" grep -rqsF -- "$1" "$ws/.mossvane/editor-recovery"
}

# Reads what the text area shows (OCR of that area only) into "$out/$1",
# one drawn line after another.
editor.read_text() {
  _next_step
  settled_item "editor text coloured" "$_step_code" 20
  local ocr_region
  ocr_region=$(awk -F'\t' '$1 == "editor text coloured" { printf "%d %d %d %d\n", $2, $3, $4 - $2, $5 - $3; exit }' \
    "$out/probe.txt")
  [ -n "$ocr_region" ] || fail "$_step_code" "the editor's text is no longer drawn; it shows: $(shown)"
  read_screen || fail "$_step_code" "no picture of the editor"
  screen_text >"$out/$1"
}

# ---- the Explorer and Search tabs beside the editor ----

# The Files tab's "New file" tool, the name $1 typed and Enter.
explorer.new_file() {
  _next_step
  click_settled "$_step_code" "New file" 10
  wait_item "$_step_code" "New entry name" 5
  sleep 0.5
  xdotool type --delay 40 -- "$1"
  xdotool key Return
}

# Types $1 into the open Search tab's settled field ($2: 40 ms a key by
# default).
search.type() {
  _next_step
  settled_item "Search query" "$_step_code" 20
  xdotool type --delay "${2:-40}" -- "$1"
}

# Waits up to $2 seconds (15) for a hit whose name starts with "Search hit
# $1" ("calc.py:").
search.wait_hit() { _next_step; wait_prefix "$_step_code" "Search hit $1" "${2:-15}"; }
