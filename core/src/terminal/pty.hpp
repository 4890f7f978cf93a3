// Pseudo-terminals for the embedded shells, and the reader that carries a
// shell's output to the interface thread.
//
// `Pty::open` makes a controlling side (close-on-exec, never our controlling
// terminal); `Pty::spawn` starts a child in terminal mode: it leads a new
// session and opens the subordinate side by name, so that side becomes its
// controlling terminal and we never hold a copy of it. Reads on the
// controlling side end once every process of the session has closed its side.
//
// The controlling side is non-blocking: `write_some` takes what the terminal
// accepts now and the caller keeps the rest, so a program that does not read
// never blocks the interface thread.
//
// `TerminalReader` runs `terminal_reader_loop` on a thread of its own: reads
// of up to 8,192 bytes, one exactly sized chunk each, sent over a channel.
// At most `kTerminalInFlightLimit` bytes may wait in the channel; past that
// the reader waits (the program slows down) until the consumer has taken
// some (`TerminalReader::consumed`). Destroying the reader ends and joins the
// thread, even while a grandchild keeps the terminal open.
//
// `hang_up_session` ends every process of a terminal's session: a hang-up to
// all of them, then, after a grace period for the shell, a kill to whatever is
// left (a `nohup` job ignores the hang-up). It waits out the grace, so the
// interface thread uses `hang_up_session_later`, which hands the shell to one
// process-wide worker thread and returns at once.
//
// Threads: `Pty` and `TerminalReader` belong to one owner thread; the loop
// runs on the reader's own thread; `hang_up_session_later` from any thread.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/channel.hpp"
#include "base/process.hpp"
#include "base/result.hpp"
#include "base/unique_fd.hpp"
#include "base/waker.hpp"

namespace mossvane {

inline constexpr std::size_t kTerminalReadSize = 8192;
inline constexpr std::size_t kTerminalInFlightLimit = std::size_t{4} << 20;

class Pty {
 public:
  static Result<Pty> open(std::uint16_t rows, std::uint16_t columns);

  // Starts `launch` with the subordinate side as its terminal.
  Result<ChildProcess> spawn(ProcessLaunch launch) const;
  // A second descriptor of the controlling side for the reader thread.
  Result<UniqueFd> clone_reader() const;
  Status resize(std::uint16_t rows, std::uint16_t columns) const;
  // Writes what the terminal takes without waiting; 0 when it takes nothing now.
  Result<std::size_t> write_some(std::string_view bytes) const;

  int fd() const { return master_.get(); }
  const std::string& subordinate_path() const { return name_; }

 private:
  UniqueFd master_;
  std::string name_;
};

// Bytes handed over by the reader and not yet taken by the consumer, and
// whether the reader has seen the shell end.
struct TerminalFlow {
  std::atomic<std::size_t> in_flight{0};
  std::atomic<bool> shell_ended{false};
};

// The reader thread's body: polls `reader`, `stop_fd` and `exit_fd` (a
// process descriptor of the shell, or -1), sends each read as a chunk,
// counts "terminal" in the performance trace and asks `waker` for a frame at
// once at most every 16 ms (a delayed one in between). The shell's end sets
// `shell_ended` and asks for a frame, also while something the shell left
// keeps the terminal open. Ends on end of file (once the shell has ended,
// when it watches one), a read error, a failed send or when `stop_fd`
// becomes readable; ending by itself (the shell side closed) asks for one
// more frame, so the owner notices the end without other activity.
void terminal_reader_loop(int reader, int stop_fd, int exit_fd, Sender<std::string> chunks,
                          std::shared_ptr<TerminalFlow> flow, std::shared_ptr<Waker> waker);

class TerminalReader {
 public:
  // `shell`: the process whose end the reader watches, through a copy of
  // its process descriptor (none: null, or when the child has no
  // descriptor). Only read during the call.
  static Result<std::unique_ptr<TerminalReader>> start(UniqueFd reader, Sender<std::string> chunks,
                                                       std::shared_ptr<Waker> waker,
                                                       const ChildProcess* shell = nullptr);
  ~TerminalReader();
  TerminalReader(const TerminalReader&) = delete;
  TerminalReader& operator=(const TerminalReader&) = delete;

  // The consumer took `bytes` of chunks; lets a waiting reader go on.
  void consumed(std::size_t bytes);
  std::size_t in_flight() const;
  // Whether the reader watches the shell's end; when it does, `shell_ended`
  // tells once the shell has ended (its status can then be read), and its
  // output channel closes only after that.
  bool watches_shell() const { return exit_.get() >= 0; }
  bool shell_ended() const;

 private:
  TerminalReader() = default;
  UniqueFd reader_;
  UniqueFd stop_;
  UniqueFd exit_;
  std::shared_ptr<TerminalFlow> flow_;
  std::thread thread_;
};

// The status of a terminal's shell once it has ended, without collecting it
// (its session id stays reserved for the hang-up); none while it runs.
// Never waits.
std::optional<ExitStatus> shell_end_status(const ChildProcess& shell);

// Processes whose session id is `session` (from /proc).
std::vector<pid_t> session_processes(pid_t session);
// Hang-up to the session, up to `grace` for the leader to end, then a kill to
// every process still in it; reaps the leader. Blocks for up to `grace`.
void hang_up_session(ChildProcess& leader, std::chrono::milliseconds grace);
// The same on the hang-up worker: the hang-up is sent there at once, the kill
// and the reaping follow without anyone waiting. Never blocks.
void hang_up_session_later(ChildProcess leader, std::chrono::milliseconds grace);

}  // namespace mossvane
