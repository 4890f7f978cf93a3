/*
 * Receives the browser's redirect at the end of a sign-in and turns it into an authorization code
 * or a failure text. `await_loopback_callback` polls the listener, lets `read_request_line` read
 * an accepted connection, and drops a silent one to wait for the next. The first connection that
 * yields a request settles the outcome: `query_of_request` cuts out the query, then error, state
 * and code are checked in that order. The page goes out before `close_gracefully` ends the
 * connection. `SignInReply::deliver` passes a finished outcome to whoever started the sign-in.
 */
#include "accounts/oauth_loopback.hpp"

#include "base/process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <curl/curl.h>

#include "accounts/oauth.hpp"
#include "base/base64.hpp"
#include "base/hash.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "net/http_client.hpp"

namespace mossvane {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxRequestBytes = 8192;

Error io_error(int err) { return errno_error(err, std::strerror(err)); }

// Closes an answered connection so the browser gets the whole page: the
// request's unread header lines would otherwise make the close a reset that
// can discard the page on the browser's side.
void close_gracefully(int fd) {
  ::shutdown(fd, SHUT_WR);
  // One fixed end for the whole drain, next to the limit of about 64 KiB, so a peer that keeps
  // sending cannot hold the caller.
  const auto until = Clock::now() + std::chrono::milliseconds(500);
  char buf[4096];
  std::size_t drained = 0;
  while (drained < (64u << 10)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    drained += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// `kRequest` also covers a peer that closed without sending a byte; `kSilent` is a connection
// still open with nothing received in time.
enum class ReadOutcome { kRequest, kSilent, kError };

// Reads up to the first line feed (or 8192 bytes, or the end of the stream)
// within `deadline`.
ReadOutcome read_request_line(int fd, std::chrono::milliseconds deadline, std::string& out, int& err) {
  // Set once before the loop, so a client that sends byte by byte gains no extra time.
  const auto until = Clock::now() + deadline;
  char buf[kMaxRequestBytes];
  while (out.size() < kMaxRequestBytes && out.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return ReadOutcome::kError;
    }
    if (r == 0) break;
    // Asking only for the room left keeps `out` within 8192 bytes: with 8000 held, at most 192
    // more are read. The loop condition keeps this size above zero, so a result of 0 does mean the
    // end of the stream.
    const ssize_t n = ::recv(fd, buf, kMaxRequestBytes - out.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return ReadOutcome::kError;
    }
    if (n == 0) return ReadOutcome::kRequest;  // closed: what arrived is the request
    out.append(buf, static_cast<std::size_t>(n));
  }
  // Out of time: a connection that sent something is answered on what it
  // sent; one that sent nothing is dropped.
  return out.empty() ? ReadOutcome::kSilent : ReadOutcome::kRequest;
}

// The query of the request line's target ("GET /callback?x=1 HTTP/1.1").
std::string query_of_request(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
  };
  std::size_t i = 0;
  std::string_view words[2];
  // A line with fewer than two words leaves the target empty: "garbage" fills only `words[0]`, and
  // the query comes out empty.
  for (int w = 0; w < 2; ++w) {
    while (i < line.size() && is_space(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_space(line[i])) ++i;
    words[w] = line.substr(start, i - start);
  }
  const std::string_view target = words[1];
  const auto q = target.find('?');
  return q == std::string_view::npos ? std::string() : std::string(target.substr(q + 1));
}

}  // namespace

void SignInReply::deliver(SignInOutcome outcome) const {
  Sender<SignInOutcome> out = sender;
  (void)out.send(std::move(outcome));
  if (waker) waker->request_repaint();
}

const CallbackPages& xai_callback_pages() {
  // Built on the first call and kept for the life of the process, so the returned reference stays
  // valid.
  static const CallbackPages pages{
      sign_in_result_page("Mossvane sign-in", "Signed in.", "You can return to Mossvane."),
      sign_in_result_page("Mossvane sign-in", "Sign-in failed.", "Return to Mossvane and try again."),
  };
  return pages;
}

const CallbackPages& chatgpt_callback_pages() {
  static const CallbackPages pages{
      sign_in_result_page("Mossvane \xE2\x80\x94 ChatGPT sign-in", "Signed in to ChatGPT.",
                          "Return to Mossvane."),
      sign_in_result_page("Mossvane \xE2\x80\x94 ChatGPT sign-in", "ChatGPT sign-in failed.",
                          "Return to Mossvane and try again."),
  };
  return pages;
}

Result<std::string> await_loopback_callback(LoopbackListener listener, const std::string& expected_state,
                                            const CallbackPages& pages, bool log,
                                            const CallbackWaitOptions& options) {
  auto note = [log](std::string_view message) {
    if (log) oauth_debug_log(message);
  };
  const int lfd = listener.fd();
  // Without O_NONBLOCK, `accept4` would block while no connection waits, and the deadline and stop
  // request would go unchecked.
  const int flags = ::fcntl(lfd, F_GETFL);
  if (flags < 0 || ::fcntl(lfd, F_SETFL, flags | O_NONBLOCK) != 0) return io_error(errno);

  const auto deadline = Clock::now() + options.deadline;
  while (true) {
    const int conn = ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) {
      const int err = errno;
      // These mean that nothing is waiting, a signal came, or the client left before it was
      // accepted. Stop and deadline are checked only on this path, so a redirect already queued is
      // still taken.
      if (err != EAGAIN && err != EWOULDBLOCK && err != EINTR && err != ECONNABORTED) return io_error(err);
      if (options.stop.stop_requested()) return fail_text("Sign-in cancelled.");
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        note("timed out waiting for callback");
        return fail_text("Sign-in timed out waiting for the browser.");
      }
      // A stop request does not wake `poll`, so one sleep lasts 50 ms at most, even with 300000 ms
      // left.
      pollfd p{lfd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 50)));
      continue;
    }

    std::string bytes;
    int err = 0;
    const ReadOutcome read = read_request_line(conn, options.read_deadline, bytes, err);
    if (read == ReadOutcome::kSilent) {
      ::close(conn);  // a connection that never speaks must not hold the sign-in
      continue;
    }
    // Unlike silence, a socket error ends the sign-in. `err` was saved before `close`, which may
    // change errno.
    if (read == ReadOutcome::kError) {
      ::close(conn);
      return io_error(err);
    }

    const std::string query = query_of_request(utf8_sanitize(bytes));
    Result<std::string> outcome = fail_text("no code in callback");
    // The error comes first, so "error=access_denied&state=wrong" reports the error and not a
    // mismatch. A missing state counts as empty, so `expected_state` must not be empty.
    if (auto error = callback_query_param(query, "error")) {
      note("callback returned an OAuth error");
      outcome = fail_text("OAuth error: " + *error);
    } else if (callback_query_param(query, "state").value_or("") != expected_state) {
      note("callback state mismatch");
      outcome = fail_text("state parameter mismatch");
    } else if (auto code = callback_query_param(query, "code"); code && !code->empty()) {
      note("callback received authorization code");
      outcome = std::move(*code);
    } else {
      note("callback missing authorization code");
    }
    // Only a callback that can complete the sign-in is told it succeeded.
    send_fully(conn, outcome ? pages.success : pages.failure);
    close_gracefully(conn);
    listener.close();
    return outcome;
  }
}

}  // namespace mossvane
