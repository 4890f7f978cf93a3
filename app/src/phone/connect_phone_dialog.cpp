/*
 * Draws the phone dialog: a header with its two closing buttons above a scroll area that holds the
 * home screen name and one of two faces. The managed face is drawn when the state has a
 * `cloud_phone_url`, the direct one otherwise. Edits go straight into `ctx.state`, raise
 * `ctx.changed` where it is given, and drop the cached QR images whose link they alter, which
 * later drawing builds again. The scroll area's height is measured in one frame and used in the
 * next.
 */
#include "phone/connect_phone_dialog.hpp"

#include <algorithm>

#include "remote/connection_info.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

// The scroll area's content height of the last frame, so the area is as
// high as what it holds, up to its limit.
float g_dialog_content_height = 0;

// Moves right by half the spare width: 200 in an area of 430 starts 115 in. A body wider than the
// area starts at the left edge. The group keeps the body's later lines at the same indent.
void centred(float width, const std::function<void()>& body) {
  const float avail = ImGui::GetContentRegionAvail().x;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - width) * 0.5f));
  ImGui::BeginGroup();
  body();
  ImGui::EndGroup();
}

// The width is capped at the area's, so a long text starts at the left edge. The copy gives
// `CalcTextSize` the terminated string that a view need not have.
void centred_phone_text(std::string_view text, Rgba colour) {
  const std::string s(text);
  const float w = std::min(ImGui::CalcTextSize(s.c_str()).x, ImGui::GetContentRegionAvail().x);
  centred(w, [&] { phone_text(text, colour); });
}

void qr_image(const std::pair<ImTextureID, int>& texture, float side, const char* probe) {
  ImGui::Image(texture.first, ImVec2(side, side));
  probe_last_item(probe);
}

// The name is part of the pairing, relay room and managed links alike, so an edit empties all the
// QR caches and not just one.
void home_screen_name(ConnectPhoneDialogContext& ctx) {
  phone_small_weak("Home screen name");
  if (phone_field("Home screen name", ctx.state.phone_home_name, ctx.host_label)) {
    if (ctx.changed) *ctx.changed = true;
    ctx.state.empty_qr_caches();
    if (ctx.set_home_screen_name) ctx.set_home_screen_name(ctx.state.phone_home_name);
  }
  const auto [local, relay] = companion::home_screen_titles(ctx.state.phone_home_name);
  phone_weak("Android will show " + local + " or " + relay +
             " (about 12 characters). Leave blank to use this computer's name.");
}

