/*
 * Chooses the wording, tone and icon that the phone pages show for a given companion, relay and
 * device state. The functions work only from their arguments and keep no state, so a page can call
 * them again whenever its inputs change. Where several conditions hold at once, the order of the
 * tests decides which message wins. Missing or blank values lead to fallback text or a default
 * port instead of an error.
 */
#include "phone/phone_page_rules.hpp"

#include <charconv>
#include <ctime>

#include "base/utf8.hpp"
#include "widgets/app_helpers.hpp"

namespace mossvane {

namespace {

// Turns a missing or blank drop reason into none, so callers test one condition and never print an
// empty "Last drop".
std::optional<std::string> drop_text(const std::optional<std::string>& last_drop) {
  if (!last_drop) return std::nullopt;
  const std::string_view trimmed = trim_unicode(*last_drop);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

// Any state but Running settles the text at once. While running, a missing Tailscale URL outranks
// everything else, then a connected relay phone, then a ready relay link, then the hosting
// address. A cloud relay whose link is not ready drops through to the plain "On" forms.
TonedText companion_status(const CompanionStatusInputs& in) {
  switch (in.state) {
    case PhoneServerState::Stopped:
      return {"Off", PhoneTone::Weak};
    case PhoneServerState::Starting:
      return {"Starting\xE2\x80\xA6", PhoneTone::Amber};
    case PhoneServerState::StopRequested:
      return {"Stopping\xE2\x80\xA6", PhoneTone::Amber};
    case PhoneServerState::Running:
      break;
  }
  if (in.transport == PhoneTransport::Tailscale && !in.public_url_set)
    return {"Companion on \xE2\x80\x94 still needs a Tailscale HTTPS URL", PhoneTone::Amber};
  if (in.transport == PhoneTransport::CloudRelay) {
    if (in.phone_connected) return {"Cloud relay online \xE2\x80\x94 phone connected", PhoneTone::Green};
    // Comparing an empty optional with 2 gives false, so an unknown link state needs no separate
    // test.
    if (in.handle && in.relay_link == 2) return {"Cloud relay ready \xE2\x80\x94 scan a phone QR", PhoneTone::Green};
  }
  if (in.handle && in.hosting_address) return {"On \xC2\xB7 hosting at " + *in.hosting_address, PhoneTone::Green};
  return {"On", PhoneTone::Green};
}

std::uint16_t companion_port(const std::optional<std::string>& hosting_address) {
  if (!hosting_address) return kDefaultCompanionPort;
  const std::string_view text = *hosting_address;
  // The last colon is the one before the port, so "[::1]:7788" gives 7788 despite the colons in
  // the host.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return kDefaultCompanionPort;
  unsigned port = 0;
  const char* first = text.data() + colon + 1;
  const char* last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(first, last, port);
  // The whole tail must be a number from 1 to 65535: "host:", "host:77x", "host:0" and
  // "host:70000" all give the default port. Parsing into a wider unsigned lets 70000 be seen and
  // rejected before the narrowing cast.
  if (ec != std::errc{} || end != last || port == 0 || port > 65535) return kDefaultCompanionPort;
  return static_cast<std::uint16_t>(port);
}

std::string tailscale_serve_line(std::uint16_t port) {
  return "tailscale serve --bg http://127.0.0.1:" + std::to_string(port);
}

// A connected phone outranks whatever the link reports. After that, link state 2 reads as ready
// and 3 as reconnecting, and every other value ends in the securing text. The drop reason appears
// only in the last two.
ManagedStatus managed_relay_status(bool phone_connected, std::optional<std::uint8_t> link,
                                   const std::optional<std::string>& last_drop) {
  const std::optional<std::string> drop = drop_text(last_drop);
  // With no link reported, 1 stands in, which matches neither test below and so gives the securing
  // message.
  const std::uint8_t state = link.value_or(1);
  if (phone_connected) {
    return {ManagedIcon::PhoneConnected, "Phone connected", PhoneTone::Green,
            "Your phone is live with Mossvane. You can close this dialog and use the companion."};
  }
  if (state == 2) {
    return {ManagedIcon::Relay, "Ready to connect", PhoneTone::Green,
            "Scan the QR with your phone camera. Mossvane will finish pairing automatically."};
  }
  if (state == 3) {
    return {ManagedIcon::Relay, "Relay reconnecting", PhoneTone::Red,
            drop ? "Keep Mossvane open. Last drop: " + *drop +
                       ". The phone link works again as soon as the secure relay reconnects."
                 : "Keep Mossvane open. The short-lived phone link will work again as soon as the secure relay "
                   "reconnects."};
  }
  return {ManagedIcon::Securing, "Securing the connection", PhoneTone::Amber,
          drop ? "Scan the QR now. Last drop: " + *drop + ". Mossvane is bringing the protected phone connection online."
               : "Scan the QR now. Mossvane is bringing the protected phone connection online."};
}

std::string managed_connection_details(bool phone_connected, const std::optional<std::string>& last_drop) {
  if (phone_connected) {
    return "The relay confirmed this phone's secure WebSocket connection. The desktop remains outbound-only; no "
           "home-network port is exposed.";
  }
  if (const std::optional<std::string> drop = drop_text(last_drop)) {
    return "Mossvane waits for the phone to finish its secure relay connection before it reports success. Last "
           "desktop drop: " +
           *drop + ".";
  }
  return "Mossvane waits for the phone to finish its secure relay connection before it reports success. This "
         "screen updates automatically after the QR is scanned.";
}

AccountDeviceRow account_device_row(const companion::CloudDevice& device) {
  AccountDeviceRow row;
  row.phone_icon = device.kind == "phone";
  // Trimming only decides whether the label is blank; the name shown keeps the label's own
  // spacing.
  if (!trim_unicode(device.label).empty()) {
    row.name = device.label;
  } else {
    row.name = row.phone_icon ? "Unnamed phone" : "Unnamed desktop";
  }
  row.current = device.current;
  // The current device is tested first, so it reads "This desktop" even when it has a last-seen
  // time.
  if (device.current) {
    row.second_line = "This desktop";
  } else if (device.last_seen_at) {
    row.second_line = "Last active " + format_date_ymd(*device.last_seen_at);
  } else {
    row.second_line = "Not yet active";
  }
  return row;
}

std::vector<companion::CloudDevice> enrolled_phones(const std::vector<companion::CloudDevice>& devices) {
  std::vector<companion::CloudDevice> phones;
  for (const auto& d : devices) {
    if (d.kind == "phone") phones.push_back(d);
  }
  return phones;
}

// An id with the "phone:" prefix must match the connected id exactly: "phone:42" matches "42", and
// nothing matches while the connected id is unknown. An id without the prefix cannot be compared,
// so it counts as connected only when no connected id is known.
bool is_connected_phone(const companion::CloudDevice& phone, bool cloud_relay, bool phone_connected,
                        const std::optional<std::string>& connected_phone_id) {
  if (!cloud_relay || !phone_connected) return false;
  constexpr std::string_view kPrefix = "phone:";
  if (phone.id.starts_with(kPrefix)) {
    return connected_phone_id && std::string_view(phone.id).substr(kPrefix.size()) == *connected_phone_id;
  }
  return !connected_phone_id.has_value();
}

std::string enrolled_phone_name(const companion::CloudDevice& phone) {
  return trim_unicode(phone.label).empty() ? std::string("Unnamed phone") : phone.label;
}

std::string enrolled_phone_second_line(const companion::CloudDevice& phone, bool connected) {
  if (connected) return "Connected to this desktop now";
  if (phone.last_seen_at) {
    const std::string date = format_date_ymd(*phone.last_seen_at);
    // format_date_ymd can return a lone dash in place of a date; that falls through to "Not active
    // yet".
    if (date != "\xE2\x80\x94") return "Last active " + date;
  }
  return "Not active yet";
}

TonedText enrolled_phones_summary(bool cloud_relay, bool phone_connected,
                                  const std::optional<std::string>& connected_phone_id) {
  if (cloud_relay && phone_connected) {
    // The text promises a marked row only when the connected phone's id is known.
    return {connected_phone_id ? "The connected phone is marked below." : "A phone is connected to this desktop now.",
            PhoneTone::Green};
  }
  return {"Enrolled phones reconnect when they open Mossvane Vexil. None is connected to this desktop right now.",
          PhoneTone::Weak};
}

// Zero and negative times mean no phone has joined. A time of 86400 gives "1970-01-02 00:00 UTC".
std::string self_hosted_phone_seen_text(std::int64_t unix_seconds) {
  if (unix_seconds <= 0) return "No phone has joined through your relay since the companion started.";
  const auto t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  char buf[32] = {};
  // gmtime_r fills the local tm, not a shared buffer, and gives null when the year does not fit.
  // strftime returns 0 when the text does not fit; both cases reuse the no-phone message.
  if (::gmtime_r(&t, &tm) == nullptr || std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm) == 0)
    return "No phone has joined through your relay since the companion started.";
  return std::string("A phone last joined through your relay at ") + buf + " UTC.";
}

}  // namespace mossvane
