/*
 * Turns JSON text into a tree of nodes with positions, then reads typed values out of that tree.
 * The parser first checks the whole text as UTF-8, then descends recursively with one shared
 * cursor and stops at the first error. The typed readers take a finished node and either return
 * its value or an error at its position. FieldSet and the versioned store reader build on them to
 * check objects member by member. Errors made here pass through error_at, which gives them one
 * code and the line and column suffix.
 */
#include "memory/strict_json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "base/json_escape.hpp"
#include "base/utf8.hpp"

namespace mossvane::strict_json {

namespace {

// A 128th level of nesting is refused, counted from the outermost value.
constexpr int kMaxDepth = 127;

// Recursive descent over a borrowed view, used for a single run. Each reading method starts at i_
// and on success leaves it just past what it consumed. After a failure the cursor marks the
// error's place and parsing does not resume.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  Result<Node> run() {
    // Raw bytes are read by the same rules as text: ill-formed UTF-8 is refused.
    for (std::size_t pos = 0; pos < text_.size();) {
      const std::size_t start = pos;
      // This pass covers the whole text before any syntax is read, so a bad byte near the end is
      // reported ahead of a syntax error near the start. The cursor is then walked forward to the
      // bad sequence so that line and column are right.
      if (!utf8_decode_next(text_, pos)) {
        while (i_ < start) advance();
        return fail("invalid unicode code point");
      }
    }
    skip_ws();
    Node root;
    if (auto st = value(root, 0); !st) return st.error();
    skip_ws();
    // White space was skipped already, so anything left is a second value or stray text.
    if (i_ < text_.size()) return fail("trailing characters");
    return root;
  }

 private:
  // Columns are 1-based and count bytes, not characters: a two-byte letter moves the column by
  // two.
  Pos pos() const { return Pos{line_, i_ - line_start_ + 1}; }
  // Position of the last consumed character (where serde reports errors).
  Pos last_pos() const { return i_ == 0 ? Pos{1, 0} : Pos{line_, i_ - line_start_}; }

  Error fail(const std::string& msg) const { return error_at(msg, i_ < text_.size() ? pos() : last_pos()); }

  // Moves one byte and keeps the line data in step. Code that steps i_ directly may do so only
  // over bytes that cannot be a newline.
  void advance() {
    if (text_[i_] == '\n') {
      ++line_;
      line_start_ = i_ + 1;
    }
    ++i_;
  }

  void skip_ws() {
    while (i_ < text_.size() &&
           (text_[i_] == ' ' || text_[i_] == '\t' || text_[i_] == '\n' || text_[i_] == '\r')) {
      advance();
    }
  }

