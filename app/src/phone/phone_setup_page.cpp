/*
 * Draws the phone companion settings page anew each frame: status, connection method, the steps of
 * the chosen path, the home-screen name, the operator's own relay and the enrolled phones. It
 * works on a local copy of the settings; an edit goes to the settings store through `save`, and
 * the copy is patched by hand where later sections must show the new value in the same frame. The
 * method is therefore settled before its steps are drawn. Requests for an install link, a device
 * refresh or a revocation are noted while a card is drawn and carried out after it. The
 * companion's run state is read once at the top, so its changes show in a later frame.
 */
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "base/utf8.hpp"
#include "phone/phone_pages.hpp"
#include "phone/phone_parts.hpp"
#include "remote/connection_info.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

// Darkens a colour by scaling its three channels: kPhoneGreen (57, 217, 138) at 0.35 becomes (20,
// 76, 48). `k` has to stay within 0 to 1, because a larger one can push a channel past what the
// 8-bit cast holds.
Rgba at_share(Rgba c, float k) {
  return rgb(static_cast<std::uint8_t>(std::lround(c.r * k)), static_cast<std::uint8_t>(std::lround(c.g * k)),
             static_cast<std::uint8_t>(std::lround(c.b * k)));
}

void caption(std::string_view text) { phone_small_weak(text); }

// A ring for off and a dot otherwise, so the difference doesn't rest on colour alone. The reserved
// box is one text line high, which keeps the mark level with the text that follows.
void status_mark(Rgba colour, bool off) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float line = ImGui::GetTextLineHeight();
  const ImVec2 centre(at.x + 5.0f, at.y + line * 0.5f);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  if (off) {
    dl.AddCircle(centre, 4.0f, im_colour(colour), 16, 1.5f);
  } else {
    dl.AddCircleFilled(centre, 4.0f, im_colour(colour), 16);
  }
  ImGui::Dummy(ImVec2(10, line));
}

// Takes an 18 by 18 box whichever way it is drawn, so the titles don't shift when a step becomes
// done.
void step_badge(int number, bool done) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 centre(at.x + 9.0f, at.y + 9.0f);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  if (done) {
    dl.AddCircleFilled(centre, 8.0f, im_colour(at_share(kPhoneGreen, 0.35f)), 20);
    dl.AddCircleFilled(centre, 4.5f, im_colour(kPhoneGreen), 16);
  } else {
    const Rgba accent = widget_colours().accent;
    dl.AddCircle(centre, 8.0f, im_colour(scale_color(accent, 0.7f)), 20, 1.25f);
    paint_text_centred(dl, widget_fonts().text, 11.0f, centre, im_colour(widget_colours().text),
                       std::to_string(number));
  }
  ImGui::Dummy(ImVec2(18, 18));
}

// `status` is called unconditionally and must hold a function. It runs inside the group, so its
// rows line up under the title, and inside the step's ID, so widgets of different steps may share
// a label.
void step_row(int number, bool done, std::string_view title, std::string_view description,
              const std::function<void()>& status) {
  ImGui::PushID(number);
  step_badge(number, done);
  ImGui::SameLine();
  ImGui::BeginGroup();
  phone_strong(title);
  phone_small_weak(description);
  status();
  ImGui::EndGroup();
  ImGui::PopID();
}

void ready_line(bool done, std::string_view pending) {
  if (done) {
    phone_strong("Ready", kPhoneGreen);
  } else {
    phone_small_weak(pending);
  }
}

// `title` is also the card's ImGui ID and probe name, so it must differ between options.
struct OptionInfo {
  PhoneTransport value;
  char32_t icon;
  const char* title;
  const char* tag;
  const char* description;
};

// The cards appear side by side in this order.
constexpr OptionInfo kOptions[] = {
    {PhoneTransport::Tailscale, 0xE40C, "Private Tailscale", "Your network", "Phone joins your private tailnet."},
    {PhoneTransport::CloudRelay, 0xE1AE, "Managed Cloud Relay", "",
     "Phone dials Mossvane\xE2\x80\x99s relay. Works from cellular without Tailscale on the phone."},
};

