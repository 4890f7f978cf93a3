// JSON reading shared by the session and run-record files: a whole-text
// parser that refuses what the record files must refuse (a key given twice,
// nesting deeper than 128 levels, text after the value, invalid UTF-8) at
// nlohmann's own speed, and a reader of plain records that takes either the
// object form or the array form (values in field order).
//
// Pure functions; any thread. Failures are `Error` values whose message says
// what was wrong ("missing field `x`", "duplicate field `x`").
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace mossvane::record_json {

inline constexpr std::size_t kMaxDepth = 128;

struct ParseOptions {
  // Objects nested this deep or less refuse a key given twice (1: only the
  // top-level object; 0: none).
  std::size_t reject_duplicates_to_depth = std::numeric_limits<std::size_t>::max();
  std::size_t max_depth = kMaxDepth;
};

// Parses a whole text as one JSON value; only white space may follow it.
Result<Json> parse(std::string_view text, const ParseOptions& options = {});

// One member of a record.
struct Field {
  std::string_view name;
  bool required = true;
  // Reads the member's value; an error makes the whole record unreadable.
  std::function<Status(const Json&)> read;
};

// Reads an object (listed keys by name, others ignored, missing required
// ones refused) or an array holding the values in field order (trailing
// optional fields may be left out; more values than fields are refused).
// `what` names the record in messages.
Status read_struct(const Json& value, std::string_view what, std::span<const Field> fields);

// Typed member readers for `Field::read`. Integers must be JSON integers in
// range; `read_optional_*` take null as absent.
Status read_into(const Json& value, std::string& out);
Status read_into(const Json& value, bool& out);
Status read_into(const Json& value, std::uint32_t& out);
Status read_into(const Json& value, std::uint64_t& out);
Status read_into(const Json& value, double& out);
Status read_into(const Json& value, float& out);  // null reads as NaN
Status read_into(const Json& value, std::vector<std::string>& out);
template <class T>
Status read_into(const Json& value, std::optional<T>& out) {
  if (value.is_null()) {
    out.reset();
    return ok();
  }
  T v{};
  if (auto s = read_into(value, v); !s) return s;
  out = std::move(v);
  return ok();
}

template <class T>
Field required(std::string_view name, T& out) {
  return Field{name, true, [&out](const Json& v) { return read_into(v, out); }};
}
template <class T>
Field optional(std::string_view name, T& out) {
  return Field{name, false, [&out](const Json& v) { return read_into(v, out); }};
}

// Splits a text into lines at line feeds, dropping a carriage return before
// each; a last line without a line feed counts, an empty tail does not.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace mossvane::record_json
