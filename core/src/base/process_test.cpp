/*
 * Runs real children, mostly small `/bin/sh` scripts, and checks what comes back: exit status,
 * captured bytes, errors, and whether the processes are really gone. `shell` builds a launch, and
 * `run_ok` runs it and turns a failed start into a test failure plus an empty result. Tests that
 * expect a start to fail call `run_process` directly, and those about handle lifetime use
 * `ChildProcess` or `spawn_detached`. Endings are observed from outside, through process
 * descriptors or `/proc`, so they don't depend on the status the tested code reports. The last
 * fixture repeats the main paths with process descriptors switched off.
 */
#include "base/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace mossvane {
namespace {

// The script is one argument that `/bin/sh` parses, so a path put into it needs its own shell
// quotes.
ProcessLaunch shell(const std::string& script) {
  ProcessLaunch launch;
  launch.program = "/bin/sh";
  launch.args = {"-c", script};
  return launch;
}

// A failed start is recorded without ending the test. The caller then gets a default result with
// exit code -1, so its own checks run on and fail instead of reading a value that isn't there.
ProcessResult run_ok(const ProcessLaunch& launch, const RunOptions& options = {}, std::stop_token stop = {}) {
  auto r = run_process(launch, options, stop);
  EXPECT_TRUE(r.has_value()) << (r.has_value() ? "" : r.error().text());
  return r.has_value() ? std::move(r).value() : ProcessResult{};
}

// A handle on a running process that stays bound to it after it ends, so a
// later process given the same id can never be mistaken for it.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// True once the process of `pidfd` has ended (a zombie counts: its parent
// may be an init that reaps late). A killed process may wait long for the
// processor on a loaded machine, so the bound is generous: it only catches
// a process that never ends.
bool pidfd_ended(int pidfd) {
  // A process descriptor becomes readable when its process ends. This function takes over the
  // descriptor and closes it, so the caller must not use it again.
  pollfd p{pidfd, POLLIN, 0};
  int r = 0;
  do {
    // An interrupted poll starts over with the full 60 seconds.
    r = ::poll(&p, 1, 60'000);
  } while (r < 0 && errno == EINTR);
  ::close(pidfd);
  // One means the descriptor became ready; a timeout gives 0 and a poll error -1, and both count
  // as not ended.
  return r == 1;
}

// The same for a process known by its id only (gone already counts).
bool process_ended(pid_t pid) {
  // ESRCH means no process has this id, so it ended and was collected. Any other failure proves
  // nothing and gives false.
  const int pidfd = open_pidfd(pid);
  if (pidfd < 0) return errno == ESRCH;
  return pidfd_ended(pidfd);
}

TEST(Process, BothStreamsPastPipeCapacityNeverDeadlockAndHonourTheCap) {
  // Writing all of stderr before any stdout blocks a reader that drains one
  // pipe at a time.
  auto launch = shell("head -c 2000000 /dev/zero | tr '\\0' e >&2; head -c 1500000 /dev/zero | tr '\\0' o");
  RunOptions options;
  // 1,048,576 bytes, below both outputs: each stream is cut at the cap while its total still
  // counts everything written.
  options.capture_limit = 1 << 20;
  const auto r = run_ok(launch, options);
  EXPECT_EQ(r.status.exit_code, 0);
  EXPECT_EQ(r.stdout_total, 1500000u);
  EXPECT_EQ(r.stderr_total, 2000000u);
  EXPECT_EQ(r.stdout_bytes.size(), std::size_t{1} << 20);
  EXPECT_EQ(r.stderr_bytes.size(), std::size_t{1} << 20);
  EXPECT_TRUE(r.stdout_truncated);
  EXPECT_TRUE(r.stderr_truncated);
  // Each stream carries its own letter, so a byte delivered to the wrong capture would be found
  // here.
  EXPECT_EQ(r.stdout_bytes.find_first_not_of('o'), std::string::npos);
  EXPECT_EQ(r.stderr_bytes.find_first_not_of('e'), std::string::npos);

  // 4,194,304 bytes, above both outputs, so nothing may be cut.
  options.capture_limit = 4 << 20;
  const auto whole = run_ok(launch, options);
  EXPECT_EQ(whole.stdout_bytes.size(), 1500000u);
  EXPECT_EQ(whole.stderr_bytes.size(), 2000000u);
  EXPECT_FALSE(whole.stdout_truncated);
  EXPECT_FALSE(whole.stderr_truncated);
}

// `cat` writes while it is still being fed, and nearly 2 MB fits in neither pipe, so feeding and
// reading have to alternate. The zero byte before "tail" shows that the input's length is not
// taken from a terminator.
TEST(Process, StdinBytesRoundTripThroughCat) {
  std::string input;
  for (int i = 0; i < 300000; ++i) input += std::to_string(i) + (i % 7 == 0 ? "\n" : ",");
  input.push_back('\0');
  input += "tail";
  ASSERT_GT(input.size(), std::size_t{1} << 20);
  ProcessLaunch launch;
  launch.program = "cat";
  launch.stdin_mode = StdinMode::Bytes;
  launch.stdin_bytes = input;
  const auto r = run_ok(launch);
  EXPECT_EQ(r.status.exit_code, 0);
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing both strings in full.
  EXPECT_TRUE(r.stdout_bytes == input);
}

// The shell closes its input without reading it. 4 MiB doesn't fit in the pipe, so the rest of the
// input has no reader left; the run must still deliver the output and a zero exit code.
TEST(Process, InputNotReadByTheChildIsDroppedWithoutHarm) {
  auto launch = shell("exec 0<&-; echo done");
  launch.stdin_mode = StdinMode::Bytes;
  launch.stdin_bytes = std::string(4 << 20, 'x');
  const auto r = run_ok(launch);
  EXPECT_EQ(r.status.exit_code, 0);
  EXPECT_EQ(r.stdout_bytes, "done\n");
}

// The null device gives end of file at once, so `wc` counts 0 bytes.
TEST(Process, StdinIsTheNullDeviceByDefault) {
  const auto r = run_ok(shell("wc -c"));
  EXPECT_EQ(r.stdout_bytes, "0\n");
}

TEST(Process, EnvironmentEdits) {
  ::setenv("MOSSVANE_TEST_KEEP", "kept", 1);
  ::setenv("MOSSVANE_TEST_DROP", "dropped", 1);
  // `${NAME-none}` yields "none" only for an unset variable, not for an empty one, so the second
  // field proves removal. The value "a b=c" shows that a later "=" stays part of the value.
  auto launch =
      shell("echo \"${MOSSVANE_TEST_KEEP-none}|${MOSSVANE_TEST_DROP-none}|${MOSSVANE_TEST_NEW-none}\"");
  launch.unset_env = {"MOSSVANE_TEST_DROP"};
  launch.set_env = {{"MOSSVANE_TEST_NEW", "a b=c"}, {"MOSSVANE_TEST_KEEP", "replaced"}};
  EXPECT_EQ(run_ok(launch).stdout_bytes, "replaced|none|a b=c\n");

  auto cleared = shell("env");
  cleared.clear_env = true;
  cleared.set_env = {{"ONLY", "1"}};
  const auto r = run_ok(cleared);
  // dash adds PWD; nothing of ours may be there.
  EXPECT_NE(r.stdout_bytes.find("ONLY=1\n"), std::string::npos);
  EXPECT_EQ(r.stdout_bytes.find("MOSSVANE_TEST_KEEP"), std::string::npos);
  EXPECT_EQ(r.stdout_bytes.find("HOME="), std::string::npos);
}

TEST(Process, ProgramIsLookedUpOnTheChildsPath) {
  testing::TempDir dir;
  dir.write("bin/mossvane-test-tool", "#!/bin/sh\necho found \"$@\"\n");
  std::filesystem::permissions(dir / "bin/mossvane-test-tool", std::filesystem::perms::owner_all);
  ProcessLaunch launch;
  launch.program = "mossvane-test-tool";
  launch.args = {"x y"};
  // The tool's folder is on this PATH only, so finding it proves the child's PATH is searched. The
  // relative entry in front must not stop the search.
  launch.set_env = {{"PATH", "relative/bin:" + (dir / "bin").string() + ":/usr/bin:/bin"}};
  EXPECT_EQ(run_ok(launch).stdout_bytes, "found x y\n");
}

// `pwd -P` prints the path with symbolic links resolved, so the expected side is made canonical
// too; otherwise a temporary folder behind a link would compare unequal.
TEST(Process, WorkingFolder) {
  testing::TempDir dir;
  auto launch = shell("pwd -P");
  launch.working_dir = dir.path();
  EXPECT_EQ(run_ok(launch).stdout_bytes, std::filesystem::canonical(dir.path()).string() + "\n");

  // A missing folder must not look like a missing program, hence ENOTDIR rather than ENOENT.
  launch.working_dir = dir / "missing";
  auto r = run_process(launch);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(std::errc::not_a_directory));
  EXPECT_FALSE(is_program_not_found(r.error()));
}

// Covers a bare name absent from PATH, a full path that doesn't exist, and a file that exists but
// may not be executed. Only the first two count as not found.
TEST(Process, MissingProgramIsEnoentOthersAreNot) {
  ProcessLaunch launch;
  launch.program = "mossvane-no-such-program-7f3a";
  auto r = run_process(launch);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(is_program_not_found(r.error()));

  launch.program = "/nonexistent/bin/tool";
  r = run_process(launch);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(is_program_not_found(r.error()));

  testing::TempDir dir;
  dir.write("not-executable", "#!/bin/sh\n");
  std::filesystem::permissions(dir / "not-executable", std::filesystem::perms::owner_read);
  launch.program = (dir / "not-executable").string();
  // Root ignores permission bits except the execute bit, so this holds in CI.
  r = run_process(launch);
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(is_program_not_found(r.error()));
  EXPECT_TRUE(r.error().is(std::errc::permission_denied)) << r.error().text();
}

// One row of the table below. A row expects either an exit code with signal 0, or exit code -1
// with a signal.
struct ExitCase {
  const char* name;
  const char* script;
  int exit_code;
  int signal;
};

// GoogleTest finds this by argument type; without it, failures would show the struct as raw bytes.
void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.script; }

class ProcessExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ProcessExit, ReportsExitCodeOrSignal) {
  const auto r = run_ok(shell(GetParam().script));
  EXPECT_EQ(r.status.exit_code, GetParam().exit_code);
  EXPECT_EQ(r.status.signal, GetParam().signal);
  EXPECT_FALSE(r.timed_out);
  EXPECT_FALSE(r.cancelled);
}

// `$$` is the shell's own id, so the signal ends the direct child rather than something it
// started. The names become part of the test names and must be valid there.
INSTANTIATE_TEST_SUITE_P(Table, ProcessExit,
                         ::testing::Values(ExitCase{"Zero", "exit 0", 0, 0},
                                           ExitCase{"Three", "exit 3", 3, 0},
                                           ExitCase{"Max", "exit 255", 255, 0},
                                           ExitCase{"Killed", "echo out; kill -KILL $$", -1, SIGKILL},
                                           ExitCase{"Terminated", "kill -TERM $$", -1, SIGTERM}),
                         [](const auto& info) { return std::string(info.param.name); });

// The background `sleep` is a grandchild that only a signal to the group reaches. It writes its id
// before "started" is printed. Neither process catches TERM, so the run ends with SIGTERM, well
// within the grace period.
TEST(Process, TimeoutStopsTheWholeGroupIncludingGrandchildren) {
  testing::TempDir dir;
  const auto pid_file = dir / "bg.pid";
  auto launch = shell("sleep 100 & echo $! > '" + pid_file.string() + "'; echo started; sleep 100");
  RunOptions options;
  options.timeout = std::chrono::milliseconds(300);
  options.kill_grace = std::chrono::milliseconds(2000);
  const auto r = run_ok(launch, options);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.status.signal, SIGTERM);
  EXPECT_EQ(r.stdout_bytes, "started\n");
  const pid_t grandchild = std::stoi(dir.read("bg.pid"));
  EXPECT_TRUE(process_ended(grandchild));
}

