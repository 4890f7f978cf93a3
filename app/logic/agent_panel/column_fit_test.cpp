// How the agent column shares its height: the conversation's band at the
// window's least and default sizes, and the order in which the strip, the
// composer's cards and the mission card give way to it.
#include "agent_panel/column_fit.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

TEST(ColumnFit, TheBandIsAThirdOfAShortColumnAndHalfOfATallOne) {
  struct Case {
    float column;
    float least;
  };
  for (const Case& c :
       {Case{0, 0}, Case{300, 100}, Case{480, 160}, Case{600, 250}, Case{720, 360}, Case{1000, 500}}) {
    EXPECT_FLOAT_EQ(conversation_band_least(c.column), c.least) << c.column;
  }
}

// A column as the window at its least size has it: 480 tall, a strip of
// 144 (28 folded, 114 compact), a prompt box with its toolbar of 120.
ColumnParts least_window() {
  ColumnParts p;
  p.column = 480;
  p.header_chosen = 144;
  p.header_compact = 114;
  p.header_folded = 28;
  p.composer_rest = 120;
  return p;
}

TEST(ColumnFit, WhatStandsAroundTheConversationGivesWayInOrder) {
  struct Case {
    const char* what;
    float mission_card;
    float composer_cards;
    HeaderFit header_fit;
    float header;
    float cards_room;
    float card_room;
  };
  // Room above the band: 480 - 160 = 320.
  const Case cases[] = {
      {"nothing else: the strip as chosen", 0, 0, HeaderFit::AsChosen, 144, 0, 0},
      {"one card that fits beside the chosen strip", 0, 56, HeaderFit::AsChosen, 144, 56, 0},
      {"a card that fits beside the compact strip only", 0, 80, HeaderFit::Compact, 114, 80, 0},
      {"cards that fit beside the folded strip only", 40, 100, HeaderFit::Folded, 28, 100, 40},
      {"cards taller than the room: they scroll in what is left", 40, 300, HeaderFit::Folded, 28, 132, 40},
      {"a mission card taller than the room gets the rest", 400, 60, HeaderFit::Folded, 28, 0, 172},
  };
  for (const Case& c : cases) {
    ColumnParts p = least_window();
    p.mission_card = c.mission_card;
    p.composer_cards = c.composer_cards;
    const ColumnFit fit = fit_agent_column(p);
    EXPECT_EQ(fit.header_fit, c.header_fit) << c.what;
    EXPECT_FLOAT_EQ(fit.header, c.header) << c.what;
    EXPECT_FLOAT_EQ(fit.composer_cards, c.cards_room) << c.what;
    EXPECT_FLOAT_EQ(fit.mission_card, c.card_room) << c.what;
    // Whatever the case, the conversation keeps its band.
    EXPECT_GE(p.column - fit.header - fit.composer_cards - fit.mission_card - p.composer_rest + 0.01f,
              conversation_band_least(p.column))
        << c.what;
  }
}

// The room there is for the cards does not follow what they need: a card
// left out for want of room does not make room for itself again.
TEST(ColumnFit, TheCardsRoomDoesNotGrowBackWhenACardIsLeftOut) {
  ColumnParts p = least_window();
  p.mission_card = 40;
  p.composer_cards = 300;
  const ColumnFit crowded = fit_agent_column(p);
  EXPECT_FLOAT_EQ(crowded.composer_cards_room, 132);
  EXPECT_FLOAT_EQ(crowded.composer_cards, 132);
  // A card of 200 points stands aside: the room stays as it was, so it
  // stays aside rather than coming back to be cut again.
  p.composer_cards = 100;
  const ColumnFit without = fit_agent_column(p);
  EXPECT_FLOAT_EQ(without.composer_cards, 100);
  EXPECT_LE(without.composer_cards_room, crowded.composer_cards_room);
  EXPECT_LT(without.composer_cards_room, 200);
}

TEST(ColumnFit, AStripAlreadyFoldedOrCompactIsLeftAsChosen) {
  ColumnParts p = least_window();
  p.header_chosen = 28;
  p.composer_cards = 500;
  EXPECT_EQ(fit_agent_column(p).header_fit, HeaderFit::AsChosen);
  EXPECT_FLOAT_EQ(fit_agent_column(p).header, 28);
}

}  // namespace
}  // namespace mossvane
