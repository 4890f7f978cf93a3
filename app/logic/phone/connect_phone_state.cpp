/*
 * Builds the connect-phone dialog's record from the settings and derives the links and warnings
 * that go with it. Raw address text goes through pairing_base_address first, and its result is the
 * form that needs_serve_hint and pairing_address_refusal work on. Nothing is kept between calls:
 * whatever lasts lives in the ConnectPhoneState the caller passes in.
 */
#include "phone/connect_phone_state.hpp"

#include "base/utf8.hpp"

namespace mossvane {

namespace {

// The result is a view into the argument, so callers copy it into a string before the source can
// go away.
std::string_view without_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

}  // namespace

ConnectPhoneState connect_phone_state_from(const Settings& settings) {
  ConnectPhoneState state;
  state.remote_public_url = settings.remote_public_url;
  state.remote_ntfy_topic = settings.remote_ntfy_topic;
  state.remote_relay_url = settings.remote_relay_url;
  state.remote_relay_room = settings.remote_relay_room;
  state.remote_relay_key = settings.remote_relay_key;
  state.phone_home_name = settings.phone_home_name;
  return state;
}

void set_phone_pairing_url(ConnectPhoneState& state, std::optional<std::string> url) {
  // Leaving early keeps the QR already cached for this link; two empty optionals also compare
  // equal.
  if (state.cloud_phone_url == url) return;
  state.cloud_phone_url = std::move(url);
  // Here empty() clears: the old picture encodes the previous link. The texture name stays for the
  // next upload.
  state.cloud_relay_qr.empty();
}

std::string pairing_base_address(std::string_view remote_public_url) {
  return std::string(without_trailing_slashes(trim_unicode(remote_public_url)));
}

bool needs_serve_hint(std::string_view base_address) {
  return base_address.size() < 8 || !base_address.starts_with("https://");
}

std::optional<std::string> pairing_address_refusal(std::string_view base_address) {
  std::string lowered;
  for (char c : base_address) lowered += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  constexpr std::string_view kHttp = "http://";
  if (!lowered.starts_with(kHttp)) return std::nullopt;
  std::string_view host = std::string_view(lowered).substr(kHttp.size());
  host = host.substr(0, host.find_first_of("/?#"));
  if (const std::size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  if (host.starts_with('[')) {
    // A bracketed IPv6 host contains colons, so it is cut after "]" and not at the first ":".
    host = host.substr(0, host.find(']') == std::string_view::npos ? host.size() : host.find(']') + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  // The digits-and-dots test stops a name such as 127.0.0.1.evil.example from passing on its
  // "127." prefix.
  const bool dotted_digits = !host.empty() && host.find_first_not_of("0123456789.") == std::string_view::npos;
  const bool loopback = host == "localhost" || host == "[::1]" || (dotted_digits && host.starts_with("127."));
  if (loopback) return std::nullopt;
  return std::string(
      "This address is plain http://, so the pairing code would travel in the clear. Use the https:// "
      "address Tailscale Serve gives this computer.");
}

std::optional<std::string> relay_room_link(const ConnectPhoneState& state) {
  const std::string base(without_trailing_slashes(trim_unicode(state.remote_relay_url)));
  if (base.empty() || state.remote_relay_room.empty()) return std::nullopt;
  return base + "/?room=" + state.remote_relay_room + "&key=" + state.remote_relay_key;
}

}  // namespace mossvane
