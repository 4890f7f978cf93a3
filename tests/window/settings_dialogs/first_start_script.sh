#!/usr/bin/env bash
# A first start on a fresh profile with a session bus whose secret service
# has no keyring yet: the first-run set-up must replace the splash over
# the application's chrome within $4 seconds of the window showing;
# "Start working" then leaves the chrome itself (the status bar's colour
# in the bottom band), and the window is closed.
# Arguments: the program, the project, the output folder, the bound in
# seconds.
set -u
app="$1"; ws="$2"; out="$3"; bound="$4"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
welcome.wait_setup "$bound"
item.click "Start working" 10
welcome.wait_chrome 10
window.close
