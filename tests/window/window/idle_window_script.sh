#!/usr/bin/env bash
# Counts the frames the real window draws while nobody touches it, in one
# state a new user passes through (or two that follow each other):
#   welcome     the first-run set-up of a fresh profile;
#   chat        the project after one exchange, the agent column shown;
#   memory      the memory centre's flat map, then its 3D view;
#   settings    the Settings window;
#   terminal    the terminal with an idle shell;
#   board       the mission board.
#   question    a run waiting on the operator's answer (its risky
#               command's question), with the memory centre's 3D view in
#               front (question_3d), then Source Control (question_scm);
#               the question is answered before the window closes.
#   source      calc.py opened through quick open, the keys then in the
#               composer; the same file after a click in its text, where
#               only the caret's blink may draw (source_caret);
#   source_lsp  calc.c the same way, with its language server running;
#   markdown    notes.md opened with its preview window;
#   chats       three chats after an exchange each, the first one's command
#               having waited on its approval (allowed from the question),
#               and the MCP server its call started (named by the
#               IDLE_MCP_MARKER its command line carries, when set) running;
#   soak        a stretch of use pressed together, in rounds until
#               SOAK_SECONDS (30 by default) have passed: files opened and
#               the last one closed, a chat exchange (a new chat in each of
#               the first three rounds), a command in the terminal, the
#               board with its stalled campaign, the memory centre and
#               Settings looked at; the resident memory after each round
#               goes to memory.txt ("round<TAB>seconds<TAB>kB").
# The state is reached with keys and clicks on probed items; then the
# pointer leaves the window, the window is given up to 8 s to fall quiet,
# and the frame counter of the probe file is read before and after 10 s of
# no input. One "state<TAB>frames" line per counted state goes to
# frames.txt, which the test judges (and the CPU share of those 10 s to
# cpu.txt, for the record); what asked for the frames seen meanwhile goes to
# wakes-<state>.txt. A window that never falls quiet is still
# counted, and its frames fail the test.
# Every wait has a deadline; a missed one ends the script with a distinct
# code and the reason on stderr. Each step is noted with the script's clock
# in steps.txt, so a run that overstays its time says where it was.
# Arguments: the program, the workspace folder, the output folder, the
# state, and for "chat" the prompt and the reply the model streams.
set -u
app="$1"; ws="$2"; out="$3"; state="$4"; prompt="${5:-}"; reply="${6:-}"

. "$(dirname "$0")/../window_script_lib.sh"

window.start
: >"$out/frames.txt"
: >"$out/steps.txt"
step() { printf '%s\t%s\n' "$SECONDS" "$1" >>"$out/steps.txt"; }
step "window shown"
frame.rest_away

# Opens file $2 through quick open (Ctrl+P, its name, Return) and waits
# for its text to be drawn; code $1 otherwise.
open_file() {
  step "opening $2"
  settled_item "prompt box" "$1" 40
  xdotool key ctrl+p
  wait_prefix "$1" "palette query" 10
  xdotool type --delay 20 "$2"
  wait_prefix "$1" "palette row: $2" 20
  xdotool key Return
  settled_item "editor text coloured" "$1" 30
}

# Sends prompt $2 from the composer, noted in steps.txt (the composer's
# step has its own code; $1 is the caller's, kept for the reading).
send_chat() {
  step "sending $2"
  composer.send "$2"
}

case "$state" in
welcome)
  settled_item "Start working" 11 40
  frame.count_idle welcome
  # The set-up holds the window until it is finished.
  click_item "Start working"
  wait_gone 12 "Start working" 10
  ;;
