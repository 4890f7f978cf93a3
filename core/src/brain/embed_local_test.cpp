/*
 * Checks the local half of embedding, which needs no server: splitting text into tokens, reducing
 * questions to terms, building the 384-number hashed vector, and small helpers for dot products,
 * float settings, age decay and preview lines. Token lists are the base of it all: the table and
 * the code point sweep pin recall_tokens, and the vector tests then compare
 * embed_text_deterministic with reference_embedding, which is handed its token list directly.
 * Those comparisons are exact, so the reference has to add the same features in the same order and
 * float width. The environment test changes process state and unsets its variable at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "base/hash.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "brain/embed.hpp"

namespace mossvane {
namespace {

using Tokens = std::vector<std::string>;

struct TokenCase {
  const char* text;
  Tokens tokens;
};

// Test names stay ASCII: other bytes are shown as \xNN.
void PrintTo(const TokenCase& c, std::ostream* os) {
  static const char* kHex = "0123456789abcdef";
  *os << '"';
  // Stops at the terminating zero, so a case text cannot carry one in its middle.
  for (const char* p = c.text; *p != '\0'; ++p) {
    // Where char is signed, a byte such as 0xC3 is negative and the shift below would index in
    // front of kHex. As unsigned it prints as \xc3.
    const auto byte = static_cast<unsigned char>(*p);
    if (byte >= 0x20 && byte < 0x7f) {
      *os << *p;
    } else {
      *os << "\\x" << kHex[byte >> 4] << kHex[byte & 15];
    }
  }
  *os << '"';
}

class RecallTokensTest : public ::testing::TestWithParam<TokenCase> {};

// Vectors compare element by element, so a case pins the order of its tokens as well as their set.
TEST_P(RecallTokensTest, Tokenises) { EXPECT_EQ(recall_tokens(GetParam().text), GetParam().tokens); }

INSTANTIATE_TEST_SUITE_P(
    Cases, RecallTokensTest,
    ::testing::Values(TokenCase{"", {}}, TokenCase{"?! ... --", {}}, TokenCase{"a b c x", {}},
                      TokenCase{"the and for from how into need project recent that this what with", {}},
                      TokenCase{"The Hello, hello HELLO", {"hello"}},
                      TokenCase{"snake_case v2 a x", {"snake", "case", "v2"}},
                      TokenCase{"café au lait", {"caf", "au", "lait"}}, TokenCase{"über", {"ber"}},
                      TokenCase{"dot.separated-hyphen", {"dot", "separated", "hyphen"}},
                      TokenCase{"alpha beta alpha gamma", {"alpha", "beta", "gamma"}},
                      TokenCase{"THIS Project NEEDS", {"needs"}},
                      // Full lower-casing: the Kelvin sign becomes an ASCII "k", and a
                      // dotted capital I becomes "i" with a combining dot, which then
                      // separates.
                      TokenCase{"\u212Aelvin", {"kelvin"}}, TokenCase{"\u0130stanbul", {"stanbul"}},
                      TokenCase{"\u0130Z", {}},
                      // The Angstrom sign lower-cases to a non-ASCII letter.
                      TokenCase{"\u212Bngstrom", {"ngstrom"}}, TokenCase{"ＡＢＣ abc", {"abc"}},
                      // Invalid UTF-8 separates like any other non-ASCII byte.
                      TokenCase{"ab\xff\xfe"
                                "cd",
                                {"ab", "cd"}}));

TEST(RecallTokens, FirstOccurrenceOrderAndStopWordsComparedLowerCased) {
  // "ZETA" meets the earlier "zeta" and adds nothing, and "With" is dropped although the stop word
  // is lower case.
  EXPECT_EQ(recall_tokens("Zeta alpha ZETA beta With"), (Tokens{"zeta", "alpha", "beta"}));
}

TEST(RecallTokens, OnlyTwoNonAsciiCharactersLowerCaseIntoTokenLetters) {
  // Every other character between "ab" and "cd" separates them.
  std::string text;
  for (char32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
    // Surrogates are not characters and have no valid UTF-8 form, so the sweep leaves them out.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    text = "ab";
    utf8_append(text, cp);
    text += "cd";
    const Tokens tokens = recall_tokens(text);
    if (cp == 0x0130) {
      // The "i" joins "ab", and the combining dot after it separates "cd".
      EXPECT_EQ(tokens, (Tokens{"abi", "cd"}));
    } else if (cp == 0x212A) {
      // The Kelvin sign becomes a plain "k", so nothing separates and the three parts form one
      // token.
      EXPECT_EQ(tokens, (Tokens{"abkcd"}));
    } else if (tokens != Tokens{"ab", "cd"}) {
      // Reports and goes on, so a single run lists each code point that misbehaves. The cast gives
      // std::hex an integer to print.
      ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(cp);
    }
  }
}

TEST(QueryTermSet, KeepsFirstOccurrenceOrder) {
  const TermSet terms = query_term_set("zeta alpha zeta beta mu");
  EXPECT_EQ(terms.terms(), (Tokens{"zeta", "alpha", "beta", "mu"}));
  EXPECT_TRUE(terms.contains("beta"));
  EXPECT_FALSE(terms.contains("the"));
  // Equality looks at which terms are present and not at their order: terms() would list these the
  // other way round.
  EXPECT_EQ(terms, query_term_set("mu beta alpha zeta"));
  EXPECT_NE(terms, query_term_set("mu beta alpha"));
}

// The words a question is asked with do not count as terms; the words it
// asks about meet their other inflections.
TEST(QueryTermSet, QuestionWordsDropAndInflectionsMeet) {
  struct Row {
    const char* text;
    Tokens terms;
  };
  // The rows pin where inflections end. "committing" and "commits" both reach "commit", so a
  // doubled consonant is undone, and "formatter" gives "format", yet "server" keeps its ending and
  // "written" stays as it is. Digits count as token characters, so "python3" and "8025" stay
  // whole, while the "m" of "-m" is too short.
  const Row rows[] = {
      {"how do I run the tests?", {"run", "test"}},
      {"Run the tests with `python3 -m pytest`", {"run", "test", "python3", "pytest"}},
      {"where do the server logs go", {"server", "log"}},
      {"Logs of the API server are written to it", {"log", "api", "server", "written"}},
      {"what formatter do we use for python", {"format", "python"}},
      {"Python code is formatted with black", {"python", "code", "format", "black"}},
      {"Testing, tested, tests and test", {"test"}},
      {"should we be committing? a committer commits", {"commit"}},
      {"v2 api on port 8025", {"v2", "api", "port", "8025"}},
      {"which of these would you have done", {}},
  };
  // Compares the term lists and not the sets, so the order of first appearance is checked too.
  for (const Row& row : rows) EXPECT_EQ(query_term_set(row.text).terms(), row.terms) << row.text;
}

TEST(QueryTermSet, EachTermKeepsTheLongestWordItStandsFor) {
  // Three words reduce to the term "test"; the longest, "testing", is kept although it comes last.
  // "the" is a stop word and makes no entry.
  const std::vector<TermWord> words = query_term_words("the test tests testing v2");
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].term, "test");
  EXPECT_EQ(words[0].word, "testing");
  EXPECT_EQ(words[1].term, "v2");
  EXPECT_EQ(words[1].word, "v2");
}

TEST(DeterministicEmbedding, HelloGolden) {
  EXPECT_EQ(fnv1a64("hello"), 0xa430d84680aabd0bULL);
  const std::vector<float> v = embed_text_deterministic("Hello");
  ASSERT_EQ(v.size(), 384u);
  // The values follow from the weights: the token counts 1 and its trigrams "hel", "ell" and "llo"
  // count 0.45 each. The length is sqrt(1 + 3 * 0.2025) = 1.26787, so the token holds 1 / 1.26787
  // = 0.78872 and a trigram 0.45 / 1.26787 = 0.35493, with the sign taken from the hash.
  EXPECT_NEAR(v[267], 0.78872f, 1e-5);
  EXPECT_NEAR(v[46], 0.35493f, 1e-5);
  EXPECT_NEAR(v[120], -0.35493f, 1e-5);
  EXPECT_NEAR(v[158], -0.35493f, 1e-5);
  int nonzero = 0;
  for (float x : v) nonzero += x != 0.0f;
  // One token and three trigrams fall on four different dimensions, and a lone token has no pair.
  EXPECT_EQ(nonzero, 4);
}

TEST(DeterministicEmbedding, SameTokensSameVector) {
  // "The" is a stop word and the repeats fold into one token, so both texts have the same
  // features.
  EXPECT_EQ(embed_text_deterministic("The Hello, hello HELLO"), embed_text_deterministic("hello"));
  // A repeated token does not add a pair: the pairs come from the distinct list.
  EXPECT_EQ(embed_text_deterministic("alpha beta alpha gamma"), embed_text_deterministic("alpha beta gamma"));
}

TEST(DeterministicEmbedding, TokenlessTextIsZero) {
  for (const char* text : {"", "!!", "a b c", "the with this"}) {
    const std::vector<float> v = embed_text_deterministic(text);
    ASSERT_EQ(v.size(), 384u);
    // Without tokens there are no features, and normalising has to leave the zeros alone: dividing
    // by a length of 0 would give NaN.
    for (float x : v) ASSERT_EQ(x, 0.0f) << text;
    EXPECT_EQ(vector_dot(v, embed_text_deterministic("hello")), 0.0f);
  }
}

// A second, plain statement of the feature rules, to check the vector
// against: tokens (two-letter ones twice), trigrams, then `max_pairs` pairs.
std::vector<float> reference_embedding(const Tokens& tokens, std::size_t max_pairs) {
  std::vector<float> v(384, 0.0f);
  // One hash gives both choices: its remainder by 384 picks the dimension and bit 40 the sign.
  // Features that share a dimension add up or cancel.
  auto add = [&v](const std::string& feature, float w) {
    const std::uint64_t h = fnv1a64(feature);
    v[h % 384] += (h >> 40) & 1 ? -w : w;
  };
  for (const std::string& t : tokens) {
    add(t, 1.0f);
    // A two-letter token has no trigram, so it is added again with the trigram weight, 1.45 in
    // total.
    if (t.size() < 3) add(t, 0.45f);
    // Written as i + 3 <= size because size - 3 would wrap around for a short token. "hello" gives
    // i = 0, 1 and 2.
    for (std::size_t i = 0; i + 3 <= t.size(); ++i) add(t.substr(i, 3), 0.45f);
  }
  // n tokens have n - 1 neighbouring pairs, and max_pairs caps how many of them count.
  for (std::size_t i = 0; i + 1 < tokens.size() && i < max_pairs; ++i)
    add(tokens[i] + " " + tokens[i + 1], 0.5f);
  float s = 0.0f;
  for (float x : v) s += x * x;
  // A vector of zeros stays as it is and is not divided by zero.
  if (s > 0.0f) {
    const float n = std::sqrt(s);
    for (float& x : v) x /= n;
  }
  return v;
}

TEST(DeterministicEmbedding, TwoLetterTokensWeighOnePointFourFive) {
  const std::vector<float> v = embed_text_deterministic("aa bb");
  EXPECT_EQ(v, reference_embedding({"aa", "bb"}, 24));
  // Before normalisation "aa" alone holds 1.45 on its dimension.
  const std::vector<float> single = embed_text_deterministic("aa");
  const std::uint64_t h = fnv1a64("aa");
  // With a single dimension in use, normalising always gives 1 and hides the weight, so the raw
  // sum is checked below. The sign depends on the hash, hence fabs.
  EXPECT_FLOAT_EQ(std::fabs(single[h % 384]), 1.0f);
  std::vector<float> raw(384, 0.0f);
  hash_feature_into(raw, "aa", 1.0f);
  hash_feature_into(raw, "aa", 0.45f);
  EXPECT_FLOAT_EQ(std::fabs(raw[h % 384]), 1.45f);
}

TEST(DeterministicEmbedding, AtMostTwentyFourPairs) {
  Tokens tokens;
  std::string text;
  for (int i = 0; i < 30; ++i) {
    // The number at the end keeps the tokens distinct after the letters start again at 26: "toka0"
    // and "toka26".
    tokens.push_back("tok" + std::string(1, static_cast<char>('a' + i % 26)) + std::to_string(i));
    text += tokens.back() + " ";
  }
  // The reference is handed this list directly, so the comparison holds only if the tokeniser
  // returns the 30 tokens unchanged.
  ASSERT_EQ(recall_tokens(text), tokens);
  const std::vector<float> v = embed_text_deterministic(text);
  EXPECT_EQ(v, reference_embedding(tokens, 24));
  // 30 tokens offer 29 pairs, so a limit of 25 would show. Together with the line above this fixes
  // the limit at exactly 24.
  EXPECT_NE(v, reference_embedding(tokens, 25));
  float s = 0.0f;
  for (float x : v) s += x * x;
  EXPECT_NEAR(s, 1.0f, 1e-5);
}

TEST(VectorDot, LengthMismatchIsZero) {
  const std::vector<float> a(384, 0.5f);
  const std::vector<float> b(1536, 0.5f);
  // A sum over the shared 384 entries would be 96. Vectors of different lengths count as unrelated
  // and not as partly comparable.
  EXPECT_EQ(vector_dot(a, b), 0.0f);
  EXPECT_EQ(vector_dot(std::vector<float>{}, std::vector<float>{}), 0.0f);
}

TEST(VectorDot, AccumulatesInSinglePrecisionInIndexOrder) {
  // In single precision 1e8 + 1 is 1e8, so the sum is 0; a wider or
  // reordered sum would give 1.
  const std::vector<float> a = {1e8f, 1.0f, -1e8f};
  const std::vector<float> ones = {1.0f, 1.0f, 1.0f};
  EXPECT_EQ(vector_dot(a, ones), 0.0f);
  const std::vector<float> hello = embed_text_deterministic("hello world");
  // The vector has unit length, so its product with itself is 1 up to rounding.
  EXPECT_NEAR(vector_dot(hello, hello), 1.0f, 1e-6);
}

TEST(NormalizeVector, LeavesZeroAndEmptyAlone) {
  std::vector<float> zero(3, 0.0f);
  normalize_vector(zero);
  EXPECT_EQ(zero, std::vector<float>(3, 0.0f));
  std::vector<float> empty;
  normalize_vector(empty);
  EXPECT_TRUE(empty.empty());
  std::vector<float> v = {3.0f, 4.0f};
  normalize_vector(v);
  // The length of (3, 4) is 5.
  EXPECT_FLOAT_EQ(v[0], 0.6f);
  EXPECT_FLOAT_EQ(v[1], 0.8f);
}

struct FloatCase {
  // An empty optional stands for a variable that is not set.
  std::optional<std::string> value;
  float expected;
};

TEST(EnvF32, ReadsTheWholeValueOrFallsBack) {
  const float inf = std::numeric_limits<float>::infinity();
  // No valid row parses to 9, so a 9 always means the fallback was taken. Blanks, hex, a second
  // sign or a comma refuse the whole value, while numbers out of range are still numbers: 1e40
  // becomes infinity and 1e-50 becomes 0.
  const std::vector<FloatCase> cases = {
      {"0.7", 0.7f},   {" 0.7", 9.0f}, {"0.7 ", 9.0f},  {"abc", 9.0f},      {std::nullopt, 9.0f},
      {"", 9.0f},      {"+1.5", 1.5f}, {"-2.5", -2.5f}, {"1.", 1.0f},       {".5", 0.5f},
      {"1e3", 1000.f}, {"0x10", 9.0f}, {"+-1", 9.0f},   {"1e40", inf},      {"1e-50", 0.0f},
      {"inf", inf},    {"-inf", -inf}, {"1,5", 9.0f},   {"\xff\xfe", 9.0f},
  };
  for (const FloatCase& c : cases) {
    EXPECT_EQ(parse_f32_or(c.value, 9.0f), c.expected) << (c.value ? *c.value : "<unset>");
  }
  // NaN is unequal to itself, so it cannot stand in the table above.
  EXPECT_TRUE(std::isnan(parse_f32_or(std::string("NaN"), 9.0f)));

  ::setenv("MOSSVANE_TEST_F32", "0.25", 1);
  EXPECT_EQ(env_f32_or("MOSSVANE_TEST_F32", 1.0f), 0.25f);
  ::setenv("MOSSVANE_TEST_F32", " 0.25", 1);
  // The variable is read by the same strict rule: a leading blank gives the fallback.
  EXPECT_EQ(env_f32_or("MOSSVANE_TEST_F32", 1.0f), 1.0f);
  ::unsetenv("MOSSVANE_TEST_F32");
  EXPECT_EQ(env_f32_or("MOSSVANE_TEST_F32", 1.0f), 1.0f);
}

TEST(RecencyFactor, HalvesPerHalfLife) {
  const auto now = *parse_rfc3339("2026-03-31T00:00:00Z");
  // From 1 to 31 March is 30 days, exactly one half-life.
  EXPECT_FLOAT_EQ(recency_factor("2026-03-01T00:00:00Z", "", now, 30.0f), 0.5f);
  // The first text does not parse: the second is used; date and time may be
  // separated by a blank, any offset.
  EXPECT_FLOAT_EQ(recency_factor("", "2026-03-01 02:00:00+02:00", now, 30.0f), 0.5f);
  // With no readable time the factor is 0, as if infinitely old.
  EXPECT_EQ(recency_factor("never", "", now, 30.0f), 0.0f);
  // A time in the future counts as new and does not exceed 1.
  EXPECT_EQ(recency_factor("2026-04-05T00:00:00Z", "", now, 30.0f), 1.0f);
  // A half-life below one day counts as one day.
  EXPECT_FLOAT_EQ(recency_factor("2026-03-30T00:00:00Z", "", now, 0.5f), 0.5f);
  // Whole seconds: 59.9 s of age is 59 s.
  const auto later = *parse_rfc3339("2026-03-31T00:00:59.900Z");
  EXPECT_FLOAT_EQ(recency_factor("2026-03-31T00:00:00Z", "", later, 1.0f), std::exp2(59.0f / -86400.0f));
}

TEST(PreviewLines, SkipsBlankAndCommentLines) {
  // Indentation and the carriage return of "\r\n" are stripped from the lines that are kept. Lines
  // starting with "//" or "#" are left out, which includes a "#!" line.
  const auto lines = preview_lines("\n// header\r\n# title\n  return value;\r\n\tx = 1;");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "return value;");
  EXPECT_EQ(lines[1], "x = 1;");
  EXPECT_TRUE(preview_lines("").empty());
  EXPECT_TRUE(preview_lines("   \n\n#!/bin/sh\n").empty());
}

}  // namespace
}  // namespace mossvane
