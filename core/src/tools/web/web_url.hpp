// URLs and host addresses for the shell and web tools: parsing an absolute
// URL (libcurl's URL parser, so the address checked is the one libcurl will
// use), resolving a reference against a base, IPv4/IPv6 addresses, and host
// name resolution behind a replaceable resolver.
//
// Threads: any thread. Parsing is pure; `system_resolve` blocks on the
// system resolver. Failures are values: the parser's or resolver's message.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace mossvane {

struct ParsedUrl {
  std::string scheme;  // lower case
  std::string user;
  bool has_password = false;
  // As in the URL (lower case; IPv6 literals in brackets; international
  // names in punycode).
  std::string host;
  std::optional<std::uint16_t> port;  // none when the URL gives none
  std::string path;
  std::string query;  // without "?"; empty when none
  bool has_fragment = false;
  // The normalised form of the whole URL.
  std::string serialized;

  // The host without IPv6 brackets, as the resolver takes it.
  std::string host_for_lookup() const;
  // The port, or the scheme's default (80 for http, 443 for https, 0 else).
  std::uint16_t port_or_default() const;
};

// Parses an absolute URL. Any scheme is accepted; a URL without a host fails.
Result<ParsedUrl> parse_absolute_url(std::string_view text);

// `reference` resolved against `base` (both as texts).
Result<std::string> resolve_url_reference(std::string_view base, std::string_view reference);

// "a=1&b=2" split into pairs, '+' and "%XX" decoded.
std::vector<std::pair<std::string, std::string>> parse_form_query(std::string_view query);

struct IpAddress {
  bool is_v6 = false;
  std::array<std::uint8_t, 16> bytes{};  // IPv4 in the first four

  static IpAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
  // The usual text form ("10.1.2.3", "::ffff:10.1.2.3", "2001:db8::1").
  std::string to_string() const;
  bool operator==(const IpAddress&) const = default;
};

// An IPv4 dotted quad or an IPv6 address (with or without brackets).
std::optional<IpAddress> parse_ip_address(std::string_view text);

// Resolves a host and port to addresses, in the resolver's order, without
// duplicates. An IP literal resolves to itself.
using HostResolver =
    std::function<Result<std::vector<IpAddress>>(const std::string& host, std::uint16_t port)>;

// The system resolver (getaddrinfo).
Result<std::vector<IpAddress>> system_resolve(const std::string& host, std::uint16_t port);

}  // namespace mossvane
