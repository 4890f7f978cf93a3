#include "store/brain_lock.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "store_retry_schedule.hpp"
#include "temp_dir.hpp"

extern char** environ;

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testing::TempDir;

using testing::kFullRetrySchedule;

fs::path lock_file(const fs::path& root) { return root / ".mossvane" / "brain.write.lock"; }

// An independent holder of the advisory lock: flock locks belong to the open
// file, so a second open in this process contends like another process.
class FileLockProbe {
 public:
  explicit FileLockProbe(const fs::path& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666)) {}
  ~FileLockProbe() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool try_lock() { return ::flock(fd_, LOCK_EX | LOCK_NB) == 0; }
  void unlock() { ::flock(fd_, LOCK_UN); }

 private:
  int fd_;
};

// Whether the advisory lock of `root` is free right now (and leaves it free).
bool file_lock_free(const fs::path& root) {
  FileLockProbe probe(lock_file(root));
  if (!probe.try_lock()) return false;
  probe.unlock();
  return true;
}

// Records the order in which two threads reach their marks.
class EventLog {
 public:
  void add(std::string e) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(e));
  }
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> events_;
};

// Takes the lock of `root` on another thread; proves that the thread got it
// only after this thread let go of its guard.
void expect_other_thread_waits(const fs::path& taken_by_other, std::optional<BrainWriteLock>& held) {
  EventLog log;
  std::thread other([&] {
    log.add("other starts");
    auto guard = brain_write_lock(taken_by_other);
    log.add(guard.ok() ? "other acquired" : "other failed: " + guard.error().text());
  });
  // Give the other thread every chance to (wrongly) get in first.
  while (log.events().empty()) std::this_thread::yield();
  std::this_thread::sleep_for(milliseconds(50));
  log.add("holder releases");
  held.reset();
  other.join();
  EXPECT_EQ(log.events(), (std::vector<std::string>{"other starts", "holder releases", "other acquired"}));
}

TEST(BrainWriteLock, CreatesAMissingRootWithAnEmptyLockFile) {
  TempDir dir;
  const fs::path root = dir / "new" / "workspace";
  {
    auto guard = brain_write_lock(root);
    ASSERT_TRUE(guard.ok()) << guard.error().text();
    EXPECT_FALSE(guard.nested());
    EXPECT_EQ(guard.key(), fs::canonical(root));
    EXPECT_TRUE(fs::is_regular_file(lock_file(root)));
    EXPECT_FALSE(file_lock_free(root));
  }
  EXPECT_TRUE(file_lock_free(root));
  EXPECT_EQ(fs::file_size(lock_file(root)), 0u);
  // An existing lock file is neither truncated nor removed.
  { std::ofstream(lock_file(root)) << "left alone"; }
  { auto guard = brain_write_lock(root); }
  EXPECT_EQ(fs::file_size(lock_file(root)), 10u);
}

TEST(BrainWriteLock, NestsOnOneThreadAndFreesWithTheOuterGuard) {
  TempDir dir;
  const fs::path root = dir / "ws";
  std::optional<BrainWriteLock> outer;
  outer.emplace(root);
  ASSERT_TRUE(outer->ok());
  {
    auto inner = brain_write_lock(root);
    ASSERT_TRUE(inner.ok());
    EXPECT_TRUE(inner.nested());
    EXPECT_EQ(inner.key(), outer->key());
  }
  // Dropping the nested guard releases nothing.
  EXPECT_FALSE(file_lock_free(root));
  expect_other_thread_waits(root, outer);
  EXPECT_TRUE(file_lock_free(root));
}

TEST(BrainWriteLock, OuterGuardReleasesEvenWithANestedGuardAlive) {
  TempDir dir;
  const fs::path root = dir / "ws";
  std::optional<BrainWriteLock> outer;
  outer.emplace(root);
  auto inner = brain_write_lock(root);
  ASSERT_TRUE(inner.nested());
  outer.reset();
  EXPECT_TRUE(file_lock_free(root));
  bool other_ok = false;
  std::thread([&] { other_ok = brain_write_lock(root).ok(); }).join();
  EXPECT_TRUE(other_ok);
  // This thread no longer holds it either: the next guard is an outer one.
  auto again = brain_write_lock(root);
  EXPECT_FALSE(again.nested());
}

TEST(BrainWriteLock, PathsThroughASymbolicLinkShareOneLock) {
  TempDir dir;
  const fs::path real = dir / "real-ws";
  fs::create_directories(real);
  const fs::path alias = dir / "alias";
  fs::create_directory_symlink(real, alias);

  std::optional<BrainWriteLock> held;
  held.emplace(real);
  ASSERT_TRUE(held->ok());
  {
    auto same_thread = brain_write_lock(alias / ".");
    ASSERT_TRUE(same_thread.ok());
    EXPECT_TRUE(same_thread.nested());
    EXPECT_EQ(same_thread.key(), held->key());
  }
  expect_other_thread_waits(alias, held);
}

TEST(BrainWriteLock, DifferentWorkspacesAreIndependent) {
  TempDir dir;
  const fs::path a = dir / "a";
  const fs::path b = dir / "b";
  auto guard_a = brain_write_lock(a);
  ASSERT_TRUE(guard_a.ok());
  {
    auto guard_b = brain_write_lock(b);
    ASSERT_TRUE(guard_b.ok());
    EXPECT_FALSE(guard_b.nested());
  }
  bool other_ok = false;
  std::thread([&] {
    auto guard_b = brain_write_lock(b);
    other_ok = guard_b.ok() && !guard_b.nested();
  }).join();
  EXPECT_TRUE(other_ok);
}

