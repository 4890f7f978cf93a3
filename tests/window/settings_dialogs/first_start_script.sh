#!/usr/bin/env bash
# A first start on a fresh profile with a session bus whose secret service
# has no keyring yet: waits for the window, then for the first-run set-up
# over the application's chrome, which must replace the splash within the
# bound given as $4 seconds; "Start working" then leaves the chrome itself
# (the status bar's colour in the bottom band), and the window is closed.
# Arguments: the program, the workspace folder, the output folder, the
# bound in seconds.
set -u
app="$1"; ws="$2"; out="$3"; bound="$4"

MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!

. "$(dirname "$0")/../window_script_lib.sh"
find_window
# The bound is in whole seconds from the window's appearance, read on the
# microsecond clock (bash's SECONDS would round it down by up to one).
now_us() { local t="$EPOCHREALTIME"; echo "${t/./}"; }
deadline=$(($(now_us) + bound * 1000000))
until [ -n "$(centre "Start working")" ]; do
  still_running 11 "waiting for the first-run set-up"
  [ "$(now_us)" -lt "$deadline" ] || fail 11 "no first-run set-up within $bound s of the window showing"
  sleep 0.05
done
settled_item "Start working" 12 10
click_item "Start working"
wait_status_bar 13 10
close_window 14
exit 0
