// The Review Queue's body through the view driver: rows for the entries
// (only the visible ones laid out), the 500 cap and its button, the id
// line, a row's click, the notice shown once, the empty state, and the
// hand-over to the Agent Command Center.
#include "review_queue/review_queue_view.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "view_driver.hpp"

namespace mossvane {
namespace {

// Entries come without a mission or campaign, so they show no id line until a test sets one.
AttentionItem entry(std::size_t i, AttentionKind kind = AttentionKind::Merge) {
  AttentionItem it;
  it.kind = kind;
  it.title = "Item " + std::to_string(i);
  it.source = "worktree \xC2\xB7 mission " + std::to_string(i);
  it.id = "merge:" + std::to_string(i);
  return it;
}

// Holds what the real caller would keep between frames. The lambda from body() captures the
// fixture and builds a new ReviewQueueBody each time it draws, so flags set by a click in one
// frame are seen by the next, and a test can change items_ in between.
class ReviewQueueView : public ::testing::Test {
 protected:
  testing::ViewDriver::Draw body() {
    return [this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(560, 780));
      ImGui::Begin("Review Queue", nullptr, ImGuiWindowFlags_NoDecoration);
      ReviewQueueBody b;
      b.open = &open_;
      b.drag = &drag_;
      b.command_center_open = &center_open_;
      b.notice = &notice_;
      b.show_all = &show_all_;
      b.window_height = 640;
      show_review_queue(b, items_, picked_);
      ImGui::End();
    };
  }
  std::size_t rows_drawn() const {
    // rfind with position 0 can match at the very start alone, which makes it a prefix test.
    return static_cast<std::size_t>(
        std::count_if(driver_.items().begin(), driver_.items().end(),
                      [](const ProbedItem& p) { return p.label.rfind("Review row ", 0) == 0; }));
  }

  testing::ViewDriver driver_{ImVec2(800, 800)};
  std::vector<AttentionItem> items_;
  bool open_ = true;
  bool center_open_ = false;
  bool show_all_ = false;
  std::array<float, 2> drag_{};
  std::optional<std::string> notice_;
  std::optional<std::size_t> picked_;
};

TEST_F(ReviewQueueView, AnEmptyQueueShowsInboxClear) {
  driver_.frame(body());
  EXPECT_TRUE(driver_.find("0 pending"));
  EXPECT_TRUE(driver_.find("Inbox clear"));
  EXPECT_TRUE(driver_.find("No asks, stuck campaigns, merges, or review findings right now."));
  EXPECT_EQ(rows_drawn(), 0u);
}

TEST_F(ReviewQueueView, RowsShowTheirKindTitleAndIdsAndAClickNamesTheEntry) {
  items_ = {entry(0, AttentionKind::Ask), entry(1), entry(2, AttentionKind::AutomationPaused)};
  // Entry 1 alone gets ids, which is why the count of id lines below must be exactly one.
  items_[1].mission = "qst_1";
  items_[1].campaign = "cmp_1";
  driver_.frame(body());
  EXPECT_TRUE(driver_.find("3 pending"));
  EXPECT_FALSE(driver_.find("Inbox clear"));
  EXPECT_TRUE(driver_.find("Review row Ask: Item 0"));
  EXPECT_TRUE(driver_.find("Review row Automation: Item 2"));
  EXPECT_TRUE(driver_.find("Ids mission qst_1 \xC2\xB7 campaign cmp_1"));
  // Only the entry with ids has the third line.
  EXPECT_EQ(std::count_if(driver_.items().begin(), driver_.items().end(),
                          [](const ProbedItem& p) { return p.label.rfind("Ids ", 0) == 0; }),
            1);
  EXPECT_FALSE(driver_.find("Show 0 more"));

  ASSERT_TRUE(driver_.click("Review row Merge: Item 1", body()));
  ASSERT_TRUE(picked_);
  EXPECT_EQ(*picked_, 1u);
}

TEST_F(ReviewQueueView, FiveHundredAndOneEntriesOfferOneMoreAndOnlyVisibleRowsAreLaidOut) {
  // 501 is the smallest list that passes the cap of 500, leaving 501 - 500 = 1 entry behind the
  // button.
  for (std::size_t i = 0; i < 501; ++i) items_.push_back(entry(i));
  driver_.frame(body());
  EXPECT_TRUE(driver_.find("501 pending"));
  ASSERT_TRUE(driver_.find("Show 1 more"));
  EXPECT_GT(rows_drawn(), 0u);
  // Even 640 points of list would hold no more than eight or nine rows of 86, so 20 leaves ample
  // slack while still failing if the whole list were laid out.
  EXPECT_LT(rows_drawn(), 20u) << "rows outside the scroll area are not laid out";
  ASSERT_TRUE(driver_.click("Show 1 more", body()));
  EXPECT_TRUE(show_all_);
  // The frame that takes the click has already worked out its rows, so the button's absence is
  // checked one frame later.
  driver_.frame(body());
  EXPECT_FALSE(driver_.find("Show 1 more"));

  // Exactly 500 entries fill the cap without passing it. show_all_ must go back to false, or the
  // missing button would prove nothing about the limit.
  items_.resize(500);
  show_all_ = false;
  driver_.frame(body());
  EXPECT_FALSE(driver_.find("Show 0 more"));
  // Looks for a probe starting with "Show " whatever its number, so a button with a wrong count is
  // caught as well.
  for (const ProbedItem& p : driver_.items())
    EXPECT_EQ(p.label.rfind("Show ", 0), std::string::npos) << p.label;
}

TEST_F(ReviewQueueView, TheNoticeShowsOnceAndTheCommandCenterButtonHandsOver) {
  items_ = {entry(0)};
  notice_ = "That item is no longer available \xE2\x80\x94 the queue was refreshed.";
  driver_.frame(body());
  EXPECT_TRUE(driver_.find("Notice That item is no longer available \xE2\x80\x94 the queue was refreshed."));
  // The view clears the caller's optional in the same frame that draws the notice; the second
  // frame confirms that it does not come back.
  EXPECT_FALSE(notice_);
  driver_.frame(body());
  EXPECT_FALSE(driver_.find("Notice That item is no longer available \xE2\x80\x94 the queue was refreshed."));

  // One click has to change both flags: the Command Center opens and the queue closes.
  ASSERT_TRUE(driver_.click("Open Agent Command Center", body()));
  EXPECT_TRUE(center_open_);
  EXPECT_FALSE(open_);
}

}  // namespace
}  // namespace mossvane
