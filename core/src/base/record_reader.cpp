/*
 * Turns JSON text into a tree of nodes that remember their line and column, then reads typed
 * values, records and tagged enumerations out of that tree. The parser checks syntax and limits
 * but keeps numbers as text, so range and type are judged later by whichever reader asks. Readers
 * walk the tree, call the caller's field, content or body callbacks, and return at the first
 * failure. Failures are worded as serde words them and end with the position of the offending
 * node, key or closing bracket. Callbacks may already have run when a later failure is returned.
 */
#include "base/record_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

#include "base/json_builder.hpp"
#include "base/json_escape.hpp"
#include "base/utf8.hpp"

namespace mossvane::record {

namespace {

// ---- parser --------------------------------------------------------------

std::string_view escape_failure_text(json_escape::Failure failure) {
  switch (failure) {
    case json_escape::Failure::End:
      return "EOF while parsing a string";
    case json_escape::Failure::InvalidLetter:
    case json_escape::Failure::InvalidHexDigit:
      return "invalid escape";
    case json_escape::Failure::LoneSurrogate:
      return "lone leading surrogate in hex escape";
    case json_escape::Failure::UnexpectedEndOfHexEscape:
      return "unexpected end of hex escape";
  }
  // Reached only by a value outside the cases above; without it such a value would run off the end
  // of the function.
  return "invalid escape";
}

// Recursive descent over one text, good for a single run(). The parse methods return false once
// error_ is set, and callers pass that straight up. The text is a view and the limits are a
// reference, so both must outlive the parser. i_, line_ and col_ describe the same spot and must
// move together, or error positions drift.
class Parser {
 public:
  Parser(std::string_view text, const ReadLimits& limits) : text_(text), limits_(limits) {}

  Result<Node> run() {
    // Checked before a single byte is parsed, so an oversized input costs nothing but this
    // message.
    if (text_.size() > limits_.max_bytes) {
      return make_error(kInvalidData, "input of " + std::to_string(text_.size()) +
                                          " bytes exceeds the limit of " + std::to_string(limits_.max_bytes) +
                                          " bytes");
    }
    Node root;
    skip_space();
    // The root sits at depth 0 and a container adds one, so with max_depth 1 the text [] passes
    // and [[]] fails at its inner bracket.
    if (!parse_value(root, 0)) return std::move(error_);
    skip_space();
    // One document per text: after the value only white space may follow, so `1 2` fails at column
    // 3.
    if (i_ < text_.size()) return error_at("trailing characters", here());
    return root;
  }

 private:
  Position here() const { return Position{line_, col_}; }

  // Returns false so that a parse method can record the error and leave in one statement.
  bool fail(std::string_view reason) { return fail_at(reason, here()); }
  bool fail_at(std::string_view reason, Position pos) {
    error_ = error_at(reason, pos);
    return false;
  }

  bool at_end() const { return i_ >= text_.size(); }
  // Callers must rule out at_end() first, since the index is not checked here.
  char peek() const { return text_[i_]; }

  // Counts one column per byte, which is right because callers use it on ASCII only; parse_string
  // does its own counting for longer characters.
  void advance() {
    if (text_[i_] == '\n') {
      ++line_;
      col_ = 1;
    } else {
      ++col_;
    }
    ++i_;
  }

  void skip_space() {
    while (!at_end()) {
      char c = peek();
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      advance();
    }
  }

  // Containers count as values but object keys do not: {"a":[1,2]} counts four, the object, the
  // array and the two numbers.
  bool count_value() {
    if (++values_ > limits_.max_values) return fail("too many values");
    return true;
  }

  // Expects white space to be skipped already, so that node.pos lands on the first byte of the
  // value.
  bool parse_value(Node& node, std::size_t depth) {
    if (at_end()) return fail("EOF while parsing a value");
    if (!count_value()) return false;
    node.pos = here();
    // Scalars keep this as their end; arrays and objects overwrite it with the position of their
    // closing bracket.
    node.end = node.pos;
    switch (peek()) {
      case '{':
        return parse_object(node, depth + 1);
      case '[':
        return parse_array(node, depth + 1);
      case '"':
        node.kind = NodeKind::String;
        return parse_string(node.text);
      case 't':
        node.kind = NodeKind::Bool;
        node.boolean = true;
        return parse_ident("true");
      // node.boolean is not written here, so the result rests on the node being freshly made.
      case 'f':
        node.kind = NodeKind::Bool;
        return parse_ident("false");
      case 'n':
        node.kind = NodeKind::Null;
        return parse_ident("null");
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) {
          node.kind = NodeKind::Number;
          return parse_number(node.text);
        }
        return fail("expected value");
    }
  }

