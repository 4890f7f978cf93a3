/*
 * Runs the document search and the fuzzy scorer over tables of small inputs, and checks the cache
 * through its generation, its error and the identity of the returned pointer. Table rows each
 * start with a fresh cache, so no row can be answered from another. The cache tests reuse one
 * cache across calls on purpose.
 */
#include "editor/find.hpp"

#include <gtest/gtest.h>

namespace mossvane::editor {
namespace {

FindOptions opts(bool case_sensitive, bool whole_word, bool regex) {
  return FindOptions{case_sensitive, whole_word, regex};
}

TEST(FindInDocument, TableOfQueries) {
  struct Row {
    const char* text;
    const char* query;
    FindOptions options;
    FindMatches matches;
  };
  // Ranges are in chars, so the emoji before "ab" counts as one. "_" is a word char, which leaves
  // "ab_ab" without a whole-word match. "x*" matches only emptily in "yyy" and yields no range,
  // and "^" does not match after a line break.
  const std::vector<Row> rows = {
      {"AB ab", "ab", opts(false, false, false), {{0, 2}, {3, 5}}},
      {"AB ab", "ab", opts(true, false, false), {{3, 5}}},
      {"a.b axb", "a.b", opts(true, false, false), {{0, 3}}},
      {"a.b axb", "a.b", opts(false, false, false), {{0, 3}}},
      {"a.b axb", "a.b", opts(true, false, true), {{0, 3}, {4, 7}}},
      {"xab ab abx", "ab", opts(true, true, false), {{4, 6}}},
      {"ab_ab", "ab", opts(false, true, false), {}},
      {"yyy", "x*", opts(true, false, true), {}},
      {"😀ab", "ab", opts(true, false, false), {{1, 3}}},
      {"😀ab😀AB", "ab", opts(false, false, true), {{1, 3}, {4, 6}}},
      {"aaaa", "aa", opts(true, false, false), {{0, 2}, {2, 4}}},
      {"ÉCOLE école", "école", opts(false, false, false), {{0, 5}, {6, 11}}},
      {"a\nb", "^b", opts(true, false, true), {}},
      {"x+y x+y", "x+y", opts(false, true, false), {{0, 3}, {4, 7}}},
      {"anything", "", opts(false, false, false), {}},
      // A skipped whole-word match still consumes its text.
      {"aaa", "aa", opts(true, true, true), {}},
  };
  for (const Row& row : rows) {
    FindCache cache;
    const auto matches = find_in_document(cache, Rope(row.text), 1, row.query, row.options);
    EXPECT_EQ(*matches, row.matches) << row.text << " / " << row.query;
    EXPECT_FALSE(cache.error.has_value());
  }
}

TEST(FindInDocument, CachesByVersionQueryAndOptions) {
  FindCache cache;
  const Rope text("ab ab");
  const auto first = find_in_document(cache, text, 7, "ab", {});
  // The text differs but the version does not, so getting the same pointer proves the text was not
  // searched again.
  const auto again = find_in_document(cache, Rope("changed but same version"), 7, "ab", {});
  EXPECT_EQ(first.get(), again.get());
  EXPECT_EQ(cache.generation, 1u);
  const auto newer = find_in_document(cache, Rope("ab"), 8, "ab", {});
  EXPECT_NE(first.get(), newer.get());
  EXPECT_EQ(newer->size(), 1u);
  EXPECT_EQ(first->size(), 2u);  // the painter's copy is unchanged
  find_in_document(cache, Rope("ab"), 8, "ab", opts(true, false, false));
  // One for the first search, one for version 8 and one for the changed option; the repeated call
  // added nothing.
  EXPECT_EQ(cache.generation, 3u);
}

TEST(FindInDocument, AnInvalidPatternReportsAndACorrectedOneClears) {
  FindCache cache;
  const Rope text("f(x)");
  EXPECT_TRUE(find_in_document(cache, text, 1, "f(", opts(false, false, true))->empty());
  ASSERT_TRUE(cache.error.has_value());
  EXPECT_EQ(cache.error->rfind("Invalid regex: ", 0), 0u);
  EXPECT_GT(cache.error->size(), std::string("Invalid regex: ").size());
  // Version and options are unchanged here, so the new query alone makes the search run again and
  // clear the error.
  EXPECT_EQ(find_in_document(cache, text, 1, "f\\(", opts(false, false, true))->size(), 1u);
  EXPECT_FALSE(cache.error.has_value());
}

TEST(FindInDocument, StopsAtTheMatchLimit) {
  FindCache cache;
  const Rope text(std::string(60000, 'a'));
  EXPECT_EQ(find_in_document(cache, text, 1, "a", opts(true, false, false))->size(), kMaxFindMatches);
  // Ignoring case takes the regex path, while the call before takes the plain one; each has its
  // own loop and its own limit check.
  EXPECT_EQ(find_in_document(cache, text, 1, "a", opts(false, false, false))->size(), kMaxFindMatches);
}

TEST(FuzzyMatchScore, PrefixSubstringSubsequence) {
  struct Row {
    const char* candidate;
    const char* query;
    bool subsequence;
    FuzzyScore expected;
  };
  // The scores show the bands: prefix from 100000, substring from 49600 to 50000, subsequence at
  // most 25000. In the last row "ab" starts at byte 47, but only 40 bytes are charged, giving
  // 49600.
  const std::vector<Row> rows = {
      {"HashMap", "hash", false, {true, 100000}},
      {"HashMap", "Hash", false, {true, 105000}},
      {"HashMap", "map", false, {true, 49960}},
      {"HashMap", "hmp", true, {true, 24970}},
      {"HashMap", "hmp", false, {false, 0}},
      {"HashMap", "", false, {true, 0}},
      {"Ärger", "är", false, {true, 100000}},
      {"x"
       "0123456789012345678901234567890123456789012345"
       "ab",
       "ab",
       false,
       {true, 49600}},
  };
  for (const Row& row : rows) {
    const FuzzyScore s = fuzzy_match_score(row.candidate, row.query, row.subsequence);
    EXPECT_EQ(s.matched, row.expected.matched) << row.candidate << " / " << row.query;
    EXPECT_EQ(s.score, row.expected.score) << row.candidate << " / " << row.query;
  }
}

}  // namespace
}  // namespace mossvane::editor
