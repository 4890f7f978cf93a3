/*
 * Signs in to a remote MCP server and decides what is kept for later refreshes. mcp_oauth_sign_in
 * first looks for a device authorization server; a hit runs the device flow, which polls for the
 * token, and otherwise the browser flow binds loopback listeners, registers a client with their
 * port, opens the authorization page and trades the redirect's code for tokens. The receiver
 * serves one connection at a time on the calling thread: read_request, params_of and evaluate turn
 * its bytes into a verdict, and the first decisive one ends the wait. The caller hands the
 * finished result to keep_mcp_oauth_bundle, which saves or deletes the stored bundle.
 */
#include "mcp/oauth_sign_in.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "mcp/oauth.hpp"

namespace mossvane {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kPageTitle = "Mossvane MCP sign-in";

std::string error_text(int err) { return std::strerror(err); }

// Returns the first usable length. A malformed value is skipped, so a later header line can still
// supply one. At most 18 digits are accepted, which keeps std::stoull within 64 bits.
std::optional<std::size_t> content_length(std::string_view head) {
  std::size_t start = 0;
  while (start < head.size()) {
    std::size_t end = head.find('\n', start);
    if (end == std::string_view::npos) end = head.size();
    std::string_view line = head.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t colon = line.find(':');
    // "content-length" has 14 characters, so a colon at another position, or none, rules the line
    // out before the comparison.
    if (colon != 14) continue;
    if (!ascii_iequal(line.substr(0, colon), "content-length")) continue;
    std::string_view value = trim_unicode(line.substr(colon + 1));
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    if (value.empty() || value.size() > 18 ||
        value.find_first_not_of("0123456789") != std::string_view::npos) {
      continue;
    }
    return static_cast<std::size_t>(std::stoull(std::string(value)));
  }
  return std::nullopt;
}

// Reads one request within the connection's whole deadline.
std::string read_request(int fd, std::chrono::milliseconds limit) {
  // One deadline spans all reads, so a peer that trickles single bytes cannot extend its time.
  const auto until = Clock::now() + limit;
  std::string buffer;
  char chunk[2048];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(n));
    const std::size_t header_end = buffer.find("\r\n\r\n");
    if (header_end != std::string::npos) {
      // Without a length the body counts as empty, and a plain GET is complete at its blank line.
      // With the blank line found at 80 and a length of 20, reading stops once 104 bytes are
      // there.
      const std::size_t body = content_length(std::string_view(buffer).substr(0, header_end)).value_or(0);
      if (buffer.size() >= header_end + 4 + body) break;
    }
    // Checked after the append, so the buffer can exceed 65536 by at most one chunk.
    if (buffer.size() > 65536) break;
  }
  // A time-out, a hang-up or the size cap also ends here, so the text may be empty or cut off;
  // evaluate then judges whatever parameters it holds.
  return buffer;
}

// Returns the raw parameter text, still encoded. The second word of the request line is the
// target, and method and path are not checked: "GET /x?code=1&state=S HTTP/1.1" gives
// "code=1&state=S".
std::string params_of(const std::string& request) {
  const std::size_t split = request.find("\r\n\r\n");
  const std::string head = split == std::string::npos ? request : request.substr(0, split);
  const std::string body = split == std::string::npos ? std::string() : request.substr(split + 4);
  const std::string first_line = head.substr(0, head.find('\n'));
  std::string target;
  {
    std::size_t pos = 0, word = 0;
    while (pos < first_line.size()) {
      while (pos < first_line.size() && std::isspace(static_cast<unsigned char>(first_line[pos]))) ++pos;
      const std::size_t start = pos;
      while (pos < first_line.size() && !std::isspace(static_cast<unsigned char>(first_line[pos]))) ++pos;
      if (pos > start && ++word == 2) {
        target = first_line.substr(start, pos - start);
        break;
      }
    }
  }
  const std::size_t q = target.find('?');
  // A bare "?" at the end counts as no query, so "POST /callback?" falls through to the form body.
  if (q != std::string::npos && q + 1 < target.size()) return target.substr(q + 1);
  return std::string(trim_unicode(body));
}

