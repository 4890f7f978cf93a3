// JSON helpers over nlohmann::ordered_json (key order is kept everywhere it
// reaches a file or the wire). Parsing never throws; dumping replaces
// invalid UTF-8 instead of throwing. The typed field readers return a
// Result whose message names the problem the way record readers word it
// ("missing field `x`", "invalid type: string \"a\", expected a boolean").
// Thread-safe (no shared state).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace mossvane {

using Json = nlohmann::ordered_json;

// How deep arrays and objects may nest in JSON read from outside the
// process. Values are copied and dumped recursively, so deeper text would be
// a stack overflow waiting for the first walk; no real message nests this far.
inline constexpr std::size_t kJsonMaxDepth = 256;

// Parses a whole text. Errors carry "line L, column C: <reason>"; nesting
// deeper than `max_depth` is refused before any value is walked, and objects
// with many keys cost linear time (see base/json_builder.hpp).
Result<Json> parse_json(std::string_view text, std::size_t max_depth = kJsonMaxDepth);

// Compact (indent < 0) or indented text; invalid UTF-8 in strings becomes
// U+FFFD rather than an exception.
std::string dump_json(const Json& value, int indent = -1);

// ---- numbers ---------------------------------------------------------------

// The shortest decimal text that reads back as the same f32: 0.3f gives
// "0.3" (not 0.30000001192092896), whole numbers keep one decimal ("100.0"),
// very large or small magnitudes use an exponent without "+" ("1e20",
// "1.5e-7"). Non-finite values give "null".
std::string format_f32_shortest(float value);

// A JSON number that dumps as `format_f32_shortest` would write it (its
// exponent form may differ, e.g. "1e+20", but it reads back as the same
// f32); null for a non-finite value.
Json json_f32(float value);

// The member `key` of `object`; nullptr when `object` is null, not an
// object, or has no such member.
const Json* json_member(const Json& object, std::string_view key);
const Json* json_member(const Json* object, std::string_view key);

// The text, or null for none.
Json json_text_or_null(const std::optional<std::string>& text);

// ---- typed readers ---------------------------------------------------------
// `json_as_*` convert one value; `json_required_*` read a member of an object
// (missing → "missing field `key`"); `json_optional_*` give none for a member
// that is missing or null. Integers must be whole JSON integers inside the
// target's range; floats accept any JSON number inside the target's range.

// How type errors name a value: `string "abc"`, "integer `5`",
// "floating point `1.5`", "boolean `true`", "null", "sequence", "map".
std::string json_unexpected_text(const Json& value);

Result<std::string> json_as_string(const Json& value);
Result<bool> json_as_bool(const Json& value);
Result<std::int64_t> json_as_i64(const Json& value);
Result<std::uint64_t> json_as_u64(const Json& value);
Result<std::uint32_t> json_as_u32(const Json& value);
Result<double> json_as_f64(const Json& value);
Result<float> json_as_f32(const Json& value);
Result<std::vector<std::string>> json_as_string_array(const Json& value);

Result<std::string> json_required_string(const Json& object, std::string_view key);
Result<bool> json_required_bool(const Json& object, std::string_view key);
Result<std::int64_t> json_required_i64(const Json& object, std::string_view key);
Result<std::uint64_t> json_required_u64(const Json& object, std::string_view key);
Result<std::uint32_t> json_required_u32(const Json& object, std::string_view key);
Result<double> json_required_f64(const Json& object, std::string_view key);
Result<float> json_required_f32(const Json& object, std::string_view key);
Result<std::vector<std::string>> json_required_string_array(const Json& object, std::string_view key);
// The member itself (it must be an object); the pointer lives as long as
// `object`.
Result<const Json*> json_required_object(const Json& object, std::string_view key);

Result<std::optional<std::string>> json_optional_string(const Json& object, std::string_view key);
Result<std::optional<bool>> json_optional_bool(const Json& object, std::string_view key);
Result<std::optional<std::int64_t>> json_optional_i64(const Json& object, std::string_view key);
Result<std::optional<std::uint64_t>> json_optional_u64(const Json& object, std::string_view key);
Result<std::optional<std::uint32_t>> json_optional_u32(const Json& object, std::string_view key);
Result<std::optional<double>> json_optional_f64(const Json& object, std::string_view key);
Result<std::optional<float>> json_optional_f32(const Json& object, std::string_view key);
Result<std::optional<std::vector<std::string>>> json_optional_string_array(const Json& object,
                                                                           std::string_view key);
// nullptr when the member is missing or null.
Result<const Json*> json_optional_object(const Json& object, std::string_view key);

}  // namespace mossvane