TEST(BrainWriteLock, GivesUpAfterTwelveTriesAgainstAnotherHolder) {
  TempDir dir;
  const fs::path root = dir / "ws";
  fs::create_directories(root / ".mossvane");
  FileLockProbe holder(lock_file(root));
  ASSERT_TRUE(holder.try_lock());

  std::vector<milliseconds> sleeps;
  {
    auto guard = brain_write_lock(root, [&](milliseconds d) { sleeps.push_back(d); });
    ASSERT_FALSE(guard.ok());
    EXPECT_EQ(guard.error().text(), "brain write lock timed out; retry mutation");
    EXPECT_TRUE(guard.error().code == std::errc::operation_would_block);
    EXPECT_EQ(guard.error().code, std::error_code(EWOULDBLOCK, std::system_category()));
  }
  EXPECT_EQ(sleeps, kFullRetrySchedule);

  // The failure left nothing held: the per-process mutex is free for other
  // threads and this thread gets an outer guard once the holder lets go.
  holder.unlock();
  bool other_ok = false;
  std::thread([&] { other_ok = brain_write_lock(root).ok(); }).join();
  EXPECT_TRUE(other_ok);
  auto guard = brain_write_lock(root);
  ASSERT_TRUE(guard.ok());
  EXPECT_FALSE(guard.nested());
}

TEST(BrainWriteLock, SucceedsWhenTheHolderLetsGoDuringTheRetries) {
  TempDir dir;
  const fs::path root = dir / "ws";
  fs::create_directories(root / ".mossvane");
  FileLockProbe holder(lock_file(root));
  ASSERT_TRUE(holder.try_lock());
  std::vector<milliseconds> sleeps;
  auto guard = brain_write_lock(root, [&](milliseconds d) {
    sleeps.push_back(d);
    if (sleeps.size() == 3) holder.unlock();
  });
  ASSERT_TRUE(guard.ok()) << guard.error().text();
  EXPECT_EQ(sleeps, (std::vector<milliseconds>{milliseconds(2), milliseconds(4), milliseconds(8)}));
  EXPECT_FALSE(holder.try_lock());
}

TEST(BrainWriteLock, FailuresReturnTheSystemErrorAndHoldNothing) {
  TempDir dir;
  dir.write("file", "x");
  {
    auto guard = brain_write_lock(dir / "file" / "ws");
    ASSERT_FALSE(guard.ok());
    EXPECT_EQ(guard.error().code, std::error_code(ENOTDIR, std::system_category()));
  }
  // A .mossvane that points elsewhere is refused; nothing is created there.
  const fs::path outside = dir / "outside";
  fs::create_directories(outside);
  const fs::path root = dir / "ws";
  fs::create_directories(root);
  fs::create_directory_symlink(outside, root / ".mossvane");
  {
    auto guard = brain_write_lock(root);
    ASSERT_FALSE(guard.ok());
    EXPECT_TRUE(guard.error().code == std::errc::too_many_symbolic_link_levels);
  }
  EXPECT_TRUE(fs::is_empty(outside));
  // A lock file that is a symbolic link is not followed.
  fs::remove(root / ".mossvane");
  fs::create_directories(root / ".mossvane");
  fs::create_symlink(outside / "planted", lock_file(root));
  {
    auto guard = brain_write_lock(root);
    ASSERT_FALSE(guard.ok());
    EXPECT_TRUE(guard.error().code == std::errc::too_many_symbolic_link_levels) << guard.error().text();
  }
  EXPECT_FALSE(fs::exists(outside / "planted"));
  // After the failures the workspace's mutex is free for another thread.
  fs::remove(lock_file(root));
  bool other_ok = false;
  std::thread([&] { other_ok = brain_write_lock(root).ok(); }).join();
  EXPECT_TRUE(other_ok);
}

// A real second process holding the lock: util-linux flock(1).
class FlockHolder {
 public:
  FlockHolder(const fs::path& lock, const fs::path& ready) {
    const std::string script = "touch '" + ready.string() + "'; sleep 30";
    std::vector<std::string> args = {"flock", "-x", "-o", lock.string(), "-c", script};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    if (posix_spawnp(&pid_, "flock", nullptr, &attr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attr);
  }
  ~FlockHolder() { stop(); }
  bool started() const { return pid_ > 0; }
  // Kills the whole group (flock and its shell) and reaps flock, the only
  // holder of the lock (-o keeps it out of the shell).
  void stop() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    int status;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

TEST(BrainWriteLock, TimesOutAgainstAnotherProcessAndRecoversWhenItExits) {
  if (::access("/usr/bin/flock", X_OK) != 0) GTEST_SKIP() << "flock(1) is not installed";
  TempDir dir;
  const fs::path root = dir / "ws";
  fs::create_directories(root / ".mossvane");
  const fs::path ready = dir / "ready";
  FlockHolder holder(lock_file(root), ready);
  ASSERT_TRUE(holder.started());
  for (int i = 0; i < 1000 && !fs::exists(ready); ++i) std::this_thread::sleep_for(milliseconds(10));
  ASSERT_TRUE(fs::exists(ready)) << "flock(1) never took the lock";

  {
    auto guard = brain_write_lock(root);  // real sleeps: about half a second
    ASSERT_FALSE(guard.ok());
    EXPECT_EQ(guard.error().text(), "brain write lock timed out; retry mutation");
  }
  holder.stop();
  auto guard = brain_write_lock(root);
  EXPECT_TRUE(guard.ok()) << guard.error().text();
}

}  // namespace
}  // namespace mossvane
