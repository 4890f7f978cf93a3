// The disk watch on real files in a temporary folder, its thread polling at
// a short spacing: which readings are news for a tab, and that it wakes the
// window once for a changed file and never for files at rest.
#include "editor/disk_watch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "counting_waker.hpp"
#include "eventually.hpp"
#include "file_contents.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::write_file_contents;

constexpr std::chrono::milliseconds kSpacing{20};

using testing::eventually;

// Stands in for the editor's pass: the item of a tab that has just loaded the file. `known` stays
// empty unless the read found the file, so a missing one starts as never seen. Calling it again
// after a write gives an item that accepts the new bytes.
DiskWatchItem item_for(const fs::path& path) {
  const FileLoad read = load_file_text(path);
  DiskWatchItem item;
  item.path = path;
  if (read.kind == FileLoad::Kind::Found) item.known = read.fingerprint;
  return item;
}

TEST(DiskWatchRules, AReadingIsNewsOnlyWhenItChangesWhatTheTabShows) {
  FileLoad found;
  found.kind = FileLoad::Kind::Found;
  found.fingerprint = fingerprint_of("def add(a, b):\n", std::nullopt);
  // Only the modification time differs from `found`, so `same_bytes` holds where `==` would not.
  const DiskFingerprint same = fingerprint_of("def add(a, b):\n", 123);
  // Also 15 bytes long, so only the hash tells it from the first text.
  const DiskFingerprint other = fingerprint_of("def sub(a, b):\n", std::nullopt);
  FileLoad missing;
  missing.kind = FileLoad::Kind::Missing;
  FileLoad denied;
  denied.kind = FileLoad::Kind::Error;
  denied.error = "permission denied";
  struct Row {
    const char* what;
    DiskWatchItem item;
    const FileLoad* read;
    bool news;
  };
  // The braces follow the order of DiskWatchItem: path, known, error, refused, read_only, stamp.
  // In the refused row the tab shows `other` and the file holds `same`, which would be news but
  // for the refused fingerprint.
  const Row rows[] = {
      {"the same bytes (another time stamp)", {"a", same, {}, {}, false, {}}, &found, false},
      {"other bytes", {"a", other, {}, {}, false, {}}, &found, true},
      {"a file the tab never saw now there", {"a", std::nullopt, {}, {}, false, {}}, &found, true},
      {"bytes the tab already refused", {"a", other, {}, same, false, {}}, &found, false},
      {"the tab's file gone", {"a", same, {}, {}, false, {}}, &missing, true},
      {"still no file", {"a", std::nullopt, {}, {}, false, {}}, &missing, false},
      {"a new read error", {"a", same, {}, {}, false, {}}, &denied, true},
      {"the error the tab shows", {"a", same, "permission denied", {}, false, {}}, &denied, false},
  };
  for (const Row& r : rows) EXPECT_EQ(disk_reading_differs(r.item, *r.read), r.news) << r.what;
}

TEST(DiskWatch, FilesAtRestWakeNothingAndAChangedOneWakesOnce) {
  // Declared before the watch and so destroyed after it: the polling thread is joined before the
  // folder object goes.
  testing::TempDir dir;
  const fs::path a = dir.path() / "calc.py";
  const fs::path b = dir.path() / "notes.md";
  write_file_contents(a, "def add(a, b):\n    return a + b\n");
  write_file_contents(b, "# Notes\n");
  auto waker = std::make_shared<testing::CountingWaker>();
  DiskWatch watch(waker, kSpacing);
  watch.watch({item_for(a), item_for(b)});

  ASSERT_TRUE(eventually([&] { return watch.polls() >= 5; }));
  EXPECT_EQ(waker->repaints.load(), 0) << "files at rest";

  // Touched without a change: still nothing.
  write_file_contents(a, "def add(a, b):\n    return a + b\n");
  // The count is taken after the write and three more polls are awaited, since a poll already
  // under way may have read the file before it.
  const std::uint64_t touched = watch.polls();
  ASSERT_TRUE(eventually([&] { return watch.polls() >= touched + 3; }));
  EXPECT_EQ(waker->repaints.load(), 0) << "the same bytes written again";

  write_file_contents(b, "# Notes, rewritten by an agent\n");
  ASSERT_TRUE(eventually([&] { return waker->repaints.load() >= 1; }));
  // The frame's pass sends the next list; until then nothing more is read.
  const std::uint64_t after = watch.polls();
  // Room for about ten polls at the normal spacing; an equal count afterwards shows that the
  // thread waits for a list and is not merely slow.
  std::this_thread::sleep_for(kSpacing * 10);
  EXPECT_EQ(waker->repaints.load(), 1);
  EXPECT_EQ(watch.polls(), after);

  // The pass's new list knows the new bytes: at rest again.
  watch.watch({item_for(a), item_for(b)});
  ASSERT_TRUE(eventually([&] { return watch.polls() >= after + 5; }));
  EXPECT_EQ(waker->repaints.load(), 1);

  // A file deleted under its tab wakes the window.
  fs::remove(a);
  // `known` is set for this file, so a Missing reading is news. This second wake needs the new
  // list sent after the first one.
  ASSERT_TRUE(eventually([&] { return waker->repaints.load() >= 2; }));
}

