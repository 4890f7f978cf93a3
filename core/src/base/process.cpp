/*
 * Starts child processes with posix_spawn and feeds, reads, stops and collects them. Spawning
 * checks the request, builds the environment, finds the program and sets up pipes, then returns a
 * handle that owns the pid and our pipe ends. The handle's collect loop moves data until the child
 * exits, is cancelled or times out. A child that is let go before it was collected passes to one
 * background thread, which waits for it. Signals are sent before the exit status is collected,
 * because until then the pid and group id cannot be given to another process.
 */
#include "base/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "base/subreaper.hpp"
#include "base/unique_fd.hpp"

extern char** environ;

namespace mossvane {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadChunk = 64 * 1024;
// Used when the child's environment has no PATH at all. A PATH that is present but empty stays
// empty.
constexpr const char* kDefaultPath = "/usr/local/bin:/usr/bin:/bin";

// Makes later spawns behave as on a kernel without process descriptors, so the timed checks take
// over.
std::atomic<bool> g_pidfd_disabled{false};

// An errno as a portable code, so callers can test it with `Error::is`.
Error os_error(int err, std::string message) {
  return Error{std::error_code(err, std::generic_category()), std::move(message)};
}

// Resetting to -1 makes a second close harmless. Several paths here close the same member again.
void close_fd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// Keeps our pipe ends away from 0-2, so that duplicating them onto the
// child's standard streams can never overwrite one another.
Status lift_above_stdio(int& fd) {
  if (fd > 2) return ok();
  // Takes the lowest free number from 3 up and keeps close-on-exec. If our own stdin was closed,
  // for example, pipe2 may hand out 0, which then moves to 3 or higher.
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return os_error(errno, "Couldn't set up a pipe");
  ::close(fd);
  fd = moved;
  return ok();
}

// A close-on-exec pipe: [0] read end, [1] write end.
Result<std::array<UniqueFd, 2>> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return os_error(errno, "Couldn't create a pipe");
  // The numbers have no owner until both have been moved, so a failure must close both by hand. A
  // failed move leaves its number unchanged and still open.
  for (int& fd : fds) {
    if (auto s = lift_above_stdio(fd); !s) {
      ::close(fds[0]);
      ::close(fds[1]);
      return s.error();
    }
  }
  return std::array<UniqueFd, 2>{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// The mode belongs to this end of the pipe. The child's end is a separate open description and
// keeps blocking as programs expect.
void set_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// The strings reach the child as C strings, which would end silently at the first NUL.
bool has_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

// Works in the order inherited, unset, set, so a name that is both unset and set ends up with the
// set value.
std::vector<std::string> build_env(const ProcessLaunch& launch) {
  // Keyed by name, first-seen order kept so the child sees our order.
  std::vector<std::string> order;
  std::map<std::string, std::string> values;
  auto put = [&](const std::string& name, std::string value) {
    if (values.find(name) == values.end()) order.push_back(name);
    values[name] = std::move(value);
  };
  if (!launch.clear_env && environ != nullptr) {
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry(*e);
      const auto eq = entry.find('=');
      // Without a name before the equals sign there is nothing to store it under.
      if (eq == std::string::npos || eq == 0) continue;
      // Splits at the first equals sign, so "A=b=c" becomes A with the value "b=c".
      put(entry.substr(0, eq), entry.substr(eq + 1));
    }
  }
  for (const auto& name : launch.unset_env) values.erase(name);
  for (const auto& [name, value] : launch.set_env) put(name, value);
  std::vector<std::string> out;
  out.reserve(values.size());
  for (const auto& name : order) {
    // A name removed by unset_env still stands in the order list, and this lookup passes over it.
    auto it = values.find(name);
    if (it != values.end()) out.push_back(name + "=" + it->second);
  }
  return out;
}

std::string env_value(const std::vector<std::string>& env, const std::string& name, const char* fallback) {
  // With the equals sign in the prefix, PATH does not match an entry such as "PATHS=x".
  const std::string prefix = name + "=";
  for (const auto& e : env) {
    if (e.compare(0, prefix.size(), prefix) == 0) return e.substr(prefix.size());
  }
  return fallback;
}

ExitStatus decode_wait_status(int st) {
  ExitStatus s;
  if (WIFEXITED(st)) {
    s.exit_code = WEXITSTATUS(st);
  } else if (WIFSIGNALED(st)) {
    s.signal = WTERMSIG(st);
  }
  return s;
}

int poll_timeout_ms(Clock::time_point now, Clock::time_point until) {
  if (until <= now) return 0;
  // Rounding up keeps 0.3 ms from becoming 0, which would make the caller's loop spin until the
  // time is reached. The cap of one minute keeps the value within int, so callers must look at the
  // clock again after a timeout.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
  return static_cast<int>(std::min<long long>(ms, 60'000));
}

// Children nobody waits for. One thread, started on first use, waits on the
// process descriptors of its children (or checks every half second where
// those are not available) and collects each as it exits. It is never torn
// down: it must outlive static destruction.
class Reaper {
 public:
  static Reaper& instance() {
    static Reaper* r = new Reaper();
    return *r;
  }

  // Takes over the descriptor, which the loop closes once the child is collected. Pass -1 if there
  // is none.
  void adopt(pid_t pid, int pidfd) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      children_.push_back({pid, pidfd});
      start_locked();
    }
    // The thread may be sleeping in a poll that does not know the new child yet.
    wake();
  }

  std::size_t pending() {
    std::lock_guard<std::mutex> lock(mu_);
    return children_.size();
  }

 private:
  struct Child {
    pid_t pid;
    int pidfd;
  };

  void start_locked() {
    if (started_) return;
    // Created before the thread starts, so the loop can read it without the lock. If it fails, it
    // stays -1 and the loop falls back to its timer.
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    started_ = true;
    std::thread([this] {
      try {
        loop();
      } catch (...) {
        // Nothing to report to; children left behind stay zombies until exit.
      }
    }).detach();
  }

  void wake() {
    if (wake_fd_ < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
  }

  void loop() {
    std::vector<pollfd> fds;
    for (;;) {
      bool need_timer = wake_fd_ < 0;
      fds.clear();
      if (wake_fd_ >= 0) fds.push_back({wake_fd_, POLLIN, 0});
      {
        // The descriptors are copied under the lock and polled without it, so that adopt() does
        // not block while the thread sleeps.
        std::lock_guard<std::mutex> lock(mu_);
        for (const auto& c : children_) {
          if (c.pidfd >= 0) {
            fds.push_back({c.pidfd, POLLIN, 0});
          } else {
            need_timer = true;
          }
        }
      }
      const int r = ::poll(fds.data(), fds.size(), need_timer ? 500 : -1);
      // Keeps a poll that fails again and again from using a whole processor.
      if (r < 0 && errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (wake_fd_ >= 0) {
        std::uint64_t v;
        // Resets the event counter, since otherwise the next poll would return at once. It is
        // non-blocking, so it also returns when nobody called wake().
        [[maybe_unused]] auto n = ::read(wake_fd_, &v, sizeof v);
      }
      std::lock_guard<std::mutex> lock(mu_);
      for (auto it = children_.begin(); it != children_.end();) {
        int st = 0;
        // Asks for each adopted pid by itself. Waiting for any child would take the status of
        // children that still belong to a handle.
        const pid_t got = ::waitpid(it->pid, &st, WNOHANG);
        // ECHILD means the child was collected elsewhere, so there is nothing left to wait for.
        if (got == it->pid || (got < 0 && errno == ECHILD)) {
          forget_spawned_child(it->pid);
          // This thread alone closes adopted descriptors, so none can disappear during its poll.
          close_fd(it->pidfd);
          it = children_.erase(it);
        } else {
          ++it;
        }
      }
    }
  }

  std::mutex mu_;
  std::vector<Child> children_;
  int wake_fd_ = -1;
  bool started_ = false;
};

// Reads what one pipe has now. Returns false at end of file or on error.
bool drain_once(int fd, std::string& keep, std::uint64_t& total, bool& truncated, std::size_t limit,
                const std::function<void(std::string_view)>& sink) {
  char buf[kReadChunk];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  if (n > 0) {
    const auto got = static_cast<std::size_t>(n);
    total += got;
    // Keeps the first `limit` bytes but counts them all. With a limit of 100 and 90 kept, a read
    // of 30 adds 10 to the text and 30 to the total, and marks it truncated.
    if (keep.size() < limit) {
      const std::size_t room = limit - keep.size();
      keep.append(buf, std::min(room, got));
      if (got > room) truncated = true;
    } else {
      truncated = true;
    }
    // The sink gets the full chunk, even past the limit. The view points into the local buffer and
    // is valid only during the call.
    if (sink) sink(std::string_view(buf, got));
    return true;
  }
  // Nothing to read right now is not the end: the pipe stays open and the total stays as it was,
  // which collect() uses to tell that a pipe is empty.
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  return false;
}

}  // namespace

struct ChildAccess {
  static void set_stdin_bytes(ChildProcess& c, std::string bytes) { c.stdin_bytes_ = std::move(bytes); }
};

std::optional<std::filesystem::path> find_program(const std::string& program, const std::string& path_value) {
  if (program.empty()) return std::nullopt;
  // A name with a slash skips the search. Only its existence is checked here, and a file that
  // cannot be run shows up when it is started.
  if (program.find('/') != std::string::npos) {
    struct stat st {};
    if (::stat(program.c_str(), &st) != 0) return std::nullopt;
    return std::filesystem::path(program);
  }
  std::size_t start = 0;
  while (start <= path_value.size()) {
    // Without another colon the end is the string's size. For "/a:/b" the entries are 0 to 2 and 3
    // to 5, then start becomes 6 and the loop ends.
    const auto end = std::min(path_value.find(':', start), path_value.size());
    const std::string dir = path_value.substr(start, end - start);
    start = end + 1;
    // An empty or relative entry would find programs in whatever folder the
    // child starts in (a cloned repository, say): never search those.
    if (dir.empty() || dir[0] != '/') continue;
    const std::string candidate = dir + "/" + program;
    struct stat st {};
    // A folder can carry the execute permission too, hence the test for a regular file. A match
    // that cannot be run does not stop the search.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return std::filesystem::path(candidate);
    }
  }
  return std::nullopt;
}

// spawn() reports a missing folder as ENOTDIR, so that it is not mistaken here for a missing
// program.
bool is_program_not_found(const Error& error) { return error.is(std::errc::no_such_file_or_directory); }

// Returns an error if no child was started. On success the handle owns the child and our pipe
// ends, and dropping it kills the child.
Result<ChildProcess> ChildProcess::spawn(const ProcessLaunch& launch) {
  if (launch.program.empty()) return make_error(std::errc::invalid_argument, "No program to start");
  if (has_nul(launch.program) || std::any_of(launch.args.begin(), launch.args.end(), has_nul)) {
    return make_error(std::errc::invalid_argument,
                      "An argument for " + launch.program + " contains a NUL byte");
  }
  for (const auto& [name, value] : launch.set_env) {
    // An equals sign inside a name would move the split in the child, as it sees just
    // "name=value".
    if (name.empty() || name.find('=') != std::string::npos || has_nul(name) || has_nul(value)) {
      return make_error(std::errc::invalid_argument, "Invalid environment variable for " + launch.program);
    }
  }
  const std::vector<std::string> env = build_env(launch);
  // The search uses the PATH the child will have, so one given in set_env also decides which
  // program is found.
  const auto resolved = find_program(launch.program, env_value(env, "PATH", kDefaultPath));
  if (!resolved) {
    return os_error(ENOENT, "Couldn't start " + launch.program + ": program not found");
  }
  std::error_code ec;
  if (!launch.working_dir.empty() && !std::filesystem::is_directory(launch.working_dir, ec)) {
    return os_error(ENOTDIR, "Couldn't start " + launch.program + ": the folder " +
                                 launch.working_dir.string() + " does not exist");
  }

  // Pipes: [0] read end, [1] write end; the child's end is closed here once
  // the child has its copy.
  std::array<UniqueFd, 2> in_pipe, out_pipe, err_pipe;
  // A terminal takes the place of all three standard streams. Their modes are ignored, and no
  // pipes are made.
  const bool terminal = !launch.terminal.empty();
  if (!terminal && (launch.stdin_mode == StdinMode::Bytes || launch.stdin_mode == StdinMode::Pipe)) {
    auto p = make_pipe();
    if (!p) return p.error();
    in_pipe = std::move(*p);
  }
  if (!terminal && launch.stdout_mode == OutputMode::Capture) {
    auto p = make_pipe();
    if (!p) return p.error();
    out_pipe = std::move(*p);
  }
  if (!terminal && launch.stderr_mode == OutputMode::Capture) {
    auto p = make_pipe();
    if (!p) return p.error();
    err_pipe = std::move(*p);
  }

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  struct Cleanup {
    posix_spawn_file_actions_t* fa;
    posix_spawnattr_t* attr;
    ~Cleanup() {
      posix_spawn_file_actions_destroy(fa);
      posix_spawnattr_destroy(attr);
    }
  } cleanup{&fa, &attr};

  int rc = 0;
  // Remembers the first failure and lets the remaining calls run, so that one check before the
  // start covers the whole setup.
  auto step = [&rc](int r) {
    if (rc == 0 && r != 0) rc = r;
  };
  if (terminal) {
    // Runs after setsid in the child (the spawn attributes act before the
    // file actions), so opening the terminal makes it the controlling one.
    step(posix_spawn_file_actions_addopen(&fa, 0, launch.terminal.c_str(), O_RDWR, 0));
    step(posix_spawn_file_actions_adddup2(&fa, 0, 1));
    step(posix_spawn_file_actions_adddup2(&fa, 0, 2));
  } else {
    switch (launch.stdin_mode) {
      case StdinMode::Null:
        step(posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0));
        break;
      case StdinMode::Bytes:
      case StdinMode::Pipe:
        // The copy made in the child loses close-on-exec, while the original ends keep it and
        // vanish at exec. If the child kept a write end of its own input, it would never see the
        // end of it.
        step(posix_spawn_file_actions_adddup2(&fa, in_pipe[0].get(), 0));
        break;
      case StdinMode::Inherit:
        break;
      case StdinMode::Fd:
        step(posix_spawn_file_actions_adddup2(&fa, launch.stdin_fd, 0));
        break;
    }
    auto out_action = [&](OutputMode mode, int target, int pipe_write, int given) {
      switch (mode) {
        case OutputMode::Capture:
          step(posix_spawn_file_actions_adddup2(&fa, pipe_write, target));
          break;
        case OutputMode::Null:
          step(posix_spawn_file_actions_addopen(&fa, target, "/dev/null", O_WRONLY, 0));
          break;
        case OutputMode::Inherit:
          break;
        case OutputMode::Fd:
          step(posix_spawn_file_actions_adddup2(&fa, given, target));
          break;
      }
    };
    // File actions run in the order they are added. With stderr_fd set to 1, errors follow the
    // child's new standard output, like 2>&1 in a shell.
    out_action(launch.stdout_mode, 1, out_pipe[1].get(), launch.stdout_fd);
    out_action(launch.stderr_mode, 2, err_pipe[1].get(), launch.stderr_fd);
  }
  int first_free = 3;
  for (const auto& [ours, theirs] : launch.extra_fds) {
    // Comes after the standard streams, because a target number may be one where a pipe end sits.
    // The copies are made in list order, so a target must not be the source of a later entry.
    step(posix_spawn_file_actions_adddup2(&fa, ours, theirs));
    // One past the highest target, and 3 without extra descriptors. A single target of 4 gives 5,
    // and closing starts there.
    first_free = std::max(first_free, theirs + 1);
  }
  if (!launch.working_dir.empty()) {
    step(posix_spawn_file_actions_addchdir_np(&fa, launch.working_dir.c_str()));
  }
  // Descriptors opened elsewhere in the program without close-on-exec
  // (by a library, say) must not reach the child either.
  step(posix_spawn_file_actions_addclosefrom_np(&fa, first_free));

  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (terminal) {
    flags |= POSIX_SPAWN_SETSID;
  } else if (launch.grouping == ProcessGrouping::NewGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Zero makes the child's own pid the group id, which signal() relies on when it sends to the
    // negative pid.
    step(posix_spawnattr_setpgroup(&attr, 0));
  } else if (launch.grouping == ProcessGrouping::NewSession) {
    flags |= POSIX_SPAWN_SETSID;
  }
  // Ignored signals stay ignored across exec: we ignore SIGPIPE, the child
  // must not inherit that, nor our threads' blocked signals.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  step(posix_spawnattr_setsigdefault(&attr, &all));
  step(posix_spawnattr_setsigmask(&attr, &none));
  step(posix_spawnattr_setflags(&attr, flags));
  if (rc != 0) return os_error(rc, "Couldn't prepare to start " + launch.program);

