#!/usr/bin/env bash
# Pairs a phone in the real window under the virtual X server xvfb-run
# started: the status bar's phone chip opens the phone companion page, the
# switch turns the companion on, "Open Connect a phone…" opens the dialog,
# an https address is typed and a pairing code minted; the screenshot's QR
# is decoded with zbarimg, the decoded link's code is redeemed at "/pair"
# as a phone would, the paired phone's row is revoked, and its token is
# refused at "/watch". Every wait has a deadline; a missed one ends the
# script with a distinct code and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"

MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!

. "$(dirname "$0")/../window_script_lib.sh"
find_window

probe_line() { grep -s "^$1	" "$out/probe.txt" | head -n 1; }

wait_item 11 "Phone chip" 30
xdotool windowfocus "$wid" 2>/dev/null
settled_item "Phone chip" 11 20
click_item "Phone chip"
wait_item 12 "phone status: Off" 20
settled_item "Keep this desktop available for phone access" 12 20
click_item "Keep this desktop available for phone access"

# The companion comes up and names its address.
deadline=$((SECONDS + 30))
until grep -qs "^\[remote\] phone-watch server: http://127.0.0.1:" "$out/app.log" || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 13 "the companion did not start"
  sleep 0.1
done
addr=$(grep -s "^\[remote\] phone-watch server: " "$out/app.log" | head -n 1 | sed 's/^\[remote\] phone-watch server: //')
[ -n "$addr" ] || fail 13 "no phone-watch server line: $(cat "$out/app.log")"
echo "$addr" >"$out/address.txt"
wait_prefix 14 "phone status: Companion on" 20

# The page scrolls: the wheel over it brings step 3 up.
settled_item "Open Connect a phone…" 15 20
line=$(probe_line "phone status: Companion on — still needs a Tailscale HTTPS URL")
xdotool mousemove "$((X + $(echo "$line" | awk -F'\t' '{ printf "%d", $2 + 40 }')))" \
  "$((Y + $(echo "$line" | awk -F'\t' '{ printf "%d", $3 + 20 }')))"
page_bottom() { probe_line "settings_footer_close" | awk -F'\t' '{ printf "%d", $3 - 30 }'; }
button_bottom() { probe_line "Open Connect a phone…" | awk -F'\t' '{ printf "%d", $5 }'; }
deadline=$((SECONDS + 20))
while [ "$(button_bottom)" -gt "$(page_bottom)" ] 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
  still_running 15 "the page did not scroll"
  xdotool click 5
  sleep 0.2
done
settled_item "Open Connect a phone…" 15 20
click_item "Open Connect a phone…"
settled_item "Tailscale HTTPS URL" 16 20
click_item "Tailscale HTTPS URL"
sleep 0.2
xdotool type --delay 30 "https://studio.tail5e2.ts.net"
# The hint under the field comes and goes as the address is typed, moving
# the button below it: the button is read once the field holds it all.
wait_item 16 "text: https://studio.tail5e2.ts.net" 20
click_settled 17 "Generate 2-minute pairing QR" 20
settled_item "pairing QR" 18 20
sleep 0.5

# The phone's camera: the window's picture, decoded.
deadline=$((SECONDS + 20))
link=""
until [ -n "$link" ] || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 19 "no readable QR"
  import -window "$wid" "$out/window.png" 2>/dev/null
  link=$(zbarimg --quiet --raw "$out/window.png" 2>/dev/null | head -n 1)
  [ -n "$link" ] || sleep 0.3
done
[ -n "$link" ] || fail 19 "zbarimg found no QR in the window"
echo "$link" >"$out/qr.txt"

# The phone redeems the code at the companion.
code=$(echo "$link" | sed -n 's/.*[?&]pair=\([^&]*\).*/\1/p')
[ -n "$code" ] || fail 20 "no pairing code in $link"
status=$(curl -s -o "$out/pair.json" -w '%{http_code}' --max-time 10 -X POST \
  -H 'Content-Type: application/json' -d "{\"code\":\"$code\",\"name\":\"Pixel\"}" "$addr/pair")
echo "$status" >"$out/pair_status.txt"
[ "$status" = "200" ] || fail 20 "/pair answered $status: $(cat "$out/pair.json")"
token=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["token"])' "$out/pair.json")
cp "$ws/../config/mossvane/remote-devices.json" "$out/devices-paired.json" 2>/dev/null

# The operator looks back at the dialog (the pointer moves, the window
# draws) and finds the phone's row below the fold: the wheel brings it up.
deadline=$((SECONDS + 20))
until [ -n "$(centre "Revoke Pixel")" ] || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 21 "no Revoke Pixel"
  xdotool mousemove_relative -- 3 3
  sleep 0.2
  xdotool mousemove_relative -- -3 -3
  sleep 0.2
done
wait_item 21 "Revoke Pixel" 1
line=$(probe_line "pairing QR")
xdotool mousemove "$((X + $(echo "$line" | awk -F'\t' '{ printf "%d", ($2 + $4) / 2 }')))" \
  "$((Y + $(echo "$line" | awk -F'\t' '{ printf "%d", ($3 + $5) / 2 }')))"
revoke_top() { probe_line "Revoke Pixel" | awk -F'\t' '{ printf "%d", $3 }'; }
dialog_bottom() { probe_line "Done" | awk -F'\t' '{ printf "%d", $3 + 560 }'; }
deadline=$((SECONDS + 20))
while [ "$(revoke_top)" -gt "$(dialog_bottom)" ] 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
  still_running 22 "the dialog did not scroll"
  xdotool click 5
  sleep 0.2
done
settled_item "Revoke Pixel" 22 20
click_item "Revoke Pixel"
wait_item 23 "None yet. Generate a QR and scan it to pair this phone." 20

# The revoked token is refused.
watch=$(curl -s -o /dev/null -w '%{http_code}' --max-time 10 -H 'Connection: Upgrade' -H 'Upgrade: websocket' \
  -H 'Sec-WebSocket-Version: 13' -H 'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==' "$addr/watch?token=$token")
echo "$watch" >"$out/watch_status.txt"

click_item "Done"
sleep 0.5
close_window 24
exit 0
