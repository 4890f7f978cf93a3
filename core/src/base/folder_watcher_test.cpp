/*
 * Runs real watchers on temporary folders and collects their batches, to show that a burst of
 * writes arrives as one batch, that a later change forms the next one, and that only existing
 * folders can be added.
 */
#include "base/folder_watcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// Filled on the watcher's thread and read on the test's thread, hence the mutex. Each test
// declares it before the watcher, so the watcher is destroyed, and its thread joined, while the
// hook's target still exists.
struct Batches {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::vector<fs::path>> seen;

  DebouncedFolderWatcher::OnChange hook() {
    return [this](const std::vector<fs::path>& paths) {
      std::lock_guard lock(mu);
      seen.push_back(paths);
      cv.notify_all();
    };
  }
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return seen.size() >= count; });
  }
  std::size_t count() {
    std::lock_guard lock(mu);
    return seen.size();
  }
};

void touch(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

TEST(DebouncedFolderWatcher, ABurstOfWritesIsOneBatch) {
  testing::TempDir tmp;
  fs::create_directories(tmp / "themes" / "sub");
  Batches batches;
  auto watcher = DebouncedFolderWatcher::create(batches.hook());
  ASSERT_TRUE(watcher) << watcher.error().text();
  ASSERT_TRUE((*watcher)->add_folder(tmp / "themes"));
  ASSERT_TRUE((*watcher)->add_folder(tmp / "themes" / "sub"));

  for (int i = 0; i < 20; ++i) touch(tmp / "themes" / "a.toml", "x" + std::to_string(i));
  touch(tmp / "themes" / "sub" / "b.toml", "y");
  // The first batch has to be delivered before the next file is written, or both changes could
  // fall into one batch.
  ASSERT_TRUE(batches.wait_for(1));
  {
    std::lock_guard lock(batches.mu);
    const auto& paths = batches.seen.front();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), tmp / "themes" / "a.toml"), 1);
    EXPECT_EQ(std::count(paths.begin(), paths.end(), tmp / "themes" / "sub" / "b.toml"), 1);
  }

  // A later change is a batch of its own.
  touch(tmp / "themes" / "c.toml", "z");
  ASSERT_TRUE(batches.wait_for(2));
  // Held to the end of the test, but destroyed before the watcher, so the join never waits on a
  // hook blocked by this lock.
  std::lock_guard lock(batches.mu);
  EXPECT_EQ(batches.seen[1], std::vector<fs::path>{tmp / "themes" / "c.toml"});
}

TEST(DebouncedFolderWatcher, AMissingFolderCannotBeWatched) {
  testing::TempDir tmp;
  Batches batches;
  auto watcher = DebouncedFolderWatcher::create(batches.hook());
  ASSERT_TRUE(watcher);
  EXPECT_FALSE((*watcher)->add_folder(tmp / "nowhere"));
  touch(tmp / "file", "x");
  EXPECT_FALSE((*watcher)->add_folder(tmp / "file"));  // a file is not a folder
}

}  // namespace
}  // namespace mossvane
