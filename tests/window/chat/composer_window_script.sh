#!/usr/bin/env bash
# Drives the composer in the real window under the virtual X server
# xvfb-run started: types a slash command and picks its suggestion, sends a
# prompt whose scripted run edits a file, rewinds the conversation from the
# "+" menu's "Rewind..." (the file comes back, the transcript is cut and the
# note says so), then pastes a long text with Ctrl+V from an xclip owner and
# waits for it to be attached as a document. Every wait has a deadline; a
# missed one ends the script with a distinct code and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder, the
# prompt, the edited file's original text.
set -u
app="$1"; ws="$2"; out="$3"; prompt="$4"; original="$5"

MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!
echo "$pid" >"$out/pid.txt"

. "$(dirname "$0")/../window_script_lib.sh"
find_window

# Waits until the probe names $1 (a line starting with it); code $2 after
# $3 seconds.
probe_shows() {
  local deadline=$((SECONDS + $3))
  until grep -qs -- "^$1" "$out/probe.txt" || [ "$SECONDS" -ge "$deadline" ]; do
    still_running "$2" "waiting for $1"
    sleep 0.1
  done
  grep -qs -- "^$1" "$out/probe.txt" || fail "$2" "the window never showed \"$1\" within $3 s; it showed: $(shown)"
}

click_item() {
  settled_item "$1" "$2" "$3"
  click_at "$at_x" "$at_y"
}

xdotool windowfocus "$wid" 2>/dev/null

# 1. A slash command typed, its suggestion picked from the list: the pick
# completes the command into the box; sent (the conversation is still
# empty, so nothing is asked), it runs and the box is empty again.
click_item "prompt box" 11 30
sleep 0.4
xdotool type --delay 30 "/cle"
# The list follows the typed text (each letter changes what it offers and
# where the composer sits), so its row is picked once the box shows it all.
settled_item "prompt text:/cle" 11 20
click_item "slash:clear" 11 20
settled_item "prompt text:/clear " 11 10
click_item "Send" 11 10
deadline=$((SECONDS + 10))
while grep -qs "^prompt text:/cle" "$out/probe.txt" && [ "$SECONDS" -lt "$deadline" ]; do
  still_running 11 "the completed command was not sent"
  sleep 0.2
done
grep -qs "^prompt text:/cle" "$out/probe.txt" && fail 11 "the sent command stayed in the box; it showed: $(shown)"

# 2. A prompt whose run edits the file.
send_prompt() {
  click_item "prompt box" 12 30
  sleep 0.4
  xdotool key ctrl+a
  xdotool type --delay 20 "$prompt"
  settled_item "prompt text:$prompt" 12 10
  # The round Send button (a Ctrl+Enter typed by xdotool can reach the
  # window without its Control on a loaded machine).
  click_item "Send" 12 10
}
# Sent once the transcript holds it (a draft left in the box is saved too,
# under another key).
sent() { grep -qs -- "\"text\": \"$prompt\"" "$ws"/.mossvane/sessions/*.json; }
send_prompt
deadline=$((SECONDS + 30))
until sent || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 12 "the prompt was not sent"
  sleep 0.2
done
sent || fail 12 "the prompt was not sent within 30 s; the window shows: $(shown)"
# The first edit of a conversation may wait for the operator's review.
deadline=$((SECONDS + 60))
until [ "$(cat "$ws/notes.txt" 2>/dev/null)" != "$original" ] || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 13 "the run did not edit the file"
  if grep -qs "^ask option:Apply edit" "$out/probe.txt"; then
    click_item "ask option:Apply edit" 13 10
    sleep 0.5
  fi
  sleep 0.2
done
[ "$(cat "$ws/notes.txt")" != "$original" ] ||
  fail 13 "notes.txt unchanged 60 s after the prompt; it showed: $(shown); saved: $(cat "$ws"/.mossvane/sessions/*.json 2>/dev/null | head -c 4000)"
probe_shows "run status:Prompt finished" 13 60
cp "$ws/notes.txt" "$out/edited.txt"

# 3. "+" -> "Rewind..." -> "Rewind conversation here" on the prompt.
click_item "Attach" 14 20
click_item "Rewind..." 14 20
click_item "rewind turn:$prompt" 15 30
deadline=$((SECONDS + 30))
until [ "$(cat "$ws/notes.txt" 2>/dev/null)" = "$original" ] || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 16 "the rewind did not restore the file"
  sleep 0.2
done
[ "$(cat "$ws/notes.txt")" = "$original" ] || fail 16 "notes.txt not restored 30 s after the rewind; it showed: $(shown)"
deadline=$((SECONDS + 20))
until grep -qs -- "Conversation rewound to before:" "$ws"/.mossvane/sessions/*.json || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 16 "the rewind note was not saved"
  sleep 0.2
done
grep -qs -- "Conversation rewound to before:" "$ws"/.mossvane/sessions/*.json ||
  fail 16 "no saved chat holds the rewind note; it showed: $(shown)"
sleep 0.5
import -window "$wid" -depth 8 "$out/rewound.ppm" || fail 16 "screenshot after the rewind failed"

# 4. A long text pasted with Ctrl+V from another program's clipboard.
head -c 6000 /dev/zero | tr '\0' 'L' | xclip -selection clipboard -loops 3 &
clip=$!
sleep 0.5
click_item "prompt box" 17 20
sleep 0.4
xdotool key ctrl+v
probe_shows "Long paste attached as pasted-text.txt" 17 20
probe_shows "document:pasted-text.txt" 17 10
kill "$clip" 2>/dev/null
sleep 0.3
grep -qs "^prompt text:LLLL" "$out/probe.txt" && fail 17 "the pasted text stayed in the box"

# 5. Sent: the document goes with the prompt.
click_item "Send" 18 10
deadline=$((SECONDS + 20))
until grep -qs -- "pasted-text.txt" "$ws"/.mossvane/sessions/*.json || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 18 "the pasted document was not sent"
  sleep 0.2
done
grep -qs -- "pasted-text.txt" "$ws"/.mossvane/sessions/*.json || fail 18 "no saved turn carried the pasted document; it showed: $(shown)"

close_window 19
exit 0
