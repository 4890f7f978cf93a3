/*
 * Runs real shell commands through `spawn_sandboxed_command` and checks both what the call returns
 * and what it leaves on the machine: files, live processes and accepted connections. Most cases go
 * through `run`, which uses the Advisory mode, or `run_in`, which takes the mode; both shorten the
 * waits with `fast_waits`. The cases that need a working bubblewrap skip themselves when
 * `bubblewrap_runs` says no, and several repeat their command with the mode Off, so that a refusal
 * can be put down to the sandbox. The `build_shell_command` cases mostly read the launch
 * description without starting it. Many cases change process-wide state such as PATH and HOME, so
 * they must not run in parallel threads of one process.
 */
#include "tools/shell/shell_spawn.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/subreaper.hpp"
#include "file_contents.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// With these values the three waits add up to 1 s at most, against 4.5 s by default (3000 + 500 +
// 1000 ms). `reader_wait` has to stay well above the 100 ms that the late child in
// LateOutputOfAChildIsKept sleeps, or its output would be cut off. `poll` keeps its default.
ShellWaits fast_waits() {
  ShellWaits w;
  w.reader_wait = milliseconds(300);
  w.kill_grace = milliseconds(200);
  w.final_drain = milliseconds(500);
  return w;
}

// A refused or failed spawn is recorded as a test failure and an empty outcome is returned, so the
// caller's own checks still run. EXPECT is used because ASSERT cannot return from a function that
// gives back a value.
CommandOutcome run(const fs::path& dir, const std::string& command,
                   milliseconds timeout = milliseconds(10'000), const std::atomic<bool>* cancel = nullptr) {
  auto r = spawn_sandboxed_command(dir, command, timeout, SandboxMode::Advisory, cancel, fast_waits());
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().text());
  return r ? *r : CommandOutcome{};
}

// Gives 0 when the file is missing or holds no number. No process has that id, so a check for `>
// 0` tells a command that never wrote its id from one that did.
pid_t read_pid(const fs::path& file) {
  std::ifstream in(file);
  long pid = 0;
  in >> pid;
  return static_cast<pid_t>(pid);
}

TEST(SpawnSandboxedCommand, CapturesBothStreamsAndTheExitCode) {
  testing::TempDir dir;
  auto out = run(dir.path(), "echo hello; echo oops >&2; exit 3");
  EXPECT_EQ(out.stdout_text, "hello\n");
  EXPECT_EQ(out.stderr_text, "oops\n");
  EXPECT_TRUE(out.exited_normally);
  EXPECT_EQ(out.exit_code, 3);
  EXPECT_FALSE(out.killed);
}

TEST(SpawnSandboxedCommand, RunsInTheWorkingFolderWithNullInput) {
  testing::TempDir dir;
  // `cat` meets the end of its input at once because it reads the null device. With an input left
  // open it would block until the time-out and `end` would never be printed.
  auto out = run(dir.path(), "pwd; cat; echo end");
  EXPECT_EQ(out.stdout_text, fs::canonical(dir.path()).string() + "\nend\n");
}

TEST(SpawnSandboxedCommand, EndedBySignalIsNotANormalExit) {
  testing::TempDir dir;
  // The shell kills itself, since `$$` is its own process id. `killed` stays false because it
  // reports a stop made by the runner, not just any death by signal.
  auto out = run(dir.path(), "kill -KILL $$");
  EXPECT_FALSE(out.exited_normally);
  EXPECT_FALSE(out.killed);
}

TEST(SpawnSandboxedCommand, TimeoutEndsTheWholeGroup) {
  testing::TempDir dir;
  const auto pidfile = dir.path() / "pid";
  // The shell leads its own process group, so the id it writes is also the group id that is looked
  // up below. One sleep is in the background and one in the foreground, so ending the shell alone
  // would leave processes behind.
  auto out = run(dir.path(), "echo $$ > " + pidfile.string() + "; sleep 30 & sleep 31; echo never",
                 milliseconds(300));
  EXPECT_TRUE(out.killed);
  EXPECT_FALSE(out.cancelled);
  EXPECT_FALSE(out.exited_normally);
  EXPECT_EQ(out.stdout_text, "");
  const pid_t pgid = read_pid(pidfile);
  // An id of 0 would make the look for group members below prove nothing.
  ASSERT_GT(pgid, 0);
  EXPECT_TRUE(live_group_members(pgid).empty());
}

TEST(SpawnSandboxedCommand, MembersIgnoringTermAreKilled) {
  testing::TempDir dir;
  const auto pidfile = dir.path() / "pid";
  // A signal ignored by the shell stays ignored in the children it starts, also across exec. TERM
  // therefore ends neither the shell nor the two sleeps, and only the KILL that follows the 200 ms
  // grace can empty the group.
  auto out = run(dir.path(), "trap '' TERM; echo $$ > " + pidfile.string() + "; sleep 30 & sleep 31",
                 milliseconds(300));
  EXPECT_TRUE(out.killed);
  EXPECT_TRUE(live_group_members(read_pid(pidfile)).empty());
}

