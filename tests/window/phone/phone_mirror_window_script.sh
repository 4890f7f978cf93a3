#!/usr/bin/env bash
# A phone follows the real window under the virtual X server xvfb-run
# started. The companion is switched on from the phone page and a pairing
# QR made in the connect-phone dialog; its code, read back from the
# window's picture with zbarimg, pairs a phone at "/pair". The token goes to
# the test's phone ("$out/token.txt"), which opens "/watch" and sends its
# prompt; the script waits for the prompt in the transcript ("you: Phone:
# hello" in the probe), the reply in the session file and the phone's
# report ("$out/phone_done"), then closes the window. Every wait has a
# deadline; a missed one ends the script with a distinct code and the
# reason on stderr.
# Arguments: the program, the workspace folder, the output folder, the
# reply the model streams.
set -u
app="$1"; ws="$2"; out="$3"; reply="$4"

MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!

. "$(dirname "$0")/../window_script_lib.sh"
find_window

probe_line() { grep -s "^$1	" "$out/probe.txt" | head -n 1; }

# The companion comes up from the phone page's switch.
wait_item 11 "Phone chip" 30
xdotool windowfocus "$wid" 2>/dev/null
settled_item "Phone chip" 11 20
click_item "Phone chip"
wait_item 12 "phone status: Off" 20
settled_item "Keep this desktop available for phone access" 12 20
click_item "Keep this desktop available for phone access"
deadline=$((SECONDS + 30))
until grep -qs "^\[remote\] phone-watch server: http://127.0.0.1:" "$out/app.log" || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 13 "the companion did not start"
  sleep 0.1
done
addr=$(grep -s "^\[remote\] phone-watch server: " "$out/app.log" | head -n 1 | sed 's/^\[remote\] phone-watch server: //')
[ -n "$addr" ] || fail 13 "no phone-watch server line: $(cat "$out/app.log")"
wait_prefix 14 "phone status: Companion on" 20

# The connect-phone dialog sits below the page's fold.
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
# The typed https address is taken once the hint to serve one is gone.
deadline=$((SECONDS + 10))
while grep -qs "^If you have not served it yet: " "$out/probe.txt" && [ "$SECONDS" -lt "$deadline" ]; do
  still_running 17 "the address was not taken"
  sleep 0.1
done
grep -qs "^If you have not served it yet: " "$out/probe.txt" &&
  fail 17 "the typed address was not taken; the window shows: $(shown)"
settled_item "Generate 2-minute pairing QR" 17 20
click_item "Generate 2-minute pairing QR"
wait_item 18 "pairing QR" 20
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
code=$(echo "$link" | sed -n 's/.*[?&]pair=\([^&]*\).*/\1/p')
[ -n "$code" ] || fail 20 "no pairing code in $link"
status=$(curl -s -o "$out/pair.json" -w '%{http_code}' --max-time 10 -X POST \
  -H 'Content-Type: application/json' -d "{\"code\":\"$code\",\"name\":\"Pixel\"}" "$addr/pair")
[ "$status" = "200" ] || fail 20 "/pair answered $status: $(cat "$out/pair.json")"
token=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["token"])' "$out/pair.json")
settled_item "Done" 21 20
click_item "Done"

# The phone connects with its token and sends its prompt.
echo "$addr" >"$out/address.tmp" && mv "$out/address.tmp" "$out/address.txt"
echo "$token" >"$out/token.tmp" && mv "$out/token.tmp" "$out/token.txt"
deadline=$((SECONDS + 45))
until grep -qs "^you: Phone: hello	" "$out/probe.txt" || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 22 "the phone's prompt did not show"
  [ -e "$out/phone_error.txt" ] && fail 22 "the phone failed: $(cat "$out/phone_error.txt")"
  sleep 0.2
done
grep -qs "^you: Phone: hello	" "$out/probe.txt" || fail 22 "no \"Phone: hello\" in the transcript within 45 s"

# The reply is saved with the chat and reaches the phone.
deadline=$((SECONDS + 40))
until { grep -qs -- "$reply" "$ws"/.mossvane/sessions/*.json && [ -e "$out/phone_done" ]; } ||
  [ "$SECONDS" -ge "$deadline" ]; do
  still_running 23 "the reply was not saved and mirrored"
  [ -e "$out/phone_error.txt" ] && fail 23 "the phone failed: $(cat "$out/phone_error.txt")"
  sleep 0.2
done
grep -qs -- "$reply" "$ws"/.mossvane/sessions/*.json || fail 23 "no session file held the reply"
[ -e "$out/phone_done" ] || fail 23 "the phone did not hear the reply"

# The phone's SetMode "plan" shows in the composer's mode chip.
chip_mode() {
  awk -F'\t' -v m="· Plan" '{ n = length($1); k = length(m); if (n >= k && substr($1, n - k + 1) == m) { print $1; exit } }' \
    "$out/probe.txt" 2>/dev/null
}
deadline=$((SECONDS + 20))
until [ -n "$(chip_mode)" ] || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 24 "the phone's mode did not show"
  sleep 0.2
done
[ -n "$(chip_mode)" ] || fail 24 "the composer's chip never read \"· Plan\" after the phone's SetMode"

close_window 25
exit 0
