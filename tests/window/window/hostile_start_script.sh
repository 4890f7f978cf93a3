#!/usr/bin/env bash
# Drives the real window under the virtual X server xvfb-run started, with
# hostile files waiting for it (a theme and the last project's manifests
# too deep for the TOML library): waits for the chrome, then for the
# project scan to report the skipped manifest, then clicks the drawn close
# control. Every wait has a deadline in seconds; a missed one ends the
# script with a distinct code and the reason on stderr.
# Arguments: the program, the output folder.
set -u
app="$1"; out="$2"

"$app" >"$out/app.log" 2>&1 &
pid=$!

. "$(dirname "$0")/../window_script_lib.sh"
find_window

wait_status_bar 11 30
deadline=$((SECONDS + 20))
until grep -q 'skipped .*Cargo.toml' "$out/app.log" 2>/dev/null; do
  still_running 12 "the project scan did not finish"
  [ "$SECONDS" -lt "$deadline" ] || fail 12 "no log line for the skipped Cargo.toml within 20 s"
  sleep 0.1
done
sleep 0.5
still_running 13 "the window ended after the project scan"

close_window 14
exit 0