  // Moves byte by byte so the error points at the first wrong letter: `trve` fails at column 3.
  // Letters after the word are left for the caller, so a top-level `truex` ends as trailing
  // characters at column 5.
  bool parse_ident(std::string_view word) {
    for (char expected : word) {
      if (at_end()) return fail("EOF while parsing a value");
      if (peek() != expected) return fail("expected ident");
      advance();
    }
    return true;
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  // Checks the JSON grammar and stores the spelling unchanged. Converting here would lose the
  // difference between 1 and 1.0, which is_integer() needs, and the digits that do not fit a
  // double.
  bool parse_number(std::string& out) {
    constexpr std::size_t kMaxNumberChars = 4096;
    std::size_t start = i_;
    if (peek() == '-') advance();
    if (at_end()) return fail("EOF while parsing a value");
    if (peek() == '0') {
      advance();
      // JSON allows no leading zeros, so `01` stops at its second digit.
      if (!at_end() && is_digit(peek())) return fail("invalid number");
    } else if (is_digit(peek())) {
      while (!at_end() && is_digit(peek())) advance();
    } else {
      return fail("invalid number");
    }
    if (!at_end() && peek() == '.') {
      advance();
      // A point needs a digit after it: `1.` at the end of the text reports the end, while `1.x`
      // reports a bad number.
      if (at_end() || !is_digit(peek()))
        return fail(at_end() ? "EOF while parsing a value" : "invalid number");
      while (!at_end() && is_digit(peek())) advance();
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      advance();
      if (!at_end() && (peek() == '+' || peek() == '-')) advance();
      if (at_end() || !is_digit(peek()))
        return fail(at_end() ? "EOF while parsing a value" : "invalid number");
      while (!at_end() && is_digit(peek())) advance();
    }
    // The length covers sign, point and exponent, and is known only after the scan, so the error
    // points just past the number.
    if (i_ - start > kMaxNumberChars) return fail("number too long");
    out.assign(text_.substr(start, i_ - start));
    return true;
  }

  // Appends the decoded text to out, which must start empty because its size is measured against
  // the limit. That limit counts decoded bytes, not the bytes of the source with its escapes.
  bool parse_string(std::string& out) {
    advance();  // opening quote
    while (true) {
      if (at_end()) return fail("EOF while parsing a string");
      // Tested on each round, so whichever branch below added too much is caught before more is
      // read.
      if (out.size() > limits_.max_string_bytes) return fail("string too long");
      char c = peek();
      if (c == '"') {
        advance();
        if (out.size() > limits_.max_string_bytes) return fail("string too long");
        return true;
      }
      auto uc = static_cast<unsigned char>(c);
      // Raw line breaks are refused here too, so a string stays on one line and the branches below
      // may adjust col_ without touching line_.
      if (uc < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
      if (c == '\\') {
        // Kept because decode moves i_ itself; the distance from here gives the column.
        const std::size_t start = i_;
        if (const auto failure = json_escape::decode(text_, i_, out)) {
          // Escapes are ASCII on one line: the column moves with the offset.
          const Position at{line_, col_ + static_cast<std::uint32_t>(failure->at - start)};
          return fail_at(escape_failure_text(failure->failure), at);
        }
        // An escape takes the columns it fills in the source, not those of the character it
        // yields: `\n` adds two.
        col_ += static_cast<std::uint32_t>(i_ - start);
        continue;
      }
      if (uc < 0x80) {
        // Copy the run of plain ASCII in one go: data URLs are megabytes of it.
        std::size_t end = i_ + 1;
        while (end < text_.size()) {
          auto b = static_cast<unsigned char>(text_[end]);
          if (b < 0x20 || b >= 0x80 || b == '"' || b == '\\') break;
          ++end;
        }
        // Stop one byte past the limit, which is enough to report it; no sum
        // may wrap, so a limit of SIZE_MAX means none.
        const std::size_t cap = std::max(limits_.max_string_bytes, limits_.max_string_bytes + 1);
        // With a limit of 10 the cap is 11; if out holds 8 bytes the room is 3, so out can reach
        // 11 and the next round reports it. The inner min keeps the subtraction from wrapping, and
        // the floor of 1 makes sure the loop moves on.
        const std::size_t room = std::max<std::size_t>(cap - std::min(out.size(), cap), 1);
        end = i_ + std::min(end - i_, room);
        out.append(text_.substr(i_, end - i_));
        // The run holds one-byte characters without line breaks, so bytes and columns agree.
        col_ += static_cast<std::uint32_t>(end - i_);
        i_ = end;
        continue;
      }
      const std::size_t start = i_;
      // Steps i_ over one code point; its bytes are then copied as they stand and count as one
      // column, however many there are.
      if (!utf8_decode_next(text_, i_)) return fail("invalid unicode code point");
      out.append(text_.substr(start, i_ - start));
      ++col_;
    }
  }

  // parse_value and the container parsers call each other, so this bound is what keeps deeply
  // nested input from using up the stack.
  bool enter(std::size_t depth) {
    if (depth > limits_.max_depth) return fail("recursion limit exceeded");
    return true;
  }

  bool parse_array(Node& node, std::size_t depth) {
    node.kind = NodeKind::Array;
    if (!enter(depth)) return false;
    advance();  // [
    skip_space();
    if (at_end()) return fail("EOF while parsing a list");
    // The empty array is settled before the loop, so a closing bracket met after a comma can be
    // reported as a trailing comma.
    if (peek() == ']') {
      node.end = here();
      advance();
      return true;
    }
    while (true) {
      // The element is built in place. The reference stays valid during the recursion because that
      // only fills the child, and this vector grows again only on the next round.
      node.items.emplace_back();
      if (!parse_value(node.items.back(), depth)) return false;
      skip_space();
      if (at_end()) return fail("EOF while parsing a list");
      if (peek() == ']') {
        node.end = here();
        advance();
        return true;
      }
      if (peek() != ',') return fail("expected `,` or `]`");
      advance();
      skip_space();
      if (at_end()) return fail("EOF while parsing a list");
      // Caught here rather than in parse_value, which would only say that a value was expected:
      // `[1,]` fails at column 4.
      if (peek() == ']') return fail("trailing comma");
    }
  }

  // Members are stored in source order and repeated keys are all kept; rejecting duplicates is
  // left to the readers, which know the fields.
  bool parse_object(Node& node, std::size_t depth) {
    node.kind = NodeKind::Object;
    if (!enter(depth)) return false;
    advance();  // {
    skip_space();
    if (at_end()) return fail("EOF while parsing an object");
    if (peek() == '}') {
      node.end = here();
      advance();
      return true;
    }
    while (true) {
      if (at_end()) return fail("EOF while parsing an object");
      // A closing brace can get here only after a comma, since the empty object has returned
      // above.
      if (peek() != '"') return fail(peek() == '}' ? "trailing comma" : "key must be a string");
      // This reference must last until the value is parsed; it does, because nested objects append
      // to their own member lists.
      Member& member = node.members.emplace_back();
      member.key_pos = here();
      if (!parse_string(member.key)) return false;
      skip_space();
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() != ':') return fail("expected `:`");
      advance();
      skip_space();
      if (!parse_value(member.value, depth)) return false;
      skip_space();
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() == '}') {
        // The closing brace is where missing fields are reported later, as an absent field has no
        // position of its own.
        node.end = here();
        advance();
        return true;
      }
      if (peek() != ',') return fail("expected `,` or `}`");
      advance();
      skip_space();
    }
  }

