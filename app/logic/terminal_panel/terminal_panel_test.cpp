#include "terminal_panel/terminal_panel.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "file_contents.hpp"
#include "terminal_panel/terminal_test_support.hpp"
#include "temp_dir.hpp"
#include "terminal/sessions_file.hpp"
#include "tools/shell/background_jobs.hpp"

namespace mossvane {
namespace {

using testing::file_contents;

using namespace std::chrono_literals;
using testing::TempDir;

// Keeps immediate and delayed repaint requests apart, so a test can check both that a wake came
// and which delay was asked for last. The counter is atomic because wakes may come from a thread
// other than the test's.
class CountingWaker final : public Waker {
 public:
  void request_repaint(std::source_location = {}) override { ++now; }
  void request_repaint_after(std::uint32_t ms, std::source_location = {}) override { after.push_back(ms); }
  std::atomic<int> now{0};
  std::vector<std::uint32_t> after;
};

// An empty optional means nothing has been copied yet, which differs from a copied empty string;
// the copy test relies on that difference.
class FakeClipboard final : public TerminalClipboard {
 public:
  std::optional<std::string> read_text() override { return contents; }
  void copy_text(const std::string& text) override { contents = text; }
  std::optional<std::string> contents;
};

// The stream is a temporary, so it is flushed and closed before the function returns and the file
// can be read at once. An existing file is replaced.
void write_file(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// Whether every process of the session `leader` leads ends (and the leader
// is reaped) within a generous bound; stopping a tab does not wait for it.
bool session_ends(pid_t leader) {
  const auto until = std::chrono::steady_clock::now() + 20s;
  // Two conditions are needed: a process that ended but was not yet reaped keeps its /proc entry,
  // so only the missing entry shows that the leader was collected.
  while (!session_processes(leader).empty() || std::filesystem::exists("/proc/" + std::to_string(leader))) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A panel whose shells are a plain interactive bash (no profile, no rc).
struct ShellPanel {
  // Declared first and therefore destroyed last: the shell script and the workspace in it outlive
  // the panel that uses them.
  TempDir dir;
  std::filesystem::path root = dir.path() / "ws";
  TerminalPanel panel;
  std::shared_ptr<CountingWaker> waker = std::make_shared<CountingWaker>();

  ShellPanel() {
    std::filesystem::create_directories(root);
    const auto script = dir.path() / "shell.sh";
    // With exec, bash takes over the process of the script, so the pid the panel holds is that of
    // bash itself. HOME points into the temporary directory, which keeps the user's own files out
    // of the test.
    write_file(script, "#!/bin/sh\nHOME=" + dir.path().string() + " exec bash --noprofile --norc -i\n");
    ::chmod(script.c_str(), 0755);
    const auto real = process_shell_env();
    // Only the shell's name is overridden; other variables still come from the real environment.
    // Both captures are copies, since the lambda outlives the constructor.
    panel.env = [real, script](const std::string& name) -> std::optional<std::string> {
      if (name == "MOSSVANE_TERMINAL_SHELL") return script.string();
      return real(name);
    };
    // The order matters: detection asks the environment set just above, and the default is chosen
    // from what detection found.
    panel.detected_profiles = detect_shell_profiles(panel.env);
    panel.default_profile = default_shell_profile(panel.detected_profiles);
    panel.sessions.push_back(TerminalSession{});
    panel.sessions[0].profile = panel.default_profile;
    panel.active_session_id = 1;
    // An empty job list keeps the job watch from opening or closing the console during the shell
    // tests.
    panel.list_jobs = [](const std::filesystem::path&) { return std::vector<BackgroundJobSummary>{}; };
  }
  // Runs before the members are destroyed, so a shell still alive at the end of a test, or after a
  // failed assertion, is stopped while its panel and directory exist.
  ~ShellPanel() {
    for (TerminalSession& s : panel.sessions) stop_terminal_session(s);
  }

  // Gives an empty string while no shell was started. A shell that has exited still counts as
  // running here, because its runtime stays and holds the screen with the exit line.
  std::string screen() {
    TerminalSession* s = panel.active_session();
    return s && s->running() ? s->runtime->term.screen_text() : std::string();
  }
  // Plays the part of the window's frames: drain, look, sleep, repeat. The screen is checked
  // before the deadline, so at least one drain gets its chance. Rows are joined by line breaks, so
  // a needle such as "\nhi\n" matches only a whole row.
  bool drain_until(std::string_view needle) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    for (;;) {
      drain_terminal_output(panel, waker, root);
      if (screen().find(needle) != std::string::npos) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(5ms);
    }
  }
};

TEST(TerminalPanelShell, EchoHiThroughTheDrainAndTabsKeptOnDisk) {
  ShellPanel t;
  t.panel.console_open = true;
  // The terminal echoes the typed command too. The quotes inside the word make the echo read h""i
  // while the output reads hi, so finding hi proves that the shell ran the command.
  ASSERT_TRUE(run_in_terminal(t.panel, t.root, t.waker, "echo h\"\"i"));
  EXPECT_TRUE(t.drain_until("\nhi\n")) << t.screen();
  EXPECT_GT(t.panel.active_session()->runtime->bytes_received, 0u);
  // Closing the workspace writes the tab list and stops the shell.
  const pid_t shell = t.panel.active_session()->runtime->child.pid();
  // No root means no workspace is open. The pid had to be read before this call, since the runtime
  // it comes from goes away with the shell.
  drain_terminal_output(t.panel, t.waker, std::nullopt);
  EXPECT_TRUE(session_ends(shell));
  auto doc = parse_terminal_sessions(file_contents(terminal_sessions_path(t.root)));
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->sessions.size(), 1u);
  EXPECT_EQ(doc->sessions[0].name, "Terminal");
  EXPECT_EQ(t.panel.sessions.size(), 1u);
  EXPECT_FALSE(t.panel.loaded_root);
}

// The first drain already loads the workspace, yet a shell is started only once the console is
// open.
TEST(TerminalPanelShell, NoShellStartsWhileTheConsoleIsClosed) {
  ShellPanel t;
  drain_terminal_output(t.panel, t.waker, t.root);
  EXPECT_FALSE(t.panel.active_session()->running());
  t.panel.console_open = true;
  drain_terminal_output(t.panel, t.waker, t.root);
  EXPECT_TRUE(t.panel.active_session()->running());
  // A second start in the same workspace keeps the same shell.
  const pid_t pid = t.panel.active_session()->runtime->child.pid();
  start_terminal_session(t.panel, t.root, t.waker);
  EXPECT_EQ(t.panel.active_session()->runtime->child.pid(), pid);
}

// One drain with another root does the whole switch: it saves the old tab list, stops the old
// shell, loads the new workspace and, with the console open, starts a shell there.
TEST(TerminalPanelShell, WorkspaceSwitchStopsTheOldShell) {
  ShellPanel t;
  t.panel.console_open = true;
  drain_terminal_output(t.panel, t.waker, t.root);
  const pid_t old_pid = t.panel.active_session()->runtime->child.pid();
  const auto other = t.dir.path() / "other";
  std::filesystem::create_directories(other);
  drain_terminal_output(t.panel, t.waker, other);
  EXPECT_TRUE(session_ends(old_pid));
  EXPECT_TRUE(std::filesystem::exists(terminal_sessions_path(t.root)));
  ASSERT_TRUE(t.panel.active_session()->running());
  EXPECT_EQ(t.panel.active_session()->runtime->working_dir, other);
}

TEST(TerminalPanelShell, StartFailureIsKeptOnTheSession) {
  ShellPanel t;
  // Replaces the environment set up by the fixture before any shell has started, so the first
  // start tries a path that does not exist.
  t.panel.env = [](const std::string& name) -> std::optional<std::string> {
    if (name == "MOSSVANE_TERMINAL_SHELL") return "/nonexistent/shell";
    return std::nullopt;
  };
  t.panel.console_open = true;
  drain_terminal_output(t.panel, t.waker, t.root);
  const TerminalSession& s = *t.panel.active_session();
  ASSERT_TRUE(s.start_error);
  EXPECT_TRUE(s.start_error->starts_with("Failed to spawn shell: ")) << *s.start_error;
  auto result = run_in_terminal(t.panel, t.root, t.waker, "ls");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), *s.start_error);
  // The missing workspace is reported first: the session still holds its start error, but this
  // call returns the other message.
  auto none = run_in_terminal(t.panel, std::nullopt, t.waker, "ls");
  EXPECT_EQ(none.error().text(), "No workspace open for the embedded terminal.");
}