// The pairing QR needs both a minted code and an acceptable address, and the two may be given in
// either order. Without a store the pairing controls are still drawn, but clicks on them change
// nothing.
void direct_face(ConnectPhoneDialogContext& ctx) {
  ConnectPhoneState& st = ctx.state;
  phone_text(
      "Pair once, then use the installed phone companion to watch runs, answer asks, steer, or stop an agent "
      "while you are away from the desktop.",
      widget_colours().text);
  phone_space(8);
  phone_card([] {
    phone_strong("Recommended path: Tailscale");
    phone_weak(
        "Mossvane only listens on 127.0.0.1. Tailscale Serve publishes it privately inside your tailnet over "
        "HTTPS; it does not open a public inbound port.");
  });
  phone_space(8);

  phone_small_weak("Tailscale HTTPS URL");
  if (phone_field("Tailscale HTTPS URL", st.remote_public_url, "https://my-desktop.tailnet-name.ts.net")) {
    if (ctx.changed) *ctx.changed = true;
    // The address is part of the link. The code is kept, so the next QR carries the same code with
    // the new address.
    st.pairing_qr.empty();
  }
  // Taken after the field, so the hint, the refusal and the link below follow an edit in the same
  // frame.
  const std::string base = pairing_base_address(st.remote_public_url);
  if (needs_serve_hint(base)) {
    const std::string hint = "If you have not served it yet: " + tailscale_serve_line(ctx.port);
    phone_weak(hint);
    probe_last_item(hint);
  }

  phone_space(8);
  if (plain_button("Generate 2-minute pairing QR") && ctx.store) {
    // The new code replaces the one held in the state, and the QR made for the old one goes with
    // it.
    st.pairing_code = ctx.store->mint_pairing_code();
    st.pairing_qr.empty();
  }
  // With a code there are three outcomes: no address asks for one, a refused address shows the
  // reason, and otherwise the QR is drawn.
  if (st.pairing_code) {
    if (base.empty()) {
      phone_space(6);
      phone_text("Enter your Tailscale URL above to build the QR.", kPhoneAmber);
      probe_last_item("Enter your Tailscale URL above to build the QR.");
    } else if (const auto refusal = pairing_address_refusal(base)) {
      phone_space(6);
      phone_text(*refusal, kPhoneAmber);
      probe_last_item(*refusal);
    } else {
      const std::string link =
          companion::pairing_url_with_host(base + "/?pair=" + *st.pairing_code, st.phone_home_name);
      update_cached_qr(st.pairing_qr, link, ctx.textures);
      if (const auto texture = cached_qr_texture(st.pairing_qr, ctx.textures)) {
        phone_space(8);
        // The height left after 250 counts as at least 160, then 360, the texture's own size and
        // the free width cap it. A window 500 high allows 250, one of 400 gives 150 and so 160,
        // and one of 700 gives 450 and so 360. The texture is never enlarged.
        const float side =
            std::min({std::max(ctx.window_height - 250.0f, 160.0f), 360.0f, static_cast<float>(texture->second),
                      ImGui::GetContentRegionAvail().x});
        centred(side, [&] {
          qr_image(*texture, side, "pairing QR");
          phone_space(4);
        });
        centred_phone_text("Scan on the phone. The code is single-use and expires in 2 minutes.",
                     widget_colours().weak_text);
      }
    }
  }

  phone_space(8);
  ImGui::Separator();
  // A copy for the checkbox, read from the store each frame. Without a store it shows as ticked.
  bool required = ctx.store ? ctx.store->pairing_required() : true;
  if (ImGui::Checkbox("Require pairing before phones can connect", &required) && ctx.store) {
    // The devices are saved only if the store returns true for the change.
    if (ctx.store->set_require_auth(required) && ctx.save_paired_devices) ctx.save_paired_devices();
  }
  probe_last_item("Require pairing before phones can connect");
  if (ImGui::IsItemHovered()) {
    show_tooltip(
        "When on, /watch rejects browsers without a paired device token. Pair your phone first, then enable this "
        "before using any network path you do not fully trust.");
  }
  // Asked again after the checkbox, so the sentence tells what the store now holds and not what
  // was clicked.
  const bool in_force = ctx.store ? ctx.store->pairing_required() : true;
  const char* protection = in_force ? "Protection is on: unpaired phones see a pairing-required connection message."
                                    : "Protection is off: anyone who can reach this URL can open the companion. "
                                      "This is usually okay only on your private tailnet while you are setting up.";
  phone_weak(protection);
  probe_last_item(protection);

  phone_space(8);
  ImGui::Separator();
  phone_small_weak("Notifications with ntfy (optional)");
  if (phone_field("ntfy topic", st.remote_ntfy_topic, "e.g. mossvane-ax9f2 (pick something unguessable)")) {
    if (ctx.ntfy) companion::set_ntfy_topic(*ctx.ntfy, st.remote_ntfy_topic);
    if (ctx.changed) *ctx.changed = true;
  }
  if (plain_button("Send test")) {
    // Set again before sending, so `ctx.ntfy` has the topic shown in the field even if it was not
    // edited in this dialog.
    if (ctx.ntfy) companion::set_ntfy_topic(*ctx.ntfy, st.remote_ntfy_topic);
    // Every subscription: a test must reach a phone whatever its rules.
    notify_phone_status(ctx.notify, PhoneNotificationKind::Every, "Mossvane",
                        "Test notification \xE2\x80\x94 push works.");
  }
  ImGui::SameLine();
  phone_weak("Install ntfy on the phone, subscribe to this exact topic, then send a test.");
  const std::string ntfy_host = ctx.ntfy ? ctx.ntfy->base_address() : std::string("ntfy.sh");
  std::string host = ntfy_host;
  if (const auto scheme = host.find("://"); scheme != std::string::npos) host = host.substr(scheme + 3);
  while (!host.empty() && host.back() == '/') host.pop_back();
  phone_weak(
      "Use a random, unguessable topic. Anyone who knows the topic name can receive its notifications on " + host +
      ".");

  phone_space(8);
  ImGui::Separator();
  phone_small_weak("Cloud Relay (no Tailscale on the phone)");
  phone_weak(
      "Use the endpoint of a managed cloud relay or of a relay you deployed yourself. The desktop dials out and "
      "the phone joins the same protected room. Until an endpoint is configured, this path stays offline.");
  if (phone_field("Relay URL", st.remote_relay_url, "https://relay.example.com")) {
    if (ctx.changed) *ctx.changed = true;
    st.relay_room_qr.empty();
  }
  // Without a room link the QR, the link text and the note on restarting are all left out.
  if (const std::optional<std::string> room = relay_room_link(st)) {
    const std::string link = companion::pairing_url_with_host(*room, st.phone_home_name);
    update_cached_qr(st.relay_room_qr, link, ctx.textures);
    if (const auto texture = cached_qr_texture(st.relay_room_qr, ctx.textures)) {
      phone_space(6);
      const float side = static_cast<float>(texture->second);
      centred(side, [&] { qr_image(*texture, side, "relay room QR"); });
      centred_phone_text("Scan to join the relay room. Keep this link private.", widget_colours().weak_text);
    }
    // Drawn even when there is no texture, so the link can still be selected by hand.
    selectable_text("##relay-room-link", link, widget_colours().text, true);
    phone_weak(
        "Changing the relay URL takes effect after a restart. Rotate the room/key in settings if a link was shared "
        "too widely.");
  }

  phone_space(6);
  phone_small_weak("Paired devices");
  // The loop runs over its own list, so revoking a device inside it does not disturb the
  // iteration.
  const auto devices = ctx.store ? ctx.store->paired_device_list()
                                 : std::vector<std::pair<std::string, std::string>>{};
  if (devices.empty()) {
    phone_weak("None yet. Generate a QR and scan it to pair this phone.");
    probe_last_item("None yet. Generate a QR and scan it to pair this phone.");
  }
  for (const auto& [id, name] : devices) {
    // Two devices may have the same name; the id keeps their Revoke buttons apart.
    ImGui::PushID(id.c_str());
    phone_strong(name);
    align_right(ImGui::CalcTextSize("Revoke").x + ImGui::GetStyle().FramePadding.x * 2);
    if (plain_button("Revoke") && ctx.store) {
      // Saved only when the store reports that the device was revoked.
      if (ctx.store->revoke_paired_device(id) && ctx.save_paired_devices) ctx.save_paired_devices();
    }
    if (item_probe_on()) probe_last_item("Revoke " + name);
    ImGui::PopID();
  }
}

