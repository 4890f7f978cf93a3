#!/usr/bin/env bash
# A first start on a fresh profile with a session bus whose secret service
# has no keyring yet: waits for the window, then for the application's
# chrome (the status bar's colour in the bottom band), which must replace
# the splash within the bound given as $4 seconds, and closes the window.
# Arguments: the program, the workspace folder, the output folder, the
# bound in seconds.
set -u
app="$1"; ws="$2"; out="$3"; bound="$4"

"$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!

. "$(dirname "$0")/window_script_lib.sh"
find_window
# The bound is in whole seconds from the window's appearance, read on the
# microsecond clock (bash's SECONDS would round it down by up to one).
now_us() { local t="$EPOCHREALTIME"; echo "${t/./}"; }
deadline=$(($(now_us) + bound * 1000000))
pixel=""
while :; do
  still_running 11 "waiting for the chrome"
  pixel=$(import -window "$wid" -crop "1x1+$((WIDTH / 2))+$((HEIGHT - 10))" -depth 8 txt:- 2>/dev/null | tail -n 1)
  case "$pixel" in *"#0B2832"*) break ;; esac
  [ "$(now_us)" -lt "$deadline" ] || fail 11 "no chrome within $bound s of the window showing (last pixel: ${pixel:-none})"
  sleep 0.05
done
close_window 14
exit 0
