#!/usr/bin/env bash
# Drives one of three first-time moments in the real window and reads what
# it says on screen. Every wait has a deadline; a missed one ends the
# script with a distinct code and the reason on stderr.
#   deny:    a prompt meets the workspace's hooks question and is denied:
#            the run ends once, saying the operator declined the hooks, and
#            no run is counted for the agent.
#   command: a prompt asking to run a command goes to an agent that may
#            run it; the assignment and the finished run are drawn.
#   missing: the program is started on a folder that does not exist; the
#            folder is named in a notice.
# Arguments: the program, the mode, the folder to open, the output folder,
# the prompt (deny, command) or nothing.
set -u
app="$1"; mode="$2"; ws="$3"; out="$4"; prompt="${5:-}"

MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!
echo "$pid" >"$out/pid.txt"

. "$(dirname "$0")/../window_script_lib.sh"
find_window
xdotool windowfocus "$wid" 2>/dev/null

# The run status cards the last frame drew, one per line.
run_cards() { grep '^run status:' "$out/probe.txt" 2>/dev/null | cut -f1; }

case "$mode" in
  deny)
    send_prompt 11 "$prompt"
    wait_text 12 "This workspace has hooks" 60
    click_settled 13 "ask option:Deny" 20
    settled_item "run status:Prompt not sent" 13 30
    wait_text 14 "You declined this workspace's hooks" 20
    # One ending: the same frame holds no second card for the run.
    sleep 1
    cards=$(run_cards)
    [ "$(printf '%s\n' "$cards" | grep -c .)" = 1 ] || fail 15 "the denied run has these cards: $cards"
    read_screen
    _ocr find "Prompt ended" >/dev/null && fail 15 "a second \"Prompt ended\" card is drawn: $(screen_text)"
    _ocr find "hook refused" >/dev/null && fail 15 "the card blames a hook: $(screen_text)"
    # The model never saw the prompt: the agent is given no run for it.
    grep -qs '^progression card' "$out/probe.txt" && fail 15 "the denied prompt earned a run card: $(shown)"
    _ocr find "+1 run" >/dev/null && fail 15 "the denied prompt counted as a run: $(screen_text)"
    import -window "$wid" -depth 8 "$out/denied.png" 2>/dev/null
    ;;
  command)
    send_prompt 11 "$prompt"
    settled_item "run status:Prompt finished" 12 90
    # The assignment line: the new project's team ranks more than one
    # agent for the prompt, so the chat's agent is named over the others
    # (the test holds it against the saved chat). The reader can miss the
    # small line in one picture, so it reads again until the line is found
    # or 10 s have passed.
    deadline=$((SECONDS + 10))
    while :; do
      read_screen || fail 13 "the screen could not be read"
      _ocr line "Assigned to" >"$out/assigned.txt" 2>/dev/null
      [ -s "$out/assigned.txt" ] || [ "$SECONDS" -ge "$deadline" ] && break
      sleep 0.3
    done
    screen_text >"$out/screen.txt"
    import -window "$wid" -depth 8 "$out/command.png" 2>/dev/null
    ;;
  missing)
    settled_item "Folder not found" 11 60
    wait_text 12 "does not exist" 20
    wait_line 12 "does not exist" "ghostproject" 10
    import -window "$wid" -depth 8 "$out/missing.png" 2>/dev/null
    click_settled 13 "Got it" 20
    wait_gone 13 "Folder not found" 10
    ;;
esac
close_window 16
exit 0
