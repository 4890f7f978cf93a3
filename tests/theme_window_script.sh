#!/usr/bin/env bash
# Drives the real window under the virtual X server xvfb-run started: waits
# for the chrome in the chosen theme's status colour, saves a screenshot,
# rewrites the theme's file, waits for the new panel fill to show (the live
# reload), saves a second screenshot, then clicks the drawn close control.
# Every wait has a deadline in seconds; a missed one ends the script with a
# distinct code and the reason on stderr.
# Arguments: the program, the output folder, the theme file to rewrite.
set -u
app="$1"; out="$2"; theme_file="$3"

"$app" >"$out/app.log" 2>&1 &
pid=$!

fail() { echo "$2" >&2; kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; exit "$1"; }

still_running() {
  kill -0 "$pid" 2>/dev/null && return 0
  wait "$pid"
  fail "$1" "$2 (the program ended early with status $?; see app.log)"
}

# Waits until the window's pixel at ($2, $3) is colour $4 (as "#RRGGBB").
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

wid=""
deadline=$((SECONDS + 25))
while [ -z "$wid" ] && [ "$SECONDS" -lt "$deadline" ]; do
  still_running 10 "no Mossvane window"
  wid=$(xdotool search --name '^Mossvane$' 2>/dev/null | head -n 1)
  [ -n "$wid" ] || sleep 0.1
done
[ -n "$wid" ] || fail 10 "no Mossvane window within 25 s"
eval "$(xdotool getwindowgeometry --shell "$wid")"
echo "$X $Y $WIDTH $HEIGHT" >"$out/geometry.txt"

# The chrome in the vim theme: its status bar colour, then its panel fill
# down the activity rail.
wait_pixel 11 "$((WIDTH / 2))" "$((HEIGHT - 10))" "#458588" 30
wait_pixel 12 1 "$((HEIGHT / 2 + 200))" "#282828" 10
import -window "$wid" -depth 8 "$out/before.ppm" || fail 13 "screenshot of window $wid failed"

# The operator edits the theme's file; the live reload repaints the window.
sed -i 's/^background = .*/background = "#102030"/' "$theme_file" || fail 14 "could not rewrite $theme_file"
wait_pixel 15 1 "$((HEIGHT / 2 + 200))" "#102030" 10
import -window "$wid" -depth 8 "$out/after.ppm" || fail 16 "screenshot of window $wid failed"

# The drawn close control: the right-most 34 x 28 cell of the title bar.
xdotool mousemove "$((X + WIDTH - 17))" "$((Y + 18))"
sleep 0.3
xdotool click 1
deadline=$((SECONDS + 15))
while kill -0 "$pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail 17 "the window did not close within 15 s of the click"
wait "$pid"
echo $? >"$out/exit_code.txt"
exit 0
