/*
 * Pins what the diff functions return for given text: hunk titles, parsed headers, numbered rows,
 * shortened strings and the keyword check. The cases compare whole values, so a changed separator
 * or line number fails them. Nearly all feed literal strings; one has git produce the diff of a
 * changed file, which checks the parser against real output. The tests share no state and can run
 * in any order.
 */
#include "git/diff.hpp"

#include <gtest/gtest.h>

#include "base/utf8.hpp"
#include "git_repo.hpp"

namespace mossvane {
namespace {

using Kind = DiffLineKind;

// An added or removed row passes its number as `a` and std::nullopt as `b`, whichever side of the
// diff it is on, because DiffLine equality compares both numbers.
DiffLine row(Kind kind, std::optional<std::uint32_t> a, std::optional<std::uint32_t> b, std::string text) {
  return DiffLine{kind, a, b, std::move(text)};
}

struct TitleCase {
  std::string header;
  std::string title;
};

class HunkTitle : public ::testing::TestWithParam<TitleCase> {};

TEST_P(HunkTitle, DescribesTheHunk) { EXPECT_EQ(describe_diff_hunk(GetParam().header), GetParam().title); }

INSTANTIATE_TEST_SUITE_P(
    Titles, HunkTitle,
    ::testing::Values(
        TitleCase{"@@ -10,3 +10,5 @@ fn parse(input: &str) -> Result<Ast> {",
                  "Lines 10\u201314 \u00b7 +2 \u00b7 in fn parse"},
        TitleCase{"@@ -0,0 +1,3 @@", "Added lines 1\u20133"}, TitleCase{"@@ -7 +6,0 @@", "Removed line 7"},
        TitleCase{"@@ -5,2 +5,2 @@", "Lines 5\u20136"},
        TitleCase{"@@ -3,4 +3,3 @@ impl Display for Token {",
                  "Lines 3\u20135 \u00b7 -1 \u00b7 in impl Token"},
        TitleCase{"@@ -1,2 +1,2 @@ class Parser:", "Lines 1\u20132 \u00b7 in class Parser:"},
        TitleCase{"@@ -0,0 +0,0 @@", "Empty change"},
        TitleCase{"@@ -4 +4 @@ int main(void)", "Line 4 \u00b7 in main"},
        // A qualified name keeps its last part; a keyword-only section names nothing.
        TitleCase{"@@ -1,3 +1,4 @@ void ns::Widget::draw() const {",
                  "Lines 1\u20134 \u00b7 +1 \u00b7 in draw"},
        TitleCase{"@@ -2,2 +2,2 @@ pub struct Config {", "Lines 2\u20133 \u00b7 in struct Config"},
        TitleCase{"@@ -2,2 +2,2 @@ pub struct Config<T> {", "Lines 2\u20133 \u00b7 in pub struct Config<T>"},
        TitleCase{"@@ -2,2 +2,2 @@ def größe(x):", "Lines 2\u20133 \u00b7 in def größe"},
        TitleCase{"@@ -1,2 +1,2 @@ export default {", "Lines 1\u20132 \u00b7 in export default"},
        // Not a header: the trimmed line itself, or the fallback for nothing.
        TitleCase{"  just text  ", "just text"}, TitleCase{"@@ -a,1 +1,1 @@", "@@ -a,1 +1,1 @@"},
        TitleCase{"", "Changed section"},
        // An end past the 32-bit range saturates instead of wrapping.
        TitleCase{"@@ -4294967295,2 +4294967295,2 @@", "Lines 4294967295\u20134294967295"}));

TEST(HunkHeaderParse, ReadsRangesAndSection) {
  auto h = parse_hunk_header("  @@ -10,3 +12 @@  fn x() {  ");
  ASSERT_TRUE(h);
  // A side without a comma has a count of 1, so "+12" reads as 12,1.
  EXPECT_EQ(*h, (HunkHeader{10, 3, 12, 1, "fn x() {"}));
  auto no_close = parse_hunk_header("@@ -1,+2 +3,4");
  EXPECT_FALSE(no_close);  // "1," has no count
  auto plus_sign = parse_hunk_header("@@ -1,2 ++3,4 tail");
  ASSERT_TRUE(plus_sign);
  // The closing "@@" is not required. Without it the rest of the line is dropped, so "tail" does
  // not become the section.
  EXPECT_EQ(*plus_sign, (HunkHeader{1, 2, 3, 4, ""}));
  EXPECT_FALSE(parse_hunk_header("@@ -+1,2 +3,4 @@"));
  EXPECT_FALSE(parse_hunk_header("@@ +1,2 -3,4 @@"));
  EXPECT_FALSE(parse_hunk_header("@@ -1,2 @@"));
  // A start above 4294967295 makes the whole header none; only an end computed for a title
  // saturates.
  EXPECT_FALSE(parse_hunk_header("@@ -99999999999,1 +1 @@"));
}

TEST(DiffLines, NumbersRowsOfAHunk) {
  const std::string diff =
      "diff --git a/f b/f\n"
      "index 1..2 100644\n"
      "--- a/f\n"
      "+++ b/f\n"
      "@@ -3,4 +3,4 @@ fn main() {\n"
      " keep\n"
      "-old\n"
      "+new\n"
      "\n"
      "\\ No newline at end of file\n"
      "+tail\n";
  const std::vector<DiffLine> expected = {
      row(Kind::HunkHeader, std::nullopt, std::nullopt, "@@ -3,4 +3,4 @@ fn main() {"),
      row(Kind::Context, 3, 3, "keep"),
      row(Kind::Removed, 4, std::nullopt, "old"),
      row(Kind::Added, 4, std::nullopt, "new"),
      row(Kind::Context, 5, 5, ""),
      row(Kind::Added, 6, std::nullopt, "tail"),
  };
  EXPECT_EQ(parse_diff_lines(diff), expected);
}

TEST(DiffLines, UnparsableHeaderStillOpensAHunk) {
  // With no ranges to read, both counters start at 0. The row is still kept, since the "@@" line
  // has opened the hunk.
  const auto rows = parse_diff_lines("@@ broken @@\n x\n");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].kind, Kind::HunkHeader);
  EXPECT_EQ(rows[1], row(Kind::Context, 0, 0, "x"));
  EXPECT_TRUE(parse_diff_lines("").empty());
  EXPECT_TRUE(parse_diff_lines("diff --git a/x b/x\n--- a/x\n").empty());
}

