#!/usr/bin/env bash
# The real window started with hostile files waiting for it (a theme and
# the last project's manifests too deep for the TOML library): the chrome
# shows, the project scan reports the skipped manifest, and the window is
# still running after it when it is closed.
# Arguments: the program, the project (opened as the last one), the output
# folder.
set -u
app="$1"; out="$3"
. "$(dirname "$0")/../window_script_lib.sh"

window.start_in_home
frame.wait_chrome 30
frame.wait_log 'skipped .*Cargo.toml' 20
# A moment for a fault the skip might set off.
sleep 0.5
still_running 13 "the window ended after the project scan"
window.close
