#include "base/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>

#include <gtest/gtest.h>

namespace mossvane {
namespace {

TEST(ParseJson, ErrorsCarryLineAndColumn) {
  auto ok = parse_json(R"({"a": [1, 2]})");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ((*ok)["a"][1], 2);

  auto bad = parse_json("{\n  \"a\": 1,\n  \"b\": ]\n}");
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().text().find("line 3, column 8"), std::string::npos) << bad.error().text();

  auto empty = parse_json("");
  ASSERT_FALSE(empty.has_value());
  EXPECT_NE(empty.error().text().find("line 1, column 1"), std::string::npos) << empty.error().text();
}

TEST(ParseJson, KeepsKeyOrder) {
  auto v = parse_json(R"({"z":1,"a":2,"m":3})");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(dump_json(*v), R"({"z":1,"a":2,"m":3})");
}

std::string nested_json_text(std::size_t depth, std::string_view open, std::string_view close, std::string_view core) {
  std::string out;
  out.reserve(depth * (open.size() + close.size()) + core.size());
  for (std::size_t i = 0; i < depth; ++i) out += open;
  out += core;
  for (std::size_t i = 0; i < depth; ++i) out += close;
  return out;
}

// Hostile messages of the kind that reach the process from servers, models
// and peers: each must be refused with an error naming the nesting, not
// crash a later copy or dump of the value.
TEST(ParseJson, RefusesNestingBeyondTheLimitBeforeAnyWalk) {
  struct Row {
    const char* what;
    std::string text;
  };
  const Row refused[] = {
      {"an id of 50,000 arrays", R"({"jsonrpc":"2.0","id":)" + nested_json_text(50'000, "[", "]", "1") + R"(,"method":"ping"})"},
      {"arguments of 50,000 objects",
       R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"Read","arguments":)" +
           nested_json_text(50'000, R"({"a":)", "}", "null") + "}}"},
      {"a schema of 80,000 mixed levels",
       R"({"result":{"tools":[{"name":"t","inputSchema":)" + nested_json_text(40'000, R"({"x":[)", "]}", "0") + "}]}}"},
      {"unclosed arrays", std::string(100'000, '[')},
      {"one level too many", nested_json_text(kJsonMaxDepth + 1, "[", "]", "")},
  };
  for (const Row& row : refused) {
    const Result<Json> parsed = parse_json(row.text);
    ASSERT_FALSE(parsed.has_value()) << row.what;
    EXPECT_NE(parsed.error().text().find("nesting deeper than 256 levels"), std::string::npos)
        << row.what << ": " << parsed.error().text();
  }
  // Brackets inside strings are text, not nesting.
  const std::string in_string = R"({"s":")" + std::string(10'000, '[') + R"("})";
  ASSERT_TRUE(parse_json(in_string).has_value());
  // At the limit the value is whole, and copies and dumps of it are safe.
  const std::string at_limit = nested_json_text(kJsonMaxDepth, "[", "]", "7");
  const Result<Json> deep = parse_json(at_limit);
  ASSERT_TRUE(deep.has_value()) << deep.error().text();
  const Json copy = *deep;
  EXPECT_EQ(dump_json(copy), at_limit);
  // The place of the refusal is where the nesting goes too deep.
  const Result<Json> placed = parse_json("\n" + nested_json_text(300, "[", "]", ""));
  ASSERT_FALSE(placed.has_value());
  EXPECT_NE(placed.error().text().find("line 2, column 257"), std::string::npos) << placed.error().text();
}

TEST(ParseJson, ManyKeysKeepOrderAndLastValueWinsAtTheFirstPlace) {
  std::string text = "{";
  constexpr int kKeys = 205'000;
  for (int i = 0; i < kKeys; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += R"("k7":"again","tail":{"k1":1,"k1":2}})";
  const Result<Json> parsed = parse_json(text);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().text();
  ASSERT_EQ(parsed->size(), static_cast<std::size_t>(kKeys + 1));
  auto it = parsed->begin();
  EXPECT_EQ(it.key(), "k0");
  std::advance(it, 7);
  EXPECT_EQ(it.key(), "k7");
  EXPECT_EQ(*it, "again");
  EXPECT_EQ((*parsed)["k204999"], 204'999);
  EXPECT_EQ(dump_json((*parsed)["tail"]), R"({"k1":2})");
  EXPECT_EQ(std::prev(parsed->end()).key(), "tail");
}

// Objects of every size around the point where keys stop being searched
// and where the keys' hashes are dealt into more buckets, with keys repeated
// at random (some values nested objects that are themselves large), against
// a plain model: each key once, at its first place, with its last value.
// Each text is read twice: as it is, and after a byte-order mark, which the
// one-pass reader leaves to the ordinary one.
TEST(ParseJson, RepeatedKeysMatchAPlainModelAtEverySize) {
  std::mt19937 rng(11);
  for (const int size : {1, 15, 16, 17, 18, 40, 256, 257, 512, 513, 1025, 6000}) {
    for (const int repeats_in : {0, 3, 50}) {
      const int distinct = std::max(1, size - size * repeats_in / 100);
      std::vector<std::pair<std::string, std::string>> model;  // key, value text
      std::string text = "{";
      for (int i = 0; i < size; ++i) {
        const std::string key = "k" + std::to_string(i < distinct ? i : static_cast<int>(rng() % distinct));
        std::string value = std::to_string(i);
        if (i % 97 == 5) {
          value = "{";
          for (int j = 0; j < 30; ++j)
            value += (j ? ",\"" : "\"") + std::to_string(j % 20) + "\":" + std::to_string(j);
          value += "}";
        }
        text += (i ? "," : "") + ("\"" + key + "\":") + value;
        auto it = std::find_if(model.begin(), model.end(), [&](const auto& m) { return m.first == key; });
        if (it == model.end()) {
          model.emplace_back(key, value);
        } else {
          it->second = value;
        }
      }
      text += "}";
      std::string want = "{";
      for (std::size_t m = 0; m < model.size(); ++m) {
        // A nested value is itself folded: keys 0..19, the last ten repeated.
        std::string v = model[m].second;
        if (v.front() == '{') {
          v = "{";
          for (int j = 0; j < 20; ++j)
            v += (j ? ",\"" : "\"") + std::to_string(j) + "\":" + std::to_string(j < 10 ? j + 20 : j);
          v += "}";
        }
        want += (m ? "," : "") + ("\"" + model[m].first + "\":") + v;
      }
      want += "}";
      for (const std::string& read : {text, "\xEF\xBB\xBF" + text}) {
        const Result<Json> parsed = parse_json(read);
        ASSERT_TRUE(parsed.has_value()) << parsed.error().text();
        ASSERT_EQ(dump_json(*parsed), want)
            << "size " << size << ", repeats " << repeats_in << "%, mark " << (read.size() > text.size());
      }
    }
  }
}

// Every key the same: one long run of equal hashes, folded by sorting it.
TEST(ParseJson, OneKeyGivenManyTimesKeepsItsFirstPlaceAndLastValue) {
  std::string text = R"({"first":0)";
  for (int i = 0; i < 100'000; ++i)
    text +=
        R"(,"same":)" + std::to_string(i) + (i % 1000 == 0 ? R"(,"k)" + std::to_string(i) + R"(":1)" : "");
  text += R"(,"last":true})";
  const Result<Json> parsed = parse_json(text);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().text();
  ASSERT_EQ(parsed->size(), 103u);
  auto it = parsed->begin();
  EXPECT_EQ(it.key(), "first");
  ++it;
  EXPECT_EQ(it.key(), "same");
  EXPECT_EQ(*it, 99'999);
  ++it;
  EXPECT_EQ(it.key(), "k0");
  EXPECT_EQ(std::prev(parsed->end()).key(), "last");
}

TEST(ParseJson, NumbersBeyondRangeAreAnErrorNotAThrow) {
  for (const char* text : {R"({"id":1e999999,"method":"ping"})", "-1e400"}) {
    const Result<Json> parsed = parse_json(text);
    ASSERT_FALSE(parsed.has_value()) << text;
    EXPECT_NE(parsed.error().text().find("number overflow"), std::string::npos) << parsed.error().text();
  }
}

// The value with each number's kind spelled out ("u5", "i-5", "f1.5"), so
// that two readings agree only when they read every number alike.
std::string typed_text(const Json& v) {
  switch (v.type()) {
    case Json::value_t::number_unsigned:
      return "u" + dump_json(v);
    case Json::value_t::number_integer:
      return "i" + dump_json(v);
    case Json::value_t::number_float:
      return "f" + dump_json(v);
    case Json::value_t::array: {
      std::string out = "[";
      for (const Json& item : v) out += typed_text(item) + ",";
      return out + "]";
    }
    case Json::value_t::object: {
      std::string out = "{";
      for (auto it = v.begin(); it != v.end(); ++it) out += dump_json(Json(it.key())) + ":" + typed_text(*it) + ",";
      return out + "}";
    }
    default:
      return dump_json(v);
  }
}

// nlohmann's own reading of the same text, or none where it refuses it.
std::optional<std::string> reference_reading(const std::string& text) {
  const Json v = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (v.is_discarded()) return std::nullopt;
  return typed_text(v);
}

void expect_same_reading(const std::string& text) {
  const Result<Json> parsed = parse_json(text);
  const std::optional<std::string> want = reference_reading(text);
  ASSERT_EQ(parsed.has_value(), want.has_value()) << "text: " << text;
  if (want) {
    EXPECT_EQ(typed_text(*parsed), *want) << "text: " << text;
  }
}

// Every text reads as nlohmann reads it: the same values with the same
// kinds of number, and refused exactly where it refuses.
TEST(ParseJson, ReadsEveryTextAsNlohmannDoes) {
  const char* const rows[] = {
      // numbers: kinds, limits and forms
      "0", "-0", "[-0,0,-0.0]", "7", "-7", "1.5", "-1.5e3", "1E5", "1e+5", "2.5E-3", "0.0",
      "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
      "123456789012345678901234567890", "4.9e-324", "1e-400", "1e999999", "-1e400", "01", "-", "1.", ".5",
      "1e", "1e+", "+1", "0x10", "1.5.2", "--1", "1 2", "Infinity", "NaN",
      // literals
      "true", "false", "null", "tru", "truex", "nul", "[true,false,null]", "True",
      // strings: escapes, surrogates, UTF-8, control characters
      R"("")", R"("plain")", R"("\"\\\/\b\f\n\r\t")", R"("\u0041\u00e9\u20ac")", R"("\ud83d\ude00")",
      R"("\u0000")", R"("\ud800")", R"("\udc00")", R"("\ud800\u0041")", R"("\ud800x")", R"("\u12")",
      R"("\uZZZZ")", R"("\x")", "\"a\x01b\"", "\"tab\there\"", "\"\x7f\"", "\"caf\xc3\xa9\"",
      "\"\xe2\x82\xac\xf0\x9f\x98\x80\"", "\"\xc3\"", "\"\xc0\xaf\"", "\"\xe0\x80\xaf\"", "\"\xed\xa0\x80\"",
      "\"\xf4\x90\x80\x80\"", "\"\xff\"", "\"\x80\"", "\"unclosed", "\"a\\", "\xc3\xa9",
      // structure
      "{}", "[]", "[ ]", "{ }", " \t\r\n{\"a\" : [ 1 , 2 ] }\n", "[1,]", "[,1]", "{\"a\":1,}", "{,}",
      "{\"a\"}", "{\"a\":}", "{a:1}", "{'a':1}", "[1 2]", "{\"a\":1 \"b\":2}", "[", "]", "{", "}", "",
      "   ", "[1]]", "{}{}", "[1]x", "\xef\xbb\xbf[1]", "[1]\x00", "/* c */ 1", "{\"a\":1}//",
      // repeated keys and key order
      R"({"b":1,"a":2,"b":3})", R"({"x":{"y":1,"y":{"z":2}},"x":[1]})", R"({"":1,"":2})",
      R"({"k":1,"K":2,"k ":3})",
  };
  for (const char* text : rows) expect_same_reading(text);
  // Texts holding NUL bytes and embedded quotes go in whole.
  expect_same_reading(std::string("\"a\0b\"", 5));
  expect_same_reading(std::string("[1,\0]", 5));
  expect_same_reading(R"({"a":"x\"y","b":"\\","c":"[{"})");
}

// Every container is made at its size, found by a first look over the text
// that must tell brackets and commas inside strings (escaped quotes,
// backslashes in runs, all cut at every place a block of the look can end)
// from those outside, and empty containers, spaces and all, from full ones.
bool made_at_its_size(const Json& v) {
  if (v.is_array()) {
    const auto& items = v.get_ref<const Json::array_t&>();
    return items.capacity() == items.size() && std::all_of(items.begin(), items.end(), made_at_its_size);
  }
  if (v.is_object()) {
    const auto& members = v.get_ref<const Json::object_t&>();
    return members.capacity() == members.size() &&
           std::all_of(members.begin(), members.end(),
                       [](const auto& m) { return made_at_its_size(m.second); });
  }
  return true;
}

TEST(ParseJson, EveryContainerIsMadeAtItsSize) {
  const std::string body =
      R"([ ],{"a":[1,"x,]","\\",{ },[[],[ 1 ]]],"b\"":"q\\\"[,{","c":"\\","c2":"\"[,{","d":[{"e":"]}"},)"
      R"("\\\\",  "\u005b,"  ,{"f":{"g":[2,3,"," ]}}  ],"h":  []  })";
  for (std::size_t lead = 0; lead < 70; ++lead) {
    // The first look reads 64 bytes at a time: leading spaces move every
    // byte of the body across a block's end.
    const std::string text = std::string(lead, ' ') + "[" + body + "," + body + "]";
    const Result<Json> parsed = parse_json(text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().text();
    ASSERT_EQ(parsed->size(), 4u) << lead;
    EXPECT_TRUE(made_at_its_size(*parsed)) << "with " << lead << " spaces before";
    EXPECT_EQ((*parsed)[1]["b\""], "q\\\"[,{") << lead;
  }
}

// Random damage to a text of every shape: whatever a cut, doubled or
// swapped byte makes of it, it is read as nlohmann reads it.
TEST(ParseJson, DamagedTextsAreReadAsNlohmannReadsThem) {
  const std::string seed =
      R"({"jsonrpc":"2.0","id":-12,"result":{"items":[{"text":"a\"b\\c\u00e9\ud83d\ude00 caf)"
      "\xc3\xa9"
      R"(","n":1.5e-3},[],{},[true,false,null,0,-0,18446744073709551615]],"k":1,"k":{"z":[[[]]]}}})";
  ASSERT_TRUE(reference_reading(seed).has_value());
  expect_same_reading(seed);
  const std::string alphabet = "{}[]\":,\\-+.0123456789eEtrufalsn \t\n\x01\x7f\xc3\xa9\xed\xff";
  std::mt19937 rng(5);
  for (int round = 0; round < 20'000; ++round) {
    std::string text = seed;
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = rng() % text.size();
      switch (rng() % 4) {
        case 0:
          text.erase(at, 1);
          break;
        case 1:
          text.insert(at, 1, alphabet[rng() % alphabet.size()]);
          break;
        case 2:
          text[at] = alphabet[rng() % alphabet.size()];
          break;
        default:
          text.insert(at, text.substr(at, 1 + rng() % 8));
          break;
      }
    }
    expect_same_reading(text);
    if (::testing::Test::HasFailure()) return;
  }
}

// The tighter limit a caller gives (language-server messages have their
// own) holds on both sides of it.
TEST(ParseJson, ACallersTighterNestingLimitHolds) {
  const std::string at_limit = nested_json_text(128, "[", "]", "1");
  ASSERT_TRUE(parse_json(at_limit, 128).has_value());
  const Result<Json> deeper = parse_json(nested_json_text(129, R"({"a":)", "}", "1"), 128);
  ASSERT_FALSE(deeper.has_value());
  EXPECT_NE(deeper.error().text().find("nesting deeper than 128 levels"), std::string::npos)
      << deeper.error().text();
}

TEST(DumpJson, ReplacesInvalidUtf8InsteadOfThrowing) {
  Json v = {{"text", std::string("ok\xFF\xC3")}};
  EXPECT_EQ(dump_json(v), "{\"text\":\"ok\xEF\xBF\xBD\xEF\xBF\xBD\"}");
  EXPECT_EQ(dump_json(Json{{"a", 1}}, 2), "{\n  \"a\": 1\n}");
}

TEST(FormatF32Shortest, WritesTheShortestRoundTripText) {
  struct Row {
    float value;
    const char* text;
  };
  const Row rows[] = {
      {0.3f, "0.3"},
      {0.1f, "0.1"},
      {100.0f, "100.0"},
      {1.0f, "1.0"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {-2.5f, "-2.5"},
      {0.65f, "0.65"},
      {1e20f, "1e20"},
      {1.5e-7f, "1.5e-7"},
      {1e-6f, "0.000001"},
      {123456789.0f, "123456790.0"},
      {16777216.0f, "16777216.0"},
      {std::numeric_limits<float>::max(), "3.4028235e38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {std::numeric_limits<float>::infinity(), "null"},
      {-std::numeric_limits<float>::infinity(), "null"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
  };
  for (const auto& r : rows) EXPECT_EQ(format_f32_shortest(r.value), r.text) << r.text;
}

TEST(FormatF32Shortest, ReadsBackAsTheSameFloat) {
  std::mt19937 rng(7);
  for (int i = 0; i < 100000; ++i) {
    const std::uint32_t bits = static_cast<std::uint32_t>(rng());
    float f;
    std::memcpy(&f, &bits, sizeof f);
    if (!std::isfinite(f)) continue;
    const std::string text = format_f32_shortest(f);
    float back = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(res.ec, std::errc()) << text;
    ASSERT_EQ(std::memcmp(&back, &f, sizeof f), 0) << text;
    // Through a JSON document too: what json_f32 dumps parses back to f.
    const std::string dumped = dump_json(json_f32(f));
    auto parsed = parse_json(dumped);
    ASSERT_TRUE(parsed.has_value());
    ASSERT_EQ(static_cast<float>(parsed->get<double>()), f) << dumped;
  }
}

TEST(JsonF32, DumpsShortAndNonFiniteAsNull) {
  Json v = {{"ratio", json_f32(0.3f)}, {"width", json_f32(100.0f)}, {"bad", json_f32(NAN)}};
  EXPECT_EQ(dump_json(v), R"({"ratio":0.3,"width":100.0,"bad":null})");
  // The naive way shows what this avoids.
  EXPECT_EQ(dump_json(Json(static_cast<double>(0.3f))), "0.30000001192092896");
}

class JsonReaders : public ::testing::Test {
 protected:
  Json doc = *parse_json(R"({
    "name": "Ada", "on": true, "neg": -5, "big": 5000000000, "max64": 18446744073709551615,
    "half": 1.5, "whole": 2.0, "null": null, "tags": ["a", "b"], "mixed": ["a", 1],
    "inner": {"x": 1}, "huge": 1e300
  })");
};

TEST_F(JsonReaders, ReadPresentFieldsOfTheRightType) {
  EXPECT_EQ(*json_required_string(doc, "name"), "Ada");
  EXPECT_TRUE(*json_required_bool(doc, "on"));
  EXPECT_EQ(*json_required_i64(doc, "neg"), -5);
  EXPECT_EQ(*json_required_u64(doc, "big"), 5000000000u);
  EXPECT_EQ(*json_required_u64(doc, "max64"), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(*json_required_f64(doc, "half"), 1.5);
  EXPECT_EQ(*json_required_f32(doc, "neg"), -5.0f);
  EXPECT_EQ(*json_required_string_array(doc, "tags"), (std::vector<std::string>{"a", "b"}));
  auto inner = json_required_object(doc, "inner");
  ASSERT_TRUE(inner.has_value());
  EXPECT_EQ(*json_required_u32(**inner, "x"), 1u);
}

TEST_F(JsonReaders, ErrorsNameTheProblem) {
  struct Row {
    Result<bool> (*read)(const Json&, std::string_view);
    const char* key;
    const char* message;
  };
  auto str = [](const Json& o, std::string_view k) -> Result<bool> {
    auto r = json_required_string(o, k);
    if (!r) return r.error();
    return true;
  };
  auto boolean = [](const Json& o, std::string_view k) { return json_required_bool(o, k); };
  auto u32 = [](const Json& o, std::string_view k) -> Result<bool> {
    auto r = json_required_u32(o, k);
    if (!r) return r.error();
    return true;
  };
  auto i64 = [](const Json& o, std::string_view k) -> Result<bool> {
    auto r = json_required_i64(o, k);
    if (!r) return r.error();
    return true;
  };
  auto f32 = [](const Json& o, std::string_view k) -> Result<bool> {
    auto r = json_required_f32(o, k);
    if (!r) return r.error();
    return true;
  };
  auto arr = [](const Json& o, std::string_view k) -> Result<bool> {
    auto r = json_required_string_array(o, k);
    if (!r) return r.error();
    return true;
  };
  auto obj = [](const Json& o, std::string_view k) -> Result<bool> {
    auto r = json_required_object(o, k);
    if (!r) return r.error();
    return true;
  };
  const std::vector<Row> rows = {
      {str, "missing", "missing field `missing`"},
      {str, "on", "invalid type: boolean `true`, expected a string"},
      {str, "null", "invalid type: null, expected a string"},
      {str, "tags", "invalid type: sequence, expected a string"},
      {boolean, "name", "invalid type: string \"Ada\", expected a boolean"},
      {u32, "big", "invalid value: integer `5000000000`, expected u32"},
      {u32, "neg", "invalid value: integer `-5`, expected u32"},
      {u32, "half", "invalid type: floating point `1.5`, expected u32"},
      {u32, "whole", "invalid type: floating point `2.0`, expected u32"},
      {i64, "max64", "invalid value: integer `18446744073709551615`, expected i64"},
      {i64, "inner", "invalid type: map, expected i64"},
      {f32, "huge", "invalid value: floating point `1e+300`, expected f32"},
      {f32, "name", "invalid type: string \"Ada\", expected f32"},
      {arr, "mixed", "invalid type: integer `1`, expected a string"},
      {arr, "name", "invalid type: string \"Ada\", expected a sequence"},
      {obj, "tags", "invalid type: sequence, expected a map"},
  };
  for (const auto& r : rows) {
    auto got = r.read(doc, r.key);
    ASSERT_FALSE(got.has_value()) << r.key;
    EXPECT_EQ(got.error().text(), r.message) << r.key;
  }
  auto not_object = json_required_string(Json::array(), "x");
  ASSERT_FALSE(not_object.has_value());
  EXPECT_EQ(not_object.error().text(), "invalid type: sequence, expected a map");
}

TEST_F(JsonReaders, OptionalTreatsMissingAndNullAsNone) {
  EXPECT_EQ(*json_optional_string(doc, "missing"), std::nullopt);
  EXPECT_EQ(*json_optional_string(doc, "null"), std::nullopt);
  EXPECT_EQ(*json_optional_string(doc, "name"), std::optional<std::string>("Ada"));
  EXPECT_EQ(*json_optional_u64(doc, "null"), std::nullopt);
  EXPECT_EQ(*json_optional_object(doc, "null"), nullptr);
  EXPECT_EQ(*json_optional_object(doc, "missing"), nullptr);
  EXPECT_NE(*json_optional_object(doc, "inner"), nullptr);
  EXPECT_EQ(*json_optional_string_array(doc, "tags"), (std::vector<std::string>{"a", "b"}));
  // Present with the wrong type is still an error.
  auto wrong = json_optional_bool(doc, "name");
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().text(), "invalid type: string \"Ada\", expected a boolean");
}

}  // namespace
}  // namespace mossvane
