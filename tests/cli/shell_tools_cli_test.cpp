// The shell tool end to end: `mossvane-headless tool` runs `Bash` through
// the gate in a real workspace and prints the outcome.
#include <gtest/gtest.h>

#include <filesystem>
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

// The processes whose working folder is `dir`.
std::vector<std::string> processes_in(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code link_ec;
    const fs::path cwd = fs::read_symlink(entry.path() / "cwd", link_ec);
    if (!link_ec && cwd == dir) out.push_back(pid);
  }
  return out;
}

TEST(ShellToolsCli, ABackgroundJobEndsWithTheProgram) {
  mossvane::testing::TempDir tmp;
  const fs::path ws = fs::canonical(tmp.path());
  auto r = run_headless_tool({"--workspace", ws.string(), "Bash",
                              R"({"command":"sleep 300 & sleep 301","run_in_background":true})"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("[background job 1 started]"), std::string::npos) << r.out;
  // The job ran in the workspace; once the program has exited nothing of it
  // (the shell, the sleep it waits for, the one it left running) is left.
  EXPECT_TRUE(processes_in(ws).empty());
}

TEST(ShellToolsCli, ReadOnlyPostureRefusesBash) {
  mossvane::testing::TempDir tmp;
  const fs::path ws = fs::canonical(tmp.path());
  auto r = run_headless_tool({"--workspace", ws.string(), "--posture", "read-only", "Bash",
                              R"({"command":"echo made > made.txt"})"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "failed\nRefused: this agent's tool posture (read-only) does not permit Bash.\n");
  EXPECT_FALSE(fs::exists(ws / "made.txt"));
}

}  // namespace
