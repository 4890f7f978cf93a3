#include "editor/disk_watch.hpp"

#include <utility>

namespace mossvane {

bool disk_reading_differs(const DiskWatchItem& item, const FileLoad& read) {
  switch (read.kind) {
    case FileLoad::Kind::Error:
      return item.error != read.error;
    case FileLoad::Kind::Missing:
      return item.known.has_value();
    case FileLoad::Kind::Found:
      if (item.refused && item.refused->same_bytes(read.fingerprint)) return false;
      return !(item.known && item.known->same_bytes(read.fingerprint));
  }
  return true;
}

bool disk_item_changed(const DiskWatchItem& item) {
  if (item.read_only) {
    const std::optional<FileStatStamp> now = file_stat_stamp(item.path);
    if (now && item.stamp && *now == *item.stamp) return false;
  }
  return disk_reading_differs(item, load_file_text(item.path));
}

DiskWatch::DiskWatch(std::shared_ptr<Waker> waker, std::chrono::milliseconds interval)
    : waker_(std::move(waker)), interval_(interval), thread_([this] { run(); }) {}

DiskWatch::~DiskWatch() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void DiskWatch::watch(std::vector<DiskWatchItem> items) {
  {
    std::lock_guard lock(mu_);
    items_ = std::move(items);
    ++generation_;
  }
  wake_.notify_all();
}

std::uint64_t DiskWatch::polls() const {
  std::lock_guard lock(mu_);
  return polls_;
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
    const std::vector<DiskWatchItem> items = items_;
    ++polls_;
    lock.unlock();
    bool changed = false;
    for (const DiskWatchItem& item : items) {
      if (disk_item_changed(item)) {
        changed = true;
        break;
      }
    }
    lock.lock();
    // The frame's pass sends the next list; until then the files are
    // known to differ and polling them again would only wake again.
    if (changed && generation_ == generation) {
      items_.clear();
      if (waker_) waker_->request_repaint();
    }
  }
}

}  // namespace mossvane
