// JSON helpers over nlohmann::ordered_json (key order is kept everywhere it
// reaches a file or the wire). Parsing never throws; dumping replaces
// invalid UTF-8 instead of throwing. Thread-safe (no shared state).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace mossvane {

using Json = nlohmann::ordered_json;

// Parses a whole text. Errors carry "line L, column C: <reason>".
Result<Json> parse_json(std::string_view text);

// Compact (indent < 0) or indented text; invalid UTF-8 in strings becomes
// U+FFFD rather than an exception.
std::string dump_json(const Json& value, int indent = -1);

}  // namespace mossvane
