/*
 * Decides which HTTP requests reach the MCP dispatcher and wraps its replies as HTTP responses.
 * The request head is checked first, for host, origin, path, method and content type; then the
 * body is parsed, and the request is answered against a copy of the shared workspace path.
 * `handle_mcp_post` covers only the body steps, so its caller has to run `check_mcp_request_head`
 * beforehand.
 */
#include "mcp_server/local_mcp_http.hpp"

#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/utf8.hpp"

namespace mossvane {

namespace {

McpHttpResponse text_response(unsigned status, std::string text) {
  return McpHttpResponse{status, "text/plain; charset=utf-8", {}, std::move(text)};
}

// Changes only A to Z, independent of the locale, and leaves other bytes as they are.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Compares whole names, so "localhost.example" does not pass. The caller must lower-case first,
// and the IPv6 address keeps its brackets.
bool loopback_host_name(std::string_view host) {
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

// "127.0.0.1:7700" and the like, with exactly the server's port.
bool loopback_host(std::string_view host, std::uint16_t port) {
  const std::string lower = ascii_lower(host);
  const std::string suffix = fmt::format(":{}", port);
  // The `<=` demands a name before the port: with port 7700, ":7700" alone is refused and
  // "localhost:7700" leaves "localhost".
  if (lower.size() <= suffix.size() ||
      lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  return loopback_host_name(std::string_view(lower).substr(0, lower.size() - suffix.size()));
}

// "http://localhost:1234" and the like: any port, since a local tool may
// serve its page anywhere on loopback.
bool loopback_origin(std::string_view origin) {
  const std::string lower = ascii_lower(origin);
  std::string_view rest = lower;
  // `substr` clamps to the length, so a short or empty origin is fine here. The origin "null" has
  // neither scheme and is refused.
  if (rest.substr(0, 7) == "http://")
    rest.remove_prefix(7);
  else if (rest.substr(0, 8) == "https://")
    rest.remove_prefix(8);
  else
    return false;
  std::string_view name = rest;
  if (!name.empty() && name.front() == '[') {
    const auto close = name.find(']');
    if (close == std::string_view::npos) return false;
    name = name.substr(0, close + 1);
  } else {
    name = name.substr(0, name.find(':'));
  }
  std::string_view after = rest.substr(name.size());
  if (!after.empty() && after.front() != ':') return false;
  return loopback_host_name(name);
}

// "application/json" or "application/<anything>+json", parameters ignored.
bool json_content_type(std::string_view value) {
  const std::string lower = ascii_lower(trim_unicode(value.substr(0, value.find(';'))));
  if (lower.rfind("application/", 0) != 0) return false;
  const std::string_view subtype = std::string_view(lower).substr(12);
  // The size check wants something before the suffix: "application/problem+json; charset=utf-8"
  // passes, "application/+json" does not.
  return subtype == "json" || (subtype.size() > 5 && subtype.substr(subtype.size() - 5) == "+json");
}

}  // namespace

void SharedWorkspacePath::set(std::optional<std::filesystem::path> root) {
  std::unique_lock lock(mutex_);
  root_ = std::move(root);
}

std::optional<std::filesystem::path> SharedWorkspacePath::get() const {
  // Readers share the lock and leave with a copy, which stays valid after a later `set`.
  std::shared_lock lock(mutex_);
  return root_;
}

// The order settles which refusal wins: a foreign host gets 403 even for a wrong path, and a wrong
// path gets 404 whatever the method. A missing Host is refused, but a missing Origin passes, since
// clients other than browsers commonly send none. An empty return lets the request go on.
std::optional<McpHttpResponse> check_mcp_request_head(const McpHttpRequestHead& head, std::uint16_t port) {
  if (!head.host || !loopback_host(*head.host, port))
    return text_response(403, "Forbidden: the server answers loopback hosts only");
  if (head.origin && !loopback_origin(*head.origin))
    return text_response(403, "Forbidden: requests from other origins are refused");
  // The query is cut off first, so "/mcp?x=1" counts as "/mcp".
  const std::string_view path = std::string_view(head.target).substr(0, head.target.find('?'));
  if (path != "/mcp") return McpHttpResponse{404, {}, {}, {}};
  if (head.method != "POST") return McpHttpResponse{405, {}, "POST", {}};
  if (!head.content_type || !json_content_type(*head.content_type))
    return text_response(415, "Expected request with `Content-Type: application/json`");
  return std::nullopt;
}

McpHttpResponse mcp_body_too_large() {
  return text_response(413,
                       fmt::format("Failed to buffer the request body: length limit of {} bytes exceeded",
                                   kLocalMcpBodyLimit));
}

McpHttpResponse mcp_body_unreadable(std::string_view reason) {
  return text_response(400, fmt::format("Failed to buffer the request body: {}", reason));
}

McpParsedBody parse_mcp_body(std::string_view body) {
  McpParsedBody out;
  // The bounded parser: a body nested thousands deep is refused here, before
  // anything copies or walks it recursively.
  Result<Json> request = parse_json(body);
  if (request) {
    out.request = std::move(*request);
    return out;
  }
  out.refusal = text_response(
      400, fmt::format("Failed to parse the request body as JSON: {}", request.error().text()));
  return out;
}

McpHttpResponse answer_mcp_request(const std::optional<std::filesystem::path>& root, const Json& request,
                                   const LocalMcpCall& call) {
  const Json reply = dispatch_mcp_request(root, request, call);
  // JSON-RPC errors also travel with status 200, inside the envelope. Invalid UTF-8 in a tool's
  // text is replaced, because the library's default handler would throw on it.
  return McpHttpResponse{
      200, "application/json", {}, reply.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

McpHttpResponse handle_mcp_post(const SharedWorkspacePath& workspace, std::string_view body,
                                const LocalMcpCall& call) {
  McpParsedBody parsed = parse_mcp_body(body);
  // A member of a local is not moved implicitly on return, hence the explicit move.
  if (!parsed.request) return std::move(parsed.refusal);
  return answer_mcp_request(workspace.get(), *parsed.request, call);
}

}  // namespace mossvane
