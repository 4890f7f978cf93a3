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