  std::string_view text_;
  const ReadLimits& limits_;
  std::size_t i_ = 0;
  std::uint32_t line_ = 1;
  std::uint32_t col_ = 1;
  std::size_t values_ = 0;
  Error error_;
};

// ---- numbers -------------------------------------------------------------

bool is_negative(const Node& node) { return !node.text.empty() && node.text[0] == '-'; }

// Shortest text that reads back as the same double, with a decimal point as
// serde writes floats in its messages ("1.0", "1e300").
std::string float_text(double value) {
  // NaN and the infinities go first because their text has neither a point nor an exponent, and
  // the last step would turn `inf` into `inf.0`.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string text = ec == std::errc() ? std::string(buf, end) : std::to_string(value);
  // A whole number such as 1 is printed without a point, so it becomes 1.0 and cannot be mistaken
  // for an integer in a message.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

double number_as_double(const Node& node) {
  double value = 0;
  auto [ptr, ec] = std::from_chars(node.text.data(), node.text.data() + node.text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone on overflow; JSON readers take the
    // infinity (or zero for underflow) that the digits tend to.
    bool negative = is_negative(node);
    // A minus sign after the exponent letter selects zero: 1e-999 gives 0 and 1e999 gives
    // infinity.
    bool tiny = node.text.find_first_of("eE") != std::string::npos &&
                node.text.find('-', node.text.find_first_of("eE")) != std::string::npos;
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    // Applied last so the sign survives in both cases, -1e-999 giving negative zero.
    if (negative) value = -value;
  }
  (void)ptr;
  return value;
}

// What an integer-typed reader sees: an integer that fits in 64 bits (signed
// or unsigned), or a float otherwise.
struct IntegerView {
  // Must be checked first: when false, the other fields do not describe the number.
  bool fits = false;
  // Chooses the field that holds the value: signed_value when true, magnitude when false.
  bool negative = false;
  std::uint64_t magnitude = 0;  // for non-negative values
  std::int64_t signed_value = 0;
};

// Goes by spelling and then by range. 18446744073709551615 fits as unsigned, one more does not,
// and 1.0 never does because of its point.
IntegerView integer_view(const Node& node) {
  IntegerView view;
  if (!node.is_integer()) return view;
  const char* first = node.text.data();
  const char* last = first + node.text.size();
  // The sign picks the parser: from_chars takes a minus only for a signed type, while a signed
  // type could not hold the upper half of the unsigned range.
  if (is_negative(node)) {
    auto [ptr, ec] = std::from_chars(first, last, view.signed_value);
    view.fits = ec == std::errc() && ptr == last;
    view.negative = true;
    // The magnitude is still 0, so `-0` then reads as plain zero and is accepted by unsigned
    // readers too.
    if (view.fits && view.signed_value == 0) view.negative = false;  // "-0"
  } else {
    auto [ptr, ec] = std::from_chars(first, last, view.magnitude);
    view.fits = ec == std::errc() && ptr == last;
  }
  return view;
}

std::string integer_text(const IntegerView& view) {
  return view.negative ? std::to_string(view.signed_value) : std::to_string(view.magnitude);
}

// Sorts failures in two steps. A number outside 64 bits or with a fraction is the wrong type,
// while an integer too big for T is a wrong value: for a 32-bit unsigned T, 1.5 is the former and
// 4294967296 the latter. On failure out is left alone.
template <class T>
Status read_integer(const Node& node, T& out, std::string_view expected) {
  if (node.kind != NodeKind::Number) return invalid_type(node, expected);
  IntegerView view = integer_view(node);
  if (!view.fits) return invalid_type(node, expected);  // a float, in serde's words
  using Limits = std::numeric_limits<T>;
  if (view.negative) {
    // A negative number is refused outright for unsigned types; for signed ones it is compared in
    // 64 bits, before the cast could cut it down.
    if (!Limits::is_signed || view.signed_value < static_cast<std::int64_t>(Limits::min())) {
      return invalid_value(node, expected);
    }
    out = static_cast<T>(view.signed_value);
    return ok();
  }
  // Both sides are unsigned here, so no conversion can turn a large magnitude into a negative
  // number that passes.
  if (view.magnitude > static_cast<std::uint64_t>(Limits::max())) return invalid_value(node, expected);
  out = static_cast<T>(view.magnitude);
  return ok();
}

// The nearest float to a number node; beyond float's range as infinity (a
// plain cast of the double would be undefined).
float number_as_float(const Node& node) {
  float value = 0;
  const char* first = node.text.data();
  const char* last = first + node.text.size();
  // Reads the digits directly as float, so they are rounded once; going through double would round
  // twice and could miss the nearest float.
  auto [ptr, ec] = std::from_chars(first, last, value);
  (void)ptr;
  // This covers both ends of the range, and the double shows which: 1e39 is above the largest
  // float and becomes infinity, while 1e-50 takes the else branch and narrows to zero.
  if (ec == std::errc::result_out_of_range) {
    double wide = number_as_double(node);
    constexpr double kMax = std::numeric_limits<float>::max();
    if (wide > kMax || wide < -kMax) {
      value = wide > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    } else {
      value = static_cast<float>(wide);
    }
  }
  return value;
}

std::string quoted_list(std::span<const std::string_view> names) {
  std::string out;
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k > 0) out += ", ";
    out += '`';
    out += names[k];
    out += '`';
  }
  return out;
}

