// The memory detail window's host through the view driver: a request
// opens "memory_detail_modal" once the job has read the memories, the
// close cross closes it, a request for a memory that is not there opens
// nothing, and "Show in graph" reveals the memory in the memory centre.
#include "main/dialogs/memory_detail_modal.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "memory/store.hpp"
#include "temp_dir.hpp"
#include "view_driver.hpp"
#include "widgets/modal.hpp"

namespace mossvane {
namespace {

class MemoryDetailHost : public ::testing::Test {
 protected:
  void SetUp() override {
    MemoryRecord m;
    m.id = "w1";
    m.kind = MemoryKind::Lesson;
    m.text = m.summary = "Run the linter first";
    m.created_at = m.updated_at = m.valid_from = "2026-01-01T00:00:00.000Z";
    ASSERT_TRUE(save_project_memories(tmp_.path(), {m}).has_value());
    app_.workspace_view.workspace_path = tmp_.path();
    draw_ = [this] {
      begin_modal_frame();
      show_memory_detail_modal(app_);
    };
  }
  // Frames and logic passes until the window's read is in.
  void settle() {
    for (int i = 0; i < 400; ++i) {
      driver_.frame(draw_);
      for (auto got = app_.message_rx.try_recv(); got.has_message(); got = app_.message_rx.try_recv()) {
        (*got.value)(app_);
      }
      if (!app_.memory_detail.loading) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    driver_.frame(draw_);
  }

  testing::TempDir tmp_;
  testing::ViewDriver driver_;
  App app_;
  testing::ViewDriver::Draw draw_;
};

TEST_F(MemoryDetailHost, ARequestOpensTheWindowAndShowInGraphRevealsTheMemory) {
  app_.memory_tab.detail_request = "w1";
  settle();
  EXPECT_TRUE(driver_.find("Show in graph"));
  EXPECT_TRUE(driver_.find("heading Run the linter first"));
  EXPECT_EQ(app_.memory_detail.selected_id, "w1");
  ASSERT_TRUE(driver_.click("Show in graph", draw_));
  EXPECT_EQ(app_.main_view, MainView::MemoryCentre);
  EXPECT_EQ(app_.sidebar_tab, SidebarTab::Memory);
  EXPECT_EQ(app_.memory_tab.selected_memory_id, "w1");
  EXPECT_TRUE(app_.memory_tab.centre.selection_changed);
  EXPECT_TRUE(app_.memory_tab.centre.drawer_open);
  driver_.frame(draw_);
  EXPECT_FALSE(driver_.find("Show in graph"));
  EXPECT_FALSE(app_.memory_detail.selected_id);
}

TEST_F(MemoryDetailHost, AnUnknownMemoryOpensNothing) {
  app_.memory_tab.detail_request = "nope";
  settle();
  EXPECT_FALSE(driver_.find("Show in graph"));
  EXPECT_FALSE(app_.memory_detail.selected_id);
}

}  // namespace
}  // namespace mossvane
