#include "terminal/pty.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <string>

#include "temp_dir.hpp"
#include "terminal/emulator.hpp"

namespace mossvane {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

std::size_t open_descriptors() {
  std::size_t n = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  while (dirent* e = ::readdir(dir)) n += e->d_name[0] != '.';
  ::closedir(dir);
  return n;
}

// Our process descriptors of `pid` (their fdinfo names the process).
std::size_t descriptors_of_process(pid_t pid) {
  std::size_t n = 0;
  DIR* dir = ::opendir("/proc/self/fdinfo");
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream info(std::string("/proc/self/fdinfo/") + e->d_name);
    for (std::string line; std::getline(info, line);) {
      if (line == "Pid:\t" + std::to_string(pid)) ++n;
    }
  }
  ::closedir(dir);
  return n;
}

// A real program on a pseudo-terminal, its output parsed into an emulator.
struct Shell {
  Pty pty;
  ChildProcess child;
  Receiver<std::string> chunks;
  std::unique_ptr<TerminalReader> reader;
  TerminalEmulator term{24, 80};

  static std::unique_ptr<Shell> start(const std::string& program, std::vector<std::string> args,
                                      const std::filesystem::path& home,
                                      std::shared_ptr<Waker> waker = std::make_shared<NullWaker>()) {
    auto shell = std::make_unique<Shell>();
    auto pty = Pty::open(24, 80);
    EXPECT_TRUE(pty) << pty.error().text();
    shell->pty = std::move(*pty);
    ProcessLaunch launch;
    launch.program = program;
    launch.args = std::move(args);
    launch.set_env = {{"HOME", home.string()}, {"TERM", "xterm-256color"}, {"PS1", "$ "}};
    launch.working_dir = home;
    auto child = shell->pty.spawn(launch);
    EXPECT_TRUE(child) << child.error().text();
    shell->child = std::move(*child);
    auto channel = make_channel<std::string>();
    shell->chunks = std::move(channel.receiver);
    auto reader_fd = shell->pty.clone_reader();
    EXPECT_TRUE(reader_fd);
    auto reader = TerminalReader::start(std::move(*reader_fd), std::move(channel.sender), std::move(waker),
                                        &shell->child);
    EXPECT_TRUE(reader);
    shell->reader = std::move(*reader);
    return shell;
  }

  static std::unique_ptr<Shell> bash(const std::filesystem::path& home,
                                     std::shared_ptr<Waker> waker = std::make_shared<NullWaker>()) {
    return start("bash", {"--noprofile", "--norc", "-i"}, home, std::move(waker));
  }

  void type(std::string_view text) {
    while (!text.empty()) {
      auto n = pty.write_some(text);
      ASSERT_TRUE(n);
      text.remove_prefix(*n);
      if (!text.empty()) std::this_thread::sleep_for(1ms);
    }
  }

  // Takes the output as the program writes it until the reader closes it;
  // false when it was still open after 20 s.
  bool drain_until_closed() {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
      auto got = chunks.recv(std::chrono::milliseconds(50));
      if (got.closed()) return true;
      if (got.has_message()) reader->consumed(got.value->size());
    }
    return false;
  }

  // Feeds output until the screen shows `needle` (bounded so a broken shell
  // fails the test instead of hanging it).
  bool wait_for(std::string_view needle) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (term.screen_text().find(needle) == std::string::npos) {
      if (std::chrono::steady_clock::now() > until) return false;
      auto got = chunks.recv(std::chrono::milliseconds(200));
      if (got.closed()) return term.screen_text().find(needle) != std::string::npos;
      if (got.has_message()) {
        reader->consumed(got.value->size());
        term.feed(*got.value);
      }
    }
    return true;
  }

  void stop() {
    reader.reset();
    hang_up_session(child, 200ms);
  }
};