// serde's "expected" clause for a list of names.
std::string one_of(std::span<const std::string_view> names, std::string_view none) {
  // Callers supply the wording for an empty list, because "expected one of" with nothing after it
  // would make no sense.
  if (names.empty()) return std::string(none);
  if (names.size() == 1) return "expected " + quoted_list(names);
  return "expected one of " + quoted_list(names);
}

// serde writes strings in messages the way Rust's Debug does.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // The cast matters where char is signed: bytes of multi-byte characters would be negative
        // there and be escaped instead of copied through.
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += buf;
        } else {
          out.push_back(c);
        }
    }
  }
  out += '"';
  return out;
}

// Keeps messages about hostile input short.
std::string clipped(std::string_view text) {
  constexpr std::size_t kMax = 200;
  if (text.size() <= kMax) return std::string(text);
  // The cut moves back to a character boundary so the message stays valid UTF-8; the ellipsis
  // comes on top of the 200 bytes.
  return std::string(text.substr(0, utf8_floor_boundary(text, kMax))) + "…";
}

}  // namespace

// ---- Node ----------------------------------------------------------------

bool Node::is_integer() const {
  // Decided by spelling alone: 1.0 and 1e3 are not integers although their values are whole, and
  // digits too long for 64 bits still are.
  return kind == NodeKind::Number && text.find_first_of(".eE") == std::string::npos;
}

