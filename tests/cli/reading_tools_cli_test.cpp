// The reading and searching tools driven end to end through
// `mossvane-headless tool`: a real program, a real workspace, the gate in
// between.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "program_run.hpp"
#include "temp_dir.hpp"

namespace {
namespace fs = std::filesystem;

using mossvane::testing::ProgramRun;

// Runs the tools through the headless program against a small workspace and checks the text and
// exit status that come back. Each call goes through `tool()`, which puts the workspace in front
// of the tool's name and its JSON arguments. A successful call prints "ok" first and exits 0; a
// refused or failed one exits 1.
class ReadingCli : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::canonical(tmp_.path());
    tmp_.write("src/main.rs", "fn main() {\n    println!(\"hello\");\n}\n");
    tmp_.write("src/lib.rs", "pub fn helper() {}\n");
    tmp_.write(".env", "TOKEN=abcdefgh\n");
    // Matches the Grep pattern below, so the exact two-file result there also shows that this
    // folder is skipped.
    tmp_.write("target/debug/out.rs", "fn main() {}\n");
  }
  ProgramRun tool(const std::string& name, const std::string& args) {
    return mossvane::testing::run_headless_tool({"--workspace", root_.string(), name, args});
  }
  mossvane::testing::TempDir tmp_;
  fs::path root_;
};

TEST_F(ReadingCli, ReadGlobGrepAndCodeSearchAnswer) {
  // The file has three lines, so a limit of 2 leaves one unread and the reply must point to
  // offset=3.
  auto read = tool("Read", R"({"file_path": "src/main.rs", "limit": 2})");
  EXPECT_EQ(read.status, 0);
  EXPECT_EQ(
      read.out,
      "ok\n    1\tfn main() {\n    2\t    println!(\"hello\");\n\n\u2026[showed lines 1-2 of 3; call Read "
      "again "
      "with offset=3 to continue]\n\nOutline \u2014 read a section with offset=N:\n      1: fn main() {\n");

  // Results stay relative to the workspace, not to `./src`, and their order is left open.
  auto glob = tool("Glob", R"({"pattern": "**/*.rs", "path": "./src"})");
  EXPECT_EQ(glob.status, 0);
  EXPECT_TRUE(glob.out == "ok\nsrc/main.rs\nsrc/lib.rs\n" || glob.out == "ok\nsrc/lib.rs\nsrc/main.rs\n")
      << glob.out;

  // In the raw string `\\w` is a JSON escape, so the tool receives the regex `fn \w+`.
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
  // Searching backwards from position 0 can only match at the start, so this is a prefix check.
  EXPECT_EQ(secret.out.rfind("failed\nRead refused: .env looks like a secrets/credentials file", 0), 0u);
  auto mode = tool("Grep", R"({"pattern": "x", "output_mode": "everything"})");
  EXPECT_EQ(mode.status, 1);
  auto image = tool("ReadImage", R"({"file_path": "src/main.rs"})");
  EXPECT_EQ(image.status, 1);
  EXPECT_NE(image.out.find("is not an image"), std::string::npos);
}

}  // namespace
