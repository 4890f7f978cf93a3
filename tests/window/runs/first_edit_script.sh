#!/usr/bin/env bash
# The first edit of a run in the real window: the question names the file
# and shows the change before it is applied. The script sends the prompt,
# waits for the question's "Apply edit", reads the file's name and the new
# line on screen while the file is still as it was, then applies the edit
# and waits for the file to change and the run to finish. Every wait has a
# deadline; a missed one ends the script with a distinct code and the
# reason on stderr.
# Arguments: the program, the workspace folder, the output folder, the
# prompt, the file's name, the line the edit writes.
set -u
app="$1"; ws="$2"; out="$3"; prompt="$4"; file="$5"; line="$6"

. "$(dirname "$0")/../window_script_lib.sh"
window.start

send_prompt 11 "$prompt"

settled_item "ask option:Apply edit" 12 60
before=$(cat "$ws/$file")
# What is asked about, read on screen before anything is applied.
wait_text 13 "$file" 20
wait_text 14 "$line" 20
import -window "$wid" -depth 8 "$out/question.png" 2>/dev/null
[ "$(cat "$ws/$file")" = "$before" ] || fail 14 "$file changed before the edit was applied"
settled_item "ask option:Apply edit" 15 20
click_at "$at_x" "$at_y"
deadline=$((SECONDS + 30))
until grep -qs -- "$line" "$ws/$file" || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 16 "the edit was not applied"
  sleep 0.2
done
grep -qs -- "$line" "$ws/$file" || fail 16 "$file not changed 30 s after Apply edit"
deadline=$((SECONDS + 60))
until grep -qs "^run status:Prompt finished" "$out/probe.txt" || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 17 "the run did not finish"
  sleep 0.2
done
grep -qs "^run status:Prompt finished" "$out/probe.txt" || fail 17 "the run did not finish within 60 s: $(shown)"
close_window 18
exit 0