// With repeated keys the first one wins. The pointer leads into this node and is valid only while
// its members stay unchanged.
const Node* Node::find(std::string_view key) const {
  for (const Member& member : members) {
    if (member.key == key) return &member.value;
  }
  return nullptr;
}

// The tree owns copies of its strings and number texts, so the input may be released once this
// returns.
Result<Node> parse(std::string_view text, const ReadLimits& limits) { return Parser(text, limits).run(); }

Json to_json(const Node& node) {
  switch (node.kind) {
    case NodeKind::Null:
      return nullptr;
    case NodeKind::Bool:
      return node.boolean;
    case NodeKind::String:
      return node.text;
    case NodeKind::Number: {
      IntegerView view = integer_view(node);
      // The explicit Json on both sides keeps signed and unsigned apart; bare values would be
      // converted to a common type first. Integers beyond 64 bits fall through to double and may
      // lose digits.
      if (view.fits) return view.negative ? Json(view.signed_value) : Json(view.magnitude);
      return number_as_double(node);
    }
    case NodeKind::Array: {
      Json out = Json::array();
      for (const Node& item : node.items) out.push_back(to_json(item));
      return out;
    }
    case NodeKind::Object: {
      Json out = Json::object();
      JsonObjectFiller filler(out);
      for (const Member& member : node.members) filler.slot(member.key) = to_json(member.value);
      filler.finish();
      return out;
    }
  }
  return nullptr;
}

// ---- errors --------------------------------------------------------------

Error error_at(std::string_view reason, Position pos) {
  return make_error(kInvalidData, std::string(reason) + " at line " + std::to_string(pos.line) + " column " +
                                      std::to_string(pos.column));
}

// Supplies the "what was found" half of type and value errors. An integer too big for 64 bits is
// described as floating point, in line with how integer_view treats it.
std::string describe(const Node& node) {
  switch (node.kind) {
    case NodeKind::Null:
      return "null";
    case NodeKind::Bool:
      return node.boolean ? "boolean `true`" : "boolean `false`";
    case NodeKind::String:
      // Clipped before quoting, so the cut cannot split an escape that the quoting adds.
      return "string " + debug_quoted(clipped(node.text));
    case NodeKind::Number: {
      IntegerView view = integer_view(node);
      if (view.fits) return "integer `" + integer_text(view) + "`";
      return "floating point `" + float_text(number_as_double(node)) + "`";
    }
    case NodeKind::Array:
      return "sequence";
    case NodeKind::Object:
      return "map";
  }
  return "value";
}

// For a node of the wrong kind; invalid_value is for one of the right kind whose content is not
// acceptable. Both point at the start of the node.
Error invalid_type(const Node& node, std::string_view expected) {
  return error_at("invalid type: " + describe(node) + ", expected " + std::string(expected), node.pos);
}

Error invalid_value(const Node& node, std::string_view expected) {
  return error_at("invalid value: " + describe(node) + ", expected " + std::string(expected), node.pos);
}

Error invalid_length(std::size_t length, std::string_view expected, Position pos) {
  return error_at("invalid length " + std::to_string(length) + ", expected " + std::string(expected), pos);
}

Error missing_field(std::string_view name, Position pos) {
  return error_at("missing field `" + std::string(name) + "`", pos);
}

Error duplicate_field(std::string_view name, Position pos) {
  return error_at("duplicate field `" + std::string(name) + "`", pos);
}

Error unknown_variant(std::string_view name, std::span<const std::string_view> expected, Position pos) {
  // The name comes from the input and is clipped; the expected names come from the caller and are
  // listed in full.
  return error_at("unknown variant `" + clipped(name) + "`, " + one_of(expected, "there are no variants"),
                  pos);
}

Error unknown_field(std::string_view name, std::span<const std::string_view> expected, Position pos) {
  return error_at("unknown field `" + clipped(name) + "`, " + one_of(expected, "there are no fields"), pos);
}

// ---- typed values --------------------------------------------------------

Status read_value(const Node& node, std::string& out) {
  if (!node.is_string()) return invalid_type(node, "a string");
  out = node.text;
  return ok();
}

Status read_value(const Node& node, bool& out) {
  if (node.kind != NodeKind::Bool) return invalid_type(node, "a boolean");
  out = node.boolean;
  return ok();
}

