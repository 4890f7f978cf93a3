// The one way the program starts child processes (git, gh, the shell tool,
// hooks, MCP stdio servers, language servers, the terminal, desktop openers).
//
// A child is started with `posix_spawn` from an argument list: no shell is
// involved unless the caller puts one in argv itself. The caller chooses the
// environment (inherit, set, unset, or start empty), the working folder, what
// standard input is (null device, fixed bytes, a pipe, inherited, or a given
// descriptor), what happens to standard output and error (captured up to a
// cap, inherited, null device, or a given descriptor) and whether the child
// leads a new process group (the default) or a new session. Every descriptor
// made here is close-on-exec, and the child closes every descriptor above the
// ones it was given, so nothing of ours leaks into it.
//
// `run_process` runs a child to completion: it feeds standard input and reads
// every pipe in one poll loop while waiting (a child that fills a pipe never
// deadlocks), stops the child's whole group on timeout or cancellation (TERM,
// a grace period, then KILL), and reports the exit code or signal.
// `ChildProcess` is the handle for callers that talk to a running child;
// `spawn_detached` hands a child to the reaper thread, which collects it when
// it exits.
//
// Threads: everything here is thread-safe, and blocks; never call it on the
// interface thread. Failures are values: a child that could not start gives
// an `Error` with the errno of the failure; ENOENT means only "program not
// found" (`is_program_not_found`); a working folder that is not there gives
// ENOTDIR.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace mossvane {

enum class StdinMode {
  Null,     // the null device
  Bytes,    // `stdin_bytes`, then end of file (written by the run loop)
  Pipe,     // a pipe the caller writes through `ChildProcess::stdin_fd`
  Inherit,  // the program's own standard input
  Fd,       // `stdin_fd`, duplicated into the child
};

enum class OutputMode {
  Capture,  // a pipe: captured by `run_process`, or read by the caller of `spawn`
  Inherit,  // the program's own stream
  Null,     // the null device
  Fd,       // the given descriptor, duplicated into the child
};

enum class ProcessGrouping {
  NewGroup,    // the child leads a new process group (group kill reaches its children)
  NewSession,  // the child leads a new session (and so a new group); for terminals and daemons
  Inherit,     // stays in our group; signals reach only the child itself
};

struct ProcessLaunch {
  // Looked up on the PATH of the child's environment when it has no "/".
  std::string program;
  // Arguments after argv[0] (argv[0] is `program`).
  std::vector<std::string> args;

  // Environment: ours (or none when `clear_env`), minus `unset_env`, plus
  // `set_env` (a later entry for the same name wins).
  bool clear_env = false;
  std::vector<std::pair<std::string, std::string>> set_env;
  std::vector<std::string> unset_env;

  // Empty: our current folder.
  std::filesystem::path working_dir;

  StdinMode stdin_mode = StdinMode::Null;
  std::string stdin_bytes;
  int stdin_fd = -1;
  OutputMode stdout_mode = OutputMode::Capture;
  int stdout_fd = -1;
  OutputMode stderr_mode = OutputMode::Capture;
  int stderr_fd = -1;
  // Further descriptors handed to the child: (ours, the number it gets there).
  std::vector<std::pair<int, int>> extra_fds;

  ProcessGrouping grouping = ProcessGrouping::NewGroup;

  // Terminal mode: the path of a pseudo-terminal's subordinate side. The
  // child leads a new session and opens the path by name after `setsid`, so
  // it becomes the controlling terminal, as standard input, output and error
  // (the stream modes and `grouping` above are then not used).
  std::string terminal;
};

// How a child ended.
struct ExitStatus {
  int exit_code = -1;  // 0-255 when it exited; -1 when a signal ended it or the status is unknown
  int signal = 0;      // the signal that ended it; 0 when it exited
  bool exited() const { return exit_code >= 0; }
  bool success() const { return exit_code == 0; }
};

