// Strict JSON reading for the brain's stores. The generic parser keeps what
// the record readers need and nlohmann drops: every member of an object in
// order (duplicates included), the line and column of every value, the
// distinction between integers and floating-point numbers, and a nesting
// limit of 127 levels. Errors read like "missing field `id` at line 1
// column 12". Pure functions; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace mossvane::strict_json {

// The error kind used for text that is not a well-formed store: it is what
// the store's callers check to tell "cannot parse" from "cannot read".
inline constexpr std::errc kInvalidData = std::errc::illegal_byte_sequence;

struct Pos {
  std::size_t line = 1;
  std::size_t column = 0;
};

enum class NodeType { Null, Bool, Int, UInt, Float, String, Array, Object };

struct Node {
  NodeType type = NodeType::Null;
  bool boolean = false;
  std::int64_t int_value = 0;    // Int: a negative integer
  std::uint64_t uint_value = 0;  // UInt: a non-negative integer
  double float_value = 0;        // Float: a number with a fraction or exponent (or too large)
  std::string string;
  std::vector<Node> elements;
  std::vector<std::pair<std::string, Node>> members;
  Pos start;  // first character of the value
  Pos end;    // last character of the value
};

// Reads the whole text as one JSON value; only white space may follow it.
Result<Node> parse(std::string_view text);

// The value as nlohmann JSON (a member given twice keeps its later value).
Json to_json(const Node& node);

// Serde-style description of what a value is, for "invalid type" messages:
// "integer `5`", "string \"x\"", "floating point `3.5`", "boolean `true`",
// "null", "sequence", "map".
std::string describe(const Node& node);

// An invalid-data error with " at line L column C" appended.
Error error_at(const std::string& message, Pos pos);
Error invalid_type(const Node& node, std::string_view expected);

// Typed readers of one value. `what` names the expected type in messages.
Result<std::string> read_string(const Node& node);
Result<bool> read_bool(const Node& node);
Result<std::uint64_t> read_unsigned(const Node& node, std::uint64_t max, std::string_view what);
Result<float> read_f32(const Node& node);
Result<std::vector<std::string>> read_string_list(const Node& node);

// The typed readers above, storing into a record field. A null reads as an
// absent optional string; a u32 is refused above 2^32-1 ("u32").
Status read_into(const Node& node, std::string& out);
Status read_into(const Node& node, std::optional<std::string>& out);
Status read_into(const Node& node, std::uint32_t& out);
Status read_into(const Node& node, bool& out);
Status read_into(const Node& node, std::vector<std::string>& out);

// Matches a string value against the spellings of an enumeration; returns
// the index. "unknown variant `x`, expected one of `a`, `b`" otherwise.
Result<std::size_t> read_variant(const Node& node, const std::vector<std::string_view>& names);

// Tracks which recognised members of one object were seen, to refuse a
// member given twice and name a missing required one.
class FieldSet {
 public:
  explicit FieldSet(const Node& object) : object_(object) {}
  // Error when `name` was seen already in this object.
  Status see(std::string_view name, const Node& value);
  bool seen(std::string_view name) const;
  Error missing(std::string_view name) const;

 private:
  const Node& object_;
  std::vector<std::string> names_;
};

// Compact JSON text of a string (quotes and escapes; non-ASCII kept as UTF-8).
std::string quote(std::string_view text);

// The envelope every brain store file shares: an object with "schemaVersion"
// (u32) and one list member, or the positional form [version, list].
// Other members are ignored; a repeated one is refused. `length_expected` is
// the text after "expected " in the too-long-array error.
Status read_versioned_store(const Node& node, std::string_view struct_name, std::string_view length_expected,
                            std::string_view list_key, std::uint32_t& schema_version,
                            const std::function<Status(const Node&)>& read_list);

}  // namespace mossvane::strict_json
