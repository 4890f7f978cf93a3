#!/usr/bin/env bash
# Reads back, from the screen, a text the real window draws in every face
# and size its views use (the test-only text sheet), under the virtual X
# server xvfb-run started. Each size's line is read in its own probed
# rectangle until it reads the text or 10 s pass; "$out/read_back.txt" gets
# one line per size: "<face> <size><TAB>ok" or "<face> <size><TAB>read: ...".
# Arguments: the program, the workspace folder, the output folder, the text.
set -u
app="$1"; ws="$2"; out="$3"; text="$4"

MOSSVANE_TEST_PROBE="$out/probe.txt" MOSSVANE_TEST_TEXT="$text" "$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!

. "$(dirname "$0")/../window_script_lib.sh"
find_window

# The display size is the last line drawn: once it stands, all do.
settled_item "text sheet:display 36" 11 60
: >"$out/read_back.txt"
ocr_psm=7
while IFS=$'\t' read -r label x0 y0 x1 y1 _; do
  face_size="${label#text sheet:}"
  ocr_region="$x0 $y0 $((x1 - x0)) $((y1 - y0))"
  result=""
  deadline=$((SECONDS + 10))
  until line_reads "${face_size% *}" "$text"; do
    still_running 12 "reading $face_size"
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

close_window 13
exit 0