TEST(SpawnSandboxedCommand, CancelFlagStopsTheCommand) {
  testing::TempDir dir;
  std::atomic<bool> cancel{false};
  // The flag is set after 200 ms, far below the 60 s time-out of this command, so a quick stop can
  // only come from the flag.
  std::thread setter([&cancel] {
    std::this_thread::sleep_for(milliseconds(200));
    cancel = true;
  });
  const auto pidfile = dir.path() / "pid";
  auto out = run(dir.path(), "echo $$ > " + pidfile.string() + "; echo started; sleep 30 & sleep 30",
                 milliseconds(60'000), &cancel);
  // The thread refers to the local `cancel`, and destroying a thread that was not joined ends the
  // program, so the join comes before the checks.
  setter.join();
  EXPECT_TRUE(out.killed);
  EXPECT_TRUE(out.cancelled);
  // What the command printed before it was stopped is kept in the outcome.
  EXPECT_EQ(out.stdout_text, "started\n");
  EXPECT_TRUE(live_group_members(read_pid(pidfile)).empty());
}

TEST(SpawnSandboxedCommand, ACancelSetBeforeTheStartRunsNothing) {
  testing::TempDir dir;
  const std::atomic<bool> cancel{true};
  const auto out = run(dir.path(), "touch ran; echo started", milliseconds(10'000), &cancel);
  EXPECT_TRUE(out.cancelled);
  EXPECT_TRUE(out.killed);
  EXPECT_FALSE(out.exited_normally);
  EXPECT_EQ(out.stdout_text, "");
  // Empty output alone could also mean that output was lost; the absent file shows that the
  // command's first step never ran.
  EXPECT_FALSE(fs::exists(dir.path() / "ran"));
}

TEST(SpawnSandboxedCommand, GrandchildHoldingThePipeIsEnded) {
  testing::TempDir dir;
  const auto pidfile = dir.path() / "pid";
  // The background sleep inherits both pipes and keeps them open after the shell has gone. Once
  // `reader_wait` (300 ms here) is over, the rest of the group is ended, yet the outcome still
  // describes the shell's own normal exit, so `killed` is false.
  auto out = run(dir.path(), "echo $$ > " + pidfile.string() + "; sleep 30 & echo done");
  EXPECT_TRUE(out.exited_normally);
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_FALSE(out.killed);
  EXPECT_EQ(out.stdout_text, "done\n");
  EXPECT_TRUE(live_group_members(read_pid(pidfile)).empty());
}

// Still running: /proc knows it and it is not a zombie.
bool running(pid_t pid) {
  const std::string stat = testing::file_contents("/proc/" + std::to_string(pid) + "/stat");
  // The second field of a stat line is the program name in brackets, and the name may itself hold
  // spaces and brackets, so the last `)` is the one that counts. In `42 (a) b) S 1` it is at index
  // 8 and the state letter at index 10. An empty text has no bracket and counts as not running.
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Processes that leave the command's group (`setsid`, with or without a
// double fork) are re-parented to the program and end with the command;
// what another command started that way is left alone.
TEST(SpawnSandboxedCommand, ProcessesThatLeftTheGroupEndWithTheCommand) {
  // Without this, orphaned processes would be handed to init or another reaper and would no longer
  // be found among this program's descendants. The setting outlives this test.
  ASSERT_TRUE(become_child_subreaper().has_value());
  testing::TempDir dir;
  const std::string d = dir.path().string();
  // Three ways out of the group: `a` is a plain background `setsid`, `b` is also orphaned by its
  // subshell and keeps its written id through `exec`, and `c` is a child left behind by a shell in
  // a new session. The sleeps send their output to the null device so that they do not hold the
  // pipes, and the 0.3 s pause gives them time to write their ids before the shell exits.
  auto out = run(dir.path(), "setsid sleep 300 >/dev/null 2>&1 & echo $! > " + d +
                                 "/a; "
                                 "(setsid sh -c 'echo $$ > " +
                                 d +
                                 "/b; exec sleep 301' >/dev/null 2>&1 &); "
                                 "(setsid sh -c '(sleep 302 >/dev/null 2>&1 & echo $! > " +
                                 d +
                                 "/c)' &); "
                                 "sleep 0.3; echo started");
  EXPECT_TRUE(out.exited_normally);
  EXPECT_EQ(out.stdout_text, "started\n");
  const pid_t escaped[] = {read_pid(dir.path() / "a"), read_pid(dir.path() / "b"),
                           read_pid(dir.path() / "c")};
  for (const pid_t pid : escaped) {
    ASSERT_GT(pid, 0);
    // The kernel may still be delivering the last signal; the reaper thread
    // collects within a quarter second.
    for (int i = 0; i < 100 && running(pid); ++i) std::this_thread::sleep_for(milliseconds(20));
    EXPECT_FALSE(running(pid)) << pid;
  }

  // An unmarked escapee (from outside any command) is not ours to end.
  ProcessLaunch launch;
  // Started with `run_process` directly and not through `build_shell_command`, so this process
  // does not belong to any command.
  launch.program = "sh";
  launch.args = {"-c", "setsid sleep 303 >/dev/null 2>&1 & echo $! > " + d + "/d"};
  launch.stdout_mode = OutputMode::Null;
  launch.stderr_mode = OutputMode::Null;
  ASSERT_TRUE(run_process(launch).has_value());
  const pid_t other = read_pid(dir.path() / "d");
  ASSERT_GT(other, 0);
  // A trivial command gives the clean-up at a command's end another chance to run while the
  // foreign process is alive; it has to survive that.
  run(dir.path(), "true");
  EXPECT_TRUE(running(other));
  // It was re-parented to us, so it is ours to collect once it ends.
  const std::vector<pid_t> ours = descendant_processes();
  EXPECT_EQ(std::count(ours.begin(), ours.end(), other), 1);
  ::kill(other, SIGKILL);
  // Looks up to 100 times, 20 ms apart, so it waits about two seconds at most. A zombie already
  // counts as ended, so this does not depend on when the process is collected.
  for (int i = 0; i < 100 && running(other); ++i) std::this_thread::sleep_for(milliseconds(20));
  EXPECT_FALSE(running(other));
}

TEST(SpawnSandboxedCommand, LateOutputOfAChildIsKept) {
  testing::TempDir dir;
  // The child prints about 100 ms after the shell has exited. That is within the 300 ms
  // `reader_wait`, so the pipe is still being read and the group is not ended early.
  auto out = run(dir.path(), "(sleep 0.1; echo late) & echo early");
  EXPECT_EQ(out.stdout_text, "early\nlate\n");
}

TEST(SpawnSandboxedCommand, CaptureLimitsAtAndOneOver) {
  testing::TempDir dir;
  // Exactly 25,000 + 25,000 bytes: the kept head and tail cover everything and no marker is put
  // in. The doubled backslash is for C++; `tr` receives `\0`.
  auto at = run(dir.path(), "head -c 50000 /dev/zero | tr '\\0' a");
  EXPECT_EQ(at.stdout_text, std::string(50'000, 'a'));
  // One byte over: 50,001 - 25,000 - 25,000 = 1, so a single byte from the middle is replaced by
  // the marker.
  auto over = run(dir.path(), "head -c 50001 /dev/zero | tr '\\0' a");
  EXPECT_EQ(over.stdout_text, std::string(25'000, 'a') +
                                  "\n[… truncated 1 byte(s); showing first 25000 and last 25000 …]\n" +
                                  std::string(25'000, 'a'));
}

// Whether bubblewrap can set a sandbox up on this machine (it needs user
// namespaces, or privileges).
bool bubblewrap_runs() {
  // Sets up a real sandbox instead of only looking for the program, because an installed
  // bubblewrap may still be refused its namespaces. A missing program gives a non-zero status as
  // well, so both cases read as false.
  return std::system(
             "bwrap --ro-bind / / --unshare-net --unshare-pid --dev /dev --proc /proc true "
             ">/dev/null 2>&1") == 0;
}

// Hands the result back unchecked, unlike `run`, because some callers expect the OS-enforced mode
// to refuse and read the error.
Result<CommandOutcome> run_in(SandboxMode mode, const fs::path& dir, const std::string& command,
                              const std::vector<fs::path>& grants = {}) {
  return spawn_sandboxed_command(dir, command, milliseconds(20'000), mode, nullptr, fast_waits(), grants);
}

// A file outside the workspace on a real disk (the test's own folder, not
// /tmp, which the sandbox replaces by a scratch one).
struct OutsideFile {
  // The process id in the name keeps test programs that run at once in the same folder from using
  // each other's file.
  fs::path path = fs::current_path() / ("sandbox-escape-" + std::to_string(::getpid()) + ".txt");
  // The run with the mode Off really creates the file, so it is removed here. The form with an
  // error code is used so that no exception leaves the destructor.
  ~OutsideFile() {
    std::error_code ec;
    fs::remove(path, ec);
  }
};

TEST(SpawnSandboxedCommand, OsModeWritesOnlyInsideTheWorkspaceAndGrants) {
  if (!bubblewrap_runs()) GTEST_SKIP() << "bubblewrap cannot create a sandbox on this machine";
  testing::TempDir ws;
  testing::TempDir granted;
  testing::TempDir not_granted;
  OutsideFile outside;
  // A failed redirection stops only its own `echo`, so one command can try every target in turn:
  // the workspace, a real folder outside, a granted folder, one that was not granted, and the
  // parent through `..`.
  const std::string command = "echo in > inside.txt; echo out > '" + outside.path.string() + "'; echo g > '" +
                              (granted.path() / "g.txt").string() + "'; echo n > '" +
                              (not_granted.path() / "n.txt").string() + "'; echo up > ../up.txt; true";
  auto r = run_in(SandboxMode::Os, ws.path(), command, {granted.path()});
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(testing::file_contents(ws.path() / "inside.txt"), "in\n");
  EXPECT_EQ(testing::file_contents(granted.path() / "g.txt"), "g\n");
  EXPECT_FALSE(fs::exists(outside.path)) << r->stderr_text;
  EXPECT_FALSE(fs::exists(not_granted.path() / "n.txt")) << r->stderr_text;
  EXPECT_FALSE(fs::exists(ws.path().parent_path() / "up.txt")) << r->stderr_text;
  // The refusal reads "Read-only file system", or, for a path under /tmp
  // (a checkout there), that its folder does not exist in the sandbox's
  // own /tmp: either way the shell said the write failed.
  EXPECT_NE(r->stderr_text.find("cannot create"), std::string::npos) << r->stderr_text;

  // The same command unconfined does reach the outside file: the refusal
  // above is the sandbox's.
  auto off = run_in(SandboxMode::Off, ws.path(), "echo out > '" + outside.path.string() + "'");
  ASSERT_TRUE(off.has_value());
  EXPECT_TRUE(fs::exists(outside.path));
}

// A workspace below /tmp: /tmp beside it is read-only like any other
// folder outside, and the command still has a scratch folder for
// temporary files.
TEST(SpawnSandboxedCommand, OsModeInATmpWorkspaceKeepsAScratchFolder) {
  if (!bubblewrap_runs()) GTEST_SKIP() << "bubblewrap cannot create a sandbox on this machine";
  testing::TempDir dir;
  const fs::path ws = fs::canonical(dir.path()) / "ws";
  fs::create_directories(ws);
  // The case is only about a writable folder below /tmp, which is what makes /tmp itself read-only
  // inside; with a temp folder elsewhere it would check something different.
  ASSERT_EQ(ws.string().rfind("/tmp/", 0), 0u) << "the test needs its temp folder below /tmp";
  // `mktemp` follows TMPDIR, which points to the scratch folder here, so it works although /tmp is
  // read-only. The second write goes straight to /tmp and must be refused.
  auto r = run_in(SandboxMode::Os, ws,
                  "f=$(mktemp) && echo scratch > \"$f\" && cat \"$f\"; echo x > /tmp/beside.txt");
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(r->stdout_text, "scratch\n") << r->stderr_text;
  EXPECT_NE(r->stderr_text.find("Read-only file system"), std::string::npos) << r->stderr_text;
  EXPECT_NE(r->stderr_text.find(std::string(kOsSandboxReadOnlyNote)), std::string::npos) << r->stderr_text;
  EXPECT_FALSE(fs::exists("/tmp/beside.txt"));
}

// A campaign worktree's Rust command starts in the shared source link,
// which lies outside what the sandbox shows: inside it is the same link,
// whether the project lies below /tmp or /var/tmp (both empty inside).
TEST(SpawnSandboxedCommand, OsModeStartsACampaignWorktreesCommandInItsSourceLink) {
  if (!bubblewrap_runs()) GTEST_SKIP() << "bubblewrap cannot create a sandbox on this machine";
  for (const fs::path& base : {fs::temp_directory_path(), fs::path("/var/tmp")}) {
    SCOPED_TRACE(base.string());
    const fs::path project = base / ("sandbox-campaign-" + std::to_string(::getpid()));
    const fs::path wt = project / ".mossvane" / "worktrees" / "c1";
    fs::create_directories(wt);
    // The manifest makes this a Rust project, and together with the `.mossvane/worktrees` location
    // that is what selects the shared source link as the starting folder.
    std::ofstream(wt / "Cargo.toml") << "[package]\n";
    auto r = run_in(SandboxMode::Os, wt, "pwd; echo built > built.txt; cat Cargo.toml");
    std::error_code ec;
    // The result is read before the project is removed, and the removal comes before the first
    // ASSERT, so a failing check leaves nothing behind in the temp folders.
    const bool built = fs::exists(wt / "built.txt");
    fs::remove_all(project, ec);
    ASSERT_TRUE(r.has_value()) << r.error().text();
    // `pwd` has to print the path of the link and not the worktree it leads to. The file check
    // below then shows that writing through the link reaches the real worktree.
    EXPECT_EQ(r->stdout_text, (project / ".mossvane" / "cargo-src").string() + "\n[package]\n")
        << r->stderr_text;
    EXPECT_TRUE(built) << r->stderr_text;
  }
}

// A workspace that is a folder inside a repository sees the rest of its
// checkout, read-only, so git there works as outside; wherever the
// repository lies (on the disk, below /var/tmp or /tmp, emptied inside).
TEST(SpawnSandboxedCommand, OsModeShowsTheRepositoryAroundAWorkspaceFolderReadOnly) {
  if (!bubblewrap_runs()) GTEST_SKIP() << "bubblewrap cannot create a sandbox on this machine";
  if (std::system("command -v git >/dev/null 2>&1") != 0) GTEST_SKIP() << "git is not installed";
  for (const fs::path& base : {fs::current_path(), fs::path("/var/tmp"), fs::path("/tmp")}) {
    SCOPED_TRACE(base.string());
    const fs::path repo = base / ("sandbox-around-" + std::to_string(::getpid()));
    fs::create_directories(repo / "sub");
    std::ofstream(repo / "top.txt") << "top\n";
    std::ofstream(repo / "sub" / "s.txt") << "s\n";
    // Everything is committed so that `git status` inside can only report what the command adds.
    // The identity is given on the command line, so the commit works on a machine with none
    // configured.
    ASSERT_EQ(
        std::system(("cd '" + repo.string() +
                     "' && git init -q && git add -A && git -c user.name=T -c user.email=t@example.invalid "
                     "commit -q -m first")
                        .c_str()),
        0);
    auto r = run_in(SandboxMode::Os, repo / "sub",
                    "cat ../top.txt; echo new > new.txt; git status --short; echo x > ../top.txt");
    std::error_code ec;
    const std::string top = testing::file_contents(repo / "top.txt");
    fs::remove_all(repo, ec);
    ASSERT_TRUE(r.has_value()) << r.error().text();
    // Git names the new file relative to the current folder. `top.txt` is missing from the list
    // because the attempt to change it comes after the status, and that attempt is then refused.
    EXPECT_EQ(r->stdout_text, "top\n?? new.txt\n") << r->stderr_text;
    EXPECT_NE(r->stderr_text.find("Read-only file system"), std::string::npos) << r->stderr_text;
    EXPECT_EQ(top, "top\n");
  }
}

// A home folder below /var/tmp or /tmp (both emptied inside) is still the
// empty home folder with the user's git settings and the credential
// folders hidden by name.
TEST(SpawnSandboxedCommand, OsModeHidesCredentialsOfAHomeFolderInAnEmptiedFolder) {
  if (!bubblewrap_runs()) GTEST_SKIP() << "bubblewrap cannot create a sandbox on this machine";
  testing::TempDir ws;
  for (const fs::path& base : {fs::path("/var/tmp"), fs::path("/tmp")}) {
    SCOPED_TRACE(base.string());
    const fs::path home = base / ("sandbox-home-" + std::to_string(::getpid()));
    fs::create_directories(home / ".ssh");
    std::ofstream(home / ".ssh" / "id_ed25519") << "PRIVATE-KEY-BYTES\n";
    std::ofstream(home / ".gitconfig") << "[user]\n\tname = Home Tester\n";
    // Only a placeholder: the result has to be declared outside the block that limits how long
    // HOME is changed.
    Result<CommandOutcome> r = fail_text("not run");
    {
      // HOME must point to the made-up folder during the call itself, since both the sandbox's
      // view and the shell's `~` depend on it. It is restored before the clean-up and the checks.
      testing::ScopedEnv env("HOME", home.c_str());
      r = run_in(SandboxMode::Os, ws.path(), "cat ~/.gitconfig; cat ~/.ssh/id_ed25519");
    }
    std::error_code ec;
    fs::remove_all(home, ec);
    ASSERT_TRUE(r.has_value()) << r.error().text();
    // Only the git settings may appear; the bytes of the key file must not reach the output.
    EXPECT_EQ(r->stdout_text, "[user]\n\tname = Home Tester\n") << r->stderr_text;
    EXPECT_NE(r->stderr_text.find(std::string(kOsSandboxHiddenNote) + (home / ".ssh").string()),
              std::string::npos)
        << r->stderr_text;
  }
}

// A path the command says is missing is named as outside the sandbox only
// when it exists on the real disk where the sandbox shows nothing.
TEST(OsSandboxNotes, APathMissingInsideButThereOutsideIsNamed) {
  testing::TempDir dir;
  const fs::path base = fs::canonical(dir.path());
  const fs::path ws = base / "ws";
  const fs::path other = base / "other";
  fs::create_directories(ws / "src");
  fs::create_directories(other);
  // The view is worked out without starting anything, so this case needs no bubblewrap.
  const OsSandboxView view = os_sandbox_view(ws, {});
  const std::string note(kOsSandboxNotShownNote);
  // The note names the nearest folder that really exists: neither `x` nor `x/y` exists below
  // `other`, so `other` itself is expected. `src/gone.c` is missing outside as well and lies in a
  // folder the sandbox shows, so it gets no such note.
  const struct {
    const char* what;
    std::string output;
    std::string named;  // empty: no such note
  } rows[] = {
      {"a folder beside the workspace", "cat: " + (other / "a.txt").string() + ": No such file or directory",
       note + other.string() + "\n"},
      {"quoted, from sh",
       "sh: 1: cannot create '" + (other / "x" / "y").string() + "': Directory nonexistent",
       note + other.string() + "\n"},
      {"no missing thing said", "wrote " + (other / "a.txt").string(), ""},
      {"inside the workspace", "cat: " + (ws / "src" / "gone.c").string() + ": No such file or directory",
       ""},
      {"a system folder", "ls: cannot access '/usr/include/nothing-here.h': No such file or directory", ""},
      {"a parent of the workspace", "cd: " + base.string() + ": No such file or directory", ""},
      {"nowhere at all", "cat: /no-such-top-folder/x: No such file or directory", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string notes = os_sandbox_notes(view, row.output);
    if (row.named.empty()) {
      // Rules out this one note only; the other notes may still be present.
      EXPECT_EQ(notes.find(note), std::string::npos) << notes;
    } else {
      EXPECT_NE(notes.find(row.named), std::string::npos) << notes;
    }
  }
}

TEST(SpawnSandboxedCommand, OsModeDeniesNetworkConnections) {
  if (!bubblewrap_runs()) GTEST_SKIP() << "bubblewrap cannot create a sandbox on this machine";
  if (std::system("command -v bash >/dev/null 2>&1") != 0) GTEST_SKIP() << "no bash for /dev/tcp";
  // Non-blocking, so that `accepted` answers at once when nobody has connected instead of hanging
  // the test.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t len = sizeof addr;
  // The port was left at 0 for the bind, so the kernel chose a free one; it has to be read back
  // before the command can name it.
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string connect =
      "bash -c 'exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(ntohs(addr.sin_port)) + " && echo connected'";
  // Takes at most one waiting connection off the queue, so each call answers for a connection that
  // no earlier call has counted.
  auto accepted = [&] {
    const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer >= 0) ::close(peer);
    return peer >= 0;
  };
  testing::TempDir ws;
  auto os = run_in(SandboxMode::Os, ws.path(), connect);
  ASSERT_TRUE(os.has_value()) << os.error().text();
  EXPECT_EQ(os->stdout_text, "");
  EXPECT_FALSE(os->exited_normally && os->exit_code == 0);
  EXPECT_FALSE(accepted());
  // Shows that the listener and the command both work, so the failure above comes from the
  // sandbox. The kernel completes the connection from the listen queue, so `connected` is printed
  // before anything is accepted here.
  auto off = run_in(SandboxMode::Off, ws.path(), connect);
  ASSERT_TRUE(off.has_value());
  EXPECT_EQ(off->stdout_text, "connected\n");
  EXPECT_TRUE(accepted());
  ::close(listener);
}

TEST(SpawnSandboxedCommand, OsModeFailsClosedWhenBubblewrapIsMissingOrCannotStart) {
  // No skip here: a missing bubblewrap and a stub are all this case uses, so it runs on machines
  // that cannot set a sandbox up.
  testing::TempDir ws;
  testing::TempDir bin;
  // Only the shell's own tools: no bubblewrap on this PATH.
  for (const char* tool : {"sh", "echo"}) {
    if (auto found = find_program(tool, "/usr/bin:/bin")) fs::create_symlink(*found, bin.path() / tool);
  }
  {
    testing::ScopedEnv path("PATH", bin.path().c_str());
    auto missing = run_in(SandboxMode::Os, ws.path(), "echo hi > made");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().text(), std::string(kOsSandboxMissing) + std::string(kOsSandboxFailClosed));
  }
  EXPECT_FALSE(fs::exists(ws.path() / "made"));
  EXPECT_NE(std::string(kOsSandboxFailClosed).find("Settings → Safety"), std::string::npos);

  // A bubblewrap that cannot make its namespaces says so and runs nothing.
  std::ofstream(bin.path() / "bwrap")
      << "#!/bin/sh\necho 'bwrap: No permissions to create a new namespace' >&2\nexit 1\n";
  // The script needs the execute permission to count as a program. The temporary stream above has
  // already written and closed it at the end of its statement.
  fs::permissions(bin.path() / "bwrap", fs::perms::owner_all);
  testing::ScopedEnv path("PATH", bin.path().c_str());
  auto refused = run_in(SandboxMode::Os, ws.path(), "echo hi > made");
  ASSERT_FALSE(refused.has_value());
  // What bubblewrap itself printed stands between the two fixed parts, so the user sees the cause
  // as well as where to change the mode.
  EXPECT_EQ(refused.error().text(), std::string(kOsSandboxNoStart) +
                                        ": bwrap: No permissions to create a new namespace" +
                                        std::string(kOsSandboxFailClosed));
  EXPECT_FALSE(fs::exists(ws.path() / "made"));
}

// A listening path socket, removed with it.
struct PathListener {
  fs::path path;
  int fd = -1;
  explicit PathListener(fs::path at) : path(std::move(at)) {
    fs::create_directories(path.parent_path());
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds, and the zeroed address supplies the
    // terminator: on Linux the field has 108 bytes, so up to 107 bytes of path fit.
    path.string().copy(addr.sun_path, sizeof addr.sun_path - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << path;
    EXPECT_EQ(::listen(fd, 4), 0);
  }
  // Closing a unix socket leaves its file in the folder, so the file is removed separately. A file
  // that a test has already removed causes no error.
  ~PathListener() {
    ::close(fd);
    std::error_code ec;
    fs::remove(path, ec);
  }
  // The object owns the descriptor and the file; a copy would close and remove them a second time.
  PathListener(const PathListener&) = delete;
  PathListener& operator=(const PathListener&) = delete;
  bool accepted() const {
    const int peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer >= 0) ::close(peer);
    return peer >= 0;
  }
};

// The look for sockets in the folders the sandbox shows keeps what it read
// between commands; a socket made afterwards, in a folder it already read or
// in a folder made since, is still covered and cannot be connected to.
TEST(SpawnSandboxedCommand, OsModeCoversSocketsMadeAfterAnEarlierCommand) {
  if (!bubblewrap_runs()) GTEST_SKIP() << "bubblewrap cannot create a sandbox on this machine";
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
  testing::TempDir ws;
  testing::TempDir tools;
  // A tool folder (its bin folder on PATH), shown read-only with what it holds.
  const fs::path tool = fs::canonical(tools.path());
  fs::create_directories(tool / "bin");
  fs::create_directories(tool / "var" / "deep");
  const std::string path = (tool / "bin").string() + ":" + std::getenv("PATH");
  // Stays in force to the end of the test, so the views worked out directly below see the same
  // tool folder as the commands do.
  testing::ScopedEnv env("PATH", path.c_str());
  // Each path is tried on its own, so one refusal does not end the loop. Failing to make the
  // socket and failing to connect are both an `OSError` and both print `refused`.
  auto probe = [](const std::vector<const PathListener*>& sockets) {
    std::string command =
        "python3 -c \"import socket, sys\nfor p in sys.argv[1:]:\n"
        "    try:\n        s = socket.socket(socket.AF_UNIX)\n"
        "        s.connect(p); print('connected', p)\n    except OSError:\n"
        "        print('refused', p)\n\"";
    for (const PathListener* l : sockets) command += " '" + l->path.string() + "'";
    return command;
  };
  const PathListener early(tool / "var" / "early.sock");
  // Older than a change the look could miss, so what it read is kept.
  std::this_thread::sleep_for(milliseconds(1'100));
  auto first = run_in(SandboxMode::Os, ws.path(), probe({&early}));
  ASSERT_TRUE(first.has_value()) << first.error().text();
  EXPECT_EQ(first->stdout_text, "refused " + early.path.string() + "\n") << first->stderr_text;
  EXPECT_FALSE(early.accepted());

  // Made after: one in the folder already read, one in a folder below one
  // that was read, one in a folder made since.
  const PathListener beside(tool / "var" / "beside.sock");
  const PathListener below(tool / "var" / "deep" / "below.sock");
  const PathListener fresh(tool / "var" / "new" / "fresh.sock");
  // Checked on the view as well, because `refused` alone does not show that a socket was covered:
  // the sandbox's ban on making unix sockets gives the same output.
  const OsSandboxView view = os_sandbox_view(ws.path(), {});
  for (const PathListener* l : {&early, &beside, &below, &fresh}) {
    EXPECT_NE(std::find(view.covered_sockets.begin(), view.covered_sockets.end(), l->path),
              view.covered_sockets.end())
        << l->path;
  }
  auto second = run_in(SandboxMode::Os, ws.path(), probe({&early, &beside, &below, &fresh}));
  ASSERT_TRUE(second.has_value()) << second.error().text();
  for (const PathListener* l : {&early, &beside, &below, &fresh}) {
    EXPECT_NE(second->stdout_text.find("refused " + l->path.string() + "\n"), std::string::npos)
        << second->stdout_text << second->stderr_text;
    EXPECT_FALSE(l->accepted()) << l->path;
  }
  // A socket removed is no longer covered (nothing to bind over).
  fs::remove(early.path);
  const OsSandboxView after = os_sandbox_view(ws.path(), {});
  EXPECT_EQ(std::find(after.covered_sockets.begin(), after.covered_sockets.end(), early.path),
            after.covered_sockets.end());
  // Unconfined, the same probe reaches them.
  auto off = run_in(SandboxMode::Off, ws.path(), probe({&beside, &fresh}));
  ASSERT_TRUE(off.has_value());
  EXPECT_EQ(off->stdout_text,
            "connected " + beside.path.string() + "\nconnected " + fresh.path.string() + "\n");
  EXPECT_TRUE(beside.accepted());
  EXPECT_TRUE(fresh.accepted());
}

TEST(SpawnSandboxedCommand, MissingFolderFailsToSpawn) {
  testing::TempDir dir;
  // Called directly, because `run` would count the expected failure as an error. Only the start of
  // the message is compared, since the rest is the system's own wording.
  auto r =
      spawn_sandboxed_command(dir.path() / "gone", "true", milliseconds(1000), SandboxMode::Off, nullptr);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text().rfind("Failed to spawn: ", 0), 0u) << r.error().text();
}

TEST(BuildShellCommand, CredentialsAreWithheld) {
  ::setenv("MOSSVANE_SHELLTEST_API_KEY", "sk-secret", 1);
  ::setenv("MOSSVANE_SHELLTEST_TOKEN", "tok", 1);
  ::setenv("MOSSVANE_SHELLTEST_PLAIN", "kept", 1);
  testing::TempDir dir;
  // An unset variable expands to nothing, so the brackets keep the three values apart. The plain
  // variable shows that the rest of the environment still reaches the child. `run` uses the
  // Advisory mode, so the withholding does not depend on bubblewrap.
  auto out =
      run(dir.path(),
          "echo \"[$MOSSVANE_SHELLTEST_API_KEY][$MOSSVANE_SHELLTEST_TOKEN][$MOSSVANE_SHELLTEST_PLAIN]\"");
  EXPECT_EQ(out.stdout_text, "[][][kept]\n");
  ::unsetenv("MOSSVANE_SHELLTEST_API_KEY");
  ::unsetenv("MOSSVANE_SHELLTEST_TOKEN");
  ::unsetenv("MOSSVANE_SHELLTEST_PLAIN");
}

// The first entry with this name decides. False means either that the name is absent or that it
// has another value, so checks for absence use `sets_env`.
bool has_env(const ProcessLaunch& launch, const std::string& name, const std::string& value) {
  for (const auto& [n, v] : launch.set_env) {
    if (n == name) return v == value;
  }
  return false;
}

bool sets_env(const ProcessLaunch& launch, const std::string& name) {
  for (const auto& e : launch.set_env) {
    if (e.first == name) return true;
  }
  return false;
}

TEST(BuildShellCommand, OutsideCampaignWorktreesNothingIsAdded) {
  testing::TempDir dir;
  // The manifest alone must not be enough: this is a Rust project, but it does not lie in a
  // campaign worktree.
  dir.write("Cargo.toml", "[package]\n");
  const auto launch = build_shell_command(dir.path(), "cargo build");
  EXPECT_EQ(launch.program, "sh");
  EXPECT_EQ(launch.args, (std::vector<std::string>{"-c", "cargo build"}));
  EXPECT_EQ(launch.working_dir, dir.path());
  EXPECT_FALSE(sets_env(launch, "CARGO_TARGET_DIR"));
  EXPECT_EQ(launch.grouping, ProcessGrouping::NewGroup);
  EXPECT_EQ(launch.stdin_mode, StdinMode::Null);
}

TEST(BuildShellCommand, CampaignWorktreeSharesTargetAndSourceLink) {
  ::unsetenv("RUSTC_WRAPPER");
  testing::TempDir project;
  const fs::path state = project.path() / ".mossvane";
  const fs::path a = state / "worktrees" / "a";
  const fs::path b = state / "worktrees" / "b";
  // This manifest lies one folder below the top of the worktree, while the one for `b` lies at the
  // top; both have to be recognised as Rust projects.
  project.write(".mossvane/worktrees/a/crates/Cargo.toml", "[package]\n");
  project.write(".mossvane/worktrees/b/Cargo.toml", "[package]\n");

  const auto launch_a = build_shell_command(a, "cargo build");
  EXPECT_TRUE(has_env(launch_a, "CARGO_TARGET_DIR", (state / "swarm-target").string()));
  EXPECT_TRUE(has_env(launch_a, "CARGO_INCREMENTAL", "0"));
  EXPECT_EQ(launch_a.working_dir, state / "cargo-src");
  // Describing the command already creates the link on the disk, although nothing has been started
  // yet.
  EXPECT_TRUE(fs::is_symlink(state / "cargo-src"));
  EXPECT_EQ(fs::read_symlink(state / "cargo-src"), a);
  // Again from the same worktree: the link serves it.
  EXPECT_EQ(build_shell_command(a, "cargo build").working_dir, state / "cargo-src");

  // Another worktree while the link is held: its own folder, same target.
  const auto launch_b = build_shell_command(b, "cargo build");
  EXPECT_EQ(launch_b.working_dir, b);
  EXPECT_TRUE(has_env(launch_b, "CARGO_TARGET_DIR", (state / "swarm-target").string()));
  EXPECT_EQ(fs::read_symlink(state / "cargo-src"), a);

  // The real command agrees with the description: it still runs through the link for `a`, although
  // `b` asked for a launch in between.
  auto out = run(a, "echo $CARGO_TARGET_DIR; pwd");
  EXPECT_EQ(out.stdout_text,
            (state / "swarm-target").string() + "\n" + (state / "cargo-src").string() + "\n");
}

TEST(BuildShellCommand, RealCargoSrcFolderIsNeverRemoved) {
  testing::TempDir project;
  const fs::path state = project.path() / ".mossvane";
  const fs::path a = state / "worktrees" / "a";
  project.write(".mossvane/worktrees/a/Cargo.toml", "[package]\n");
  // A real folder now stands where the link would go. It must not be replaced, so the command
  // falls back to the worktree's own folder.
  project.write(".mossvane/cargo-src/keep.txt", "x");
  EXPECT_EQ(build_shell_command(a, "cargo build").working_dir, a);
  EXPECT_TRUE(fs::exists(state / "cargo-src" / "keep.txt"));
}

TEST(BuildShellCommand, CompilerCacheOnlyWithoutAWrapperConfigured) {
  testing::TempDir project;
  testing::TempDir bin;
  testing::TempDir home;
  // The stub only has to be found on PATH, since no launch in this case is started.
  bin.write("sccache", "#!/bin/sh\n");
  // Kept so that the test can put both variables back at its end.
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  const std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("PATH", (bin.path().string() + ":" + old_path).c_str(), 1);
  ::setenv("HOME", home.path().c_str(), 1);
  ::unsetenv("RUSTC_WRAPPER");
  project.write(".mossvane/worktrees/a/Cargo.toml", "[package]\n");
  const fs::path a = project.path() / ".mossvane" / "worktrees" / "a";

  EXPECT_TRUE(has_env(build_shell_command(a, "x"), "RUSTC_WRAPPER", "sccache"));
  // A commented-out setting does not count as a configured wrapper, so the compiler cache is still
  // chosen.
  home.write(".cargo/config.toml", "[build]\n# rustc-wrapper = \"x\"\n");
  EXPECT_TRUE(has_env(build_shell_command(a, "x"), "RUSTC_WRAPPER", "sccache"));
  // The same setting, indented but active, has to be recognised; the launch then leaves the choice
  // to Cargo's configuration.
  home.write(".cargo/config.toml", "[build]\n  rustc-wrapper = \"x\"\n");
  EXPECT_FALSE(sets_env(build_shell_command(a, "x"), "RUSTC_WRAPPER"));
  // Emptied so that the variable set next is the only possible reason for leaving the compiler
  // cache out.
  home.write(".cargo/config.toml", "");
  ::setenv("RUSTC_WRAPPER", "other", 1);
  EXPECT_FALSE(sets_env(build_shell_command(a, "x"), "RUSTC_WRAPPER"));

  ::unsetenv("RUSTC_WRAPPER");
  ::setenv("PATH", old_path.c_str(), 1);
  ::setenv("HOME", old_home.c_str(), 1);
}

}  // namespace
}  // namespace mossvane
