// The strict record reader: for texts from outside (phone frames, run
// performance records, extension manifests) whose readers must reject what
// nlohmann would quietly accept. `parse` turns a JSON text into a `Node` tree
// that keeps every object member in source order (duplicates included) and
// the line and column of every value; the typed readers below then read
// records, enumerations and lists from that tree with the error texts people
// know from serde ("missing field `x`", "duplicate field `x`", "unknown
// variant `x`, expected one of `a`, `b`", "invalid length 1, expected ...",
// "invalid type: string \"x\", expected u64"), each followed by
// " at line L column C".
//
// Every error about the text itself has the kind `kInvalidData`, so callers
// tell a file that does not parse from one that could not be read.
//
// Hostile input never crashes the reader: the text size, the nesting depth,
// the length of one string and the number of values are limited (see
// `ReadLimits`), and a limit hit is an ordinary error. Nothing here throws.
// Pure functions over values: any thread may call them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace mossvane::record {

inline constexpr std::errc kInvalidData = std::errc::illegal_byte_sequence;

// 1-based line; 1-based column, counted in characters.
struct Position {
  std::uint32_t line = 1;
  std::uint32_t column = 1;
};

enum class NodeKind : std::uint8_t { Null, Bool, Number, String, Array, Object };

struct Member;

// One JSON value as written. Numbers keep their source text so integers of
// any size and the exact spelling (fraction, exponent) stay visible.
struct Node {
  NodeKind kind = NodeKind::Null;
  Position pos;  // first character of the value
  Position end;  // the closing bracket of an array or object; `pos` otherwise
  bool boolean = false;
  std::string text;             // a string's decoded value, or a number's source text
  std::vector<Node> items;      // array elements
  std::vector<Member> members;  // object members in source order, duplicates kept

  bool is_null() const { return kind == NodeKind::Null; }
  bool is_object() const { return kind == NodeKind::Object; }
  bool is_array() const { return kind == NodeKind::Array; }
  bool is_string() const { return kind == NodeKind::String; }
  // A number written without fraction or exponent.
  bool is_integer() const;
  // The first member named `key`, or null.
  const Node* find(std::string_view key) const;
};

struct Member {
  std::string key;
  Position key_pos;
  Node value;
};

struct ReadLimits {
  std::size_t max_bytes = std::size_t{64} << 20;
  std::size_t max_depth = 128;  // arrays and objects nested in each other
  std::size_t max_string_bytes = std::size_t{16} << 20;
  std::size_t max_values = 4'000'000;
};

// Parses one JSON value; only white space may follow it.
Result<Node> parse(std::string_view text, const ReadLimits& limits = {});

// The value as nlohmann JSON. Of duplicate members the last value wins (at the
// first one's place); integers beyond 64 bits become floating point.
Json to_json(const Node& node);

// ---- error texts ---------------------------------------------------------

// `reason` followed by " at line L column C".
Error error_at(std::string_view reason, Position pos);
// What a value is, in serde's words: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"abc\"", "sequence", "map".
std::string describe(const Node& node);
Error invalid_type(const Node& node, std::string_view expected);
Error invalid_value(const Node& node, std::string_view expected);
Error invalid_length(std::size_t length, std::string_view expected, Position pos);
Error missing_field(std::string_view name, Position pos);
Error duplicate_field(std::string_view name, Position pos);
Error unknown_variant(std::string_view name, std::span<const std::string_view> expected, Position pos);
Error unknown_field(std::string_view name, std::span<const std::string_view> expected, Position pos);

// ---- typed values --------------------------------------------------------
// Each reader takes only its own JSON type: nothing is converted. Integers
// take only numbers written without fraction or exponent, within range.

Status read_value(const Node& node, std::string& out);    // "a string"
Status read_value(const Node& node, bool& out);           // "a boolean"
Status read_value(const Node& node, std::uint64_t& out);  // "u64"
Status read_value(const Node& node, std::uint32_t& out);  // "u32"
Status read_value(const Node& node, std::int64_t& out);   // "i64"
Status read_value(const Node& node, std::int32_t& out);   // "i32"
Status read_value(const Node& node, double& out);         // "f64", any number
// "f32", any number; null reads as NaN because writers put non-finite
// floats as null.
Status read_value(const Node& node, float& out);
Status read_value(const Node& node, Json& out);  // any value
// null reads as absent; anything else as the value.
template <class T>
Status read_value(const Node& node, std::optional<T>& out);
// A JSON array whose every element reads as T ("a sequence").
template <class T>
Status read_value(const Node& node, std::vector<T>& out);
// A JSON object whose every value reads as T ("a map"); of repeated keys the
// last one wins.
template <class T>
Status read_value(const Node& node, std::map<std::string, T>& out);

