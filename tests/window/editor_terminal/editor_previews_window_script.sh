#!/usr/bin/env bash
# The editor's previews in the real window: the restored PNG tab once its
# picture is drawn (image.ppm); the markdown tab's preview toggle opens the
# floating window, whose diagram renders on a job in a white frame
# (preview.ppm, the frame's rectangle in frame.txt).
# Arguments: the program, the project, the output folder.
set -u
app="$1"; ws="$2"; out="$3"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
editor.show
item.wait "image:file://$ws/swatch.png" 30
sleep 0.5
window.shot image
editor.open_preview
item.wait "mermaid frame" 60
sleep 0.5
editor.note_item "mermaid frame" frame.txt
window.shot preview
window.close
