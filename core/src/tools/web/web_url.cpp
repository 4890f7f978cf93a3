/*
 * Wraps libcurl's URL parser and the system's address functions in value types. URL text is loaded
 * into a libcurl handle, its parts are copied out as strings, and the handle is freed on return.
 * Form queries are split by hand, with no handle. On the address side, IPv4 and IPv6 share one
 * 16-byte form, which parse_ip_address fills from text and system_resolve fills from a literal or
 * a resolver lookup.
 */
#include "tools/web/web_url.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include <curl/curl.h>

#include "base/percent_decode.hpp"

namespace mossvane {

namespace {

// Owns the handle, so it must not be copied: two owners would free it twice. curl_url() returns
// null when memory runs out, and users check h before going on.
struct UrlHandle {
  CURLU* h = curl_url();
  ~UrlHandle() { curl_url_cleanup(h); }
};

// Owns a string allocated by libcurl, which has to be released with curl_free. A null pointer is
// fine there.
struct CurlText {
  char* p = nullptr;
  ~CurlText() { curl_free(p); }
};

// A part that is absent and a part that cannot be read both come back as nullopt, so callers
// choose the fallback.
std::optional<std::string> get_part(CURLU* h, CURLUPart part, unsigned flags = 0) {
  CurlText t;
  if (curl_url_get(h, part, &t.p, flags) != CURLUE_OK || t.p == nullptr) return std::nullopt;
  return std::string(t.p);
}

// Changes ASCII letters only, independent of the locale; bytes of non-ASCII names pass through
// untouched.
std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

Error url_error(CURLUcode code) { return fail_text(curl_url_strerror(code)); }

}  // namespace

std::string ParsedUrl::host_for_lookup() const {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

std::uint16_t ParsedUrl::port_or_default() const {
  // An explicit port wins. The comparisons below rely on parse_absolute_url having lower-cased the
  // scheme.
  if (port) return *port;
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return 0;
}

Result<ParsedUrl> parse_absolute_url(std::string_view text) {
  UrlHandle u;
  if (u.h == nullptr) return make_error(std::errc::not_enough_memory, "out of memory");
  const std::string copy(text);
  // libcurl reads a C string and would stop at the NUL, so the text after it would be dropped
  // unnoticed.
  if (copy.find('\0') != std::string::npos) return fail_text("URL contains a NUL byte");
  // The flag admits schemes libcurl does not support, so callers that need http or https must
  // check the scheme themselves.
  const CURLUcode rc = curl_url_set(u.h, CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return url_error(rc);
  ParsedUrl out;
  out.scheme = lower(get_part(u.h, CURLUPART_SCHEME).value_or(""));
  out.user = get_part(u.h, CURLUPART_USER).value_or("");
  out.has_password = get_part(u.h, CURLUPART_PASSWORD).has_value();
  // Punycode conversion can fail, for instance when libcurl is built without IDN support; the host
  // is then taken as stored.
  auto host = get_part(u.h, CURLUPART_HOST, CURLU_PUNYCODE);
  if (!host) host = get_part(u.h, CURLUPART_HOST);
  if (!host || host->empty()) return fail_text("URL has no host");
  out.host = lower(*host);
  // Host names are case-insensitive; the normal form is lower case.
  if (out.host != *host) (void)curl_url_set(u.h, CURLUPART_HOST, out.host.c_str(), 0);
  if (auto port = get_part(u.h, CURLUPART_PORT)) {
    // The range check comes before the narrowing cast, which would otherwise wrap 65536 to 0.
    const long value = std::strtol(port->c_str(), nullptr, 10);
    if (value < 0 || value > 65535) return fail_text("invalid port number");
    out.port = static_cast<std::uint16_t>(value);
  }
  out.path = get_part(u.h, CURLUPART_PATH).value_or("/");
  out.query = get_part(u.h, CURLUPART_QUERY).value_or("");
  out.has_fragment = get_part(u.h, CURLUPART_FRAGMENT).has_value();
  auto serialized = get_part(u.h, CURLUPART_URL, CURLU_PUNYCODE);
  if (!serialized) serialized = get_part(u.h, CURLUPART_URL);
  out.serialized = serialized.value_or(copy);
  return out;
}

Result<std::string> resolve_url_reference(std::string_view base, std::string_view reference) {
  UrlHandle u;
  if (u.h == nullptr) return make_error(std::errc::not_enough_memory, "out of memory");
  const std::string b(base), r(reference);
  if (auto rc = curl_url_set(u.h, CURLUPART_URL, b.c_str(), CURLU_NON_SUPPORT_SCHEME); rc != CURLUE_OK) {
    return url_error(rc);
  }
  if (auto rc = curl_url_set(u.h, CURLUPART_URL, r.c_str(), CURLU_NON_SUPPORT_SCHEME); rc != CURLUE_OK) {
    return url_error(rc);
  }
  auto out = get_part(u.h, CURLUPART_URL);
  if (!out) return fail_text("could not resolve the URL reference");
  return *out;
}

// Splits before decoding, so an encoded `%26` or `%3D` stays inside its value. Order and repeated
// names are kept, and empty pieces are skipped: `a=1&&b` gives (a, 1) and (b, empty).
std::vector<std::pair<std::string, std::string>> parse_form_query(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (!pair.empty()) {
      // Splits at the first `=` only: `u=x=y` gives u and `x=y`.
      const auto eq = pair.find('=');
      if (eq == std::string_view::npos) {
        out.emplace_back(form_urldecode_component(pair), "");
      } else {
        out.emplace_back(form_urldecode_component(pair.substr(0, eq)),
                         form_urldecode_component(pair.substr(eq + 1)));
      }
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

// The other twelve bytes stay zero, which equality depends on because it compares all sixteen.
IpAddress IpAddress::v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  IpAddress ip;
  ip.bytes[0] = a;
  ip.bytes[1] = b;
  ip.bytes[2] = c;
  ip.bytes[3] = d;
  return ip;
}

std::string IpAddress::to_string() const {
  // The IPv6 length also has room for an IPv4 address and the closing NUL.
  char buf[INET6_ADDRSTRLEN] = {};
  if (is_v6) {
    ::inet_ntop(AF_INET6, bytes.data(), buf, sizeof buf);
  } else {
    ::inet_ntop(AF_INET, bytes.data(), buf, sizeof buf);
  }
  return buf;
}

std::optional<IpAddress> parse_ip_address(std::string_view text) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  const std::string s(text);
  IpAddress ip;
  if (::inet_pton(AF_INET, s.c_str(), ip.bytes.data()) == 1) return ip;
  // A successful IPv6 parse fills all 16 bytes; is_v6 is set only then.
  if (::inet_pton(AF_INET6, s.c_str(), ip.bytes.data()) == 1) {
    ip.is_v6 = true;
    return ip;
  }
  return std::nullopt;
}

Result<std::vector<IpAddress>> system_resolve(const std::string& host, std::uint16_t port) {
  // A literal needs no lookup, and the port plays no part in it.
  if (auto literal = parse_ip_address(host)) return std::vector<IpAddress>{*literal};
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Asking for one socket type keeps getaddrinfo from listing an address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  const std::string service = std::to_string(port);
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &res);
  if (rc != 0) return fail_text(::gai_strerror(rc));
  // Takes ownership only after the error check, since a list exists only on success.
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> guard(res, &::freeaddrinfo);
  std::vector<IpAddress> out;
  for (addrinfo* a = res; a != nullptr; a = a->ai_next) {
    IpAddress ip;
    if (a->ai_family == AF_INET) {
      const auto* sin = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
      std::memcpy(ip.bytes.data(), &sin->sin_addr, 4);
    } else if (a->ai_family == AF_INET6) {
      const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
      std::memcpy(ip.bytes.data(), &sin6->sin6_addr, 16);
      ip.is_v6 = true;
    } else {
      continue;
    }
    // A linear search keeps the resolver's order, which sorting would lose.
    if (std::find(out.begin(), out.end(), ip) == out.end()) out.push_back(ip);
  }
  return out;
}

}  // namespace mossvane
