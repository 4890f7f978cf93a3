#!/usr/bin/env bash
# The Explorer and Search tabs in the real window: the Explorer (the
# sidebar opens on Source Control) and its tree's "New file" tool, a typed
# name and Enter make the file on disk; the Search tab and a word another
# file holds show its highlighted hit. With the pointer moved away, the hit's
# rectangles go to rects.txt and a picture to shot.ppm.
# Arguments: the program, the project, the output folder.
set -u
app="$1"; ws="$2"; out="$3"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
item.click "Files" 30
explorer.new_file fresh.txt
project.wait_file fresh.txt 5

item.click "Search" 5
item.click "Search query" 5
search.type quokka
item.wait "Search highlight quokka" 15
xdotool mousemove "$((X + WIDTH - 40))" "$((Y + HEIGHT / 2))"
# The row's hover look fades before the picture.
sleep 0.8
grep -P '^(Search highlight quokka|Search hit notes/words.txt:1)\t' "$out/probe.txt" >"$out/rects.txt"
window.shot shot
window.close
