/*
 * Feeds short literal tool answers to the search, file-list and repo-map parsers and checks how
 * each line is sorted into hits, paths, details or notes. The same parse then goes on to the form,
 * grouping and summary functions, so these tests also fix what those read from it. The parsed
 * fields are views, so text built at run time stays in a named string while they are checked.
 */
#include "tool_cards/search_card.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mossvane {
namespace {

TEST(SearchCard, HitLines) {
  struct Row {
    const char* line;
    bool hit;
    std::string_view path;
    std::uint32_t number;
    std::string_view text;
    bool def;
  };
  const Row rows[] = {
      {"src/lib.c:12:    int x = 1;", true, "src/lib.c", 12, "    int x = 1;", false},
      {"C:\\work\\a.c:7:x", true, "C:\\work\\a.c", 7, "x", false},
      {"src/a.c:40 [def]: void run()  ", true, "src/a.c", 40, " void run()", true},
      {"notes:12abc", false, "", 0, "", false},
      {"a.txt:3", true, "a.txt", 3, "", false},
      {"big.c:4294967295:ok", true, "big.c", 4294967295u, "ok", false},
      {"big.c:4294967296", false, "", 0, "", false},
      {"big.c:4294967296:x:5:later", true, "big.c:4294967296:x", 5, "later", false},
  };
  for (const Row& row : rows) {
    const SearchHits h = parse_search_hits(row.line);
    ASSERT_EQ(h.hits.size(), row.hit ? 1u : 0u) << row.line;
    if (!row.hit) {
      // With no hit in the answer, a plain line counts as preamble, not trailer.
      EXPECT_EQ(h.preamble.size(), 1u);
      continue;
    }
    EXPECT_EQ(h.hits[0].path, row.path) << row.line;
    EXPECT_EQ(h.hits[0].line, row.number) << row.line;
    // Only trailing white space goes; the indentation of the matched line stays in the text.
    EXPECT_EQ(h.hits[0].text, row.text) << row.line;
    EXPECT_EQ(h.hits[0].is_definition, row.def) << row.line;
  }
}

TEST(SearchCard, GrepForms) {
  struct Row {
    const char* text;
    GrepForm form;
  };
  // One line with a colon after its number makes the whole answer Hits, even when another line
  // looks like a count.
  const Row rows[] = {
      {"src/a.c:3\r\nsrc/b.c:5\r\n", GrepForm::Counts},
      {"a.c:3:foo\nb.c:2", GrepForm::Hits},
      // A matched empty line is a hit, never a count.
      {"a.c:3:\nb.c:2", GrepForm::Hits},
      {"src/a.c\nsrc/b.c\n", GrepForm::FileList},
      {"No matches.", GrepForm::Message},
      {"", GrepForm::Message},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(grep_form(parse_search_hits(row.text), row.text), row.form) << row.text;
  }
  EXPECT_EQ(grep_count_summary(parse_search_hits("src/a.c:3\nsrc/b.c:5")), "8 matches in 2 files");
  // The sum wraps: 4294967295 + 2 is 4294967297, which leaves 1 in 32 bits.
  EXPECT_EQ(grep_count_summary(parse_search_hits("a:4294967295\nb:2")), "1 matches in 2 files");
}

TEST(SearchCard, GroupsAndNotes) {
  std::string text = "Found in 1 file:\n";
  // 61 hits is one more than kGroupedHits, so the group stops at 60 while the summary still counts
  // 61.
  for (int i = 1; i <= 61; ++i) text += "a.c:" + std::to_string(i) + ":x\n";
  text += "scan capped\n";
  const SearchHits h = parse_search_hits(text);
  const std::vector<HitGroup> g = group_search_hits(h);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0].hits.size(), 60u);
  EXPECT_EQ(search_hits_summary("Grep", h, g.size()), "61 hits in 1 file");
  EXPECT_EQ(h.preamble, (std::vector<std::string_view>{"Found in 1 file:"}));
  EXPECT_EQ(h.trailer, (std::vector<std::string_view>{"scan capped"}));

  // The two a.c hits are not adjacent, so they form separate groups: a.c, b.c, a.c.
  const SearchHits three = parse_search_hits("a.c:1:x\nb.c:2:y\na.c:3:z");
  EXPECT_EQ(group_search_hits(three).size(), 3u);
  // A space after the number also makes a hit, as in "a.c:1 x".
  EXPECT_EQ(search_hits_summary("Symbols", parse_search_hits("a.c:1 x\nb.c:2 y"), 2), "2 symbols in 2 files");
}

}  // namespace
}  // namespace mossvane

namespace mossvane {
namespace {

TEST(FileListCard, PathsAndNotes) {
  const FileListLines l =
      classify_file_list("  src/a.c \r\n\nmy file.c\nsrc/b.c\n(results truncated at 45)\n");
  EXPECT_EQ(l.paths, (std::vector<std::string_view>{"src/a.c", "src/b.c"}));
  EXPECT_EQ(l.notes, (std::vector<std::string_view>{"my file.c", "(results truncated at 45)"}));
}

}  // namespace
}  // namespace mossvane

namespace mossvane {
namespace {

TEST(RepoMapCard, FilesDetailsAndNotes) {
  // An indented line before the first file has no owner and is dropped. A space or a tab marks a
  // detail, the colon after a file name is removed, and a line with inner spaces is a note.
  const RepoMapParse p = parse_repo_map(
      "  dropped detail\nMap of 2 files:\nSecond note\nsrc/a.c:\n  fn main (line 3)\n\tstruct S\nsrc/b.c\n"
      "see src/a.c for more\n");
  ASSERT_EQ(p.files.size(), 2u);
  EXPECT_EQ(p.files[0].path, "src/a.c");
  EXPECT_EQ(p.files[0].details, (std::vector<std::string_view>{"fn main (line 3)", "struct S"}));
  EXPECT_EQ(p.files[1].path, "src/b.c");
  EXPECT_EQ(p.leading, (std::vector<std::string_view>{"Map of 2 files:", "Second note"}));
  EXPECT_EQ(p.trailing, (std::vector<std::string_view>{"see src/a.c for more"}));
}

// A card with nothing to list says what the tool said before its list, or
// its whole answer when it said nothing else.
TEST(EmptyCardNote, JoinsTheLeadingLinesOrFallsBackToTheTrimmedAnswer) {
  EXPECT_EQ(empty_card_note({"No matches", "for \"x\"."}, "ignored"), "No matches for \"x\".");
  // The no-break space is trimmed too, so the trimming covers more than ASCII blanks.
  EXPECT_EQ(empty_card_note({}, "  \u00a0No files found.\n"), "No files found.");
  EXPECT_EQ(empty_card_note({}, ""), "");
}

}  // namespace
}  // namespace mossvane
