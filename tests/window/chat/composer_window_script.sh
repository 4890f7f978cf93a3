#!/usr/bin/env bash
# Drives the composer: types a slash command and picks its suggestion,
# sends a plain turn, then a prompt whose scripted run edits a file,
# rewinds the conversation from the "+" menu's "Rewind..." (the file comes
# back, the transcript is cut and the note says so), then pastes a long text with Ctrl+V from an
# xclip owner, waits for it to be attached as a document and sends it.
# Arguments: the program, the project, the output folder, the prompt, the
# edited file's original text, the plain turn's prompt.
set -u
app="$1"; ws="$2"; out="$3"; prompt="$4"; original="$5"; alpha="$6"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
# 1. A slash command typed, its suggestion picked from the list: the pick
# completes the command into the box; sent (the conversation is still
# empty, so nothing is asked), it runs and the box is empty again. The
# list follows the typed text, so its row is picked once the box shows it
# all.
composer.type "/cle"
item.click "slash:clear"
item.settle "prompt text:/clear " 10
composer.click_send "/cle"

# 2. A plain turn the model answers, kept through the rewind below.
composer.type "$alpha"
composer.click_send "$alpha"
chat.wait_reply_to "$alpha" "Noted turn ALPHA." 60

# 3. A prompt whose run edits the file; the first edit of a conversation
# may wait for the operator's review. Sent once the transcript holds it (a
# draft left in the box is saved too, under another key).
composer.type "$prompt"
composer.click_send "$prompt"
chat.wait_saved "\"text\": \"$prompt\"" 30
run.finish_allowing 2 90
[ "$(cat "$ws/notes.txt")" != "$original" ] || fail 13 "notes.txt unchanged after the run; it showed: $(shown)"
cp "$ws/notes.txt" "$out/edited.txt"

# 4. "+" -> "Rewind..." -> "Rewind conversation here" on the prompt.
item.click "Attach"
item.click "Rewind..."
item.click "rewind turn:$prompt" 30
deadline=$((SECONDS + 30))
until [ "$(cat "$ws/notes.txt" 2>/dev/null)" = "$original" ]; do
  [ "$SECONDS" -lt "$deadline" ] || fail 16 "notes.txt not restored 30 s after the rewind; it showed: $(shown)"
  still_running 16 "the rewind did not restore the file"
  sleep 0.2
done
chat.wait_saved "Conversation rewound to before:" 20
window.shot rewound

# 5. A long text pasted with Ctrl+V from another program's clipboard.
head -c 6000 /dev/zero | tr '\0' 'L' | xclip -selection clipboard -loops 4 &
clip=$!
# The clipboard is another program's once xclip holds it (that read is
# one of the four it serves).
deadline=$((SECONDS + 10))
until [ "$(xclip -selection clipboard -o 2>/dev/null | head -c 4)" = LLLL ]; do
  [ "$SECONDS" -lt "$deadline" ] || fail 17 "xclip did not take the clipboard within 10 s"
  sleep 0.1
done
composer.paste
item.wait_prefix "Long paste attached as pasted-text.txt" 20
item.wait_prefix "document:pasted-text.txt" 10
kill "$clip" 2>/dev/null
item.settle "document:pasted-text.txt" 10
item.absent_prefix "prompt text:LLLL" "the pasted text stayed in the box"

# 6. Sent: the document goes with the prompt, and the run answers (its
# request is the one the test reads).
item.click "Send" 10
chat.wait_saved "pasted-text.txt" 20
chat.wait_saved "Updated the notes." 60
window.close
