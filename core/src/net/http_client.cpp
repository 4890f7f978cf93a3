/*
 * Sends HTTP requests through libcurl and follows redirects itself, one fresh transfer per hop.
 * Both public ways to send end in run_request, which loops over run_hop; there the libcurl
 * callbacks record status, headers, redirect target and failures in one Transfer. A plain send
 * collects the body in a string up to a limit, while a streaming send passes head and chunks to
 * the caller's handlers. The library's global set-up must have succeeded first, which creating a
 * client sees to. The remaining functions build requests, encode form text, and word URLs and
 * status codes for people.
 */
#include "net/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>

#include <fmt/format.h>

namespace mossvane {

namespace {

using Clock = std::chrono::steady_clock;

// The casts matter: tolower is undefined for a negative char, which bytes above 127 can be.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// CR and LF count as blanks because header lines arrive from libcurl with their line ends.
std::string_view trim_view(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

bool is_token_char(unsigned char c) {
  if (std::isalnum(c)) return true;
  // strchr also finds the terminating null of its string, so a null byte needs the extra test to
  // be refused.
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

// Header names must be tokens and values must not break the header block:
// a CR or LF in a value would let a caller's text add headers of its own.
Status check_header(const HttpHeader& h) {
  // The test for an empty name is needed because all_of is true for an empty range.
  if (h.name.empty() || !std::all_of(h.name.begin(), h.name.end(),
                                     [](char c) { return is_token_char(static_cast<unsigned char>(c)); })) {
    return make_error(std::errc::invalid_argument, "invalid HTTP header name");
  }
  for (char c : h.value) {
    if (c == '\r' || c == '\n' || c == '\0') {
      return make_error(std::errc::invalid_argument, fmt::format("invalid value for HTTP header {}", h.name));
    }
  }
  return ok();
}

struct CurlUrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// libcurl allocates the part it returns, so it is copied and then released with curl_free. A part
// that is absent gives nullopt.
std::optional<std::string> url_part(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* out = nullptr;
  if (curl_url_get(u, part, &out, flags) != CURLUE_OK || out == nullptr) return std::nullopt;
  std::string s(out);
  curl_free(out);
  return s;
}

CurlUrl parse_url(std::string_view url) {
  CurlUrl u(curl_url());
  if (!u) return nullptr;
  // A string_view need not end in a null, which libcurl needs, hence the copy.
  const std::string s(url);
  if (curl_url_set(u.get(), CURLUPART_URL, s.c_str(), 0) != CURLUE_OK) return nullptr;
  return u;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Two URLs with equal origins may share credentials across a redirect; see rewrite_for_redirect.
struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> origin_of(CURLU* u) {
  auto scheme = url_part(u, CURLUPART_SCHEME);
  auto host = url_part(u, CURLUPART_HOST);
  // The flag fills in the scheme's default port, so an https URL with port 443 written out and one
  // without it have equal origins.
  auto port = url_part(u, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return Origin{lower(*scheme), lower(*host), *port};
}

// Judges the text of the host only, without a name lookup. IPv6 loopback is taken with or without
// the brackets it has inside a URL.
bool is_loopback_host(std::string host) {
  host = lower(std::move(host));
  if (host == "localhost" || host == "[::1]" || host == "::1") return true;
  return host.rfind("127.", 0) == 0;
}

struct CurlEasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct CurlMultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// State of one hop (one request/response exchange) shared with the libcurl
// callbacks.
struct Transfer {
  // run_request's two callers set exactly one of `handlers` and `body_sink`, and that choice
  // decides where body bytes go.
  const HttpStreamHandlers* handlers = nullptr;  // streaming
  std::string* body_sink = nullptr;              // whole-body requests
  // Applies to `body_sink` alone; a streaming consumer keeps its own limit by returning false.
  std::size_t max_body = 0;
  // False once the redirects are used up; a redirect answer is then delivered like any other
  // response.
  bool may_follow = false;
  std::string current_url;

  int status = 0;
  HttpHeaders headers;
  bool head_done = false;
  std::optional<std::string> redirect_to;  // set when this hop is followed
  // Kept apart from `failure`: a consumer that stops early is no error, and the caller still gets
  // the head.
  bool stopped_by_consumer = false;
  std::optional<Error> failure;
  // Renewed by each header line and each block of body bytes; the idle limit is measured from
  // here.
  Clock::time_point last_activity = Clock::now();
};

bool is_redirect_status(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The absolute target of a redirect, or none when it must not be followed:
// only http and https, and never from https down to plain http.
std::optional<std::string> redirect_target(const std::string& current_url, const std::string& location) {
  CurlUrl u = parse_url(current_url);
  if (!u) return std::nullopt;
  const auto from_scheme = url_part(u.get(), CURLUPART_SCHEME);
  // Setting a URL on a handle that already holds one resolves it against the old one: from path
  // /x/y, a Location of "z" leads to /x/z.
  if (curl_url_set(u.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) return std::nullopt;
  const auto to_scheme = url_part(u.get(), CURLUPART_SCHEME);
  if (!from_scheme || !to_scheme) return std::nullopt;
  const std::string to = lower(*to_scheme);
  if (to != "http" && to != "https") return std::nullopt;
  if (lower(*from_scheme) == "https" && to == "http") return std::nullopt;
  return url_part(u.get(), CURLUPART_URL);
}

// Decides what becomes of a response once its headers are complete. A redirect that can be
// followed returns before on_head, so a streaming consumer sees only the head of the last hop. A
// redirect without a Location, or with a refused target, falls through and is delivered as it is.
void finish_head(Transfer& t) {
  t.head_done = true;
  if (t.may_follow && is_redirect_status(t.status)) {
    if (auto location = find_header(t.headers, "Location")) {
      if (auto target = redirect_target(t.current_url, *location)) {
        t.redirect_to = std::move(target);
        return;
      }
    }
  }
  if (t.handlers != nullptr && t.handlers->on_head) {
    HttpResponseHead head{t.status, t.headers, t.current_url};
    // An exception must not travel through libcurl's C frames, so it is stored here and returned
    // by run_hop.
    try {
      if (!t.handlers->on_head(head)) t.stopped_by_consumer = true;
    } catch (const std::exception& e) {
      t.failure = make_error(std::errc::io_error, fmt::format("response handler failed: {}", e.what()));
    } catch (...) {
      t.failure = make_error(std::errc::io_error, "response handler failed");
    }
  }
}

// Reads at most three digits after the first blank: "HTTP/1.1 200 OK" builds 2, 20, 200. No blank,
// or a non-digit among them, gives 0.
int parse_status_line(std::string_view line) {
  // "HTTP/1.1 200 OK", "HTTP/2 204"
  const auto sp = line.find(' ');
  if (sp == std::string_view::npos) return 0;
  line.remove_prefix(sp + 1);
  int status = 0;
  for (std::size_t i = 0; i < line.size() && i < 3; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(line[i]))) return 0;
    status = status * 10 + (line[i] - '0');
  }
  return status;
}

// libcurl calls this once per header line. Returning anything but `n` makes it abort the transfer,
// which is how a consumer's refusal or a failure ends the hop.
size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  t.last_activity = Clock::now();
  const std::string_view line(data, n);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new response: an interim 1xx answer or the final one.
    t.status = parse_status_line(line);
    // Headers of an interim answer are dropped here; otherwise those of a 103 would mix with those
    // of the 200 after it.
    t.headers.clear();
    t.head_done = false;
    return n;
  }
  const std::string_view content = trim_view(line);
  if (content.empty()) {
    // The blank line after a 1xx answer does not finish the head, as the real response is still to
    // come. `head_done` keeps a later blank line, such as one after trailers, from running
    // finish_head twice.
    if (t.status >= 200 && !t.head_done) {
      finish_head(t);
      if (t.stopped_by_consumer || t.failure) return 0;
    }
    return n;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !t.headers.empty()) {
    // A folded continuation of the previous header's value.
    t.headers.back().value += ' ';
    t.headers.back().value += content;
    return n;
  }
  const auto colon = content.find(':');
  // A line without a colon is skipped; it does not fail the response.
  if (colon == std::string_view::npos) return n;
  t.headers.push_back(HttpHeader{std::string(trim_view(content.substr(0, colon))),
                                 std::string(trim_view(content.substr(colon + 1)))});
  return n;
}

// Follows the same rule as the header callback: any result other than `n` aborts the transfer.
size_t on_body_bytes(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  t.last_activity = Clock::now();
  if (!t.head_done) {
    // A response without a header block ending (HTTP/0.9 style); treat what
    // we have as the head.
    finish_head(t);
    if (t.stopped_by_consumer || t.failure) return 0;
  }
  if (t.redirect_to) return n;  // the body of a hop we follow is not wanted
  if (t.body_sink != nullptr) {
    // Tested before appending, so the sink never grows past the limit. A body of exactly
    // `max_body` bytes passes.
    if (t.body_sink->size() + n > t.max_body) {
      t.failure =
          make_error(std::errc::file_too_large, fmt::format("response body exceeds {} bytes", t.max_body));
      return 0;
    }
    t.body_sink->append(data, n);
    return n;
  }
  if (t.handlers != nullptr && t.handlers->on_chunk) {
    try {
      if (!t.handlers->on_chunk(std::string_view(data, n))) {
        t.stopped_by_consumer = true;
        return 0;
      }
    } catch (const std::exception& e) {
      t.failure = make_error(std::errc::io_error, fmt::format("response handler failed: {}", e.what()));
      return 0;
    } catch (...) {
      t.failure = make_error(std::errc::io_error, "response handler failed");
      return 0;
    }
  }
  return n;
}

// The URL goes through url_for_display, so user, password and query do not end up in error
// messages or in logs made from them.
Error transport_error(const std::string& url, std::errc code, const std::string& detail) {
  return make_error(code, fmt::format("error sending request for {}: {}", url_for_display(url), detail));
}

Error curl_failure(const std::string& url, CURLcode rc, const char* errbuf) {
  // libcurl's error buffer tells more than the general text for the code, but it can be empty.
  std::string detail = errbuf != nullptr && errbuf[0] != '\0' ? std::string(errbuf) : curl_easy_strerror(rc);
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
      return transport_error(url, std::errc::timed_out, "operation timed out (" + detail + ")");
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return transport_error(url, std::errc::host_unreachable, "dns error: " + detail);
    case CURLE_COULDNT_CONNECT:
      return transport_error(url, std::errc::connection_refused, "connection failed: " + detail);
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return transport_error(url, std::errc::connection_reset,
                             "connection closed before the response was complete (" + detail + ")");
    case CURLE_SEND_ERROR:
      return transport_error(url, std::errc::broken_pipe, "connection error while sending (" + detail + ")");
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return transport_error(url, std::errc::invalid_argument, "invalid URL (" + detail + ")");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
      return transport_error(url, std::errc::protocol_error, "tls error: " + detail);
    default:
      return transport_error(url, std::errc::io_error, detail);
  }
}

// The method and body of the hop after a redirect: 303, and 301/302 after a
// POST, become a GET without a body, as browsers do.
void rewrite_for_redirect(HttpRequest& req, int status, const std::string& target,
                          const std::optional<Origin>& from) {
  // A 307 or 308 keeps method and body, and so does a 301 or 302 after a PUT. HEAD stays HEAD even
  // on a 303, since a GET would bring a body nobody asked for.
  if (status == 303 || ((status == 301 || status == 302) && req.method == "POST")) {
    if (req.method != "HEAD") req.method = "GET";
    req.body.reset();
    // These headers describe the body that was just dropped.
    std::erase_if(req.headers, [](const HttpHeader& h) {
      return iequals(h.name, "Content-Type") || iequals(h.name, "Content-Length");
    });
  }
  CurlUrl u = parse_url(target);
  const std::optional<Origin> to = u ? origin_of(u.get()) : std::nullopt;
  // An origin that cannot be determined counts as a different one, so credentials are dropped in
  // doubt.
  if (!from || !to || !(*from == *to)) {
    // Credentials are for the origin they were given to.
    std::erase_if(req.headers, [&req](const HttpHeader& h) {
      if (iequals(h.name, "Authorization") || iequals(h.name, "Cookie") ||
          iequals(h.name, "Proxy-Authorization"))
        return true;
      // Lets a request name further headers that are bound to its origin, such as a custom key
      // header.
      return std::any_of(req.origin_bound_headers.begin(), req.origin_bound_headers.end(),
                         [&h](const std::string& name) { return iequals(h.name, name); });
    });
  }
  req.url = target;
}

// `total` bounds a whole hop, `idle` the silence between two arrivals. Both start afresh with each
// hop: with a total of 30 s, a request that is redirected twice may take up to 90 s.
struct HopLimits {
  std::optional<std::chrono::milliseconds> total;
  std::optional<std::chrono::milliseconds> idle;
};

// Runs one request/response exchange on a multi handle so that a stop
// request wakes the wait at once.
Status run_hop(const HttpClientOptions& options, const HttpRequest& req, const HopLimits& limits, Transfer& t,
               std::stop_token stop) {
  // Checked on each hop before any handle exists, so a bad header is reported without a connection
  // being made.
  for (const auto& h : req.headers) {
    if (auto st = check_header(h); !st) return st;
  }
  std::unique_ptr<CURL, CurlEasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, CurlMultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) return make_error(std::errc::not_enough_memory, "could not create an HTTP transfer");

  CurlUrl parsed = parse_url(req.url);
  if (!parsed) return transport_error(req.url, std::errc::invalid_argument, "invalid URL");
  const auto scheme = url_part(parsed.get(), CURLUPART_SCHEME);
  if (!scheme || (lower(*scheme) != "http" && lower(*scheme) != "https")) {
    return transport_error(req.url, std::errc::invalid_argument, "only http and https URLs are supported");
  }
  const auto host = url_part(parsed.get(), CURLUPART_HOST).value_or("");

  // Starts empty so that curl_failure can tell whether libcurl wrote a message.
  char errbuf[CURL_ERROR_SIZE] = {0};
  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
  // Keeps libcurl from using signals for its timeouts, which would be unsound in a program with
  // several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed by run_request instead, which applies the rules on schemes and
  // credentials.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // Without this, a proxy's answer to CONNECT would reach on_header_line and be taken for the
  // response.
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  if (limits.total) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total->count()));
  curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  if (!options.user_agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, options.user_agent.c_str());
  // A proxy cannot reach this machine's loopback interface.
  if (is_loopback_host(host)) curl_easy_setopt(h, CURLOPT_PROXY, "");
  if (!options.ca_pem.empty()) {
    // libcurl copies the data, so `blob` may go out of scope at once.
    curl_blob blob{const_cast<char*>(options.ca_pem.data()), options.ca_pem.size(), CURL_BLOB_COPY};
    curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
  }

