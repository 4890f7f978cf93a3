#!/usr/bin/env bash
# Pairs a phone in the real window: the status bar's phone chip opens the
# phone companion page, the switch turns the companion on, "Open Connect a
# phone…" opens the dialog, an https address is typed and a pairing code
# minted; the window's QR is decoded with zbarimg, its code redeemed at
# "/pair" as a phone would, the paired phone's row revoked, and its token
# is then asked at "/watch" (the answer kept for the test).
# Arguments: the program, the project, the output folder.
set -u
app="$1"; ws="$2"; out="$3"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
phone.companion_on
echo "$phone_addr" >"$out/address.txt"
phone.make_qr "https://studio.tail5e2.ts.net"
phone.read_qr
echo "$phone_link" >"$out/qr.txt"
phone.pair "Pixel"
cp "$XDG_CONFIG_HOME/mossvane/remote-devices.json" "$out/devices-paired.json" 2>/dev/null

# The operator looks back at the dialog and finds the phone's row below
# the fold: the wheel over the QR brings it up.
phone.wait_row "Pixel"
pointer.rest_on "pairing QR"
dialog.scroll_into_frame "Revoke Pixel"
item.click "Revoke Pixel"
item.wait "None yet. Generate a QR and scan it to pair this phone."

# The revoked token is asked at "/watch".
curl -s -o /dev/null -w '%{http_code}' --max-time 10 -H 'Connection: Upgrade' -H 'Upgrade: websocket' \
  -H 'Sec-WebSocket-Version: 13' -H 'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==' \
  "$phone_addr/watch?token=$phone_token" >"$out/watch_status.txt"
item.click "Done"
window.close
