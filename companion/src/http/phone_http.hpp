// The plain records the phone routes see: one HTTP request, one response.
// The listener turns its wire messages into these and back, so no handler
// depends on the HTTP library. Also the JSON body extraction every JSON
// route applies before it reads its fields.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/record_reader.hpp"

namespace mossvane::companion {

struct PhoneRequest {
  std::string method;  // "GET", "HEAD", "POST", ...
  std::string path;    // the target before "?", not decoded
  std::string query;   // the target after "?", not decoded; empty when none
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string body;
  // The request asks for a websocket (its handshake headers are there).
  bool websocket_upgrade = false;

  // The first header named `name` (lower case), or null.
  const std::string* header(std::string_view name) const;
};

struct PhoneResponse {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  const std::string* header(std::string_view name) const;
};

inline constexpr std::string_view kPlainTextType = "text/plain; charset=utf-8";
inline constexpr std::string_view kJsonType = "application/json";

PhoneResponse text_response(unsigned status, std::string_view text);
PhoneResponse json_response(unsigned status, std::string body);

// The largest JSON body a route reads ("/pair").
inline constexpr std::size_t kMaxJsonBody = std::size_t{2} << 20;

// The body read as JSON, or the refusal to send: 415 unless the content type
// is "application/json" or an "application/...+json" type, 413 beyond
// `max_bytes`, 400 for a body that is not JSON.
struct JsonBody {
  std::optional<record::Node> value;
  PhoneResponse refusal;
};
JsonBody extract_json_body(const PhoneRequest& request, std::size_t max_bytes = kMaxJsonBody);

}  // namespace mossvane::companion