  std::unique_ptr<curl_slist, SlistDeleter> header_list;
  // curl_slist_append returns the head of the grown list, or null and leaves the old list intact.
  // The old pointer is released before the reset because the head is usually the same one, and
  // resetting alone would free the list just extended.
  auto add_header = [&header_list](const std::string& line) {
    curl_slist* next = curl_slist_append(header_list.get(), line.c_str());
    if (next != nullptr) {
      (void)header_list.release();
      header_list.reset(next);
    }
  };
  bool has_expect = false;
  for (const auto& hd : req.headers) {
    if (iequals(hd.name, "Expect")) has_expect = true;
    // "Name;" is libcurl's way of sending a header with an empty value.
    add_header(hd.value.empty() ? hd.name + ";" : hd.name + ": " + hd.value);
  }
  // A server that never answers "100 Continue" would otherwise delay bodies.
  if (!has_expect) add_header("Expect:");
  // libcurl keeps only the pointer. `header_list` is declared before `detach`, so it is freed
  // after the handle has left the multi handle.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());

  // A GET that carries a body does not come here; it takes the last branch, where the method is
  // set by name.
  if (req.method == "GET" && !req.body) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (req.method == "HEAD") {
    // Tells libcurl not to wait for a body, which a HEAD response never has even when it declares
    // a length.
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    if (req.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    const std::string& body = req.body ? *req.body : std::string();
    // A POST without a body is sent with an explicit length of zero.
    if (req.body || req.method == "POST") {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      // libcurl does not copy these bytes, so the pointer goes to the body inside `req`, which
      // outlives the hop. The size is set separately because a body may contain null bytes.
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body ? req.body->data() : "");
    }
  }

  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header_line);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body_bytes);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);

  if (curl_multi_add_handle(multi.get(), h) != CURLM_OK) {
    return make_error(std::errc::io_error, "could not start an HTTP transfer");
  }
  // The easy handle must leave the multi handle before either is cleaned up. Being declared last,
  // this runs first on every return from here on.
  struct Detach {
    CURLM* m;
    CURL* e;
    ~Detach() { curl_multi_remove_handle(m, e); }
  } detach{multi.get(), h};

  Status outcome = ok();
  bool cancelled = false;
  bool idle_expired = false;
  {
    CURLM* m = multi.get();
    // The wake-up may come from another thread, and curl_multi_wakeup is made for that. The
    // callback lives in this inner block; its destructor waits for a running call, so the multi
    // handle cannot be woken after it is gone.
    std::stop_callback wake(stop, [m] { curl_multi_wakeup(m); });
    // Restarted here so that the set-up above does not count as silence.
    t.last_activity = Clock::now();
    int running = 1;
    while (true) {
      // Does the network work that is possible now and runs the callbacks on this thread.
      if (curl_multi_perform(m, &running) != CURLM_OK) {
        outcome = make_error(std::errc::io_error, "HTTP transfer failed");
        break;
      }
      // Tested before the stop request, so a transfer that has just finished still counts as
      // finished.
      if (running == 0) break;
      if (stop.stop_requested()) {
        cancelled = true;
        break;
      }
      int wait_ms = 1000;
      if (limits.idle) {
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t.last_activity);
        if (waited >= *limits.idle) {
          idle_expired = true;
          break;
        }
        // Sleeps no longer than the idle limit has left: with 300 ms allowed and 120 ms gone, the
        // wait is 181 ms. The extra millisecond makes up for rounding down, so the next round
        // finds the limit reached instead of spinning on zero waits.
        wait_ms = static_cast<int>(std::min<long long>(wait_ms, (*limits.idle - waited).count() + 1));
      }
      // Returns early on socket activity or on the wake-up, so a stop request need not wait out
      // the time.
      if (curl_multi_poll(m, nullptr, 0, wait_ms, nullptr) != CURLM_OK) {
        outcome = make_error(std::errc::io_error, "HTTP transfer failed");
        break;
      }
      if (stop.stop_requested()) {
        cancelled = true;
        break;
      }
    }
  }
  if (!outcome) return outcome;
  if (cancelled) return transport_error(req.url, std::errc::operation_canceled, "request cancelled");
  if (idle_expired) {
    return transport_error(req.url, std::errc::timed_out,
                           fmt::format("operation timed out (no data for {} ms)", limits.idle->count()));
  }
  CURLcode rc = CURLE_OK;
  int pending = 0;
  // The transfer's result comes as a message, and it has to be read while the handle is still
  // attached.
  while (CURLMsg* msg = curl_multi_info_read(multi.get(), &pending)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) rc = msg->data.result;
  }
  // These two come before `rc`, because a callback that aborts leaves only a general write error
  // there, which would hide the true cause.
  if (t.failure) return *t.failure;
  if (t.stopped_by_consumer) return ok();
  if (rc != CURLE_OK) return curl_failure(req.url, rc, errbuf);
  if (!t.head_done) {
    // Status 0 means that no usable status line came in, so there is nothing to report as a
    // response.
    if (t.status == 0) {
      return transport_error(req.url, std::errc::protocol_error, "the server sent no HTTP response");
    }
    finish_head(t);  // a response without a body
    if (t.failure) return *t.failure;
  }
  return ok();
}

