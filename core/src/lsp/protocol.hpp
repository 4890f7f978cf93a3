// The JSON the client writes to language servers: the "initialize" request
// and its params, the document notifications, cancellations, and the
// request of each editor command with its method, params and kind. Object
// members are written in the order given here, "jsonrpc" first.
//
// Threads: pure builders; any thread. Nothing fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "lsp/messages.hpp"

namespace mossvane::lsp {

inline constexpr std::string_view kLspClientName = "Mossvane";
inline constexpr std::string_view kLspClientVersion = "0.2.10";

// The "initialize" params for a root, key for key.
Json lsp_initialize_params(std::string_view root_uri);

// The whole "initialize" request (id 1); `initialization_options`, when
// given, goes last into the params.
Json lsp_initialize_request(std::string_view root_uri, const std::optional<Json>& initialization_options);

Json did_open_notification(std::string_view uri, std::string_view language_id, std::int32_t version,
                           std::string_view text);
Json did_change_notification(std::string_view uri, std::int32_t version, std::string_view text);
Json did_close_notification(std::string_view uri);
Json cancel_request_notification(std::uint64_t id);
Json lsp_notification(std::string_view method, Json params);
Json lsp_request(std::uint64_t id, std::string_view method, Json params);

// The language id of a document of a server key, from its URI's ending.
std::string lsp_language_id(std::string_view server_key, std::string_view uri);

// What one request command asks of its server.
struct RequestPlan {
  RequestKind kind;
  std::string method;
  Json params;
  // A newer request of this kind cancels the older pending ones.
  bool cancels_older = true;
  // The document must be open in the server for the request to go out.
  bool needs_open_document = true;
};

// The plan for the request commands (Completion .. RangeQuery); none for
// every other command.
std::optional<RequestPlan> plan_request(const LspCommand::Value& command);

}  // namespace mossvane::lsp
