// HTTP(S) requests over libcurl: ordered request headers, bearer tokens,
// JSON and form bodies, whole-body requests and streamed bodies (one callback
// per received chunk, the status and headers delivered before the first
// chunk), cancellation through a std::stop_token that aborts an idle
// transfer at once, and redirects followed by hand so every hop is checked.
//
// Every request has a connect time-out; a non-streaming request also has an
// idle time-out (no byte received for that long ends it), so a peer that
// accepts and then stalls never holds the caller, or a lock the caller
// holds, forever. Streaming requests get an idle limit only when they ask
// for one: a model may think for minutes between events.
//
// Threads: an `HttpClient` holds only its options; any number of threads may
// use one client at once. Every request blocks its calling thread until the
// response is complete (or the stream ends), so never call it on the
// interface thread. Stream callbacks run on the calling thread.
//
// Failures: transport failures (connect, DNS, TLS, time-out, a connection
// closed before the response was complete, cancellation) are errors whose
// text starts with "error sending request for <url>: " (query and user
// information left out) and whose code says what kind it was
// (`std::errc::timed_out`, `operation_canceled`, `connection_refused`, ...).
// An HTTP status outside 200-299 is not an error: callers read `status`.
// Request texts are never logged here, and verbose output is never enabled
// (it would print authorization headers).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace mossvane {

struct HttpHeader {
  std::string name;
  std::string value;
};

using HttpHeaders = std::vector<HttpHeader>;

// The first header with this name, compared without regard to ASCII case.
std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name);

// Form fields in the order they are sent.
using FormFields = std::vector<std::pair<std::string, std::string>>;

// RFC 3986: every byte but the unreserved ones (ASCII letters, digits and
// "-._~") as "%XX" (upper-case hex), for a path segment or a query value.
std::string percent_encode_component(std::string_view text);
// application/x-www-form-urlencoded as browsers serialise it: a blank becomes
// "+", ASCII letters, digits and "*-._" stay, every other byte is "%XX"
// (upper-case hex).
std::string form_urlencode_component(std::string_view text);
// Pairs joined as key=value with "&", in order.
std::string form_urlencode(const FormFields& fields);

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  // Sent in this order, after the Host line.
  HttpHeaders headers;
  std::optional<std::string> body;
  // Per-request overrides of the client's limits.
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::chrono::milliseconds> idle_timeout;
  // Names of headers that, like Authorization and Cookie, are for this
  // origin only: a redirect to another origin drops them (a caller's
  // configured headers may carry secrets under any name).
  std::vector<std::string> origin_bound_headers;

  static HttpRequest get(std::string url);
  static HttpRequest post(std::string url);

  HttpRequest& header(std::string name, std::string value);
  // "Authorization: Bearer <token>".
  HttpRequest& bearer(std::string_view token);
  // A compact JSON body (key order kept) with "Content-Type: application/json".
  HttpRequest& json(const Json& value);
  // A form body with "Content-Type: application/x-www-form-urlencoded".
  HttpRequest& form(const FormFields& fields);
};

// Status line and headers of the final response (after redirects).
struct HttpResponseHead {
  int status = 0;
  HttpHeaders headers;
  // The address that answered (the last hop of a redirect chain).
  std::string url;

  bool is_success() const { return status >= 200 && status <= 299; }
  std::optional<std::string> header(std::string_view name) const { return find_header(headers, name); }
};

struct HttpResponse {
  int status = 0;
  HttpHeaders headers;
  std::string url;
  std::string body;

  bool is_success() const { return status >= 200 && status <= 299; }
  std::optional<std::string> header(std::string_view name) const { return find_header(headers, name); }
};

// What a streaming request does with the response. `on_head` runs once,
// before any chunk; `on_chunk` runs for each piece of the body as it arrives.
// Either may return false to stop reading: the request then ends without an
// error. An exception thrown by either ends the request with an error.
struct HttpStreamHandlers {
  std::function<bool(const HttpResponseHead&)> on_head;
  std::function<bool(std::string_view chunk)> on_chunk;
};

struct HttpClientOptions {
  // Limit on a whole request, body included; none means no limit.
  std::optional<std::chrono::milliseconds> timeout;
  std::chrono::milliseconds connect_timeout{15'000};
  // A non-streaming request fails when nothing arrives for this long.
  std::chrono::milliseconds idle_timeout{60'000};
  // Redirects followed per request (0: a 3xx is returned as it is). Only
  // http and https targets are followed, never from https down to http, and
  // the Authorization and Cookie headers are dropped when the origin changes.
  int max_redirects = 10;
  // Bodies of non-streaming requests larger than this fail.
  std::size_t max_body_bytes = 64u << 20;
  // Extra certificate authorities (PEM) to trust instead of the system's,
  // for servers on the loopback interface in tests.
  std::string ca_pem;
  std::string user_agent = "mossvane";
};

// Sets up libcurl for the process. Called by `HttpClient::create`; `main`
// calls it before starting threads. Safe to call more than once.
Status http_global_init();

class HttpClient {
 public:
  static Result<HttpClient> create(HttpClientOptions options = {});

  const HttpClientOptions& options() const { return options_; }

  // Sends the request and reads the whole body.
  Result<HttpResponse> send(const HttpRequest& request, std::stop_token stop = {}) const;

  // Sends the request and hands the body to `handlers` as it arrives.
  // Returns the head of the final response once the body has ended (or a
  // handler stopped it).
  Result<HttpResponseHead> send_streaming(const HttpRequest& request, const HttpStreamHandlers& handlers,
                                          std::stop_token stop = {}) const;

  // One avatar picture: the body of a 200-299 answer to a GET of `url`
  // (possibly empty), or none: another status (its body is never read), a
  // transport failure or time-out, an address that is not https, or a body
  // (declared or received) over `max_bytes`. Nothing is logged or retried.
  std::optional<std::string> fetch_avatar_image(const std::string& url,
                                                std::size_t max_bytes = kAvatarImageMaxBytes,
                                                std::stop_token stop = {}) const;
  static constexpr std::size_t kAvatarImageMaxBytes = std::size_t{1} << 20;

 private:
  explicit HttpClient(HttpClientOptions options) : options_(std::move(options)) {}
  HttpClientOptions options_;
};

// The URL without user information, query and fragment, for error texts.
std::string url_for_display(std::string_view url);

// The standard reason phrase of an HTTP status ("Not Found"); empty for a
// status that has none.
std::string_view http_reason_phrase(long status);

}  // namespace mossvane
