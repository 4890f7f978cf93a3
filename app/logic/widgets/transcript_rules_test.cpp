/*
 * Checks the transcript rules with fixed inputs and expected results, mostly at the points where a
 * rule changes its answer. Rules with many cases use local tables whose loop attaches the case's
 * name or input to a failure, so a new case is one more row. Times are passed in as plain numbers,
 * so no test waits or reads a clock. Floating-point results are compared with a tolerance, while
 * integers, colours and texts must match exactly.
 */
#include "widgets/transcript_rules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "base/utf8.hpp"

namespace mossvane {
namespace {

TEST(TableRules, CellWidthEstimates) {
  // One character is assumed for an empty cell, and 7.2 + 18 = 25.2 is raised to 72.
  EXPECT_FLOAT_EQ(estimate_cell_width(""), 72);
  EXPECT_FLOAT_EQ(estimate_cell_width("12345678901234567890"), 162);
  // 56 × 7.2 + 18 = 421.2 is just over the cap; 55 characters would give 414 and miss it.
  EXPECT_FLOAT_EQ(estimate_cell_width(std::string(56, 'x')), 420);
  // Both sides sit at the minimum of 72. If the markup were counted, the ten characters on the
  // left would give 90, so the check still tells the two apart.
  EXPECT_FLOAT_EQ(estimate_cell_width("**[a](b)**"), estimate_cell_width("ab"));
  // Characters, not bytes.
  EXPECT_FLOAT_EQ(estimate_cell_width("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"),
                  estimate_cell_width("eeeeeeeeee"));
}

// The cases sit on both sides of each threshold: the 8 units of slack, the 110 per column and the
// limits of three and five columns.
TEST(TableRules, LayoutChoice) {
  const std::vector<std::string> two = {"a", "b"};
  const std::vector<std::string> three = {"a", "b", "c"};
  const std::vector<std::string> five = {"a", "b", "c", "d", "e"};
  struct Case {
    const char* name;
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    float avail;
    TableLayout expected;
  };
  const std::vector<std::string> wide_row(3, std::string(60, 'x'));
  const std::vector<std::string> mid_row(3, std::string(20, 'x'));  // 162 each, 510 in all
  // Two cells of 420 overflow 200 but are too few columns for Wide, and 200 / 2 = 100 is under
  // 110, so they stack. Five columns of 72 with four gaps make 408, which fits 1000 and stacks,
  // but exceeds 308 and goes Wide. For the 510 total, 502 + 8 is equal and therefore not over,
  // while 501 + 8 is.
  const Case cases[] = {
      {"two columns fit", two, {}, 400, TableLayout::Grid},
      {"two narrow columns stack, never scroll",
       two,
       {{std::string(60, 'x'), std::string(60, 'x')}},
       200,
       TableLayout::Stacked},
      {"five columns stack when they fit", five, {}, 1000, TableLayout::Stacked},
      {"three wide columns scroll", three, {wide_row}, 600, TableLayout::Wide},
      {"total within avail + 8 is not wide", three, {mid_row}, 502, TableLayout::Grid},
      {"total past avail + 8 is wide", three, {mid_row}, 501, TableLayout::Wide},
      {"five too wide scroll", five, {}, 300, TableLayout::Wide},
  };
  for (const Case& c : cases)
    EXPECT_EQ(measure_table(c.header, c.rows, c.avail).layout, c.expected) << c.name;
  // The row has two cells for three columns, so the last column is measured from its header alone.
  // The 24 is two gaps of 12.
  const TableMeasure m = measure_table(three, {{"x", std::string(20, 'y')}}, 800);
  EXPECT_FLOAT_EQ(m.column_widths[1], 162);
  EXPECT_FLOAT_EQ(m.total, 72 + 162 + 72 + 24);
}

TEST(OutputLines, VisibleRowRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::uint64_t n;
    double top, bottom, h;
    RowRange expected;
  };
  // The unusable heights must give an empty range before any division. For the negative viewport,
  // the ceiling of -10 / 18 is minus zero, which passes e >= 0 and still ends at 4. Past the end,
  // 9000 / 18 - 4 = 496 is cut to 10, and the end is raised to match.
  const Case cases[] = {
      {"no rows", 0, 0, 500, 18, {0, 0}},
      {"zero height", 100, 0, 500, 0, {0, 0}},
      {"negative height", 100, 0, 500, -1, {0, 0}},
      {"NaN height", 100, 0, 500, nan, {0, 0}},
      {"rows 100-112", 5000, 1800, 2016, 18, {96, 116}},
      {"bounded by n", 110, 1800, 2016, 18, {96, 110}},
      {"top of the list", 5000, 0, 180, 18, {0, 14}},
      {"negative viewport", 5000, -50, -10, 18, {0, 4}},
      {"NaN viewport", 5000, nan, nan, 18, {0, 4}},
      {"infinite bottom", 5000, 0, inf, 18, {0, 4}},
      {"scrolled past the end", 10, 9000, 9500, 18, {10, 10}},
  };
  for (const Case& c : cases) EXPECT_EQ(visible_row_range(c.n, c.top, c.bottom, c.h), c.expected) << c.name;
}

TEST(OutputLines, ColourRules) {
  const Rgba err = rgb(1, 0, 0), normal = rgb(0, 0, 1);
  // The leading spaces are trimmed, and the prefix decides although both stderr flags are off.
  EXPECT_EQ(shell_line_colour("  Error: x", false, false, err, normal), err);
  EXPECT_EQ(shell_line_colour("error: x", false, true, err, normal), err);
  EXPECT_EQ(shell_line_colour("warn", true, false, err, normal), normal);
  EXPECT_EQ(shell_line_colour("warn", true, true, err, normal), err);
  // Only "error:" and "Error:" are recognised, so capitals throughout do not count.
  EXPECT_EQ(shell_line_colour("ERROR: x", false, true, err, normal), normal);

  const Rgba green = rgb(0, 200, 0), amber = rgb(200, 150, 0), red = rgb(200, 0, 0);
  struct Case {
    const char* text;
    Rgba expected;
  };
  // "OK  " trims to two bytes and loses the space its prefix needs, while "OK 1" is matched in the
  // four-byte branch. "make: exit 127" is red because it contains "exit 1".
  const Case cases[] = {
      {" PASS ", green},       {"OK 3 tests", green},   {"FAIL", red},
      {"2 FAILED", red},       {"make: exit 127", red}, {"Warning: slow", amber},
      {"warning: x", amber},   {"Warning:", amber},     {"==> building", scale_color(green, 0.9f)},
      {"some output", normal}, {"OK  ", normal},        {"all PASSED", green},
      {"OK 1", green},
  };
  for (const Case& c : cases)
    EXPECT_EQ(gate_line_colour(c.text, green, amber, red, normal), c.expected) << c.text;

  EXPECT_EQ(diff_line_kind("+"), OutputDiffKind::Added);
  // Only the first character counts, so a file header line is an added line here.
  EXPECT_EQ(diff_line_kind("+++ b/x"), OutputDiffKind::Added);
  EXPECT_EQ(diff_line_kind("-x"), OutputDiffKind::Removed);
  EXPECT_EQ(diff_line_kind(" x"), OutputDiffKind::Context);
  EXPECT_EQ(diff_line_kind(""), OutputDiffKind::Context);
}

TEST(Reveal, TimingsFollowTheTextLength) {
  EXPECT_DOUBLE_EQ(reveal_duration(10), 0.55);
  EXPECT_DOUBLE_EQ(reveal_duration(2), 0.5);
  EXPECT_DOUBLE_EQ(reveal_duration(1000), 2.2);
  EXPECT_EQ(reveal_count(10, 5.0, 5.0), 0u);
  // Half of the 0.55 s duration has passed, so half of the ten characters show.
  EXPECT_EQ(reveal_count(10, 5.0, 5.275), 5u);
  EXPECT_EQ(reveal_count(10, 0.0, 0.55), 10u);
  // 0.54 / 0.55 × 10 is about 9.8, and rounding down holds back the last character until the full
  // time is over.
  EXPECT_EQ(reveal_count(10, 0.0, 0.54), 9u);
  EXPECT_EQ(reveal_count(10, 5.0, 4.0), 0u);  // a clock before the start
  // The duration is capped at 2.2 s, so 1.1 s is half of it for 1000 characters.
  EXPECT_EQ(reveal_count(1000, 0.0, 1.1), 500u);
  EXPECT_EQ(reveal_count(1000, 0.0, 100.0), 1000u);
}

TEST(Reveal, ScrambleIsDeterministicAndMoves) {
  const std::string a = scramble_glyph_text(7, 5, 1.0);
  EXPECT_EQ(a, scramble_glyph_text(7, 5, 1.0));
  // Tick 48.5 is truncated to 48, so the text stays still between ticks.
  EXPECT_EQ(a, scramble_glyph_text(7, 5, 1.0 + 0.5 / 48.0));  // same 1/48 s tick
  EXPECT_EQ(utf8_count(a), 5u);
  // k = (7·40503 + 5·13 + 48)·2654435761 mod 2^32; the first glyph is k mod 46.
  const std::uint32_t k = (7u * 40503u + 5u * 13u + 48u) * 2654435761u;
  EXPECT_EQ(a.substr(0, 3), std::string(kScrambleAlphabet.substr((k % 46u) * 3, 3)));
  // Each further glyph subtracts the same constant from k, with unsigned wrap-around. Changing the
  // order or the constants in scramble_glyph_text breaks these two checks.
  const std::uint32_t k2 = k - 217768943u;
  EXPECT_EQ(a.substr(3, 3), std::string(kScrambleAlphabet.substr((k2 % 46u) * 3, 3)));
  std::set<std::string> seen;
  for (int tick = 0; tick < 20; ++tick) seen.insert(scramble_glyph_text(3, 4, tick / 48.0));
  // The bound is loose on purpose of the rule, which promises movement and not a different text at
  // every tick.
  EXPECT_GT(seen.size(), 10u);
  EXPECT_NE(scramble_glyph_text(3, 4, 2.0), scramble_glyph_text(4, 4, 2.0));
  EXPECT_EQ(scramble_glyph_text(1, 0, 1.0), "");
  // A negative time counts as tick 0 and still yields the full number of glyphs.
  EXPECT_EQ(utf8_count(scramble_glyph_text(1, 3, -5.0)), 3u);
  // The glyph index is taken modulo 46, so a shorter alphabet would let substr start past its end.
  EXPECT_EQ(utf8_count(kScrambleAlphabet), 46u);
}

TEST(Reveal, ScrambleColoursFadeToFortyFivePercent) {
  EXPECT_EQ(scramble_glyph_colour(0, 1), kGlyphGreen);
  EXPECT_EQ(scramble_glyph_colour(0, 5), (Rgba{86, 255, 128, 255}));
  // The last glyph has factor 0.45: 38.7, 114.75 and 57.6 round to 39, 115 and 58.
  EXPECT_EQ(scramble_glyph_colour(4, 5), (Rgba{39, 115, 58, 115}));
  // The middle glyph has factor 1 - 0.55 × 2 / 4 = 0.725, and 184.875 rounds to 185.
  EXPECT_EQ(scramble_glyph_colour(2, 5), (Rgba{62, 185, 93, 185}));
}

TEST(Reveal, LiveActionShineAndCursor) {
  EXPECT_FALSE(live_action_shine(0.5 * 2.6, 0, 100, 200).has_value());  // second half of the cycle
  // The limits 10 and 300 lie outside the band from 44.6 to 72.6, so no clipping affects the
  // result.
  const auto band = live_action_shine(0.19 * 2.6, 10, 100, 300);        // s = 0.5: centre at 10 + 50
  ASSERT_TRUE(band.has_value());
  EXPECT_NEAR(band->first, 60 - 15.4, 1e-3);
  EXPECT_NEAR(band->second, 60 + 12.6, 1e-3);
  EXPECT_TRUE(live_action_cursor_visible(0.1));
  // The phase is 0.6 + 0.009 = 0.609, in the hidden half of the blink.
  EXPECT_FALSE(live_action_cursor_visible(0.6 / 0.9 + 0.01));
}

TEST(Messages, BubbleGeometry) {
  struct Case {
    float avail, width, inset, space;
  };
  // At 150, 84 percent is only 126, so the minimum of 140 applies. Zero and negative widths are
  // treated as 1, which the bubble fills.
  const Case cases[] = {
      {120, 120, 0, 0}, {150, 140, 10, 10}, {1000, 840, 160, 160}, {0, 1, 0, 0}, {-5, 1, 0, 0}};
  for (const Case& c : cases) {
    const BubbleGeometry g = bubble_geometry(c.avail);
    EXPECT_FLOAT_EQ(g.width, c.width) << c.avail;
    EXPECT_FLOAT_EQ(g.inset, c.inset) << c.avail;
    EXPECT_FLOAT_EQ(g.inset_space, c.space) << c.avail;
  }
  // The inset rounding in 1/32 steps: 140.4 gives an inset of 0.4 (no
  // space); a 10.01 inset gives 10.
  EXPECT_FLOAT_EQ(bubble_geometry(140.4f).inset_space, 0.0f);
  // 10.01 × 32 = 320.32 rounds to 320, and 320 / 32 is 10.
  EXPECT_NEAR(bubble_geometry(150.01f).inset_space, 10.0f, 1e-4);
}

TEST(Messages, SummaryLabelsAndNotes) {
  EXPECT_EQ(status_row_summary_label("Prompt ended \u00B7 3 tools"), "Prompt ended");
  // The separator stands at the very start, so the label before it is empty and the default is
  // used.
  EXPECT_EQ(status_row_summary_label(" \u00B7 rest"), "Prompt finished");
  EXPECT_EQ(status_row_summary_label(""), "Prompt finished");
  EXPECT_EQ(status_row_summary_label("  completed  "), "completed");
  EXPECT_TRUE(note_keeps_text_colour("Mossvane restarted after an update"));
  EXPECT_FALSE(note_keeps_text_colour("Mossvane restart"));
  EXPECT_EQ(prompt_chip_text_colour(1.0f), rgb(200, 240, 212));
  // Opacity 0 is raised to 0.4, and alpha is scaled too: 212 × 0.4 = 84.8 gives 85, and 255 × 0.4
  // gives 102.
  EXPECT_EQ(prompt_chip_text_colour(0.0f), (Rgba{80, 96, 85, 102}));
}

TEST(Messages, RunStatusLook) {
  // The trailing dot leaves an empty part that is dropped, and "Completed" matches without regard
  // to case but keeps its capital in parts.
  const RunStatusLook done = run_status_look("Completed \u00B7 12 tools \u00B7 ");
  EXPECT_EQ(done.title, "Prompt finished");
  EXPECT_EQ(done.icon, 0xE184u);
  EXPECT_EQ(done.parts, (std::vector<std::string>{"Completed", "12 tools"}));
  EXPECT_EQ(run_status_look("").parts, (std::vector<std::string>{"completed"}));
  EXPECT_EQ(run_status_look("").title, "Prompt finished");
  EXPECT_EQ(run_status_look("Run failed \u00B7 x").title, "Prompt needs attention");
  EXPECT_EQ(run_status_look("Blocked by hook").colour, rgb(255, 107, 107));
  EXPECT_EQ(run_status_look("Stopped").title, "Prompt ended");
  EXPECT_EQ(run_status_look("Stopped").colour, rgb(255, 180, 84));
}

TEST(Chips, DocumentTexts) {
  // The size text uses the stored count of 12345, not the length of the one-character text. A
  // single line is left out of it.
  DocumentRecord pasted{"error.txt", "pasted/error.txt", DocumentSource::Paste, 12345, 1, std::string("x")};
  EXPECT_EQ(document_size_text(pasted), "12.3k chars");
  EXPECT_EQ(document_tag(pasted), "paste");
  pasted.line_count = 300;
  EXPECT_EQ(document_size_text(pasted), "12.3k chars \u00B7 300 lines");
  EXPECT_EQ(document_preview_text(pasted), "x");
  DocumentRecord file{"main.rs", "src/main.rs", DocumentSource::Workspace, 0, 0, std::nullopt};
  EXPECT_EQ(document_size_text(file), "workspace file");
  EXPECT_EQ(document_tag(file), "file");
  EXPECT_EQ(document_preview_text(file), "(workspace file @src/main.rs \u2014 contents load when you send)");
  // An external document without a count reads "document", yet shares the "file" tag with
  // workspace files, as only pasted ones differ.
  DocumentRecord external{"a.txt", "attached/a.txt", DocumentSource::External, 0, 0, std::nullopt};
  EXPECT_EQ(document_size_text(external), "document");
  EXPECT_EQ(document_tag(external), "file");
}

TEST(SmallBodies, ShortMemoryIdsAndTails) {
  EXPECT_EQ(short_memory_id("mem-0123456789ab"), "01234567");
  EXPECT_EQ(short_memory_id("abc"), "abc");
  // Three bytes after the dash are too few, so the id comes back with its prefix.
  EXPECT_EQ(short_memory_id("a-bcd"), "a-bcd");
  EXPECT_EQ(short_memory_id("a-12345678"), "12345678");
  EXPECT_EQ(short_memory_id("a-1234567\u00e9"), "a-1234567\u00e9");  // byte 8 inside a character
  EXPECT_EQ(short_memory_id(""), "");
  // "created with " is 13 bytes long, including the space at its end.
  EXPECT_EQ(text_tail("created with tool", 13), "tool");
  EXPECT_EQ(text_tail("abc", 3), "");
  EXPECT_EQ(text_tail("abc", 99), "");
  EXPECT_EQ(text_tail("\u00e9x", 1), "x");  // inside a character: the next one
  EXPECT_FLOAT_EQ(markdown_column_width(400, 600), 400);
  EXPECT_FLOAT_EQ(markdown_column_width(0, 600), 1);
  // A NaN maximum must be skipped, not compared, so the available width stands.
  EXPECT_FLOAT_EQ(markdown_column_width(300, std::numeric_limits<float>::quiet_NaN()), 300);
  EXPECT_EQ(code_copy_text("a\n\nb\n\n\n"), "a\n\nb");
}

TEST(Reasoning, HeaderTexts) {
  EXPECT_EQ(reasoning_title(true), "Thinking");
  EXPECT_EQ(reasoning_title(false), "Thought");
  EXPECT_FALSE(reasoning_elapsed_text(false, 0, std::nullopt, 10).has_value());
  EXPECT_EQ(reasoning_elapsed_text(false, 3, 1500, 10), "1.5s");
  // The live time, 10 - 8 = 2 s, takes precedence over the stored 1500 ms.
  EXPECT_EQ(reasoning_elapsed_text(true, 8.0, 1500, 10.0), "2.0s");
  EXPECT_EQ(reasoning_elapsed_text(true, 0, 1500, 10.0), "1.5s");
  // A negative start counts as no start, and with no stored duration nothing is shown.
  EXPECT_FALSE(reasoning_elapsed_text(true, -1, std::nullopt, 10.0).has_value());
  // The start lies after now, so the negative span is raised to zero.
  EXPECT_EQ(reasoning_elapsed_text(true, 20.0, std::nullopt, 10.0), "0ms");
  EXPECT_EQ(first_chars("\u00e9\u00e9\u00e9", 2), "\u00e9\u00e9");
}

TEST(Messages, RunStatusOutcomeByTheFirstPart) {
  struct Case {
    std::string_view text;
    std::string_view title;
    std::size_t parts;
  };
  // "completed with errors" misses the exact match and is caught by "error". "not sent" is
  // followed by "0ms", which names no declined cause, and its title stays the same. The empty text
  // still has one part, the "completed" put in its place.
  for (const Case& c : std::vector<Case>{
           {"COMPLETED \u00B7 end_turn \u00B7 4s", "Prompt finished", 3},
           {"done", "Prompt finished", 1},
           {"completed with errors \u00B7 x", "Prompt needs attention", 2},
           {"blocked by hook", "Prompt needs attention", 1},
           {"failed \u00B7 timeout", "Prompt needs attention", 2},
           {"cancelled \u00B7 3s", "Prompt ended", 2},
           {"sign-in needed", "Prompt ended", 1},
           {"not sent \u00B7 0ms", "Prompt not sent", 2},
           {"", "Prompt finished", 1},
       }) {
    SCOPED_TRACE(c.text);
    const RunStatusLook look = run_status_look(c.text);
    EXPECT_EQ(look.title, c.title);
    EXPECT_EQ(look.parts.size(), c.parts);
  }
}

}  // namespace
}  // namespace mossvane
