// The xAI OAuth client: endpoint discovery with built-in fallbacks, the
// refresh grant with one retry after a transient failure, `fresh_grok_auth`
// (usable credentials for a run, refreshing under one process-wide lock when
// the token is within a minute of expiry), the userinfo request, token
// revocation at sign-out, the error body of a refused OAuth request, and the
// sign-in log "oauth-debug.log".
//
// Threads: every function that talks to the network, the secret store or
// the disk blocks its caller: call it on an agent-runtime worker, never on
// the interface thread. The refresh lock is held across one refresh at
// most, and every request under it has connect and idle limits, so a stalled
// token endpoint cannot hold it forever.
//
// Failures: error texts are the ones the operator sees (`Error::text()`);
// discovery, userinfo, revocation and logging never fail.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "accounts/auth.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "base/waker.hpp"
#include "net/http_client.hpp"

namespace mossvane {

inline constexpr std::string_view kGrokSessionExpired =
    "HTTP 401: Grok OAuth session expired or its refresh was rejected. Re-sign in to continue.";
inline constexpr std::string_view kNoRefreshToken = "Session has no refresh_token; full re-auth required.";
inline constexpr std::uint64_t kGrokRefreshMarginMs = 60'000;

// The scope both xAI sign-ins ask for.
inline constexpr std::string_view kXaiScope =
    "openid profile email offline_access api:access grok-cli:access";

// The endpoints of xAI's authorization server that are used, in this order.
struct XaiOAuthEndpoints {
  std::string authorization;
  std::string device_authorization;
  std::string token;
  std::string userinfo;
  std::string revocation;

  bool operator==(const XaiOAuthEndpoints&) const = default;
};

// The OpenID Connect discovery document, limited to the keys used.
struct DiscoveryDoc {
  std::optional<std::string> authorization_endpoint;
  std::optional<std::string> token_endpoint;
  std::optional<std::string> userinfo_endpoint;
  std::optional<std::string> revocation_endpoint;
  std::optional<std::string> device_authorization_endpoint;
};

// Unknown keys are ignored; a key given twice or a value that is not a
// string (or null) is an error.
Result<DiscoveryDoc> parse_discovery_doc(std::string_view text);

// The base address of the settings joined with the fixed paths.
XaiOAuthEndpoints default_xai_endpoints();
std::string xai_discovery_url();

// The document's endpoints where it names them, the built-in ones
// otherwise, and wholly the built-in ones when the document cannot be had.
XaiOAuthEndpoints discover_xai_endpoints(const HttpClient& client);

// Limits of the OAuth requests: nothing a token endpoint does can hold a
// caller (or the refresh lock) for longer than these.
HttpClientOptions oauth_http_options();

// `expires_at_ms` for a token that lives `expires_in` seconds from `now_ms`
// (one hour without a lifetime); a lifetime too large to represent stops at
// the largest instant instead of wrapping.
std::uint64_t token_expiry_ms(std::optional<std::uint64_t> expires_in, std::uint64_t now_ms);

// One refresh grant at `token_url` ("refresh_token", the token, the
// client id as a form), shared by the xAI and ChatGPT sign-ins. A refused
// grant is "Refresh failed: HTTP {status}".
Result<TokenResponse> request_refresh_grant(const HttpClient& client, const std::string& token_url,
                                            const std::string& refresh_token, const std::string& client_id);

// One refresh grant. The new session keeps the old profile fields.
Result<GrokSession> refresh_grok_session(const GrokSession& session);
bool is_transient_refresh_error(std::string_view error_text);
// One refresh, and a second one at once when the first failed transiently.
Result<GrokSession> refresh_grok_session_with_retry(const GrokSession& session);

// Credentials for a run: the current ones while they are good for more than
// a minute; otherwise refreshed under the process-wide refresh lock. Before
// refreshing, and after a failed refresh, the stored session is read again
// and used when it is newer (another instance may have rotated the tokens).
Result<GrokAuth> fresh_grok_auth();

// The refresh a run makes when the model endpoint refused its token (HTTP
// 401), once per turn, under the same lock as `fresh_grok_auth`: the
// current credentials when another request has just refreshed them (obtained
// within 5 s and good for more than a minute), else a refreshed and saved
// session. Fails with the sign-in error when nobody is signed in, and with
// `kGrokSessionExpired` without a refresh token or when the refresh fails.
Result<GrokAuth> refresh_grok_auth_after_rejection();

// How many refresh grants this process has sent (a diagnostic for tests).
std::uint64_t grok_refresh_count();

// The claims of the userinfo endpoint; an empty object on any failure.
Json fetch_grok_userinfo(const HttpClient& client, const XaiOAuthEndpoints& endpoints,
                         std::string_view access_token);

// Best-effort revocation of the session's access token at sign-out; then a
// repaint request. Reports nothing.
void revoke_grok_token(const GrokSession& session, Waker& waker);

// The error record of a refused OAuth request.
struct OAuthErrorResponse {
  std::optional<std::string> error;
  std::optional<std::string> error_description;
};
Result<OAuthErrorResponse> read_oauth_error_body(const HttpResponse& response);

// Appends "<UTC RFC 3339 time> grok-oauth <message>" to "oauth-debug.log" in
// the configuration folder. Anything in `message` that looks like a token is
// masked first. Never fails.
void oauth_debug_log(std::string_view message);
// The line written for `message` at `when` (no line feed).
std::string oauth_debug_line(std::string_view message, std::chrono::system_clock::time_point when);
// UTC time as RFC 3339 with 0, 3, 6 or 9 fraction digits and "+00:00".
std::string rfc3339_utc_auto(std::chrono::system_clock::time_point when);
// Runs of 24 or more token characters (letters, digits, "-._~+/=") become
// "***", so a token can never reach a log line while short words keep the
// line's shape.
std::string mask_tokens(std::string_view text);

}  // namespace mossvane