// Repeats run_hop until a response is not followed. A failed hop ends the request with its error;
// nothing is retried.
Result<HttpResponseHead> run_request(const HttpClientOptions& options, const HttpRequest& request,
                                     const HttpStreamHandlers* handlers, std::string* body_sink,
                                     std::stop_token stop) {
  HopLimits limits;
  limits.total = request.timeout ? request.timeout : options.timeout;
  limits.idle = request.idle_timeout;
  // The client's default idle limit covers only whole-body requests. A stream may stay quiet for
  // as long as the total allows, unless its request sets an idle limit itself.
  if (!limits.idle && body_sink != nullptr) limits.idle = options.idle_timeout;

  // A copy, because a redirect may change method, URL, headers and body while the caller's request
  // stays as it was.
  HttpRequest current = request;
  for (int hop = 0;; ++hop) {
    CurlUrl parsed = parse_url(current.url);
    const std::optional<Origin> origin = parsed ? origin_of(parsed.get()) : std::nullopt;
    Transfer t;
    t.handlers = handlers;
    t.body_sink = body_sink;
    t.max_body = options.max_body_bytes;
    // With a limit of 2, hops 0 and 1 may be followed and hop 2 is returned even if it is a
    // redirect, which is what ends the loop.
    t.may_follow = hop < options.max_redirects;
    t.current_url = current.url;
    if (body_sink != nullptr) body_sink->clear();
    if (auto st = run_hop(options, current, limits, t, stop); !st) return st.error();
    if (t.redirect_to && !t.stopped_by_consumer) {
      // `origin` was taken from the URL before this call replaces it, so it still describes the
      // hop that sent the redirect.
      rewrite_for_redirect(current, t.status, *t.redirect_to, origin);
      continue;
    }
    // Carries the URL of the last hop, which differs from the requested one after a redirect.
    return HttpResponseHead{t.status, std::move(t.headers), current.url};
  }
}

