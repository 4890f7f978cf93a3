// The connect-phone dialog's own record, kept by the window across
// openings: the texts it edits (copies of the settings made at start-up,
// written back by the host when the dialog reports a change), the last
// pairing code it minted, the managed relay's one-time phone link, and one
// cached QR picture per link it shows. A cached QR names the text it
// encodes and the texture it was uploaded as; each cache has a texture
// name of its own, since the window's cache replaces by name.
//
// Interface thread only. Plain values.
#pragma once

#include <optional>
#include <string>

#include "settings/settings.hpp"

namespace mossvane {

inline constexpr const char* kPairingQrTexture = "connect-phone-qr";
inline constexpr const char* kRelayRoomQrTexture = "connect-phone-qr:relay-room";
inline constexpr const char* kCloudRelayQrTexture = "connect-phone-qr:cloud-relay";

struct CachedQr {
  std::string texture;  // the name in the window's texture cache
  std::optional<std::string> text;  // what the uploaded picture encodes; none: empty
  int side = 0;                     // the picture's side in pixels

  bool holds() const { return text.has_value(); }
  void empty() {
    text.reset();
    side = 0;
  }
};

struct ConnectPhoneState {
  CachedQr pairing_qr{kPairingQrTexture};
  CachedQr relay_room_qr{kRelayRoomQrTexture};
  CachedQr cloud_relay_qr{kCloudRelayQrTexture};
  std::string remote_public_url;
  std::string remote_ntfy_topic;
  std::string remote_relay_url;
  std::string remote_relay_room;
  std::string remote_relay_key;
  std::string phone_home_name;
  std::optional<std::string> pairing_code;
  std::optional<std::string> cloud_phone_url;

  void empty_qr_caches() {
    pairing_qr.empty();
    relay_room_qr.empty();
    cloud_relay_qr.empty();
  }
};

// The six texts copied from the settings; no code, no link, empty caches.
ConnectPhoneState connect_phone_state_from(const Settings& settings);

// A new managed link (none: the direct face again); the same link changes
// nothing.
void set_phone_pairing_url(ConnectPhoneState& state, std::optional<std::string> url);

// The address phones reach the companion at: trimmed, trailing "/" gone.
std::string pairing_base_address(std::string_view remote_public_url);
// Whether the serve hint shows for that address (not an https one).
bool needs_serve_hint(std::string_view base_address);
// Why a pairing code is not put in a QR for that address, or none when it
// may be: a plain http:// address off this computer would carry the code in
// the clear.
std::optional<std::string> pairing_address_refusal(std::string_view base_address);
// The relay's room link, or none without a relay address or a room.
std::optional<std::string> relay_room_link(const ConnectPhoneState& state);

}  // namespace mossvane