TEST(TerminalPanelShell, FloodStaysUnderTheCapAndEachDrainInItsBudget) {
  ShellPanel t;
  t.panel.console_open = true;
  // The clock moves 1 ms each time the drain looks at it.
  auto fake_now = std::make_shared<std::chrono::steady_clock::time_point>();
  t.panel.now = [fake_now] { return *fake_now += 1ms; };
  ASSERT_TRUE(run_in_terminal(t.panel, t.root, t.waker, "yes"));
  std::uint64_t last = 0;
  int grew = 0;
  // Ends after five frames that brought new bytes. The limit of 200 frames leaves time for a slow
  // shell start and still ends the loop if output stalls.
  for (int frame = 0; frame < 200 && grew < 5; ++frame) {
    // Read through the pointer, not through the panel's clock function, so measuring does not move
    // the clock. The difference after the drain is the number of times it looked at the clock, in
    // milliseconds; the allowance of 2 ms stands for two looks beyond the budget.
    const auto before = *fake_now;
    drain_terminal_output(t.panel, t.waker, t.root);
    TerminalRuntime& rt = *t.panel.active_session()->runtime;
    // Profiles, loading and the job watch read no clock; the output loop
    // stops once the budget is spent.
    EXPECT_LE(*fake_now - before, kDrainBudget + 2ms);
    // The bytes read but not yet drained may pass the limit by one read at most, which keeps
    // memory bounded however fast the shell writes.
    EXPECT_LE(rt.reader->in_flight(), kTerminalInFlightLimit + kTerminalReadSize);
    if (rt.bytes_received > last) ++grew;
    last = rt.bytes_received;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_GE(grew, 5);
  EXPECT_GT(t.waker->now.load(), 0);
}

TEST(TerminalPanelShell, AnExitedShellIsShownAndRefusesCommands) {
  ShellPanel t;
  t.panel.console_open = true;
  ASSERT_TRUE(run_in_terminal(t.panel, t.root, t.waker, "exit 3"));
  EXPECT_TRUE(t.drain_until("[The shell exited with code 3. Restart the terminal to start a new one.]"))
      << t.screen();
  // The runtime outlives its shell, so the exit status and the last screen can still be read until
  // the tab is stopped or restarted.
  const TerminalRuntime& rt = *t.panel.active_session()->runtime;
  ASSERT_TRUE(rt.exit_status);
  EXPECT_EQ(rt.exit_status->exit_code, 3);
  // The screen stays; a command now says why it cannot run.
  auto typed = run_in_terminal(t.panel, t.root, t.waker, "echo again");
  ASSERT_FALSE(typed);
  EXPECT_EQ(typed.error().text(), "The shell exited with code 3. Restart the terminal to start a new one.");
  // A restart starts a fresh shell that takes commands again.
  stop_terminal_session(*t.panel.active_session());
  ASSERT_TRUE(run_in_terminal(t.panel, t.root, t.waker, "echo b\"\"ack"));
  EXPECT_TRUE(t.drain_until("\nback\n")) << t.screen();
}

// The end of the terminal's output cannot be the only sign of an exit: the background job ignores
// the hang-up and holds the terminal open for 30 seconds, longer than the 20 seconds drain_until
// waits. The panel has to notice the end of the shell process itself.
TEST(TerminalPanelShell, AShellEndedWhileItsTerminalStaysOpenIsNoticedToo) {
  ShellPanel t;
  t.panel.console_open = true;
  // A job of its own session keeps the terminal open after the shell ends.
  ASSERT_TRUE(run_in_terminal(t.panel, t.root, t.waker, "(trap '' HUP; sleep 30) & exit 4"));
  EXPECT_TRUE(t.drain_until("[The shell exited with code 4.")) << t.screen();
}

// Counts both kinds of request alike. A delayed one counts at once, so the test may drain earlier
// than the panel asked, but not without having been asked.
class WakeCounter final : public Waker {
 public:
  void request_repaint(std::source_location = {}) override { ++wakes; }
  void request_repaint_after(std::uint32_t, std::source_location = {}) override { ++wakes; }
  std::atomic<int> wakes{0};
};

// A window sleeps until woken: drained only after a wake, a shell that ends
// while its job keeps the terminal open still gets its exit line.
TEST(TerminalPanelShell, TheExitLineIsPaintedWithoutOtherInput) {
  ShellPanel t;
  const auto waker = std::make_shared<WakeCounter>();
  t.panel.console_open = true;
  ASSERT_TRUE(run_in_terminal(t.panel, t.root, waker, "(trap '' HUP; sleep 30) & exit 5"));
  const auto until = std::chrono::steady_clock::now() + 20s;
  int answered = 0;
  while (t.screen().find("[The shell exited with code 5.") == std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "no wake brought the exit line:\n" << t.screen();
    if (waker->wakes.load() == answered) {
      std::this_thread::sleep_for(5ms);
      continue;
    }
    // The count is taken before the drain. A wake that arrives during the drain then leaves the
    // two numbers different and causes another round; taken afterwards, that wake would be lost
    // and the loop could wait until its deadline.
    answered = waker->wakes.load();
    drain_terminal_output(t.panel, waker, t.root);
  }
}

TEST(TerminalPanelShell, StoppingDoesNotWaitForTheShellToLeave) {
  ShellPanel t;
  // Long enough that only a stop that waited would see the shell gone.
  t.panel.hang_up_grace = std::chrono::hours(1);
  t.panel.console_open = true;
  // The shell and what it waits for ignore the hang-up, and neither reads
  // the terminal that goes away with the tab.
  ASSERT_TRUE(run_in_terminal(t.panel, t.root, t.waker, "trap '' HUP; echo re\"\"ady; sleep 3600"));
  // Waits until the trap is set. A hang-up sent earlier would end the shell at once, and the check
  // that it is still there would fail.
  ASSERT_TRUE(t.drain_until("\nready")) << t.screen();
  // Kept for the checks below, because stopping the tab takes the runtime and its child away.
  const pid_t shell = t.panel.active_session()->runtime->child.pid();
  stop_terminal_session(*t.panel.active_session());
  EXPECT_FALSE(t.panel.active_session()->running());
  // Their grace is not over: still there.
  EXPECT_FALSE(session_processes(shell).empty());
  // Once it ends the worker kills what is left of its session and reaps it.
  ASSERT_EQ(::kill(shell, SIGKILL), 0);
  // Killing the shell leaves its sleep behind, which inherited the ignored hang-up. The session is
  // empty only after the worker has killed that process as well.
  EXPECT_TRUE(session_ends(shell));
}

// Job seams with real job threads whose results wait until the test hands
// them to the panel, as the logic pass would.
struct ThreadedJobs {
  // Guards both lists: jobs post their results from their own threads while the test thread
  // starts, joins and applies.
  std::mutex mutex;
  std::vector<std::thread> threads;
  std::vector<std::function<void(TerminalPanel&)>> results;
  std::atomic<int> started{0};

  explicit ThreadedJobs(TerminalPanel& panel) {
    // Both seams capture this, so the panel must not start a job or post a result once this object
    // is gone.
    panel.jobs.spawn = [this](std::function<void()> job) {
      std::lock_guard lock(mutex);
      ++started;
      threads.emplace_back(std::move(job));
      return true;
    };
    panel.jobs.post = [this](std::function<void(TerminalPanel&)> apply) {
      std::lock_guard lock(mutex);
      results.push_back(std::move(apply));
    };
  }
  // Destroying a thread that was not joined would end the program, so the jobs are joined here as
  // well. Results not applied by then are dropped.
  ~ThreadedJobs() { finish(); }
  void finish() {
    std::vector<std::thread> done;
    {
      // The threads are taken out under the lock but joined without it. A job that is about to
      // post needs the same mutex, so joining while holding it would deadlock.
      std::lock_guard lock(mutex);
      done.swap(threads);
    }
    for (std::thread& t : done) t.join();
  }
  // Waits for the jobs, then applies what they posted.
  void apply(TerminalPanel& panel) {
    // Joining first guarantees that the results of all jobs started so far are in the list before
    // it is taken.
    finish();
    std::vector<std::function<void(TerminalPanel&)>> batch;
    {
      // Applied outside the lock, since a result may start a job or post again and the mutex is
      // not recursive. What is posted meanwhile waits for the next call.
      std::lock_guard lock(mutex);
      batch.swap(results);
    }
    for (auto& f : batch) f(panel);
  }
};

TEST(TerminalPanelShell, TheSessionsFileIsReadAndWrittenOnJobs) {
  ShellPanel t;
  ThreadedJobs jobs(t.panel);
  // An id and a name that differ from the default tab's make it visible whether the list came from
  // this file.
  write_file(terminal_sessions_path(t.root), R"({"active_id":7,"sessions":[{"id":7,"name":"build"}]})");
  t.panel.console_open = true;
  // The first pass only asks for the list; no shell starts before it is in,
  // and a command asked for meanwhile waits.
  drain_terminal_output(t.panel, t.waker, t.root);
  EXPECT_EQ(jobs.started.load(), 1);
  EXPECT_FALSE(t.panel.loaded_root);
  // While a read is under way the root stands in loading_root; loaded_root stays empty until the
  // result is applied.
  EXPECT_EQ(t.panel.loading_root, t.root);
  // Succeeds without a shell: the command is held, and the drains after the load run it in the tab
  // that came from the file.
  ASSERT_TRUE(run_in_terminal(t.panel, t.root, t.waker, "echo qu\"\"eued"));
  EXPECT_FALSE(t.panel.active_session()->running());
  jobs.apply(t.panel);
  ASSERT_EQ(t.panel.sessions.size(), 1u);
  EXPECT_EQ(t.panel.sessions[0].name, "build");
  EXPECT_EQ(t.panel.loaded_root, t.root);
  EXPECT_TRUE(t.drain_until("\nqueued\n")) << t.screen();

  // Closing the workspace hands the save to a job: the file changes once it ran.
  t.panel.sessions[0].name = "renamed";
  drain_terminal_output(t.panel, t.waker, std::nullopt);
  // Joining is enough here, as the job writes the file itself; nothing has to be handed back to
  // the panel for the check.
  jobs.finish();
  auto doc = parse_terminal_sessions(file_contents(terminal_sessions_path(t.root)));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->sessions.at(0).name, "renamed");
}

