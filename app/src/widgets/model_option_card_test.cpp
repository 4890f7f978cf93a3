// The model menus' card drawn by the view driver: one width whatever the
// label, the middle cut of a long label, the badge frame only for a badge,
// the hover decoration left out while the agent panel suppresses effects,
// and a click reported either way.
#include "widgets/model_option_card.hpp"

#include <gtest/gtest.h>

#include <imgui.h>

#include "view_driver.hpp"
#include "widgets/activity_paint.hpp"
#include "widgets/item_probe.hpp"

namespace mossvane {
namespace {

using testing::ViewDriver;

// Owns the strings of one card; `draw` passes views into them, so they have to live as long as the
// frame being drawn.
struct Card {
  std::string label;
  std::optional<std::string> subtitle;
  std::string badge;
  bool selected = false;
};

// Draws the list in `cards_` and records what came back. The closure from `draw` reads the
// fixture's fields on each frame, so a test can change `cards_` or `suppressed_` and simply draw
// again.
class ModelOptionCard : public ::testing::Test {
 protected:
  ViewDriver::Draw draw() {
    return [this] {
      // Set on each frame because the flag lives outside the fixture and could carry over from
      // another test.
      set_chrome_suppression(suppressed_);
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(500, 400));
      ImGui::Begin("menu", nullptr, ImGuiWindowFlags_NoDecoration);
      // Cleared per frame, so `clicked_` holds the clicks of the latest frame only.
      clicked_.clear();
      for (const Card& c : cards_) {
        std::optional<std::string_view> sub;
        if (c.subtitle) sub = *c.subtitle;
        if (model_option_card(c.label, sub, c.badge, c.selected, Rgba{0, 0, 0, 255}).clicked)
          clicked_.push_back(c.label);
      }
      // ImGui resets the cursor shape at each new frame, so it is read in the frame whose cards
      // may have set it.
      cursor_ = ImGui::GetMouseCursor();
      ImGui::End();
    };
  }
  // Gives -1 for a card that was not noted, which fails any comparison with a real width.
  float width_of(const std::string& label) {
    const auto item = driver_.find(label);
    return item ? item->rect.x1 - item->rect.x0 : -1;
  }

  ViewDriver driver_;
  std::vector<Card> cards_;
  std::vector<std::string> clicked_;
  bool suppressed_ = false;
  ImGuiMouseCursor cursor_ = ImGuiMouseCursor_Arrow;
};

TEST_F(ModelOptionCard, ShortAndThirtyCharacterLabelsGiveEquallyWideCards) {
  // 26 letters and 4 digits, exactly the limit at which nothing is cut.
  const std::string thirty = "abcdefghijklmnopqrstuvwxyz0123";
  cards_ = {{"gpt", std::nullopt, "plan", true}, {thirty, std::string("Local"), "", false}};
  driver_.frames(2, draw());
  // 310 of content plus 8 of padding on both sides.
  EXPECT_FLOAT_EQ(width_of("gpt"), 326);
  EXPECT_FLOAT_EQ(width_of(thirty), 326);
  EXPECT_TRUE(driver_.find("Model text " + thirty));  // shown whole
}

TEST_F(ModelOptionCard, AFortyCharacterLabelKeepsElevenAndEighteenAroundTheEllipsis) {
  const std::string forty = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcd";
  ASSERT_EQ(forty.size(), 40u);
  cards_ = {{forty, std::nullopt, "", false}};
  driver_.frames(2, draw());
  // The first 11 and last 18 characters plus the ellipsis make 30; the 11 from B to L are dropped.
  EXPECT_TRUE(driver_.find("Model text 0123456789A\xE2\x80\xA6MNOPQRSTUVWXYZabcd"));
  // The card is noted under its uncut label, so the full string finds it.
  EXPECT_FLOAT_EQ(width_of(forty), 326);
}

TEST_F(ModelOptionCard, OnlyABadgeTextGetsABadgeFrameAtTheRightEnd) {
  cards_ = {{"with", std::nullopt, "0.25/1 cr/M", false}, {"without", std::nullopt, "", false}};
  driver_.frames(2, draw());
  const auto badge = driver_.find("Model badge with");
  const auto card = driver_.find("with");
  ASSERT_TRUE(badge && card);
  // The 8 is the card's horizontal padding.
  EXPECT_FLOAT_EQ(badge->rect.x1, card->rect.x1 - 8);
  EXPECT_FALSE(driver_.find("Model badge without"));
}

TEST_F(ModelOptionCard, SuppressedEffectsDropTheHoverOutlineButClicksStillPick) {
  cards_ = {{"first", std::nullopt, "", false}, {"second", std::nullopt, "", false}};
  driver_.frames(2, draw());
  const auto second = driver_.find("second");
  ASSERT_TRUE(second);
  const ImVec2 centre((second->rect.x0 + second->rect.x1) / 2, (second->rect.y0 + second->rect.y1) / 2);

  driver_.move_to(centre);
  driver_.frames(2, draw());
  EXPECT_TRUE(driver_.find("Model card outline second"));
  EXPECT_EQ(cursor_, ImGuiMouseCursor_Hand);

  // The pointer stays where it was, so the flag is the only difference from the frames above.
  suppressed_ = true;
  driver_.frames(2, draw());
  EXPECT_FALSE(driver_.find("Model card outline second"));
  EXPECT_NE(cursor_, ImGuiMouseCursor_Hand);
  ASSERT_TRUE(driver_.click("second", draw()));
  EXPECT_EQ(clicked_, std::vector<std::string>{"second"});
}

}  // namespace
}  // namespace mossvane
