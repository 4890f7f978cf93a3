#!/usr/bin/env bash
# The Extensions tab in the real window: opened from the activity rail,
# Samples writes both manifests into the project and the Hello view shows
# on the rail; then Pulse is shared, the file chooser (the fixture's
# stand-in) answers the zip's path, and the zip and the sidebar's notice
# of the outcome are waited for.
# Arguments: the program, the project, the output folder, the zip path the
# chooser answers.
set -u
app="$1"; ws="$2"; out="$3"; zip="$4"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
item.click "Extensions" 30
item.click "Samples" 30
dialog.wait_file "$ws/.mossvane/extensions/sample/extension.json"
dialog.wait_file "$ws/.mossvane/extensions/pulse/extension.json"
item.wait "dev.mossvane.hello/hello" 30
item.click "Share dev.mossvane.pulse" 30
dialog.wait_file "$zip"
# The outcome shows as the sidebar's notice line.
item.wait "Dismiss sidebar notice" 30
cut -f1 "$out/probe.txt" >"$out/shown.txt"
window.shot shot
window.close
