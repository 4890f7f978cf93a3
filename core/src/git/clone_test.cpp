// Cloning through real git, and the guards around a URL a model chose.
#include "git/clone.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "file_contents.hpp"
#include "git_repo.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The URL is padded with spaces to show that its trimmed form reaches git, and the destination
// sits below two missing folders that the clone has to create.
TEST(CloneRepository, RunsGitWithTheUrlAfterTheOptions) {
  testing::GitTestRepo origin;
  testing::TempDir dir;
  const fs::path bare = dir.path() / "origin.git";
  origin.git({"clone", "--bare", origin.path().string(), bare.string()});
  const fs::path dest = dir.path() / "a" / "b" / "work";
  testing::RecordingGitRunner runner;
  ASSERT_TRUE(clone_repository("  " + bare.string() + " ", dest, {}, kCloneTimeLimit, runner));
  EXPECT_TRUE(fs::exists(dest / "README.md"));
  ASSERT_EQ(runner.calls().size(), 1u);
  EXPECT_EQ(runner.calls()[0], (std::vector<std::string>{"-c", "protocol.ext.allow=never", "clone", "--",
                                                         bare.string(), dest.string()}));
}

// Each row must fail with its exact text and start no git, which the scripted runner shows by its
// empty request list.
TEST(CloneRepository, RefusesBeforeRunningGit) {
  testing::TempDir dir;
  fs::create_directories(dir.path() / "empty");
  struct Row {
    std::string url;
    fs::path dest;
    std::string error;
  };
  // The third row names a folder that exists but is empty: git itself would clone into it, this
  // function refuses.
  const std::vector<Row> rows = {
      {"   ", dir.path() / "x", "Repository URL is empty."},
      {"-uhack", dir.path() / "x", "Repository URL must not start with \"-\"."},
      {"/some/repo", dir.path() / "empty", "Destination already exists: " + (dir.path() / "empty").string()},
      {"/some/repo", "relative", "Destination has no parent directory."},
  };
  for (const Row& row : rows) {
    testing::ScriptedGitRunner runner;
    const Status cloned = clone_repository(row.url, row.dest, {}, kCloneTimeLimit, runner);
    ASSERT_FALSE(cloned) << row.url;
    EXPECT_EQ(cloned.error().text(), row.error);
    EXPECT_TRUE(runner.requests.empty()) << row.url;
  }
  EXPECT_FALSE(fs::exists(dir.path() / "x"));
}

// The default runner starts real git here. Its standard error is passed on, so the test looks for
// a fragment of git's message and not for a full text.
TEST(CloneRepository, AFailedCloneReportsGitsOwnWords) {
  testing::TempDir dir;
  const Status cloned = clone_repository((dir.path() / "missing.git").string(), dir.path() / "dest");
  ASSERT_FALSE(cloned);
  EXPECT_NE(cloned.error().text().find("does not exist"), std::string::npos) << cloned.error().text();
}

// A "git" that never ends, to stand for a clone stuck on the network.
fs::path write_hanging_git(const testing::TempDir& dir) {
  const fs::path program = dir.path() / "hanging-git";
  // The temporary stream closes at the end of this statement, so the script is complete before it
  // is made executable and run. exec turns the shell into sleep, leaving one process to stop.
  std::ofstream(program) << "#!/bin/sh\nexec sleep 600\n";
  fs::permissions(program, fs::perms::owner_all);
  return program;
}

// The same endless program is ended twice, first by the 300 ms limit and then by the stop token,
// and each way must give its own text.
TEST(CloneRepository, StopsAtTheTimeLimitAndOnCancel) {
  testing::TempDir dir;
  ProcessGitRunner hanging([](std::chrono::milliseconds) {}, write_hanging_git(dir).string());
  const Status timed_out =
      clone_repository("https://example.invalid/r.git", dir.path() / "t", {}, 300ms, hanging);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().text(), "git clone stopped at its time limit (300 ms).");

  std::stop_source cancel;
  std::thread stopper([&] {
    std::this_thread::sleep_for(100ms);
    cancel.request_stop();
  });
  // With a limit of ten minutes, the stop requested after 100 ms is what ends this run.
  const Status cancelled =
      clone_repository("https://example.invalid/r.git", dir.path() / "c", cancel.get_token(), 10min, hanging);
  // Joining comes before the assertion: ASSERT_FALSE returns on failure, and destroying a joinable
  // std::thread terminates the whole program.
  stopper.join();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().text(), "git clone was cancelled.");
}

TEST(CloneRepository, BatchModeHoldsWhateverSshTheCallerSet) {
  struct Row {
    std::optional<std::string> ssh_command;
    std::optional<std::string> ssh;
    std::string expected;
  };
  // Row three has a blank GIT_SSH_COMMAND, so GIT_SSH is used and quoted. In the last row both are
  // set and GIT_SSH loses.
  const std::vector<Row> rows = {
      {std::nullopt, std::nullopt, "ssh -o BatchMode=yes"},
      {"ssh -i ~/.ssh/work", std::nullopt, "ssh -i ~/.ssh/work -o BatchMode=yes"},
      {"  ", "/opt/my ssh", "'/opt/my ssh' -o BatchMode=yes"},
      {std::nullopt, "/usr/bin/plink", "'/usr/bin/plink' -batch"},
      {"ssh -F cfg", "/usr/bin/other", "ssh -F cfg -o BatchMode=yes"},
  };
  for (const Row& row : rows) {
    const auto env = [&row](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "GIT_SSH_COMMAND") return row.ssh_command;
      if (std::string_view(name) == "GIT_SSH") return row.ssh;
      return std::nullopt;
    };
    EXPECT_EQ(batch_ssh_command(env), row.expected);
  }
}

// The caller's own ssh command runs, in batch mode: a clone over ssh can
// never wait on a password prompt.
TEST(CloneRepository, ACallersOwnSshCommandStillRunsInBatchMode) {
  testing::TempDir dir;
  const fs::path fake = dir.path() / "my-ssh";
  const fs::path seen = dir.path() / "ssh-args.txt";
  // The fake ssh writes down its arguments and exits with 255, ssh's own error code, so the clone
  // fails without a network and the file remains for the checks.
  std::ofstream(fake) << "#!/bin/sh\necho \"$@\" > '" << seen.string() << "'\nexit 255\n";
  fs::permissions(fake, fs::perms::owner_all);
  // The variable has to be in the real environment, because clone_repository reads it through
  // std::getenv.
  const testing::ScopedEnv own("GIT_SSH_COMMAND", (fake.string() + " -p 2222").c_str());
  const Status cloned = clone_repository("ssh://git@example.invalid/r.git", dir.path() / "dest", {}, 1min);
  EXPECT_FALSE(cloned);
  const std::string args = testing::file_contents(seen);
  EXPECT_NE(args.find("-p 2222"), std::string::npos) << args;
  EXPECT_NE(args.find("-o BatchMode=yes"), std::string::npos) << args;
}

}  // namespace
}  // namespace mossvane