struct RunOptions {
  // Bytes kept of each captured stream; the rest is read and dropped (so the
  // child never blocks) and reported as truncation.
  std::size_t capture_limit = std::size_t{64} << 20;
  // Zero: no time limit.
  std::chrono::milliseconds timeout{0};
  // Between TERM and KILL when the child is stopped.
  std::chrono::milliseconds kill_grace{2000};
  // Called with each piece of output as it arrives (on the calling thread),
  // in addition to the capture.
  std::function<void(std::string_view)> on_stdout;
  std::function<void(std::string_view)> on_stderr;
};

struct ProcessResult {
  ExitStatus status;
  std::string stdout_bytes;
  std::string stderr_bytes;
  std::uint64_t stdout_total = 0;  // bytes the child wrote, kept or not
  std::uint64_t stderr_total = 0;
  bool stdout_truncated = false;
  bool stderr_truncated = false;
  bool timed_out = false;  // stopped because `timeout` passed
  bool cancelled = false;  // stopped because the stop token fired
};

// A started child. Move-only. Dropping a handle whose child still runs kills
// the child's group and leaves the reaping to the reaper; call `detach` to let
// it run on instead.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  static Result<ChildProcess> spawn(const ProcessLaunch& launch);

  pid_t pid() const { return pid_; }
  bool valid() const { return pid_ > 0; }
  // Our ends of the pipes made for Bytes/Pipe input and Capture output; -1
  // when there is none. They stay owned by this object.
  int stdin_fd() const { return stdin_fd_; }
  int stdout_fd() const { return stdout_fd_; }
  int stderr_fd() const { return stderr_fd_; }
  void close_stdin();
  // A new close-on-exec descriptor of the child's process descriptor, owned
  // by the caller, for watching the child's end from another thread; -1
  // when the child has none (an old kernel, or it has been reaped).
  int duplicate_pidfd() const;

  // The status once the child has ended (it is then reaped), none while it runs.
  std::optional<ExitStatus> try_wait();
  // Whether the child has ended, without collecting it: its group id stays
  // reserved, so a KILL to the group still reaches what it left running.
  bool has_ended();
  // Blocks until the child ends. Closes our end of its standard input first.
  ExitStatus wait();

  // Feeds `stdin_bytes`, reads the captured pipes until the child ends, and
  // stops the group on timeout or when `stop` fires.
  ProcessResult collect(const RunOptions& options, std::stop_token stop = {});

  // Sends a signal to the child's group (or to the child alone when it shares
  // our group). Ignored once the child is reaped.
  void signal(int sig);
  // TERM to the group, up to `grace` for the child to end, then KILL to the
  // group; reaps the child and returns its status.
  ExitStatus terminate(std::chrono::milliseconds grace);

  // Gives up the handle: the child runs on and the reaper collects it.
  void detach();

 private:
  friend struct ChildAccess;
  void close_fds();
  std::optional<ExitStatus> reap(bool block);
  bool wait_exit_for(std::chrono::milliseconds limit);

  pid_t pid_ = -1;
  int pidfd_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  bool own_group_ = false;
  std::string stdin_bytes_;
  std::optional<ExitStatus> status_;
};

// Starts a child and runs it to completion (see `ChildProcess::collect`).
Result<ProcessResult> run_process(const ProcessLaunch& launch, const RunOptions& options = {},
                                  std::stop_token stop = {});

// Starts a child nobody waits for; the reaper collects it when it exits.
// Captured output becomes the null device, and so does piped input.
Result<pid_t> spawn_detached(ProcessLaunch launch);

// True when a spawn failed because the program was not found.
bool is_program_not_found(const Error& error);

// Where `program` would be found with the given PATH value (the rules of
// `ProcessLaunch::program`); none when nowhere.
std::optional<std::filesystem::path> find_program(const std::string& program, const std::string& path_value);

// Children handed to the reaper and not yet collected (for tests).
std::size_t reaper_pending_count();

// Tests only: start children without a process descriptor, as on kernels
// without pidfd_open, so that the fallback way of waiting is exercised.
void set_pidfd_disabled_for_testing(bool disabled);

}  // namespace mossvane
