// The ask-user card in headless frames over a conversation with an open
// question: one click on a single-choice option answers the run, multiple
// choice gathers the chosen options and the typed text, a question
// without options waits for typed text, and in a narrow column the card's
// rows wrap inside the column.
#include "agent_panel/ask_user_card.hpp"

#include "agent_panel/panel_bubbles_view.hpp"

#include <gtest/gtest.h>

#include "run/operator_channel.hpp"
#include "view_driver.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {
namespace {

using testing::ViewDriver;

class AskUserCard : public ::testing::Test {
 protected:
  void open(std::vector<std::string> options, bool multi, std::optional<std::uint64_t> recommended = {}) {
    panel_.session = new_live_session(1);
    PendingAsk ask;
    ask.id = "ask-call_1-00aa11bb22cc";
    ask.question = "Which file should I change?";
    ask.selected.assign(options.size(), false);
    ask.options = options;
    ask.multi = multi;
    ask.recommended = recommended;
    panel_.session.operator_channel->open(ask.id, options);
    panel_.session.pending_ask = std::move(ask);
  }
  std::optional<OperatorAnswer> answer() { return panel_.session.operator_channel->take(); }

  AgentPanel panel_;
  ViewDriver driver_;
  float column_ = 480;
  float rail_ = 0;
  ViewDriver::Draw draw_ = [this] {
    set_widget_theme(chrome_colours(builtin_themes().front()),
                     WidgetFonts{driver_.fonts().text, driver_.fonts().mono});
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(column_, 700));
    ImGui::Begin("##agent_column_test", nullptr, ImGuiWindowFlags_NoTitleBar);
    BubblesEnv env;
    env.panel = Rect{0, 0, column_, 600};
    env.available = column_;
    env.screen_height = 800;
    env.rail = rail_;
    draw_panel_bubbles(panel_, env);
    ImGui::End();
  };
};

TEST_F(AskUserCard, OneClickOnASingleChoiceOptionAnswersTheRun) {
  open({"calc.py", "main.py"}, false, 1);
  panel_.vexil_anchor = Rect{40, 0, 470, 80};
  driver_.frames(16, draw_);
  const std::optional<ProbedItem> overlay = driver_.find("ask_user_bubble_overlay");
  ASSERT_TRUE(overlay.has_value());
  // Right-aligned under the header's anchor, 14 points below it.
  EXPECT_NEAR(overlay->rect.x1, 480 - 8, 0.5);
  EXPECT_NEAR(overlay->rect.x1 - overlay->rect.x0, 464, 0.5);
  EXPECT_NEAR(overlay->rect.y0, 94, 0.5);
  ASSERT_TRUE(driver_.click("ask option:main.py", draw_));
  const std::optional<OperatorAnswer> given = answer();
  ASSERT_TRUE(given.has_value());
  EXPECT_EQ(given->question_id, "ask-call_1-00aa11bb22cc");
  EXPECT_EQ(given->text, "main.py");
  EXPECT_FALSE(panel_.session.pending_ask.has_value());
  ASSERT_FALSE(panel_.session.transcript.empty());
  EXPECT_EQ(panel_.session.transcript.back().text,
            "Asked: Which file should I change?\nYou answered: main.py");
  driver_.frames(2, draw_);
  EXPECT_FALSE(driver_.find("ask option:main.py").has_value()) << "the card stayed after the answer";
}

TEST_F(AskUserCard, MultipleChoiceSendsTheChosenOptionsAndTheTypedText) {
  open({"one", "two", "three"}, true);
  driver_.frames(16, draw_);
  ASSERT_TRUE(driver_.click("ask option:one", draw_));
  ASSERT_TRUE(driver_.click("ask option:three", draw_));
  // Toggling does not answer.
  EXPECT_TRUE(panel_.session.pending_ask.has_value());
  ASSERT_TRUE(driver_.click("ask custom answer", draw_));
  driver_.type("  and tests  ", draw_);
  driver_.frames(2, draw_);
  ASSERT_TRUE(driver_.click("Send answer", draw_));
  const std::optional<OperatorAnswer> given = answer();
  ASSERT_TRUE(given.has_value());
  EXPECT_EQ(given->text, "one; three; and tests");
}

TEST_F(AskUserCard, WithoutOptionsOnlyTypedTextCanBeSentAndDismissTellsTheRun) {
  open({}, false);
  driver_.frames(16, draw_);
  ASSERT_TRUE(driver_.click("Send answer", draw_));
  EXPECT_TRUE(panel_.session.pending_ask.has_value()) << "an empty answer was sent";
  ASSERT_TRUE(driver_.click("ask custom answer", draw_));
  driver_.type("   ", draw_);
  driver_.frames(1, draw_);
  ASSERT_TRUE(driver_.click("Send answer", draw_));
  EXPECT_TRUE(panel_.session.pending_ask.has_value()) << "blank text was sent";
  ASSERT_TRUE(driver_.click("Dismiss", draw_));
  const std::optional<OperatorAnswer> given = answer();
  ASSERT_TRUE(given.has_value());
  EXPECT_EQ(given->text, kDismissedAnswer);
  EXPECT_EQ(panel_.session.transcript.back().text,
            "Asked: Which file should I change?\n(dismissed without answering)");
}

TEST_F(AskUserCard, AWaitingQuestionLeavesTheChannelRailClear) {
  // The other chats' tiles and the new-chat button stay reachable while a
  // question waits, at the default column and at a narrow one.
  for (const float column : {480.0f, 340.0f}) {
    SCOPED_TRACE(column);
    column_ = column;
    rail_ = 44;
    open({"Deny", "Allow once"}, false);
    panel_.vexil_anchor = Rect{20, 0, column_ - 10, 80};
    driver_.frames(16, draw_);
    const std::optional<ProbedItem> overlay = driver_.find("ask_user_bubble_overlay");
    ASSERT_TRUE(overlay.has_value());
    EXPECT_LE(overlay->rect.x1, column_ - rail_);
    EXPECT_GE(overlay->rect.x0, 0);
    ASSERT_TRUE(driver_.click("ask option:Allow once", draw_));
    ASSERT_TRUE(answer().has_value());
  }
}

TEST_F(AskUserCard, ItsContentWrapsInsideANarrowColumn) {
  // Long options, one a path with no place to break, and a recommendation
  // that lengthens its label: each row, the answer box and the buttons stay
  // inside the column the bubble hangs in.
  column_ = 240;
  const std::vector<std::string> options = {
      "Replace the whole body of add() in calc.py so that it returns the sum, and show the diff after",
      "src/mossvane_examples/calculator_with_a_very_long_module_name_helpers.py",
      "Leave it"};
  open(options, false, 0);
  panel_.vexil_anchor = Rect{20, 0, column_ - 10, 40};
  driver_.frames(16, draw_);
  const std::optional<ProbedItem> overlay = driver_.find("ask_user_bubble_overlay");
  ASSERT_TRUE(overlay.has_value());
  EXPECT_LE(overlay->rect.x1, column_);
  std::vector<std::string> names = {"ask custom answer", "Send answer", "Dismiss"};
  for (const std::string& o : options) {
    names.push_back("ask option:" + o);
    names.push_back("ask option text:" + o);
  }
  for (const std::string& name : names) {
    const std::optional<ProbedItem> item = driver_.find(name);
    ASSERT_TRUE(item.has_value()) << name;
    EXPECT_GE(item->rect.x0, overlay->rect.x0) << name;
    EXPECT_LE(item->rect.x1, overlay->rect.x1) << name << " runs past the bubble's right edge";
  }
}

}  // namespace
}  // namespace mossvane