// These overloads differ only in the bounds of the target type and the type name shown in the
// message.
Status read_value(const Node& node, std::uint64_t& out) { return read_integer(node, out, "u64"); }
Status read_value(const Node& node, std::uint32_t& out) { return read_integer(node, out, "u32"); }
Status read_value(const Node& node, std::int64_t& out) { return read_integer(node, out, "i64"); }
Status read_value(const Node& node, std::int32_t& out) { return read_integer(node, out, "i32"); }

// Integers are accepted as well, since any number node converts; null is not, unlike in the float
// overload below.
Status read_value(const Node& node, double& out) {
  if (node.kind != NodeKind::Number) return invalid_type(node, "f64");
  out = number_as_double(node);
  return ok();
}

Status read_value(const Node& node, float& out) {
  // JSON has no spelling for NaN, so null stands for it here. read_f32 itself refuses null, for
  // callers that need a real number.
  if (node.is_null()) {
    out = std::numeric_limits<float>::quiet_NaN();
    return ok();
  }
  auto value = read_f32(node);
  if (!value) return std::move(value).error();
  out = *value;
  return ok();
}

Result<float> read_f32(const Node& node) {
  if (node.kind != NodeKind::Number) return invalid_type(node, "f32");
  return number_as_float(node);
}

// The bound is inclusive. With max 255, both 256 and -1 are invalid values, while 1.5 is an
// invalid type.
Result<std::uint64_t> read_unsigned(const Node& node, std::uint64_t max, std::string_view expected) {
  std::uint64_t value = 0;
  if (auto status = read_integer(node, value, expected); !status) return std::move(status).error();
  if (value > max) return invalid_value(node, expected);
  return value;
}

Status read_value(const Node& node, Json& out) {
  out = to_json(node);
  return ok();
}

Result<std::span<const Node>> read_fixed_array(const Node& node, std::size_t length,
                                               std::string_view expected) {
  if (!node.is_array()) return invalid_type(node, expected);
  // Too few items are reported at the closing bracket, too many at the first extra item.
  if (node.items.size() < length) return invalid_length(node.items.size(), expected, node.end);
  if (node.items.size() > length) return error_at("trailing characters", node.items[length].pos);
  // The span looks into the node, so the node must outlive it.
  return std::span<const Node>(node.items);
}

// The result is an index into names, so their order must match whatever the caller maps the index
// to.
Result<std::size_t> read_variant_name(const Node& node, std::span<const std::string_view> names,
                                      std::string_view expected) {
  if (!node.is_string()) return invalid_type(node, expected);
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (names[k] == node.text) return k;
  }
  return unknown_variant(node.text, names, node.pos);
}

// ---- records -------------------------------------------------------------

Status read_struct(const Node& node, std::string_view expected, std::span<const Field> fields,
                   UnknownFields unknown) {
  if (!node.is_object()) return invalid_type(node, expected);
  // Runs parallel to fields: seen[k] belongs to fields[k].
  std::vector<bool> seen(fields.size(), false);
  // Members are taken in source order, so the earliest mistake in the text is the one reported;
  // missing fields come only after the whole object has been read.
  for (const Member& member : node.members) {
    std::size_t k = 0;
    while (k < fields.size() && fields[k].name != member.key) ++k;
    if (k == fields.size()) {
      // Otherwise the member is skipped unread, and repeats of an unknown key pass as well.
      if (unknown == UnknownFields::Reject) {
        std::vector<std::string_view> names;
        names.reserve(fields.size());
        for (const Field& field : fields) names.push_back(field.name);
        return unknown_field(member.key, names, member.key_pos);
      }
      continue;
    }
    // Tested before reading, so a field's reader runs at most once and a repeated key cannot
    // overwrite the first value.
    if (seen[k]) return duplicate_field(member.key, member.key_pos);
    seen[k] = true;
    if (auto status = fields[k].read(member.value); !status) return status;
  }
  for (std::size_t k = 0; k < fields.size(); ++k) {
    if (!seen[k] && fields[k].presence == Presence::Required) return missing_field(fields[k].name, node.end);
  }
  return ok();
}

// Accepts a record as an object, or as an array whose items match the fields by position. The
// order of fields is therefore part of the array format, and moving one changes what old arrays
// mean.
Status read_record(const Node& node, std::string_view expected, std::span<const Field> fields) {
  if (node.is_object()) return read_struct(node, expected, fields);
  if (!node.is_array()) return invalid_type(node, expected);
  for (std::size_t k = 0; k < fields.size(); ++k) {
    if (k >= node.items.size()) {
      // Goes on instead of stopping, because a required field may follow an optional one. With
      // three fields, the last required, two items fail as length 2 where 3 elements were
      // expected.
      if (fields[k].presence != Presence::Required) continue;
      const std::size_t n = fields.size();
      return invalid_length(
          node.items.size(),
          std::string(expected) + " with " + std::to_string(n) + (n == 1 ? " element" : " elements"),
          node.end);
    }
    if (auto status = fields[k].read(node.items[k]); !status) return status;
  }
  if (node.items.size() > fields.size())
    return error_at("trailing characters", node.items[fields.size()].pos);
  return ok();
}