// An ignored signal stays ignored across exec, so `sleep` disregards TERM as well as the shell,
// and only the KILL after 100 ms ends the group.
TEST(Process, ChildIgnoringTermIsKilledAfterTheGrace) {
  auto launch = shell("trap '' TERM; echo ready; sleep 100");
  std::stop_source source;
  RunOptions options;
  options.kill_grace = std::chrono::milliseconds(100);
  // Cancel as soon as the child shows it runs, without timing guesses.
  options.on_stdout = [&](std::string_view) { source.request_stop(); };
  const auto r = run_ok(launch, options, source.get_token());
  EXPECT_TRUE(r.cancelled);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status.signal, SIGKILL);
  EXPECT_EQ(r.stdout_bytes, "ready\n");
}

TEST(Process, CancellationFromAnotherThread) {
  std::stop_source source;
  std::thread canceller;
  RunOptions options;
  options.on_stdout = [&](std::string_view) {
    // Output may arrive in several pieces. Assigning to a thread that is still joinable would end
    // the program, so only the first piece starts one.
    if (!canceller.joinable()) canceller = std::thread([&] { source.request_stop(); });
  };
  const auto r = run_ok(shell("echo ready; exec sleep 100"), options, source.get_token());
  canceller.join();
  EXPECT_TRUE(r.cancelled);
  EXPECT_EQ(r.status.signal, SIGTERM);
}