// Every byte but ASCII letters, digits and `keep` as "%XX" (upper-case
// hex); a blank as "+" when `blank_as_plus`.
std::string escape_bytes(std::string_view text, std::string_view keep, bool blank_as_plus) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                       (byte >= '0' && byte <= '9') || keep.find(ch) != std::string_view::npos;
    if (plain) {
      out.push_back(ch);
    } else if (blank_as_plus && ch == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      // High half first, then the low one: "/" is 0x2F and becomes "%2F". Text in UTF-8 is escaped
      // byte by byte.
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out;
}

}  // namespace

// Returns the first match in any letter case. Headers that may repeat, such as Set-Cookie, need a
// loop over the list.
std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name) {
  for (const auto& h : headers) {
    if (iequals(h.name, name)) return h.value;
  }
  return std::nullopt;
}

// For form bodies: "a b~" becomes "a+b%7E".
std::string form_urlencode_component(std::string_view text) { return escape_bytes(text, "*-._", true); }

// For URL parts, where a plus would not mean a blank: "a b~" becomes "a%20b~".
std::string percent_encode_component(std::string_view text) { return escape_bytes(text, "-._~", false); }

// Keeps the order of the fields and any repeated keys. The pairs a="1 2" and b="&" give
// "a=1+2&b=%26".
std::string form_urlencode(const FormFields& fields) {
  std::string out;
  for (const auto& [key, value] : fields) {
    if (!out.empty()) out.push_back('&');
    out += form_urlencode_component(key);
    out.push_back('=');
    out += form_urlencode_component(value);
  }
  return out;
}

