#!/usr/bin/env bash
# A phone follows the real window. The companion is switched on from the
# phone page and a pairing QR made in the connect-phone dialog; its code,
# read back from the window's picture with zbarimg, pairs a phone at
# "/pair". The address and token go to the test's phone
# ("$out/address.txt", "$out/token.txt"), which opens "/watch" and sends
# its prompt; the prompt must show in the transcript ("you: Phone: hello"
# in the probe), the reply be saved and reach the phone ("$out/phone_done"),
# and the phone's switch to planning show in the composer's mode chip.
# Arguments: the program, the project, the output folder, the reply the
# model streams.
set -u
app="$1"; ws="$2"; out="$3"; reply="$4"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
phone.companion_on
phone.make_qr "https://studio.tail5e2.ts.net"
phone.read_qr
phone.pair "Pixel"
item.click "Done"

# The phone connects with its token and sends its prompt.
echo "$phone_addr" >"$out/address.tmp" && mv "$out/address.tmp" "$out/address.txt"
echo "$phone_token" >"$out/token.tmp" && mv "$out/token.tmp" "$out/token.txt"
phone.wait_item "you: Phone: hello" 45
# The reply is saved with the chat and reaches the phone.
phone.wait_mirrored "$reply" 40
# The phone's SetMode "plan" shows in the composer's mode chip.
chip_mode() {
  awk -F'\t' -v m="· Plan" '{ n = length($1); k = length(m); if (n >= k && substr($1, n - k + 1) == m) { print $1; exit } }' \
    "$out/probe.txt" 2>/dev/null
}
_next_step
deadline=$((SECONDS + 20))
until [ -n "$(chip_mode)" ]; do
  [ "$SECONDS" -lt "$deadline" ] || fail "$_step_code" "the composer's chip never read \"· Plan\" after the phone's SetMode"
  still_running "$_step_code" "the phone's mode did not show"
  sleep 0.2
done
window.close