TEST(Process, NoDescriptorOfOursReachesTheChild) {
  // Opened without close-on-exec on purpose: the child closes it anyway.
  const int stray = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 0);
  // The shell expands `$$` itself, so the listing shows the table of the process that was started.
  // Only 0, 1 and 2 may be there: neither `stray` nor an extra end of the input pipe.
  auto launch = shell("ls /proc/$$/fd");
  launch.stdin_mode = StdinMode::Bytes;
  launch.stdin_bytes = "x";
  const auto r = run_ok(launch);
  ::close(stray);
  EXPECT_EQ(r.stdout_bytes, "0\n1\n2\n");
}

TEST(Process, ChildGetsDefaultSignalDisposition) {
  // We ignore SIGPIPE; `yes` must still die quietly of it, not report EPIPE.
  const auto r = run_ok(shell("yes | head -c 10 >/dev/null; echo ok"));
  EXPECT_EQ(r.stdout_bytes, "ok\n");
  // An ignored SIGPIPE would carry over to `yes`, whose failed write would then leave an error
  // message here.
  EXPECT_EQ(r.stderr_bytes, "");
}

// Cutting at ")" drops the id and the program name, leaving state, parent, group and session as
// `$1` to `$4`. That is why the script prints `$3` and `$4`.
TEST(Process, GroupAndSessionChoices) {
  // Fields 5 and 6 of /proc/<pid>/stat: process group and session.
  const std::string script = "set -- $(cut -d')' -f2 /proc/$$/stat); echo $$ $3 $4";
  auto read_ids = [&](ProcessGrouping g) {
    auto launch = shell(script);
    launch.grouping = g;
    std::istringstream in(run_ok(launch).stdout_bytes);
    long pid = 0, pgrp = 0, sid = 0;
    in >> pid >> pgrp >> sid;
    return std::array<long, 3>{pid, pgrp, sid};
  };
  // A new group is numbered after its leader, so group equals pid, while the session stays the one
  // the child was born into.
  const auto group = read_ids(ProcessGrouping::NewGroup);
  EXPECT_EQ(group[1], group[0]);
  EXPECT_NE(group[2], group[0]);
  // A session leader also leads a group, so all three numbers are equal.
  const auto session = read_ids(ProcessGrouping::NewSession);
  EXPECT_EQ(session[1], session[0]);
  EXPECT_EQ(session[2], session[0]);
  const auto inherit = read_ids(ProcessGrouping::Inherit);
  EXPECT_EQ(inherit[1], ::getpgrp());
}

