/*
 * Checks edit matching from three sides: a table of hand-made cases that covers the three stages
 * and the refusals, a random comparison of the exact stage with a simple replacement loop, and
 * word-for-word checks of the messages and reports. Every call works on strings in memory, so no
 * files or shared state are involved and the tests can run in any order. The last test covers the
 * text helpers that the matching and the reports rest on.
 */
#include "tools/edit/edit_match.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tools/edit/edit_text.hpp"

namespace mossvane {
namespace {

// Rows are filled by position, so a new field in the middle would shift the values of every row in
// the table.
struct StageRow {
  // Becomes part of the test's name, so it has to be unique in the table and made of letters,
  // digits and underscores.
  const char* name;
  std::string content;
  std::string old_string;
  std::string new_string;
  bool replace_all;
  // Expected outcome; `failure` non-empty means the edit must fail with it.
  std::string new_content;
  std::string inserted;
  std::uint64_t count;
  bool exact;
  std::string failure;
};

class EditStages : public ::testing::TestWithParam<StageRow> {};

TEST_P(EditStages, MatchesAsSpecified) {
  const StageRow& row = GetParam();
  auto outcome = apply_string_edit(row.content, row.old_string, row.new_string, row.replace_all);
  // A failing row is judged by its full message alone; its remaining expected fields are never
  // looked at.
  if (!row.failure.empty()) {
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().text(), row.failure);
    return;
  }
  ASSERT_TRUE(outcome.has_value()) << outcome.error().text();
  EXPECT_EQ(outcome->new_content, row.new_content);
  EXPECT_EQ(outcome->inserted, row.inserted);
  EXPECT_EQ(outcome->count, row.count);
  // Shows which kind of stage matched: without it, an exact match that slipped into a tolerant
  // stage could still give the right text.
  EXPECT_EQ(outcome->exact, row.exact);
}

// Shared by the exact and the line-by-line refusal, since the wording must not depend on the stage
// that counted.
const std::string kTwice =
    "old_string appears 2 times. Pass replace_all:true or extend old_string to make it unique.";

// In "non_overlapping" the second possible start of "aa" overlaps the first, so there is one match
// and no refusal. In "trailing_space_crlf" the pattern loses its final LF, the span ends after "y
// = 2;", and the CR LF before "z" survives from the file, while the break inside "q\nr" is
// converted. "indent_counts" fails on a tab against two spaces, yet the hint still finds the line,
// because the anchor is compared with both ends trimmed.
INSTANTIATE_TEST_SUITE_P(
    Table, EditStages,
    ::testing::Values(
        StageRow{"exact_single", "int a = 1;\nint b = 2;\n", "a = 1", "a = 10", false,
                 "int a = 10;\nint b = 2;\n", "a = 10", 1, true, ""},
        StageRow{"exact_twice_refused", "x x", "x", "y", false, "", "", 0, false, kTwice},
        StageRow{"exact_twice_all", "x x", "x", "y", true, "y y", "y", 2, true, ""},
        StageRow{"non_overlapping", "aaa", "aa", "b", false, "ba", "b", 1, true, ""},
        StageRow{"empty_old", "abc", "", "x", false, "", "", 0, false, "old_string cannot be empty"},
        StageRow{"empty_new_deletes", "keep drop keep", " drop", "", false, "keep keep", "", 1, true, ""},
        // Stage 2: the file has CR LF, the model wrote LF.
        StageRow{"crlf_file_lf_old", "a\r\nb\r\n", "a\nb", "x\ny", false, "x\r\ny\r\n", "x\r\ny", 1, false,
                 ""},
        // Stage 2 on a LF file: the model's CR LF pairs become LF.
        StageRow{"lf_file_crlf_old", "a\nb\n", "a\r\nb", "x\r\ny", false, "x\ny\n", "x\ny", 1, false, ""},
        // Stage 3: trailing blanks in the file are replaced with the rest.
        StageRow{"trailing_space", "x = 1;   \ny = 2;\n", "x = 1;\ny = 2;", "z", false, "z\n", "z", 1, false,
                 ""},
        StageRow{"trailing_space_crlf", "x = 1;  \r\ny = 2;\r\nz\r\n", "x = 1;\ny = 2;\n", "q\nr", false,
                 "q\r\nr\r\nz\r\n", "q\r\nr", 1, false, ""},
        // A stage 3 match ending on an empty line ends before that line's
        // break.
        StageRow{"stage3_empty_last_line", "a  \n\nb\n", "a\n\n", "X", false, "X\nb\n", "X", 1, false, ""},
        StageRow{"stage3_twice_back_to_back", "f( 1 ) \ng()\nf( 1 ) \ng()\n", "f( 1 )\ng()", "h", true,
                 "h\nh\n", "h", 2, false, ""},
        StageRow{"stage3_twice_refused", "f( 1 ) \ng()\nf( 1 ) \ng()\n", "f( 1 )\ng()", "h", false, "", "", 0,
                 false, kTwice},
        // Leading white space is never ignored.
        StageRow{
            "indent_counts", "\tfoo(1);\n", "  foo(1);", "bar", false, "", "", 0, false,
            "old_string not found. Tried to replace:\n  foo(1);\n\nA line matching \"foo(1);\" IS in the "
            "file "
            "near line 1, but the surrounding text differs from your old_string. Current content "
            "\xE2\x80\x94 "
            "copy it EXACTLY into a corrected old_string (no re-Read needed):\n    1\xE2\x94\x82\tfoo(1);"}),
    [](const ::testing::TestParamInfo<StageRow>& info) { return std::string(info.param.name); });

// Non-overlapping left-to-right replacement, the obvious way.
std::string naive_replace_all(std::string text, const std::string& from, const std::string& to,
                              std::size_t& n) {
  std::string out;
  std::size_t pos = 0;
  n = 0;
  while (true) {
    std::size_t at = text.find(from, pos);
    if (at == std::string::npos) break;
    out.append(text, pos, at - pos);
    out += to;
    // Continuing after the whole match is what excludes overlaps. `from` must not be empty, or the
    // loop would never end; the caller skips such needles.
    pos = at + from.size();
    ++n;
  }
  // The rest after the last match; with no match at all, this is the whole text.
  out.append(text, pos, std::string::npos);
  return out;
}

TEST(EditStagesProperty, ExactStageEqualsNaiveReplace) {
  // The fixed seed repeats the same cases on each run with the same standard library, so a failure
  // can be reproduced.
  std::mt19937 rng(20240611);
  // A small alphabet so that needles occur often, overlapping included.
  const std::string alphabet = "ab \n\t;";
  // Length 0 is possible, which brings in empty contents and empty replacements, the latter being
  // plain deletions.
  auto random_text = [&](std::size_t max_len) {
    std::uniform_int_distribution<std::size_t> len(0, max_len);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string s(len(rng), ' ');
    for (auto& c : s) c = alphabet[pick(rng)];
    return s;
  };
  int compared = 0;
  for (int round = 0; round < 5000; ++round) {
    std::string content = random_text(60);
    std::string needle = random_text(4);
    // An empty needle is refused outright, and one that does not occur would go on to the tolerant
    // stages, which the simple loop does not model.
    if (needle.empty() || content.find(needle) == std::string::npos) continue;
    std::string replacement = random_text(5);
    std::size_t n = 0;
    std::string expected = naive_replace_all(content, needle, replacement, n);

    auto all = apply_string_edit(content, needle, replacement, true);
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->new_content, expected)
        << "content=" << quoted_literal(content) << " needle=" << quoted_literal(needle);
    EXPECT_EQ(all->count, n);
    EXPECT_TRUE(all->exact);
    EXPECT_EQ(all->inserted, replacement);

    // The same input without `replace_all` must give the same text for a single match and
    // otherwise name the exact number of matches.
    auto single = apply_string_edit(content, needle, replacement, false);
    if (n == 1) {
      ASSERT_TRUE(single.has_value());
      EXPECT_EQ(single->new_content, expected);
    } else {
      ASSERT_FALSE(single.has_value());
      EXPECT_EQ(single.error().text(),
                "old_string appears " + std::to_string(n) +
                    " times. Pass replace_all:true or extend old_string to make it unique.");
    }
    ++compared;
  }
  // Guards against a test that passes by skipping: if a change to the alphabet or the lengths made
  // hits rare, this would fail.
  EXPECT_GT(compared, 1000);
}

