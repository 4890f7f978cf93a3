// How a phone reached the desktop and what the desktop is called there: the
// per-request `ConnectionInfo` (relayed or local, and a short host name),
// the desktop's host label, the process-wide home-screen name the operator
// may set, the titles the page and manifest carry so that several installed
// copies of the phone web app can be told apart, and the pairing address's
// "host" parameter.
//
// Threads: any. The home-screen name is one locked text, held only to copy
// or replace it. Nothing fails: missing sources fall back to "PC".
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "http/phone_http.hpp"

namespace mossvane::companion {

struct ConnectionInfo {
  bool relay = false;
  std::string host;  // empty: no name to show
  bool operator==(const ConnectionInfo&) const = default;
};

// The managed relay's host name without its top-level domain; a Host header
// holding it marks a relayed request.
inline constexpr std::string_view kManagedRelayHostMarker = "relay.mossvane";

ConnectionInfo connection_info(const PhoneRequest& request);

// Trimmed, cut at the first ".", only ASCII letters, digits, space, "-" and
// "_" (at most 32 kept), inner white space runs made one space.
std::string sanitize_host_label(std::string_view text);
// `sanitize_host_label`, or "PC" when that is empty.
std::string display_host_label(std::string_view text);

// Where `host_label` looks: an environment variable, and "/etc/hostname".
struct HostLabelSources {
  std::function<std::optional<std::string>(const char* name)> env;  // null: the process environment
  std::filesystem::path hostname_file = "/etc/hostname";
};
// COMPUTERNAME when set (even empty), else HOSTNAME when set, else the
// hostname file, sanitised; "PC" when that leaves nothing.
std::string host_label(const HostLabelSources& sources = {});

std::optional<std::string> home_screen_name();
// Stores the sanitised name; an empty result clears it.
void set_home_screen_name(std::string_view name);

// "TS " / "RL " and at most 9 characters of the host label; without a host
// "Relay" or "Mossvane".
std::string home_screen_title(const ConnectionInfo& info);
// "Mossvane <label> · Tailscale|Relay", or "Mossvane Tailscale|Relay".
std::string page_title(const ConnectionInfo& info);
// (local title, relay title) for a name; a blank name uses `host_label`.
std::pair<std::string, std::string> home_screen_titles(std::string_view name);
// The home-screen name when set, else `host_label`.
std::string phone_link_host_label();

// The address with its "host" query parameter set to `label` (removed when
// empty), other pairs kept in order and written form-encoded; an address
// that does not parse is returned unchanged.
std::string replace_host_query(std::string_view address, std::string_view label);
// `replace_host_query` with the sanitised name, or `phone_link_host_label`.
std::string pairing_url_with_host(std::string_view address, std::string_view name);

// "&", "<", ">" and the double quote as entities; the apostrophe stays.
std::string html_escape(std::string_view text);

}  // namespace mossvane::companion