TEST(Process, InteractiveChildThroughPipes) {
  ProcessLaunch launch;
  launch.program = "cat";
  launch.stdin_mode = StdinMode::Pipe;
  auto child = ChildProcess::spawn(launch);
  ASSERT_TRUE(child.has_value());
  ASSERT_EQ(::write(child->stdin_fd(), "hello\n", 6), 6);
  std::string got;
  // A read may return fewer than the 6 bytes sent, so pieces are gathered until all have come. The
  // 10-second poll makes a silent child fail the test instead of hanging it.
  while (got.size() < 6) {
    pollfd p{child->stdout_fd(), POLLIN, 0};
    ASSERT_GT(::poll(&p, 1, 10000), 0);
    char buf[64];
    const ssize_t n = ::read(child->stdout_fd(), buf, sizeof buf);
    ASSERT_GT(n, 0);
    got.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(got, "hello\n");
  // `cat` runs until end of file, and its input is still open here.
  EXPECT_FALSE(child->try_wait().has_value());
  const auto status = child->wait();  // closes its input first
  EXPECT_EQ(status.exit_code, 0);
}

TEST(Process, TerminateReapsAndReportsTheSignal) {
  auto launch = shell("exec sleep 100");
  launch.stdout_mode = OutputMode::Null;
  auto child = ChildProcess::spawn(launch);
  ASSERT_TRUE(child.has_value());
  // The 5 seconds are an upper bound, not a delay: `sleep` dies of TERM, so KILL isn't needed.
  const auto status = child->terminate(std::chrono::milliseconds(5000));
  EXPECT_EQ(status.signal, SIGTERM);
  EXPECT_TRUE(process_ended(child->pid()));
}

TEST(Process, DroppedHandleKillsItsChild) {
  int pidfd = -1;
  {
    auto launch = shell("exec sleep 100");
    auto child = ChildProcess::spawn(launch);
    ASSERT_TRUE(child.has_value());
    // Held from before the drop: the reaper may collect the child and its
    // id be given to another process before the check looks.
    pidfd = open_pidfd(child->pid());
    ASSERT_GE(pidfd, 0);
  }
  // The handle went out of scope at the brace above. A zombie counts as ended, so this tests the
  // kill and doesn't wait for the reaper.
  EXPECT_TRUE(pidfd_ended(pidfd));
}

TEST(Process, DetachedChildrenAreReaped) {
  auto launch = shell("exit 0");
  auto pid = spawn_detached(launch);
  ASSERT_TRUE(pid.has_value());
  // Reaped means no zombie is left: /proc/<pid> disappears.
  bool gone = false;
  // The reaper works on its own thread, so the check repeats, for about 5 seconds at most.
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = !std::filesystem::exists("/proc/" + std::to_string(*pid));
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

TEST(Process, ArgumentsWithNulAreRefused) {
  // The explicit length 8 keeps the zero byte and the "b" after it; without it the string would
  // stop at "echo a". Program arguments end at a zero byte, so this one could not be passed whole.
  auto launch = shell(std::string("echo a\0b", 8));
  auto r = run_process(launch);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(std::errc::invalid_argument));
}

TEST(Process, FindProgramSkipsRelativeAndEmptyEntries) {
  // The entries are "", "relative" and "/bin"; only the last is absolute, so it supplies the
  // result.
  EXPECT_EQ(find_program("sh", ":relative:/bin"), std::filesystem::path("/bin/sh"));
  // An empty entry, "." and "bin" all depend on the current folder, so nothing is found even if a
  // match lies there.
  EXPECT_FALSE(find_program("sh", ":.:bin").has_value());
  EXPECT_FALSE(find_program("", "/bin").has_value());
}

// The same work where the kernel gives no process descriptors.
class WithoutPidfd : public ::testing::Test {
 protected:
  // The switch is global to the program. Undoing it in the destructor restores it even when an
  // ASSERT leaves the test early, so later tests are unaffected.
  WithoutPidfd() { set_pidfd_disabled_for_testing(true); }
  ~WithoutPidfd() override { set_pidfd_disabled_for_testing(false); }
};

TEST_F(WithoutPidfd, OutputExitAndTimeout) {
  // 300,000 bytes on standard error exceed the usual pipe capacity, so the child reaches `exit 4`
  // only if the fallback wait keeps reading.
  auto big = shell("head -c 300000 /dev/zero >&2; echo done; exit 4");
  const auto r = run_ok(big);
  EXPECT_EQ(r.status.exit_code, 4);
  EXPECT_EQ(r.stdout_bytes, "done\n");
  EXPECT_EQ(r.stderr_total, 300000u);

  testing::TempDir dir;
  auto launch = shell("sleep 100 & echo $! > '" + (dir / "bg.pid").string() + "'; sleep 100");
  RunOptions options;
  options.timeout = std::chrono::milliseconds(200);
  const auto stopped = run_ok(launch, options);
  EXPECT_TRUE(stopped.timed_out);
  EXPECT_EQ(stopped.status.signal, SIGTERM);
  // `process_ended` makes its own system call, which the switch doesn't affect, so this check
  // still uses a process descriptor.
  EXPECT_TRUE(process_ended(std::stoi(dir.read("bg.pid"))));

  // The reaper must also collect a child it has no process descriptor for.
  auto pid = spawn_detached(shell("exit 0"));
  ASSERT_TRUE(pid.has_value());
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = !std::filesystem::exists("/proc/" + std::to_string(*pid));
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace mossvane