TEST(TerminalPty, BashAnswersEchoAndOwnsItsTerminal) {
  TempDir home;
  auto shell = Shell::bash(home.path());
  shell->type("echo hi; tty -s && test \"$TERM\" = xterm-256color && echo ctty-$((40+2))\r");
  EXPECT_TRUE(shell->wait_for("\nhi\n")) << shell->term.screen_text();
  EXPECT_TRUE(shell->wait_for("ctty-42")) << shell->term.screen_text();
  shell->type("exec 3</dev/tty && echo controlling-$((1+1))\r");
  EXPECT_TRUE(shell->wait_for("controlling-2")) << shell->term.screen_text();
  shell->stop();
}

TEST(TerminalPty, SttySizeFollowsResize) {
  TempDir home;
  auto shell = Shell::bash(home.path());
  shell->type("stty size\r");
  EXPECT_TRUE(shell->wait_for("24 80")) << shell->term.screen_text();
  ASSERT_TRUE(shell->pty.resize(30, 100));
  shell->type("stty size\r");
  EXPECT_TRUE(shell->wait_for("30 100")) << shell->term.screen_text();
  shell->stop();
}

TEST(TerminalPty, StopLeavesNoProcessOfTheSessionEvenWithANohupJob) {
  TempDir home;
  auto shell = Shell::bash(home.path());
  shell->type("nohup sleep 1000 >/dev/null 2>&1 & echo started-$((2*3))\r");
  ASSERT_TRUE(shell->wait_for("started-6")) << shell->term.screen_text();
  const pid_t session = shell->child.pid();
  EXPECT_GE(session_processes(session).size(), 2u);
  shell->stop();
  // A killed process leaves /proc a moment after the signal, not with it.
  for (int i = 0; i < 500 && !session_processes(session).empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(session_processes(session).empty());
}

class WakeCounter final : public Waker {
 public:
  void request_repaint(std::source_location = {}) override { ++wakes; }
  void request_repaint_after(std::uint32_t, std::source_location = {}) override { ++wakes; }
  std::atomic<int> wakes{0};
};

// The reader tells of the shell's end, with a frame asked for, also while a
// job the shell left keeps the terminal open (no end of file comes).
TEST(TerminalPty, TheReaderTellsOfTheShellsEndWhileTheTerminalStaysOpen) {
  TempDir home;
  const auto waker = std::make_shared<WakeCounter>();
  auto shell = Shell::bash(home.path(), waker);
  ASSERT_TRUE(shell->reader->watches_shell());
  shell->type("echo rea\"\"dy\r");
  ASSERT_TRUE(shell->wait_for("ready")) << shell->term.screen_text();
  EXPECT_FALSE(shell->reader->shell_ended());
  shell->type("(trap '' HUP; sleep 30) & exit 4\r");
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (!shell->reader->shell_ended() && std::chrono::steady_clock::now() < until) {
    auto got = shell->chunks.recv(std::chrono::milliseconds(50));
    if (got.has_message()) shell->reader->consumed(got.value->size());
  }
  ASSERT_TRUE(shell->reader->shell_ended());
  const int wakes = waker->wakes.load();
  EXPECT_GT(wakes, 0);
  const std::optional<ExitStatus> status = shell_end_status(shell->child);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->exit_code, 4);
  // The job still holds the terminal: the output stays open.
  EXPECT_FALSE(shell->chunks.try_recv().closed());
  shell->stop();
}

// Once the terminal closes, the output ends only after the watched shell
// has ended, so its status is there to read.
TEST(TerminalPty, TheOutputEndsAfterTheShellHasEnded) {
  TempDir home;
  auto shell = Shell::bash(home.path());
  shell->type("exit 7\r");
  ASSERT_TRUE(shell->drain_until_closed());
  EXPECT_TRUE(shell->reader->shell_ended());
  const std::optional<ExitStatus> status = shell_end_status(shell->child);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->exit_code, 7);
  shell->stop();
}

