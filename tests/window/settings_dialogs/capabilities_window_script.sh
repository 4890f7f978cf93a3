#!/usr/bin/env bash
# Drives the Capabilities tab in the real window: stores a secret through
# the Secrets section's form, then installs a skill from a local bare
# repository or folder through "+ Add capability" (preview, trust tick, install) and
# waits for the rail to list both. Every wait has a deadline; a missed one
# ends the script with a distinct code and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder, the
# repository address, the secret's name and value.
set -u
app="$1"; ws="$2"; out="$3"; repo="$4"; secret="$5"; value="$6"

MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!

. "$(dirname "$0")/../window_script_lib.sh"
find_window
xdotool windowfocus "$wid" 2>/dev/null

settled_item "Skills" 11 40
click_item "Skills"
settled_item "Chip Secrets 0" 12 20
click_item "Chip Secrets 0"
settled_item "Secret name" 13 20
click_item "Secret name"
sleep 0.3
xdotool type --delay 40 "$secret"
click_item "Secret value"
sleep 0.3
xdotool type --delay 40 "$value"
click_item "Save##secret"
wait_item 14 "Capability row $secret" 20
wait_item 15 "Chip Secrets 1" 10

settled_item "+ Add capability" 16 10
click_item "+ Add capability"
settled_item "Capability source" 17 20
click_item "Capability source"
sleep 0.3
xdotool type --delay 20 "$repo"
# The window grows taller than the screen once a preview shows: scroll it,
# as a person would, a notch at a time, until the item named $1 is in view.
# Each notch is waited for (the item moves, or two frames pass) before the
# next is judged, so no scroll still queued moves the item under a click.
item_top() { awk -F'\t' -v n="$1" '$1 == n { print $3; exit }' "$out/probe.txt"; }
scroll_into_view() {
  read -r mx my <<<"$(centre "Add a capability window")"
  local name="$1" before frame deadline
  for try in $(seq 1 40); do
    set -- $(awk -F'\t' -v n="$name" -v w="Add a capability window" \
      '$1 == n { y0 = $3; y1 = $5 } $1 == w { top = $3 } END { print y0, y1, top }' "$out/probe.txt")
    if [ "$1" -lt "$(( $3 + 40 ))" ]; then
      notch=4
    elif [ "$2" -gt "$((HEIGHT - 20))" ]; then
      notch=5
    else
      break
    fi
    before=$(item_top "$name")
    frame=$(frame_count)
    xdotool mousemove "$((X + mx))" "$((Y + my))" click "$notch"
    deadline=$((SECONDS + 5))
    while [ "$(item_top "$name")" = "$before" ] && [ "$(( $(frame_count) - frame ))" -lt 3 ] &&
      [ "$SECONDS" -lt "$deadline" ]; do
      still_running 28 "waiting for the window to scroll"
      sleep 0.05
    done
  done
}
scroll_into_view "Preview skill"
settled_item "Preview skill" 18 10
click_item "Preview skill"
wait_item 19 "Install skill" 40
scroll_into_view "I trust this workspace and its installed capabilities"
settled_item "I trust this workspace and its installed capabilities" 20 10
click_item "I trust this workspace and its installed capabilities"
sleep 0.5
scroll_into_view "Install skill"
settled_item "Install skill" 24 10
# The Skills chip counts the built-in skills too; the install adds one.
before=$(awk -F'\t' '$1 ~ /^Chip Skills [0-9]+$/ { sub(/^Chip Skills /, "", $1); print $1; exit }' "$out/probe.txt")
click_item "Install skill"
wait_item 21 "Installed: lint-helper" 40
wait_text 26 "Installed: lint-helper" 20
# Grown by the source's steps and the preview, the window still ends on
# the screen.
bottom=$(awk -F'\t' '$1 == "Add a capability window" { print int($5); exit }' "$out/probe.txt")
[ -n "$bottom" ] && [ "$bottom" -le "$HEIGHT" ] ||
  fail 27 "the add-capability window ends at ${bottom:-?}, past the window's height $HEIGHT"
# The rail reloads after the notice, so the new count can come a frame or
# more after it.
chip="Chip Skills $(( before + 1 ))"
settled_item "$chip" 22 20
click_item "$chip"
wait_item 25 "Capability row Lint Helper" 20
cp "$out/probe.txt" "$out/final_probe.txt"

close_window 23
exit 0
