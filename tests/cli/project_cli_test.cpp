// `mossvane-headless project scan` as a process over a fixture project.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/json.hpp"
#include "memory/guides.hpp"
#include "memory/store.hpp"
#include "program_run.hpp"
#include "temp_dir.hpp"

namespace {

using namespace mossvane;

// Scans a small Rust project by running the headless program as a child process, then checks its
// exit status, its standard output and what it left on disk. GoogleTest builds a new fixture
// object for each test, so files written by one bootstrap run cannot reach another test. Plain and
// `--runbook` scans must leave the workspace without a `.mossvane` folder, while `--bootstrap`
// stores an artifact and a memory that the test reads back through the memory library.
class ProjectCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("README.md", "# Kiln\n\n```sh\ncargo run --release\n```\n");
    dir_.write("Cargo.toml", "[package]\nname = \"kiln\"\n");
    dir_.write("src/main.rs", "fn main() {}\n");
  }
  std::string root() const { return dir_.path().string(); }
  mossvane::testing::TempDir dir_;
};

TEST_F(ProjectCli, PrintsTheSnapshotAsJson) {
  const auto run = mossvane::testing::run_headless({"project", "scan", "--workspace", root()});
  ASSERT_EQ(run.status, 0) << run.err;
  const Json snapshot = Json::parse(run.out);
  EXPECT_EQ(snapshot["name"], dir_.path().filename().string());
  EXPECT_EQ(snapshot["languages"][0]["name"], "Rust");
  // The detail comes from inside the manifest: `name = "kiln"` in Cargo.toml becomes "package
  // `kiln`".
  EXPECT_EQ(snapshot["manifests"][0],
            (Json{{"label", "Cargo"}, {"path", "Cargo.toml"}, {"detail", "package `kiln`"}}));
  EXPECT_EQ(snapshot["setup_docs"][0], (Json{{"path", "README.md"}, {"label", "top-level README"}}));
  // The command is taken from the fenced `sh` block in README.md, which is why its source is the
  // README and not Cargo.toml.
  EXPECT_EQ(snapshot["commands"][0],
            (Json{{"command", "cargo run --release"}, {"source", "README.md"}, {"kind", "run"}}));
  EXPECT_EQ(snapshot["structure"][0], (Json{{"label", "source code"}, {"path", "src"}}));
  // Reading only: nothing was written.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / ".mossvane"));
}

TEST_F(ProjectCli, PrintsTheRunbookItWouldFile) {
  const auto run = mossvane::testing::run_headless({"project", "scan", "--workspace", root(), "--runbook"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with("# Project setup bootstrap for " + dir_.path().filename().string() + "\n"));
  // The three escaped bytes are an em dash in UTF-8; the space after `\x94` also ends that hex
  // escape.
  EXPECT_NE(run.out.find("\n### Run\n- `cargo run --release` \xE2\x80\x94 from `README.md`\n"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / ".mossvane"));
}

TEST_F(ProjectCli, BootstrapFilesTheRunbookOnce) {
  const auto first =
      mossvane::testing::run_headless({"project", "scan", "--workspace", root(), "--bootstrap"});
  ASSERT_EQ(first.status, 0) << first.err;
  const Json filed = Json::parse(first.out);
  ASSERT_TRUE(filed["artifact_id"].is_string()) << first.out;
  ASSERT_TRUE(filed["memory_id"].is_string()) << first.out;
  // Looks in the workspace from this process, so a match proves the child saved the artifact and
  // did not merely print an id.
  const std::optional<Artifact> artifact = find_setup_bootstrap_artifact(dir_.path());
  ASSERT_TRUE(artifact);
  EXPECT_EQ(artifact->id, filed["artifact_id"]);
  const auto memories = load_project_memories_or_empty(dir_.path());
  // Stops the test on a wrong count, since the next lines index element 0.
  ASSERT_EQ(memories.size(), 1u);
  EXPECT_EQ(memories[0].id, filed["memory_id"]);
  EXPECT_NE(memories[0].text.find("Candidate commands: cargo run --release;"), std::string::npos);

  const auto again =
      mossvane::testing::run_headless({"project", "scan", "--workspace", root(), "--bootstrap"});
  ASSERT_EQ(again.status, 0) << again.err;
  // With the runbook already filed, a repeat still succeeds and reports both ids as null.
  EXPECT_EQ(Json::parse(again.out), (Json{{"artifact_id", nullptr}, {"memory_id", nullptr}}));
}

TEST_F(ProjectCli, UsageErrors) {
  EXPECT_EQ(mossvane::testing::run_headless({"project", "scan"}).status, 2);
  EXPECT_EQ(mossvane::testing::run_headless({"project", "list", "--workspace", root()}).status, 2);
  // Either flag is accepted alone in the tests above; together they are a usage error.
  EXPECT_EQ(
      mossvane::testing::run_headless({"project", "scan", "--workspace", root(), "--runbook", "--bootstrap"})
          .status,
      2);
  EXPECT_EQ(mossvane::testing::run_headless({"project", "scan", "--workspace", root() + "/missing"}).status,
            2);
}

}  // namespace
