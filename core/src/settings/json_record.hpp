// Strict JSON record reading and writing for the per-user configuration
// files (settings, accounts, stored sign-ins, token replies): typed field
// readers that refuse anything but the exact JSON type, records given as an
// object or a positional array, a parser that rejects duplicate keys, the
// shortest text of a 32-bit float, and the two-space pretty layout those
// files use. Pure functions: any thread. Failures come back as `Error`
// values whose message names the field.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace mossvane::json_record {

// Pretty text: "{" and a line break, two spaces per nesting level, ": "
// between key and value, empty arrays and objects as [] and {}, no line break
// at the end. Every floating-point number is written as the shortest text of
// the 32-bit float it holds (`format_f32_shortest`): the records written this
// way only hold 32-bit floats, put in with `json_f32`.
std::string dump_pretty(const Json& value);

// Parses a whole text (white space around the value allowed, nothing else);
// a key given twice in one object is an error ("duplicate field `key`").
Result<Json> parse_unique_keys(std::string_view text);

// A short description of a JSON value's type for error texts
// ("string \"x\"", "integer `-1`", "null", "a map").
std::string describe(const Json& value);

// Walks the fields of a record that may be given as a JSON object (by key;
// unknown keys are skipped) or as a JSON array (by position, in declaration
// order; missing trailing elements count as absent).
class FieldSource {
 public:
  // Fails when `value` is neither an object nor an array.
  static Result<FieldSource> open(const Json& value, std::string_view record_name);

  // The value of the next declared field, or nullptr when it is absent.
  const Json* next(std::string_view key);

  // Call after the last field: an array with surplus elements is an error.
  Status finish(std::size_t declared_fields) const;

 private:
  FieldSource(const Json& value, std::string_view record_name) : value_(&value), record_name_(record_name) {}
  const Json* value_;
  std::string record_name_;
  std::size_t index_ = 0;
};

// Typed readers. Each leaves `out` alone when `v` is nullptr (an absent
// field) and fails, naming `key`, when the JSON type is not the exact one.
Status read_bool(const Json* v, std::string_view key, bool& out);
Status read_string(const Json* v, std::string_view key, std::string& out);
// null reads as absent.
Status read_optional_string(const Json* v, std::string_view key, std::optional<std::string>& out);
// Any JSON number, rounded to single precision (beyond its range: infinity).
Status read_f32(const Json* v, std::string_view key, float& out);
// A non-negative integer that fits in `max`; fractions, negatives and
// overflow are errors.
Status read_unsigned(const Json* v, std::string_view key, std::uint64_t max, std::uint64_t& out);
Status read_string_list(const Json* v, std::string_view key, std::vector<std::string>& out);

template <class U>
Status read_uint(const Json* v, std::string_view key, U& out) {
  std::uint64_t wide = out;
  Status st = read_unsigned(v, key, std::numeric_limits<U>::max(), wide);
  if (st) out = static_cast<U>(wide);
  return st;
}

// An error for a field whose value is present but of the wrong kind.
Error invalid_type(std::string_view key, const Json& found, std::string_view expected);

// Reads a whole file as bytes. A missing file is an error whose code is
// std::errc::no_such_file_or_directory.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

// Moves an unreadable file out of the way as "<name>.bad" ("<name>.bad.N"
// when an older copy is there; `set_aside_as_bad`) so the next write never
// destroys what the operator may still want to recover.
Status keep_as_bad(const std::filesystem::path& path);

}  // namespace mossvane::json_record
