/*
 * Draws the account card and, once signed in, the card with the account's devices, then acts on
 * what was clicked. The cards call no service: they note clicks as requests, and the panel carries
 * these out after both cards are drawn. They draw from copies of the pending sign-in and the
 * device list, while the requests work on the live cloud state. The status line comes last, so it
 * is read after the requests have run.
 */
#include <imgui.h>

#include "phone/phone_pages.hpp"
#include "phone/phone_parts.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

// The clicks of one frame. An unset optional or a false flag means not clicked; `copy` holds the
// text to copy and `revoke` the id of the device.
struct AccountRequests {
  std::optional<std::string> copy;
  bool open_confirmation = false;
  bool cancel = false;
  bool sign_in = false;
  bool refresh_account = false;
  bool refresh_devices = false;
  std::optional<std::string> revoke;
  bool sign_out = false;
};

// Returns whether the header's refresh was clicked; other clicks go into `req`. A pending sign-in
// is tested before `signed_in`, so its code and Cancel take the place of the Sign out button while
// it lasts.
bool account_card(const CloudAccountState& cloud, bool signed_in, bool busy, bool has_address,
                  const std::optional<companion::DeviceAuthorization>& pending, AccountRequests& req) {
  bool header = false;
  phone_card([&] {
    header = card_header("Mossvane Cloud", true, "Refresh Cloud status", signed_in && !busy);
    phone_space(4);
    if (signed_in) {
      phone_strong(glyph_text(0xE4C4) + "  Cloud account connected", kCloudAmber);
      // Being signed in does not mean `saved_account` is filled yet; the gap is shown as a refresh
      // under way.
      if (!cloud.saved_account) {
        phone_weak("Refreshing your Cloud account status...");
        probe_last_item("Refreshing your Cloud account status...");
      }
      phone_space(8);
    }
    if (!has_address && !signed_in && !pending) {
      // Nothing here could reach a Cloud: say so once, where the sign-in
      // would be, rather than offer a button that can only fail.
      const std::string none(companion::kCloudNoAddress);
      phone_weak(none);
      probe_last_item(none);
    } else if (pending) {
      ImGui::TextUnformatted("Confirmation code");
      ImGui::SameLine();
      // Push and pop are guarded by the same test, so the font stack stays balanced when there is
      // no mono font.
      if (widget_fonts().mono != nullptr) ImGui::PushFont(widget_fonts().mono);
      phone_strong(pending->user_code);
      if (widget_fonts().mono != nullptr) ImGui::PopFont();
      probe_last_item("confirmation code " + pending->user_code);
      ImGui::SameLine();
      if (glyph_button(0xE1CA, "Copy")) req.copy = pending->user_code;
      phone_weak("Finish confirmation in the browser. Mossvane will continue automatically.");
      if (glyph_button(0xE5DE, "Open confirmation")) req.open_confirmation = true;
      ImGui::SameLine();
      if (plain_button("Cancel sign-in")) req.cancel = true;
    } else if (signed_in) {
      if (glyph_button(0xE42A, "Sign out")) req.sign_out = true;
    } else {
      if (glyph_button(0xE428, "Sign in to Mossvane Cloud", !busy)) req.sign_in = true;
    }
  });
  return header;
}

}  // namespace

// What was clicked on the devices card; the caller does the work.
struct AccountDevicesCardResult {
  bool refresh = false;
  std::optional<std::string> revoke;
};