// For readers that walk an object by hand: call it for each known key before reading its value. A
// name is recorded on first sight and refused on the second.
Status FieldSet::see(std::string_view name, Position at) {
  if (seen(name)) return duplicate_field(name, at);
  names_.emplace_back(name);
  return ok();
}

bool FieldSet::seen(std::string_view name) const {
  return std::find(names_.begin(), names_.end(), name) != names_.end();
}

Error FieldSet::missing(std::string_view name) const { return missing_field(name, object_.end); }

// ---- tagged enumerations -------------------------------------------------

namespace {

std::string qualified(const TaggedEnum& shape, std::size_t variant) {
  return std::string(shape.name) + "::" + std::string(shape.variants[variant]);
}

// A shape without the is_unit callback has no unit variants; testing it first avoids calling an
// empty one.
bool is_unit(const TaggedEnum& shape, std::size_t variant) { return shape.is_unit && shape.is_unit(variant); }

// The tag of the object form: a string, or {name: null}.
Result<std::size_t> read_tag(const Node& node, const TaggedEnum& shape) {
  if (node.is_object()) {
    // Exactly one member is needed, since its key is the variant's name; the null beside it
    // carries no data.
    if (node.members.size() != 1) return invalid_type(node, "variant identifier");
    const Member& only = node.members.front();
    std::size_t k = 0;
    while (k < shape.variants.size() && shape.variants[k] != only.key) ++k;
    if (k == shape.variants.size()) return unknown_variant(only.key, shape.variants, only.key_pos);
    if (!only.value.is_null()) return invalid_type(only.value, "unit");
    return k;
  }
  return read_variant_name(node, shape.variants);
}

// Lets a unit variant come with no content or with null and hands its reader a null pointer either
// way, so readers need not tell the two apart.
Status read_content(const TaggedEnum& shape, std::size_t variant, const Node* content,
                    const ContentReader& reader) {
  if (is_unit(shape, variant)) {
    if (content != nullptr && !content->is_null()) {
      return invalid_type(*content, "unit variant " + qualified(shape, variant));
    }
    return reader(variant, nullptr);
  }
  return reader(variant, content);
}

std::string adjacent_expectation(const TaggedEnum& shape) {
  return "adjacently tagged enum " + std::string(shape.name);
}

}  // namespace

// Takes either [tag, content] or an object with the two keys in any order; other keys are ignored.
// The array form needs both items even for a unit variant, as in ["A", null].
Status read_adjacently_tagged(const Node& node, const TaggedEnum& shape, const ContentReader& reader) {
  if (node.is_array()) {
    if (node.items.size() < 2)
      return invalid_length(node.items.size(), adjacent_expectation(shape), node.end);
    if (node.items.size() > 2) return error_at("trailing characters", node.items[2].pos);
    auto variant = read_variant_name(node.items[0], shape.variants);
    if (!variant) return std::move(variant).error();
    return read_content(shape, *variant, &node.items[1], reader);
  }
  if (!node.is_object()) return invalid_type(node, adjacent_expectation(shape));

  std::optional<std::size_t> variant;
  // Content seen before the tag is parked here, because it cannot be read until the variant is
  // known.
  const Node* content = nullptr;
  // Whichever of the two keys comes second triggers the reader, and a repeat of either is an
  // error, so the reader runs at most once. This flag tells the end of the function that it has.
  bool content_read = false;
  for (const Member& member : node.members) {
    if (member.key == shape.tag) {
      if (variant) return duplicate_field(shape.tag, member.key_pos);
      auto tag = read_tag(member.value, shape);
      if (!tag) return std::move(tag).error();
      variant = *tag;
      if (content != nullptr) {
        // The content came first and waited for its tag.
        if (auto status = read_content(shape, *variant, content, reader); !status) return status;
        content_read = true;
      }
    } else if (member.key == shape.content) {
      if (content != nullptr) return duplicate_field(shape.content, member.key_pos);
      content = &member.value;
      if (variant) {
        if (auto status = read_content(shape, *variant, content, reader); !status) return status;
        content_read = true;
      }
    }
  }
  if (!variant) return missing_field(shape.tag, node.end);
  if (content_read) return ok();
  // A unit variant may leave the content key out altogether; others must have it, even if its
  // value is null.
  if (is_unit(shape, *variant)) return reader(*variant, nullptr);
  return missing_field(shape.content, node.end);
}

