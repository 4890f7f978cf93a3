/*
 * Checks how git is started, how its output is decoded, when a busy index is retried, and how a
 * private index keeps the repository unchanged. A scripted runner covers cases that need exact
 * answers, and records requests and waits. A process runner covers the rest with real programs in
 * temporary folders. Both leave the waiting to something the test controls, so the retry schedule
 * can be compared without spending the time.
 */
#include "git/commands.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "file_contents.hpp"
#include "git_repo.hpp"

namespace mossvane {
namespace {

using testing::file_contents;

using std::chrono::milliseconds;
using testing::git_output;
using testing::GitTestRepo;
using testing::ScriptedGitRunner;

TEST(LossyUtf8, ReplacesEachBrokenSequence) {
  struct Row {
    std::string in, out;
  };
  // Two literals are split before the letter b because a hex escape takes in every hex digit that
  // follows, and b is one. The truncated row shortens a three-byte character to two bytes, which
  // count as one broken sequence. In the surrogate row A0 may not follow ED, so no byte joins
  // another and three replacements come out.
  const std::vector<Row> rows = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},                              // truncated sequence: one replacement
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: each byte
      {"\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong
  };
  for (const auto& r : rows) EXPECT_EQ(lossy_utf8(r.in), r.out);
}

TEST(GitRunner, CommandTemplateTurnsPromptsAndOptionalLocksOff) {
  const ProcessLaunch launch = git_command();
  EXPECT_EQ(launch.program, "git");
  EXPECT_EQ(launch.stdin_mode, StdinMode::Null);
  // The whole list is compared, order included, so a variable added to the template has to be
  // added here too. With prompts off git fails instead of asking on the terminal, and without
  // optional locks a status does not take the index lock just to refresh it.
  const std::vector<std::pair<std::string, std::string>> want = {{"GIT_TERMINAL_PROMPT", "0"},
                                                                 {"GIT_OPTIONAL_LOCKS", "0"}};
  EXPECT_EQ(launch.set_env, want);
}

TEST(GitRunner, RealGitOutputIsDecodedLossily) {
  GitTestRepo repo;
  repo.write("bin.dat", std::string("ok\xFF\n", 4));
  repo.commit_all("binary");
  ProcessGitRunner runner;
  const GitOutput shown = run_git_output({"show", "HEAD:bin.dat"}, repo.path(), runner);
  EXPECT_EQ(shown.code, 0);
  EXPECT_EQ(shown.stdout, "ok\xEF\xBF\xBD\n");
  // The bad byte goes in as an argument and comes back inside git's error message, which puts
  // stderr through the same decoding as stdout.
  const GitOutput failed = run_git_output({"checkout", "no\xFFsuch"}, repo.path(), runner);
  EXPECT_NE(failed.code, 0);
  EXPECT_NE(failed.stderr.find("no\xEF\xBF\xBDsuch"), std::string::npos) << failed.stderr;
}

TEST(GitRunner, MissingGitGivesTheInstallTextOnceWithoutRetry) {
  // The wait callback fails the test when called, so one retry after a failed start is enough to
  // show up.
  ProcessGitRunner missing([](milliseconds) { ADD_FAILURE() << "no retry expected"; },
                           "mossvane-no-git-here");
  testing::TempDir dir;
  const GitOutput out = run_git({"add", "x"}, dir.path(), missing);
  EXPECT_EQ(out.code, -1);
  EXPECT_EQ(out.stdout, "");
  EXPECT_EQ(
      out.stderr,
      "Git is not installed, or is not on PATH. Install git with your package manager — `sudo apt install "
      "git` on Debian/Ubuntu/Mint, `sudo dnf install git` on Fedora — then restart Mossvane so it picks up "
      "the new PATH.");
  ASSERT_TRUE(out.spawn_error.has_value());
}

TEST(GitRunner, OtherStartFailuresAreNotCalledMissingGit) {
  ProcessGitRunner runner;
  // Git itself is installed here, only the working folder does not exist. Both a missing program
  // and a missing folder can be reported as ENOENT, so the error number alone cannot choose the
  // install text.
  const GitOutput out = run_git_output({"status"}, "/nonexistent/folder/for/git", runner);
  EXPECT_EQ(out.code, -1);
  ASSERT_TRUE(out.spawn_error.has_value());
  EXPECT_EQ(out.stderr.find("Git is not installed"), std::string::npos) << out.stderr;
}

TEST(GitRunner, GitEndedBySignalKeepsItsOutputWithCodeMinusOne) {
  testing::TempDir dir;
  // It answers the filter listing (no filters) and dies on the run itself.
  dir.write("fake-git",
            "#!/bin/sh\ncase \"$*\" in *--get-regexp*) exit 1 ;; esac\necho partial\necho oops >&2\nkill "
            "-KILL $$\n");
  // The script is started directly, which needs the execute bit.
  std::filesystem::permissions(dir / "fake-git", std::filesystem::perms::owner_all);
  ProcessGitRunner runner([](milliseconds) {}, (dir / "fake-git").string());
  const GitOutput out = run_git_output({"status"}, dir.path(), runner);
  EXPECT_EQ(out.code, -1);
  EXPECT_EQ(out.stdout, "partial\n");
  EXPECT_EQ(out.stderr, "oops\n");
  // Code -1 stands for both a failed start and a death by signal. Only the absent spawn_error
  // tells that the program did run and that its output is real.
  EXPECT_FALSE(out.spawn_error.has_value());
}

// One row of the retry table. The first run counts in runs, so sleeps has one entry fewer: three
// runs have two waits between them.
struct RetryCase {
  const char* name;
  std::vector<GitOutput> answers;
  int runs;
  std::vector<milliseconds> sleeps;
  int final_code;
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of RetryCase. It
// keeps failure messages down to the row's name.
void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

class BusyIndexRetry : public ::testing::TestWithParam<RetryCase> {};

TEST_P(BusyIndexRetry, FollowsTheSchedule) {
  ScriptedGitRunner runner;
  // NeverClears queues a single answer yet expects eight runs, so it depends on the scripted
  // runner repeating its last answer.
  for (const auto& a : GetParam().answers) runner.push(a);
  const GitOutput out = run_git({"add", "x"}, "/tmp", runner);
  EXPECT_EQ(static_cast<int>(runner.requests.size()), GetParam().runs);
  EXPECT_EQ(runner.sleeps, GetParam().sleeps);
  EXPECT_EQ(out.code, GetParam().final_code);
}

// The upper-case words make the match ignore case: a case-sensitive search for index.lock would
// miss this text and stop after one run.
const char* kLockText =
    "fatal: Unable to create '/r/.git/INDEX.LOCK': FILE EXISTS.\n\nAnother git process seems to be running";

// A retry needs both the index.lock name and a phrase saying it is busy; the second and third rows
// each have one of the two and run once. The waits double from 25 ms to 200 ms and then stay
// there, so a lock that never clears costs seven waits, 975 ms in total, before the last failure
// is returned.
INSTANTIATE_TEST_SUITE_P(
    Table, BusyIndexRetry,
    ::testing::Values(
        RetryCase{"ClearsAfterTwo",
                  {git_output(128, "", kLockText), git_output(128, "", kLockText), git_output(0, "ok", "")},
                  3,
                  {milliseconds(25), milliseconds(50)},
                  0},
        RetryCase{
            "IndexLockWithoutBusyWords", {git_output(128, "", "error: index.lock is corrupt")}, 1, {}, 128},
        RetryCase{"BusyWordsWithoutIndexLock",
                  {git_output(128, "", "another git process seems to be running")},
                  1,
                  {},
                  128},
        RetryCase{"NeverClears",
                  {git_output(128, "", "index.lock: File exists")},
                  8,
                  {milliseconds(25), milliseconds(50), milliseconds(100), milliseconds(200),
                   milliseconds(200), milliseconds(200), milliseconds(200)},
                  128},
        RetryCase{"EmptyStderr", {git_output(1, "", "")}, 1, {}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GitRunner, RetriesWhileARealIndexLockIsHeld) {
  GitTestRepo repo;
  repo.write("new.txt", "x\n");
  // An empty file is enough to hold the lock, because git creates index.lock exclusively and fails
  // when the name already exists.
  const auto lock = repo / ".git/index.lock";
  { std::ofstream(lock) << ""; }
  std::vector<milliseconds> sleeps;
  ProcessGitRunner runner([&](milliseconds d) {
    sleeps.push_back(d);
    // The other git process finishes during our second wait.
    if (sleeps.size() == 2) std::filesystem::remove(lock);
  });
  const GitOutput out = run_git({"add", "new.txt"}, repo.path(), runner);
  EXPECT_EQ(out.code, 0) << out.stderr;
  EXPECT_EQ(sleeps, (std::vector<milliseconds>{milliseconds(25), milliseconds(50)}));
  // Exit code 0 alone would not show that the third run did the work, so the staged name is read
  // back from the index.
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "new.txt\n");
}

TEST(GitRunner, QueryArgumentsKeepRepositoryHooksFromRunning) {
  GitTestRepo repo;
  testing::TempDir hook_dir;
  const auto marker = hook_dir / "ran";
  // Git runs the core.fsmonitor program during a status. The marker file records that it ran, and
  // exit 1 makes git fall back to scanning the files itself, so the status still succeeds.
  hook_dir.write("fsmonitor.sh", "#!/bin/sh\ntouch '" + marker.string() + "'\nexit 1\n");
  std::filesystem::permissions(hook_dir / "fsmonitor.sh", std::filesystem::perms::owner_all);
  repo.git({"config", "core.fsmonitor", (hook_dir / "fsmonitor.sh").string()});
  ProcessGitRunner runner;
  // Shows the hook is live for a plain status...
  ASSERT_EQ(run_git({"status"}, repo.path(), runner).code, 0);
  ASSERT_TRUE(std::filesystem::exists(marker));
  // The marker must go before the query, or the one left by the plain status would fail the last
  // check.
  std::filesystem::remove(marker);
  // ...and that a query does not run it.
  EXPECT_EQ(run_git(git_query_args({"status"}), repo.path(), runner).code, 0);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

// Answers every HTTP request with 401, as a remote asking for credentials.
class AuthDemandingServer {
 public:
  // The port stays 0 in the zeroed address, so the system picks a free one and getsockname reads
  // it back. The socket is already listening when the thread starts, so a client may connect as
  // soon as the constructor returns.
  AuthDemandingServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 8);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // The order matters: the thread polls fd_ until it sees stop_, so the socket may be closed only
  // after the join. When idle, the join takes up to one 50 ms poll.
  ~AuthDemandingServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string request;
      char buf[4096];
      // Reads up to the blank line that ends the request headers, since closing a socket with
      // unread data can reset the connection and lose the reply. A client that stalls for two
      // seconds or hangs up leaves the loop and is answered anyway.
      while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd q{c, POLLIN, 0};
        if (::poll(&q, 1, 2000) <= 0) break;
        const ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      const std::string reply =
          "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"test\"\r\nContent-Length: 0\r\n"
          "Connection: close\r\n\r\n";
      [[maybe_unused]] auto w = ::write(c, reply.data(), reply.size());
      ::close(c);
    }
  }
  int fd_ = -1;
  int port_ = 0;
  // Written by the test's thread and read by the serving thread, hence atomic.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(GitRunner, NeverWaitsOnACredentialPrompt) {
  // The loopback exemption is set in both spellings so that a proxy configured on the machine does
  // not take the request.
  testing::isolate_git_environment();
  ::setenv("NO_PROXY", "127.0.0.1", 1);
  ::setenv("no_proxy", "127.0.0.1", 1);
  AuthDemandingServer server;
  testing::TempDir dir;
  ProcessGitRunner runner;
  const GitOutput out = run_git(
      {"ls-remote", "http://127.0.0.1:" + std::to_string(server.port()) + "/repo.git"}, dir.path(), runner);
  EXPECT_NE(out.code, 0);
  // A refused connection would also give a nonzero code; this phrase shows that git got as far as
  // wanting credentials.
  EXPECT_NE(out.stderr.find("terminal prompts disabled"), std::string::npos) << out.stderr;
}

TEST(PrivateIndex, CheckpointLeavesIndexHeadAndBranchesUntouched) {
  GitTestRepo repo;
  repo.write("tracked.txt", "one\n");
  repo.commit_all("second");
  repo.write("tracked.txt", "one\ntwo\n");
  repo.write("staged.txt", "staged\n");
  repo.git({"add", "staged.txt"});
  repo.write("untracked.txt", "new\n");

  // The status is taken before the index bytes are read, because a status may refresh the index
  // file and the later comparison is byte for byte.
  const std::string status_before = repo.git({"status", "--porcelain"});
  const std::string head_before = repo.head();
  const std::string refs_before = repo.git({"for-each-ref"});
  const std::string index_before = file_contents(repo / ".git/index");

  testing::TempDir scratch;
  const auto index = scratch / "checkpoint.index";
  // A failed step is recorded and gives an empty string, so the checks on the real repository
  // still run.
  auto step = [&](const std::vector<std::string>& args) {
    auto r = run_git_with_index(repo.path(), index, args);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().text());
    return r.value_or("");
  };
  // The private index starts as a copy of HEAD's tree, then takes in every work tree change, so
  // staged.txt arrives from disk and not from the real index. commit-tree only writes a commit
  // object and moves no branch, which is why the refs can stay equal.
  step({"read-tree", "HEAD"});
  step({"add", "-A"});
  const std::string tree = step({"write-tree"});
  EXPECT_EQ(tree.size(), 40u);  // trailing newline trimmed
  const std::string commit = step({"commit-tree", tree, "-p", "HEAD", "-m", "checkpoint"});
  EXPECT_EQ(commit.size(), 40u);