// Needs `cloud_phone_url` to be set, since it is read below without a test; the dialog picks this
// face only then. A connected phone gets a card with Done, otherwise the QR is shown.
void managed_face(ConnectPhoneDialogContext& ctx) {
  ConnectPhoneState& st = ctx.state;
  const ManagedStatus status = managed_relay_status(ctx.phone_connected, ctx.relay_link, ctx.last_drop);
  // Red has a shade of its own in this dialog; the other tones use the shared colours.
  const Rgba colour = status.tone == PhoneTone::Red ? kDialogRed : tone_colour(status.tone);
  const char32_t icon = status.icon == ManagedIcon::PhoneConnected ? 0xE184
                        : status.icon == ManagedIcon::Relay        ? 0xE1AE
                                                                   : 0xE094;
  CardLook look;
  look.stroke = colour;
  look.stroke_width = 1.5f;
  look.pad_x = look.pad_y = 6.0f;
  look.radius = ImGui::GetStyle().WindowRounding;
  phone_card(
      [&] {
        phone_glyph(icon, 20.0f, colour);
        ImGui::SameLine();
        ImGui::BeginGroup();
        phone_strong(status.title, colour);
        probe_last_item("relay status: " + status.title);
        phone_text(status.text, widget_colours().text);
        ImGui::EndGroup();
      },
      look);

  const std::string link = companion::pairing_url_with_host(*st.cloud_phone_url, st.phone_home_name);
  if (ctx.phone_connected) {
    phone_space(10);
    phone_card([&] {
      phone_glyph(0xE1E0, 16.0f, kPhoneGreen);
      ImGui::SameLine();
      phone_text("Secure relay session is active", widget_colours().text);
      align_right(ImGui::CalcTextSize("Done").x + ImGui::GetStyle().FramePadding.x * 2);
      // The part after ## is not drawn but gives this button an id different from the header's
      // Done. The width above is therefore measured on "Done" alone.
      if (plain_button("Done##session") && ctx.close) *ctx.close = true;
    });
  } else {
    update_cached_qr(st.cloud_relay_qr, link, ctx.textures);
    phone_space(10);
    if (const auto texture = cached_qr_texture(st.cloud_relay_qr, ctx.textures)) {
      // The free width less 20 counts as at least 160, then the texture's size and 252 cap it.
      // With a texture of 300, a width of 200 gives 180, and one of 450 gives 430 and so 252.
      const float side = std::min({static_cast<float>(texture->second),
                                   std::max(ImGui::GetContentRegionAvail().x - 20.0f, 160.0f), 252.0f});
      centred(side, [&] { qr_image(*texture, side, "managed relay QR"); });
      phone_space(6);
      centred_phone_text("Open your phone camera and scan this code", widget_colours().strong_text);
      phone_weak(
          "No account, app install, or pasted code is required. This link expires automatically and can only be "
          "used once.");
    }
    // The status card follows the relay without input.
    if (ctx.waker) ctx.waker->request_repaint_after(400);
  }
  phone_space(8);
  // Closed the first time only; setting it on each frame would shut the section again as soon as
  // the user opened it.
  ImGui::SetNextItemOpen(false, ImGuiCond_Once);
  if (ImGui::CollapsingHeader("Connection details##managed-relay-connection-details")) {
    phone_weak(managed_connection_details(ctx.phone_connected, ctx.last_drop));
  }
}

}  // namespace

