/*
 * Watches a list of files from a background thread and asks for a repaint once one no longer
 * matches what its item records. After each interval run() copies the list and checks it without
 * the lock, using a memo of file stamps to skip needless reads. The first difference empties the
 * list, so polling rests until watch() supplies another. The mutex guards the list, generation,
 * stop flag and counters, while run() uses the memo outside it, from its own thread only.
 */
#include "editor/disk_watch.hpp"

#include <algorithm>
#include <utility>

namespace mossvane {

bool disk_reading_differs(const DiskWatchItem& item, const FileLoad& read) {
  switch (read.kind) {
    case FileLoad::Kind::Error:
      return item.error != read.error;
    case FileLoad::Kind::Missing:
      return item.known.has_value();
    case FileLoad::Kind::Found:
      // Bytes already refused are not reported again, even though they differ from the known ones.
      // With neither fingerprint recorded, a found file counts as different.
      if (item.refused && item.refused->same_bytes(read.fingerprint)) return false;
      return !(item.known && item.known->same_bytes(read.fingerprint));
  }
  return true;
}

bool DiskStatMemo::unchanged(const DiskWatchItem& item, const std::optional<FileStatStamp>& now) const {
  if (!now) return false;
  for (const Entry& e : entries_) {
    if (e.path != item.path) continue;
    // The stamp alone is not enough: the earlier match was against the item's known, error and
    // refused values, so a change in one of them calls for a new read.
    return e.stamp == *now && e.known == item.known && e.error == item.error && e.refused == item.refused;
  }
  return false;
}

void DiskStatMemo::matched(const DiskWatchItem& item, const std::optional<FileStatStamp>& stamp,
                           std::chrono::system_clock::time_point read_at) {
  forget(item.path);
  if (!stamp) return;
  const auto read_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(read_at.time_since_epoch()).count();
  const auto margin = std::chrono::duration_cast<std::chrono::nanoseconds>(kRacyMargin).count();
  // A file touched just before the read could change again without its stamp moving, so such a
  // match is not remembered and the next check reads again. The change time is tested too because
  // programs can set the modification time back.
  if (stamp->changed_ns > read_ns - margin || stamp->modified_ns > read_ns - margin) return;
  entries_.push_back(Entry{item.path, *stamp, item.known, item.error, item.refused});
}

void DiskStatMemo::forget(const std::filesystem::path& path) {
  std::erase_if(entries_, [&](const Entry& e) { return e.path == path; });
}

void DiskStatMemo::keep_only(const std::vector<DiskWatchItem>& items) {
  std::erase_if(entries_, [&](const Entry& e) {
    return std::none_of(items.begin(), items.end(), [&](const DiskWatchItem& i) { return i.path == e.path; });
  });
}

bool disk_item_changed(const DiskWatchItem& item, DiskStatMemo& memo, std::uint64_t& reads) {
  // The stamp must be taken before the read. If the file changes in between, the memo holds the
  // older stamp and the next poll notices; a stamp taken afterwards would hide that change.
  const std::optional<FileStatStamp> stamp = file_stat_stamp(item.path);
  if (memo.unchanged(item, stamp)) return false;
  if (item.read_only && stamp && item.stamp && *stamp == *item.stamp) return false;
  const auto read_at = std::chrono::system_clock::now();
  ++reads;
  const FileLoad read = load_file_text(item.path);
  const bool differs = disk_reading_differs(item, read);
  // Only a matching, found file is remembered; missing files and read errors are tried afresh at
  // each check.
  if (!differs && read.kind == FileLoad::Kind::Found) {
    memo.matched(item, stamp, read_at);
  } else {
    memo.forget(item.path);
  }
  return differs;
}

// The thread starts inside the initialiser list, so every member run() uses must be declared
// before thread_.
DiskWatch::DiskWatch(std::shared_ptr<Waker> waker, std::chrono::milliseconds interval)
    : waker_(std::move(waker)), interval_(interval), thread_([this] { run(); }) {}

DiskWatch::~DiskWatch() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  // Waits for a check in progress, including its file read, to finish.
  if (thread_.joinable()) thread_.join();
}

void DiskWatch::watch(std::vector<DiskWatchItem> items) {
  {
    std::lock_guard lock(mu_);
    items_ = std::move(items);
    // Even an identical list counts as new and restarts the interval, so calls closer together
    // than the interval keep putting the poll off.
    ++generation_;
  }
  wake_.notify_all();
}

std::uint64_t DiskWatch::polls() const {
  std::lock_guard lock(mu_);
  return polls_;
}

std::uint64_t DiskWatch::reads() const {
  std::lock_guard lock(mu_);
  return reads_;
}

void DiskWatch::run() {
  std::unique_lock lock(mu_);
  while (!stop_) {
    // Nothing to watch: sleep until a list comes.
    wake_.wait(lock, [this] { return stop_ || !items_.empty(); });
    if (stop_) return;
    const std::uint64_t generation = generation_;
    // A new list restarts the interval; the stop ends the wait at once.
    if (wake_.wait_for(lock, interval_, [&] { return stop_ || generation_ != generation; })) continue;
    // The copy lets watch() replace the list while the files are read unlocked, so callers never
    // wait on the disk.
    const std::vector<DiskWatchItem> items = items_;
    ++polls_;
    lock.unlock();
    memo_.keep_only(items);
    bool changed = false;
    std::uint64_t reads = 0;
    for (const DiskWatchItem& item : items) {
      if (disk_item_changed(item, memo_, reads)) {
        changed = true;
        // One difference is enough, as the whole list is dropped below.
        break;
      }
    }
    lock.lock();
    reads_ += reads;
    // The frame's pass sends the next list; until then the files are
    // known to differ and polling them again would only wake again.
    if (changed && generation_ == generation) {
      items_.clear();
      if (waker_) waker_->request_repaint();
    }
  }
}

}  // namespace mossvane