  EXPECT_EQ(repo.git({"status", "--porcelain"}), status_before);
  EXPECT_EQ(repo.head(), head_before);
  EXPECT_EQ(repo.git({"for-each-ref"}), refs_before);
  EXPECT_EQ(file_contents(repo / ".git/index"), index_before);
  EXPECT_FALSE(std::filesystem::exists(repo / ".git/index.lock"));
  // The checkpoint holds the whole work tree.
  EXPECT_EQ(repo.git({"show", commit + ":untracked.txt"}), "new\n");
  EXPECT_EQ(repo.git({"show", commit + ":tracked.txt"}), "one\ntwo\n");
}

TEST(PrivateIndex, ErrorTexts) {
  ScriptedGitRunner silent;
  // Blank stderr counts as empty, so the text falls back to the arguments and the exit code.
  silent.push(git_output(128, "", "  \n"));
  auto r = run_git_with_index("/tmp", std::nullopt, {"write-tree"}, silent);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "git [\"write-tree\"] exited 128");
  EXPECT_TRUE(silent.sleeps.empty());

  ScriptedGitRunner two;
  two.push(git_output(1, "", ""));
  r = run_git_with_index("/tmp", std::nullopt, {"commit-tree", "-m", "a \"b\""}, two);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "git [\"commit-tree\", \"-m\", \"a \\\"b\\\"\"] exited 1");

  ScriptedGitRunner busy;
  // run_git would retry on this same text; the private-index call reports it after one run, with
  // the newline trimmed.
  busy.push(git_output(128, "", "fatal: index.lock: File exists\n"));
  r = run_git_with_index("/tmp", std::nullopt, {"add", "-A"}, busy);
  EXPECT_EQ(busy.requests.size(), 1u);  // never retried
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "fatal: index.lock: File exists");

  // Here a failed start gives the system's error text, not the install advice that run_git gives.
  ProcessGitRunner missing([](milliseconds) {}, "mossvane-no-git-here");
  r = run_git_with_index("/tmp", std::nullopt, {"status"}, missing);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "failed to run git: No such file or directory");

  ScriptedGitRunner env;
  // Two newlines go in and none come out, so trimming does not stop at the first.
  env.push(git_output(0, "abc\n\n", ""));
  r = run_git_with_index("/tmp", std::filesystem::path("/tmp/idx"), {"write-tree"}, env);
  EXPECT_EQ(r.value_or(""), "abc");
  const std::vector<std::pair<std::string, std::string>> want = {{"GIT_INDEX_FILE", "/tmp/idx"}};
  EXPECT_EQ(env.requests.at(0).env, want);
}

}  // namespace
}  // namespace mossvane