// Both reads are in flight when the results are applied, and their threads may post in either
// order. The panel has to keep the list of the workspace it is in now, whichever result comes
// first.
TEST(TerminalPanelShell, AReadForAWorkspaceLeftMeanwhileIsDropped) {
  ShellPanel t;
  ThreadedJobs jobs(t.panel);
  write_file(terminal_sessions_path(t.root), R"({"sessions":[{"id":4,"name":"first"}]})");
  const auto other = t.dir.path() / "other";
  write_file(terminal_sessions_path(other), R"({"sessions":[{"id":9,"name":"second"}]})");
  drain_terminal_output(t.panel, t.waker, t.root);
  drain_terminal_output(t.panel, t.waker, other);
  jobs.apply(t.panel);
  ASSERT_EQ(t.panel.sessions.size(), 1u);
  EXPECT_EQ(t.panel.sessions[0].name, "second");
  EXPECT_EQ(t.panel.loaded_root, other);
}

// ---- the sessions file ------------------------------------------------------

TEST(TerminalPanelFile, LoadingEdgeCases) {
  // A case without a file writes none, which differs from a file with bad content. The last field
  // says whether the file must have been kept under the .bad name.
  struct Case {
    const char* what;
    std::optional<std::string> file;
    std::vector<std::pair<std::uint64_t, std::string>> tabs;
    std::uint64_t active;
    std::uint64_t next;
    bool kept_bad = false;
  };
  // The next id is one above the highest id kept, not above the last: ids 3 and 2 give 4. Dropped
  // tabs do not count, so a blank name at id 4 still gives 2. An active id that is null, absent or
  // unknown falls back to the first tab. Unusable tabs are skipped quietly, whereas a repeated
  // sessions key or broken JSON makes the whole file bad.
  const Case cases[] = {
      {"no file", std::nullopt, {{1, "Terminal"}}, 1, 2},
      {"only id 0", R"({"sessions":[{"id":0,"name":"x"}]})", {{1, "Terminal"}}, 1, 2},
      {"blank name", R"({"sessions":[{"id":4,"name":"   "}]})", {{1, "Terminal"}}, 1, 2},
      {"unknown active id",
       R"({"active_id":7,"sessions":[{"id":5,"name":"a"},{"id":9,"name":"b"}]})",
       {{5, "a"}, {9, "b"}},
       5,
       10},
      {"null active id",
       R"({"active_id":null,"sessions":[{"id":3,"name":"a"},{"id":2,"name":"b"}]})",
       {{3, "a"}, {2, "b"}},
       3,
       4},
      {"names are trimmed",
       R"({"active_id":2,"sessions":[{"id":2,"name":"  build  "}]})",
       {{2, "build"}},
       2,
       3},
      {"repeated ids keep the first",
       R"({"sessions":[{"id":2,"name":"a"},{"id":2,"name":"b"}]})",
       {{2, "a"}},
       2,
       3},
      {"a second sessions key",
       R"({"sessions":[{"id":2,"name":"a"}],"sessions":[]})",
       {{1, "Terminal"}},
       1,
       2,
       true},
      {"not JSON", "{oops", {{1, "Terminal"}}, 1, 2, true},
  };
  for (const Case& c : cases) {
    // A fresh directory for each case, so a .bad file from one cannot be taken for the result of
    // another.
    TempDir dir;
    const auto path = terminal_sessions_path(dir.path());
    if (c.file) write_file(path, *c.file);
    TerminalPanel panel;
    panel.default_profile = ShellProfile::Zsh;
    // Set beforehand to show that a load clears a pending focus request and a rename that belonged
    // to the previous tabs.
    panel.focus_request = true;
    panel.renaming_session_id = 3;
    load_terminal_sessions(panel, dir.path());
    std::vector<std::pair<std::uint64_t, std::string>> tabs;
    for (const auto& s : panel.sessions) tabs.emplace_back(s.id, s.name);
    EXPECT_EQ(tabs, c.tabs) << c.what;
    EXPECT_EQ(panel.active_session_id, c.active) << c.what;
    EXPECT_EQ(panel.next_id, c.next) << c.what;
    EXPECT_EQ(panel.loaded_root, dir.path()) << c.what;
    EXPECT_FALSE(panel.focus_request);
    EXPECT_FALSE(panel.renaming_session_id);
    EXPECT_EQ(std::filesystem::exists(path.string() + ".bad"), c.kept_bad) << c.what;
  }
}