TEST(DiffLines, ParsesRealGitDiffOfTwoHunks) {
  testing::GitTestRepo repo;
  std::string before;
  for (int i = 1; i <= 30; ++i) before += "line " + std::to_string(i) + "\n";
  repo.write("f.txt", before);
  repo.commit_all("base");
  std::string after = before;
  after.replace(after.find("line 2\n"), 7, "line two\n");
  after += "line 31";  // no final newline
  repo.write("f.txt", after);
  const std::string diff = repo.git({"diff", "--no-color", "--no-ext-diff", "--", "f.txt"});

  const auto rows = parse_diff_lines(diff);
  std::vector<DiffLine> changed;
  int headers = 0;
  for (const auto& r : rows) {
    if (r.kind == Kind::HunkHeader) ++headers;
    if (r.kind == Kind::Added || r.kind == Kind::Removed) changed.push_back(r);
  }
  EXPECT_EQ(headers, 2);
  const std::vector<DiffLine> expected = {
      row(Kind::Removed, 2, std::nullopt, "line 2"),
      row(Kind::Added, 2, std::nullopt, "line two"),
      row(Kind::Added, 31, std::nullopt, "line 31"),
  };
  EXPECT_EQ(changed, expected);
  // Context rows carry matching numbers on both sides in this diff.
  for (const auto& r : rows) {
    // One line replaces one line and the other change is at the end, so old and new numbers stay
    // equal. Each line's text holds its own number, which checks the counting independently.
    if (r.kind == Kind::Context) {
      EXPECT_EQ(r.first, r.second);
      EXPECT_EQ(r.text, "line " + std::to_string(*r.first));
    }
  }
  EXPECT_NE(rows.back().kind, Kind::Context);
}

TEST(ShortenMiddle, KeepsHeadEllipsisAndTail) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += static_cast<char>('a' + i % 26);
  const std::string out = shorten_middle(text, 64);
  EXPECT_EQ(utf8_count(out), 64u);
  // For 64 the head is (64 - 1) / 2 = 31 characters, the ellipsis takes one and the tail gets the
  // other 32.
  EXPECT_EQ(out, text.substr(0, 31) + "\u2026" + text.substr(100 - 32));
  EXPECT_EQ(shorten_middle("short", 64), "short");
  // Characters, not bytes, are counted: no character is split.
  const std::string wide = "ääääääääää";  // 10 characters, 20 bytes
  EXPECT_EQ(shorten_middle(wide, 10), wide);
  EXPECT_EQ(shorten_middle(wide, 5), "ää\u2026ää");
}

TEST(CodeKeyword, IgnoresAsciiCase) {
  EXPECT_TRUE(is_code_keyword("Function"));
  EXPECT_TRUE(is_code_keyword("protected"));
  EXPECT_FALSE(is_code_keyword("parse"));
}

}  // namespace
}  // namespace mossvane