// Returns `current` unless a card was clicked in this frame. The highlight follows `current`, so
// it moves to the new card one frame after the click.
PhoneTransport connection_options(PhoneTransport current) {
  PhoneTransport chosen = current;
  const float avail = ImGui::GetContentRegionAvail().x;
  // Two cards share the row with a gap of 8: 600 available gives 296 each. With 300 the half would
  // be 146, so the floor of 160 applies and the pair runs wider than the space.
  const float width = std::max((avail - 8.0f) / 2.0f, 160.0f);
  bool first = true;
  for (const OptionInfo& o : kOptions) {
    if (!first) ImGui::SameLine(0, 8);
    first = false;
    const bool selected = o.value == current;
    const Rgba accent = widget_colours().accent;
    CardLook look;
    look.width = width;
    look.pad_x = 10;
    look.pad_y = 8;
    look.radius = ImGui::GetStyle().FrameRounding;
    // A common minimum height keeps the two frames level when one description wraps to more lines
    // than the other, as long as both fit in it.
    look.min_height = 88;
    look.stroke = selected ? accent : widget_colours().separator;
    look.stroke_width = selected ? 1.5f : 1.0f;
    look.fill = selected ? at_share(accent, 0.35f) : widget_colours().card;
    if (clickable_card(o.title, [&] {
          phone_glyph(o.icon, 16.0f, selected ? accent : widget_colours().weak_text);
          ImGui::SameLine();
          phone_strong(o.title);
          // An empty tag is skipped, which leaves the title alone on its row.
          if (*o.tag != 0) {
            align_right(ImGui::CalcTextSize(o.tag).x);
            phone_label(o.tag, widget_colours().weak_text);
          }
          phone_space(4);
          phone_small_weak(o.description);
        }, look)) {
      chosen = o.value;
    }
  }
  return chosen;
}

}  // namespace