TEST(TerminalPanelFile, ProfilesAndRoundTrip) {
  TempDir dir;
  const auto path = terminal_sessions_path(dir.path());
  write_file(path, R"({"active_id":8,"sessions":[{"id":8,"name":" a ","custom_name":true,"profile":"zsh"},)"
                   R"({"id":9,"name":"b"},{"id":10,"name":"c","profile":"fish"}]})");
  TerminalPanel panel;
  panel.default_profile = ShellProfile::Bash;
  load_terminal_sessions(panel, dir.path());
  ASSERT_EQ(panel.sessions.size(), 3u);
  EXPECT_EQ(panel.sessions[0].profile, ShellProfile::Zsh);
  EXPECT_TRUE(panel.sessions[0].custom_name);
  EXPECT_EQ(panel.sessions[1].profile, ShellProfile::Cmd);  // a missing profile reads as "cmd"
  // An unknown profile name such as fish becomes the panel's default, unlike a missing one.
  EXPECT_EQ(panel.sessions[2].profile, ShellProfile::Bash);
  // Takes no path: the file is found from the root that the load left in the panel.
  save_terminal_sessions(panel);
  auto doc = parse_terminal_sessions(file_contents(path));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->active_id, 8u);
  EXPECT_EQ(doc->sessions[0], (TerminalSessionMeta{8, "a", true, "zsh"}));
  // Saving writes what the panel uses, so the unknown name from the file is replaced by bash on
  // disk.
  EXPECT_EQ(doc->sessions[2].profile, "bash");
}

