/*
 * Keeps a Grok sign-in usable: it finds the provider's endpoints, trades refresh tokens for new
 * access tokens, reads the user's profile, revokes tokens and writes a masked debug log. A caller
 * that needs a token enters through fresh_grok_auth, or through refresh_grok_auth_after_rejection
 * once a token was refused. Both hold one process-wide lock while they refresh, so threads do not
 * spend the same refresh token twice. Below them refresh_grok_session does discovery and a single
 * grant but stores nothing; saving the result is left to the two entry points.
 */
#include "accounts/oauth.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <mutex>

#include <fmt/format.h>

#include "accounts/oauth_settings.hpp"
#include "accounts/provider_text.hpp"
#include "base/record_reader.hpp"
#include "base/saturating.hpp"
#include "settings/json_record.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace jr = json_record;
namespace rj = record::json;

namespace {

// One hour, assumed when a token reply does not say how long the token lives.
constexpr std::uint64_t kDefaultTokenLifetimeMs = 3'600'000;

// A function-local static is built on first use and its construction is thread-safe. The lock is
// held across the network calls of a refresh, so waiting threads can be blocked for as long as
// those take.
std::mutex& grok_refresh_lock() {
  static std::mutex m;
  return m;
}

// Counts grants attempted, not grants that succeeded; a retry adds a second one.
std::atomic<std::uint64_t>& refresh_counter() {
  static std::atomic<std::uint64_t> n{0};
  return n;
}

// A session stored by someone else (another instance of the program) that
// replaces ours: different tokens that live longer.
bool is_newer_session(const GrokSession& stored, const GrokSession& ours) {
  return stored.access_token != ours.access_token && !stored.access_token.empty() &&
         stored.expires_at_ms > ours.expires_at_ms;
}

}  // namespace

// Only the five endpoint keys are looked up, and other keys are ignored. An absent key reaches the
// reader as a null pointer. The first field that fails to read skips the rest and fails the whole
// document.
Result<DiscoveryDoc> parse_discovery_doc(std::string_view text) {
  auto parsed = rj::parse(text);
  if (!parsed) return std::move(parsed).error();
  const Json& v = *parsed;
  if (!v.is_object()) return fail_text("invalid type: " + rj::describe(v) + ", expected struct DiscoveryDoc");
  DiscoveryDoc doc;
  auto field = [&v](const char* key) -> const Json* {
    auto it = v.find(key);
    return it == v.end() ? nullptr : &*it;
  };
  Status st = rj::read_optional_string(field("authorization_endpoint"), "authorization_endpoint",
                                       doc.authorization_endpoint);
  if (st) st = rj::read_optional_string(field("token_endpoint"), "token_endpoint", doc.token_endpoint);
  if (st)
    st = rj::read_optional_string(field("userinfo_endpoint"), "userinfo_endpoint", doc.userinfo_endpoint);
  if (st) {
    st = rj::read_optional_string(field("revocation_endpoint"), "revocation_endpoint",
                                  doc.revocation_endpoint);
  }
  if (st) {
    st = rj::read_optional_string(field("device_authorization_endpoint"), "device_authorization_endpoint",
                                  doc.device_authorization_endpoint);
  }
  if (!st) return std::move(st).error();
  return doc;
}

XaiOAuthEndpoints default_xai_endpoints() {
  // Trailing slashes are trimmed so that a base configured with or without one gives the same
  // paths. The initialisers below are positional and must follow the field order of
  // XaiOAuthEndpoints.
  const std::string base(provider_text::trim_trailing_slashes(oauth_settings().xai_auth_base_url));
  return XaiOAuthEndpoints{base + "/oauth2/authorize", base + "/oauth2/device/code", base + "/oauth2/token",
                           base + "/oauth2/userinfo", base + "/oauth2/revoke"};
}

std::string xai_discovery_url() {
  return std::string(provider_text::trim_trailing_slashes(oauth_settings().xai_auth_base_url)) +
         "/.well-known/openid-configuration";
}