TEST(EditNotFound, HintNamesTheNearestLineOrSaysItIsGone) {
  std::string file;
  // Twelve numbered lines leave room on both sides of the hit, so neither end of the file cuts the
  // window short.
  for (int i = 1; i <= 12; ++i) file += "line " + std::to_string(i) + " of the file\n";

  // Anchor found by containment at index 5; three lines of old_string
  // show lines 4..10 (L-2 .. L+m+2).
  auto near = apply_string_edit(file, "ab\nline 6 of the\nzzz", "x", false);
  ASSERT_FALSE(near.has_value());
  std::string snippet;
  for (int i = 4; i <= 10; ++i) {
    char num[8];
    // Five columns and the terminating zero fit into eight bytes for these small numbers.
    std::snprintf(num, sizeof num, "%5d", i);
    snippet +=
        std::string(i > 4 ? "\n" : "") + num + "\xE2\x94\x82line " + std::to_string(i) + " of the file";
  }
  EXPECT_EQ(near.error().text(),
            "old_string not found. Tried to replace:\nab\nline 6 of the\nzzz\n\nA line matching \"line 6 of "
            "the\" IS "
            "in the file near line 6, but the surrounding text differs from your old_string. Current content "
            "\xE2\x80\x94 copy it EXACTLY into a corrected old_string (no re-Read needed):\n" +
                snippet);

  // An exact trimmed match wins over an earlier containing line.
  auto exact_line = apply_string_edit("xx line 2 of the file xx\n  line 2 of the file\nend\n",
                                      "line 2 of the file\nQ", "x", false);
  ASSERT_FALSE(exact_line.has_value());
  EXPECT_NE(exact_line.error().text().find("near line 2,"), std::string::npos);

  // Anchor at the first line: the snippet starts at line 1 and stops at
  // the last line.
  auto first = apply_string_edit("alpha\nbeta\n", "alph\nQQ", "x", false);
  // The anchor "alph" has exactly four bytes, the shortest length accepted, and is found inside
  // "alpha" by the second pass.
  ASSERT_FALSE(first.has_value());
  EXPECT_NE(first.error().text().find("near line 1,"), std::string::npos);
  EXPECT_NE(first.error().text().find("    1\xE2\x94\x82"
                                      "alpha\n    2\xE2\x94\x82"
                                      "beta"),
            std::string::npos);
  // The line break at the end of the file must not show up as an empty third line.
  EXPECT_EQ(first.error().text().find("    3"), std::string::npos);

  auto gone = apply_string_edit(file, "nowhere to be seen", "x", false);
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().text(),
            "old_string not found. Tried to replace:\nnowhere to be seen\n\nNo line matching \"nowhere to be "
            "seen\" "
            "is in the file \xE2\x80\x94 it may already have changed. Read the file to find the current text "
            "before "
            "retrying.");

  // No line of old_string has four bytes: the text ends after the preview.
  auto short_lines = apply_string_edit(file, " ab \nxyz", "x", false);
  // After trimming, the lines have two and three bytes, so there is no anchor and neither of the
  // two hints is added.
  ASSERT_FALSE(short_lines.has_value());
  EXPECT_EQ(short_lines.error().text(), "old_string not found. Tried to replace:\n ab \nxyz");

  // Previews keep 200 characters (not bytes); anchors 60.
  std::string long_old(300, 'q');
  // With 300 characters both cuts show in one message: 200 in the preview, 60 in the quoted
  // anchor.
  auto long_preview = apply_string_edit(file, long_old, "x", false);
  ASSERT_FALSE(long_preview.has_value());
  EXPECT_EQ(long_preview.error().text(),
            "old_string not found. Tried to replace:\n" + std::string(200, 'q') + "\n\nNo line matching \"" +
                std::string(60, 'q') +
                "\" is in the file \xE2\x80\x94 it may already have changed. Read the "
                "file to find the current text before retrying.");
  std::string wide;
  for (int i = 0; i < 250; ++i) wide += "\xC3\xA9";  // é, two bytes each
  auto wide_preview = apply_string_edit(file, wide, "x", false);
  ASSERT_FALSE(wide_preview.has_value());
  // 200 characters of two bytes each make 400 bytes; a cut by bytes would keep just 100 of them.
  const std::string head = "old_string not found. Tried to replace:\n" + wide.substr(0, 400) + "\n\nNo line";
  EXPECT_EQ(wide_preview.error().text().substr(0, head.size()), head);
}

