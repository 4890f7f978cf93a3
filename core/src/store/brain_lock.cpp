#include "store/brain_lock.hpp"
#include "store/brain_lock_held.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

#include "store/fs_atomic.hpp"
#include "store/paths.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// Keys this thread holds an outer guard for.
std::set<std::string>& held_keys() {
  thread_local std::set<std::string> keys;
  return keys;
}

// One mutex per workspace for the life of the process. Never destroyed, so a
// guard released during static destruction still finds its mutex.
struct LockTable {
  std::mutex mutex;
  std::unordered_map<std::string, std::unique_ptr<std::mutex>> by_key;
};

LockTable& lock_table() {
  static LockTable* table = new LockTable;
  return *table;
}

std::mutex& key_mutex(const std::string& key) {
  LockTable& table = lock_table();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto& slot = table.by_key[key];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

}  // namespace

BrainWriteLock::BrainWriteLock(const fs::path& workspace_root, const Sleeper& sleeper)
    : owner_(std::this_thread::get_id()) {
  acquire(workspace_root, sleeper);
}

BrainWriteLock::~BrainWriteLock() { release(); }

bool this_thread_holds_brain_write_lock() { return !held_keys().empty(); }

void BrainWriteLock::acquire(const fs::path& workspace_root, const Sleeper& sleeper) {
  std::error_code ec;
  fs::create_directories(workspace_root, ec);
  if (ec) {
    error_ = errno_error(ec.value());
    return;
  }
  fs::path key = fs::canonical(workspace_root, ec);
  if (ec) {
    error_ = errno_error(ec.value());
    return;
  }
  key_ = std::move(key);
  const std::string key_text = key_.string();

  if (held_keys().count(key_text)) return;  // nested: holds nothing

  hold_ = std::unique_lock<std::mutex>(key_mutex(key_text));

  auto fail = [&](Error e) {
    if (lock_fd_ >= 0) {
      ::close(lock_fd_);
      lock_fd_ = -1;
    }
    hold_.unlock();
    hold_.release();
    error_ = std::move(e);
  };

  if (Status st = check_workspace_state_dir(key_); !st) return fail(st.error());
  const fs::path state = workspace_state_dir(key_);
  fs::create_directories(state, ec);
  if (ec) return fail(errno_error(ec.value()));

  // Never truncated and never removed: only the advisory lock on it matters.
  // Not followed when it is a symbolic link, so the lock cannot create or
  // hold open a file elsewhere.
  const fs::path lock_path = state / kBrainWriteLockName;
  do {
    lock_fd_ = ::open(lock_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  } while (lock_fd_ < 0 && errno == EINTR);
  if (lock_fd_ < 0) return fail(errno_error(errno));

  for (int attempt = 1;; ++attempt) {
    if (::flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) break;
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK) return fail(errno_error(err));
    if (attempt >= kBrainLockTries) return fail(errno_error(EWOULDBLOCK, kBrainLockTimeoutMessage));
    sleeper(retry_backoff(attempt));
  }
  held_keys().insert(key_text);
}

void BrainWriteLock::release() {
  if (!hold_.owns_lock()) return;  // failed or nested: nothing held
  assert(owner_ == std::this_thread::get_id() && "a brain write lock must be released by its own thread");
  // Order: the held set, then the mutex, then the file (which drops the
  // advisory lock). The next thread of this process may see one "would
  // block" try while the file is still open; it retries after 2 ms.
  held_keys().erase(key_.string());
  hold_.unlock();
  hold_.release();
  if (lock_fd_ >= 0) {
    ::close(lock_fd_);
    lock_fd_ = -1;
  }
}

}  // namespace mossvane
