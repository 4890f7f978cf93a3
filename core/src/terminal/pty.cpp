/*
 * Runs shells on pseudo-terminals, carries their output to a consumer through a bounded channel,
 * and tears their sessions down. Output goes from the controlling descriptor through the reader
 * loop into the channel; TerminalFlow is the state shared with that thread, counting bytes up when
 * a chunk is sent and down when the consumer reports it taken. Teardown finds a session's
 * processes by scanning /proc for the leader's pid as session id, so the leader has to stay
 * unreaped until the others have been killed. Both the blocking hang-up and the worker thread
 * follow that order.
 */
#include "terminal/pty.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include "base/log.hpp"
#include "base/perf.hpp"

namespace mossvane {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRepaintInterval = std::chrono::milliseconds(16);

// Adding one to the eventfd counter makes it readable. The reader loop polls it but never reads
// it, so the signal stays raised for whichever of its two poll loops looks next.
void wake_stop(int fd) {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto n = ::write(fd, &one, sizeof one);
}

}  // namespace

Result<Pty> Pty::open(std::uint16_t rows, std::uint16_t columns) {
  Pty pty;
  pty.master_.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (pty.master_.get() < 0) return errno_error(errno, std::string("posix_openpt: ") + std::strerror(errno));
  // Both calls have to succeed before a child can open the subordinate side by its name.
  if (::grantpt(pty.master_.get()) != 0 || ::unlockpt(pty.master_.get()) != 0) {
    return errno_error(errno, std::string("unlockpt: ") + std::strerror(errno));
  }
  std::array<char, 128> name{};
  // ptsname_r hands back the error number as its result, so rc is reported here rather than errno.
  if (const int rc = ::ptsname_r(pty.master_.get(), name.data(), name.size()); rc != 0) {
    return errno_error(rc, std::string("ptsname: ") + std::strerror(rc));
  }
  pty.name_ = name.data();
  // O_NONBLOCK belongs to the open file description, which the duplicate from clone_reader shares.
  // The reader loop's descriptor is therefore non-blocking too, and its read has to accept EAGAIN.
  const int flags = ::fcntl(pty.master_.get(), F_GETFL);
  if (flags < 0 || ::fcntl(pty.master_.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    return errno_error(errno, std::string("fcntl: ") + std::strerror(errno));
  }
  // The size is set before any child exists, so a program that asks for it at startup already gets
  // these rows and columns.
  if (auto st = pty.resize(rows, columns); !st) return st.error();
  return pty;
}

Result<ChildProcess> Pty::spawn(ProcessLaunch launch) const {
  launch.terminal = name_;
  return ChildProcess::spawn(launch);
}

Result<UniqueFd> Pty::clone_reader() const {
  // The 3 is the lowest number the copy may get, which keeps it off the standard streams even if
  // one of them is closed.
  const int fd = ::fcntl(master_.get(), F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return errno_error(errno, std::strerror(errno));
  return UniqueFd(fd);
}

Status Pty::resize(std::uint16_t rows, std::uint16_t columns) const {
  winsize ws{};
  ws.ws_row = rows;
  ws.ws_col = columns;
  if (::ioctl(master_.get(), TIOCSWINSZ, &ws) != 0) return errno_error(errno, std::strerror(errno));
  return ok();
}

// Loops over partial writes until the terminal refuses more. If 10 bytes are offered and 6 are
// taken before EAGAIN, the result is 6 and the caller offers the last 4 again.
Result<std::size_t> Pty::write_some(std::string_view bytes) const {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(master_.get(), bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // An error after some progress is not reported: returning it would hide the accepted bytes,
    // and the caller would send them twice. A lasting error shows up on the next call, when done
    // is still 0.
    if (done > 0) break;
    return errno_error(n < 0 ? errno : EIO, std::strerror(n < 0 ? errno : EIO));
  }
  return done;
}

void terminal_reader_loop(int reader, int stop_fd, int exit_fd, Sender<std::string> chunks,
                          std::shared_ptr<TerminalFlow> flow, std::shared_ptr<Waker> waker) {
  // Starting at the current time lets the first chunk ask for a repaint without delay.
  auto deadline = Clock::now();
  std::array<char, kTerminalReadSize> buffer{};
  bool watching_exit = exit_fd >= 0;
  const auto wake = [&waker] {
    if (waker) waker->request_repaint();
  };
  // A process descriptor stays readable once its process has ended, so watching must stop here or
  // each later poll would return at once and spin. The flag is stored before the wake so that an
  // owner woken by it finds it set.
  const auto shell_gone = [&] {
    watching_exit = false;
    flow->shell_ended.store(true, std::memory_order_release);
    wake();
  };
  // The terminal is closed; a watched shell may take a moment more to end,
  // and the owner reads its status once told the output is over.
  const auto ended_by_itself = [&] {
    while (watching_exit) {
      std::array<pollfd, 2> fds{pollfd{stop_fd, POLLIN, 0}, pollfd{exit_fd, POLLIN, 0}};
      const int r = ::poll(fds.data(), fds.size(), -1);
      if (r < 0 && errno != EINTR) break;
      // A requested stop returns without a wake: the owner is already tearing the reader down.
      if (fds[0].revents != 0) return;
      if (fds[1].revents != 0) shell_gone();
    }
    wake();
  };
  for (;;) {
    // Past the limit the output is not watched: the program's writes block
    // in the kernel until the consumer catches up.
    const bool full = flow->in_flight.load(std::memory_order_acquire) >= kTerminalInFlightLimit;
    // poll skips entries with a negative descriptor and leaves their revents at 0, so the indexes
    // stay fixed whether or not the shell or the output is watched.
    std::array<pollfd, 3> fds{pollfd{stop_fd, POLLIN, 0}, pollfd{watching_exit ? exit_fd : -1, POLLIN, 0},
                              pollfd{full ? -1 : reader, POLLIN, 0}};
    // consumed() only lowers an atomic and cannot interrupt poll, so a full channel is checked
    // again every 5 ms. Otherwise the wait has no limit.
    const int r = ::poll(fds.data(), fds.size(), full ? 5 : -1);
    if (r < 0 && errno != EINTR) return ended_by_itself();
    if (fds[0].revents != 0) return;
    if (fds[1].revents != 0) shell_gone();
    if (r <= 0 || full || fds[2].revents == 0) continue;
    const ssize_t n = ::read(reader, buffer.data(), buffer.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    // Linux reports EIO on the controlling side once the last subordinate descriptor is closed, so
    // an error here is an ordinary end just like a read of 0.
    if (n <= 0) return ended_by_itself();
    // Counted before the send: a fast consumer could otherwise subtract the chunk first, be
    // clamped at 0, and leave its bytes counted for good. The limit is tested before the read, so
    // the count can pass it by one chunk: 4,194,303 plus 8,192 gives 4,202,495.
    flow->in_flight.fetch_add(static_cast<std::size_t>(n), std::memory_order_acq_rel);
    if (!chunks.send(std::string(buffer.data(), static_cast<std::size_t>(n)))) return;
    perf_count("terminal");
    // A reader started without a waker (a test's, a headless owner's) only
    // fills the channel.
    if (!waker) continue;
    const auto now = Clock::now();
    if (now >= deadline) {
      deadline = now + kRepaintInterval;
      waker->request_repaint();
    } else {
      // Rounded up so the delayed frame does not come before the deadline: 9.2 ms left asks for
      // 10, and 0.3 ms asks for 1 rather than 0.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
      waker->request_repaint_after(static_cast<std::uint32_t>(left.count()));
    }
  }
}

Result<std::unique_ptr<TerminalReader>> TerminalReader::start(UniqueFd reader, Sender<std::string> chunks,
                                                              std::shared_ptr<Waker> waker,
                                                              const ChildProcess* shell) {
  std::unique_ptr<TerminalReader> out(new TerminalReader());
  out->stop_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (out->stop_.get() < 0) return errno_error(errno, std::strerror(errno));
  // The shell's own process descriptor, not one opened again by its id
  // (which another process may hold by then). The reader keeps a copy that
  // lives as long as its thread: the child closes its own once reaped.
  // Without one (an old kernel) the owner looks for the shell's end itself.
  if (shell) out->exit_.reset(shell->duplicate_pidfd());
  out->reader_ = std::move(reader);
  out->flow_ = std::make_shared<TerminalFlow>();
  try {
    // The thread borrows plain descriptor numbers from the members, so they must stay open until
    // it is joined, which the destructor does before the members go. If the thread cannot start,
    // it is not joinable and the destructor skips the join.
    out->thread_ = std::thread(terminal_reader_loop, out->reader_.get(), out->stop_.get(), out->exit_.get(),
                               std::move(chunks), out->flow_, std::move(waker));
  } catch (const std::system_error& e) {
    return errno_error(e.code().value(), e.what());
  }
  return out;
}

TerminalReader::~TerminalReader() {
  // The signal must precede the join, since the loop may be in a poll without a timeout.
  wake_stop(stop_.get());
  if (thread_.joinable()) thread_.join();
}

// The subtraction is clamped so the unsigned count cannot wrap: 8 bytes reported with 5 in flight
// gives 0. A failed exchange reloads now, and the new value is worked out again.
void TerminalReader::consumed(std::size_t bytes) {
  std::size_t now = flow_->in_flight.load(std::memory_order_acquire);
  while (
      !flow_->in_flight.compare_exchange_weak(now, now - std::min(now, bytes), std::memory_order_acq_rel)) {
  }
}

std::size_t TerminalReader::in_flight() const { return flow_->in_flight.load(std::memory_order_acquire); }

bool TerminalReader::shell_ended() const { return flow_->shell_ended.load(std::memory_order_acquire); }

std::optional<ExitStatus> shell_end_status(const ChildProcess& shell) {
  if (!shell.valid()) return ExitStatus{};
  siginfo_t info{};
  // WNOWAIT leaves the child waitable, so asking again gives the same answer and the later reaping
  // still works.
  if (::waitid(P_PID, static_cast<id_t>(shell.pid()), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    // ECHILD: collected elsewhere; it has ended and its status is lost.
    return errno == ECHILD ? std::optional<ExitStatus>(ExitStatus{}) : std::nullopt;
  }
  // With WNOHANG, a child that is still running also makes waitid succeed; the zeroed si_pid is
  // what tells it apart.
  if (info.si_pid == 0) return std::nullopt;
  ExitStatus status;
  if (info.si_code == CLD_EXITED) {
    status.exit_code = info.si_status;
  } else {
    // For a child ended by a signal, with or without a core dump, si_status holds the signal
    // number.
    status.signal = info.si_status;
  }
  return status;
}

std::vector<pid_t> session_processes(pid_t session) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    // A process may vanish between the listing and this read; it is then skipped.
    if (!std::getline(in, stat)) continue;
    // The command name is in parentheses and may hold spaces: read after the last ')'.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    // For "812 (my sh) S 1 812 812 ..." this leaves " S 1 812 812 ...", giving state S, parent 1,
    // group 812 and session 812.
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    long ppid = 0, pgrp = 0, sid = 0;
    if (!(fields >> state >> ppid >> pgrp >> sid)) continue;
    // Zombies have already ended and cannot act on a signal, so they are left out.
    if (sid == session && state != "Z") out.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return out;
}

namespace {

// SIGCONT follows because a stopped process does not act on the pending hang-up until it is
// continued.
void send_hang_up(pid_t session) {
  for (const pid_t p : session_processes(session)) {
    ::kill(p, SIGHUP);
    ::kill(p, SIGCONT);
  }
}

// The leader is not reaped before the rest is killed, so the session id
// cannot be reused meanwhile.
void kill_session(ChildProcess& leader) {
  for (const pid_t p : session_processes(leader.pid())) ::kill(p, SIGKILL);
  leader.terminate(std::chrono::milliseconds(0));
}

// One thread for every shell being hung up: it sends the hang-up, watches
// the leaders, and kills and reaps each once it has ended or its grace is
// over. At exit whatever is left is killed at once.
class HangUpWorker {
 public:
  static HangUpWorker& instance() {
    static HangUpWorker worker;
    return worker;
  }

  void add(ChildProcess leader, std::chrono::milliseconds grace) {
    {
      std::lock_guard lock(mutex_);
      // The deadline is fixed on queuing, so time spent waiting for the worker counts against the
      // grace.
      incoming_.push_back(Pending{std::move(leader), Clock::now() + grace});
    }
    wake_.notify_one();
  }

  ~HangUpWorker() {
    thread_.request_stop();
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  struct Pending {
    ChildProcess leader;
    Clock::time_point deadline;
  };
  static constexpr auto kWatchInterval = std::chrono::milliseconds(2);

  HangUpWorker()
      : thread_([this](std::stop_token stop) {
          // An exception leaving a thread's function would terminate the whole program, so it is
          // logged here instead.
          try {
            run(stop);
          } catch (const std::exception& e) {
            logf(LogPrefix::Mossvane, "terminal hang-up worker stopped: {}", e.what());
          }
        }) {}

  // Each round takes the queue under the lock, then signals and scans /proc without it, so add()
  // is not held up by that work.
  void run(const std::stop_token& stop) {
    std::vector<Pending> watched;
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
      std::vector<Pending> fresh = std::exchange(incoming_, {});
      lock.unlock();
      for (Pending& p : fresh) {
        if (!p.leader.valid()) continue;
        send_hang_up(p.leader.pid());
        watched.push_back(std::move(p));
      }
      const auto now = Clock::now();
      // An early end is acted on at the next check: with 200 ms of grace and a leader gone after
      // 30, the rest of its session is killed at about 32 ms.
      std::erase_if(watched, [now](Pending& p) {
        if (!p.leader.has_ended() && now < p.deadline) return false;
        kill_session(p.leader);
        return true;
      });
      lock.lock();
      // add() may have queued a shell while the lock was released.
      if (!incoming_.empty()) continue;
      if (watched.empty()) {
        // With nothing to watch the worker sleeps until a shell is queued or a stop is requested;
        // otherwise it wakes every 2 ms to check the leaders.
        wake_.wait(lock, stop, [this] { return !incoming_.empty(); });
      } else {
        wake_.wait_for(lock, stop, kWatchInterval, [this] { return !incoming_.empty(); });
      }
    }
    // Shells still queued at the stop get no hang-up and go straight to the kill.
    for (Pending& p : incoming_) watched.push_back(std::move(p));
    incoming_.clear();
    lock.unlock();
    for (Pending& p : watched) kill_session(p.leader);
  }

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::vector<Pending> incoming_;
  // Declared last so the mutex, condition and queue exist before the thread starts using them.
  std::jthread thread_;
};

}  // namespace

void hang_up_session(ChildProcess& leader, std::chrono::milliseconds grace) {
  if (!leader.valid()) return;
  send_hang_up(leader.pid());
  const auto until = Clock::now() + grace;
  while (!leader.has_ended() && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  kill_session(leader);
}

void hang_up_session_later(ChildProcess leader, std::chrono::milliseconds grace) {
  if (!leader.valid()) return;
  HangUpWorker::instance().add(std::move(leader), grace);
}

}  // namespace mossvane