Status read_externally_tagged(const Node& node, const TaggedEnum& shape, const ContentReader& reader) {
  if (node.is_string()) {
    auto variant = read_variant_name(node, shape.variants);
    if (!variant) return std::move(variant).error();
    // A bare string carries no content, so it can name only a unit variant.
    if (!is_unit(shape, *variant)) {
      return error_at("invalid type: unit variant, expected content of " + qualified(shape, *variant),
                      node.pos);
    }
    return reader(*variant, nullptr);
  }
  if (!node.is_object()) return invalid_type(node, "enum " + std::string(shape.name));
  if (node.members.size() != 1) {
    return invalid_length(node.members.size(), "map with a single key", node.end);
  }
  const Member& only = node.members.front();
  std::size_t k = 0;
  while (k < shape.variants.size() && shape.variants[k] != only.key) ++k;
  if (k == shape.variants.size()) return unknown_variant(only.key, shape.variants, only.key_pos);
  // A unit variant may also be written as a map, {"A": null}, which read_content accepts.
  return read_content(shape, k, &only.value, reader);
}

namespace {

Result<std::size_t> read_internal_tag(const Node& tag, const InternalTag& shape) {
  // Only the buffered form takes a variant by number: with three variants, 1 picks the second and
  // 3 is out of range. Negative or oversized integers drop through and are refused as not being a
  // string.
  if (shape.form == TagForm::Buffered && tag.is_integer()) {
    const IntegerView view = integer_view(tag);
    if (view.fits && !view.negative) {
      if (view.magnitude < shape.variants.size()) return static_cast<std::size_t>(view.magnitude);
      return invalid_value(tag, "variant index 0 <= i < " + std::to_string(shape.variants.size()));
    }
  }
  return read_variant_name(tag, shape.variants);
}

}  // namespace

// Splits the tag from the rest and passes the rest on as a node of its own. The body is a copy
// that lives only for this call, so a body reader must not keep pointers into it.
Status read_internally_tagged(const Node& node, const InternalTag& shape, const BodyReader& read_body) {
  Node body;
  // The body keeps the outer positions, so a field missing from it is reported at the closing
  // bracket of the original text.
  body.pos = node.pos;
  body.end = node.end;
  std::optional<std::size_t> variant;
  if (node.is_array()) {
    if (node.items.empty()) return missing_field(shape.tag, node.end);
    auto tag = read_internal_tag(node.items.front(), shape);
    if (!tag) return std::move(tag).error();
    variant = *tag;
    body.kind = NodeKind::Array;
    // The tag is the first item, so the remaining ones shift down and line up with the fields of a
    // positional record.
    body.items.assign(node.items.begin() + 1, node.items.end());
  } else if (node.is_object()) {
    body.kind = NodeKind::Object;
    for (const Member& member : node.members) {
      if (member.key != shape.tag) {
        // The tag may stand anywhere, so the other members are collected first; the body reader
        // runs only after the whole object has been checked for a second tag.
        body.members.push_back(member);
        continue;
      }
      if (variant) return duplicate_field(shape.tag, member.key_pos);
      auto tag = read_internal_tag(member.value, shape);
      if (!tag) return std::move(tag).error();
      variant = *tag;
    }
    if (!variant) return missing_field(shape.tag, node.end);
  } else {
    return invalid_type(node, "internally tagged enum " + std::string(shape.name));
  }
  return read_body(*variant, body);
}

// Accepts a variant as a string or as a one-key map with null. The form changes the wording and
// position of some errors, and whether an empty map may replace the null.
Result<std::size_t> read_unit_enum(const Node& node, std::span<const std::string_view> names, TagForm form) {
  if (node.is_string()) return read_variant_name(node, names);
  if (!node.is_object()) {
    if (form == TagForm::Direct) return error_at("expected value", node.pos);
    return invalid_type(node, "string or map");
  }
  if (node.members.size() != 1) {
    if (form == TagForm::Direct)
      return invalid_length(node.members.size(), "map with a single key", node.end);
    return invalid_value(node, "map with a single key");
  }
  const Member& only = node.members.front();
  std::size_t k = 0;
  while (k < names.size() && names[k] != only.key) ++k;
  if (k == names.size()) return unknown_variant(only.key, names, only.key_pos);
  const bool empty_map = only.value.is_object() && only.value.members.empty();
  // {"A": {}} passes in the buffered form and fails in the direct one; {"A": null} passes in both.
  if (!only.value.is_null() && !(form == TagForm::Buffered && empty_map)) {
    return invalid_type(only.value, "unit variant");
  }
  return k;
}

}  // namespace mossvane::record
