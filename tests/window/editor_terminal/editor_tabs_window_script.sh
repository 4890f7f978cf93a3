#!/usr/bin/env bash
# The editor tabs of the real window over a restored C++ and markdown pair:
# a third file opened from the Files tab takes typing and Ctrl+S, and
# Ctrl+W closes it; typing and Ctrl+S in the C++ tab write it; a clean tab
# follows its file rewritten from outside; unsaved text and a rewrite bring
# the conflict question (its backdrop tints the window), Escape dismisses it
# and the next save writes the local text; unsaved text's recovery snapshot
# survives a kill, and the started-again window shows it marked unsaved.
# Arguments: the program, the project, the output folder.
set -u
app="$1"; ws="$2"; out="$3"
file="$ws/src/main.cpp"
. "$(dirname "$0")/../window_script_lib.sh"

keyword="#569CD6"
# The unsaved mark's amber, exactly (within 3 %: the tree's folders are a
# nearby yellow), above the text.
unsaved="#D8A200"

window.start
editor.show
editor.wait_colour coloured text "$keyword" 10 -gt 100 30
item.wait "editor text coloured" 10
editor.expect_colour coloured text "$keyword" 10 -gt 100 "the C++ tab lost its colours"
keywords="$pixels"
editor.expect_colour clean header "$unsaved" 3 -lt 5 "a clean tab shows the unsaved mark"

# A file opened from the Files tab takes typing and Ctrl+S; Ctrl+W then
# closes the saved tab and the C++ tab is in front again.
editor.open_tree_file zz_notes.txt
editor.wait_tab zz_notes.txt 20
editor.click_text
editor.type "files_tab_marker "
editor.save
editor.wait_saved zz_notes.txt files_tab_marker 40
editor.wait_colour saved header "$unsaved" 3 -lt 5 10
editor.key ctrl+w
editor.wait_colour back text "$keyword" 10 -gt 100 40

# Typing and Ctrl+S write the file.
editor.click_text
editor.type "int saved_marker = 1;" enter
editor.save
editor.wait_saved src/main.cpp saved_marker 40

# Another program rewrites the clean file: the tab follows (the keyword
# colour goes; what is left of it belongs to the file tree's icons).
printf 'plain words only\nnothing to colour\n' >"$file.new" && mv "$file.new" "$file"
editor.wait_colour followed text "$keyword" 10 -lt "$((keywords / 4))" 40

# Unsaved edits and a rewrite: the conflict question tints the window.
editor.click_text
editor.type "local_edit "
# Every typed key reached the text before the file changes under it (the
# question that follows takes the keyboard).
editor.wait_recovery "local_edit " 40
editor.brightness before
before="$brightness"
printf 'agent text\n' >"$file.new" && mv "$file.new" "$file"
editor.wait_tint asked tinted "$before" 40
# Dismissed, the disk text is acknowledged; the next save writes the edits.
editor.key Escape
editor.wait_tint answered plain "$before" 40
editor.save
editor.wait_saved src/main.cpp local_edit 40
editor.lacks src/main.cpp "agent text" "the save kept the other program's text"

# Unsaved text, its snapshot, then a crash.
editor.click_text
editor.type "crash_marker "
editor.wait_recovery crash_marker 40
kill -9 "$pid"
wait "$pid" 2>/dev/null
mv "$out/app.log" "$out/app-killed.log"

# Started again: the restored tab is marked unsaved, and the text reached
# no file.
window.start
editor.show
editor.wait_colour restored header "$unsaved" 3 -gt 10 40
editor.lacks src/main.cpp crash_marker "the restored text reached the file without a save"
window.close