// `header_enabled` governs the refresh in the header, while `busy` picks the text for an empty
// list and disables the Revoke buttons.
AccountDevicesCardResult show_account_devices_card(std::string_view title, std::string_view hover,
                                                   bool header_enabled,
                                                   const std::vector<companion::CloudDevice>& devices, bool busy) {
  AccountDevicesCardResult out;
  phone_card([&] {
    out.refresh = card_header(title, true, hover, header_enabled);
    phone_space(4);
    phone_weak("Cloud access is tied to this email account. Revoke a lost or retired phone here.");
    if (devices.empty()) {
      phone_space(4);
      const char* empty = busy ? "Loading signed-in devices..." : "No signed-in devices are attached to this Cloud account yet.";
      phone_weak(empty);
      probe_last_item(empty);
      // Leaves only the card's lambda; `out`, with a header click if there was one, is still
      // returned.
      return;
    }
    phone_space(6);
    bool first = true;
    for (const auto& device : devices) {
      if (!first) ImGui::Separator();
      first = false;
      const AccountDeviceRow row = account_device_row(device);
      // The rows' buttons share the label "Revoke", so the device id keeps their ImGui ids apart.
      ImGui::PushID(device.id.c_str());
      phone_glyph(row.phone_icon ? 0xE1E0 : 0xE560, 17.0f, kCloudAmber);
      ImGui::SameLine();
      ImGui::BeginGroup();
      phone_strong(row.name);
      probe_last_item("device " + row.name);
      phone_weak(row.second_line);
      ImGui::EndGroup();
      // The current device gets a label where the others have Revoke, so it cannot be revoked from
      // this card.
      if (row.current) {
        align_right(ImGui::CalcTextSize("THIS DESKTOP").x);
        phone_label("THIS DESKTOP", kPhoneGreen);
        probe_last_item("THIS DESKTOP");
      } else {
        align_right(glyph_button_width(0xE4A6, "Revoke"));
        if (glyph_button(0xE4A6, "Revoke", !busy)) out.revoke = device.id;
        if (item_probe_on()) probe_last_item("Revoke " + row.name);
      }
      ImGui::PopID();
    }
    phone_space(4);
    phone_weak("Revoked phones are disconnected within about a minute and need a new phone link to return.");
  });
  return out;
}

void show_account_and_cloud_panel(AccountCloudPageContext& ctx) {
  CloudAccountState& cloud = ctx.cloud;
  const CloudAccountServices& s = ctx.services;
  // Popped at the end of the function; a return added in between would have to pop it too.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 6));
  draw_section_heading("Account & Cloud");
  const bool signed_in = cloud_signed_in(cloud, s);
  // Drawing the panel starts the first load; the flag keeps later frames from starting it again.
  if (signed_in && !cloud.cloud_devices_requested) start_cloud_devices_load(cloud, s);
  const std::optional<companion::DeviceAuthorization> pending = cloud.pending_cloud_sign_in;
  const std::vector<companion::CloudDevice> devices = cloud.cloud_devices;
  const bool account_busy = cloud_account_busy(cloud);
  const bool devices_busy = cloud_devices_busy(cloud);

  const bool has_address = !s.endpoint.base.empty();
  // Someone already signed in sees the introduction even when no address is set.
  if (has_address || signed_in) {
    phone_weak(
        "Sign this desktop in to Mossvane Cloud to reach it from your phone through the managed relay, and "
        "manage the devices on your account.");
  }
  AccountRequests req;
  req.refresh_account = account_card(cloud, signed_in, account_busy, has_address, pending, req);
  if (signed_in) {
    phone_space(8);
    const AccountDevicesCardResult card =
        show_account_devices_card("Account devices", "Refresh signed-in devices", !devices_busy, devices, devices_busy);
    req.refresh_devices = card.refresh;
    req.revoke = card.revoke;
  }

  if (req.copy) {
    if (ctx.set_clipboard) {
      ctx.set_clipboard(*req.copy);
    } else {
      ImGui::SetClipboardText(req.copy->c_str());
    }
  }
  // Looks at the live state, not the copy the card was drawn from, and does nothing if the sign-in
  // has gone.
  if (req.open_confirmation && cloud.pending_cloud_sign_in && s.open_url)
    s.open_url(cloud.pending_cloud_sign_in->verification_uri);
  if (req.cancel) cancel_pending_sign_in(cloud);
  if (req.sign_in) begin_cloud_sign_in(cloud, s);
  if (req.refresh_account) refresh_cloud_status(cloud, s);
  if (req.refresh_devices) start_cloud_devices_load(cloud, s);
  if (req.revoke) revoke_cloud_device(cloud, s, *req.revoke);
  if (req.sign_out) begin_cloud_sign_out(cloud, s);

  if (cloud.cloud_status_line) {
    phone_space(4);
    phone_text(cloud.cloud_status_line->text, cloud.cloud_status_line->error ? kPhoneRed : kPhoneGreen);
    probe_last_item("status: " + cloud.cloud_status_line->text);
  }
  ImGui::PopStyleVar();
}

}  // namespace mossvane