// Costs one request per call and cannot fail: a transport error, an error status or an unreadable
// document all leave the defaults. A readable document replaces only the endpoints it names, so a
// partial one still gives a full set.
XaiOAuthEndpoints discover_xai_endpoints(const HttpClient& client) {
  XaiOAuthEndpoints endpoints = default_xai_endpoints();
  auto resp = client.send(HttpRequest::get(xai_discovery_url()));
  if (!resp || !resp->is_success()) return endpoints;
  auto doc = parse_discovery_doc(resp->body);
  if (!doc) return endpoints;
  if (doc->authorization_endpoint) endpoints.authorization = *doc->authorization_endpoint;
  if (doc->device_authorization_endpoint)
    endpoints.device_authorization = *doc->device_authorization_endpoint;
  if (doc->token_endpoint) endpoints.token = *doc->token_endpoint;
  if (doc->userinfo_endpoint) endpoints.userinfo = *doc->userinfo_endpoint;
  if (doc->revocation_endpoint) endpoints.revocation = *doc->revocation_endpoint;
  return endpoints;
}

HttpClientOptions oauth_http_options() {
  HttpClientOptions o;
  o.connect_timeout = std::chrono::seconds(15);
  o.idle_timeout = std::chrono::seconds(30);
  o.timeout = std::chrono::seconds(60);
  return o;
}

// Turns a lifetime in seconds into an absolute time in milliseconds: with now at 1,000,000 and
// expires_in at 3600 the result is 4,600,000. Both steps saturate, so a huge lifetime ends at the
// maximum instead of wrapping round to a time in the past.
std::uint64_t token_expiry_ms(std::optional<std::uint64_t> expires_in, std::uint64_t now_ms) {
  if (!expires_in) return saturating_add<std::uint64_t>(now_ms, kDefaultTokenLifetimeMs);
  return saturating_add<std::uint64_t>(now_ms, saturating_mul<std::uint64_t>(*expires_in, 1000));
}

Result<TokenResponse> request_refresh_grant(const HttpClient& client, const std::string& token_url,
                                            const std::string& refresh_token, const std::string& client_id) {
  HttpRequest req = HttpRequest::post(token_url);
  req.form({{"grant_type", "refresh_token"}, {"refresh_token", refresh_token}, {"client_id", client_id}});
  auto resp = client.send(req);
  if (!resp) return fail_text(resp.error().text());
  // is_transient_refresh_error reads this wording: "HTTP 503" counts as worth a retry and "HTTP
  // 400" does not. Changing the text changes which failures are retried.
  if (!resp->is_success()) return fail_text(fmt::format("Refresh failed: HTTP {}", resp->status));
  auto tokens = parse_token_response(resp->body);
  if (!tokens) return fail_text(tokens.error().text());
  return tokens;
}

// Returns a new session and leaves the given one as it was. Without a refresh token it fails
// before any network traffic.
Result<GrokSession> refresh_grok_session(const GrokSession& session) {
  if (!session.refresh_token || session.refresh_token->empty())
    return fail_text(std::string(kNoRefreshToken));
  auto client = HttpClient::create(oauth_http_options());
  if (!client) return fail_text(client.error().text());
  const XaiOAuthEndpoints endpoints = discover_xai_endpoints(*client);

  refresh_counter().fetch_add(1);
  auto tokens =
      request_refresh_grant(*client, endpoints.token, *session.refresh_token, oauth_settings().xai_client_id);
  if (!tokens) return std::move(tokens).error();

  // Read after the reply has arrived, so the lifetime is counted from receipt.
  const std::uint64_t now = now_unix_ms();
  // Starts from a copy so that fields the reply does not carry, such as the e-mail, survive the
  // refresh.
  GrokSession next = session;
  next.access_token = tokens->access_token;
  // A provider may rotate the refresh token or leave it out of the reply; in the second case the
  // old one stays in use.
  if (tokens->refresh_token) next.refresh_token = tokens->refresh_token;
  if (tokens->scope) next.scope = tokens->scope;
  next.expires_at_ms = token_expiry_ms(tokens->expires_in, now);
  next.obtained_at_ms = now;
  return next;
}

// Works on the message text because the error kind is no longer available here. The needles are
// lower case to match the lowered text, and "http 5" covers the whole 5xx range.
bool is_transient_refresh_error(std::string_view error_text) {
  const std::string t = ascii_lowered(error_text);
  for (const char* needle :
       {"timed out", "timeout", "connection", "error sending", "dns", "http 429", "http 5"}) {
    if (t.find(needle) != std::string::npos) return true;
  }
  return false;
}