// While done is false, result is only a placeholder and the wait goes on. success_page picks the
// page the browser sees and is set only together with a code as result.
struct Evaluation {
  bool done = false;
  Result<std::string> result = fail_text("");
  bool success_page = false;
};

// An error is looked at before a code, so a redirect that carries both counts as an error. A
// missing state reads as empty and so fails against a non-empty expected state.
Evaluation evaluate(const std::string& params, const std::string& expected_state) {
  Evaluation out;
  if (params.empty()) return out;
  const std::string state = callback_query_param(params, "state").value_or("");
  // An error only counts from the redirect of this sign-in.
  if (auto error = callback_query_param(params, "error")) {
    if (state != expected_state) return out;
    out.done = true;
    out.result = fail_text("OAuth error: " + *error);
    return out;
  }
  auto code = callback_query_param(params, "code");
  if (!code || code->empty()) return out;
  out.done = true;
  // Unlike a foreign error, which is ignored, a code with another state ends the sign-in: the code
  // is dropped and the wait returns a failure.
  if (state != expected_state) {
    out.result = fail_text("state parameter mismatch");
    return out;
  }
  out.result = std::move(*code);
  out.success_page = true;
  return out;
}

// A null pointer means that the sign-in cannot be cancelled.
bool cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

std::string base_of(std::string_view server) {
  std::string base(server);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

// Starts with an empty JSON object posted to /authorize, shows the operator the returned page,
// then polls /token with the device code. The result has no client id or refresh token, and its
// device_flow flag makes keep_mcp_oauth_bundle drop a stored bundle.
Result<McpSignInResult> device_flow(const HttpClient& client, const std::string& server, std::string_view url,
                                    const std::atomic<bool>* cancel, const UrlOpener& open_url,
                                    const McpSignInTimings& timings) {
  const std::string base = base_of(server);
  const std::string start_url = base + "/authorize";
  const std::string token_url = base + "/token";
  // The token URL shares this base, so checking the start URL settles scheme and host for both.
  if (!is_allowed_oauth_url(start_url)) return fail_text(base + ": OAuth endpoints must use https");
  HttpRequest start = HttpRequest::post(start_url);
  start.json(Json::object());
  Result<HttpResponse> started = client.send(start);
  if (!started) return fail_text("device authorize: " + started.error().text());
  Result<Json> doc = parse_json(started->body);
  if (!doc) return fail_text("device authorize JSON: " + doc.error().text());
  const auto text_member = [&](const char* key) -> std::optional<std::string> {
    if (!doc->is_object()) return std::nullopt;
    auto it = doc->find(key);
    if (it == doc->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  // An absent or null member counts as 0. A string, a fraction or a negative number sets bad,
  // which is reported only after the two required text fields were found.
  const auto number_member = [&](const char* key, bool& bad) -> std::uint64_t {
    if (!doc->is_object()) return 0;
    auto it = doc->find(key);
    if (it == doc->end() || it->is_null()) return 0;
    if (!it->is_number_unsigned() && !(it->is_number_integer() && it->get<std::int64_t>() >= 0)) {
      bad = true;
      return 0;
    }
    return it->get<std::uint64_t>();
  };
  const auto device_code = text_member("device_code");
  const auto verification = text_member("verification_uri");
  bool bad = false;
  const std::uint64_t interval = number_member("interval", bad);
  const std::uint64_t expires_in = number_member("expires_in", bad);
  if (!device_code) return fail_text("device authorize JSON: missing field `device_code`");
  if (!verification) return fail_text("device authorize JSON: missing field `verification_uri`");
  if (bad) return fail_text("device authorize JSON: invalid type: expected an unsigned number");
  // The status comes after the field checks, so an error reply without a device code is reported
  // as a missing field.
  if (!started->is_success()) return fail_text(fmt::format("device authorize HTTP {}", started->status));
  if (trim_unicode(*device_code).empty() || trim_unicode(*verification).empty()) {
    return fail_text("device authorize returned no verification URL");
  }
  if (Status opened = open_url(*verification); !opened) {
    return fail_text("Could not open browser: " + opened.error().text());
  }
  // The server's lifetime can lengthen the window but not push it below the minimum. With the
  // default timings, expires_in 30 or a missing value gives 60 s, and 900 gives 900 s.
  const auto window =
      std::max(timings.device_interval_unit * static_cast<long>(expires_in), timings.device_min_window);
  const auto deadline = Clock::now() + window;
  // Keeps the pause between 1 and 10 units: a missing interval becomes 1, 5 stays 5, and 30
  // becomes 10.
  std::uint64_t step = interval == 0 ? 1 : std::min<std::uint64_t>(interval, 10);
  for (;;) {
    if (cancelled(cancel)) return fail_text("Sign-in cancelled.");
    if (Clock::now() >= deadline) {
      return fail_text(fmt::format("Device sign-in timed out. Approve the request at {} and Connect again.",
                                   url_for_display(*verification)));
    }
    // The pause comes before each poll, the first included. It is slept in short steps so that a
    // cancel is noticed after about one poll_step rather than a whole interval.
    const auto wait_until = Clock::now() + timings.device_interval_unit * static_cast<long>(step);
    while (Clock::now() < wait_until) {
      std::this_thread::sleep_for(timings.poll_step);
      if (cancelled(cancel)) return fail_text("Sign-in cancelled.");
    }
    HttpRequest poll = HttpRequest::post(token_url);
    poll.json(Json{{"device_code", *device_code}});
    Result<HttpResponse> polled = client.send(poll);
    // A transport failure or an unreadable reply ends the sign-in; only a readable reply without a
    // token can lead to another poll.
    if (!polled) return fail_text("device token: " + polled.error().text());
    Result<McpTokenResponse> reply = read_token_response(*polled);
    if (!reply) return fail_text("device token JSON: " + reply.error().text());
    // The token is looked for before any error text, and the HTTP status is not consulted.
    if (auto token = token_response_access_token(*reply)) {
      McpSignInResult out;
      out.access_token = *token;
      out.token_endpoint = token_url;
      out.resource = std::string(trim_unicode(url));
      out.device_flow = true;
      return out;
    }
    // The error code may stand in either field, so both are joined and searched in lower case.
    // Words not matched below, such as authorization_pending, just lead to the next poll.
    const std::string words =
        ascii_lowered(reply->error.value_or("") + " " + reply->error_description.value_or(""));
    if (words.find("access_denied") != std::string::npos ||
        words.find("expired_token") != std::string::npos ||
        words.find("invalid_grant") != std::string::npos) {
      if (reply->error_description) return fail_text(*reply->error_description);
      if (reply->error) return fail_text(*reply->error);
      return fail_text("device sign-in denied");
    }
    // Each slow_down adds two units up to the cap of 10, so a step of 5 grows to 7, 9 and then 10.
    if (words.find("slow_down") != std::string::npos) step = std::min<std::uint64_t>(step + 2, 10);
  }
}

// The order matters: the listeners are bound before registration because the redirect addresses
// contain their port, and they stay open until the browser has answered. Both endpoints are
// checked before the browser is opened or a code is sent.
Result<McpSignInResult> browser_flow(const HttpClient& client, std::string_view url,
                                     const std::atomic<bool>* cancel, const UrlOpener& open_url,
                                     const McpSignInTimings& timings) {
  Result<McpAuthEndpoints> endpoints = discover_mcp_auth_endpoints(url);
  if (!endpoints) return endpoints.error();
  // Only the challenge and the state go into the browser's address. The verifier is held back
  // until the token exchange, where it shows that the same client started the sign-in.
  const PkceValues pkce = make_pkce_values();
  Result<OAuthCallbackListeners> listeners = bind_oauth_callback_listeners();
  if (!listeners) return listeners.error();
  // Both spellings are registered, but the authorization request and the exchange use only the
  // numeric one, which needs no name lookup.
  const std::string primary = fmt::format("http://127.0.0.1:{}/callback", listeners->port);
  const std::string secondary = fmt::format("http://localhost:{}/callback", listeners->port);
  if (!endpoints->registration_endpoint) {
    return fail_text(
        "This MCP server does not advertise a registration endpoint, so Mossvane cannot Connect "
        "automatically. "
        "Add a token under Secrets and set Authorization: Bearer ${secret:NAME}.");
  }
  Result<McpClientRegistration> registration =
      register_mcp_client(client, *endpoints->registration_endpoint, {primary, secondary});
  if (!registration) return registration.error();
  if (!is_allowed_oauth_url(endpoints->authorization_endpoint) ||
      !is_allowed_oauth_url(endpoints->token_endpoint)) {
    return fail_text("The MCP server's OAuth endpoints must use https.");
  }
  const std::string resource(trim_unicode(url));
  std::vector<std::pair<std::string, std::string>> pairs = {{"client_id", registration->client_id},
                                                            {"response_type", "code"},
                                                            {"response_mode", "query"},
                                                            {"redirect_uri", primary},
                                                            {"state", pkce.state},
                                                            {"code_challenge", pkce.challenge},
                                                            {"code_challenge_method", "S256"}};
  // Looks for openid as a whole word of the scope list. "email openid" is cut into "email" and
  // "openid" and matches, while "openid2" does not.
  bool openid = false;
  for (std::size_t pos = 0; pos <= endpoints->scope.size();) {
    std::size_t end = endpoints->scope.find(' ', pos);
    if (end == std::string::npos) end = endpoints->scope.size();
    openid = openid || endpoints->scope.substr(pos, end - pos) == "openid";
    pos = end + 1;
  }
  if (openid) pairs.emplace_back("prompt", "consent");
  if (!endpoints->scope.empty()) pairs.emplace_back("scope", endpoints->scope);
  if (!resource.empty()) pairs.emplace_back("resource", resource);
  Result<std::string> authorize = append_query_params(endpoints->authorization_endpoint, pairs);
  if (!authorize) return authorize.error();
  if (Status opened = open_url(*authorize); !opened) {
    return fail_text("Could not open browser: " + opened.error().text());
  }
  // The listeners move into the wait and do not outlive it. The state passed here must be the one
  // put into the authorization address, or the redirect is rejected.
  Result<std::string> code = wait_for_oauth_callback(std::move(*listeners), pkce.state, cancel, timings);
  if (!code) return code.error();
  // The redirect address has to repeat the one from the authorization request, since the server
  // compares the two.
  FormFields form = {{"grant_type", "authorization_code"},
                     {"code", *code},
                     {"redirect_uri", primary},
                     {"client_id", registration->client_id},
                     {"code_verifier", pkce.verifier},
                     {"resource", resource}};
  if (!endpoints->scope.empty()) form.emplace_back("scope", endpoints->scope);
  if (registration->client_secret) form.emplace_back("client_secret", *registration->client_secret);
  HttpRequest exchange = HttpRequest::post(endpoints->token_endpoint);
  exchange.form(form);
  Result<HttpResponse> response = client.send(exchange);
  if (!response) return fail_text("token exchange: " + response.error().text());
  Result<McpTokenResponse> reply = read_token_response(*response);
  if (!reply) return fail_text("token exchange JSON: " + reply.error().text());
  // The body is parsed before the status is judged, so the server's own description can be shown;
  // the bare status is the last resort.
  if (!response->is_success()) {
    if (reply->error_description) return fail_text(*reply->error_description);
    if (reply->error) return fail_text(*reply->error);
    return fail_text(fmt::format("token exchange HTTP {}", response->status));
  }
  const auto access = token_response_access_token(*reply);
  if (!access) return fail_text("token exchange returned no access_token");
  McpSignInResult out;
  out.access_token = *access;
  out.client_id = registration->client_id;
  out.token_endpoint = endpoints->token_endpoint;
  out.resource = resource;
  // An empty refresh token counts as absent, which lets keep_mcp_oauth_bundle fall back to the
  // stored one.
  if (reply->refresh_token && !reply->refresh_token->empty()) out.refresh_token = reply->refresh_token;
  if (registration->client_secret && !registration->client_secret->empty()) {
    out.client_secret = registration->client_secret;
  }
  return out;
}

}  // namespace

// Built once, on the first call, and shared from then on; the returned reference stays valid until
// the program shuts down.
const McpCallbackPages& mcp_callback_pages() {
  static const McpCallbackPages pages{
      sign_in_result_page(kPageTitle, "Signed in.", "You can return to Mossvane."),
      sign_in_result_page(kPageTitle, "Sign-in not completed.", "Return to Mossvane and try Connect again.")};
  return pages;
}

Result<OAuthCallbackListeners> bind_oauth_callback_listeners() {
  // Port 0 lets the system pick a free port, which the IPv6 listener then has to share because the
  // redirect addresses name just one. IPv4 is required, IPv6 is optional.
  Result<LoopbackListener> v4 = LoopbackListener::bind(0);
  if (!v4) return fail_text("Could not bind MCP sign-in callback: " + v4.error().text());
  OAuthCallbackListeners out;
  out.port = v4->port();
  if (out.port == 0) return fail_text("MCP sign-in callback port: unknown");
  out.listeners.push_back(std::move(*v4));
  // A browser may resolve "localhost" to ::1; without it only 127.0.0.1 serves.
  if (Result<LoopbackListener> v6 = LoopbackListener::bind_ipv6(out.port))
    out.listeners.push_back(std::move(*v6));
  return out;
}

Result<std::string> wait_for_oauth_callback(OAuthCallbackListeners listeners,
                                            const std::string& expected_state,
                                            const std::atomic<bool>* cancel,
                                            const McpSignInTimings& timings) {
  // The listeners are tried in turn on one thread. If they blocked, accepting on an idle one would
  // keep the other from being served and the cancel flag from being read.
  for (const LoopbackListener& listener : listeners.listeners) {
    const int flags = ::fcntl(listener.fd(), F_GETFL);
    if (flags < 0 || ::fcntl(listener.fd(), F_SETFL, flags | O_NONBLOCK) != 0)
      return fail_text(error_text(errno));
  }
  const auto deadline = Clock::now() + timings.callback_deadline;
  for (;;) {
    // Cancel is tested before accepting and the deadline after it, so a redirect already queued
    // when time runs out is still served.
    if (cancelled(cancel)) return fail_text("Sign-in cancelled.");
    for (const LoopbackListener& listener : listeners.listeners) {
      const int conn = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) {
        const int err = errno;
        // No connection is waiting, or it vanished before it was accepted; the next round tries
        // again. Other errors end the sign-in.
        if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR || err == ECONNABORTED) continue;
        return fail_text(error_text(err));
      }
      // This blocks the loop for up to connection_deadline, and a cancel or the overall deadline
      // is noticed only afterwards.
      const std::string request = utf8_sanitize(read_request(conn, timings.connection_deadline));
      Evaluation evaluation = evaluate(params_of(request), expected_state);
      const McpCallbackPages& pages = mcp_callback_pages();
      // The page goes out before the verdict is acted on, so the browser gets an answer for
      // ignored requests and failures too.
      send_fully(conn, evaluation.success_page ? pages.success : pages.failure);
      ::shutdown(conn, SHUT_WR);
      ::close(conn);
      if (evaluation.done) return std::move(evaluation.result);
    }
    if (Clock::now() >= deadline) return fail_text("Sign-in timed out waiting for the browser.");
    // Wakes on a new connection or after poll_step, whichever comes first, which sets how quickly
    // cancel and deadline are noticed. The return value is not needed because accept4 finds out
    // what is ready.
    std::vector<pollfd> fds;
    for (const LoopbackListener& listener : listeners.listeners) fds.push_back({listener.fd(), POLLIN, 0});
    ::poll(fds.data(), fds.size(), static_cast<int>(timings.poll_step.count()));
  }
}