TEST(EditReports, DiffLinesCapAtForty) {
  std::vector<std::string> owned;
  // The views made below point into these strings, so the vector has to outlive them and must not
  // grow afterwards.
  for (int i = 0; i < 45; ++i) owned.push_back("l" + std::to_string(i));
  std::vector<std::string_view> lines(owned.begin(), owned.end());
  std::string out;
  append_diff_lines(out, '+', lines);
  auto rows = text_lines(out);
  // 45 lines give 40 signed lines and one closing note, whose number is 45 - 40 = 5.
  ASSERT_EQ(rows.size(), 41u);
  EXPECT_EQ(rows[0], "+ l0");
  EXPECT_EQ(rows[39], "+ l39");
  EXPECT_EQ(rows[40], "+ ... (5 more)");
  std::string none;
  append_diff_lines(none, '-', {});
  EXPECT_EQ(none, "");
}

TEST(EditReports, MultiEditSummaryCountsLinesOfEveryItem) {
  // Removed: "a", "b" and "d" make 3. Added: "c", "e" and "f" make 3 as well. The final line
  // breaks add no empty line, and the CR LF pairs leave no CR in the listing.
  std::vector<AppliedEdit> edits = {{"a\nb\n", "c"}, {"d", "e\r\nf\r\n"}};
  EXPECT_EQ(
      multi_edit_summary("src/x.rs", edits, 10, 12),
      "MultiEdit: applied 2 edit(s) to src/x.rs (+3 -3, 10 -> 12 bytes)\n@@ edit 1\n- a\n- b\n+ c\n@@ edit "
      "2\n- d\n+ e\n+ f\n");
  // A single item has no "@@ edit" header, as there is nothing to tell apart.
  EXPECT_EQ(multi_edit_summary("a", {{"x", "y"}}, 1, 1),
            "MultiEdit: applied 1 edit(s) to a (+1 -1, 1 -> 1 bytes)\n- x\n+ y\n");
}