void show_phone_pairing_dialog(ConnectPhoneDialogContext& ctx) {
  // Read once, so the width and the face drawn below agree for the whole frame.
  const bool managed = ctx.state.cloud_phone_url.has_value();
  const float width = managed ? 500.0f : 430.0f;
  ImGui::BeginGroup();
  // Takes no height but holds the group to the full width when its contents are narrower.
  ImGui::Dummy(ImVec2(width, 0));
  phone_strong("Connect a phone", std::nullopt, 17.0f);
  const float close_w = 26.0f;
  const float done_w = ImGui::CalcTextSize("Done").x + ImGui::GetStyle().FramePadding.x * 2;
  ImGui::SameLine();
  // Leaves room at the right edge for Done, a gap of 8 and the cross. With a width of 500 and a
  // Done of 50 the button starts 416 in. The maximum keeps it from sliding back over the title.
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(),
                                ImGui::GetWindowContentRegionMin().x + width - close_w - done_w - 8.0f));
  if (plain_button("Done") && ctx.close) *ctx.close = true;
  ImGui::SameLine();
  if (close_cross_button().clicked && ctx.close) *ctx.close = true;
  ImGui::Separator();
  // Nothing is measured before the first frame, and ImGui takes a child height of 0 as all the
  // space left, hence the minimum of 1. The next frame uses the measured height, and content above
  // the limit scrolls.
  const float height = std::clamp(g_dialog_content_height, 1.0f, kConnectPhoneScrollMax);
  ImGui::BeginChild("connect-phone-scroll", ImVec2(width, height), false);
  const float top = ImGui::GetCursorPosY();
  home_screen_name(ctx);
  phone_space(8);
  if (managed) {
    managed_face(ctx);
  } else {
    direct_face(ctx);
  }
  // Measured before `EndChild`, while the cursor still belongs to the scroll area. Taking the
  // difference from `top` leaves out the padding above the content, and one padding is added for
  // the space below.
  g_dialog_content_height = ImGui::GetCursorPosY() - top + ImGui::GetStyle().WindowPadding.y;
  ImGui::EndChild();
  ImGui::EndGroup();
}

}  // namespace mossvane