chat)
  step "sending the prompt"
  composer.send "$prompt"
  run.wait_card "Prompt finished" 40
  grep -qs -- "$reply" "$ws"/.mossvane/sessions/*.json || fail 14 "the reply was not saved with the chat"
  step "reply saved"
  frame.count_idle chat
  ;;
memory)
  step "opening the memory centre"
  settled_item "Memory" 15 40
  click_item "Memory"
  settled_item "memory graph" 15 40
  frame.count_idle memory_map
  click_item "3D"
  settled_item "brain view" 16 30
  frame.count_idle memory_3d
  ;;
settings)
  step "opening Settings"
  settled_item "settings_button" 17 40
  click_item "settings_button"
  settled_item "settings_footer_close" 17 20
  frame.count_idle settings
  xdotool key Escape
  wait_gone 18 "settings_footer_close" 10
  ;;
terminal)
  step "opening the terminal"
  settled_item "prompt box" 19 40
  xdotool key ctrl+grave
  wait_item 19 "terminal_canvas" 20
  settled_item "terminal_canvas" 19 10
  click_item "terminal_canvas"
  xdotool type --delay 20 "echo ready > idle-ready.txt"
  xdotool key Return
  deadline=$((SECONDS + 20))
  until [ -s "$ws/idle-ready.txt" ] || [ "$SECONDS" -ge "$deadline" ]; do
    still_running 20 "waiting for the shell"
    sleep 0.1
  done
  [ -s "$ws/idle-ready.txt" ] || fail 20 "the shell ran no command within 20 s"
  frame.count_idle terminal
  ;;
board)
  step "opening the board"
  settled_item "Missions" 22 40
  click_item "Missions"
  settled_item "Blueprint canvas" 22 20
  frame.count_idle board
  ;;
question)
  step "sending the prompt whose command asks"
  composer.send "$prompt"
  settled_item "ask option:Allow once" 61 60
  click_settled 62 "Memory" 40
  settled_item "memory graph" 62 40
  click_item "3D"
  settled_item "brain view" 63 30
  frame.count_idle question_3d
  click_settled 64 "SourceControl" 20
  settled_item "Commit message" 64 20
  frame.count_idle question_scm
  click_settled 65 "ask option:Allow once" 20
  wait_gone 65 "ask option:Allow once" 20
  ;;
source | source_lsp)
  [ "$state" = source ] && file=calc.py || file=calc.c
  open_file 23 "$file"
  if [ "$state" = source_lsp ]; then
    # The header names the server's features once it is found; its first
    # answers (the file's diagnostics) come while the window falls quiet.
    wait_prefix 24 "lsp:LSP" 60
  fi
  click_item "prompt box"
  frame.count_idle "$state"
  if [ "$state" = source ]; then
    click_settled 25 "editor text coloured" 10
    frame.count_idle source_caret
  fi
  ;;
markdown)
  open_file 26 notes.md
  click_settled 27 "Open preview" 10
  settled_item "md_preview_window" 27 20
  click_item "prompt box"
  frame.count_idle markdown
  ;;
chats)
  send_chat 41 "First chat: clean the build folder"
  click_settled 41 "ask option:Allow once" 60
  chat.wait_replies "Done here." 1
  # The project's MCP server the first chat called runs on.
  if [ -n "${IDLE_MCP_MARKER:-}" ]; then
    pgrep -f -- "$IDLE_MCP_MARKER" >/dev/null || fail 43 "the MCP server the first chat called is not running"
  fi
  for n in 2 3; do
    click_settled 42 "New agent chat in this project" 20
    settled_item "chat tile:New chat" 42 20
    send_chat 42 "Chat number $n"
    chat.wait_replies "Done here." "$n"
  done
  frame.count_idle chats
  ;;
soak)
  # Rounds of the use a half-hour holds, pressed together, until
  # SOAK_SECONDS have passed (at least one round).
  soak_end=$((SECONDS + ${SOAK_SECONDS:-30}))
  round=0
  : >"$out/memory.txt"
  while [ "$round" -eq 0 ] || [ "$SECONDS" -lt "$soak_end" ]; do
    round=$((round + 1))
    step "soak round $round"
    # Files opened in turn (each in the tab a quick open lends), the last
    # one closed by its tab's cross.
    for f in calc.py notes.md calc.c; do open_file 51 "$f"; done
    click_settled 51 "close:calc.c" 10
    wait_gone 51 "close:calc.c" 10
    # A chat: a new one in each of the first three rounds, then more
    # exchanges in the last.
    if [ "$round" -gt 1 ] && [ "$round" -le 3 ]; then
      click_settled 55 "New agent chat in this project" 20
      settled_item "chat tile:New chat" 55 20
    fi
    send_chat 55 "Soak round $round"
    chat.wait_reply_to "Soak round $round" "Done here."
    # The terminal: a command, then the terminal hidden again.
    step "terminal in round $round"
    xdotool key ctrl+grave
    wait_item 56 "terminal_canvas" 20
    click_settled 56 "terminal_canvas" 10
    xdotool type --delay 20 "echo round $round >> soak-terminal.txt"
    xdotool key Return
    deadline=$((SECONDS + 20))
    until [ "$(grep -c "^round $round\$" "$ws/soak-terminal.txt" 2>/dev/null)" = 1 ] || [ "$SECONDS" -ge "$deadline" ]; do
      still_running 56 "waiting for the shell in round $round"
      sleep 0.1
    done
    [ "$(grep -c "^round $round\$" "$ws/soak-terminal.txt" 2>/dev/null)" = 1 ] ||
      fail 56 "the shell ran no command in round $round"
    xdotool key ctrl+grave
    wait_gone 56 "terminal_canvas" 20
    # The panels: the board with its campaign, the memory centre, Settings.
    click_settled 52 "Missions" 20
    settled_item "Blueprint canvas" 52 20
    click_settled 53 "Memory" 20
    settled_item "memory graph" 53 30
    click_settled 54 "Files" 20
    click_settled 57 "settings_button" 20
    settled_item "settings_footer_close" 57 20
    xdotool key Escape
    wait_gone 57 "settings_footer_close" 10
    # The program's resident memory after each round, for the record.
    printf '%s\t%s\t%s\n' "$round" "$SECONDS" "$(awk '$1 == "VmRSS:" { print $2 }' "/proc/$pid/status")" \
      >>"$out/memory.txt"
  done
  step "soak ended after $round rounds"
  click_item "prompt box"
  frame.count_idle soak
  ;;
*)
  fail 2 "no such state: $state"
  ;;
esac

step "closing"
close_window 30
exit 0
