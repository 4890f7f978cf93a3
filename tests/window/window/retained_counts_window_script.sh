#!/usr/bin/env bash
# Opens every panel of the real window once under the virtual X server
# xvfb-run started (a prompt and its reply in the agent panel, every
# sidebar tab, the memory centre's map, the console), then the performance
# panel's "Retained state", and reads its lines from the screen: each line
# named in the lines file is read in its drawn place, up to and including
# its first count, and that count is written to counts.txt. Every wait has a
# deadline in seconds; a missed one ends the script with a distinct code and
# the reason on stderr.
# Arguments: the program, the workspace folder, the output folder, the
# prompt, a file of line starts (one a line, e.g. "editor docs ").
set -u
app="$1"; ws="$2"; out="$3"; prompt="$4"; starts="$5"

. "$(dirname "$0")/../window_script_lib.sh"
window.start

# 1. A prompt and its reply.
settled_item "prompt box" 11 30
click_at "$at_x" "$at_y"
sleep 0.4
xdotool type --delay 20 "$prompt"
settled_item "prompt text:$prompt" 11 20
xdotool keydown ctrl; sleep 0.1; xdotool key Return; sleep 0.05; xdotool keyup ctrl
deadline=$((SECONDS + 30))
until grep -qs "The tests pass" "$ws"/.mossvane/sessions/*.json || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 12 "waiting for the reply"
  sleep 0.2
done
grep -qs "The tests pass" "$ws"/.mossvane/sessions/*.json || fail 12 "no reply saved; it showed: $(shown)"

# 2. Every sidebar tab once; the memory tab's map in the main area.
for tab in Files Search SourceControl Memory Artifacts Skills Agents Missions Extensions; do
  wait_item 13 "$tab" 20
  click_item "$tab"
  sleep 0.4
done
click_item "Memory"
settled_item "memory graph" 14 30

# 3. The console, with its shell.
xdotool key ctrl+grave
settled_item "terminal_canvas" 15 20
xdotool key ctrl+grave
wait_gone 15 "terminal_canvas" 10

# 4. The performance panel, its other sections folded and Retained state
# unfolded.
click_item "Performance chip"
wait_item 16 "PERFORMANCE" 10
for header in "Why waking" "Hot spans" "Retained state"; do
  click_item "$header"
  sleep 0.3
done
wait_prefix 17 "terminal slots/live " 10
sleep 1

# The probed line starting with $1, as the probe has it now.
line_of() { awk -F'\t' -v s="$1" 'index($1, s) == 1 { print; exit }' "$out/probe.txt" 2>/dev/null; }

# Scrolls the performance details, one wheel notch at a time over them,
# until the line starting with $1 lies inside them (code 18 otherwise);
# leaves the line in `line`.
into_view() {
  local start="$1" deadline=$((SECONDS + 20)) view where
  while :; do
    still_running 18 "scrolling to \"$start\""
    line=$(line_of "$start")
    view=$(awk -F'\t' '$1 == "performance details" { print; exit }' "$out/probe.txt" 2>/dev/null)
    [ -n "$line" ] && [ -n "$view" ] || fail 18 "no line starting \"$start\" or no details; it showed: $(shown)"
    where=$(awk -F'\t' -v v="$view" 'BEGIN { split(v, b, "\t") }
      { print ($3 >= b[3] && $5 <= b[5]) ? "in" : ($3 < b[3] ? "above" : "below") }' <<<"$line")
    [ "$where" = in ] && return 0
    [ "$SECONDS" -lt "$deadline" ] || fail 18 "\"$start\" stays $where the details"
    set -- $(awk -F'\t' '{ printf "%d %d\n", ($2 + $4) / 2, ($3 + $5) / 2 }' <<<"$view")
    xdotool mousemove "$((X + $1))" "$((Y + $2))"
    if [ "$where" = below ]; then xdotool click 5; else xdotool click 4; fi
    sleep 0.4
  done
}

# 5. Each named line as drawn: scrolled into view, its box from the probe
# read as one line.
ocr_psm=7
: >"$out/counts.txt"
while IFS= read -r start <&3; do
  [ -n "$start" ] || continue
  into_view "$start"
  text=$(cut -f1 <<<"$line")
  # The start and the first count after it (digits, with their slashes).
  first=$(sed -E 's/^ *([0-9/.]+).*/\1/' <<<"${text#"$start"}")
  ocr_region=$(awk -F'\t' '{ printf "%d %d %d %d\n", $2 - 4, $3 - 4, $4 - $2 + 8, $5 - $3 + 8 }' <<<"$line")
  # The region holds this line alone. The count is matched with the word
  # drawn after it rather than with the label before it: the reader takes
  # a line's first small letter for a capital ("Graph nodes") and a small
  # "l" after a slash for two letters ("slots/lLive"), which a person does
  # not.
  next=$(sed -E 's/^ *[0-9/.]+ *([^ ]*).*/\1/' <<<"${text#"$start"}")
  wait_text 19 "$first${next:+ $next}" 10
  printf '%s\t%s\n' "$start" "$first" >>"$out/counts.txt"
done 3<"$starts"

close_window 20
exit 0
