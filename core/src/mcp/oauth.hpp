// OAuth for remote (http) MCP servers: the stored sign-in of a server (its
// bundle), the token reply, the refresh that recovers a call the server
// rejected, and the discovery of a server's authorization endpoints with
// dynamic client registration.
//
// OAuth and metadata endpoints are used only over https (plain http only on
// a loopback host), so a document from the network cannot send tokens or
// codes in the clear.
//
// Threads: worker threads only (network, secret store). Refreshes of one
// server are serialised, and each re-reads the stored bundle first, so a
// rotated refresh token is never spent twice.
//
// Failures: final texts ("token refresh: ...", "GET <url>: HTTP 404", ...).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "mcp/config.hpp"
#include "mcp/stdio_client.hpp"
#include "net/http_client.hpp"

namespace mossvane {

inline constexpr std::string_view kMcpOAuthProtocolVersion = "2025-03-26";

struct McpOAuthBundle {
  std::string refresh_token;
  std::string client_id;
  std::optional<std::string> client_secret;
  std::string token_endpoint;
  std::string resource;
  bool operator==(const McpOAuthBundle&) const = default;
};

// "mcp:" + trimmed name + ":oauth".
std::string mcp_oauth_bundle_key(std::string_view server_name);
std::optional<McpOAuthBundle> load_mcp_oauth_bundle(std::string_view server_name);
Status save_mcp_oauth_bundle(std::string_view server_name, const McpOAuthBundle& bundle);
// Absence is no error; a bundle the secret store still holds afterwards is.
Status delete_mcp_oauth_bundle(std::string_view server_name);

bool is_refreshable_token_endpoint(std::string_view url);
// Whether a failure text reads as an authorization rejection.
bool looks_like_auth_rejection(std::string_view text);
// https, or http to a loopback host.
bool is_allowed_oauth_url(std::string_view url);

// 30 s per request, its own user agent.
Result<HttpClient> build_mcp_auth_http_client();

// The token endpoint's reply.
struct McpTokenResponse {
  std::optional<std::string> access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::string> token;
  std::optional<std::string> session_token;
  std::optional<std::string> error;
  std::optional<std::string> error_description;
};
Result<McpTokenResponse> read_token_response(const HttpResponse& response);
std::optional<std::string> token_response_access_token(const McpTokenResponse& reply);

// Refreshes the server's access token with its stored bundle (serialised
// per server; a refresh that another call finished meanwhile is not
// repeated). The error is the reason.
Status refresh_mcp_access_token(const std::string& server_name);

// The tool call of an http server with the recovery of a rejected token:
// refresh once, retry once.
McpOutcome call_http_mcp_tool_with_refresh(const McpServerConfig& config, const std::string& tool,
                                           const Json& arguments, std::stop_token stop);

struct McpAuthEndpoints {
  std::string authorization_endpoint;
  std::string token_endpoint;
  std::string scope;
  std::optional<std::string> registration_endpoint;
  bool operator==(const McpAuthEndpoints&) const = default;
};

struct McpClientRegistration {
  std::string client_id;
  std::optional<std::string> client_secret;
};

Result<std::string> mcp_url_origin(std::string_view url);
Result<Json> fetch_oauth_json(const HttpClient& client, const std::string& url);
Result<McpAuthEndpoints> fetch_auth_server_metadata(const HttpClient& client, std::string_view issuer);
// Protected-resource metadata at the URL's path form, then at the origin;
// the first authorization server it names (else the origin) as issuer.
Result<McpAuthEndpoints> discover_mcp_auth_endpoints(std::string_view url);
std::optional<std::string> find_device_auth_server(const HttpClient& client, std::string_view url);
Result<McpClientRegistration> register_mcp_client(const HttpClient& client, const std::string& endpoint,
                                                  const std::vector<std::string>& redirect_uris);

}  // namespace mossvane
