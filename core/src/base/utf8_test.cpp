#include "base/utf8.hpp"

#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mossvane {
namespace {

// "aé€😀": 1 + 2 + 3 + 4 bytes, four characters.
const std::string kMixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";

TEST(Utf8, CountsScalarValuesNotBytes) {
  EXPECT_EQ(utf8_count(""), 0u);
  EXPECT_EQ(utf8_count("hello"), 5u);
  EXPECT_EQ(utf8_count(kMixed), 4u);
  EXPECT_EQ(kMixed.size(), 10u);
}

TEST(Utf8, CutNeverSplitsACharacter) {
  struct Row {
    std::size_t max;
    std::string want;
  };
  const std::vector<Row> rows = {
      {0, ""}, {1, "a"}, {2, "a\xC3\xA9"}, {3, "a\xC3\xA9\xE2\x82\xAC"}, {4, kMixed}, {99, kMixed},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(utf8_cut(kMixed, r.max), r.want) << "max " << r.max;
    EXPECT_TRUE(utf8_is_valid(utf8_cut(kMixed, r.max)));
  }
}

TEST(Utf8, CutTailKeepsTheLastCharacters) {
  EXPECT_EQ(utf8_cut_tail(kMixed, 0), "");
  EXPECT_EQ(utf8_cut_tail(kMixed, 1), "\xF0\x9F\x98\x80");
  EXPECT_EQ(utf8_cut_tail(kMixed, 3), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(utf8_cut_tail(kMixed, 4), kMixed);
  EXPECT_EQ(utf8_cut_tail(kMixed, 50), kMixed);
}

TEST(Utf8, BoundariesMoveToWholeCharacters) {
  // Byte offsets of kMixed: a=0, é=1..2, €=3..5, 😀=6..9, end=10.
  struct Row {
    std::size_t index, floor, ceil;
  };
  const std::vector<Row> rows = {
      {0, 0, 0},  {1, 1, 1},  {2, 1, 3},    {3, 3, 3},    {4, 3, 6},      {5, 3, 6},
      {7, 6, 10}, {9, 6, 10}, {10, 10, 10}, {11, 10, 10}, {1000, 10, 10},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(utf8_floor_boundary(kMixed, r.index), r.floor) << "index " << r.index;
    EXPECT_EQ(utf8_ceil_boundary(kMixed, r.index), r.ceil) << "index " << r.index;
  }
  EXPECT_EQ(utf8_byte_offset(kMixed, 2), 3u);
  EXPECT_EQ(utf8_byte_offset(kMixed, 4), 10u);
}

TEST(Utf8, ValidityFollowsTheWellFormedTable) {
  struct Row {
    std::string bytes;
    bool valid;
  };
  const std::vector<Row> rows = {
      {"", true},
      {kMixed, true},
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xED\x9F\xBF", true},       // U+D7FF
      {"\xEE\x80\x80", true},       // U+E000
      {"\x80", false},              // lone continuation
      {"\xC0\xAF", false},          // overlong "/"
      {"\xC1\xBF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xF0\x80\x80\xAF", false},  // overlong
      {"\xED\xA0\x80", false},      // surrogate U+D800
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xFF", false},
      {"\xE2\x82", false},  // truncated at the end
      {"a\xC3", false},
      {std::string("a\0b", 3), true},
  };
  for (const auto& r : rows) EXPECT_EQ(utf8_is_valid(r.bytes), r.valid) << ::testing::PrintToString(r.bytes);
}

TEST(Utf8, SanitizeReplacesEachMaximalIllFormedSubpart) {
  struct Row {
    std::string in, out;
  };
  const std::string R(kUtf8Replacement);
  const std::vector<Row> rows = {
      {kMixed, kMixed},
      {"ab\x80"
       "c",
       "ab" + R + "c"},
      {"\xE2\x82"
       "x",
       R + "x"},                    // truncated 3-byte: one replacement
      {"\xF0\x9F\x98", R},          // truncated 4-byte at the end
      {"\xC0\xAF", R + R},          // invalid lead, then lone continuation
      {"\xED\xA0\x80", R + R + R},  // surrogate: each byte on its own
      {"\xF4\x90\x80\x80", R + R + R + R},
      {"\xE2\x82\xE2\x82\xAC", R + "\xE2\x82\xAC"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(utf8_sanitize(r.in), r.out) << ::testing::PrintToString(r.in);
    EXPECT_TRUE(utf8_is_valid(utf8_sanitize(r.in)));
  }
}

// ICU implements the same substitution rule; random byte soup must give the
// same answer from both.
std::string icu_sanitize(const std::string& in, bool& valid) {
  UErrorCode status = U_ZERO_ERROR;
  std::vector<UChar> utf16(in.size() * 2 + 4);
  int32_t len16 = 0, subs = 0;
  u_strFromUTF8WithSub(utf16.data(), static_cast<int32_t>(utf16.size()), &len16, in.data(),
                       static_cast<int32_t>(in.size()), 0xFFFD, &subs, &status);
  EXPECT_TRUE(U_SUCCESS(status));
  valid = subs == 0;
  std::string out(in.size() * 3 + 8, '\0');
  int32_t len8 = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &len8, utf16.data(), len16, &status);
  EXPECT_TRUE(U_SUCCESS(status));
  out.resize(static_cast<std::size_t>(len8));
  return out;
}

TEST(Utf8, AgreesWithIcuOnRandomBytes) {
  std::mt19937 rng(12345);
  // Bias towards the bytes where decoders disagree.
  const std::vector<unsigned char> interesting = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0,
                                                  0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xED,
                                                  0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
  for (int round = 0; round < 20000; ++round) {
    std::string s;
    const int len = static_cast<int>(rng() % 9);
    for (int i = 0; i < len; ++i) {
      s.push_back(static_cast<char>(rng() % 3 == 0 ? rng() % 256 : interesting[rng() % interesting.size()]));
    }
    bool icu_valid = false;
    const std::string want = icu_sanitize(s, icu_valid);
    ASSERT_EQ(utf8_sanitize(s), want) << ::testing::PrintToString(s);
    ASSERT_EQ(utf8_is_valid(s), icu_valid) << ::testing::PrintToString(s);
  }
}

// Validity skips ASCII a word and 32 bytes at a time, and long texts are
// checked 32 bytes a step with vector look-ups: sequences, good or broken,
// placed at every offset around and across those steps (long ASCII runs
// between them, some cut off at the very end) must get ICU's answer.
TEST(Utf8, ValidityAgreesWithIcuAcrossAsciiRuns) {
  std::mt19937 rng(77);
  const std::vector<std::string> pieces = {
      "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xED\x9F\xBF", "\xF4\x8F\xBF\xBF",
      "\x80",     "\xC0\xAF",     "\xE0\x80\xAF",     "\xED\xA0\x80", "\xF4\x90\x80\x80",
      "\xFF",     "\xE2\x82",     "\xF0\x9F\x98",     "\xC3"};
  for (int round = 0; round < 20000; ++round) {
    std::string s;
    const int parts = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < parts; ++i) {
      s.append(rng() % 80, 'a');
      // Mostly well-formed pieces, so a bad one can sit far into the text;
      // now and then a few bytes of any value.
      s += pieces[rng() % 3 == 0 ? rng() % pieces.size() : rng() % 5];
      if (rng() % 8 == 0) {
        for (int b = static_cast<int>(rng() % 4); b >= 0; --b) s.push_back(static_cast<char>(rng() % 256));
      }
    }
    if (rng() % 2 == 0) s.append(rng() % 40, 'z');
    bool icu_valid = false;
    (void)icu_sanitize(s, icu_valid);
    ASSERT_EQ(utf8_is_valid(s), icu_valid) << ::testing::PrintToString(s);
  }
}

// Counting and offsets step eight bytes at a time; compare with a plain
// byte-by-byte walk at every length and every character index.
TEST(Utf8, WordStepsAgreeWithAByteWalk) {
  std::mt19937 rng(3);
  const std::vector<std::string> pieces = {"a",    "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                           "\x80", "\xFF"};
  for (int round = 0; round < 2000; ++round) {
    std::string s;
    const int n = static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) s += pieces[rng() % pieces.size()];
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
    }
    ASSERT_EQ(utf8_count(s), starts.size());
    for (std::size_t k = 0; k <= starts.size() + 1; ++k) {
      const std::size_t want = k < starts.size() ? starts[k] : s.size();
      ASSERT_EQ(utf8_byte_offset(s, k), want) << ::testing::PrintToString(s) << " k=" << k;
      ASSERT_EQ(utf8_cut(s, k).size(), want);
    }
  }
}

