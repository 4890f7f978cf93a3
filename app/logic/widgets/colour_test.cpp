// Agent colour texts, sigil glyphs and the marker's geometry and hover line.
#include "widgets/colour.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

// Each case pins one rule of the parser: three digits, a non-digit, empty text, seven digits and a
// non-ASCII letter all give none, while extra hashes, spaces and upper case are accepted.
TEST(AgentColour, ParsesOnlySixHexDigitsAfterSpaceAndHashes) {
  struct Case {
    std::string_view text;
    std::optional<Rgba> expected;
  };
  const Rgba violet{0x9d, 0x8c, 0xff, 255};
  const Case cases[] = {
      {"#fff", std::nullopt},
      {"#12345g", std::nullopt},
      {"", std::nullopt},
      {"#9d8cff0", std::nullopt},
      {"#9d8c\xC3\xA9", std::nullopt},
      {"#ff6b6b", Rgba{255, 107, 107, 255}},
      {"#9d8cff", violet},
      {"9d8cff", violet},
      {"##9d8cff", violet},
      {" #9D8CFF ", violet},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_hex_color(c.text), c.expected) << c.text;
}

TEST(AgentColour, MalformedTextFallsBackToGreyAndFormatsInLowerCase) {
  EXPECT_EQ(agent_colour_or_grey("blue"), (Rgba{0xa0, 0xa0, 0xa0, 255}));
  EXPECT_EQ(format_hex_color(*parse_hex_color("#ABCDEF")), "#abcdef");
  // Alpha 0 leaves no trace in the text, and each channel is padded to two digits, so 1 becomes
  // "01".
  EXPECT_EQ(format_hex_color(Rgba{1, 2, 3, 0}), "#010203");
}

TEST(AgentSigil, StoredSigilsOutsideTheSetDrawTheClassGlyph) {
  // The same unknown sigil gives two glyphs here, which shows that the class alone decides the
  // fallback.
  EXPECT_EQ(sigil_glyph("\xE2\x97\x88", AgentClass::Architect), "\xEE\x87\x88");  // ◈ → U+E1C8
  EXPECT_EQ(sigil_glyph("\xE2\x97\x88", AgentClass::Engineer), "\xEE\x97\x94");   // ◈ → U+E5D4
  EXPECT_EQ(sigil_glyph("  \xEE\x9D\xA2 ", AgentClass::Scout), "\xEE\x9D\xA2");   // U+E762 kept
  EXPECT_EQ(sigil_glyph("", AgentClass::Scribe), "\xEE\x8E\xAE");
  EXPECT_EQ(sigil_glyph("x", AgentClass::Auditor), "\xEE\x8C\x8C");
  // Checking for three bytes guards the hand-written escapes in the table against a dropped or
  // extra byte.
  for (const SigilChoice& choice : kSigilSet) EXPECT_EQ(choice.glyph.size(), 3u) << choice.label;
}

TEST(AgentMarker, GlyphHasAMinimumAndImagesRoundToWholePoints) {
  // 0.6 * 10 = 6 is raised to 9, and 0.6 * 30 = 18 stands. For images 30 * 0.25 = 7.5 rounds to 8,
  // and 2000 * 0.25 = 500 is cut to 255.
  EXPECT_EQ(marker_glyph_size(10), 9);
  EXPECT_EQ(marker_glyph_size(30), 18);
  EXPECT_EQ(marker_image_rounding(30), 8);
  EXPECT_EQ(marker_image_rounding(2000), 255);
  Agent atlas;
  atlas.display_name = "Atlas";
  atlas.agent_class = AgentClass::Architect;
  EXPECT_EQ(agent_marker_hover(atlas, 3), "Atlas \xC2\xB7 architect \xC2\xB7 Lv 3");
}

TEST(AgentHoverCard, LinesLeaveOutBlankExpertiseAndAnEmptyLoadout) {
  Agent bare;
  bare.display_name = "Bo";
  bare.agent_class = AgentClass::Engineer;
  // Tabs and newlines count as blank, so no expertise line appears and the card stops after two
  // lines.
  bare.expertise = " \t\n";
  EXPECT_EQ(agent_hover_card_lines(bare, 3, 0.62f),
            (std::vector<std::string>{"\xEE\x97\x94 Bo", "engineer \xC2\xB7 Lv 3 \xC2\xB7 reliability 62%"}));
  Agent full = bare;
  full.expertise = "  Build systems ";
  full.loadout = {"cmake", "ninja"};
  EXPECT_EQ(agent_hover_card_lines(full, 1, 1.0f),
            (std::vector<std::string>{"\xEE\x97\x94 Bo", "engineer \xC2\xB7 Lv 1 \xC2\xB7 reliability 100%",
                                      "Build systems", "loadout: cmake, ninja"}));
}

}  // namespace
}  // namespace mossvane
