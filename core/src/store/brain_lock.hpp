// The brain write lock: every read-modify-write of the files under a
// workspace's ".mossvane/" runs inside it. Three layers:
//   1. a per-thread set of held keys, so a thread that already holds the lock
//      of a workspace gets a nested guard and never deadlocks on itself;
//   2. a process-wide mutex per workspace (entries are never removed), which
//      serialises the threads of this process without a time limit;
//   3. an exclusive advisory lock (flock) on ".mossvane/brain.write.lock",
//      which serialises processes; it is tried 12 times with 2, 4, 8, 16, 32,
//      then 64 ms sleeps (446 ms in all) and then gives up.
// The key is the canonical workspace root, so two paths to one folder (one
// through a symbolic link) share one lock.
//
// Threads: any worker thread; never the interface thread (the wait for
// another thread has no limit, the wait for another process ~0.5 s). A guard
// is released on the thread that took it.
//
// Failures: the guard carries the error of the step that failed (creating
// the root or ".mossvane", canonicalising the root, opening the lock file,
// flock), with the errno in `std::system_category()`. Contention by another
// process beyond the 12 tries is EWOULDBLOCK with the message
// "brain write lock timed out; retry mutation". A failed guard holds nothing.
//
// Shape: `BrainWriteLock` can be neither copied nor moved, so it cannot leave
// the thread and scope that took it (a moved-out guard could be dropped on
// another thread, where the per-thread set and the mutex would be wrong).
// `brain_write_lock` returns it as a prvalue (guaranteed copy elision):
//
//   auto guard = brain_write_lock(brain_root);
//   if (!guard.ok()) return guard.error();
//
// which is why the result is not a `Result<BrainWriteLock>`.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/result.hpp"
#include "base/time.hpp"

namespace mossvane {

inline constexpr const char* kBrainLockTimeoutMessage = "brain write lock timed out; retry mutation";
inline constexpr int kBrainLockTries = 12;

class [[nodiscard]] BrainWriteLock {
 public:
  // Takes the lock of `workspace_root`, blocking until it is held or fails.
  // `sleeper` is called between flock tries.
  explicit BrainWriteLock(const std::filesystem::path& workspace_root,
                          const Sleeper& sleeper = real_sleeper());
  ~BrainWriteLock();

  BrainWriteLock(const BrainWriteLock&) = delete;
  BrainWriteLock& operator=(const BrainWriteLock&) = delete;
  BrainWriteLock(BrainWriteLock&&) = delete;
  BrainWriteLock& operator=(BrainWriteLock&&) = delete;

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  // The failure; only valid when `ok()` is false.
  const Error& error() const { return *error_; }
  // The canonical workspace root (empty when canonicalising failed).
  const std::filesystem::path& key() const { return key_; }
  // A guard taken while this thread already held the lock: it holds nothing
  // and releasing it releases nothing.
  bool nested() const { return ok() && !hold_.owns_lock(); }

 private:
  void acquire(const std::filesystem::path& workspace_root, const Sleeper& sleeper);
  void release();

  std::filesystem::path key_;
  std::unique_lock<std::mutex> hold_;
  int lock_fd_ = -1;
  std::optional<Error> error_;
  std::thread::id owner_;
};

// Takes the brain write lock of `workspace_root` (see `BrainWriteLock`).
inline BrainWriteLock brain_write_lock(const std::filesystem::path& workspace_root,
                                       const Sleeper& sleeper = real_sleeper()) {
  return BrainWriteLock(workspace_root, sleeper);
}

}  // namespace mossvane