// An unsigned integer up to `max`, for widths without a `read_value` ("u8")
// or readers that name the type in their own words: a negative or larger
// integer is an invalid value, anything else an invalid type.
Result<std::uint64_t> read_unsigned(const Node& node, std::uint64_t max, std::string_view expected);

// "f32" without the null-as-NaN reading of `read_value`: any number, beyond
// float's range as infinity; null is an invalid type like any other value.
Result<float> read_f32(const Node& node);

// The elements of an array of exactly `length` elements: fewer is "invalid
// length N, expected {expected}", more is "trailing characters".
Result<std::span<const Node>> read_fixed_array(const Node& node, std::size_t length,
                                               std::string_view expected);

// An enumeration spelled exactly as one of `names`: the index of the match,
// "unknown variant `x`, expected one of ..." for another string, and an
// invalid type (expecting `expected`) for anything else.
Result<std::size_t> read_variant_name(const Node& node, std::span<const std::string_view> names,
                                      std::string_view expected = "variant identifier");

// ---- records -------------------------------------------------------------

enum class Presence : std::uint8_t { Required, Optional };
enum class UnknownFields : std::uint8_t { Skip, Reject };

struct Field {
  std::string_view name;
  Presence presence = Presence::Required;
  std::function<Status(const Node&)> read;
};

// Reads a JSON object member by member in source order: a known field given
// twice is "duplicate field `x`", an unknown one is skipped or rejected, and a
// required field that never came is "missing field `x`" (at the closing
// brace). Any other value than an object (arrays included: records have no
// positional form) is an invalid type expecting `expected`, for example
// "struct Manifest".
Status read_struct(const Node& node, std::string_view expected, std::span<const Field> fields,
                   UnknownFields unknown = UnknownFields::Skip);

// For readers that walk an object's members themselves: remembers which
// names were read, so a second one is "duplicate field `x`" (at its key) and
// an absent required one "missing field `x`" (at the closing brace). The
// object must outlive it.
class FieldSet {
 public:
  explicit FieldSet(const Node& object) : object_(object) {}
  // `name` at `at` (its key's position).
  Status see(std::string_view name, Position at);
  bool seen(std::string_view name) const;
  Error missing(std::string_view name) const;

 private:
  const Node& object_;
  std::vector<std::string> names_;
};

// A field read with `read_value(node, out)`. An optional field that is absent
// leaves `out` as it was (its default).
template <class T>
Field required(std::string_view name, T& out);
template <class T>
Field optional(std::string_view name, T& out);

// ---- tagged enumerations -------------------------------------------------

struct TaggedEnum {
  std::string_view name;                       // "ClientFrame"
  std::span<const std::string_view> variants;  // in declaration order
  std::function<bool(std::size_t)> is_unit;    // variants without content
  std::string_view tag = "type";
  std::string_view content = "data";
};

// Called once with the variant's index and its content; the content is null
// when a unit variant came without one.
using ContentReader = std::function<Status(std::size_t, const Node*)>;

// The adjacently tagged form {"type": name, "data": content}, the members in
// either order and other members skipped, or the array form [name, content].
// A unit variant takes no content or null; "type" may also be written as
// {name: null}.
Status read_adjacently_tagged(const Node& node, const TaggedEnum& shape, const ContentReader& read_content);

// The externally tagged form: "Name" for a unit variant, {"Name": content}
// for any variant.
Status read_externally_tagged(const Node& node, const TaggedEnum& shape, const ContentReader& read_content);

// ---- records with a positional form -------------------------------------

// A record written either as an object (by `read_struct`) or as an array
// holding its fields in declaration order. Trailing fields may be left out
// (they keep their defaults); a required one left out is "invalid length N,
// expected {expected} with M elements"; elements beyond the last field are
// "trailing characters". Anything else is an invalid type expecting
// `expected`, for example "struct Manifest".
Status read_record(const Node& node, std::string_view expected, std::span<const Field> fields);

