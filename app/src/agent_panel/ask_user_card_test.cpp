// The ask-user card in headless frames over a conversation with an open
// question: one click on a single-choice option answers the run, multiple
// choice gathers the chosen options and the typed text, a question
// without options waits for typed text, and in a narrow column the card's
// rows wrap inside the column.
#include "agent_panel/ask_user_card.hpp"

#include "agent_panel/panel_bubbles_view.hpp"

#include <gtest/gtest.h>

#include "base/json.hpp"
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
  float screen_h_ = 800;
  ViewDriver::Draw draw_ = [this] {
    set_widget_theme(chrome_colours(builtin_themes().front()),
                     WidgetFonts{driver_.fonts().text, driver_.fonts().mono});
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(column_, 700));
    ImGui::Begin("##agent_column_test", nullptr, ImGuiWindowFlags_NoTitleBar);
    BubblesEnv env;
    env.panel = Rect{0, 0, column_, 600};
    env.available = column_;
    env.screen_height = screen_h_;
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

// The first-edit question shows what it asks about: the file and the change
// drawn as the Edit card draws a diff, for each edit tool whose change the
// call's arguments hold; a question that is no edit review, or whose call
// is not in the conversation, shows none.
TEST_F(AskUserCard, AnEditReviewShowsTheFileAndTheChangeAsTheEditCardDoes) {
  struct Case {
    std::string what;
    std::string ask_id;
    std::string tool;
    std::string arguments;
    std::optional<std::string> card;  // the diff card's probe, none for no card
    std::size_t rows = 0;
  };
  const std::vector<Case> cases = {
      {"an edit", "review-call_e-cb932b0d3dfc", "Edit",
       R"({"file_path":"calc.py","old_string":"    return a - b\n","new_string":"    return a + b\n"})",
       "diff card:Edit calc.py (+1 -1) / 2 lines", 2},
      {"a write", "review-call_w-00ff", "Write", R"({"file_path":"notes.txt","content":"one\ntwo\n"})",
       "diff card:Write notes.txt (+2) / 2 lines", 2},
      {"a multi-edit", "review-call_m", "MultiEdit",
       R"({"file_path":"a.rs","edits":[{"old_string":"x","new_string":"y"},{"old_string":"p\nq","new_string":"r"}]})",
       "diff card:MultiEdit a.rs (+2 -3) / 5 lines", 5},
      {"an edit the model named by an alias", "review-call_a", "edit_file",
       R"({"path":"b.txt","old_str":"a","new_str":"b"})", "diff card:Edit b.txt (+1 -1) / 2 lines", 2},
      {"another question", "ask-call_e-00aa", "Edit",
       R"({"file_path":"calc.py","old_string":"a","new_string":"b"})", std::nullopt},
      {"a call no longer in the chat", "review-call_gone", "Edit",
       R"({"file_path":"calc.py","old_string":"a","new_string":"b"})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open({"Reject", "Apply edit", "Always allow edits this run"}, false);
    PendingAsk& ask = *panel_.session.pending_ask;
    ask.id = c.ask_id;
    ask.question =
        "This is the first file edit of the run. Apply it?\n\nUpdate the requested file (replace one section).";
    TranscriptItem call;
    call.role = TurnRole::Tool;
    call.tool = TurnTool{};
    // The call's id as the question names it, between the prefix and the nonce.
    std::string call_id = c.ask_id.starts_with("ask-") ? "call_e" : c.ask_id.substr(7);
    call_id = call_id.substr(0, call_id.find('-'));
    // A call whose id only begins like the question's is another call.
    call.tool->id = call_id == "call_gone" ? "call_go" : call_id;
    call.tool->name = c.tool;
    call.tool->raw_arguments = c.arguments;
    panel_.session.transcript = {call};
    driver_.frames(16, draw_);
    bool any_card = false;
    for (const ProbedItem& p : driver_.items()) any_card = any_card || p.label.starts_with("diff card:");
    if (!c.card) {
      EXPECT_FALSE(any_card);
      continue;
    }
    const std::optional<ProbedItem> card = driver_.find(*c.card);
    ASSERT_TRUE(card.has_value()) << "no " << *c.card;
    EXPECT_TRUE(driver_.find("diff rows:" + std::to_string(c.rows) + " drawn from 0"));
    // Above the options, inside the card.
    const std::optional<ProbedItem> apply = driver_.find("ask option:Apply edit");
    ASSERT_TRUE(apply.has_value());
    EXPECT_LT(card->rect.y1, apply->rect.y0);
  }
}

// In the least window a tall change scrolls in its area while the edit's
// options stay under it in sight: one click on "Apply edit" answers.
TEST_F(AskUserCard, ALongChangeInTheLeastWindowKeepsItsOptionsInSight) {
  screen_h_ = 540;
  open({"Reject", "Apply edit", "Always allow edits this run"}, false);
  PendingAsk& ask = *panel_.session.pending_ask;
  ask.id = "review-call_long-00ff";
  ask.question = "This is the first file edit of the run. Apply it?\n\nUpdate the requested file.";
  panel_.session.operator_channel->open(ask.id, ask.options);
  std::string content;
  for (int i = 1; i <= 40; ++i) content += "line " + std::to_string(i) + " of the new file\n";
  TranscriptItem call;
  call.role = TurnRole::Tool;
  call.tool = TurnTool{};
  call.tool->id = "call_long";
  call.tool->name = "Write";
  call.tool->raw_arguments = dump_json(Json{{"file_path", "notes.txt"}, {"content", content}});
  panel_.session.transcript = {call};
  driver_.frames(16, draw_);
  const std::optional<ProbedItem> bubble = driver_.find("ask_user_bubble_overlay");
  ASSERT_TRUE(bubble);
  for (const char* option : {"Reject", "Apply edit", "Always allow edits this run"}) {
    const std::optional<ProbedItem> row = driver_.find(std::string("ask option:") + option);
    ASSERT_TRUE(row) << option;
    EXPECT_TRUE(row->rect.y0 >= bubble->rect.y0 && row->rect.y1 <= bubble->rect.y1) << option;
    EXPECT_LE(row->rect.y1, 540.0f) << option << " is below the window";
  }
  ASSERT_TRUE(driver_.click("ask option:Apply edit", draw_));
  driver_.frames(2, draw_);
  const std::optional<OperatorAnswer> sent = answer();
  ASSERT_TRUE(sent) << "the click on Apply edit reached no option";
}

}  // namespace
}  // namespace mossvane