  std::vector<char*> argv;
  // The child sees the name as the caller wrote it, while the resolved path is what gets started.
  // The pointers refer to strings that live until the spawn returns.
  argv.push_back(const_cast<char*>(launch.program.c_str()));
  for (const auto& a : launch.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_t pid = -1;
  {
    // Registered before the orphan reaper can look: this child's status
    // belongs to its handle.
    std::unique_lock<std::mutex> children = lock_spawned_children();
    rc = posix_spawn(&pid, resolved->c_str(), &fa, &attr, argv.data(), envp.data());
    if (rc == 0) note_spawned_child(pid);
  }
  if (rc != 0) {
    // The folder may have gone between the check and the start.
    if (rc == ENOENT && !launch.working_dir.empty() &&
        !std::filesystem::is_directory(launch.working_dir, ec)) {
      rc = ENOTDIR;
    }
    return os_error(rc, "Couldn't start " + launch.program + ": " + std::strerror(rc));
  }

  ChildProcess child;
  child.pid_ = pid;
  // A new session also starts a new group, so the terminal case counts as well.
  child.own_group_ = terminal || launch.grouping != ProcessGrouping::Inherit;
  // Close-on-exec by nature; -1 on kernels without it. (Called through
  // syscall: glibc 2.36 declares pidfd_open without C linkage for C++.)
  child.pidfd_ = g_pidfd_disabled ? -1 : static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (in_pipe[1].get() >= 0) {
    // Ownership moves to the handle. The child's ends stay in the local pairs and close on return,
    // without which the output pipes would never report their end.
    child.stdin_fd_ = in_pipe[1].release();
    set_nonblocking(child.stdin_fd_);
  }
  if (out_pipe[0].get() >= 0) {
    child.stdout_fd_ = out_pipe[0].release();
    set_nonblocking(child.stdout_fd_);
  }
  if (err_pipe[0].get() >= 0) {
    child.stderr_fd_ = err_pipe[0].release();
    set_nonblocking(child.stderr_fd_);
  }
  if (!terminal && launch.stdin_mode == StdinMode::Bytes)
    ChildAccess::set_stdin_bytes(child, launch.stdin_bytes);
  return child;
}

// The source is left without pid, descriptors or status, so its destructor has nothing to kill or
// close.
ChildProcess::ChildProcess(ChildProcess&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      pidfd_(std::exchange(o.pidfd_, -1)),
      stdin_fd_(std::exchange(o.stdin_fd_, -1)),
      stdout_fd_(std::exchange(o.stdout_fd_, -1)),
      stderr_fd_(std::exchange(o.stderr_fd_, -1)),
      own_group_(o.own_group_),
      stdin_bytes_(std::move(o.stdin_bytes_)),
      status_(std::exchange(o.status_, std::nullopt)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept {
  if (this != &o) {
    // Takes the present child over, and its destructor at the end of this block kills that child
    // if it is still uncollected.
    ChildProcess old(std::move(*this));
    pid_ = std::exchange(o.pid_, -1);
    pidfd_ = std::exchange(o.pidfd_, -1);
    stdin_fd_ = std::exchange(o.stdin_fd_, -1);
    stdout_fd_ = std::exchange(o.stdout_fd_, -1);
    stderr_fd_ = std::exchange(o.stderr_fd_, -1);
    own_group_ = o.own_group_;
    stdin_bytes_ = std::move(o.stdin_bytes_);
    status_ = std::exchange(o.status_, std::nullopt);
  }
  return *this;
}

// Does not block: an uncollected child is killed and then left to the reaper thread. The signal
// must come first, because detach() forgets the pid.
ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !status_) {
    signal(SIGKILL);
    detach();
  }
  close_fds();
}

void ChildProcess::close_fds() {
  close_fd(stdin_fd_);
  close_fd(stdout_fd_);
  close_fd(stderr_fd_);
  close_fd(pidfd_);
}

void ChildProcess::close_stdin() { close_fd(stdin_fd_); }

// The caller owns the copy and has to close it. The result is -1 if there is no descriptor to
// copy.
int ChildProcess::duplicate_pidfd() const { return pidfd_ < 0 ? -1 : ::fcntl(pidfd_, F_DUPFD_CLOEXEC, 3); }

// Lets the child run on without this handle, which is empty afterwards. The process descriptor
// moves to the reaper, so the close below affects just a child that was already collected.
void ChildProcess::detach() {
  if (pid_ <= 0) return;
  close_fd(stdin_fd_);
  close_fd(stdout_fd_);
  close_fd(stderr_fd_);
  if (!status_) {
    Reaper::instance().adopt(pid_, std::exchange(pidfd_, -1));
  }
  close_fd(pidfd_);
  pid_ = -1;
}

// Stores the status, so later calls return the same one without asking the system again. An empty
// result means that there is no child or, when not blocking, that it still runs.
std::optional<ExitStatus> ChildProcess::reap(bool block) {
  if (status_) return status_;
  if (pid_ <= 0) return std::nullopt;
  for (;;) {
    int st = 0;
    const pid_t got = ::waitpid(pid_, &st, block ? 0 : WNOHANG);
    if (got == pid_) {
      status_ = decode_wait_status(st);
      forget_spawned_child(pid_);
      close_fd(pidfd_);
      return status_;
    }
    if (got == 0) return std::nullopt;
    if (errno == EINTR) continue;
    // ECHILD: someone else collected it (or children are auto-reaped); its
    // status is lost.
    forget_spawned_child(pid_);
    // An empty status still marks the child as ended. Without it signal() could hit an unrelated
    // process that was given the same pid.
    status_ = ExitStatus{};
    close_fd(pidfd_);
    return status_;
  }
}

std::optional<ExitStatus> ChildProcess::try_wait() { return reap(false); }

bool ChildProcess::has_ended() {
  if (pid_ <= 0 || status_) return true;
  // With a zero limit this looks once and does not collect the status. Without a process
  // descriptor, a running child costs one sleep of 10 ms.
  return wait_exit_for(std::chrono::milliseconds{0});
}

ExitStatus ChildProcess::wait() {
  // A child that reads until the end of its input would otherwise never finish.
  close_stdin();
  if (auto s = reap(true)) return *s;
  return ExitStatus{};
}

void ChildProcess::signal(int sig) {
  if (pid_ <= 0 || status_) return;
  // Before reaping, the child's pid (and so its group id) cannot be reused.
  if (own_group_) {
    // If the group cannot be reached, the signal goes to the child alone.
    if (::kill(-pid_, sig) == 0) return;
  }
  ::kill(pid_, sig);
}

// Waits up to `limit` for the child to end without collecting it (so its
// group id stays reserved for a last KILL). True when it has ended.
bool ChildProcess::wait_exit_for(std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  for (;;) {
    if (pidfd_ >= 0) {
      pollfd p{pidfd_, POLLIN, 0};
      const int r = ::poll(&p, 1, poll_timeout_ms(Clock::now(), until));
      // A process descriptor becomes readable when the process ends, and it stays so until
      // collected.
      if (r > 0) return true;
      if (r < 0 && errno != EINTR) return false;
    } else {
      siginfo_t info{};
      // WNOWAIT leaves the child uncollected. A failure means there is no such child to wait for,
      // which counts as ended.
      if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
      if (info.si_pid != 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (Clock::now() >= until) return false;
  }
}

// Asks with TERM, waits up to `grace`, then sends KILL whether or not the child ended in time. A
// grace of zero goes straight to KILL.
ExitStatus ChildProcess::terminate(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return ExitStatus{};
  if (status_) return *status_;
  close_stdin();
  if (grace.count() > 0) {
    signal(SIGTERM);
    wait_exit_for(grace);
  }
  // Also catches members of the group that outlived the leader.
  signal(SIGKILL);
  if (auto s = reap(true)) return *s;
  return ExitStatus{};
}

// Runs the child to its end: one poll loop feeds input, reads output and watches for exit, stop
// request and deadline. Handling both directions together avoids a deadlock in which the child
// waits for us to read while we wait for it to read.
ProcessResult ChildProcess::collect(const RunOptions& options, std::stop_token stop) {
  ProcessResult result;
  if (pid_ <= 0) return result;

  std::size_t fed = 0;
  // With no bytes to send, the child sees the end of its input at once, also in Pipe mode.
  if (stdin_bytes_.empty()) close_stdin();

  // Declared before the callback, so that the callback is unregistered first and cannot write to a
  // closed descriptor. The write ends a poll that is waiting without limit.
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  std::stop_callback on_stop(stop, [fd = wake.get()] {
    if (fd < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(fd, &one, sizeof one);
  });

  const auto start = Clock::now();
  const bool has_deadline = options.timeout.count() > 0;
  const auto deadline = start + options.timeout;
  bool terminating = false;
  bool killed = false;
  Clock::time_point kill_at{};

  // Runs at most once, as both callers check `terminating`. After it the deadline no longer
  // matters, just the time for KILL.
  auto begin_stop = [&] {
    terminating = true;
    close_stdin();
    if (options.kill_grace.count() > 0) {
      signal(SIGTERM);
      kill_at = Clock::now() + options.kill_grace;
    } else {
      signal(SIGKILL);
      killed = true;
    }
  };

  auto read_stdout = [&] {
    if (!drain_once(stdout_fd_, result.stdout_bytes, result.stdout_total, result.stdout_truncated,
                    options.capture_limit, options.on_stdout)) {
      close_fd(stdout_fd_);
    }
  };
  auto read_stderr = [&] {
    if (!drain_once(stderr_fd_, result.stderr_bytes, result.stderr_total, result.stderr_truncated,
                    options.capture_limit, options.on_stderr)) {
      close_fd(stderr_fd_);
    }
  };

  bool exited = false;
  while (!exited) {
    // Checked before the deadline, so if both apply the result says cancelled and not timed out.
    if (stop.stop_requested() && !terminating) {
      result.cancelled = true;
      begin_stop();
    }
    auto now = Clock::now();
    if (has_deadline && !terminating && now >= deadline) {
      result.timed_out = true;
      begin_stop();
    }
    // The loop goes on after KILL, until the exit is seen.
    if (terminating && !killed && now >= kill_at) {
      signal(SIGKILL);
      killed = true;
    }

    std::array<pollfd, 5> fds{};
    nfds_t n = 0;
    // An index of -1 means that this descriptor is closed or missing and was not polled.
    int i_in = -1, i_out = -1, i_err = -1, i_pid = -1, i_wake = -1;
    if (stdin_fd_ >= 0) {
      i_in = static_cast<int>(n);
      fds[n++] = {stdin_fd_, POLLOUT, 0};
    }
    if (stdout_fd_ >= 0) {
      i_out = static_cast<int>(n);
      fds[n++] = {stdout_fd_, POLLIN, 0};
    }
    if (stderr_fd_ >= 0) {
      i_err = static_cast<int>(n);
      fds[n++] = {stderr_fd_, POLLIN, 0};
    }
    if (pidfd_ >= 0) {
      i_pid = static_cast<int>(n);
      fds[n++] = {pidfd_, POLLIN, 0};
    }
    if (wake.get() >= 0) {
      i_wake = static_cast<int>(n);
      fds[n++] = {wake.get(), POLLIN, 0};
    }

    Clock::time_point until = Clock::time_point::max();
    if (has_deadline && !terminating) until = deadline;
    if (terminating && !killed) until = kill_at;
    // Without a process descriptor (or an eventfd) the exit and the stop
    // request are noticed by looking again shortly.
    if (pidfd_ < 0 || wake.get() < 0) until = std::min(until, now + std::chrono::milliseconds(20));
    // The maximum stands for no time limit, and then the poll waits until a descriptor reports
    // something.
    const int timeout_ms = until == Clock::time_point::max() ? -1 : poll_timeout_ms(now, until);
    const int r = ::poll(fds.data(), n, timeout_ms);
    if (r < 0 && errno != EINTR) break;

    if (r > 0) {
      if (i_in >= 0 && fds[i_in].revents != 0) {
        if (fds[i_in].revents & (POLLERR | POLLHUP)) {
          close_stdin();  // the child closed its input; the rest is not wanted
        } else {
          // The pipe may take just a part. Of 100,000 bytes, 65,536 may go now, and the next round
          // continues at that offset. Closing after the last byte tells the child that the input
          // is complete.
          const ssize_t w = ::write(stdin_fd_, stdin_bytes_.data() + fed, stdin_bytes_.size() - fed);
          if (w > 0) {
            fed += static_cast<std::size_t>(w);
            if (fed == stdin_bytes_.size()) close_stdin();
          } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
            close_stdin();
          }
        }
      }
      // Any event leads to a read, including a hang-up. The read then returns zero and the pipe is
      // closed, since otherwise poll would report it again without pause.
      if (i_out >= 0 && fds[i_out].revents != 0) read_stdout();
      if (i_err >= 0 && fds[i_err].revents != 0) read_stderr();
      if (i_wake >= 0 && (fds[i_wake].revents & POLLIN)) {
        std::uint64_t v;
        [[maybe_unused]] auto got = ::read(wake.get(), &v, sizeof v);
      }
      // Just noted here and not collected, so that the group id stays reserved for the last KILL
      // below.
      if (i_pid >= 0 && (fds[i_pid].revents & POLLIN)) exited = true;
    }
    if (pidfd_ < 0 && !exited) {
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
          info.si_pid != 0) {
        exited = true;
      }
    }
  }

  // What the child wrote before it ended is in the pipes now; take it, but
  // do not wait for descendants that still hold the pipes open.
  for (int rounds = 0; rounds < 64 && stdout_fd_ >= 0; ++rounds) {
    // An unchanged total means that the pipe is empty or at its end. With 64 rounds of 64 KiB, at
    // most 4 MiB are taken, so a descendant that keeps writing cannot hold this up.
    const auto before = result.stdout_total;
    read_stdout();
    if (result.stdout_total == before) break;
  }
  for (int rounds = 0; rounds < 64 && stderr_fd_ >= 0; ++rounds) {
    const auto before = result.stderr_total;
    read_stderr();
    if (result.stderr_total == before) break;
  }
  close_fd(stdout_fd_);
  close_fd(stderr_fd_);
  close_stdin();
  // A stopped child's group may hold members that outlived it.
  if (terminating) signal(SIGKILL);
  if (auto s = reap(true)) result.status = *s;
  return result;
}

// If a callback in the options throws, the local handle's destructor kills the child and passes it
// to the reaper.
Result<ProcessResult> run_process(const ProcessLaunch& launch, const RunOptions& options,
                                  std::stop_token stop) {
  auto child = ChildProcess::spawn(launch);
  if (!child) return std::move(child).error();
  return child->collect(options, std::move(stop));
}

Result<pid_t> spawn_detached(ProcessLaunch launch) {
  // Nobody would hold our end of a pipe after this returns, so piped streams become /dev/null. The
  // other modes stay as given.
  if (launch.stdin_mode == StdinMode::Bytes || launch.stdin_mode == StdinMode::Pipe) {
    launch.stdin_mode = StdinMode::Null;
  }
  if (launch.stdout_mode == OutputMode::Capture) launch.stdout_mode = OutputMode::Null;
  if (launch.stderr_mode == OutputMode::Capture) launch.stderr_mode = OutputMode::Null;
  auto child = ChildProcess::spawn(launch);
  if (!child) return std::move(child).error();
  // Read before detach(), which resets it. The reaper may collect the child at any time, after
  // which the number can belong to another process.
  const pid_t pid = child->pid();
  child->detach();
  return pid;
}

std::size_t reaper_pending_count() { return Reaper::instance().pending(); }

void set_pidfd_disabled_for_testing(bool disabled) { g_pidfd_disabled = disabled; }

}  // namespace mossvane
