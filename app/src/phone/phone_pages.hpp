// The two settings pages of the phone subsystem: "Account & Cloud" (the
// Mossvane Cloud sign-in by device code, sign-out, status refresh and the
// account's devices with revocation) and "Phone companion" (the switch that
// keeps the companion running, the connection method, the steps of each
// path, the home-screen name and the enrolled cloud phones).
//
// Both are immediate-mode: each frame they draw from the controller's state
// and the values the host hands over, and every click runs an operation of
// the cloud account controller or changes the settings at once. Neither
// reads the secret store or a file: the signed-in word and the saved
// account come from the controller's copies.
//
// Interface thread, inside the settings window. Never fails.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "phone/cloud_controller.hpp"
#include "phone/connect_phone_state.hpp"

namespace mossvane {

struct AccountCloudPageContext {
  CloudAccountState& cloud;
  CloudAccountServices services;
  // Puts a text on the clipboard (null: the toolkit's).
  std::function<void(const std::string&)> set_clipboard;
};

void show_account_and_cloud_panel(AccountCloudPageContext& ctx);

struct PhoneSetupPageContext {
  CloudAccountState& cloud;
  CloudAccountServices services;
  ConnectPhoneState& dialog;
  bool& connect_phone_open;
  // The running companion (none of it while it is off).
  std::optional<std::string> hosting_address;
  bool handle = false;
  std::optional<std::uint8_t> relay_link;
  bool phone_connected = false;
  std::optional<std::string> connected_phone_id;
  std::string host_label;
  std::function<void(const std::string& name)> set_home_screen_name;
  // The operator's own relay: a new room key, and when a phone last sent
  // through it (Unix seconds, 0: not since the start).
  std::function<void()> rotate_room_key;
  std::int64_t self_hosted_phone_seen = 0;
};

void show_phone_companion_setup(PhoneSetupPageContext& ctx);

}  // namespace mossvane