// Tries once more, without a pause, and only for a transient failure. A refused grant is returned
// at once, since repeating it would not help; after a retry the second result stands, good or bad.
Result<GrokSession> refresh_grok_session_with_retry(const GrokSession& session) {
  auto first = refresh_grok_session(session);
  if (first || !is_transient_refresh_error(first.error().text())) return first;
  return refresh_grok_session(session);
}

// Returns an auth that is good for at least the refresh margin where possible. The first check
// runs without the lock, so the common case of a fresh token does not wait for a refresh in
// another thread.
Result<GrokAuth> fresh_grok_auth() {
  auto auth = current_grok_auth();
  if (!auth) return auth;
  if (!token_expires_soon(auth->expires_at_ms, kGrokRefreshMarginMs)) return auth;

  std::lock_guard lock(grok_refresh_lock());
  // Read again under the lock, because another thread may have finished a refresh while this one
  // waited.
  auth = current_grok_auth();
  if (!auth) return auth;
  if (!token_expires_soon(auth->expires_at_ms, kGrokRefreshMarginMs)) return auth;
  if (!auth->session) return fail_text(std::string(kGrokSessionExpired));

  // Another instance may have refreshed and stored newer tokens; its
  // rotation would also make our refresh token stale.
  if (auto stored = load_grok_session(); stored && is_newer_session(*stored, *auth->session)) {
    cache_grok_session(*stored);
    // auth now holds the stored session. If that one is also close to expiry, the refresh below
    // uses its tokens and not the stale ones.
    auth = grok_auth_from_session(*stored);
    if (!token_expires_soon(auth->expires_at_ms, kGrokRefreshMarginMs)) return auth;
  }

  const GrokSession old = *auth->session;
  auto refreshed = refresh_grok_session_with_retry(old);
  if (refreshed) {
    (void)save_grok_session(*refreshed);  // the cache holds it either way
    return grok_auth_from_session(*refreshed);
  }
  // The refresh failed, perhaps because another instance used the refresh token in the meantime.
  // Its stored session is accepted with a margin of 0, meaning it only has to be unexpired now.
  if (auto stored = load_grok_session();
      stored && is_newer_session(*stored, old) && !token_expires_soon(stored->expires_at_ms, 0)) {
    cache_grok_session(*stored);
    return grok_auth_from_session(*stored);
  }
  // A token inside the margin but not yet expired still works, so a failed refresh becomes an
  // error only when the token has really run out.
  if (token_expires_soon(auth->expires_at_ms, 0)) return fail_text(std::string(kGrokSessionExpired));
  return auth;
}

// For a token the server has refused although its expiry may look fine, so the expiry alone does
// not prevent a refresh here. Unlike fresh_grok_auth it does not fall back to the old token on
// failure: any refresh error becomes the expired-session message.
Result<GrokAuth> refresh_grok_auth_after_rejection() {
  std::lock_guard lock(grok_refresh_lock());
  auto auth = current_grok_auth();
  if (!auth) return auth;
  if (!auth->refresh_token || auth->refresh_token->empty() || !auth->session) {
    return fail_text(std::string(kGrokSessionExpired));
  }
  // A request that waited on the lock finds the session another one just
  // refreshed: sending a second grant would rotate it again for nothing.
  if (!token_expires_soon(auth->expires_at_ms, kGrokRefreshMarginMs) &&
      obtained_recently(auth->session->obtained_at_ms)) {
    return auth;
  }
  auto refreshed = refresh_grok_session_with_retry(*auth->session);
  if (!refreshed) return fail_text(std::string(kGrokSessionExpired));
  (void)save_grok_session(*refreshed);  // the cache holds it either way
  return grok_auth_from_session(*refreshed);
}

std::uint64_t grok_refresh_count() { return refresh_counter().load(); }

// Any failure gives an empty object, so a caller can look up fields without handling errors and a
// sign-in does not depend on the profile.
Json fetch_grok_userinfo(const HttpClient& client, const XaiOAuthEndpoints& endpoints,
                         std::string_view access_token) {
  auto resp = client.send(HttpRequest::get(endpoints.userinfo).bearer(access_token));
  if (!resp || !resp->is_success()) return Json::object();
  auto parsed = parse_json(resp->body);
  if (!parsed || !parsed->is_object()) return Json::object();
  return std::move(parsed).value();
}

