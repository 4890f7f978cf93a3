/*
 * Tests the parser and the functions that read its parts, in three groups: which lines count as
 * numbered, how the text around the numbers is sorted, and what the two marker lines switch on.
 */
#include "tool_cards/read_card.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mossvane {
namespace {

TEST(ReadCard, NumberedLinesNeedATabAndA32BitNumber) {
  struct Row {
    const char* line;
    std::optional<std::uint32_t> number;
    std::string_view text;
  };
  // The text keeps its indentation after the tab, while the number may be indented and carry a
  // "+". 4294967295 is the largest number taken; with one more the line is plain text.
  const Row rows[] = {
      {"12\t    int x = 1;", 12, "    int x = 1;"},
      {"  +7\tplus", 7, "plus"},
      {"4294967295\tmax", 4294967295u, "max"},
      {"4294967296\tover", std::nullopt, ""},
      {"-3\tminus", std::nullopt, ""},
      {"+\tbare", std::nullopt, ""},
      {"12 int x = 1;", std::nullopt, ""},
  };
  for (const Row& row : rows) {
    const ReadResultParts p = parse_read_result(row.line);
    if (row.number) {
      ASSERT_EQ(p.numbered.size(), 1u) << row.line;
      EXPECT_EQ(p.numbered[0].number, *row.number);
      EXPECT_EQ(p.numbered[0].text, row.text);
    } else {
      EXPECT_TRUE(p.numbered.empty()) << row.line;
      // A refused line must not vanish: with no numbered line before it, it lands in the preamble.
      EXPECT_EQ(p.preamble.size(), 1u) << row.line;
    }
  }
}

TEST(ReadCard, TrailersPreambleAndTheSymbolHeader) {
  // The "[showed" line is a trailer although it stands before the numbers, "note" in the same
  // place is preamble, and "after" is a trailer because numbers came before it.
  const ReadResultParts p = parse_read_result(
      "src/lib.c:10 (lines 10-40) \u2014 symbol `parse`\r\n[showed lines 1-200 of 950]\nnote\n\n"
      "10\tint parse() {\n11\t}\n\u2026 more\nafter\n");
  ASSERT_TRUE(p.symbol_header);
  EXPECT_EQ(p.preamble, (std::vector<std::string_view>{"note"}));
  EXPECT_EQ(p.trailer,
            (std::vector<std::string_view>{"[showed lines 1-200 of 950]", "\u2026 more", "after"}));
  EXPECT_EQ(read_trailer_shown(p.trailer[0]), "showed lines 1-200 of 950");
  const ReadCardHeading h = read_card_heading(p, "ReadSymbol");
  EXPECT_EQ(h.title, "parse");
  EXPECT_EQ(h.subtitle, "src/lib.c:10 \u00b7 lines 10-40");
  EXPECT_EQ(read_card_link_path(p), "src/lib.c");

  const ReadResultParts plain = parse_read_result("1\ta\n2\tb\n");
  const ReadCardHeading ph = read_card_heading(plain, "Read");
  EXPECT_EQ(ph.title, "Read");
  EXPECT_EQ(ph.subtitle, "2 lines");
  // No symbol header means no link path, even with numbered lines present.
  EXPECT_FALSE(read_card_link_path(plain));
}

TEST(ReadCard, OutlineAndRecallModes) {
  std::string text = "big.c is long.\nOutline \u2014 read a section with offset\n";
  // Thirteen entries, one more than kReadOutlineRows, show that the parser itself does not cap the
  // outline.
  for (int i = 1; i <= 13; ++i) text += "  " + std::to_string(i * 10) + ": fn" + std::to_string(i) + "\n";
  // In the outline a line without a number goes to the trailer; after the recall marker a line
  // without "- " is dropped.
  text += "not an entry\n\n\u2014 Proactive recall:\n- [fact] keep it small (mem_1)\nignored\n- second\n";
  const ReadResultParts p = parse_read_result(text);
  ASSERT_EQ(p.outline.size(), 13u);
  EXPECT_EQ(p.outline[3].number, 40u);
  EXPECT_EQ(p.outline[3].text, "fn4");
  EXPECT_EQ(p.trailer, (std::vector<std::string_view>{"not an entry"}));
  EXPECT_EQ(p.recall, (std::vector<std::string_view>{"[fact] keep it small (mem_1)", "second"}));
  EXPECT_EQ(p.preamble, (std::vector<std::string_view>{"big.c is long."}));
}

}  // namespace
}  // namespace mossvane