HttpRequest HttpRequest::get(std::string url) {
  HttpRequest r;
  r.method = "GET";
  r.url = std::move(url);
  return r;
}

HttpRequest HttpRequest::post(std::string url) {
  HttpRequest r;
  r.method = "POST";
  r.url = std::move(url);
  return r;
}

// Appends without replacing, so setting a name twice sends it twice. Names and values are checked
// only when the request is sent.
HttpRequest& HttpRequest::header(std::string name, std::string value) {
  headers.push_back(HttpHeader{std::move(name), std::move(value)});
  return *this;
}

HttpRequest& HttpRequest::bearer(std::string_view token) {
  return header("Authorization", "Bearer " + std::string(token));
}

HttpRequest& HttpRequest::json(const Json& value) {
  header("Content-Type", "application/json");
  body = dump_json(value);
  return *this;
}

HttpRequest& HttpRequest::form(const FormFields& fields) {
  header("Content-Type", "application/x-www-form-urlencoded");
  body = form_urlencode(fields);
  return *this;
}

// call_once makes this fit for several threads. The result is kept, so after a failure each later
// call returns the same error without trying again.
Status http_global_init() {
  static std::once_flag once;
  static CURLcode code = CURLE_OK;
  std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (code != CURLE_OK) {
    return make_error(std::errc::io_error,
                      fmt::format("could not initialise the HTTP library: {}", curl_easy_strerror(code)));
  }
  return ok();
}

