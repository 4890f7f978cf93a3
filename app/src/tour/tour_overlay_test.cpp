// The overlay drawn headless: the dimmed window swallows a click meant for
// a button beneath it, a click on the spotlit control reaches the control
// and moves a click step on, the held "Next" says why, and the last step's
// button reads "Finish" and completes the tour.
#include "tour/tour_overlay.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include "view_driver.hpp"
#include "widgets/modal.hpp"
#include "widgets/paint.hpp"

namespace mossvane {
namespace {

class TourOverlay : public ::testing::Test {
 protected:
  // A window beneath the overlay with one button at a known place; the
  // button registers itself as the tour's memory tab.
  void draw() {
    begin_modal_frame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1200, 800));
    ImGui::Begin("##beneath", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::SetCursorScreenPos(ImVec2(40, 300));
    if (ImGui::Button("Memory tab", ImVec2(40, 40))) ++memory_clicks_;
    probe_last_item("Memory tab");
    note_tour_target_rect(state_, TourTarget::SidebarMemory,
                          rect_of(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
    ImGui::SetCursorScreenPos(ImVec2(600, 600));
    if (ImGui::Button("Elsewhere", ImVec2(80, 30))) ++elsewhere_clicks_;
    probe_last_item("Elsewhere");
    ImGui::End();
    if (modal_open_) {
      ModalSizeLimits limits;
      limits.min_width = 300;
      limits.default_width = 300;
      limits.default_height = 200;
      (void)show_modal_window(
          "test-modal", limits,
          [](bool*) {
            ImGui::TextUnformatted("A dialog");
            return ModalTitleResponse{};
          },
          &modal_open_);
    }
    TourOverlayFrame frame;
    frame.screen = Rect{0, 0, 1200, 800};
    frame.escape_pressed = escape_ || escape_pending();
    frame.fonts = &driver_.fonts();
    if (show_tour_overlay(state_, frame)) ++changes_;
  }
  testing::ViewDriver::Draw drawer() {
    return [this] { draw(); };
  }

  testing::ViewDriver driver_;
  TourState state_;
  int memory_clicks_ = 0;
  int elsewhere_clicks_ = 0;
  int changes_ = 0;
  bool escape_ = false;
  bool modal_open_ = false;
};

TEST_F(TourOverlay, TheDimTakesAClickMeantForAButtonBeneath) {
  ASSERT_TRUE(start_guided_tour(state_, "memory-basics"));
  driver_.frames(3, drawer());
  ASSERT_TRUE(driver_.find("tour dim 0"));
  EXPECT_TRUE(driver_.click_at(ImVec2(640, 615), drawer()));
  EXPECT_EQ(elsewhere_clicks_, 0);
  EXPECT_EQ(state_.step_index, 0u);
  EXPECT_EQ(changes_, 0);
}

TEST_F(TourOverlay, ASpotlightClickReachesTheControlAndAdvancesAClickStep) {
  ASSERT_TRUE(start_guided_tour(state_, "memory-basics"));
  driver_.frames(3, drawer());
  // Next is held while the control is on screen, and says why.
  const auto next = driver_.find("Next");
  ASSERT_TRUE(next);
  driver_.move_to(ImVec2((next->rect.x0 + next->rect.x1) / 2, (next->rect.y0 + next->rect.y1) / 2));
  driver_.frames(2, drawer());
  EXPECT_TRUE(driver_.find("hover: Click the highlighted control to continue"));
  EXPECT_TRUE(driver_.click("Next", drawer()));
  EXPECT_EQ(state_.step_index, 0u);

  EXPECT_TRUE(driver_.click("Memory tab", drawer()));
  EXPECT_EQ(memory_clicks_, 1);
  EXPECT_EQ(state_.step_index, 1u);
  EXPECT_EQ(changes_, 1);
}

TEST_F(TourOverlay, AClickOnTheControlOfANextStepDoesNotAdvance) {
  TourStep step;
  step.title = "Memory";
  step.target = TourTarget::SidebarMemory;
  step.advance = TourAdvance::Next;
  ASSERT_TRUE(start_agent_guide(state_, "Guide", {step, step}));
  driver_.frames(3, drawer());
  EXPECT_TRUE(driver_.click("Memory tab", drawer()));
  EXPECT_EQ(memory_clicks_, 1);
  EXPECT_EQ(state_.step_index, 0u);
  EXPECT_TRUE(driver_.click("Next", drawer()));
  EXPECT_EQ(state_.step_index, 1u);
}

TEST_F(TourOverlay, TheLastStepFinishesAndEscapeEnds) {
  ASSERT_TRUE(start_guided_tour(state_, "memory-basics"));
  advance_tour(state_);
  driver_.frames(3, drawer());
  EXPECT_FALSE(driver_.find("Next"));
  ASSERT_TRUE(driver_.find("Finish"));
  // No target: the whole window is one dimmed band.
  EXPECT_TRUE(driver_.find("tour dim 0"));
  EXPECT_FALSE(driver_.find("tour dim 1"));
  EXPECT_TRUE(driver_.click("Finish", drawer()));
  EXPECT_FALSE(state_.current);
  EXPECT_EQ(state_.ended, (EndedTour{"memory-basics", true, true}));

  // Escape ends a tour even while its button is held (a click step with
  // its control on screen), and records nothing as finished.
  ASSERT_TRUE(start_guided_tour(state_, "memory-basics"));
  escape_ = true;
  driver_.frame(drawer());
  EXPECT_FALSE(state_.current);
  EXPECT_EQ(state_.ended, (EndedTour{"memory-basics", false, true}));
}

TEST_F(TourOverlay, AnEscapeADialogTookDoesNotEndTheTour) {
  ASSERT_TRUE(start_guided_tour(state_, "find-your-way"));
  modal_open_ = true;
  driver_.frames(3, drawer());
  driver_.press(ImGuiKey_Escape, drawer());
  EXPECT_FALSE(modal_open_);
  EXPECT_TRUE(state_.current);
  // With no dialog left, Escape ends it.
  driver_.frame(drawer());
  driver_.press(ImGuiKey_Escape, drawer());
  EXPECT_FALSE(state_.current);
  EXPECT_EQ(state_.ended, (EndedTour{"find-your-way", false, true}));
}

// The card's primary button by keyboard: Enter and the right arrow move a
// Next step on; a held button (a click step with its control on screen)
// holds the keys too, and a dialog over the tour keeps them.
TEST_F(TourOverlay, EnterAndTheRightArrowAdvanceWhereNextWould) {
  TourStep step;
  step.title = "Here";
  step.body = "Read this.";
  ASSERT_TRUE(start_agent_guide(state_, "Guide", {step, step, step}));
  driver_.frames(3, drawer());
  driver_.press(ImGuiKey_Enter, drawer());
  EXPECT_EQ(state_.step_index, 1u);
  driver_.frame(drawer());
  driver_.press(ImGuiKey_RightArrow, drawer());
  EXPECT_EQ(state_.step_index, 2u);
  driver_.frame(drawer());
  driver_.press(ImGuiKey_Enter, drawer());
  EXPECT_FALSE(state_.current) << "Enter on the last step finishes";
  EXPECT_EQ(state_.ended, (EndedTour{"agent-guide", true, false}));

  ASSERT_TRUE(start_guided_tour(state_, "memory-basics"));
  driver_.frames(3, drawer());
  driver_.press(ImGuiKey_Enter, drawer());
  EXPECT_EQ(state_.step_index, 0u) << "a click step waits for its control";

  ASSERT_TRUE(start_agent_guide(state_, "Guide", {step, step}));
  modal_open_ = true;
  driver_.frames(3, drawer());
  driver_.press(ImGuiKey_Enter, drawer());
  EXPECT_EQ(state_.step_index, 0u) << "the dialog over the tour keeps Enter";
}

TEST_F(TourOverlay, AOneStepGuideShowsOneOfOneAndFinishes) {
  TourStep step;
  step.title = "Here";
  step.body = "Only this.";
  ASSERT_TRUE(start_agent_guide(state_, "Guide", {step}));
  driver_.frames(3, drawer());
  EXPECT_TRUE(driver_.find("tour step 1 / 1"));
  EXPECT_FALSE(driver_.find("Next"));
  EXPECT_TRUE(driver_.click("Finish", drawer()));
  EXPECT_EQ(state_.ended, (EndedTour{"agent-guide", true, false}));
}

}  // namespace
}  // namespace mossvane
