// The shell tool end to end: `mossvane-headless tool` runs `Bash` through
// the gate in a real workspace and prints the outcome.
#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "program_run.hpp"
#include "temp_dir.hpp"

namespace {
namespace fs = std::filesystem;

using mossvane::testing::run_headless_tool;

TEST(ShellToolsCli, BashRunsThroughTheGate) {
  mossvane::testing::TempDir tmp;
  const fs::path ws = fs::canonical(tmp.path());
  auto r = run_headless_tool({"--workspace", ws.string(), "Bash", R"({"command":"echo hi"})"});
  EXPECT_EQ(r.status, 0) << r.out;
  // The newline from echo and one the tool adds leave the blank line before the exit line.
  EXPECT_EQ(r.out, "ok\n$ echo hi\nstdout:\nhi\n\nexit 0\n");
}

TEST(ShellToolsCli, BashCommandRunsInTheWorkspace) {
  mossvane::testing::TempDir tmp;
  const fs::path ws = fs::canonical(tmp.path());
  auto r = run_headless_tool({"--workspace", ws.string(), "Bash", R"({"command":"echo made > made.txt"})"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.rfind("ok\n", 0), 0u) << r.out;
  EXPECT_EQ(tmp.read("made.txt"), "made\n");
}

TEST(ShellToolsCli, ABackgroundJobEndsWithTheProgram) {
  mossvane::testing::TempDir tmp;
  const fs::path ws = fs::canonical(tmp.path());
  // The shell writes its own pid, which is read below as the id of its process group. One sleep
  // runs in the background and one in the foreground, so both kinds of child have to go with the
  // job.
  auto r =
      run_headless_tool({"--workspace", ws.string(), "Bash",
                         R"({"command":"echo $$ > pid; sleep 300 & sleep 301","run_in_background":true})"});
  EXPECT_EQ(r.status, 0) << r.out;
  long pgid = 0;
  std::istringstream(tmp.read("pid")) >> pgid;
  // Guards the kill below: with 0 the negated id would still be 0, which means the test's own
  // process group.
  ASSERT_GT(pgid, 0) << r.out;
  // The group is gone once the program has exited: a signal 0 finds no one.
  errno = 0;
  // The negative id addresses the whole group, so a surviving sleep would make this succeed even
  // with the shell gone.
  EXPECT_EQ(::kill(static_cast<pid_t>(-pgid), 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(ShellToolsCli, ReadOnlyPostureRefusesBash) {
  mossvane::testing::TempDir tmp;
  const fs::path ws = fs::canonical(tmp.path());
  auto r = run_headless_tool({"--workspace", ws.string(), "--posture", "read-only", "Bash",
                              R"({"command":"echo made > made.txt"})"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "failed\nRefused: this agent's tool posture (read-only) does not permit Bash.\n");
  // The missing file shows that the command was refused before it ran, not merely reported as
  // refused.
  EXPECT_FALSE(fs::exists(ws / "made.txt"));
}

}  // namespace
