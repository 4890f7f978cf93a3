#include "accounts/oauth_loopback.hpp"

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
#include "base/desktop_open.hpp"
#include "base/hash.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "net/http_client.hpp"

namespace mossvane {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxRequestBytes = 8192;

Error io_error(int err) { return errno_error(err, std::strerror(err)); }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decode_query_value(std::string_view value) {
  std::string bytes;
  bytes.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '+') {
      bytes.push_back(' ');
    } else if (c == '%' && i + 2 < value.size() && hex_digit(value[i + 1]) >= 0 &&
               hex_digit(value[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_digit(value[i + 1]) * 16 + hex_digit(value[i + 2])));
      i += 2;
    } else {
      bytes.push_back(c);
    }
  }
  return utf8_sanitize(bytes);
}

std::string make_page(std::string_view title, std::string_view heading, std::string_view paragraph) {
  std::string page =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n\r\n"
      "<!doctype html><html><head><meta charset=\"utf-8\"><title>";
  page += title;
  page +=
      "</title><style>html,body{margin:0;height:100%;background:#0a0a0a;color:#e8e8e8;"
      "font-family:system-ui,sans-serif}.w{display:flex;align-items:center;justify-content:center;"
      "height:100%}.c{text-align:center;padding:2rem 3rem;border:1px solid #2a2a2a;border-radius:12px;"
      "background:#141414}</style></head><body><div class=\"w\"><div class=\"c\"><h1>";
  page += heading;
  page += "</h1><p>";
  page += paragraph;
  page += "</p></div></div></body></html>";
  return page;
}

void write_fully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Closes an answered connection so the browser gets the whole page: the
// request's unread header lines would otherwise make the close a reset that
// can discard the page on the browser's side.
void close_gracefully(int fd) {
  ::shutdown(fd, SHUT_WR);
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

enum class ReadOutcome { kRequest, kSilent, kError };

// Reads up to the first line feed (or 8192 bytes, or the end of the stream)
// within `deadline`.
ReadOutcome read_request_line(int fd, std::chrono::milliseconds deadline, std::string& out, int& err) {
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

Status open_url_in_desktop_browser(const std::string& url) {
  if (!is_web_address(url))
    return make_error(std::errc::invalid_argument, "only http and https addresses are opened");
  // Some openers stay until the browser exits: the spawner's reaper collects them.
  return open_with_desktop_now(url);
}

UrlOpener desktop_url_opener() {
  return [](const std::string& url) { return open_url_in_desktop_browser(url); };
}

std::string pkce_challenge(std::string_view verifier) {
  const Sha256Digest digest = sha256(verifier);
  return base64url_encode(std::span<const std::uint8_t>(digest.data(), digest.size()));
}

PkceValues make_pkce_values() {
  PkceValues v;
  const auto bytes = random_bytes(32);
  v.verifier = base64url_encode(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
  v.challenge = pkce_challenge(v.verifier);
  v.state = new_uuid_v4();
  return v;
}

std::optional<std::string> callback_query_param(std::string_view query, std::string_view name) {
  while (true) {
    const auto amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    const auto eq = piece.find('=');
    if (eq != std::string_view::npos && piece.substr(0, eq) == name) {
      return decode_query_value(piece.substr(eq + 1));
    }
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

Result<std::string> append_query_params(std::string_view endpoint,
                                        const std::vector<std::pair<std::string, std::string>>& params) {
  CURLU* u = curl_url();
  if (u == nullptr) return make_error(std::errc::not_enough_memory, "out of memory");
  const std::string text(endpoint);
  const CURLUcode rc = curl_url_set(u, CURLUPART_URL, text.c_str(), 0);
  char* scheme = nullptr;
  const bool have_scheme = rc == CURLUE_OK && curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK;
  std::string scheme_text = have_scheme && scheme != nullptr ? scheme : "";
  curl_free(scheme);
  curl_url_cleanup(u);
  if (rc != CURLUE_OK) return fail_text(std::string("invalid authorization URL: ") + curl_url_strerror(rc));
  if (scheme_text != "http" && scheme_text != "https") {
    return fail_text("invalid authorization URL: only http and https are supported");
  }
  std::string base(endpoint);
  std::string fragment;
  if (const auto hash = base.find('#'); hash != std::string::npos) {
    fragment = base.substr(hash);
    base.resize(hash);
  }
  const std::string encoded = form_urlencode(params);
  const auto q = base.find('?');
  if (q == std::string::npos) {
    base += "?" + encoded;
  } else if (q + 1 == base.size()) {
    base += encoded;
  } else {
    base += "&" + encoded;
  }
  return base + fragment;
}

Result<LoopbackListener> LoopbackListener::bind(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return io_error(errno);
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
    const int err = errno;
    ::close(fd);
    return io_error(err);
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  LoopbackListener l;
  l.fd_ = fd;
  l.port_ = ntohs(addr.sin_port);
  return l;
}

LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), port_(other.port_) {}

LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    port_ = other.port_;
  }
  return *this;
}

LoopbackListener::~LoopbackListener() { close(); }

void LoopbackListener::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

const CallbackPages& xai_callback_pages() {
  static const CallbackPages pages{
      make_page("Mossvane sign-in", "Signed in.", "You can return to Mossvane."),
      make_page("Mossvane sign-in", "Sign-in failed.", "Return to Mossvane and try again."),
  };
  return pages;
}

const CallbackPages& chatgpt_callback_pages() {
  static const CallbackPages pages{
      make_page("Mossvane \xE2\x80\x94 ChatGPT sign-in", "Signed in to ChatGPT.", "Return to Mossvane."),
      make_page("Mossvane \xE2\x80\x94 ChatGPT sign-in", "ChatGPT sign-in failed.",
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
  const int flags = ::fcntl(lfd, F_GETFL);
  if (flags < 0 || ::fcntl(lfd, F_SETFL, flags | O_NONBLOCK) != 0) return io_error(errno);

  const auto deadline = Clock::now() + options.deadline;
  while (true) {
    const int conn = ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) {
      const int err = errno;
      if (err != EAGAIN && err != EWOULDBLOCK && err != EINTR && err != ECONNABORTED) return io_error(err);
      if (options.stop.stop_requested()) return fail_text("Sign-in cancelled.");
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        note("timed out waiting for callback");
        return fail_text("Sign-in timed out waiting for the browser.");
      }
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
    if (read == ReadOutcome::kError) {
      ::close(conn);
      return io_error(err);
    }

    const std::string query = query_of_request(utf8_sanitize(bytes));
    Result<std::string> outcome = fail_text("no code in callback");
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
    write_fully(conn, outcome ? pages.success : pages.failure);
    close_gracefully(conn);
    listener.close();
    return outcome;
  }
}

}  // namespace mossvane
