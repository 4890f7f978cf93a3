// The rules of what the phone pages and the connect-phone dialog say: the
// companion's status line, the managed relay's status card, the account's
// device rows, the enrolled phones and which of them is the one connected
// now, and the port the Tailscale command names. Views draw these; tests
// read them as tables.
//
// Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/cloud_account.hpp"
#include "phone/companion_control.hpp"
#include "settings/settings.hpp"

namespace mossvane {

inline constexpr std::uint16_t kDefaultCompanionPort = 7730;

// The fixed colours the texts are drawn in (the weak one is the theme's).
enum class PhoneTone : std::uint8_t { Weak, Amber, Green, Red };

struct TonedText {
  std::string text;
  PhoneTone tone = PhoneTone::Weak;
  bool operator==(const TonedText&) const = default;
};

// ---- the setup page's status card

struct CompanionStatusInputs {
  PhoneServerState state = PhoneServerState::Stopped;
  PhoneTransport transport = PhoneTransport::Tailscale;
  bool public_url_set = false;
  bool phone_connected = false;
  bool handle = false;
  std::optional<std::uint8_t> relay_link;
  std::optional<std::string> hosting_address;
};
TonedText companion_status(const CompanionStatusInputs& in);

// The port of "http://127.0.0.1:PORT", 7730 when there is none.
std::uint16_t companion_port(const std::optional<std::string>& hosting_address);
// The serve command for that port.
std::string tailscale_serve_line(std::uint16_t port);

// ---- the dialog's managed relay face

enum class ManagedIcon : std::uint8_t { PhoneConnected, Relay, Securing };
struct ManagedStatus {
  ManagedIcon icon = ManagedIcon::Securing;
  std::string title;
  PhoneTone tone = PhoneTone::Amber;
  std::string text;
  bool operator==(const ManagedStatus&) const = default;
};
// `link`: none while no companion runs (it then counts as 1).
ManagedStatus managed_relay_status(bool phone_connected, std::optional<std::uint8_t> link,
                                   const std::optional<std::string>& last_drop);
std::string managed_connection_details(bool phone_connected, const std::optional<std::string>& last_drop);

// ---- the Account & Cloud page's device rows

struct AccountDeviceRow {
  bool phone_icon = false;
  std::string name;
  std::string second_line;
  bool current = false;  // the badge instead of "Revoke"
  bool operator==(const AccountDeviceRow&) const = default;
};
AccountDeviceRow account_device_row(const companion::CloudDevice& device);

// ---- the setup page's enrolled phones

// The devices whose kind is exactly "phone", in list order.
std::vector<companion::CloudDevice> enrolled_phones(const std::vector<companion::CloudDevice>& devices);
// The phone connected now through the managed relay.
bool is_connected_phone(const companion::CloudDevice& phone, bool cloud_relay, bool phone_connected,
                        const std::optional<std::string>& connected_phone_id);
std::string enrolled_phone_name(const companion::CloudDevice& phone);
std::string enrolled_phone_second_line(const companion::CloudDevice& phone, bool connected);
TonedText enrolled_phones_summary(bool cloud_relay, bool phone_connected,
                                  const std::optional<std::string>& connected_phone_id);

// ---- the operator's own relay

// When a phone last sent through the relay (Unix seconds, 0: never).
std::string self_hosted_phone_seen_text(std::int64_t unix_seconds);

}  // namespace mossvane