Result<McpSignInResult> mcp_oauth_sign_in(std::string_view url, const std::atomic<bool>* cancel,
                                          const UrlOpener& open_url, const McpSignInTimings& timings) {
  Result<HttpClient> client = build_mcp_auth_http_client();
  if (!client) return client.error();
  // Finding no device server is not a failure; it selects the browser flow.
  if (std::optional<std::string> device = find_device_auth_server(*client, url)) {
    return device_flow(*client, *device, url, cancel, open_url, timings);
  }
  return browser_flow(*client, url, cancel, open_url, timings);
}

// A URL made only of whitespace counts as missing.
bool is_http_mcp_server(const McpServerConfig& config) {
  return config.transport == McpTransport::Http && config.url && !trim_unicode(*config.url).empty();
}

// True when some Authorization header still holds a usable value after resolving. A lone "Bearer"
// is empty once the prefix is cut, and a secret or env placeholder left in the text means that it
// was not filled in; neither counts, and the search goes on with the next header.
bool mcp_server_has_authorization(const McpServerConfig& config) {
  for (const auto& [name, value] : config.headers) {
    if (!ascii_iequal(name, "authorization")) continue;
    const std::string resolved = resolve_mcp_value(value);
    std::string_view text = trim_unicode(resolved);
    if (text.size() >= 6 && (text.substr(0, 6) == "Bearer" || text.substr(0, 6) == "bearer")) {
      text = trim_unicode(text.substr(6));
    }
    if (!text.empty() && text.find("${secret:") == std::string_view::npos &&
        text.find("${env:") == std::string_view::npos) {
      return true;
    }
  }
  return false;
}

