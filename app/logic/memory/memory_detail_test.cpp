/*
 * Exercises the detail window against a memory store in a temporary directory: a request must
 * reread the store, a pending read must keep the window open, a missing id must close it, and a
 * reveal must hand the selection to the tab. The open helper posts a request and settle drains the
 * job results until loading clears, so the assertions that follow see a finished read.
 */
#include "memory/memory_detail.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "eventually.hpp"
#include "memory/store.hpp"
#include "services/panel_jobs_test_support.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

MemoryRecord detail_memory(std::string id, std::string text) {
  MemoryRecord m;
  m.id = std::move(id);
  m.kind = MemoryKind::Warning;
  m.text = m.summary = std::move(text);
  m.created_at = m.updated_at = m.valid_from = "2026-01-01T00:00:00.000Z";
  return m;
}

class MemoryDetail : public ::testing::Test {
 protected:
  // The outcome of the wait is discarded, so a read that never lands shows up in the assertions of
  // the test itself.
  void settle() {
    (void)testing::eventually([&] {
      runner_.drain(window_);
      return !window_.loading;
    });
  }
  void open(std::string id) {
    tab_.detail_request = std::move(id);
    take_memory_detail_request(window_, tab_, runner_.jobs(), tmp_.path());
    EXPECT_FALSE(tab_.detail_request);
    settle();
  }

  testing::TempDir tmp_;
  MemoryTabState tab_;
  MemoryDetailWindow window_;
  testing::PanelTestJobs<MemoryDetailWindow> runner_;
};

TEST_F(MemoryDetail, EveryRequestRereadsSoAMemoryWrittenAMomentAgoIsFound) {
  ASSERT_TRUE(save_project_memories(tmp_.path(), {detail_memory("w1", "first")}).has_value());
  open("w1");
  const MemoryRecord* shown = memory_detail_record(window_);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->text, "first");

  // Written by another process after the window's last read.
  ASSERT_TRUE(
      save_project_memories(tmp_.path(), {detail_memory("w1", "first"), detail_memory("w2", "second")})
          .has_value());
  // The copy from the first open holds only w1, so finding w2 proves that this request read the
  // store again.
  open("w2");
  shown = memory_detail_record(window_);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->text, "second");
}

TEST_F(MemoryDetail, WhileTheReadRunsNothingClosesAndAGoneMemoryClosesTheWindow) {
  ASSERT_TRUE(save_project_memories(tmp_.path(), {detail_memory("w1", "first")}).has_value());
  // A read still in flight keeps the request.
  window_.loading = true;
  // Set by hand with no job behind it: records is still empty, so the lookup can only miss.
  window_.selected_id = "w1";
  EXPECT_EQ(memory_detail_record(window_), nullptr);
  EXPECT_EQ(window_.selected_id, "w1");
  window_.loading = false;

  open("nope");
  EXPECT_EQ(memory_detail_record(window_), nullptr);
  EXPECT_FALSE(window_.selected_id);
}

TEST_F(MemoryDetail, RevealSelectsInTheCentreRaisesBothFlagsAndCloses) {
  ASSERT_TRUE(save_project_memories(tmp_.path(), {detail_memory("w1", "first")}).has_value());
  open("w1");
  reveal_memory_in_centre(window_, tab_);
  EXPECT_EQ(tab_.selected_memory_id, "w1");
  EXPECT_TRUE(tab_.centre.selection_changed);
  EXPECT_TRUE(tab_.centre.drawer_open);
  EXPECT_FALSE(window_.selected_id);
}

}  // namespace
}  // namespace mossvane