// The reader watches the shell through the child's own process descriptor:
// besides the child's, the only one is the reader's copy, which goes with
// the reader. A shell started without one is not watched through another
// opened by its id; its owner reads the end itself.
TEST(TerminalPty, TheReaderWatchesTheShellThroughTheChildsDescriptor) {
  TempDir home;
  {
    auto shell = Shell::bash(home.path());
    const pid_t pid = shell->child.pid();
    ASSERT_TRUE(shell->reader->watches_shell());
    EXPECT_EQ(descriptors_of_process(pid), 2u);
    shell->reader.reset();
    EXPECT_EQ(descriptors_of_process(pid), 1u);
    shell->stop();
    EXPECT_EQ(descriptors_of_process(pid), 0u);
  }

  set_pidfd_disabled_for_testing(true);
  auto shell = Shell::bash(home.path());
  set_pidfd_disabled_for_testing(false);
  EXPECT_FALSE(shell->reader->watches_shell());
  EXPECT_EQ(descriptors_of_process(shell->child.pid()), 0u);
  shell->type("exit 3\r");
  ASSERT_TRUE(shell->drain_until_closed());
  std::optional<ExitStatus> status = shell_end_status(shell->child);
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (!status && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(10ms);
    status = shell_end_status(shell->child);
  }
  ASSERT_TRUE(status);
  EXPECT_EQ(status->exit_code, 3);
  shell->stop();
}

TEST(TerminalPty, StartStopCyclesKeepDescriptorsFlat) {
  TempDir home;
  {
    auto warm = Shell::bash(home.path());
    warm->stop();
  }
  const std::size_t before = open_descriptors();
  for (int i = 0; i < 20; ++i) {
    auto shell = Shell::bash(home.path());
    shell->type("echo cycle\r");
    shell->stop();
  }
  EXPECT_EQ(open_descriptors(), before);
}

// An owner that has no waker (a headless one, a test) still gets every
// chunk, and the reader thread lives on.
TEST(TerminalPty, ReaderWithoutAWakerStillDeliversOutput) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  UniqueFd write_end(ends[1]);
  auto channel = make_channel<std::string>();
  auto reader = TerminalReader::start(UniqueFd(ends[0]), std::move(channel.sender), nullptr);
  ASSERT_TRUE(reader);
  for (const std::string_view text : {"first", "second"}) {
    ASSERT_EQ(::write(write_end.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    auto got = channel.receiver.recv(20s);
    ASSERT_TRUE(got.has_message());
    EXPECT_EQ(*got.value, text);
  }
}

TEST(TerminalPty, ReaderWaitsAtTheInFlightLimit) {
  TempDir home;
  auto shell = Shell::start("yes", {}, home.path());
  // Nobody consumes: the reader must stop taking output near the limit.
  while (shell->reader->in_flight() < kTerminalInFlightLimit) std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(200ms);
  EXPECT_LE(shell->reader->in_flight(), kTerminalInFlightLimit + kTerminalReadSize);
  // Taking the chunks lets it go on.
  std::size_t taken = 0;
  for (;;) {
    auto got = shell->chunks.try_recv();
    if (!got.has_message()) break;
    taken += got.value->size();
    shell->reader->consumed(got.value->size());
  }
  EXPECT_GE(taken, kTerminalInFlightLimit);
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (shell->reader->in_flight() == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(5ms);
  EXPECT_GT(shell->reader->in_flight(), 0u);
  shell->stop();
}

TEST(TerminalPty, WritingToAProgramThatDoesNotReadReturnsAtOnce) {
  TempDir home;
  auto shell = Shell::start("sleep", {"1000"}, home.path());
  const std::string paste(1 << 20, 'p');
  auto n = shell->pty.write_some(paste);
  ASSERT_TRUE(n);
  EXPECT_LT(*n, paste.size());
  shell->stop();
}

TEST(TerminalPty, MissingProgramFailsToSpawn) {
  auto pty = Pty::open(24, 80);
  ASSERT_TRUE(pty);
  ProcessLaunch launch;
  launch.program = "/nonexistent/shell-program";
  auto child = pty->spawn(launch);
  EXPECT_FALSE(child);
}

}  // namespace
}  // namespace mossvane