TEST(DiskStatMemoRules, OnlyASettledStatOfAReadThatMatchedTheTabProvesAFileUnchanged) {
  const auto read_at = std::chrono::system_clock::now();
  const std::int64_t read_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(read_at.time_since_epoch()).count();
  // Far outside the one-second margin, so a stamp with this change time is kept.
  const std::int64_t old_ns = read_ns - 60'000'000'000;  // a minute before the read
  const FileStatStamp settled{1, 7, 30, old_ns, old_ns};
  DiskWatchItem item{"calc.py", fingerprint_of("def add(a, b):\n", 5), {}, {}, false, {}};
  DiskWatchItem reloaded = item;
  // The stat can still match here; what changed is the tab, so an entry has to compare `known` as
  // well as the stamp.
  reloaded.known = fingerprint_of("def sub(a, b):\n", 6);
  DiskWatchItem erring = item;
  erring.error = "permission denied";
  FileStatStamp grown = settled;
  grown.size = 31;
  FileStatStamp rewritten = settled;
  // 5 ms after the read. As the fresh stat it differs from `settled`; as the noted stamp in the
  // last row it falls inside the margin and is not kept, so even an equal stat proves nothing.
  rewritten.modified_ns = rewritten.changed_ns = read_ns + 5'000'000;
  FileStatStamp replaced = settled;
  replaced.inode = 8;
  FileStatStamp touched = settled;
  // A change of permissions, for one, moves the change time and leaves size and modification time
  // alone.
  touched.changed_ns = read_ns + 1;
  struct Row {
    const char* what;
    FileStatStamp noted;
    DiskWatchItem asked;
    std::optional<FileStatStamp> now;
    bool unchanged;
  };
  const Row rows[] = {
      {"the same stat, the same tab", settled, item, settled, true},
      {"the file grew", settled, item, grown, false},
      {"rewritten at the same size", settled, item, rewritten, false},
      {"replaced by a rename", settled, item, replaced, false},
      {"its change time moved alone", settled, item, touched, false},
      {"the file is gone", settled, item, std::nullopt, false},
      {"the tab reloaded other bytes", settled, reloaded, settled, false},
      {"the tab shows an error now", settled, erring, settled, false},
      {"written in the same moment as the read", rewritten, item, rewritten, false},
  };
  for (const Row& r : rows) {
    DiskStatMemo memo;
    // Noted for the plain `item` in each row; what varies is the stamp noted, the tab asking or
    // the fresh stat.
    memo.matched(item, r.noted, read_at);
    EXPECT_EQ(memo.unchanged(r.asked, r.now), r.unchanged) << r.what;
  }
  DiskStatMemo memo;
  memo.matched(item, settled, read_at);
  memo.forget("calc.py");
  EXPECT_FALSE(memo.unchanged(item, settled)) << "forgotten after news";
  // Noted again after `forget`, so that the size of 0 below comes from `keep_only`.
  memo.matched(item, settled, read_at);
  memo.keep_only({DiskWatchItem{"notes.md", {}, {}, {}, false, {}}});
  EXPECT_EQ(memo.size(), 0u) << "a file no longer watched is dropped";
}

TEST(DiskWatch, AFileAtRestIsReadOnceAndThenOnlyStatedWhileAChangeAtTheSameSizeIsStillFound) {
  testing::TempDir dir;
  const fs::path a = dir.path() / "calc.py";
  const fs::path b = dir.path() / "notes.md";
  write_file_contents(a, "def add(a, b):\n    return a + b\n");
  write_file_contents(b, "# Notes\n");
  // Stats taken this close to the writes would not be trusted.
  std::this_thread::sleep_for(DiskStatMemo::kRacyMargin + std::chrono::milliseconds(100));
  auto waker = std::make_shared<testing::CountingWaker>();
  DiskWatch watch(waker, kSpacing);
  watch.watch({item_for(a), item_for(b)});
  ASSERT_TRUE(eventually([&] { return watch.polls() >= 10; }));
  // Two files, two reads over ten or more polls: both are read and noted once, then later polls
  // find equal stamps.
  EXPECT_EQ(watch.reads(), 2u) << "each file read once in " << watch.polls() << " polls";
  EXPECT_EQ(waker->repaints.load(), 0);

  // Other bytes of the same length, written now: the stat moved.
  write_file_contents(b, "# Sixes\n");
  // Both texts are 8 bytes, so size alone would miss this; the moved times force the read.
  ASSERT_TRUE(eventually([&] { return waker->repaints.load() >= 1; }));
  EXPECT_EQ(watch.reads(), 3u);
}

TEST(DiskWatch, AnEmptyListPollsNothingAndTheWatchStopsWithoutWaitingOutItsSpacing) {
  auto waker = std::make_shared<testing::CountingWaker>();
  {
    DiskWatch watch(waker, kSpacing);
    watch.watch({});
    std::this_thread::sleep_for(kSpacing * 5);
    EXPECT_EQ(watch.polls(), 0u);
  }
  {
    // The destructor ends an hour's wait instead of sitting it out (the
    // test would otherwise overrun its limit).
    testing::TempDir dir;
    write_file_contents(dir.path() / "a.txt", "a");
    // The first poll is an hour off, so the destructor runs while the thread still has that wait
    // before it.
    DiskWatch watch(waker, std::chrono::hours(1));
    watch.watch({item_for(dir.path() / "a.txt")});
  }
  EXPECT_EQ(waker->repaints.load(), 0);
}

}  // namespace
}  // namespace mossvane