// The names taken are .bad and then .bad.1 to .bad.999. With no free name left the load still
// gives a usable default tab, but it records a refusal that later saves must respect, or the
// user's only copy would be lost.
TEST(TerminalPanelFile, AnUnreadableFileThatCannotBeKeptAsideIsNeverWrittenOver) {
  TempDir dir;
  const auto path = terminal_sessions_path(dir.path());
  write_file(path, "{oops");
  // Every name the bad file could be kept under is taken.
  for (int i = 0; i < 1000; ++i)
    write_file(path.string() + (i == 0 ? std::string(".bad") : ".bad." + std::to_string(i)), "");
  TerminalPanel panel;
  load_terminal_sessions(panel, dir.path());
  ASSERT_EQ(panel.sessions.size(), 1u);
  ASSERT_TRUE(panel.save_refusal);
  EXPECT_NE(panel.save_refusal->find("could not keep"), std::string::npos) << *panel.save_refusal;
  panel.sessions[0].name = "mine";
  save_terminal_sessions(panel);
  EXPECT_EQ(file_contents(path), "{oops");
}

// A panel that has not loaded a workspace has no root to save under, so the call must return
// without effect.
TEST(TerminalPanelFile, SavingWithoutAWorkspaceWritesNothing) {
  TempDir dir;
  TerminalPanel panel;
  panel.sessions.push_back(TerminalSession{});
  save_terminal_sessions(panel);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// ---- start-up --------------------------------------------------------------

TEST(TerminalPanelStartup, SettingsAreClampedAndTheShellSettingApplied) {
  TempDir dir;
  for (const char* name : {"bash", "sh"}) {
    write_file(dir.path() / name, "#!/bin/sh\n");
    ::chmod((dir.path() / name).c_str(), 0755);
  }
  const std::string path = dir.path().string();
  // PATH names only the temporary directory, so the detected shells are the two files made above,
  // whatever is installed on the machine.
  const ShellEnv env = [path](const std::string& n) -> std::optional<std::string> {
    if (n == "PATH") return path;
    return std::nullopt;
  };
  Settings settings;
  // Sizes out of range move to the nearest bound: 40 becomes 28, 1000 becomes 900 and -5 becomes
  // 0. A value that is not a number has no nearest bound, so the anchor gets 0.9 instead, and a
  // position with one infinite coordinate is dropped as a whole.
  settings.terminal_font_size = 40;
  settings.terminal_dock_width = 1000;
  settings.terminal_dock_height = -5;
  settings.terminal_dock_anchor_y = std::nanf("");
  settings.terminal_fab_pos = FabPos{1.0f, std::numeric_limits<float>::infinity()};
  settings.terminal_default_shell = "zsh";  // not installed here
  TerminalPanel panel = build_terminal_panel(settings, env);
  EXPECT_EQ(panel.font_size, 28.0f);
  EXPECT_EQ(panel.dock_width, 900.0f);
  EXPECT_EQ(panel.dock_height, 0.0f);
  EXPECT_EQ(panel.dock_anchor_y, 0.9f);
  EXPECT_FALSE(panel.fab_pos);
  EXPECT_EQ(panel.detected_profiles, (std::vector<ShellProfile>{ShellProfile::Bash, ShellProfile::Sh}));
  EXPECT_EQ(panel.default_profile, ShellProfile::Bash);
  ASSERT_EQ(panel.sessions.size(), 1u);
  EXPECT_EQ(panel.sessions[0].profile, ShellProfile::Bash);
  EXPECT_EQ(panel.grid_rows, 24);
  EXPECT_EQ(panel.grid_cols, 80);

  // The name is matched without regard to case or surrounding blanks. The height now tests the
  // upper bound, where 5000 becomes 1200.
  settings.terminal_default_shell = " SH ";
  settings.terminal_dock_height = 5000;
  TerminalPanel chosen = build_terminal_panel(settings, env);
  EXPECT_EQ(chosen.default_profile, ShellProfile::Sh);
  EXPECT_EQ(chosen.sessions[0].profile, ShellProfile::Sh);
  EXPECT_EQ(chosen.dock_height, 1200.0f);
}

// ---- the job watch -----------------------------------------------------------

TEST(TerminalPanelJobs, NewJobsOpenTheTasksTabAndTheLastOneClosesIt) {
  TempDir dir;
  const auto root = dir.path();
  TerminalPanel panel;
  panel.sessions.push_back(TerminalSession{});
  panel.active_session_id = 1;
  panel.detected_profiles = {ShellProfile::Sh};
  auto waker = std::make_shared<CountingWaker>();
  // The directory is passed both as the place where the job runs and as the project it belongs to.
  // The job sleeps for 30 seconds so that it is still running at each check until it is killed.
  auto start_job = [&](const std::filesystem::path& where) {
    auto id = spawn_background_job(where, where, "run", "sleep 30", std::nullopt);
    EXPECT_TRUE(id);
    return *id;
  };
  // Started before the first drain, so it belongs to the jobs the panel finds on arrival and not
  // to the new ones.
  const std::uint64_t first = start_job(root);
  drain_terminal_output(panel, waker, root);
  EXPECT_FALSE(panel.console_open);  // jobs of the first pass open nothing
  EXPECT_FALSE(waker->after.empty());
  // With a job running, the drain asks to be called again in 800 ms, as the end of a job need not
  // bring any other wake.
  EXPECT_EQ(waker->after.back(), 800u);

  TempDir elsewhere;
  const std::uint64_t foreign = start_job(elsewhere.path());
  drain_terminal_output(panel, waker, root);
  EXPECT_FALSE(panel.console_open);  // another workspace's job

  const std::uint64_t second = start_job(root);
  drain_terminal_output(panel, waker, root);
  EXPECT_TRUE(panel.console_open);
  EXPECT_TRUE(panel.tasks_tab_selected);

  // The job in the other workspace is left running until after the check: it must not keep this
  // console open.
  kill_background_job(first);
  kill_background_job(second);
  drain_terminal_output(panel, waker, root);
  EXPECT_FALSE(panel.console_open);
  kill_background_job(foreign);
}

TEST(TerminalPanelJobs, AMissionWorktreesJobIsTheProjectsAndOpensTasks) {
  TempDir dir;
  const auto root = dir.path();
  const auto worktree = root / ".mossvane" / "worktrees" / "quest-1";
  std::filesystem::create_directories(worktree);
  TerminalPanel panel;
  panel.sessions.push_back(TerminalSession{});
  panel.active_session_id = 1;
  panel.detected_profiles = {ShellProfile::Sh};
  // This first pass records that there are no jobs yet; without it the job below would count as
  // already there and open nothing. No waker is given, and the drain must cope with that.
  drain_terminal_output(panel, nullptr, root);
  // Here the two directories differ: the job runs in the worktree but belongs to the project root,
  // and it is listed by the latter.
  auto id = spawn_background_job(worktree, root, "mission-run", "sleep 30", std::nullopt);
  ASSERT_TRUE(id);
  drain_terminal_output(panel, nullptr, root);
  EXPECT_TRUE(panel.console_open);
  EXPECT_TRUE(panel.tasks_tab_selected);
  const auto listed = workspace_background_jobs(panel, root);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, *id);
  EXPECT_EQ(listed[0].workspace_root, worktree);
  // The worktree itself is no project the console lists.
  EXPECT_TRUE(workspace_background_jobs(panel, worktree).empty());
  kill_background_job(*id);
}

