// The widget rules row by row: chip tints, the card frame's outline, the
// progress bar's parts and the Kanban buttons by column.
#include "board/board_widget_rules.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

TEST(BoardWidgetRules, ChipsTintEveryChannelAlphaIncluded) {
  const Rgba c{200, 100, 40, 255};
  // Shows that channels round to the nearest value: alpha 255 × 0.1 is 25.5 and becomes 26, while
  // 255 × 0.35 is 89.25 and becomes 89 below.
  EXPECT_EQ(chip_fill(c), (Rgba{20, 10, 4, 26}));
  EXPECT_EQ(chip_stroke(c), (Rgba{70, 35, 14, 89}));
}

TEST(BoardWidgetRules, ASelectedCardWithoutAccentFallsBackToTheSelectionBackground) {
  ThemeVisuals style;
  style.noninteractive.bg_stroke = Rgba{1, 2, 3, 255};
  style.selection_bg = Rgba{9, 9, 9, 255};
  // Alpha 0 is what makes the outline count as missing.
  style.selection_stroke = Rgba{0, 0, 0, 0};
  EXPECT_EQ(list_card_frame(style, false, std::nullopt).stroke, (Rgba{1, 2, 3, 255}));
  // The frame is a value, so the later change to style leaves it as it was computed here.
  const CardFrame selected = list_card_frame(style, true, std::nullopt);
  EXPECT_EQ(selected.stroke, style.selection_bg);
  EXPECT_FLOAT_EQ(selected.stroke_width, 1.5f);
  style.selection_stroke = Rgba{4, 4, 4, 255};
  EXPECT_EQ(list_card_frame(style, true, std::nullopt).stroke, style.selection_stroke);
  // The accent wins even though the selection outline is opaque by now.
  EXPECT_EQ(list_card_frame(style, true, rgb(255, 180, 84)).stroke, rgb(255, 180, 84));
  EXPECT_EQ(selected.fill.a, 0);
  EXPECT_FLOAT_EQ(selected.inner_margin, 8);
}

TEST(BoardWidgetRules, ProgressIsGreenThenOrangeThenTrack) {
  const BoardRect r{0, 0, 100, 6};
  // Half of 100 is done, so 0 to 50; a quarter is blocked, so 50 to 75. The rest, 75 to 100,
  // belongs to neither part.
  const ProgressParts p = campaign_progress_parts(r, 2, 1, 4);
  // Stops the test here if a part is missing, since the next lines dereference both.
  ASSERT_TRUE(p.done && p.blocked);
  EXPECT_FLOAT_EQ(p.done->x1, 50);
  EXPECT_FLOAT_EQ(p.blocked->x0, 50);
  EXPECT_FLOAT_EQ(p.blocked->x1, 75);
  // Without a done part, blocked moves to the left edge instead of leaving a gap.
  const ProgressParts none_done = campaign_progress_parts(r, 0, 1, 4);
  EXPECT_FALSE(none_done.done);
  EXPECT_FLOAT_EQ(none_done.blocked->x0, 0);
  const ProgressParts empty = campaign_progress_parts(r, 0, 0, 0);
  EXPECT_FALSE(empty.done || empty.blocked);
}

TEST(BoardWidgetRules, KanbanButtonsByColumn) {
  // Sets just the id and column, so the expectations also need mission_board_column to return
  // q.column for an otherwise default quest.
  auto labels = [](BoardColumn column) {
    Quest q;
    q.id = "m";
    q.column = column;
    std::vector<std::string> out;
    for (const KanbanButton& b : kanban_card_buttons(q)) out.push_back(b.label);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(labels(BoardColumn::Hailing), (V{"Assign best", "x"}));
  EXPECT_EQ(labels(BoardColumn::Assigned), (V{">", "x"}));
  EXPECT_EQ(labels(BoardColumn::InProgress), (V{">", "x"}));
  EXPECT_EQ(labels(BoardColumn::Review), (V{"Done", "x"}));
  EXPECT_EQ(labels(BoardColumn::Blocked), (V{"x"}));
  EXPECT_TRUE(labels(BoardColumn::Done).empty());
  EXPECT_TRUE(labels(BoardColumn::Aborted).empty());
  EXPECT_EQ(kanban_column_label(BoardColumn::InProgress), "In progress");
  EXPECT_EQ(kanban_column_colour(BoardColumn::Aborted), rgb(93, 114, 107));
  // The badge's number is not in the text; its presence adds the two spaces.
  EXPECT_EQ(subtab_button_text("Campaigns", 1), "Campaigns  ");
  EXPECT_EQ(subtab_button_text("Missions", std::nullopt), "Missions");
}

}  // namespace
}  // namespace mossvane
