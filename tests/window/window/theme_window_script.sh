#!/usr/bin/env bash
# The chosen theme in the real window: the chrome in its status colour and
# its panel fill down the rail (a picture kept), then the theme's file
# rewritten as the operator would, and the new panel fill shown by the
# live reload (a second picture kept).
# Arguments: the program, the project (not opened), the output folder, the
# theme file to rewrite.
set -u
app="$1"; out="$3"; theme_file="$4"
. "$(dirname "$0")/../window_script_lib.sh"

window.start_in_home
frame.wait_pixel "$((WIDTH / 2))" "$((HEIGHT - 10))" "#458588" 30
frame.wait_pixel 1 "$((HEIGHT / 2 + 200))" "#282828" 10
window.shot before

sed -i 's/^background = .*/background = "#102030"/' "$theme_file" || fail 14 "could not rewrite $theme_file"
frame.wait_pixel 1 "$((HEIGHT / 2 + 200))" "#102030" 10
window.shot after
window.close
