// Signing in to a remote MCP server: the loopback receiver of the
// browser's redirect (127.0.0.1, then ::1 on the same port; any path; the
// code in the query or a form body), the browser flow (discovery, client
// registration, PKCE, resource indicator, token exchange) and the vendor
// device flow, and two predicates of the servers list.
//
// Threads: a worker thread; a sign-in blocks until the browser answers, the
// operator cancels or a deadline passes. Failures are texts for the
// operator.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "mcp/config.hpp"
#include "net/loopback_sign_in.hpp"

namespace mossvane {

struct McpSignInResult {
  std::string access_token;
  std::string client_id;
  std::string token_endpoint;
  std::string resource;
  std::optional<std::string> refresh_token;
  std::optional<std::string> client_secret;
  bool device_flow = false;
};

// Time limits of a sign-in; tests shorten them.
struct McpSignInTimings {
  std::chrono::milliseconds callback_deadline{300'000};
  // The most one browser connection may take to send its request.
  std::chrono::milliseconds connection_deadline{3'000};
  std::chrono::milliseconds poll_step{50};
  // Device flow: the shortest window and the poll interval limits.
  std::chrono::milliseconds device_min_window{60'000};
  std::chrono::milliseconds device_interval_unit{1'000};
};

struct OAuthCallbackListeners {
  std::vector<LoopbackListener> listeners;
  std::uint16_t port = 0;
};

Result<OAuthCallbackListeners> bind_oauth_callback_listeners();
// The code of the browser's redirect. Ignores requests without a code (a
// favicon), acts on "error" only with the expected state, and answers
// "Signed in." only to a matching state with a code.
Result<std::string> wait_for_oauth_callback(OAuthCallbackListeners listeners,
                                            const std::string& expected_state,
                                            const std::atomic<bool>* cancel,
                                            const McpSignInTimings& timings = {});

// The page for a completed sign-in, and the one for anything else.
struct McpCallbackPages {
  std::string success;
  std::string failure;
};
const McpCallbackPages& mcp_callback_pages();

Result<McpSignInResult> mcp_oauth_sign_in(std::string_view url, const std::atomic<bool>* cancel,
                                          const UrlOpener& open_url = desktop_url_opener(),
                                          const McpSignInTimings& timings = {});

bool is_http_mcp_server(const McpServerConfig& config);
bool mcp_server_has_authorization(const McpServerConfig& config);

// The bundle a finished sign-in leaves for the refresh (or deletes), as the
// Connect action keeps it: browser flow, refreshable endpoint and a refresh
// token (the new one, else the stored one of the same client). An error
// when the bundle could not be stored, or an earlier one not deleted.
Status keep_mcp_oauth_bundle(std::string_view server_name, const McpSignInResult& result);

}  // namespace mossvane