// ---- internally tagged enumerations --------------------------------------

// How the tag is read. `Direct` takes only a variant's name; `Buffered`, for
// values first held whole (inside an already tagged object), also takes a
// non-negative integer as the variant's index.
enum class TagForm : std::uint8_t { Direct, Buffered };

struct InternalTag {
  std::string_view name;                       // "ExtAction"
  std::span<const std::string_view> variants;  // in declaration order
  TagForm form = TagForm::Direct;
  std::string_view tag = "type";
};

// Called once with the variant's index and the rest of the value: for the
// object form an object of every member but the tag (in source order), for
// the array form an array of the elements after the tag. Both keep their
// source positions.
using BodyReader = std::function<Status(std::size_t, const Node&)>;

// {"type": name, ...fields} with the tag anywhere among the members (it is
// read as soon as it is met, so a bad tag is reported before bad fields), or
// [name, ...fields]. Anything else is an invalid type expecting "internally
// tagged enum {name}".
Status read_internally_tagged(const Node& node, const InternalTag& shape, const BodyReader& read_body);

// An enumeration without content: its name as a string, or an object whose
// only member is named after it and holds null (`Buffered`: or an empty
// object).
Result<std::size_t> read_unit_enum(const Node& node, std::span<const std::string_view> names, TagForm form);

// ---- large files as nlohmann values --------------------------------------
// Session files and run records reach tens of megabytes, and the per-user
// configuration files are read into nlohmann values anyway: for them the
// same strictness (a key given twice, nesting too deep, text after the
// value) is checked while nlohmann's own builder makes the value, at
// nlohmann's speed, and records are read from that value.
namespace json {

inline constexpr std::size_t kMaxDepth = 128;

struct ParseOptions {
  // Objects nested this deep or less refuse a key given twice (1: only the
  // top-level object; 0: none).
  std::size_t reject_duplicates_to_depth = std::numeric_limits<std::size_t>::max();
  std::size_t max_depth = kMaxDepth;
};

// Parses a whole text as one JSON value; only white space may follow it.
// Errors: "duplicate field `x`", "recursion limit exceeded", or for text
// that is not JSON "line L, column C: " and nlohmann's description.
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
// range; `std::optional` takes null as absent.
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

// ---- keyed readers: messages that name the field -------------------------
// The per-user configuration files report which key was wrong
// ("model: invalid type: integer `1`, expected a string").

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

// Each leaves `out` alone when `v` is nullptr (an absent field) and fails,
// naming `key`, when the JSON type is not the exact one.
Status read_bool(const Json* v, std::string_view key, bool& out);
Status read_string(const Json* v, std::string_view key, std::string& out);
// The error of a required field that is absent: "missing field `key`".
Error missing_key(std::string_view key);
// As read_string, but an absent field is that error.
Status read_required_string(const Json* v, std::string_view key, std::string& out);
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

}  // namespace json

// ---- template definitions ------------------------------------------------

template <class T>
Status read_value(const Node& node, std::optional<T>& out) {
  if (node.is_null()) {
    out.reset();
    return ok();
  }
  T value{};
  if (auto status = read_value(node, value); !status) return status;
  out = std::move(value);
  return ok();
}

template <class T>
Status read_value(const Node& node, std::vector<T>& out) {
  if (!node.is_array()) return invalid_type(node, "a sequence");
  std::vector<T> values;
  values.reserve(node.items.size());
  for (const Node& item : node.items) {
    T value{};
    if (auto status = read_value(item, value); !status) return status;
    values.push_back(std::move(value));
  }
  out = std::move(values);
  return ok();
}

template <class T>
Status read_value(const Node& node, std::map<std::string, T>& out) {
  if (!node.is_object()) return invalid_type(node, "a map");
  std::map<std::string, T> values;
  for (const Member& member : node.members) {
    T value{};
    if (auto status = read_value(member.value, value); !status) return status;
    values.insert_or_assign(member.key, std::move(value));
  }
  out = std::move(values);
  return ok();
}

template <class T>
Field required(std::string_view name, T& out) {
  return Field{name, Presence::Required, [&out](const Node& node) { return read_value(node, out); }};
}

template <class T>
Field optional(std::string_view name, T& out) {
  return Field{name, Presence::Optional, [&out](const Node& node) { return read_value(node, out); }};
}

}  // namespace mossvane::record
