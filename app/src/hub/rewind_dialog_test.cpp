// The rewind dialog's body through the view driver: a turn without
// watermarks has a disabled button with its hover text, a click on a
// recorded turn writes one request, the running flag disables the turns
// but not the checkpoints, checkpoint times read in local time, and the
// empty states read as they should.
#include "hub/rewind_dialog.hpp"

#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "view_driver.hpp"

namespace mossvane {
namespace {

class RewindDialogBody : public ::testing::Test {
 protected:
  testing::ViewDriver::Draw dialog(bool running) {
    return [this, running] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(900, 650));
      ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
      RewindOutputs out;
      show_rewind_dialog(running, entries_, targets_, out);
      outputs_.push_back(out);
      ImGui::End();
    };
  }
  int turn_requests() const {
    int n = 0;
    for (const RewindOutputs& o : outputs_) n += o.rewind_turn ? 1 : 0;
    return n;
  }
  std::vector<CheckpointEntry> entries_;
  std::vector<RewindTarget> targets_;
  std::vector<RewindOutputs> outputs_;
  testing::ViewDriver driver_{ImVec2(1000, 700)};
};

TEST_F(RewindDialogBody, ATurnWithoutWatermarksIsDisabledAndAClickWritesOneRequest) {
  targets_ = {RewindTarget{5, std::nullopt, std::nullopt, std::nullopt, "old turn"},
              RewindTarget{2, 4, 3, 0, "recorded turn"}};
  entries_ = {CheckpointEntry{"a.txt", "2026-01-01T00:00:00Z", "b1", 1},
              CheckpointEntry{"b.txt", "2026-01-01T00:01:00Z", "b4", 4}};
  const auto draw = dialog(false);
  driver_.frames(2, draw);
  const std::optional<ProbedItem> old = driver_.find("rewind turn #6 (disabled)");
  ASSERT_TRUE(old);
  driver_.move_to(ImVec2((old->rect.x0 + old->rect.x1) / 2, (old->rect.y0 + old->rect.y1) / 2));
  driver_.frames(2, draw);
  ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
  ASSERT_NE(tip, nullptr);
  EXPECT_TRUE(tip->WasActive);
  (void)driver_.click("rewind turn #6 (disabled)", draw);
  EXPECT_EQ(turn_requests(), 0);

  ASSERT_TRUE(driver_.click("rewind turn #3", draw));
  driver_.frames(2, draw);
  EXPECT_EQ(turn_requests(), 1);
  const RewindOutputs* request = nullptr;
  for (const RewindOutputs& o : outputs_) {
    if (o.rewind_turn) request = &o;
  }
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->rewind_turn->index, 2u);
  EXPECT_EQ(request->rewind_turn->checkpoint_watermark, 4u);
  EXPECT_EQ(request->rewind_turn->prompt, "recorded turn");

  // The newest checkpoint stands first; each button writes its number.
  const std::optional<ProbedItem> newest = driver_.find("restore #4");
  const std::optional<ProbedItem> oldest = driver_.find("restore #1");
  ASSERT_TRUE(newest && oldest);
  EXPECT_LT(newest->rect.y0, oldest->rect.y0);
  outputs_.clear();
  ASSERT_TRUE(driver_.click("rewind here #1", draw));
  int here = 0;
  for (const RewindOutputs& o : outputs_) here += o.rewind_files_from == 1u ? 1 : 0;
  EXPECT_EQ(here, 1);
  outputs_.clear();
  ASSERT_TRUE(driver_.click("rewind:Close", draw));
  bool closed = false;
  for (const RewindOutputs& o : outputs_) closed = closed || o.close;
  EXPECT_TRUE(closed);
}

// A checkpoint's time is stored as UTC with nanoseconds; the row shows it
// in the local time zone, and text that is no time as it was stored.
TEST_F(RewindDialogBody, CheckpointTimesReadInLocalTime) {
  const char* was = std::getenv("TZ");
  const std::string saved = was != nullptr ? was : "";
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  entries_ = {CheckpointEntry{"a.txt", "2026-12-30T17:15:10.856948057+00:00", "b1", 1},
              CheckpointEntry{"b.txt", "not a time", "b2", 2}};
  driver_.frames(2, dialog(false));
  EXPECT_TRUE(driver_.find("checkpoint time #1:2026-12-31 02:15"))
      << "the UTC text was not shown in local time";
  EXPECT_TRUE(driver_.find("checkpoint time #2:not a time"));
  if (was != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST_F(RewindDialogBody, WhileRunningOnlyTheFilesAnswer) {
  targets_ = {RewindTarget{0, 0, 0, 0, "only turn"}};
  entries_ = {CheckpointEntry{"a.txt", "t", "b3", 3}};
  const auto draw = dialog(true);
  driver_.frames(2, draw);
  EXPECT_TRUE(driver_.find("Conversation rewind is disabled while this session is running."));
  (void)driver_.click("rewind turn #1", draw);
  EXPECT_EQ(turn_requests(), 0);
  ASSERT_TRUE(driver_.click("restore #3", draw));
  bool restored = false;
  for (const RewindOutputs& o : outputs_) restored = restored || o.restore_one == 3u;
  EXPECT_TRUE(restored);
}

TEST_F(RewindDialogBody, EmptyStates) {
  driver_.frames(2, dialog(false));
  EXPECT_TRUE(driver_.find("No user turns in this session yet."));
  EXPECT_TRUE(driver_.find("No checkpoints in this session yet."));
}

}  // namespace
}  // namespace mossvane
