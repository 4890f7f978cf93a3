/*
 * Drives the save through a test job runner and a temporary folder, checking both the form state
 * and what the store then holds. A save is started, settle_remember drains the runner until the
 * saving flag drops, and only then are the results read. The cases cover refusal, success and a
 * failed write.
 */
#include "memory/remember_form.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "eventually.hpp"
#include "memory/store.hpp"
#include "services/panel_jobs_test_support.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// Draining is what lets the job's closure reach the state, so it is repeated while waiting. A
// failed assertion here leaves only this helper; the calling test goes on.
void settle_remember(MemoryTabState& state, testing::PanelTestJobs<MemoryTabState>& runner) {
  ASSERT_TRUE(testing::eventually([&] { return !state.remember.saving; }, [&] { runner.drain(state); }));
}

TEST(RememberForm, ABlankTextCannotBeSavedAndNoFolderDoesNothing) {
  MemoryTabState state;
  state.remember.text = "   \n ";
  EXPECT_FALSE(remember_can_save(state.remember));
  state.remember.text = "note";
  testing::PanelTestJobs<MemoryTabState> runner;
  // The text is valid by now, so the missing workspace alone must stop the save.
  save_remember_form(state, runner.jobs(), std::nullopt);
  EXPECT_FALSE(state.remember.saving);
  EXPECT_FALSE(state.remember.close_requested);
}

TEST(RememberForm, ASaveStoresTheMemoryClearsTheFormAndReloadsTheTab) {
  testing::TempDir tmp;
  MemoryTabState state;
  state.loaded_workspace = tmp.path();
  state.remember.kind = MemoryKind::Warning;
  state.remember.text = "Do not run the migrations twice";
  // Splitting at the commas gives blank and empty pieces, which must vanish, and "db" must lose
  // its leading space.
  state.remember.tags = " db, ,migrations,, ";
  // Set beforehand so that the later check proves a success clears an earlier error.
  state.remember.error = "an old failure";
  testing::PanelTestJobs<MemoryTabState> runner;
  save_remember_form(state, runner.jobs(), tmp.path());
  // Nothing has been drained yet, so the flag is still up even if the job has already finished.
  EXPECT_TRUE(state.remember.saving);
  settle_remember(state, runner);
  const auto stored = load_project_memories_or_empty(tmp.path());
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].kind, MemoryKind::Warning);
  EXPECT_EQ(stored[0].text, "Do not run the migrations twice");
  EXPECT_EQ(stored[0].tags, (std::vector<std::string>{"db", "migrations"}));
  EXPECT_TRUE(state.remember.text.empty());
  EXPECT_TRUE(state.remember.tags.empty());
  EXPECT_FALSE(state.remember.error);
  EXPECT_EQ(state.remember.kind, MemoryKind::Warning);
  EXPECT_TRUE(state.remember.close_requested);
  // It was set at the start, so finding it empty shows that the tab was invalidated.
  EXPECT_FALSE(state.loaded_workspace);
}

TEST(RememberForm, AFailedSaveKeepsWhatWasTypedAndShowsTheError) {
  testing::TempDir tmp;
  // A file where the brain folder should be: nothing can be written.
  std::ofstream(tmp.path() / ".mossvane") << "not a folder";
  MemoryTabState state;
  state.remember.text = "keep me";
  state.remember.tags = "a";
  testing::PanelTestJobs<MemoryTabState> runner;
  save_remember_form(state, runner.jobs(), tmp.path());
  settle_remember(state, runner);
  ASSERT_TRUE(state.remember.error);
  EXPECT_FALSE(state.remember.error->empty());
  EXPECT_EQ(state.remember.text, "keep me");
  EXPECT_EQ(state.remember.tags, "a");
  EXPECT_FALSE(state.remember.close_requested);
  cancel_remember_form(state.remember);
  EXPECT_TRUE(state.remember.close_requested);
  // Cancelling only asks for the close; the text must survive it.
  EXPECT_EQ(state.remember.text, "keep me");
}

}  // namespace
}  // namespace mossvane