// Best effort: the result of the request is dropped, and the repaint is requested even if no
// client could be created. The shorter timeout replaces the usual 60 seconds.
void revoke_grok_token(const GrokSession& session, Waker& waker) {
  HttpClientOptions o = oauth_http_options();
  o.timeout = std::chrono::seconds(8);
  if (auto client = HttpClient::create(o)) {
    const XaiOAuthEndpoints endpoints = discover_xai_endpoints(*client);
    HttpRequest req = HttpRequest::post(endpoints.revocation);
    req.form({{"token", session.access_token}, {"client_id", oauth_settings().xai_client_id}});
    (void)client->send(req);
  }
  waker.request_repaint();
}

// Reads the body whatever the status is. Both fields are optional, so an object with neither still
// succeeds, while a body that is not a JSON object is an error.
Result<OAuthErrorResponse> read_oauth_error_body(const HttpResponse& response) {
  auto parsed = rj::parse(response.body);
  if (!parsed) return std::move(parsed).error();
  if (!parsed->is_object()) {
    return fail_text("invalid type: " + rj::describe(*parsed) + ", expected struct OAuthErrorResponse");
  }
  OAuthErrorResponse out;
  const Json& v = *parsed;
  auto field = [&v](const char* key) -> const Json* {
    auto it = v.find(key);
    return it == v.end() ? nullptr : &*it;
  };
  Status st = rj::read_optional_string(field("error"), "error", out.error);
  if (st)
    st = rj::read_optional_string(field("error_description"), "error_description", out.error_description);
  if (!st) return std::move(st).error();
  return out;
}

std::string rfc3339_utc_auto(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto ns_total = duration_cast<nanoseconds>(when.time_since_epoch()).count();
  long long secs = ns_total / 1'000'000'000;
  long long nanos = ns_total % 1'000'000'000;
  // Division truncates toward zero, so times before 1970 leave a negative remainder. Half a second
  // before the epoch gives 0 s and -500,000,000 ns, which becomes -1 s and 500,000,000 ns and
  // prints as 23:59:59.500.
  if (nanos < 0) {
    nanos += 1'000'000'000;
    secs -= 1;
  }
  const std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  // Uses the shortest of 0, 3, 6 or 9 digits that loses nothing: 120,000,000 ns prints .120,
  // 1,500,000 ns prints .001500 and 1 ns prints .000000001.
  if (nanos != 0) {
    if (nanos % 1'000'000 == 0) {
      out += fmt::format(".{:03}", nanos / 1'000'000);
    } else if (nanos % 1000 == 0) {
      out += fmt::format(".{:06}", nanos / 1000);
    } else {
      out += fmt::format(".{:09}", nanos);
    }
  }
  return out + "+00:00";
}

// Replaces each run of 24 or more token characters with three asterisks, hiding its length as
// well. Shorter runs stay readable, so a message must not rely on this to hide a short secret.
// Long paths are masked too, because the slash counts as a token character.
std::string mask_tokens(std::string_view text) {
  auto is_token_char = [](unsigned char c) {
    // isalnum is undefined for negative values, which is why the callers cast to unsigned char
    // first.
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '+' || c == '/' ||
           c == '=';
  };
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_token_char(static_cast<unsigned char>(text[i]))) {
      out.push_back(text[i++]);
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && is_token_char(static_cast<unsigned char>(text[j]))) ++j;
    if (j - i >= 24) {
      out += "***";
    } else {
      out.append(text.substr(i, j - i));
    }
    // j is at least i + 1 here, since the character at i was a token character, so the loop moves
    // forward on each pass.
    i = j;
  }
  return out;
}

// Only the message is masked; the timestamp and the tag stay intact, and readers of the log can
// split a line at the tag.
std::string oauth_debug_line(std::string_view message, std::chrono::system_clock::time_point when) {
  return rfc3339_utc_auto(when) + " grok-oauth " + mask_tokens(message);
}

void oauth_debug_log(std::string_view message) {
  try {
    const auto path = config_file_path("oauth-debug.log");
    if (!path) return;
    std::error_code ec;
    std::filesystem::create_directories(path->parent_path(), ec);
    if (ec) return;
    // Mode 0600 applies only when this call creates the file; an existing file keeps its
    // permissions. O_APPEND places each write at the current end, even with several writers.
    const int fd = ::open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string line = oauth_debug_line(message, std::chrono::system_clock::now()) + "\n";
    // One write per line so concurrent appends never interleave within a line.
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
  } catch (...) {
    // The log is a diagnostic; losing a line must not disturb a sign-in.
  }
}

}  // namespace mossvane
