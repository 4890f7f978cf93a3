// The pieces the provider sign-ins share: the outcome record and its
// delivery, the one-request wait on the loopback listener that receives the
// browser's redirect, and the pages answered to the browser. PKCE values,
// the URL opener and the listener itself are in net/loopback_sign_in.hpp.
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
#include "net/loopback_sign_in.hpp"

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