Status keep_mcp_oauth_bundle(std::string_view server_name, const McpSignInResult& result) {
  const std::optional<McpOAuthBundle> stored = load_mcp_oauth_bundle(server_name);
  std::optional<std::string> refresh = result.refresh_token;
  // A server may omit the refresh token when it has not changed. The stored one is reused only for
  // the same client id, because a refresh token belongs to the client it was issued to.
  if (!refresh && stored && stored->client_id == result.client_id && !stored->refresh_token.empty()) {
    refresh = stored->refresh_token;
  }
  // A sign-in that cannot be refreshed also removes the earlier bundle, so that a later refresh
  // does not bring back tokens of the previous sign-in. A failed removal is therefore an error.
  if (result.device_flow || !is_refreshable_token_endpoint(result.token_endpoint) || !refresh) {
    if (Status removed = delete_mcp_oauth_bundle(server_name); !removed) {
      return fail_text("the earlier refresh token could not be removed: " + removed.error().text());
    }
    return ok();
  }
  McpOAuthBundle bundle;
  bundle.refresh_token = *refresh;
  bundle.client_id = result.client_id;
  bundle.client_secret =
      result.client_secret ? result.client_secret : (stored ? stored->client_secret : std::nullopt);
  bundle.token_endpoint = result.token_endpoint;
  bundle.resource = result.resource;
  if (Status saved = save_mcp_oauth_bundle(server_name, bundle); !saved) {
    return fail_text("the refresh token could not be stored: " + saved.error().text());
  }
  return ok();
}

}  // namespace mossvane