TEST(TerminalPanelJobs, WorkingInTheTerminalIsNotInterrupted) {
  TempDir dir;
  TerminalPanel panel;
  panel.sessions.push_back(TerminalSession{});
  panel.active_session_id = 1;
  panel.detected_profiles = {ShellProfile::Sh};
  std::vector<BackgroundJobSummary> jobs;
  // Captures the list by reference, so a job added to it later appears in the next drain without a
  // real process.
  panel.list_jobs = [&](const std::filesystem::path&) { return jobs; };
  drain_terminal_output(panel, nullptr, dir.path());
  panel.console_open = true;
  panel.focus_request = true;
  panel.env = [](const std::string&) { return std::optional<std::string>(); };
  panel.sessions[0].start_error = "kept";  // no shell is needed here
  BackgroundJobSummary job;
  job.id = 5;
  job.workspace_root = dir.path();
  jobs.push_back(job);
  drain_terminal_output(panel, nullptr, dir.path());
  EXPECT_TRUE(panel.console_open);
  EXPECT_FALSE(panel.tasks_tab_selected);
  // The job is remembered although the tab was not switched, so a later pass does not take it for
  // a new one.
  EXPECT_EQ(panel.known_job_ids, (std::set<std::uint64_t>{5}));
}

// ---- operations --------------------------------------------------------------

