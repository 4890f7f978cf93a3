// What every browser sign-in (provider accounts, remote MCP servers) uses:
// the desktop URL opener, PKCE (S256) values and state, the loopback TCP
// listeners that receive the browser's redirect, the callback's parameter
// lookup, and the authorization URL's query.
//
// Threads: any; all quick. Failures: texts for the operator, as
// `Error::text()`; I/O errors carry the system's description.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace mossvane {

// Opens an address in the desktop's browser; the error text is shown after
// "Could not open browser: ".
using UrlOpener = std::function<Status(const std::string& url)>;

// Hands an http or https address (nothing else) to the desktop opener
// (base/desktop_open.hpp: one argument, no shell). Does not wait for the
// browser.
Status open_url_in_desktop_browser(const std::string& url);
UrlOpener desktop_url_opener();

// PKCE (S256) and state values, from the CSPRNG.
struct PkceValues {
  std::string verifier;   // 32 random bytes, base64url without padding (43)
  std::string challenge;  // base64url(SHA-256(verifier)) (43)
  std::string state;      // a random v4 UUID (36)
};
PkceValues make_pkce_values();
std::string pkce_challenge(std::string_view verifier);

// The decoded value of the first parameter named exactly `name` in a query
// ("+" is a blank, "%XX" a byte, a lone "%" stays; invalid UTF-8 replaced);
// pieces without "=" are skipped.
std::optional<std::string> callback_query_param(std::string_view query, std::string_view name);

// `endpoint` with the pairs appended to its query (an existing query stays in
// front; a fragment stays at the end). Fails when `endpoint` is not an
// absolute http(s) URL.
Result<std::string> append_query_params(std::string_view endpoint,
                                        const std::vector<std::pair<std::string, std::string>>& params);

// The whole HTTP response a callback listener answers the browser with (the
// connection closes after it): `heading` and `paragraph` centred on a dark
// page titled `title`. The texts go in as they are, so they must be HTML.
std::string sign_in_result_page(std::string_view title, std::string_view heading, std::string_view paragraph);

// Sends all of `bytes` on a connected socket without raising SIGPIPE; stops
// quietly when the browser has gone.
void send_fully(int fd, std::string_view bytes);

// A TCP listener on 127.0.0.1, closed when the object goes away.
class LoopbackListener {
 public:
  // Port 0 picks a free port.
  static Result<LoopbackListener> bind(std::uint16_t port);
  // The same on ::1 (a browser may resolve "localhost" there).
  static Result<LoopbackListener> bind_ipv6(std::uint16_t port);

  LoopbackListener() = default;
  LoopbackListener(LoopbackListener&& other) noexcept;
  LoopbackListener& operator=(LoopbackListener&& other) noexcept;
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  std::uint16_t port() const { return port_; }
  int fd() const { return fd_; }
  void close();

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace mossvane
