// The reading and searching tools driven end to end through
// `mossvane-headless tool`: a real program, a real workspace, the gate in
// between.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "temp_dir.hpp"

namespace {
namespace fs = std::filesystem;

// The child's exit code and standard output. The status is -1 when no pipe could be made or a
// signal ended the child, and 127 when the program could not be executed.
struct CliRun {
  int status;
  std::string out;
};

// Runs the program in a forked child, reads its standard output through a pipe to the end and then
// collects the exit status. Standard error goes to /dev/null, so messages there do not reach
// `out`.
CliRun run_tool(const std::vector<std::string>& args) {
  std::vector<std::string> argv_text = {MOSSVANE_HEADLESS_BIN, "tool"};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers borrow the strings' own buffers, so argv_text must not change between here and
  // execv; the null pointer marks the end of the list.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return {-1, ""};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out_pipe[1], 1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  std::string out;
  std::array<char, 4096> buf{};
  ssize_t n;
  // Read before waiting: a child that filled the pipe would block in its write while the parent
  // waited for it to end. The loop ends when no write end is left open, which is why the parent
  // closes its own first.
  while ((n = ::read(out_pipe[0], buf.data(), buf.size())) > 0)
    out.append(buf.data(), static_cast<std::size_t>(n));
  ::close(out_pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

class ReadingCli : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::canonical(tmp_.path());
    tmp_.write("src/main.rs", "fn main() {\n    println!(\"hello\");\n}\n");
    tmp_.write("src/lib.rs", "pub fn helper() {}\n");
    tmp_.write(".env", "TOKEN=abcdefgh\n");
    // Holds a match for the Grep pattern below, yet the expected counts name the two src files
    // alone.
    tmp_.write("target/debug/out.rs", "fn main() {}\n");
  }
  CliRun tool(const std::string& name, const std::string& args) {
    return run_tool({"--workspace", root_.string(), name, args});
  }
  mossvane::testing::TempDir tmp_;
  fs::path root_;
};

TEST_F(ReadingCli, ReadGlobGrepAndCodeSearchAnswer) {
  auto read = tool("Read", R"({"file_path": "src/main.rs", "limit": 2})");
  EXPECT_EQ(read.status, 0);
  EXPECT_EQ(
      read.out,
      "ok\n    1\tfn main() {\n    2\t    println!(\"hello\");\n\n\u2026[showed lines 1-2 of 3; call Read "
      "again "
      "with offset=3 to continue]\n\nOutline \u2014 read a section with offset=N:\n      1: fn main() {\n");

  auto glob = tool("Glob", R"({"pattern": "**/*.rs", "path": "./src"})");
  EXPECT_EQ(glob.status, 0);
  EXPECT_TRUE(glob.out == "ok\nsrc/main.rs\nsrc/lib.rs\n" || glob.out == "ok\nsrc/lib.rs\nsrc/main.rs\n")
      << glob.out;

  auto grep = tool("Grep", R"({"pattern": "fn \\w+", "output_mode": "count"})");
  EXPECT_EQ(grep.status, 0);
  EXPECT_TRUE(grep.out == "ok\nsrc/main.rs:1\nsrc/lib.rs:1\n" ||
              grep.out == "ok\nsrc/lib.rs:1\nsrc/main.rs:1\n")
      << grep.out;

  auto search = tool("CodeSearch", R"({"query": "helper function"})");
  EXPECT_EQ(search.status, 0);
  EXPECT_NE(search.out.find("src/lib.rs:1: ("), std::string::npos) << search.out;
}

TEST_F(ReadingCli, RefusalsExitWithFailure) {
  auto secret = tool("Read", R"({"file_path": ".env"})");
  EXPECT_EQ(secret.status, 1);
  EXPECT_EQ(secret.out.rfind("failed\nRead refused: .env looks like a secrets/credentials file", 0), 0u);
  auto mode = tool("Grep", R"({"pattern": "x", "output_mode": "everything"})");
  EXPECT_EQ(mode.status, 1);
  auto image = tool("ReadImage", R"({"file_path": "src/main.rs"})");
  EXPECT_EQ(image.status, 1);
  EXPECT_NE(image.out.find("is not an image"), std::string::npos);
}

}  // namespace