using testing::PeerRuntime;

TEST(TerminalOperations, MouseReports) {
  struct Case {
    const char* modes;
    int button;
    MouseModifiers mods;
    std::size_t column;
    std::int64_t line;
    bool pressed;
    std::string want;
  };
  // The plain form sends button, column and line as single bytes: 32 is added to the button, 33 to
  // the zero-based positions. All three modifiers add 4 + 8 + 16 = 28, and a release is sent as
  // button 3, giving '#'. Column 222 becomes 255, the last value that fits; column 223 and
  // negative lines send nothing. Mode 1006 writes decimal numbers from 1 and keeps the button on
  // release, ending in m. Mode 1005 writes column 100 as 133 in UTF-8, the bytes c2 85.
  const Case cases[] = {
      {"", 0, {}, 0, 0, true, "\x1b[M !!"},
      {"", 0, {}, 0, 0, false, "\x1b[M#!!"},
      {"",
       64,
       {true, true, true},
       1,
       2,
       true,
       std::string("\x1b[M") + static_cast<char>(64 + 28 + 32) + "\"#"},
      {"", 0, {}, 222, 0, true, std::string("\x1b[M ") + static_cast<char>(255) + "!"},
      {"", 0, {}, 223, 0, true, ""},
      {"", 0, {}, 0, -1, true, ""},
      {"\x1b[?1006h", 2, {}, 300, 4, true, "\x1b[<2;301;5M"},
      {"\x1b[?1006h", 2, {}, 0, 0, false, "\x1b[<2;1;1m"},
      {"\x1b[?1005h", 0, {}, 100, 0, true, "\x1b[M \xc2\x85!"},
  };
  for (const Case& c : cases) {
    // A new peer for each case, so a mouse mode switched on by one does not reach the next.
    PeerRuntime p;
    p.rt.term.feed(c.modes);
    report_mouse(p.rt, c.button, c.mods, c.column, c.line, c.pressed);
    EXPECT_EQ(p.sent(), c.want) << c.modes << " " << c.column;
  }
}

