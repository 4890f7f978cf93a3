// The shell tool end to end: `mossvane-headless tool` runs `Bash` through
// the gate in a real workspace and prints the outcome.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace {
namespace fs = std::filesystem;

struct CliRun {
  int status = -1;
  std::string out;
};

// Runs the program with the arguments exactly as given (no shell between)
// and reads what it prints on standard output.
CliRun run_tool(const std::vector<std::string>& args) {
  std::vector<std::string> argv_text = {MOSSVANE_HEADLESS_BIN, "tool"};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out_pipe[1], 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  CliRun run;
  std::array<char, 4096> buf{};
  ssize_t n;
  while ((n = ::read(out_pipe[0], buf.data(), buf.size())) > 0)
    run.out.append(buf.data(), static_cast<std::size_t>(n));
  ::close(out_pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(ShellToolsCli, BashRunsThroughTheGate) {
  mossvane::testing::TempDir tmp;
  const fs::path ws = fs::canonical(tmp.path());
  auto r = run_tool({"--workspace", ws.string(), "Bash", R"({"command":"echo hi"})"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "ok\n$ echo hi\nstdout:\nhi\n\nexit 0\n");
}

TEST(ShellToolsCli, BashCommandRunsInTheWorkspace) {
  mossvane::testing::TempDir tmp;
  const fs::path ws = fs::canonical(tmp.path());
  auto r = run_tool({"--workspace", ws.string(), "Bash", R"({"command":"echo made > made.txt"})"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.rfind("ok\n", 0), 0u) << r.out;
  EXPECT_EQ(tmp.read("made.txt"), "made\n");
}

TEST(ShellToolsCli, ReadOnlyPostureRefusesBash) {
  mossvane::testing::TempDir tmp;
  const fs::path ws = fs::canonical(tmp.path());
  auto r = run_tool({"--workspace", ws.string(), "--posture", "read-only", "Bash",
                     R"({"command":"echo made > made.txt"})"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "failed\nRefused: this agent's tool posture (read-only) does not permit Bash.\n");
  EXPECT_FALSE(fs::exists(ws / "made.txt"));
}

}  // namespace
