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

. "$(dirname "$0")/../window_script_lib.sh"
find_window

# The chrome in the vim theme: its status bar colour, then its panel fill
# down the activity rail.
wait_pixel 11 "$((WIDTH / 2))" "$((HEIGHT - 10))" "#458588" 30
wait_pixel 12 1 "$((HEIGHT / 2 + 200))" "#282828" 10
import -window "$wid" -depth 8 "$out/before.ppm" || fail 13 "screenshot of window $wid failed"

# The operator edits the theme's file; the live reload repaints the window.
sed -i 's/^background = .*/background = "#102030"/' "$theme_file" || fail 14 "could not rewrite $theme_file"
wait_pixel 15 1 "$((HEIGHT / 2 + 200))" "#102030" 10
import -window "$wid" -depth 8 "$out/after.ppm" || fail 16 "screenshot of window $wid failed"

close_window 17
exit 0
