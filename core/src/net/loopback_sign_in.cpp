/*
 * Covers the local half of a browser sign-in: opening the address, making the one-time values,
 * building the query, listening for the redirect, reading its parameters and answering it. The
 * free functions keep no state between calls. Both bind functions go through one helper, which
 * reports the chosen port through the address it was given. A listener owns one descriptor, which
 * travels with it on a move and is closed by close() or the destructor. Failures come back as
 * Result or Status values, except that send_fully reports nothing.
 */
#include "net/loopback_sign_in.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <curl/curl.h>

#include "base/base64.hpp"
#include "base/desktop_open.hpp"
#include "base/hash.hpp"
#include "base/percent_decode.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "net/http_client.hpp"

namespace mossvane {

namespace {

Error io_error(int err) { return errno_error(err, std::strerror(err)); }

// Binds and listens on `addr` (an IPv4 or IPv6 address); the bound port
// comes back in it.
template <typename SockAddr>
Result<int> listen_on(int family, SockAddr& addr) {
  // Close-on-exec keeps programs started by this process from inheriting the listener and holding
  // its port open.
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return io_error(errno);
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Limits the socket to IPv6 whatever the system default is, so it stays independent of an IPv4
  // listener on the same port number.
  if (family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
    // Saved first because close may overwrite errno.
    const int err = errno;
    ::close(fd);
    return io_error(err);
  }
  // With port 0 the kernel chooses the port during the calls above; reading the name back puts it
  // into addr, still in network byte order.
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return fd;
}

}  // namespace

Status open_url_in_desktop_browser(const std::string& url) {
  // Checked before the hand-over because a desktop opener picks the program by scheme, so another
  // scheme could start something other than a browser.
  if (!is_web_address(url))
    return make_error(std::errc::invalid_argument, "only http and https addresses are opened");
  // Some openers stay until the browser exits: the spawner's reaper collects them.
  return open_with_desktop_now(url);
}

UrlOpener desktop_url_opener() {
  return [](const std::string& url) { return open_url_in_desktop_browser(url); };
}

std::string pkce_challenge(std::string_view verifier) {
  // The hash covers the verifier's characters, not the random bytes they encode, because the
  // server repeats it over the text it receives.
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
  // Looking for "state" in "code=a&state=b", the first pass takes "code=a" and drops seven
  // characters; the second finds no '&', so the piece is the whole rest and matches.
  while (true) {
    const auto amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    const auto eq = piece.find('=');
    // Names are compared before any decoding, so a percent-encoded name does not match; "name="
    // gives an empty string, not an absent value.
    if (eq != std::string_view::npos && piece.substr(0, eq) == name) {
      return utf8_sanitize(form_urldecode_component(piece.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

Result<std::string> append_query_params(std::string_view endpoint,
                                        const std::vector<std::pair<std::string, std::string>>& params) {
  // The parsed handle serves only to check the address. The result is built from the caller's
  // text, so curl does not rewrite any part of it.
  CURLU* u = curl_url();
  if (u == nullptr) return make_error(std::errc::not_enough_memory, "out of memory");
  const std::string text(endpoint);
  const CURLUcode rc = curl_url_set(u, CURLUPART_URL, text.c_str(), 0);
  char* scheme = nullptr;
  const bool have_scheme = rc == CURLUE_OK && curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK;
  // Copied before curl_free releases the buffer it points to.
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

std::string sign_in_result_page(std::string_view title, std::string_view heading,
                                std::string_view paragraph) {
  // There is no Content-Length: the browser takes the end of the connection as the end of the
  // page, so the caller must close the socket after sending.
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

void send_fully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // send may accept only part of the bytes, so the loop continues with the rest. An interrupted
    // call is repeated; any other error drops what remains.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

Result<LoopbackListener> LoopbackListener::bind(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  auto fd = listen_on(AF_INET, addr);
  if (!fd) return fd.error();
  LoopbackListener l;
  l.fd_ = *fd;
  l.port_ = ntohs(addr.sin_port);
  return l;
}

Result<LoopbackListener> LoopbackListener::bind_ipv6(std::uint16_t port) {
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_addr = in6addr_loopback;
  addr.sin6_port = htons(port);
  auto fd = listen_on(AF_INET6, addr);
  if (!fd) return fd.error();
  LoopbackListener l;
  l.fd_ = *fd;
  l.port_ = ntohs(addr.sin6_port);
  return l;
}

// The source is left with -1, so its destructor closes nothing; its port number stays readable.
LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), port_(other.port_) {}

LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
  // The old descriptor must be closed before it is overwritten, or it would leak. Without the self
  // check, that close would hit the very descriptor being kept.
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
  // The reset makes a second call harmless, including the one from the destructor, which could
  // otherwise close an unrelated descriptor that reused the number.
  fd_ = -1;
}

}  // namespace mossvane
