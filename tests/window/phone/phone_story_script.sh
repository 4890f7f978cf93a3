#!/usr/bin/env bash
# The phone's story of two runs beside the desktop's. A phone is paired
# through the companion (as in the mirror test) and listens from the new,
# empty chat on; the desktop then sends two prompts. The first run edits a
# file and answers; the model's words after the run's hidden wrap-up prompt
# must not be drawn. The second run's only command is refused by the
# agent's posture (the project's team is one Scribe, documents only), then
# answered: it ends as needing attention with its reply drawn, and its
# row names the agent and the ways out.
# The second run's ending card is read again at the window's least size.
# The phone records what it heard and says it is done ("$out/phone_done").
# Arguments: the program, the project, the output folder, the two prompts,
# the first run's answer, the words after its wrap-up prompt, the second
# run's answer.
set -u
app="$1"; ws="$2"; out="$3"; first="$4"; second="$5"; answer="$6"; after="$7"; refused_answer="$8"
. "$(dirname "$0")/../window_script_lib.sh"
# The probe lists every run of drawn text too, for the ending card's check.
export MOSSVANE_TEST_PROBE_TEXTS=1

window.start
phone.companion_on
phone.make_qr "https://studio.tail5e2.ts.net"
phone.read_qr
phone.pair "Pixel"
item.click "Done"
# Settings closes, so the conversation is in view.
xdotool key Escape
item.wait_gone "nav:Data & Backup" 10
echo "$phone_addr" >"$out/address.tmp" && mv "$out/address.tmp" "$out/address.txt"
echo "$phone_token" >"$out/token.tmp" && mv "$out/token.tmp" "$out/token.txt"
_next_step
_wait_until 40 "the phone did not take the snapshot" test -e "$out/phone_ready"

composer.send "$first"
run.wait_card "Prompt finished" 90
# A full stop is easily lost to the reader: the words without it.
transcript.wait_text "${answer%.}" 20
screen.absent_text "${after%.}" "the reply to the hidden wrap-up prompt is shown as the answer"
window.shot first

composer.send "$second"
run.finish_allowing 1 90 "Prompt needs attention"
transcript.wait_texts 20 "${refused_answer%.}" "Prompt needs attention" "Every tool call in this run"
screen.absent_text "${after%.}" "the reply to the hidden wrap-up prompt is shown"
window.shot second
# The refused call's row, opened, says which agent ran the chat and the
# ways to one that may.
item.click "focus group:An action needs attention" 20
item.click_prefix "compact row:" 20
transcript.wait_texts 20 "Scribe ran this chat" "dispatch card"
window.shot refusal
# The ending card and the refusal at the window's least size: their words
# drawn, the probe kept for the test to judge.
window.resize 720 540
item.settle "run status:Prompt needs attention" 30
transcript.wait_texts 20 "Prompt needs attention" "Every tool call in this run"
window.keep_probe ending-least
window.shot ending_least
transcript.wait_texts 20 "Scribe ran this chat" "dispatch card"

# The phone has heard both runs end.
: >"$out/desktop_done"
_next_step
_wait_until 40 "the phone did not hear both runs end" test -e "$out/phone_done"
window.close
