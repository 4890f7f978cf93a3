// The HTTP face of the built-in MCP server, apart from any socket code: the
// workspace slot the server reads per request, the checks on a request's
// head (loopback Host and Origin, the one route POST /mcp) and the answer
// to a POST's body. The socket loop lives in local_mcp_server.hpp.
//
// Threads: `SharedWorkspacePath` is written by the application and read by
// the server thread; the rest runs on the server thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "mcp_server/local_mcp.hpp"

namespace mossvane {

inline constexpr std::size_t kLocalMcpBodyLimit = 2 * 1024 * 1024;

// The workspace the server works on; empty until one opens.
class SharedWorkspacePath {
 public:
  void set(std::optional<std::filesystem::path> root);
  std::optional<std::filesystem::path> get() const;

 private:
  mutable std::shared_mutex mutex_;
  std::optional<std::filesystem::path> root_;
};

struct McpHttpResponse {
  unsigned status = 200;
  std::string content_type;  // empty: no Content-Type header
  std::string allow;         // empty: no Allow header
  std::string body;
};

struct McpHttpRequestHead {
  std::string method;  // "POST", "GET", ...
  std::string target;  // "/mcp", possibly with a query
  std::optional<std::string> host;
  std::optional<std::string> origin;
  std::optional<std::string> content_type;
};

// The answer a request gets from its head alone, or none when its body is to
// be read and handed to `handle_mcp_post`: 403 for a Host other than a
// loopback name with `port` or a present Origin that is not a loopback
// origin (a web page reaching the port by DNS rebinding or a cross-site
// POST), 404 for a path other than /mcp, 405 (Allow: POST) for another
// method, 415 for a body that is not JSON.
std::optional<McpHttpResponse> check_mcp_request_head(const McpHttpRequestHead& head, std::uint16_t port);

// A body read whole within the limit, as one JSON value, or its 400 answer
// (also for a value the parser cannot hold, such as a number too large for
// a double).
struct McpParsedBody {
  std::optional<Json> request;
  McpHttpResponse refusal;
};
McpParsedBody parse_mcp_body(std::string_view body);

// 200 with the dispatcher's compact JSON envelope for `request`.
McpHttpResponse answer_mcp_request(const std::optional<std::filesystem::path>& root, const Json& request,
                                   const LocalMcpCall& call = {});

// Both in one, with the workspace `workspace` holds now.
McpHttpResponse handle_mcp_post(const SharedWorkspacePath& workspace, std::string_view body,
                                const LocalMcpCall& call = {});

// The answers to a body that could not be read: too long (413) or broken (400).
McpHttpResponse mcp_body_too_large();
McpHttpResponse mcp_body_unreadable(std::string_view reason);

}  // namespace mossvane
