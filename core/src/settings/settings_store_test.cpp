/*
 * Drives the store through a recording writer and checks which records reach it, when and in what
 * order. Each test publishes changes from the test thread while the store's background thread
 * saves them, so a test waits for a write count instead of sleeping. An interval of one hour keeps
 * the background thread from making a second write, and 1 ms lets it write almost at once. The
 * last test goes through the real settings file in a sandboxed configuration folder.
 */
#include "settings/settings_store.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "config_sandbox.hpp"

namespace mossvane {
namespace {

using namespace std::chrono_literals;

// Records what the store hands to its writer.
class RecordingWriter {
 public:
  SettingsStore::Writer writer() {
    // The lambda keeps a bare pointer to this recorder, so the recorder must outlive the store.
    // The tests declare it first, which destroys it last, after the store's final write.
    return [this](const Settings& s) {
      std::lock_guard lock(mu_);
      themes_.push_back(s.theme);
      cv_.notify_all();
    };
  }
  // Waits (bounded, so a broken store fails instead of hanging) until at
  // least `n` writes happened.
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 20s, [&] { return themes_.size() >= n; });
  }
  std::vector<std::string> themes() {
    std::lock_guard lock(mu_);
    return themes_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> themes_;
};

Settings with_theme(std::string theme) {
  Settings s = default_settings();
  s.theme = std::move(theme);
  return s;
}

TEST(SettingsStore, SnapshotsAreImmutableAndSwappedWhole) {
  RecordingWriter rec;
  SettingsStore store(with_theme("a"), rec.writer());
  auto before = store.snapshot();
  store.set(with_theme("b"));
  EXPECT_EQ(before->theme, "a");
  EXPECT_EQ(store.snapshot()->theme, "b");
}

TEST(SettingsStore, ChangesWithinTheIntervalCoalesceToTheLatest) {
  RecordingWriter rec;
  SettingsStore store(default_settings(), rec.writer(), SettingsStoreOptions{std::chrono::hours(1)});
  store.set(with_theme("first"));
  ASSERT_TRUE(rec.wait_for(1));  // the first change after a quiet spell goes out at once
  // Each set replaces the pending record, so of drag-0 to drag-59 only drag-59 is left for the
  // flush to write.
  for (int i = 0; i < 60; ++i) store.set(with_theme("drag-" + std::to_string(i)));
  EXPECT_TRUE(store.has_pending());
  EXPECT_EQ(rec.themes().size(), 1u);  // the next write waits for the interval
  store.flush();
  EXPECT_EQ(rec.themes(), (std::vector<std::string>{"first", "drag-59"}));
  EXPECT_FALSE(store.has_pending());
  store.flush();  // nothing pending: no write
  EXPECT_EQ(rec.themes().size(), 2u);
}

TEST(SettingsStore, PendingChangeIsWrittenWhenTheStoreCloses) {
  RecordingWriter rec;
  {
    SettingsStore store(default_settings(), rec.writer(), SettingsStoreOptions{std::chrono::hours(1)});
    store.set(with_theme("one"));
    ASSERT_TRUE(rec.wait_for(1));
    // The destructor cuts the hour's wait short and joins the thread, so the record is there
    // without waiting.
    store.set(with_theme("at-exit"));
  }
  EXPECT_EQ(rec.themes().back(), "at-exit");
}

TEST(SettingsStore, BackgroundThreadWritesAfterTheInterval) {
  RecordingWriter rec;
  SettingsStore store(default_settings(), rec.writer(), SettingsStoreOptions{1ms});
  store.set(with_theme("one"));
  // Without this wait "two" could replace "one" before any write, and a second write would never
  // come.
  ASSERT_TRUE(rec.wait_for(1));
  store.set(with_theme("two"));
  ASSERT_TRUE(rec.wait_for(2));
  EXPECT_EQ(rec.themes().back(), "two");
}

TEST(SettingsStore, ConcurrentEditsAreNeverLost) {
  RecordingWriter rec;
  SettingsStore store(default_settings(), rec.writer(), SettingsStoreOptions{1ms});
  // Starting from zero makes the expected total exactly 4 × 250 = 1000.
  store.update([](Settings& s) { s.mission_concurrency = 0; });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 250; ++i) store.update([](Settings& s) { ++s.mission_concurrency; });
    });
  }
  for (auto& th : threads) th.join();
  store.flush();
  EXPECT_EQ(store.snapshot()->mission_concurrency, 1000u);
}

TEST(SettingsStore, AThrowingWriterDoesNotStopLaterSaves) {
  std::mutex mu;
  std::condition_variable cv;
  int calls = 0;
  SettingsStore store(default_settings(), [&](const Settings&) {
    std::lock_guard lock(mu);
    ++calls;
    cv.notify_all();
    if (calls == 1) throw std::runtime_error("disk full");
  });
  store.set(with_theme("a"));
  // Either thread may write "a", but flush returns only once that write is over, so "b" is always
  // a second call.
  store.flush();
  store.set(with_theme("b"));
  store.flush();
  std::unique_lock lock(mu);
  EXPECT_TRUE(cv.wait_for(lock, 20s, [&] { return calls >= 2; }));
}

TEST(SettingsStore, DefaultWriterSavesTheSettingsFile) {
  testing::ConfigSandbox sandbox;
  {
    SettingsStore store(default_settings());
    store.update([](Settings& s) { s.theme = "from-store"; });
  }
  EXPECT_EQ(load_settings().theme, "from-store");
}

}  // namespace
}  // namespace mossvane
