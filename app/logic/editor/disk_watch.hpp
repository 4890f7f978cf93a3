// Watches the open files between the editor's disk passes while the window
// sleeps. The pass itself runs in a frame (it reads, reloads, raises
// conflicts and writes recovery snapshots); asking for a frame every 750 ms
// only to find nothing changed would keep an idle window drawing for as
// long as a file is open. Instead each pass hands its list here, and a
// thread of its own reads the same files at the same spacing and asks for
// one frame only when a file no longer matches what its tab shows; that
// frame's pass then does the work. It then waits for the next list.
// A file found matching its tab is stat'ed on later polls and read again
// only when its size, times or inode moved, so a watched file at rest
// costs one stat per poll, whatever its size.
//
// `watch` and the destructor on the interface thread; the polling runs on
// the watch's own thread, which the destructor stops and joins. A file that
// cannot be read counts as changed only when its error differs from the
// one the tab shows.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/waker.hpp"
#include "editor/editor_files.hpp"

namespace mossvane {

// One open file as its tab knows it.
struct DiskWatchItem {
  std::filesystem::path path;
  // The bytes the tab shows came from (none: the tab never saw the file).
  std::optional<DiskFingerprint> known;
  // The message the tab shows, if any (a read error among them).
  std::optional<std::string> error;
  // Bytes the tab has already refused (not text): seen, so not news.
  std::optional<DiskFingerprint> refused;
  // A large read-only file is read again only once stat says it moved.
  bool read_only = false;
  std::optional<FileStatStamp> stamp;
};

// Whether `read`, a fresh read of the item's file, would change what its
// tab shows: other bytes (neither those it shows nor those it refused), a
// file gone that the tab had, another error.
bool disk_reading_differs(const DiskWatchItem& item, const FileLoad& read);

// The stats of files a poll read and found matching their tabs, so the
// next polls can tell from a stat alone that nothing moved. A stamp whose
// change time is too near the read is not kept: a write in the same tick
// of the file system's clock could leave size and times as they were.
class DiskStatMemo {
 public:
  // How near the read a change time makes a stamp untrustworthy.
  static constexpr std::chrono::seconds kRacyMargin{1};

  // Whether `now`, a fresh stat of the item's file, proves it unchanged
  // since a read that matched what the tab shows.
  bool unchanged(const DiskWatchItem& item, const std::optional<FileStatStamp>& now) const;
  // `stamp` was taken just before a read at `read_at` that matched the item.
  void matched(const DiskWatchItem& item, const std::optional<FileStatStamp>& stamp,
               std::chrono::system_clock::time_point read_at);
  // The read found news (or failed): the file must be read again.
  void forget(const std::filesystem::path& path);
  // Drops the entries of files no longer watched.
  void keep_only(const std::vector<DiskWatchItem>& items);
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::filesystem::path path;
    FileStatStamp stamp;
    std::optional<DiskFingerprint> known;
    std::optional<std::string> error;
    std::optional<DiskFingerprint> refused;
  };
  std::vector<Entry> entries_;
};

// Stats the item's file; when the memo proves it unchanged (or a read-only
// one's stamp holds), no read. Otherwise reads it, judges the reading with
// `disk_reading_differs` and notes a matching one in the memo. `reads`
// counts the reads done.
bool disk_item_changed(const DiskWatchItem& item, DiskStatMemo& memo, std::uint64_t& reads);

class DiskWatch {
 public:
  DiskWatch(std::shared_ptr<Waker> waker, std::chrono::milliseconds interval);
  ~DiskWatch();
  DiskWatch(const DiskWatch&) = delete;
  DiskWatch& operator=(const DiskWatch&) = delete;

  // Replaces the files watched; the next poll comes one interval from now.
  void watch(std::vector<DiskWatchItem> items);
  // How many polls have looked at the files so far, and how many files
  // they read whole (for tests and traces).
  std::uint64_t polls() const;
  std::uint64_t reads() const;

 private:
  void run();

  std::shared_ptr<Waker> waker_;
  const std::chrono::milliseconds interval_;
  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::vector<DiskWatchItem> items_;
  std::uint64_t generation_ = 0;  // raised by each `watch`
  std::uint64_t polls_ = 0;
  std::uint64_t reads_ = 0;
  DiskStatMemo memo_;  // the watch thread's own
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace mossvane
