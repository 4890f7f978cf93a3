// The live settings of the process. Any thread reads an immutable snapshot
// (`snapshot()`, swapped atomically, never blocking on a save). Changes
// replace the snapshot at once and are written by a background thread:
// saves coalesce (the latest record wins), the first change after a quiet
// spell is written right away and later ones at most once per interval
// (250 ms by default), so dragging a panel never writes the file sixty
// times a second. `flush()` and the destructor write what is still pending.
//
// Threads: `snapshot`, `set` and `update` from any thread, including the
// interface thread (they only take a short lock); `flush` blocks on the
// write, so call it from a worker or at exit. The writer's failures are its
// own business (the default writer, `save_settings`, drops them); an
// exception from it is caught and the value counts as written.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "settings/settings.hpp"

namespace mossvane {

struct SettingsStoreOptions {
  // Least time between the starts of two background writes.
  std::chrono::milliseconds min_interval{250};
};

class SettingsStore {
 public:
  using Writer = std::function<void(const Settings&)>;
  using Options = SettingsStoreOptions;

  // `writer` defaults to `save_settings`.
  explicit SettingsStore(Settings initial, Writer writer = {}, Options options = {});
  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  std::shared_ptr<const Settings> snapshot() const;

  // Replaces the whole record and schedules a save.
  void set(Settings next);

  // Copies the current record, applies `edit`, publishes the result and
  // schedules a save. Edits from several threads never lose each other.
  void update(const std::function<void(Settings&)>& edit);

  // Writes the pending record now, on the calling thread, after any write
  // already running; returns at once when nothing is pending.
  void flush();

  // True while a change waits to be written.
  bool has_pending() const;

 private:
  void publish_locked(std::shared_ptr<const Settings> next);
  void write_pending();
  void run(std::stop_token stop);

  Writer writer_;
  Options options_;
  std::atomic<std::shared_ptr<const Settings>> current_;

  mutable std::mutex mu_;  // pending_, last_write_, stopping_; serialises edits
  std::condition_variable_any cv_;
  std::shared_ptr<const Settings> pending_;
  std::optional<std::chrono::steady_clock::time_point> last_write_;  // none: never written
  bool stopping_ = false;

  std::mutex write_mu_;  // one write at a time, in the order values were taken
  std::jthread thread_;
};

}  // namespace mossvane