TEST(EditReports, MissingPathListsReceivedKeysInOrder) {
  // The keys are deliberately out of alphabetical order, so a JSON type that sorted its members
  // would fail here.
  auto args = parse_json(R"({"zeta": 1, "alpha": "x", "content": ""})");
  ASSERT_TRUE(args.has_value());
  EXPECT_EQ(missing_path_message("Write", *args),
            "Write: missing file_path (received arg keys: [zeta, alpha, content])");
  // Arguments that are not an object still give a complete message with an empty list instead of
  // an error.
  EXPECT_EQ(missing_path_message("Edit", Json::array()), "Edit: missing file_path (received arg keys: [])");
  EXPECT_EQ(missing_path_message("Read", Json::object()), "Read: missing file_path (received arg keys: [])");
}

TEST(EditText, LineEndingsAndQuoting) {
  // An LF that already has its CR is left alone, so converting twice does not double the CR.
  EXPECT_EQ(with_line_endings("a\nb\r\nc", true), "a\r\nb\r\nc");
  // In the other direction a CR goes only when an LF follows; the lone one before "c" stays, just
  // as in the matching.
  EXPECT_EQ(with_line_endings("a\r\nb\rc\n", false), "a\nb\rc\n");
  EXPECT_TRUE(file_uses_crlf("x\r\n"));
  // The CR and the LF are both present but not next to each other, which does not make a CR LF
  // file.
  EXPECT_FALSE(file_uses_crlf("x\r y\n"));
  EXPECT_EQ(quoted_literal("say \"hi\"\t\\ \x01"), "\"say \\\"hi\\\"\\t\\\\ \\u{1}\"");
  // The no-break space counts as white space too, so a pasted one at a line's end cannot prevent a
  // match.
  EXPECT_EQ(trim_unicode_end("x \xC2\xA0\t"), "x");
  EXPECT_EQ(trim_unicode("\xE3\x80\x80 y\xE2\x80\x83"), "y");
  // `text_lines` leaves out the empty rest after a final line break, which suits counting and
  // display, while `lf_pieces` keeps it as a third piece, which the line offsets of the third
  // stage need.
  EXPECT_EQ(text_lines("a\r\nb\n").size(), 2u);
  EXPECT_EQ(lf_pieces("a\r\nb\n").size(), 3u);
  // Even an empty text has one piece, so the third stage always has at least one expected line,
  // and its step of `s` lines is never zero.
  EXPECT_EQ(lf_pieces("").size(), 1u);
}

}  // namespace
}  // namespace mossvane