void show_phone_companion_setup(PhoneSetupPageContext& ctx) {
  CloudAccountState& cloud = ctx.cloud;
  const CloudAccountServices& s = ctx.services;
  const CompanionControl& companion = s.companion;
  const std::shared_ptr<const Settings> snapshot = s.settings ? s.settings->snapshot() : nullptr;
  // A copy for this frame; writing to it doesn't reach the store. Without a settings service the
  // page shows the defaults.
  Settings settings = snapshot ? *snapshot : Settings{};
  const PhoneServerState run = companion.run_state();
  // Starting counts as on here, so the first step turns done and a change of method restarts the
  // companion while it is still coming up.
  const bool starting_or_on = run == PhoneServerState::Starting || run == PhoneServerState::Running;
  const bool signed_in = cloud_signed_in(cloud, s);
  const bool cloud_relay = settings.phone_transport == PhoneTransport::CloudRelay;
  // Trimmed first, so an address of nothing but spaces counts as missing.
  const bool url_set = !trim_unicode(settings.remote_public_url).empty();
  const std::optional<std::string> connected_id = ctx.connected_phone_id;
  // Hands the store an edit of a single field instead of this frame's whole copy, which could put
  // back older values of the other fields. Without a store it does nothing.
  const auto save = [&s](const std::function<void(Settings&)>& edit) {
    if (s.settings) s.settings->update(edit);
  };

  draw_section_heading("Phone companion");
  phone_weak(
      "Put Mossvane Vexil on your phone so you can watch runs, answer asks, and steer agents away from the "
      "keyboard.");
  // This runs each frame; the flag is what keeps a list already asked for from being requested
  // again.
  if (signed_in && !cloud.cloud_devices_requested) start_cloud_devices_load(cloud, s);

  // Status.
  caption("Status");
  // The values are matched by position, and three of them in a row are plain bools, so a swapped
  // pair would still compile.
  const TonedText status = companion_status({run, settings.phone_transport, url_set, ctx.phone_connected,
                                             ctx.handle, ctx.relay_link, ctx.hosting_address});
  phone_card([&] {
    status_mark(tone_colour(status.tone), run == PhoneServerState::Stopped);
    ImGui::SameLine(0, 6);
    phone_text(status.text, tone_colour(status.tone));
    probe_last_item("phone status: " + status.text);
    bool enabled = settings.phone_companion_enabled;
    if (ImGui::Checkbox("Keep this desktop available for phone access", &enabled)) {
      // The setting is saved whether or not the host supplied the launch and stop hooks; those act
      // on the companion at once.
      save([enabled](Settings& x) { x.phone_companion_enabled = enabled; });
      if (enabled) {
        if (companion.launch) companion.launch();
      } else if (companion.stop) {
        companion.stop();
      }
    }
    probe_last_item("Keep this desktop available for phone access");
    if (ImGui::IsItemHovered()) {
      show_tooltip(
          "Runs the desktop companion. Turn off only when you no longer want phones to reach this PC.");
    }
  });

  // 1. The connection method.
  phone_space(12);
  phone_space(6);
  caption("1. Choose a connection method");
  const PhoneTransport chosen = connection_options(settings.phone_transport);
  if (chosen != settings.phone_transport) {
    save([chosen](Settings& x) { x.phone_transport = chosen; });
    // Patching the copy lets the steps below switch to the new path in this frame. The status card
    // above has been drawn already and follows in the next one.
    settings.phone_transport = chosen;
    // A stopped companion is left alone: picking a method must not turn it on.
    if (starting_or_on && companion.restart) companion.restart();
  }

  // 2. The path's steps.
  phone_space(10);
  // Clicks are noted here and acted on once the card is finished, so its rows are drawn from one
  // consistent state.
  bool ask_install_qr = false;
  bool open_dialog = false;
  const bool relay_running = relay_request_running(cloud);
  const std::uint16_t port = companion_port(ctx.hosting_address);
  if (settings.phone_transport == PhoneTransport::Tailscale) {
    caption("2. Connect with Tailscale");
    caption("Follow these steps");
    phone_card([&] {
      step_row(1, starting_or_on, "Turn the companion on",
               "This PC must keep the companion running while you use the phone.",
               [&] { ready_line(starting_or_on, "Enable \xE2\x80\x9CKeep this desktop available\xE2\x80\x9D above."); });
      ImGui::Separator();
      // Done means that an address is stored; nothing here checks that it answers. Until then the
      // row offers the serve command with the companion's port, as text that can be selected and
      // copied.
      step_row(
          2, url_set, "Publish Mossvane on your tailnet",
          "Mossvane only listens on localhost. Tailscale Serve exposes it privately over HTTPS inside your "
          "tailnet \xE2\x80\x94 no public inbound port.",
          [&] {
            if (url_set) {
              selectable_text("##tailscale-url", std::string(trim_unicode(settings.remote_public_url)),
                              widget_colours().text, true);
            } else {
              selectable_text("##serve-command",
                              "In a terminal on this PC run:\n" + tailscale_serve_line(port),
                              widget_colours().weak_text, true);
            }
          });
      ImGui::Separator();
      // Passed as not done, so the badge keeps its number: this path doesn't track pairing on the
      // page.
      step_row(3, false, "Pair the phone with a QR",
               "Paste the Tailscale HTTPS URL if needed, then scan the 2-minute pairing code. After install, the "
               "home-screen icon reconnects on its own.",
               [&] {
                 // Stricter than the first step: Starting is not enough to open the dialog, and
                 // the hover text explains the disabled button.
                 const bool on = run == PhoneServerState::Running;
                 if (glyph_button(0xE3E6, "Open Connect a phone\xE2\x80\xA6", on,
                                  on ? "Enter your Tailscale URL, generate a QR, and scan it once."
                                     : "Turn the companion on first.")) {
                   open_dialog = true;
                 }
               });
    });
  } else {
    caption("2. Connect with Managed Cloud Relay");
    caption("Follow these steps");
    phone_card([&] {
      step_row(1, starting_or_on, "Turn the companion on",
               "The desktop dials out to the relay. Keep this PC available while you want phone access.",
               [&] { ready_line(starting_or_on, "Enable \xE2\x80\x9CKeep this desktop available\xE2\x80\x9D above."); });
      ImGui::Separator();
      const bool held = cloud.relay_session.has_value();
      // While a new link is being prepared the step falls back to its number, even though the
      // earlier session is still held.
      step_row(2, held && !relay_running, "Create a one-time install QR",
               "Scan once to enroll Mossvane Vexil. Creating a new QR never drops phones that are already enrolled.",
               [&] {
                 // One request at a time, and not while the companion is off. Unlike the dialog
                 // button of the other path, this one is already available during Starting.
                 const bool enabled = !relay_running && starting_or_on;
                 const bool clicked =
                     held ? glyph_button(0xE094, "Create a new install QR", enabled,
                                         "Mints a fresh one-time QR for this phone or a reinstall.")
                          : glyph_button(0xE3E6, "Create install QR", enabled,
                                         "Mints a fresh one-time QR for this phone or a reinstall.");
                 if (clicked) ask_install_qr = true;
                 // Checked before `held`, because both can be true while a replacement is being
                 // made, and the earlier QR must not be announced as ready then.
                 if (relay_running) {
                   phone_small_weak("Preparing secure phone link\xE2\x80\xA6");
                 } else if (held) {
                   phone_small_weak("QR is ready \xE2\x80\x94 a pairing window opens so you can scan it.");
                 }
               });
      ImGui::Separator();
      step_row(3, ctx.phone_connected, "Scan with the phone camera",
               "After enrollment, reopen the installed Vexil icon anytime \xE2\x80\x94 no new QR needed for the "
               "same phone.",
               [&] {
                 if (ctx.phone_connected) {
                   phone_strong("Phone connected", kPhoneGreen);
                 } else {
                   phone_small_weak(
                       "Use the phone\xE2\x80\x99s camera or browser to open the QR link, then Add to Home Screen.");
                 }
               });
    });
  }
  phone_space(12);
  // The running check is repeated at the point of sending, against the current state instead of
  // the value read before the card was drawn.
  if (ask_install_qr && !relay_request_running(cloud)) request_install_link(cloud, s);
  // Only ever raised here, so a dialog that is already open isn't closed by drawing this page.
  if (open_dialog) ctx.connect_phone_open = true;

  // The home-screen name.
  phone_space(8);
  caption("Optional \xC2\xB7 Home screen name");
  phone_card([&] {
    phone_small_weak(
        "Android will not rename an installed Vexil icon. Set this before Add to Home Screen. Empty falls back to "
        "this computer\xE2\x80\x99s name.");
    // The field edits this copy, so the settings change through `save` alone. Each edit runs the
    // block below, not just the finished name.
    std::string name = settings.phone_home_name;
    if (phone_field("Phone home screen name", name, ctx.host_label, -1)) {
      if (ctx.set_home_screen_name) ctx.set_home_screen_name(name);
      // The dialog keeps its own copy of the name. Its QR caches are emptied when that copy really
      // changes, so pictures made under the old name aren't reused.
      if (ctx.dialog.phone_home_name != name) {
        ctx.dialog.phone_home_name = name;
        ctx.dialog.empty_qr_caches();
      }
      save([name](Settings& x) { x.phone_home_name = name; });
      // Needed for the preview below, which would otherwise lag one frame behind the typing.
      settings.phone_home_name = name;
    }
    const auto [local, relay] = companion::home_screen_titles(settings.phone_home_name);
    phone_small_weak("Preview: " + local + " \xC2\xB7 " + relay);
  });
  phone_space(12);

  // The operator's own relay, once it has an address.
  if (!trim_unicode(settings.remote_relay_url).empty()) {
    caption("Your own relay");
    phone_card([&] {
      phone_small_weak("Room " + settings.remote_relay_room);
      // The button stands first in the condition because evaluating it is what draws it; with the
      // handler test in front, a missing handler would make the button vanish.
      if (plain_button("New room key", true,
                       "Makes a new key for the relay room and reconnects with it. Links and QR codes with the old "
                       "key stop working.") &&
          ctx.rotate_room_key) {
        ctx.rotate_room_key();
      }
      const std::string seen = self_hosted_phone_seen_text(ctx.self_hosted_phone_seen);
      phone_small_weak(seen);
      probe_last_item(seen);
    });
    phone_space(12);
  }

  // The enrolled phones.
  if (signed_in) {
    phone_space(6);
    bool refresh = false;
    // Holds its own copy of the ID, since the list it comes from is local to the card's body and
    // gone by the time the revocation starts.
    std::optional<std::string> revoke;
    // While a device operation runs, the refresh button and the Disconnect buttons are disabled
    // together, so a second one can't be started from this card.
    const bool devices_busy = cloud_devices_busy(cloud);
    // Read after the method cards, so it already reflects a choice made in this frame.
    const bool relay_path = settings.phone_transport == PhoneTransport::CloudRelay;
    phone_card([&] {
      refresh = card_header("Enrolled cloud phones", false, "Refresh enrolled phones", !devices_busy);
      phone_space(4);
      const TonedText summary = enrolled_phones_summary(relay_path, ctx.phone_connected, connected_id);
      phone_text(summary.text, tone_colour(summary.tone), 12.0f);
      phone_space(4);
      const auto phones = enrolled_phones(cloud.cloud_devices);
      // An empty list has two meanings, still loading or really none, and the busy flag tells them
      // apart.
      if (phones.empty()) {
        phone_small_weak(devices_busy ? "Loading enrolled phones\xE2\x80\xA6" : "No enrolled phones on this Cloud account yet.");
      }
      bool first = true;
      for (const auto& phone : phones) {
        if (!first) ImGui::Separator();
        first = false;
        const bool connected = is_connected_phone(phone, relay_path, ctx.phone_connected, connected_id);
        // The Disconnect buttons share one caption, so without the phone's ID in scope ImGui would
        // take them for the same widget.
        ImGui::PushID(phone.id.c_str());
        phone_glyph(0xE1E0, 17.0f, connected ? kPhoneGreen : kPhoneAmber);
        ImGui::SameLine();
        ImGui::BeginGroup();
        phone_strong(enrolled_phone_name(phone));
        probe_last_item("enrolled " + enrolled_phone_name(phone));
        phone_small_weak(enrolled_phone_second_line(phone, connected));
        ImGui::EndGroup();
        const float disconnect_w = glyph_button_width(0xE4A6, "Disconnect");
        if (connected) {
          // Reserves the badge, a gap of 8 and the button as one block: a badge of 70 and a button
          // of 100 start 178 left of the card's inner edge.
          align_right(ImGui::CalcTextSize("CONNECTED").x + disconnect_w + 8.0f);
          phone_label("CONNECTED", kPhoneGreen);
          probe_last_item("CONNECTED");
          ImGui::SameLine();
        } else {
          align_right(disconnect_w);
        }
        if (glyph_button(0xE4A6, "Disconnect", !devices_busy,
                         "Revokes this phone. It loses Cloud Relay access when it next reconnects.")) {
          revoke = phone.id;
        }
        // glyph_button has probed it under the bare caption, which repeats on each row; this name
        // tells the rows apart.
        if (item_probe_on()) probe_last_item("Disconnect " + enrolled_phone_name(phone));
        ImGui::PopID();
      }
    });
    (void)cloud_relay;
    // Runs after the card, so the device list isn't changed while its rows are being drawn.
    if (refresh) start_cloud_devices_load(cloud, s);
    if (revoke) revoke_cloud_device(cloud, s, *revoke);
    // Drawn after the two calls above, so a line they set at once already shows in this frame.
    if (cloud.cloud_status_line) {
      phone_space(4);
      phone_text(cloud.cloud_status_line->text, cloud.cloud_status_line->error ? kPhoneRed : kPhoneGreen);
      probe_last_item("status: " + cloud.cloud_status_line->text);
    }
  }

  // Starting and Stopping settle without input.
  if ((run == PhoneServerState::Starting || run == PhoneServerState::StopRequested) && s.waker)
    s.waker->request_repaint_after(100);
}

}  // namespace mossvane