Result<HttpClient> HttpClient::create(HttpClientOptions options) {
  if (auto st = http_global_init(); !st) return st.error();
  // A negative limit is read as zero: no redirect is followed.
  if (options.max_redirects < 0) options.max_redirects = 0;
  return HttpClient(std::move(options));
}

// Blocks until the whole body is in. An HTTP error status is still a result here; only transport
// problems, limits and a stop request give an error.
Result<HttpResponse> HttpClient::send(const HttpRequest& request, std::stop_token stop) const {
  std::string body;
  auto head = run_request(options_, request, nullptr, &body, stop);
  if (!head) return std::move(head).error();
  HttpResponse response;
  response.status = head->status;
  response.headers = std::move(head->headers);
  response.url = std::move(head->url);
  response.body = std::move(body);
  return response;
}

// Blocks as well, and the handlers run on the calling thread before it returns. When a handler
// stops the transfer, the result is still the head, so the caller must remember its own refusal.
Result<HttpResponseHead> HttpClient::send_streaming(const HttpRequest& request,
                                                    const HttpStreamHandlers& handlers,
                                                    std::stop_token stop) const {
  return run_request(options_, request, &handlers, nullptr, stop);
}

// Removes user, password, query and fragment and keeps scheme, host, port and path. A URL that
// cannot be parsed is not echoed at all, since the secret parts could not be told apart.
std::string url_for_display(std::string_view url) {
  CurlUrl u = parse_url(url);
  if (!u) return "(invalid URL)";
  curl_url_set(u.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(u.get(), CURLUPART_PASSWORD, nullptr, 0);
  curl_url_set(u.get(), CURLUPART_QUERY, nullptr, 0);
  curl_url_set(u.get(), CURLUPART_FRAGMENT, nullptr, 0);
  return url_part(u.get(), CURLUPART_URL).value_or("(invalid URL)");
}

// The views point at string literals, so they stay valid for the whole run of the program.
std::string_view http_reason_phrase(long status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    // A code outside the table, such as 299, gives an empty view, so callers need their own
    // fallback text.
    default:
      return {};
  }
}

}  // namespace mossvane