TEST(TerminalOperations, ScrollingMovesTheViewOrSendsKeys) {
  PeerRuntime p;
  for (int i = 0; i < 10; ++i) p.rt.term.feed("line\r\n");
  // Positive steps go back into the history. The offset stops at the history size and at 0, so a
  // large step cannot leave the view outside the stored lines.
  scroll_terminal(p.rt, 3);
  EXPECT_EQ(p.rt.display_offset, 3u);
  scroll_terminal(p.rt, 100);
  EXPECT_EQ(p.rt.display_offset, p.rt.term.history_size());
  scroll_terminal(p.rt, -1000);
  EXPECT_EQ(p.rt.display_offset, 0u);
  EXPECT_EQ(p.sent(), "");
  // Switches to the alternate screen and turns on alternate scrolling. The wheel then sends one
  // arrow key per line, so three steps up give three up keys.
  p.rt.term.feed("\x1b[?1049h\x1b[?1007h");
  scroll_terminal(p.rt, 3);
  EXPECT_EQ(p.sent(), "\x1bOA\x1bOA\x1bOA");
  scroll_terminal(p.rt, -1);
  EXPECT_EQ(p.sent(), "\x1bOB");
}

TEST(TerminalOperations, PasteIsMarkedOnlyWhenAsked) {
  PeerRuntime p;
  auto clip = std::make_shared<FakeClipboard>();
  TerminalPanel panel;
  panel.clipboard = clip;
  clip->contents = "a\r\nb";
  paste_from_clipboard(panel, p.rt);
  EXPECT_EQ(p.sent(), "a\r\nb");
  p.rt.term.feed("\x1b[?2004h");
  clip->contents = "x\x1b[201~y";
  // With bracketed paste on, the end marker inside the text is taken out; left in, it would close
  // the paste early and what follows would count as typed.
  paste_from_clipboard(panel, p.rt);
  EXPECT_EQ(p.sent(), "\x1b[200~xy\x1b[201~");
  // An end marker inside another one is rebuilt by the first removal.
  clip->contents = "x\x1b[20\x1b[201~1~rm -rf ~\n";
  paste_from_clipboard(panel, p.rt);
  // Taking out the inner marker joins "\x1b[20" and "1~" into a new one, so the removal has to go
  // on until none is left. The line break stays, inside the brackets.
  EXPECT_EQ(p.sent(), "\x1b[200~xrm -rf ~\n\x1b[201~");
  // Bracketed paste is still on, yet an empty clipboard sends nothing, not even an empty pair of
  // markers.
  clip->contents = "";
  paste_from_clipboard(panel, p.rt);
  EXPECT_EQ(p.sent(), "");
}

TEST(TerminalOperations, CopyAndClear) {
  PeerRuntime p;
  auto clip = std::make_shared<FakeClipboard>();
  TerminalPanel panel;
  panel.clipboard = clip;
  copy_terminal_text(panel, p.rt);
  EXPECT_FALSE(clip->contents);  // a blank screen copies nothing
  // Blanks at the end of a row and the empty rows below the text are left out of the copy.
  p.rt.term.feed("one  \r\ntwo\r\n");
  copy_terminal_text(panel, p.rt);
  EXPECT_EQ(clip->contents, "one\ntwo");
  // With cells 8 wide and 16 high, the point (9, 1) falls in column 1 of row 0. That is the n of
  // one, and a word selection grows from there to the whole word.
  start_selection(p.rt, SelectionKind::Word, {9.0f, 1.0f}, {0.0f, 0.0f}, 8.0f, 16.0f);
  EXPECT_TRUE(copy_selection_to_clipboard(panel, p.rt));
  EXPECT_EQ(clip->contents, "one");
  // 40 / 16 gives row 2, the empty row under two.
  start_selection(p.rt, SelectionKind::Line, {5.0f, 40.0f}, {0.0f, 0.0f}, 8.0f, 16.0f);
  EXPECT_EQ(selection_text(p.rt), "\n");  // an empty line still has its line break
  for (int i = 0; i < 10; ++i) p.rt.term.feed("more\r\n");
  scroll_terminal(p.rt, 2);
  // Clears the history, the scroll offset and the selection together, since the last two refer to
  // lines that are gone. The single form feed, the same byte as Ctrl-L, asks the shell to draw its
  // prompt again.
  clear_terminal(p.rt);
  EXPECT_EQ(p.rt.term.history_size(), 0u);
  EXPECT_EQ(p.rt.display_offset, 0u);
  EXPECT_FALSE(p.rt.term.selection());
  EXPECT_EQ(p.sent(), "\x0c");
}

TEST(TerminalOperations, WritesTheTerminalCannotTakeWaitInOrder) {
  PeerRuntime p;
  // 262144 bytes, more than the terminal takes while nobody reads, so a part has to stay in
  // pending_input.
  const std::string big(std::size_t{1} << 18, 'q');
  write_to_pty(p.rt, big);  // returns although nobody reads yet
  EXPECT_FALSE(p.rt.pending_input.empty());
  // Must line up behind the waiting bytes; written directly, it could land in the middle of the
  // earlier text.
  write_to_pty(p.rt, "END");
  std::string got;
  // Flushing and reading take turns, because a flush can pass on only as much as the reader has
  // made room for.
  while (got.size() < big.size() + 3) {
    flush_pty_input(p.rt);
    const std::string part = p.sent();
    // Nothing read and nothing waiting means no more bytes will come. Leaving the loop lets the
    // size check report a loss instead of hanging.
    if (part.empty() && p.rt.pending_input.empty()) break;
    got += part;
  }
  EXPECT_EQ(got.size(), big.size() + 3);
  EXPECT_TRUE(got.ends_with("qqqEND"));
}

}  // namespace
}  // namespace mossvane
