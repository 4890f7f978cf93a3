/*
 * Feeds small JSON texts to the strict parser, hands the resulting tree to the value, record and
 * enumeration readers, and compares what comes out with literals. Errors are mostly compared as
 * whole strings, so the wording, the line and the column of a message are part of what is pinned
 * here, and changing one word in the reader breaks a row. Texts that must parse go through one
 * helper that reports a failure and carries on with a null node; texts that must fail go through
 * another that turns the outcome into a string. Readers fill local variables through references,
 * so a table loop either makes fresh targets for each row or resets them, often to 99, an index no
 * variant has.
 */
#include "base/record_reader.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mossvane::record {
namespace {

// On failure this records the error and returns a default node of kind Null, so the calling test
// goes on and may report a second, follow-on mismatch. The streamed `node.error()` is evaluated
// only when the expectation fails, so it is not called on a successful result.
Node parsed(std::string_view text) {
  auto node = parse(text);
  EXPECT_TRUE(node.has_value()) << text << ": " << node.error().text();
  return node.has_value() ? std::move(node).value() : Node{};
}

// Folds both outcomes into one string, so a single comparison also catches a text that parses
// unexpectedly: it then yields "<parsed>" instead of a message.
std::string parse_error(std::string_view text, const ReadLimits& limits = {}) {
  auto node = parse(text, limits);
  if (node.has_value()) return "<parsed>";
  return node.error().text();
}

TEST(RecordReaderParse, KeepsDuplicateMembersInOrderWithPositions) {
  Node node = parsed("{\"a\": 1,\n  \"b\": [true, null],\n  \"a\": \"x\"}");
  ASSERT_TRUE(node.is_object());
  ASSERT_EQ(node.members.size(), 3u);
  EXPECT_EQ(node.members[0].key, "a");
  EXPECT_EQ(node.members[2].key, "a");
  EXPECT_EQ(node.members[2].value.text, "x");
  EXPECT_EQ(node.members[1].key_pos.line, 2u);
  EXPECT_EQ(node.members[1].key_pos.column, 3u);
  EXPECT_EQ(node.members[1].value.pos.column, 8u);
  EXPECT_EQ(node.members[1].value.items[0].kind, NodeKind::Bool);
  EXPECT_EQ(node.end.line, 3u);
  EXPECT_EQ(node.end.column, 11u);
  EXPECT_EQ(node.find("a")->text, "1");  // the first one
}

TEST(RecordReaderParse, NumbersKeepTheirSpelling) {
  // 18446744073709551615 is 2^64 - 1, the largest unsigned 64-bit value. An exponent alone is
  // enough to make a number no integer, so 1e3 is refused as one although its value is whole.
  Node node = parsed("[0, -0, 18446744073709551615, 1.50, 1e3, -2E-2]");
  ASSERT_EQ(node.items.size(), 6u);
  EXPECT_EQ(node.items[2].text, "18446744073709551615");
  EXPECT_TRUE(node.items[2].is_integer());
  EXPECT_EQ(node.items[3].text, "1.50");
  EXPECT_FALSE(node.items[3].is_integer());
  EXPECT_FALSE(node.items[4].is_integer());
  EXPECT_EQ(node.items[5].text, "-2E-2");
}

TEST(RecordReaderParse, DecodesEscapesAndUtf8) {
  Node node = parsed(R"(["a\"b\\c\/\b\f\n\r\t", "\u00e9\ud83d\ude00", "é😀"])");
  EXPECT_EQ(node.items[0].text, "a\"b\\c/\b\f\n\r\t");
  EXPECT_EQ(node.items[1].text, "\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(node.items[2].text, node.items[1].text);
}

struct SyntaxCase {
  std::string text;
  std::string error;
};

class RecordReaderSyntax : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(RecordReaderSyntax, RejectsWithPosition) { EXPECT_EQ(parse_error(GetParam().text), GetParam().error); }

// Columns name the character that could not be accepted, not the start of the value: in `[01]` it
// is the 1 in column 3, in `[1,]` the bracket after the comma in column 4. When the text ends too
// early, the column is one past the last character, so the four characters of `[nul` give 5.
// Malformed UTF-8 is reported where its sequence starts; the bytes ED A0 80 would encode a
// surrogate, which UTF-8 forbids.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordReaderSyntax,
    ::testing::Values(
        SyntaxCase{"", "EOF while parsing a value at line 1 column 1"},
        SyntaxCase{"   ", "EOF while parsing a value at line 1 column 4"},
        SyntaxCase{"{\"a\":1} x", "trailing characters at line 1 column 9"},
        SyntaxCase{"{\"a\":1,}", "trailing comma at line 1 column 8"},
        SyntaxCase{"[1,]", "trailing comma at line 1 column 4"},
        SyntaxCase{"{a:1}", "key must be a string at line 1 column 2"},
        SyntaxCase{"{\"a\" 1}", "expected `:` at line 1 column 6"},
        SyntaxCase{"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        SyntaxCase{"[1 2]", "expected `,` or `]` at line 1 column 4"},
        SyntaxCase{"[01]", "invalid number at line 1 column 3"},
        SyntaxCase{"[1.]", "invalid number at line 1 column 4"},
        SyntaxCase{"[-]", "invalid number at line 1 column 3"},
        SyntaxCase{"[tru]", "expected ident at line 1 column 5"},
        SyntaxCase{"[nul", "EOF while parsing a value at line 1 column 5"},
        SyntaxCase{"[\"ab", "EOF while parsing a string at line 1 column 5"},
        SyntaxCase{"[\"a\\x\"]", "invalid escape at line 1 column 5"},
        SyntaxCase{"[\"\\ud800\"]", "unexpected end of hex escape at line 1 column 9"},
        SyntaxCase{"[\"\\udc00\"]", "lone leading surrogate in hex escape at line 1 column 9"},
        SyntaxCase{"\"\\ud800", "unexpected end of hex escape at line 1 column 8"},
        SyntaxCase{"\"x\\", "EOF while parsing a string at line 1 column 4"},
        SyntaxCase{"[\"a\tb\"]",
                   "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
        SyntaxCase{"[\"\xC3\x28\"]", "invalid unicode code point at line 1 column 3"},
        SyntaxCase{"[\"\xED\xA0\x80\"]", "invalid unicode code point at line 1 column 3"},
        SyntaxCase{"[\n1,\n", "EOF while parsing a list at line 3 column 1"},
        SyntaxCase{"{\"a\":", "EOF while parsing a value at line 1 column 6"},
        SyntaxCase{"'a'", "expected value at line 1 column 1"}));

TEST(RecordReaderParse, ErrorsAboutTheTextAreInvalidData) {
  for (std::string_view text : {"", "{\"a\":1,}", "\"\\q\"", "[\"\xC3\x28\"]"}) {
    auto node = parse(text);
    ASSERT_FALSE(node.has_value()) << text;
    EXPECT_TRUE(node.error().is(kInvalidData)) << text;
  }
  // Limits share the error kind of syntax errors: two bytes against a limit of one are invalid
  // data as well. The same holds below for a well-formed text whose value has the wrong type.
  ReadLimits tiny;
  tiny.max_bytes = 1;
  EXPECT_TRUE(parse("[]", tiny).error().is(kInvalidData));
  std::uint32_t value = 0;
  EXPECT_TRUE(read_value(parsed("\"1\""), value).error().is(kInvalidData));
}

TEST(RecordReaderLimits, DeepNestingIsAnErrorNotACrash) {
  // Both kinds of nesting count towards the same depth. The 129th opening is the one refused, so
  // the column is 128 times the length of one opening plus 1: 129 for `[` and 641 for the five
  // characters of `{"a":`. The brackets are never closed, so a parser that went on past the limit
  // would report the end of the text instead.
  for (std::string open : {"[", "{\"a\":"}) {
    std::string text;
    for (int k = 0; k < 10'000; ++k) text += open;
    EXPECT_EQ(parse_error(text),
              "recursion limit exceeded at line 1 column " + std::to_string(128 * open.size() + 1))
        << open;
  }
  // Exactly 128 levels still parse, which fixes the limit as inclusive.
  std::string ok_depth(128, '[');
  ok_depth += std::string(128, ']');
  EXPECT_TRUE(parse(ok_depth).has_value());
}

TEST(RecordReaderLimits, SizeStringAndValueCountsAreBounded) {
  ReadLimits limits;
  limits.max_bytes = 1000;
  limits.max_string_bytes = 100;
  limits.max_values = 50;
  // The size error carries no position because it concerns the text as a whole. With only spaces
  // in it, a parser that started reading first would report a missing value instead.
  EXPECT_EQ(parse_error(std::string(1001, ' '), limits),
            "input of 1001 bytes exceeds the limit of 1000 bytes");
  // The string limit counts the content without its quotes, and 100 bytes are still allowed. With
  // 101, the content fills columns 3 to 103 of the array text, and the error points at column 104,
  // the closing quote.
  EXPECT_EQ(parse_error("\"" + std::string(100, 'x') + "\"", limits), "<parsed>");
  EXPECT_EQ(parse_error("[\"" + std::string(101, 'x') + "\"]", limits),
            "string too long at line 1 column 104");
  // The array itself counts as a value. Zero number n stands in column 2n, so the array and 49
  // zeros use up the 50 allowed values, and the 50th zero, in column 100, is one too many.
  std::string many = "[";
  for (int k = 0; k < 60; ++k) many += k ? ",0" : "0";
  many += "]";
  EXPECT_EQ(parse_error(many, limits), "too many values at line 1 column 100");

  // The largest limits mean none (the brain's files take them).
  ReadLimits none;
  // With limits at the top of `size_t`, a check written as limit + 1 would wrap to 0 and refuse
  // everything. The depth limit keeps its default.
  none.max_bytes = none.max_string_bytes = none.max_values = std::numeric_limits<std::size_t>::max();
  const std::string long_text(100'000, 'x');
  auto node = parse("[\"" + long_text + "\", \"\u00e9" + long_text + "\"]", none);
  ASSERT_TRUE(node.has_value()) << node.error().text();
  EXPECT_EQ(node->items[0].text, long_text);
  EXPECT_EQ(node->items[1].text, "\xC3\xA9" + long_text);
}

TEST(RecordReaderValues, IntegersAreReadStrictly) {
  struct Row {
    std::string text;
    std::string error;  // empty: reads
  };
  // The two error kinds are kept apart: -1 is an integer outside the range and so an invalid
  // value, while a fraction or an exponent makes an invalid type. 18446744073709551616, one above
  // the range, no longer counts as an integer and is described as floating point with ".0" added;
  // 1e3 is described by its value, `1000.0`, not by its spelling.
  const Row rows[] = {
      {"0", ""},
      {"18446744073709551615", ""},
      {"18446744073709551616", "invalid type: floating point `18446744073709551616.0`, expected u64"},
      {"-1", "invalid value: integer `-1`, expected u64"},
      {"-0", ""},
      {"1.0", "invalid type: floating point `1.0`, expected u64"},
      {"1e3", "invalid type: floating point `1000.0`, expected u64"},
      {"\"7\"", "invalid type: string \"7\", expected u64"},
      {"true", "invalid type: boolean `true`, expected u64"},
      {"null", "invalid type: null, expected u64"},
      {"[]", "invalid type: sequence, expected u64"},
      {"{}", "invalid type: map, expected u64"},
  };
  for (const Row& row : rows) {
    std::uint64_t value = 0;
    auto status = read_value(parsed(row.text), value);
    if (row.error.empty()) {
      EXPECT_TRUE(status.has_value()) << row.text << ": " << status.error().text();
    } else {
      ASSERT_FALSE(status.has_value()) << row.text;
      EXPECT_EQ(status.error().text(), row.error + " at line 1 column 1");
    }
  }
  std::uint64_t max = 0;
  ASSERT_TRUE(read_value(parsed("18446744073709551615"), max).has_value());
  EXPECT_EQ(max, std::numeric_limits<std::uint64_t>::max());

  // 4294967296 is 2^32, one above the range of u32. It fits in 64 bits, so it is still called an
  // integer and fails as an invalid value.
  std::uint32_t small = 0;
  EXPECT_EQ(read_value(parsed("4294967296"), small).error().text(),
            "invalid value: integer `4294967296`, expected u32 at line 1 column 1");
  // The lowest i32 has no positive counterpart in that type, so a reader that parsed the digits
  // first and negated them in 32 bits would fail on it.
  std::int32_t signed_value = 0;
  ASSERT_TRUE(read_value(parsed("-2147483648"), signed_value).has_value());
  EXPECT_EQ(signed_value, std::numeric_limits<std::int32_t>::min());
  EXPECT_FALSE(read_value(parsed("-2147483649"), signed_value).has_value());
}

TEST(RecordReaderValues, OtherTypesTakeOnlyTheirOwnJsonType) {
  bool flag = false;
  EXPECT_EQ(read_value(parsed("1"), flag).error().text(),
            "invalid type: integer `1`, expected a boolean at line 1 column 1");
  std::string text;
  EXPECT_EQ(read_value(parsed("null"), text).error().text(),
            "invalid type: null, expected a string at line 1 column 1");
  std::vector<std::string> list;
  // An error inside a list carries the position of the element, here the 2 in column 7, and the
  // element's own expected type rather than "a sequence".
  EXPECT_EQ(read_value(parsed("[\"a\", 2]"), list).error().text(),
            "invalid type: integer `2`, expected a string at line 1 column 7");
  EXPECT_EQ(read_value(parsed("null"), list).error().text(),
            "invalid type: null, expected a sequence at line 1 column 1");
  std::map<std::string, std::string> map;
  ASSERT_TRUE(read_value(parsed(R"({"b":"1","a":"2","b":"3"})"), map).has_value());
  EXPECT_EQ(map, (std::map<std::string, std::string>{{"a", "2"}, {"b", "3"}}));
  // Starts out filled, so the check shows that null clears an old value and does not merely leave
  // the target alone.
  std::optional<std::string> maybe = "x";
  ASSERT_TRUE(read_value(parsed("null"), maybe).has_value());
  EXPECT_FALSE(maybe.has_value());
  float f = 0;
  ASSERT_TRUE(read_value(parsed("0.3"), f).has_value());
  EXPECT_EQ(f, 0.3f);
  ASSERT_TRUE(read_value(parsed("null"), f).has_value());
  EXPECT_TRUE(std::isnan(f));
  EXPECT_FALSE(read_value(parsed("\"0.3\""), f).has_value());
  // Numbers outside the range of float are not errors: a magnitude too large becomes infinity with
  // its sign kept, and one too small becomes zero.
  ASSERT_TRUE(read_value(parsed("-1e300"), f).has_value());
  EXPECT_EQ(f, -std::numeric_limits<float>::infinity());
  ASSERT_TRUE(read_value(parsed("1e-300"), f).has_value());
  EXPECT_EQ(f, 0.0f);
}

TEST(RecordReaderValues, UnsignedWithinAChosenMaximum) {
  struct Row {
    std::string text;
    std::uint64_t max;
    std::string error;  // empty: reads as the text's value
  };
  // The maximum is inclusive, so 255 reads and 256 does not. Accepted rows are checked by printing
  // the number back, so their text has to be in plain decimal form; a row such as "-0" would read
  // but not compare equal.
  const Row rows[] = {
      {"255", 255, ""},
      {"0", 255, ""},
      {"256", 255, "invalid value: integer `256`, expected u8"},
      {"-1", 255, "invalid value: integer `-1`, expected u8"},
      {"1.5", 255, "invalid type: floating point `1.5`, expected u8"},
      {"\"7\"", 255, "invalid type: string \"7\", expected u8"},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max(), ""},
  };
  for (const Row& row : rows) {
    auto value = read_unsigned(parsed(row.text), row.max, "u8");
    if (row.error.empty()) {
      ASSERT_TRUE(value.has_value()) << row.text << ": " << value.error().text();
      EXPECT_EQ(std::to_string(*value), row.text);
    } else {
      ASSERT_FALSE(value.has_value()) << row.text;
      EXPECT_EQ(value.error().text(), row.error + " at line 1 column 1");
    }
  }
}

TEST(RecordReaderValues, F32WithoutNullTakesOnlyNumbers) {
  auto small = read_f32(parsed("0.3"));
  ASSERT_TRUE(small.has_value());
  EXPECT_EQ(*small, 0.3f);
  auto huge = read_f32(parsed("1e300"));
  ASSERT_TRUE(huge.has_value());
  EXPECT_EQ(*huge, std::numeric_limits<float>::infinity());
  // This is where the function differs from `read_value` for float, which turns the same null into
  // NaN.
  EXPECT_EQ(read_f32(parsed("null")).error().text(), "invalid type: null, expected f32 at line 1 column 1");
  EXPECT_EQ(read_f32(parsed("\"1\"")).error().text(),
            "invalid type: string \"1\", expected f32 at line 1 column 1");
}

TEST(RecordReaderValues, LongStringsAreClippedInMessages) {
  std::uint64_t value = 0;
  // The wrong-typed string is quoted in the error, so without clipping a 100,000-byte value would
  // make a message of at least that size. The bound of 300 leaves room for the wording and the
  // position.
  std::string huge = "\"" + std::string(100'000, 'z') + "\"";
  auto status = read_value(parsed(huge), value);
  ASSERT_FALSE(status.has_value());
  EXPECT_LT(status.error().text().size(), 300u);
}

struct Manifest {
  std::string name;
  std::uint32_t version = 0;
  std::vector<std::string> tags;
};

// Each field holds a reference to a member of `out`, so the array is good only while `out` lives;
// here it is used up within the call. The order of the fields is also the order in which the
// "unknown field" message lists them.
Status read_manifest(const Node& node, Manifest& out, UnknownFields unknown) {
  std::array<Field, 3> fields = {required("name", out.name), required("version", out.version),
                                 optional("tags", out.tags)};
  return read_struct(node, "struct Manifest", fields, unknown);
}

TEST(RecordReaderStruct, ReadsFieldsStrictly) {
  struct Row {
    std::string text;
    UnknownFields unknown;
    std::string error;
  };
  // A wrong value is reported where the value starts, a repeated or unknown field at its key, and
  // a missing one at the closing brace: `{"name":"x"}` has 12 characters, hence column 12. The
  // last row shows that an optional field may be left out but not given as null, because the list
  // reader behind it refuses null.
  const Row rows[] = {
      {R"({"name":"x","version":2,"extra":[1,{"a":2}]})", UnknownFields::Skip, ""},
      {R"({"version":2,"name":"x","tags":["a"]})", UnknownFields::Reject, ""},
      {R"({"name":"x","version":2,"extra":1})", UnknownFields::Reject,
       "unknown field `extra`, expected one of `name`, `version`, `tags` at line 1 column 25"},
      {R"({"name":"x","name":"y","version":2})", UnknownFields::Skip,
       "duplicate field `name` at line 1 column 13"},
      {R"({"name":"x"})", UnknownFields::Skip, "missing field `version` at line 1 column 12"},
      {R"({"name":"x","version":"2"})", UnknownFields::Skip,
       "invalid type: string \"2\", expected u32 at line 1 column 23"},
      {R"(["x",2])", UnknownFields::Skip,
       "invalid type: sequence, expected struct Manifest at line 1 column 1"},
      {R"({"name":"x","version":2,"tags":null})", UnknownFields::Skip,
       "invalid type: null, expected a sequence at line 1 column 32"},
  };
  for (const Row& row : rows) {
    // A new record for each row keeps the values of an earlier success from hiding a field that
    // was not filled.
    Manifest manifest;
    auto status = read_manifest(parsed(row.text), manifest, row.unknown);
    if (row.error.empty()) {
      EXPECT_TRUE(status.has_value()) << row.text << ": " << status.error().text();
      EXPECT_EQ(manifest.name, "x");
      EXPECT_EQ(manifest.version, 2u);
    } else {
      ASSERT_FALSE(status.has_value()) << row.text;
      EXPECT_EQ(status.error().text(), row.error);
    }
  }
}

// Readers that walk the members themselves (to keep unknown ones, or to
// pick fields by another member's value) still refuse repeats and name what
// is missing.
TEST(RecordReaderStruct, FieldSetRefusesRepeatsAndNamesTheMissing) {
  Node node = parsed("{\"id\":\"a\",\n \"x\":1,\n \"id\":\"b\"}");
  // The set keeps a reference to the node, so the node needs a name of its own; passing the
  // temporary from `parsed` straight in would leave the reference dangling.
  FieldSet seen(node);
  std::vector<std::string> errors;
  for (const Member& member : node.members) {
    // The set knows only the names it is told about. "x" is passed over without a call to `see`,
    // and that is why `seen("x")` is false below although the object has such a member.
    if (member.key != "id") continue;
    if (auto status = seen.see(member.key, member.key_pos); !status) errors.push_back(status.error().text());
  }
  EXPECT_EQ(errors, std::vector<std::string>{"duplicate field `id` at line 3 column 2"});
  EXPECT_TRUE(seen.seen("id"));
  EXPECT_FALSE(seen.seen("x"));
  EXPECT_EQ(seen.missing("kind").text(), "missing field `kind` at line 3 column 10");
}

TEST(RecordReaderEnum, UnknownVariantListsTheSpellings) {
  constexpr std::array<std::string_view, 3> kNames = {"read-only", "workspace-write", "full"};
  auto index = read_variant_name(parsed("\"full\""), kNames);
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ(*index, 2u);
  // Matching is case-sensitive, so "Full" does not find "full". The message lists the names in
  // array order, the same order that gives the returned index.
  EXPECT_EQ(
      read_variant_name(parsed("\"Full\""), kNames).error().text(),
      "unknown variant `Full`, expected one of `read-only`, `workspace-write`, `full` at line 1 column 1");
  // With a single name the message drops the words "one of".
  constexpr std::array<std::string_view, 1> kOne = {"only"};
  EXPECT_EQ(read_variant_name(parsed("\"x\""), kOne).error().text(),
            "unknown variant `x`, expected `only` at line 1 column 1");
  EXPECT_EQ(read_variant_name(parsed("1"), kNames, "enum SandboxMode").error().text(),
            "invalid type: integer `1`, expected enum SandboxMode at line 1 column 1");
}

TEST(RecordReaderFixedArray, LengthIsChecked) {
  // The result is a span into the node's elements, and the node here is a temporary that dies at
  // the end of the statement. Checking success is fine, but the span must not be kept for later.
  EXPECT_TRUE(read_fixed_array(parsed("[1,2]"), 2, "a tuple of size 2").has_value());
  // Too few elements are reported at the closing bracket, column 3, and too many at the first
  // surplus element, the 3 in column 6 of the next text.
  EXPECT_EQ(read_fixed_array(parsed("[1]"), 2, "a tuple of size 2").error().text(),
            "invalid length 1, expected a tuple of size 2 at line 1 column 3");
  EXPECT_EQ(read_fixed_array(parsed("[1,2,3]"), 2, "a tuple of size 2").error().text(),
            "trailing characters at line 1 column 6");
}

TEST(RecordReaderJson, ConvertsToNlohmannValues) {
  // The largest u64 stays an integer. 1e400 exceeds the range of double and becomes infinity,
  // which JSON cannot spell, so it is written as null. The keys keep their source order, with "a"
  // after "b".
  Json json = to_json(parsed(R"({"b":[1,-2,2.5,18446744073709551615,1e400],"a":null,"b2":{"x":true}})"));
  EXPECT_EQ(dump_json(json), R"({"b":[1,-2,2.5,18446744073709551615,null],"a":null,"b2":{"x":true}})");
}

TEST(RecordReaderJson, ConvertsObjectsWithManyKeysWithLastValueWinning) {
  std::string text = "{";
  // Searching all earlier keys for each member would cost about 1.25 billion comparisons at this
  // size, so a conversion that did so would slow this test down badly. No time is asserted,
  // though.
  for (int i = 0; i < 50'000; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  // Repeats the second key at the very end. The new value must take over the old place, at index
  // 1, so the size stays at 50,000 and k49999 remains the last key.
  text += R"("k1":"last"})";
  Json json = to_json(parsed(text));
  ASSERT_EQ(json.size(), 50'000u);
  EXPECT_EQ(std::next(json.begin(), 1).value(), "last");
  EXPECT_EQ(std::prev(json.end()).key(), "k49999");
}

constexpr std::array<std::string_view, 3> kShapes = {"Circle", "Square", "None"};

// The test for a unit variant uses the bare index 2, the place of "None" in `kShapes`; reordering
// the names means changing it too. The returned value only views the names, which is fine because
// the array has static lifetime.
TaggedEnum shape_enum() {
  return TaggedEnum{"Shape", kShapes, [](std::size_t k) { return k == 2; }};
}

TEST(RecordReaderTagged, ExternallyTaggedForms) {
  std::size_t seen = 99;
  // The content is dereferenced without a null check for variant 0 because only a unit variant can
  // come without content: the bare name "Circle" is refused before this is called, as a check
  // below shows.
  auto reader = [&](std::size_t k, const Node* content) -> Status {
    seen = k;
    if (k == 0) {
      std::uint32_t radius = 0;
      return read_value(*content, radius);
    }
    return ok();
  };
  EXPECT_TRUE(read_externally_tagged(parsed(R"({"Circle":3})"), shape_enum(), reader).has_value());
  EXPECT_EQ(seen, 0u);
  EXPECT_TRUE(read_externally_tagged(parsed(R"("None")"), shape_enum(), reader).has_value());
  EXPECT_EQ(seen, 2u);
  EXPECT_TRUE(read_externally_tagged(parsed(R"({"None":null})"), shape_enum(), reader).has_value());
  EXPECT_EQ(read_externally_tagged(parsed(R"("Circle")"), shape_enum(), reader).error().text(),
            "invalid type: unit variant, expected content of Shape::Circle at line 1 column 1");
  EXPECT_EQ(read_externally_tagged(parsed(R"({"Oval":1})"), shape_enum(), reader).error().text(),
            "unknown variant `Oval`, expected one of `Circle`, `Square`, `None` at line 1 column 2");
  // The count is reported at the closing brace, column 23. An unknown name is reported at its key
  // instead, and unwanted content at the content itself.
  EXPECT_EQ(read_externally_tagged(parsed(R"({"Circle":1,"Square":2})"), shape_enum(), reader).error().text(),
            "invalid length 2, expected map with a single key at line 1 column 23");
  EXPECT_EQ(read_externally_tagged(parsed(R"({"None":1})"), shape_enum(), reader).error().text(),
            "invalid type: integer `1`, expected unit variant Shape::None at line 1 column 9");
}

// The first error of reading `text` with `read`, without its position.
template <class Read>
std::string read_error(std::string_view text, Read read) {
  Node node = parsed(text);
  Status status = read(node);
  if (status) return "<ok>";
  std::string message = status.error().text();
  return message.substr(0, message.rfind(" at line "));
}

TEST(RecordReaderRecord, ObjectOrPositionalArray) {
  std::string name;
  std::string title = "default";
  std::optional<std::string> note;
  // The fields are built anew on each call but always refer to the same three variables, which are
  // not reset in between. A field left out therefore keeps what the previous reading put there,
  // not its first default.
  auto read = [&](const Node& node) {
    const std::array fields{required("name", name), optional("title", title), optional("note", note)};
    return read_record(node, "struct Thing", fields);
  };
  EXPECT_EQ(read_error(R"(["a", "b"])", read), "<ok>");
  EXPECT_EQ(name, "a");
  EXPECT_EQ(title, "b");
  EXPECT_FALSE(note);
  EXPECT_EQ(read_error(R"({"title": "c", "name": "d"})", read), "<ok>");
  EXPECT_EQ(name, "d");
  // The message counts all three fields, optional ones included, although one element would be
  // enough to read the record.
  EXPECT_EQ(read_error("[]", read), "invalid length 0, expected struct Thing with 3 elements");
  EXPECT_EQ(read_error(R"(["a", "b", null, 4])", read), "trailing characters");
  EXPECT_EQ(read_error(R"([1])", read), "invalid type: integer `1`, expected a string");
  EXPECT_EQ(read_error("true", read), "invalid type: boolean `true`, expected struct Thing");
  // The position is that of the closing bracket.
  Node empty = parsed("\n  []");
  Status status = read(empty);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), "invalid length 0, expected struct Thing with 3 elements at line 2 column 4");
}

TEST(RecordReaderTagged, InternallyTaggedForms) {
  static constexpr std::array<std::string_view, 3> kinds{"a", "b", "c"};
  std::size_t got = 99;
  std::string body_kind;
  auto reader = [&](TagForm form) {
    // `form` is copied because it is a parameter of the outer lambda and is gone once that
    // returns. The other captures are locals of the test, which outlive every call.
    return [&, form](const Node& node) {
      return read_internally_tagged(node, InternalTag{"Shape", kinds, form}, [&](std::size_t k, const Node& body) {
        got = k;
        // Records the shape and size of the body to show that the tag has been taken out: `{"x":
        // 1, "type": "b"}` leaves one member, "map:1", and `["c", 1, 2]` leaves two elements,
        // "seq:2".
        body_kind = body.is_object() ? "map:" + std::to_string(body.members.size())
                                     : "seq:" + std::to_string(body.items.size());
        return ok();
      });
    };
  };
  struct Row {
    std::string_view text;
    TagForm form;
    std::string_view error;
    std::size_t variant;
    std::string_view body;
  };
  // A variant of 99 with an empty body means the body reader was never called. In the buffered
  // form 1 selects the second name, while 3 is out of range for three names; -1 and 1.0 are
  // refused as the wrong type instead, since only a non-negative integer counts as an index.
  const Row rows[] = {
      {R"({"x": 1, "type": "b"})", TagForm::Direct, "<ok>", 1, "map:1"},
      {R"(["c", 1, 2])", TagForm::Direct, "<ok>", 2, "seq:2"},
      {R"({"x": 1})", TagForm::Direct, "missing field `type`", 99, ""},
      {"[]", TagForm::Direct, "missing field `type`", 99, ""},
      {R"({"type": "a", "type": "a"})", TagForm::Direct, "duplicate field `type`", 99, ""},
      {R"({"type": "A"})", TagForm::Direct, "unknown variant `A`, expected one of `a`, `b`, `c`", 99, ""},
      {R"({"type": 1})", TagForm::Direct, "invalid type: integer `1`, expected variant identifier", 99, ""},
      {R"({"type": 1})", TagForm::Buffered, "<ok>", 1, "map:0"},
      {R"([2])", TagForm::Buffered, "<ok>", 2, "seq:0"},
      {R"({"type": 3})", TagForm::Buffered, "invalid value: integer `3`, expected variant index 0 <= i < 3", 99, ""},
      {R"({"type": -1})", TagForm::Buffered, "invalid type: integer `-1`, expected variant identifier", 99, ""},
      {R"({"type": 1.0})", TagForm::Buffered, "invalid type: floating point `1.0`, expected variant identifier", 99,
       ""},
      {"null", TagForm::Direct, "invalid type: null, expected internally tagged enum Shape", 99, ""},
  };
  for (const Row& row : rows) {
    got = 99;
    body_kind.clear();
    EXPECT_EQ(read_error(row.text, reader(row.form)), row.error) << row.text;
    EXPECT_EQ(got, row.variant) << row.text;
    EXPECT_EQ(body_kind, row.body) << row.text;
  }
}

TEST(RecordReaderEnum, UnitEnumTakesANameOrASingleMemberObject) {
  static constexpr std::array<std::string_view, 2> names{"on", "off"};
  auto reader = [](TagForm form, std::size_t& out) {
    // `out` is itself a reference, so capturing it by reference binds to the caller's variable and
    // stays valid after the outer lambda has returned.
    return [form, &out](const Node& node) -> Status {
      auto k = read_unit_enum(node, names, form);
      if (!k) return std::move(k).error();
      out = *k;
      return ok();
    };
  };
  struct Row {
    std::string_view text;
    TagForm form;
    std::string_view result;  // the variant's name or the error
  };
  // An empty object in place of null is accepted only in the buffered form. The two forms also
  // word the refusal of a bare null differently, so a change to one must not be carried over to
  // the other.
  const Row rows[] = {
      {R"("off")", TagForm::Direct, "off"},
      {R"({"off": null})", TagForm::Direct, "off"},
      {R"({"off": {}})", TagForm::Buffered, "off"},
      {R"({"off": {}})", TagForm::Direct, "invalid type: map, expected unit variant"},
      {R"("Off")", TagForm::Direct, "unknown variant `Off`, expected one of `on`, `off`"},
      {R"({"Off": null})", TagForm::Buffered, "unknown variant `Off`, expected one of `on`, `off`"},
      {"null", TagForm::Direct, "expected value"},
      {"null", TagForm::Buffered, "invalid type: null, expected string or map"},
      {"[]", TagForm::Buffered, "invalid type: sequence, expected string or map"},
      {R"({"on": null, "off": null})", TagForm::Buffered, "invalid value: map, expected map with a single key"},
  };
  for (const Row& row : rows) {
    std::size_t k = 99;
    std::string error = read_error(row.text, reader(row.form, k));
    // `names[k]` is evaluated only after a success; on an error `k` is still 99, far beyond the
    // two names.
    EXPECT_EQ(error == "<ok>" ? std::string(names[k]) : error, row.result) << row.text;
  }
}

TEST(RecordReaderLimits, DepthLimitIsChosenPerCall) {
  // Only the depth is set; the other limits keep their defaults. The limit is again inclusive, so
  // 127 levels parse and the 128th bracket, in column 128, is refused.
  const ReadLimits limits{.max_depth = 127};
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_EQ(parse_error(nested(127), limits), "<parsed>");
  EXPECT_EQ(parse_error(nested(128), limits), "recursion limit exceeded at line 1 column 128");
}

}  // namespace
}  // namespace mossvane::record
