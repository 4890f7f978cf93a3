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
# The picture drawn: its magenta fills the tab.
editor.wait_colour image window "#E614D2" 4 -gt 2000 20
editor.open_preview
item.wait "mermaid frame" 60
# The diagram's picture drawn: a white frame.
item.wait_pixels "mermaid frame" preview "#FFFFFF" 4 1/3 20
editor.note_item "mermaid frame" frame.txt
window.shot preview
window.close
