// The pieces the browser sign-ins share: the outcome record and its
// delivery, PKCE values, the desktop URL opener, the one-request loopback
// listener that receives the browser's redirect, the query-parameter lookup
// of the callback, and the pages answered to the browser.
//
// Threads: `await_loopback_callback` blocks (up to its deadline): run it on
// the agent runtime's blocking pool. The rest is quick and thread-safe.
//
// Failures: texts for the operator, as `Error::text()`; I/O errors carry
// the system's description.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/channel.hpp"
#include "base/result.hpp"
#include "base/waker.hpp"

namespace mossvane {

// What a sign-in hands back: the account label on success, the message on
// failure.
struct SignInOutcome {
  bool ok = false;
  std::string text;

  static SignInOutcome success(std::string label) { return SignInOutcome{true, std::move(label)}; }
  static SignInOutcome failure(std::string message) { return SignInOutcome{false, std::move(message)}; }
  bool operator==(const SignInOutcome&) const = default;
};

// Where the starter of a sign-in gets its outcome: its result channel, then
// a repaint so the interface reads it.
struct SignInReply {
  Sender<SignInOutcome> sender;
  std::shared_ptr<Waker> waker;

  void deliver(SignInOutcome outcome) const;
};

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

// A TCP listener on 127.0.0.1, closed when the object goes away.
class LoopbackListener {
 public:
  // Port 0 picks a free port.
  static Result<LoopbackListener> bind(std::uint16_t port);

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

// The complete HTTP responses written to the browser.
struct CallbackPages {
  std::string success;  // "Signed in."
  std::string failure;  // sent for anything but a matching state with a code
};
const CallbackPages& xai_callback_pages();
const CallbackPages& chatgpt_callback_pages();

struct CallbackWaitOptions {
  // How long to wait for the browser's connection.
  std::chrono::milliseconds deadline{300'000};
  // How long an accepted connection may take to send its request line. A
  // connection that sends nothing in that time is dropped and the wait goes
  // on, so a silent connection cannot hold the sign-in; one that sent part
  // of a line is answered on what it sent.
  std::chrono::milliseconds read_deadline{10'000};
  // Ends the wait early (the runtime shutting down): "Sign-in cancelled."
  std::stop_token stop;
};

// Waits for the browser's redirect on `listener`, answers a page, and
// returns the authorization code; or fails with "OAuth error: <error>",
// "state parameter mismatch", "no code in callback", "Sign-in timed out
// waiting for the browser." or an I/O error's text. Only the request line
// is read (up to the first line feed, at most 8192 bytes). With `log`, the
// listener's steps go to "oauth-debug.log". The listener is closed on
// return.
Result<std::string> await_loopback_callback(LoopbackListener listener, const std::string& expected_state,
                                            const CallbackPages& pages, bool log,
                                            const CallbackWaitOptions& options = {});

}  // namespace mossvane
