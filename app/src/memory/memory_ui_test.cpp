#include "memory/memory_ui.hpp"
#include "memory/remember_form_view.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "brain/bundle.hpp"
#include "memory/store.hpp"
#include "services/panel_jobs_test_support.hpp"
#include "temp_dir.hpp"
#include "view_driver.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::ViewDriver;

MemoryRecord view_memory(std::string id, MemoryKind kind, std::string text) {
  MemoryRecord m;
  m.id = std::move(id);
  m.kind = kind;
  m.text = m.summary = std::move(text);
  m.created_at = m.updated_at = m.valid_from = "2026-01-01T00:00:00.000Z";
  m.recall_count = 1;  // not dormant
  return m;
}

class MemoryUiView : public ::testing::Test {
 protected:
  void SetUp() override {
    workspace_ = tmp_.path();
    std::vector<MemoryRecord> memories;
    memories.push_back(view_memory("lesson1", MemoryKind::Lesson, "Run the linter before committing"));
    memories.push_back(view_memory("warn1", MemoryKind::Warning, "Never commit %s %n format strings"));
    MemoryRecord archived = view_memory("old1", MemoryKind::Fact, "An archived fact");
    archived.status = MemoryStatus::Archived;
    memories.push_back(archived);
    ASSERT_TRUE(save_project_memories(workspace_, memories).has_value());
    draw_ = [this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(420, 760));
      ImGui::Begin("##memory_tab_window");
      memory_ui(state_, runner_.jobs(), workspace_);
      ImGui::End();
    };
    settle();
  }
  // Frames and logic passes until the lists and the actions are in.
  void settle() {
    for (int i = 0; i < 400; ++i) {
      driver_.frame(draw_);
      runner_.drain(state_);
      if (state_.loaded_workspace && !state_.reload_pending && !state_.actions_running) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    driver_.frame(draw_);
    ASSERT_TRUE(state_.loaded_workspace);
  }
  MemoryRecord stored(const std::string& id) {
    for (MemoryRecord& m : load_project_memories_or_empty(workspace_)) {
      if (m.id == id) return m;
    }
    return {};
  }

  int stored_text_count(const std::string& text) {
    int n = 0;
    for (const MemoryRecord& m : load_project_memories_or_empty(workspace_)) n += m.text == text ? 1 : 0;
    return n;
  }

  testing::TempDir tmp_;
  GlobalBrainRootOverride no_personal_{std::nullopt};
  fs::path workspace_;
  MemoryTabState state_;
  testing::PanelTestJobs<MemoryTabState> runner_;
  ViewDriver driver_;
  ViewDriver::Draw draw_;
};

TEST_F(MemoryUiView, NoFolderShowsOnlyTheNotice) {
  MemoryTabState empty;
  driver_.frame([&] {
    ImGui::Begin("##no_folder");
    memory_ui(empty, runner_.jobs(), std::nullopt);
    ImGui::End();
  });
  EXPECT_FALSE(driver_.find("memory search"));
  EXPECT_FALSE(empty.loaded_workspace);
}

TEST_F(MemoryUiView, ChipsToolbarAndCardsOfTheActiveMemories) {
  EXPECT_TRUE(driver_.find("2 memories"));
  EXPECT_TRUE(driver_.find("card lesson1"));
  EXPECT_TRUE(driver_.find("card warn1"));
  EXPECT_FALSE(driver_.find("card old1"));
  ASSERT_TRUE(driver_.click("\xee\x89\xa6 Filter", draw_));
  EXPECT_TRUE(state_.filter_panel_open);
  ASSERT_TRUE(driver_.click("WARNING", draw_));
  driver_.frame(draw_);
  EXPECT_FALSE(driver_.find("card warn1"));
  EXPECT_TRUE(driver_.find("\xee\x89\xa6 1"));
  ASSERT_TRUE(driver_.click("Reset", draw_));
  driver_.frame(draw_);
  EXPECT_TRUE(driver_.find("card warn1"));
  // Advanced lists the archived memory with its Restore button.
  ASSERT_TRUE(driver_.click("Advanced", draw_));
  driver_.frame(draw_);
  EXPECT_TRUE(driver_.find("card old1"));
  EXPECT_TRUE(driver_.find("Restore old1"));
  EXPECT_TRUE(driver_.find("Archive lesson1"));
}

TEST_F(MemoryUiView, ACardClickSelectsAndAPinClickDoesNot) {
  ASSERT_TRUE(driver_.click("card lesson1", draw_));
  EXPECT_EQ(state_.selected_memory_id, "lesson1");
  EXPECT_TRUE(state_.centre.selection_changed);
  EXPECT_TRUE(state_.centre.drawer_open);

  state_.centre.selection_changed = state_.centre.drawer_open = false;
  ASSERT_TRUE(driver_.click("Pin warn1", draw_));
  EXPECT_EQ(state_.selected_memory_id, "lesson1");
  EXPECT_FALSE(state_.centre.drawer_open);
  settle();
  for (int i = 0; i < 400 && !stored("warn1").salience; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    runner_.drain(state_);
  }
  EXPECT_EQ(stored("warn1").salience, 2);
  settle();
  EXPECT_TRUE(driver_.find("Unpin warn1"));
}

TEST_F(MemoryUiView, RememberSavedThenCancelled) {
  const ViewDriver::Draw form = [this] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(460, 400));
    ImGui::Begin("##remember_window");
    draw_remember_form(state_, runner_.jobs(), workspace_);
    ImGui::End();
  };
  driver_.frame(form);
  ASSERT_TRUE(driver_.click("remember text", form));
  driver_.type("Cache the toolchain", form);
  ASSERT_TRUE(driver_.click("Save", form));
  for (int i = 0; i < 400 && (state_.remember.saving || !state_.remember.close_requested); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    runner_.drain(state_);
  }
  EXPECT_TRUE(state_.remember.close_requested);
  EXPECT_EQ(stored_text_count("Cache the toolchain"), 1);
  EXPECT_TRUE(state_.remember.text.empty());
  // The tab reloads and lists the new memory.
  settle();
  EXPECT_TRUE(driver_.find("3 memories"));

  state_.remember.close_requested = false;
  driver_.frame(form);
  ASSERT_TRUE(driver_.click("remember text", form));
  driver_.type("half a thought", form);
  ASSERT_TRUE(driver_.click("Cancel", form));
  EXPECT_TRUE(state_.remember.close_requested);
  EXPECT_EQ(state_.remember.text, "half a thought");
  EXPECT_EQ(stored_text_count("half a thought"), 0);
}

}  // namespace
}  // namespace mossvane
