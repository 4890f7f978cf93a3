// The queue window's pieces through the view driver: editing a queued
// prompt replaces what it is sent with, "New draft" waits for a folder,
// the hold button flips the window's flag, and removing a draft's image
// names the image its chip shows even after an undecodable one.
#include "agent_panel/queue_window_cards.hpp"

#include <gtest/gtest.h>

#include "platform/image_test_support.hpp"
#include "view_driver.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {
namespace {

// Draws a piece inside a fixed window and collects what it reports. Nothing empties `actions_` or
// `clicked_` between frames, so actions pile up over a test, which is why some checks read back().
class QueueWindowPieces : public ::testing::Test {
 protected:
  testing::ViewDriver::Draw in_window(std::function<void()> body) {
    // The body is moved into the closure, but the bodies capture the test's locals by reference,
    // so the result must not outlive the test that made it.
    return [this, body = std::move(body)] {
      set_widget_theme(chrome_colours(builtin_themes().front()),
                       WidgetFonts{driver_.fonts().text, driver_.fonts().mono});
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(700, 600));
      ImGui::Begin("queue", nullptr, ImGuiWindowFlags_NoDecoration);
      body();
      ImGui::End();
    };
  }
  // Built anew on each draw, so a change to `workspace_open_` shows in the next frame. `held`
  // keeps its default of false.
  QueueWindowFrame frame() {
    QueueWindowFrame f;
    f.actions = &actions_;
    f.clicked_image = &clicked_;
    f.pill = rgb(255, 180, 84);
    f.workspace_open = workspace_open_;
    return f;
  }
  testing::ViewDriver driver_{ImVec2(800, 700)};
  std::vector<QueueWindowAction> actions_;
  std::optional<ImagePreviewRequest> clicked_;
  bool workspace_open_ = false;
};

TEST_F(QueueWindowPieces, EditingAQueuedPromptReplacesWhatItSends) {
  // The shown and the sent text start out different, so the checks below prove that an edit
  // overwrites the sent one.
  QueuedPrompt item{"shown", "sent with more context", {}, {}, {}, 9, {}};
  const auto draw = in_window([&] { show_queued_prompt_card(item, 0, frame()); });
  driver_.frames(2, draw);
  ASSERT_TRUE(driver_.click("##queued_text", draw));
  // A click may put the caret anywhere in the text; End moves it behind "shown", so the typed mark
  // gives "shown!".
  driver_.press(ImGuiKey_End, draw);
  driver_.type("!", draw);
  driver_.frames(1, draw);
  EXPECT_EQ(item.display, "shown!");
  EXPECT_EQ(item.prompt, "shown!");
  ASSERT_FALSE(actions_.empty());
  EXPECT_EQ(actions_.back().kind, QueueWindowActionKind::queued_edited);
}

TEST_F(QueueWindowPieces, HeadersHoldAndNewDraft) {
  bool hold = false;
  const auto draw = in_window([&] {
    show_up_next_header(2, hold, rgb(255, 180, 84));
    show_drafts_header(1, frame());
  });
  driver_.frames(2, draw);
  EXPECT_TRUE(driver_.find("pill:2 queued"));
  EXPECT_TRUE(driver_.find("New draft (disabled)"));
  (void)driver_.click("New draft (disabled)", draw);
  EXPECT_TRUE(actions_.empty());
  ASSERT_TRUE(driver_.click("queue window:Hold", draw));
  EXPECT_TRUE(hold);
  // The header flips the flag after drawing itself, so the held pill needs one more frame.
  driver_.frame(draw);
  EXPECT_TRUE(driver_.find("pill:held"));
  workspace_open_ = true;
  driver_.frame(draw);
  ASSERT_TRUE(driver_.click("New draft", draw));
  // Exactly one: neither the press on the disabled button nor the hold button left an action
  // behind.
  ASSERT_EQ(actions_.size(), 1u);
  AgentPanel panel;
  // The new draft takes the counter's value, 4, and the counter moves on to 5.
  panel.next_prompt_draft_id = 4;
  EXPECT_TRUE(apply_queue_window_actions(panel, PanelGui{}, std::nullopt, actions_));
  ASSERT_EQ(panel.prompt_drafts.size(), 1u);
  EXPECT_EQ(panel.prompt_drafts[0].id, 4u);
  EXPECT_EQ(panel.next_prompt_draft_id, 5u);
}

TEST_F(QueueWindowPieces, RemovingADraftImageNamesTheStoredOne) {
  PromptDraft draft{3, "later", {"data:image/png;base64,AAAA", testing::png_data_url(4, 4)}, {}};
  const std::vector<DraftImageChip> chips = draft_image_chips(draft.images);
  // Only the second image decodes, so place 0 in the row and place 1 in the draft differ.
  ASSERT_EQ(chips.size(), 1u);
  const auto draw = in_window([&] { show_draft_card(draft, 0, chips, frame()); });
  driver_.frames(2, draw);
  ASSERT_TRUE(driver_.click("remove image:image-2", draw));
  ASSERT_FALSE(actions_.empty());
  const QueueWindowAction removal = actions_.back();
  EXPECT_EQ(removal.kind, QueueWindowActionKind::remove_draft_image);
  EXPECT_EQ(removal.target, 3u);
  EXPECT_EQ(removal.index, 1u);
  AgentPanel panel;
  panel.prompt_drafts.push_back(draft);
  EXPECT_TRUE(apply_queue_window_actions(panel, PanelGui{}, std::nullopt, {removal}));
  // Had the place in the row been sent, index 0 would have removed this image and kept the other.
  EXPECT_EQ(panel.prompt_drafts[0].images, std::vector<std::string>{"data:image/png;base64,AAAA"});
  // Gone since: skipped.
  EXPECT_FALSE(apply_queue_window_actions(panel, PanelGui{}, std::nullopt, {removal}));
}

}  // namespace
}  // namespace mossvane
