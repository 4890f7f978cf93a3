#!/usr/bin/env bash
# The markdown preview in the real window with two diagrams: an ordinary
# one, then one whose layout once held the program for half a minute. The
# first's picture is drawn (preview.ppm, its frame in frame.txt) and the
# second refused on the screen; the wheel over the preview brings up the
# refusal's reason, as a person would scroll to read it.
# Arguments: the program, the project, the output folder.
set -u
app="$1"; ws="$2"; out="$3"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
editor.show
editor.open_preview
item.wait "mermaid frame" 30
item.wait "mermaid reason" 30
editor.wait_texts 20 "preview unavailable"
item.wait_pixels "mermaid frame" preview "#FFFFFF" 4 1/3 20
editor.note_item "mermaid frame" frame.txt
window.shot preview
editor.scroll_preview 5
editor.wait_texts 20 "largest texture"
window.close