// Trimming the end judges trailing ASCII from the back; compare with a
// forward decode of the whole text over soups of white space (ASCII and
// not), characters, cut sequences and stray bytes.
TEST(Utf8, TrimEndAgreesWithAForwardWalk) {
  const auto forward = [](std::string_view text) {
    std::size_t end = 0, pos = 0;
    while (pos < text.size()) {
      auto c = utf8_decode_next(text, pos);
      if (!c || !is_unicode_white_space(*c)) end = pos;
    }
    return text.substr(0, end);
  };
  std::mt19937 rng(7);
  const std::vector<std::string> pieces = {
      " ",        "\n",   "\t",       "}",    "a",    "\xC2\x85",        "\xE3\x80\x80",
      "\xC2\xA0", "\xE2", "\xE2\x80", "\x80", "\xFF", "\xF0\x9F\x98\x80"};
  for (int round = 0; round < 5000; ++round) {
    std::string s;
    const int n = static_cast<int>(rng() % 12);
    for (int i = 0; i < n; ++i) s += pieces[rng() % pieces.size()];
    ASSERT_EQ(trim_unicode_end(s), forward(s)) << ::testing::PrintToString(s);
  }
  // A lead byte whose sequence is cut by white space: the stray byte stays.
  EXPECT_EQ(trim_unicode_end("x\xE2\x80 \n"), "x\xE2\x80");
  EXPECT_EQ(trim_unicode_end("\xE3\x80\x80 \xC2\xA0"), "");
}

TEST(Utf8, DecodeAndAppendRoundTrip) {
  std::string out;
  std::size_t pos = 0;
  std::vector<char32_t> cps;
  while (pos < kMixed.size()) cps.push_back(*utf8_decode_next(kMixed, pos));
  EXPECT_EQ(cps, (std::vector<char32_t>{U'a', U'\u00E9', U'\u20AC', U'\U0001F600'}));
  for (const char32_t cp : cps) utf8_append(out, cp);
  EXPECT_EQ(out, kMixed);

  std::string bad;
  utf8_append(bad, 0xD800);
  utf8_append(bad, 0x110000);
  EXPECT_EQ(bad, std::string(kUtf8Replacement) + std::string(kUtf8Replacement));

  const std::string broken = "\xE2\x82x";
  pos = 0;
  EXPECT_FALSE(utf8_decode_next(broken, pos).has_value());
  EXPECT_EQ(pos, 2u);  // skipped the maximal subpart, not the "x"
  EXPECT_EQ(utf8_decode_next(broken, pos), U'x');
  EXPECT_FALSE(utf8_decode_next(broken, pos).has_value());
  EXPECT_EQ(pos, 3u);
}

}  // namespace
}  // namespace mossvane
