// The `WebFetch` tool: reads one public HTTPS page and hands it to the model
// as plain text (secrets masked, framed when it looks like instructions,
// within the result budget).
//
// Only public HTTPS addresses are fetched. Before the request and again for
// every redirect the URL is checked (https, no credentials, no local host
// names) and its host resolved; every address must lie outside the local,
// private and reserved ranges. The addresses that passed are the only ones
// libcurl may connect to: they are pinned for the host (CURLOPT_RESOLVE) and
// every socket it opens is checked against them, so a second DNS answer
// cannot point the request elsewhere. Proxies are off, redirects are
// followed by hand, and the body stops downloading at 5,000,000 bytes.
//
// Threads: the tool runs on a tool worker; the transfer runs on a thread of
// its own and the call waits for it. Failures are the tool's failure texts.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "tools/shell/shell_context.hpp"
#include "tools/web/web_url.hpp"

namespace mossvane {

inline constexpr std::size_t kWebFetchBodyCap = 5'000'000;
inline constexpr std::string_view kWebFetchUserAgent = "mossvane/0.1 (agent web fetch)";

// True for local, private, shared, documentation, benchmarking, multicast
// and reserved addresses (IPv4 and IPv6, including IPv4 carried inside IPv6).
bool is_disallowed_address(const IpAddress& address);

// Where addresses come from and which are refused. Production uses the
// system resolver and `is_disallowed_address`; tests swap in a resolver, a
// policy that admits loopback, and their own certificate authority.
struct WebFetchPolicy {
  HostResolver resolver = system_resolve;
  std::function<bool(const IpAddress&)> disallowed = is_disallowed_address;
  std::string ca_pem;  // extra trusted authority (PEM); empty: the system's
  std::chrono::milliseconds timeout{20'000};
  std::size_t body_cap = kWebFetchBodyCap;
  std::string user_agent = std::string(kWebFetchUserAgent);
};

// An admitted URL with the addresses it may be fetched from.
struct CheckedUrl {
  ParsedUrl url;
  std::vector<IpAddress> addresses;
};

// The checks of the file comment; the refusal text as the error.
Result<CheckedUrl> check_public_https_url(std::string_view url, const WebFetchPolicy& policy = {});

struct FetchedPage {
  std::string text;
  bool truncated = false;  // the body was longer than the cap
};

// What the last hop answered, whatever its status, with the body's bytes
// as received (up to the cap).
struct FetchedBody {
  long status = 0;
  std::string bytes;
  bool truncated = false;  // the body was longer than the cap
};

// GET with up to four checked redirects (a fifth is returned as it is).
// Failure texts are the client's errors.
Result<FetchedBody> fetch_url_body(const CheckedUrl& url, const WebFetchPolicy& policy = {},
                                   const std::atomic<bool>* cancel = nullptr);

// `fetch_url_body` of a page that must answer 2xx, the body as UTF-8 text
// (invalid sequences replaced). Failure texts are the client's errors and
// "HTTP {status} fetching {url}".
Result<FetchedPage> fetch_url_text(const CheckedUrl& url, const WebFetchPolicy& policy = {},
                                   const std::atomic<bool>* cancel = nullptr);

// Named and numeric character references replaced.
std::string decode_html_entities(std::string_view text);

// Readable text of an HTML page (title as a heading, scripts and markup gone).
std::string html_to_text(std::string_view html);

// Whether a body looks like HTML (checked on its lower-cased form).
bool looks_like_html(std::string_view body);

ShellToolResult web_fetch_tool(const Json& arguments, const ShellToolContext& context,
                               const WebFetchPolicy& policy = {});

}  // namespace mossvane