  // Consumes the word only on a full match. It does not look at what follows, so for "truex" the
  // caller meets the x and reports it.
  bool literal(std::string_view word) {
    if (text_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  // Reads one value at the cursor, with leading white space already skipped by the caller. `depth`
  // is the number of containers around it, and only an object or array adds one. `out` must be a
  // fresh node, because its defaults supply what is not set here, such as the false of a boolean.
  Status value(Node& out, int depth) {
    if (i_ >= text_.size()) return fail("EOF while parsing a value");
    out.start = pos();
    const char c = text_[i_];
    Status st;
    if (c == '{') {
      st = object(out, depth + 1);
    } else if (c == '[') {
      st = array(out, depth + 1);
    } else if (c == '"') {
      out.type = NodeType::String;
      st = string(out.string);
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      st = number(out);
    } else if (literal("true")) {
      out.type = NodeType::Bool;
      out.boolean = true;
    } else if (literal("false")) {
      out.type = NodeType::Bool;
    } else if (literal("null")) {
      out.type = NodeType::Null;
    } else {
      return fail("expected value");
    }
    if (!st) return st;
    // The cursor is just past the value, so its last byte is the one consumed most recently.
    out.end = last_pos();
    return ok();
  }

  Status object(Node& out, int depth) {
    // Bounds the recursion, and with it the stack that hostile or broken nesting could use: 127
    // open containers pass, the next one fails.
    if (depth > kMaxDepth) return fail("recursion limit exceeded");
    out.type = NodeType::Object;
    advance();  // {
    skip_ws();
    if (i_ < text_.size() && text_[i_] == '}') {
      advance();
      return ok();
    }
    while (true) {
      skip_ws();
      if (i_ >= text_.size()) return fail("EOF while parsing an object");
      // An empty object returned above, so a closing brace here can only follow a comma, as in
      // {"a":1,}.
      if (text_[i_] != '"') return fail(text_[i_] == '}' ? "trailing comma" : "key must be a string");
      std::string key;
      if (auto st = string(key); !st) return st;
      skip_ws();
      if (i_ >= text_.size()) return fail("EOF while parsing an object");
      if (text_[i_] != ':') return fail("expected `:`");
      advance();
      skip_ws();
      Node member;
      if (auto st = value(member, depth); !st) return st;
      // Repeated names are kept as separate members; refusing them is left to FieldSet, which
      // knows which names matter.
      out.members.emplace_back(std::move(key), std::move(member));
      skip_ws();
      if (i_ >= text_.size()) return fail("EOF while parsing an object");
      if (text_[i_] == ',') {
        advance();
        continue;
      }
      if (text_[i_] == '}') {
        advance();
        return ok();
      }
      return fail("expected `,` or `}`");
    }
  }

  Status array(Node& out, int depth) {
    if (depth > kMaxDepth) return fail("recursion limit exceeded");
    out.type = NodeType::Array;
    advance();  // [
    skip_ws();
    if (i_ < text_.size() && text_[i_] == ']') {
      advance();
      return ok();
    }
    while (true) {
      skip_ws();
      if (i_ >= text_.size()) return fail("EOF while parsing a list");
      // As in objects, a closing bracket at this point can only follow a comma, because [] was
      // handled above.
      if (text_[i_] == ']') return fail("trailing comma");
      Node element;
      if (auto st = value(element, depth); !st) return st;
      out.elements.push_back(std::move(element));
      skip_ws();
      if (i_ >= text_.size()) return fail("EOF while parsing a list");
      if (text_[i_] == ',') {
        advance();
        continue;
      }
      if (text_[i_] == ']') {
        advance();
        return ok();
      }
      return fail("expected `,` or `]`");
    }
  }

  // Appends the decoded text to `out`, which callers pass in empty. The cursor must be on the
  // opening quote.
  Status string(std::string& out) {
    advance();  // opening quote
    while (true) {
      if (i_ >= text_.size()) return fail("EOF while parsing a string");
      const unsigned char c = static_cast<unsigned char>(text_[i_]);
      if (c == '"') {
        advance();
        return ok();
      }
      // This also refuses a raw newline, so a string token never spans lines.
      if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
      if (c != '\\') {
        out += static_cast<char>(c);
        advance();
        continue;
      }
      // The decoder works on a copy of the position. The cursor then catches up through advance(),
      // to the end of the escape on success or to the chosen stop on failure.
      std::size_t next = i_;
      if (const auto failure = json_escape::decode(text_, next, out)) {
        // Where this reader stops for each failure (its error positions).
        std::size_t stop = failure->at;
        std::string_view reason = "invalid escape";
        switch (failure->failure) {
          case json_escape::Failure::End:
            stop = text_.size();
            reason = "EOF while parsing a string";
            break;
          case json_escape::Failure::InvalidLetter:
            stop = failure->at + 1;
            break;
          case json_escape::Failure::InvalidHexDigit:
            break;
          case json_escape::Failure::LoneSurrogate:
            reason = "lone leading surrogate in hex escape";
            break;
          case json_escape::Failure::UnexpectedEndOfHexEscape:
            stop = failure->pair_at;
            reason = "unexpected end of hex escape";
            break;
        }
        while (i_ < stop) advance();
        return fail(std::string(reason));
      }
      while (i_ < next) advance();
    }
  }

  // Checks the JSON grammar by hand first and converts afterwards, since from_chars alone would
  // accept forms JSON forbids, such as 01. A fraction or exponent makes the number a float even
  // when its value is whole, so 1.0 is not an integer.
  Status number(Node& out) {
    const std::size_t begin = i_;
    auto digit = [&] { return i_ < text_.size() && text_[i_] >= '0' && text_[i_] <= '9'; };
    bool negative = false;
    if (text_[i_] == '-') {
      negative = true;
      ++i_;
    }
    if (!digit()) return fail("invalid number");
    if (text_[i_] == '0') {
      ++i_;
      if (digit()) return fail("invalid number");
    } else {
      while (digit()) ++i_;
    }
    bool is_float = false;
    if (i_ < text_.size() && text_[i_] == '.') {
      is_float = true;
      ++i_;
      if (!digit()) return fail("invalid number");
      while (digit()) ++i_;
    }
    if (i_ < text_.size() && (text_[i_] == 'e' || text_[i_] == 'E')) {
      is_float = true;
      ++i_;
      if (i_ < text_.size() && (text_[i_] == '+' || text_[i_] == '-')) ++i_;
      if (!digit()) return fail("invalid number");
      while (digit()) ++i_;
    }
    const std::string_view token = text_.substr(begin, i_ - begin);
    if (!is_float) {
      if (!negative) {
        std::uint64_t u = 0;
        // An integer that does not fit falls through to the double below: 18446744073709551615
        // stays a UInt, while one more becomes a Float.
        auto [p, ec] = std::from_chars(token.data(), token.data() + token.size(), u);
        if (ec == std::errc() && p == token.data() + token.size()) {
          out.type = NodeType::UInt;
          out.uint_value = u;
          return ok();
        }
      } else {
        std::int64_t v = 0;
        auto [p, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
        if (ec == std::errc() && p == token.data() + token.size()) {
          out.type = NodeType::Int;
          out.int_value = v;
          return ok();
        }
      }
    }
    double d = 0;
    auto [p, ec] = std::from_chars(token.data(), token.data() + token.size(), d);
    // A number such as 1e400 is refused rather than turned into infinity.
    if (ec == std::errc::result_out_of_range || !std::isfinite(d)) {
      return fail("number out of range");
    }
    if (ec != std::errc() || p != token.data() + token.size()) return fail("invalid number");
    out.type = NodeType::Float;
    out.float_value = d;
    return ok();
  }

  std::string_view text_;
  std::size_t i_ = 0;
  std::size_t line_ = 1;
  std::size_t line_start_ = 0;
};

}  // namespace

// Nodes own their strings, so the result may outlive `text`.
Result<Node> parse(std::string_view text) { return Parser(text).run(); }

Json to_json(const Node& node) {
  switch (node.type) {
    case NodeType::Null:
      return Json(nullptr);
    case NodeType::Bool:
      return Json(node.boolean);
    case NodeType::Int:
      return Json(node.int_value);
    case NodeType::UInt:
      return Json(node.uint_value);
    case NodeType::Float:
      return Json(node.float_value);
    case NodeType::String:
      return Json(node.string);
    case NodeType::Array: {
      Json a = Json::array();
      for (const auto& e : node.elements) a.push_back(to_json(e));
      return a;
    }
    case NodeType::Object: {
      Json o = Json::object();
      // Assignment by key replaces the earlier value when a name is repeated.
      for (const auto& [k, v] : node.members) o[k] = to_json(v);
      return o;
    }
  }
  return Json();
}

std::string describe(const Node& node) {
  switch (node.type) {
    case NodeType::Null:
      return "null";
    case NodeType::Bool:
      return fmt::format("boolean `{}`", node.boolean ? "true" : "false");
    case NodeType::Int:
      return fmt::format("integer `{}`", node.int_value);
    case NodeType::UInt:
      return fmt::format("integer `{}`", node.uint_value);
    case NodeType::Float:
      return fmt::format("floating point `{}`", node.float_value);
    case NodeType::String:
      return "string " + quote(node.string);
    case NodeType::Array:
      return "sequence";
    case NodeType::Object:
      return "map";
  }
  return "value";
}

// Uses kInvalidData for the code, which lets callers tell malformed content from a failed read.
Error error_at(const std::string& message, Pos pos) {
  return make_error(kInvalidData, fmt::format("{} at line {} column {}", message, pos.line, pos.column));
}

Error invalid_type(const Node& node, std::string_view expected) {
  return error_at(fmt::format("invalid type: {}, expected {}", describe(node), expected), node.start);
}

Result<std::string> read_string(const Node& node) {
  if (node.type != NodeType::String) return invalid_type(node, "a string");
  return node.string;
}

Result<bool> read_bool(const Node& node) {
  if (node.type != NodeType::Bool) return invalid_type(node, "a boolean");
  return node.boolean;
}

// A wrong range and a wrong type get different messages. With a limit of 4294967295, both
// 4294967296 and -1 are an "invalid value", while 1.0 or "1" is an "invalid type".
Result<std::uint64_t> read_unsigned(const Node& node, std::uint64_t max, std::string_view what) {
  if (node.type == NodeType::UInt) {
    if (node.uint_value > max) {
      return error_at(fmt::format("invalid value: integer `{}`, expected {}", node.uint_value, what),
                      node.start);
    }
    return node.uint_value;
  }
  if (node.type == NodeType::Int) {
    return error_at(fmt::format("invalid value: integer `{}`, expected {}", node.int_value, what),
                    node.start);
  }
  return invalid_type(node, what);
}

// Integers are accepted too and may be rounded: 16777217 becomes 16777216, because a float holds
// 24 significant bits.
Result<float> read_f32(const Node& node) {
  switch (node.type) {
    case NodeType::UInt:
      return static_cast<float>(node.uint_value);
    case NodeType::Int:
      return static_cast<float>(node.int_value);
    case NodeType::Float:
      return static_cast<float>(node.float_value);
    default:
      return invalid_type(node, "f32");
  }
}

// One element that is not a string fails the whole list, with the error placed at that element.
Result<std::vector<std::string>> read_string_list(const Node& node) {
  if (node.type != NodeType::Array) return invalid_type(node, "a sequence");
  std::vector<std::string> out;
  out.reserve(node.elements.size());
  for (const auto& e : node.elements) {
    auto s = read_string(e);
    if (!s) return s.error();
    out.push_back(std::move(*s));
  }
  return out;
}

Result<std::size_t> read_variant(const Node& node, const std::vector<std::string_view>& names) {
  if (node.type != NodeType::String) return invalid_type(node, "variant identifier");
  for (std::size_t k = 0; k < names.size(); ++k) {
    // The match is exact and case-sensitive. The index follows the order of `names`, so callers
    // must keep that list in step with their enumeration.
    if (node.string == names[k]) return k;
  }
  std::string expected;
  if (names.size() == 1) {
    expected = fmt::format("`{}`", names[0]);
  } else if (names.size() == 2) {
    expected = fmt::format("`{}` or `{}`", names[0], names[1]);
  } else {
    expected = "one of ";
    for (std::size_t k = 0; k < names.size(); ++k)
      expected += fmt::format("{}`{}`", k > 0 ? ", " : "", names[k]);
  }
  return error_at(fmt::format("unknown variant `{}`, expected {}", node.string, expected), node.start);
}

Status FieldSet::see(std::string_view name, const Node& value) {
  // The error points at the repeated member's value, not its name. In
  // {"memories":[],"memories":[]} that is column 27.
  if (seen(name)) return error_at(fmt::format("duplicate field `{}`", name), value.start);
  names_.emplace_back(name);
  return ok();
}

bool FieldSet::seen(std::string_view name) const {
  return std::find(names_.begin(), names_.end(), name) != names_.end();
}

Error FieldSet::missing(std::string_view name) const {
  // A missing member has no place of its own, so the object's closing brace is reported.
  return error_at(fmt::format("missing field `{}`", name), object_.end);
}

std::string quote(std::string_view text) { return dump_json(Json(std::string(text))); }

// Outputs change only for the parts that are present: for {} or [] the version keeps the caller's
// value and read_list is not called. Members are read in document order, so a later error can
// leave the version already stored.
Status read_versioned_store(const Node& node, std::string_view struct_name, std::string_view length_expected,
                            std::string_view list_key, std::uint32_t& schema_version,
                            const std::function<Status(const Node&)>& read_list) {
  auto read_version = [&](const Node& v) -> Status {
    auto u = read_unsigned(v, 0xFFFFFFFFull, "u32");
    if (!u) return u.error();
    schema_version = static_cast<std::uint32_t>(*u);
    return ok();
  };
  if (node.type == NodeType::Array) {
    if (node.elements.size() > 2) {
      return error_at("invalid length " + std::to_string(node.elements.size()) + ", expected " +
                          std::string(length_expected),
                      node.start);
    }
    if (!node.elements.empty()) {
      if (auto st = read_version(node.elements[0]); !st) return st;
    }
    if (node.elements.size() > 1) return read_list(node.elements[1]);
    return ok();
  }
  if (node.type != NodeType::Object) return invalid_type(node, "struct " + std::string(struct_name));
  FieldSet seen(node);
  // Names other than the two known ones skip both branches, so they may hold any value and may
  // even repeat.
  for (const auto& [name, value] : node.members) {
    Status st;
    if (name == "schemaVersion") {
      // The duplicate check comes before reading, so a repeated member never overwrites the first
      // one's result.
      if (st = seen.see(name, value); st) st = read_version(value);
    } else if (name == list_key) {
      if (st = seen.see(name, value); st) st = read_list(value);
    }
    if (!st) return st;
  }
  return ok();
}

// Like the other overloads, it assigns `out` only after the value was read successfully, so a
// failure leaves the old content in place.
Status read_into(const Node& node, std::string& out) {
  auto s = read_string(node);
  if (!s) return s.error();
  out = std::move(*s);
  return ok();
}

// An explicit null clears a value that `out` already held. Another type that is not a string is
// still an error.
Status read_into(const Node& node, std::optional<std::string>& out) {
  if (node.type == NodeType::Null) {
    out.reset();
    return ok();
  }
  auto s = read_string(node);
  if (!s) return s.error();
  out = std::move(*s);
  return ok();
}

Status read_into(const Node& node, std::uint32_t& out) {
  auto u = read_unsigned(node, 0xFFFFFFFFull, "u32");
  if (!u) return u.error();
  out = static_cast<std::uint32_t>(*u);
  return ok();
}

Status read_into(const Node& node, bool& out) {
  auto b = read_bool(node);
  if (!b) return b.error();
  out = *b;
  return ok();
}

Status read_into(const Node& node, std::vector<std::string>& out) {
  auto list = read_string_list(node);
  if (!list) return list.error();
  out = std::move(*list);
  return ok();
}

}  // namespace mossvane::strict_json
