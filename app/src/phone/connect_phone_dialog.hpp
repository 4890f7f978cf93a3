// The connect-phone dialog's body: the home-screen name, then either the
// direct face (the address phones use, a two-minute pairing code as a QR,
// the pairing switch, ntfy notifications, the self-hosted relay's room link
// and the paired phones with Revoke) or, while the managed relay has handed
// over a one-time phone link, that link's QR with a live status of the
// relay connection.
//
// Interface thread, inside the modal the host opens. Edits only its state
// and the device store; reports a settings change and a close through the
// two flags. Saving the device store after a change runs on a job.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "phone/connect_phone_state.hpp"
#include "phone/phone_parts.hpp"
#include "base/waker.hpp"
#include "remote/ntfy.hpp"
#include "remote/phone_auth_store.hpp"
#include "run/phone_notify.hpp"

namespace mossvane {

struct ConnectPhoneDialogContext {
  ConnectPhoneState& state;
  bool* changed = nullptr;
  bool* close = nullptr;
  std::optional<std::uint8_t> relay_link;
  bool phone_connected = false;
  std::optional<std::string> last_drop;
  std::shared_ptr<companion::PhoneAuthStore> store;
  std::shared_ptr<companion::NtfyTopicSlot> ntfy;
  PhoneNotifyHandles notify;
  // The companion's port (the serve hint names it).
  std::uint16_t port = 7730;
  std::string host_label;
  std::function<void(const std::string& name)> set_home_screen_name;
  // Writes the device store (on a job).
  std::function<void()> save_paired_devices;
  QrTextures textures;
  // The window's height (the pairing QR's side follows it).
  float window_height = 800;
  std::shared_ptr<Waker> waker;
};

inline constexpr float kConnectPhoneScrollMax = 620;

// Title row, separator and the scrolled content.
void show_phone_pairing_dialog(ConnectPhoneDialogContext& ctx);

}  // namespace mossvane
