#include "base/regex.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace mossvane {
namespace {

TEST(Pcre2Regex, FindsMatchesAndReportsCompileErrors) {
  auto re = Pcre2Regex::compile("b+c");
  ASSERT_TRUE(re);
  auto m = re->find("aabbbcd");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->start, 2u);
  EXPECT_EQ(m->end, 6u);
  EXPECT_FALSE(re->find("aabbbcd", 6));

  auto bad = Pcre2Regex::compile("(unclosed");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().text().find("at offset"), std::string::npos);
  EXPECT_FALSE(Pcre2Regex().is_match("anything"));
}

TEST(Pcre2Regex, ALiteralPatternMatchesItsOwnTextIgnoringCase) {
  RegexOptions options;
  options.literal = true;
  options.caseless = true;
  auto re = Pcre2Regex::compile("a.(b[\\E", options);
  ASSERT_TRUE(re) << re.error().text();
  EXPECT_TRUE(re->is_match("x A.(B[\\e y"));
  EXPECT_FALSE(re->is_match("axxb["));
  // Unicode case folding: the Greek capital matches the small letter.
  auto sigma = Pcre2Regex::compile("\u03a3", options);
  ASSERT_TRUE(sigma);
  EXPECT_TRUE(sigma->is_match("\u03c3"));
}

TEST(Pcre2Regex, ALimitHitCountsAsNoMatch) {
  // Catastrophic backtracking: without the limit this would run for ages.
  RegexOptions options;
  options.match_limit = 10'000;
  auto re = Pcre2Regex::compile("^(a+)+$", options);
  ASSERT_TRUE(re);
  EXPECT_FALSE(re->is_match(std::string(40, 'a') + "b"));
  EXPECT_TRUE(re->is_match("aaaa"));
}

TEST(Pcre2Regex, MatchesAroundInvalidUtf8) {
  auto re = Pcre2Regex::compile("needle");
  ASSERT_TRUE(re);
  EXPECT_TRUE(re->is_match("\xFF\xFE hay needle \xC3"));
}

TEST(Pcre2Regex, IsSharedAcrossThreads) {
  auto re = Pcre2Regex::compile("(?i)x[0-9]+y").value();
  std::vector<std::thread> threads;
  std::vector<int> hits(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) hits[t] += re.is_match("..X" + std::to_string(i) + "Y..") ? 1 : 0;
    });
  }
  for (auto& th : threads) th.join();
  for (int h : hits) EXPECT_EQ(h, 500);
}

TEST(Pcre2Regex, ReportsCaptureGroups) {
  auto re = Pcre2Regex::compile("(a+)(x)?(b)").value();
  auto groups = re.captures("zzaab", 1);
  ASSERT_TRUE(groups);
  ASSERT_EQ(groups->size(), 4u);
  EXPECT_EQ((*groups)[0]->start, 2u);
  EXPECT_EQ((*groups)[1]->end, 4u);
  EXPECT_FALSE((*groups)[2]);
  EXPECT_EQ((*groups)[3]->start, 4u);
  EXPECT_FALSE(re.captures("zzz"));
}

TEST(Pcre2Matcher, ReusesItsMatchDataAcrossSubjects) {
  auto re = Pcre2Regex::compile("\\d+").value();
  Pcre2Matcher matcher(re);
  int hits = 0;
  for (int i = 0; i < 1000; ++i) hits += matcher.is_match(i % 2 ? "x" + std::to_string(i) : "none") ? 1 : 0;
  EXPECT_EQ(hits, 500);
  auto m = matcher.find("ab 123 45", 4);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->start, 4u);
  EXPECT_EQ(m->end, 6u);
  Pcre2Matcher empty{Pcre2Regex()};
  EXPECT_FALSE(empty.is_match("x"));
}

}  // namespace
}  // namespace mossvane
