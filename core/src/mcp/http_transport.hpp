// MCP over streamable HTTP: every JSON-RPC message is one POST to the
// server's URL, answered with a JSON body or an event stream that carries
// the reply among other messages. A client lives for one tool call or one
// listing: it initializes, sends the initialized notification (on a tracked
// worker, not awaited), makes its request and is dropped.
//
// Threads: a worker thread; an `McpHttpClient` is used by one thread at a
// time. Every request is bounded by its deadline and a stop token.
//
// Failures: final texts ("MCP request failed: ...", "MCP HTTP 401: ...",
// "MCP response too large", ...); response bodies in them are redacted.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/json_builder.hpp"
#include "base/result.hpp"
#include "mcp/config.hpp"
#include "mcp/mcp_client.hpp"
#include "net/http_client.hpp"

namespace mossvane {

inline constexpr std::string_view kMcpHttpUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
    "Safari/537.36 Mossvane";

struct McpHttpClient {
  std::string server_name;
  std::string url;
  HttpHeaders headers;  // configured, values expanded
  std::optional<std::string> session_id;
  std::chrono::milliseconds timeout{60000};
  std::uint64_t next_id = 1;
  std::shared_ptr<HttpClient> http;
};

// The reply to one POST and the session id the response carried.
struct McpHttpReply {
  Json reply;
  std::optional<std::string> session_id;
};

// `extra_headers` follow the configured ones (the sign-in's bearer token).
Result<McpHttpClient> open_mcp_http_client(const McpServerConfig& config,
                                           const HttpHeaders& extra_headers = {});

Result<Json> mcp_http_request(McpHttpClient& client, std::string_view method, const Json& params,
                              std::stop_token stop = {});

Result<McpHttpReply> send_mcp_http_post(const HttpClient& http, const std::string& url,
                                        const HttpHeaders& headers,
                                        const std::optional<std::string>& session_id, std::uint64_t id,
                                        const Json& body, std::chrono::steady_clock::time_point deadline,
                                        std::stop_token stop = {});

// Follows a reply to request `id` as it arrives: the whole body is parsed
// once it closes as one JSON value; for an event stream, whole lines are
// consumed once and the event being received is parsed when its data
// closes. A reply is seen as soon as it is complete, and each byte is
// scanned a bounded number of times however the reply is cut into chunks.
class McpReplyScanner {
 public:
  McpReplyScanner(std::uint64_t id, bool event_stream);
  std::optional<Json> feed(std::string_view chunk);
  // At the end of the body: what is left, read as a reply.
  std::optional<Json> finish();
  std::size_t size() const { return buffer_.size(); }

 private:
  enum class TailKind { Unknown, Data, Other };
  std::optional<Json> scan(bool at_end);
  void feed_tail(std::string_view line);
  void check_utf8();
  bool whole_is_utf8() const;

  std::uint64_t id_;
  bool event_stream_;
  std::string buffer_;
  // The body's UTF-8 is checked as it arrives, while its bytes are fresh:
  // `utf8_to_` ends the part found valid (a character cut by a chunk waits
  // for the next), `utf8_bad_` says a fault was found.
  std::size_t utf8_to_ = 0;
  bool utf8_bad_ = false;
  JsonCloseWatch body_watch_;
  bool body_tried_ = false;
  std::size_t consumed_ = 0;
  std::string data_;
  JsonCloseWatch event_watch_;
  bool event_tried_ = false;
  TailKind tail_kind_ = TailKind::Unknown;
  std::size_t tail_fed_ = 0;
};

// The reply to request `id` in a response text, or none (yet).
std::optional<Json> find_jsonrpc_reply(std::string_view text, std::uint64_t id, bool event_stream);
std::optional<Json> reply_from_event_data(std::string_view data, std::uint64_t id);
bool is_matching_reply(const Json& value, std::uint64_t id);

// POSTs notifications/initialized on a tracked worker (2 s limit) and does
// not wait for it.
void send_mcp_http_initialized(const McpHttpClient& client, const Json& params);

// Initialize, initialized, tools/call; the result as an outcome.
McpOutcome call_http_mcp_tool_once(const McpServerConfig& config, const std::string& tool,
                                   const Json& arguments, std::stop_token stop = {},
                                   const HttpHeaders& extra_headers = {});

// The call an http server's tool call runs on its worker: the one-shot call
// with the server's stored sign-in, if any.
McpOutcome call_http_mcp_tool(const std::filesystem::path& root, const McpServerConfig& config,
                              const std::string& tool, const Json& arguments, std::stop_token stop = {});

// Initialize, initialized, tools/list.
Result<std::vector<McpServerTool>> list_http_mcp_tools_with(const McpServerConfig& config,
                                                            const HttpHeaders& extra_headers);
Result<std::vector<McpServerTool>> list_http_mcp_tools(const std::filesystem::path& root,
                                                       const McpServerConfig& config);

}  // namespace mossvane
