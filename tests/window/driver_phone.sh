# The phone companion, as the operator and a phone meet it: the status
# bar's phone chip and its page (a settings page: the settings' steps
# serve it), the connect-phone dialog and its pairing QR, and the
# companion's own address, where a phone pairs. Sourced by
# window_script_lib.sh; each step fails with its own code.

# The companion's address once phone.companion_on has run.
phone_addr=""

# Opens the phone page from the status bar's chip, ticks its switch, and
# waits for the companion to name its address (in `phone_addr`) and the
# page to say it is on.
phone.companion_on() {
  item.wait "Phone chip" 30
  item.click "Phone chip"
  item.wait "phone status: Off"
  item.click "Keep this desktop available for phone access"
  _next_step
  local line="^\[remote\] phone-watch server: " deadline=$((SECONDS + 30))
  until grep -qs "${line}http://127.0.0.1:" "$out/app.log"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$_step_code" "the companion did not name its address within 30 s"
    still_running "$_step_code" "the companion did not start"
    sleep 0.1
  done
  phone_addr=$(grep -s "$line" "$out/app.log" | head -n 1 | sed "s/$line//")
  dialog.wait_prefix "phone status: Companion on" 20
}

# Scrolls the page to "Open Connect a phone…" (below its fold), opens the
# dialog, types the https address $1 and makes a pairing QR for it.
phone.make_qr() {
  dialog.settle "Open Connect a phone…"
  # The wheel over the page, just inside its status line.
  local x0 y0 footer
  read -r x0 y0 <<<"$(awk -F'\t' '$1 == "phone status: Companion on — still needs a Tailscale HTTPS URL" {
    print int($2), int($3); exit }' "$out/probe.txt")"
  xdotool mousemove "$((X + x0 + 40))" "$((Y + y0 + 20))"
  footer=$(awk -F'\t' '$1 == "settings_footer_close" { printf "%d", $3; exit }' "$out/probe.txt")
  dialog.scroll_until "Open Connect a phone…" bottom "$((footer - 30))"
  item.click "Open Connect a phone…"
  dialog.type "Tailscale HTTPS URL" "$1"
  # The hint under the field comes and goes as the address is typed,
  # moving the button below it: the button is read once the field holds it
  # all and the hint to serve one is gone.
  item.wait "text: $1"
  dialog.wait_none "If you have not served it yet: " 10
  item.click "Generate 2-minute pairing QR"
  dialog.settle "pairing QR"
}

# Reads the window's picture as a phone's camera would (zbarimg), for at
# most 20 s, into `phone_link`.
phone.read_qr() {
  _next_step
  local deadline=$((SECONDS + 20))
  phone_link=""
  until [ -n "$phone_link" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$_step_code" "zbarimg found no QR in the window within 20 s"
    still_running "$_step_code" "no readable QR"
    import -window "$wid" "$out/window.png" 2>/dev/null
    phone_link=$(zbarimg --quiet --raw "$out/window.png" 2>/dev/null | head -n 1)
    [ -n "$phone_link" ] || sleep 0.3
  done
}

# Redeems the QR's code at the companion's "/pair" as the phone named $1
# would; the answer's status goes to "$out/pair_status.txt" and must be
# 200; the phone's token is left in `phone_token`.
phone.pair() {
  _next_step
  local code status
  code=$(echo "$phone_link" | sed -n 's/.*[?&]pair=\([^&]*\).*/\1/p')
  [ -n "$code" ] || fail "$_step_code" "no pairing code in $phone_link"
  status=$(curl -s -o "$out/pair.json" -w '%{http_code}' --max-time 10 -X POST \
    -H 'Content-Type: application/json' -d "{\"code\":\"$code\",\"name\":\"$1\"}" "$phone_addr/pair")
  echo "$status" >"$out/pair_status.txt"
  [ "$status" = "200" ] || fail "$_step_code" "/pair answered $status: $(cat "$out/pair.json")"
  phone_token=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["token"])' "$out/pair.json")
}

# Waits up to $2 seconds for the item $1, failing at once when the test's
# phone reports a failure ("$out/phone_error.txt").
phone.wait_item() {
  _next_step
  local deadline=$((SECONDS + $2))
  until [ -n "$(centre "$1")" ]; do
    [ -e "$out/phone_error.txt" ] && fail "$_step_code" "the phone failed: $(cat "$out/phone_error.txt")"
    [ "$SECONDS" -lt "$deadline" ] || fail "$_step_code" "no $1 within $2 s; the window shows: $(shown)"
    still_running "$_step_code" "no $1"
    sleep 0.2
  done
}

# Waits up to $2 seconds until a saved chat holds $1 and the test's phone
# has heard the run out ("$out/phone_done"), failing at once when the
# phone reports a failure.
phone.wait_mirrored() {
  _next_step
  local deadline=$((SECONDS + $2))
  until grep -qsF -- "$1" "$ws"/.mossvane/sessions/*.json && [ -e "$out/phone_done" ]; do
    [ -e "$out/phone_error.txt" ] && fail "$_step_code" "the phone failed: $(cat "$out/phone_error.txt")"
    [ "$SECONDS" -lt "$deadline" ] || {
      grep -qsF -- "$1" "$ws"/.mossvane/sessions/*.json || fail "$_step_code" "no saved chat held the reply"
      fail "$_step_code" "the phone did not hear the reply"
    }
    still_running "$_step_code" "the reply was not saved and mirrored"
    sleep 0.2
  done
}

# Waits up to 20 s for the dialog to list the paired phone $1 (its
# "Revoke $1" button): the window shows a new phone without waiting for
# the operator's next input.
phone.wait_row() { _next_step; wait_item "$_step_code" "Revoke $1" 20; }
