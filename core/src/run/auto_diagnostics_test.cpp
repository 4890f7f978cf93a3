// Automatic diagnostics with fake "cargo", "npx", "go" and "python"
// programs first on PATH: real processes through the Bash tool's sandboxed
// spawn, recording how they were called.
#include "run/auto_diagnostics.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "settings/settings.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What a fake tool does when called.
struct FakeTool {
  std::string stdout_text;
  std::string stderr_text;
  int exit_code = 0;
  bool hang = false;
};

class AutoDiagnosticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
    ::setenv("PATH", (bin.path().string() + ":" + saved_path_).c_str(), 1);
    context = headless_tool_context(workspace.path(), kSandboxAdvisory);
    for (const char* name : {"cargo", "npx", "go", "python"}) install(name, FakeTool{});
  }
  void TearDown() override { ::setenv("PATH", saved_path_.c_str(), 1); }

  // A script that appends "<name> GOPROXY=<value> <args>" to the call log.
  void install(const std::string& name, const FakeTool& tool) {
    const fs::path script = bin.path() / name;
    std::ofstream out(script);
    out << "#!/bin/sh\n"
        << "echo \"" << name << " GOPROXY=$GOPROXY $*\" >> '" << calls_file().string() << "'\n";
    if (tool.hang) out << "sleep 30\n";
    out << "printf '%s' '" << tool.stdout_text << "'\n"
        << "printf '%s' '" << tool.stderr_text << "' >&2\n"
        << "exit " << tool.exit_code << "\n";
    out.close();
    ::chmod(script.c_str(), 0755);
  }
  fs::path calls_file() const { return bin.path() / "calls.log"; }
  std::string calls() const {
    std::ifstream in(calls_file());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void marker(const std::string& name) { workspace.write(name, "\n"); }

  testing::TempDir bin;
  testing::TempDir workspace;
  ToolContext context;

 private:
  std::string saved_path_;
};

TEST_F(AutoDiagnosticsTest, PicksTheProjectKindAndRunsOnlyForFilesThatConcernIt) {
  struct Row {
    std::vector<std::string> markers;
    std::vector<std::string> changed;
    std::string want_call;  // empty: nothing runs
  };
  const std::vector<Row> rows = {
      {{}, {"src/main.rs"}, ""},
      {{"Cargo.toml"}, {"README.md"}, ""},
      {{"Cargo.toml"},
       {"README.md", "src/main.rs"},
       "cargo GOPROXY= check --workspace --message-format=short --quiet --offline\n"},
      // Cargo.toml wins over tsconfig.json, so a .tsx change concerns nothing.
      {{"Cargo.toml", "tsconfig.json"}, {"web/App.tsx"}, ""},
      // Endings are compared in lower case.
      {{"tsconfig.json"}, {"src/Index.TS"}, "npx GOPROXY= --no-install tsc --noEmit\n"},
      {{"tsconfig.json"}, {"lib/util.mts"}, "npx GOPROXY= --no-install tsc --noEmit\n"},
      {{"go.mod"}, {"cmd/main.go"}, "go GOPROXY=off build ./...\n"},
      {{"setup.py"}, {"pkg/mod.py"}, "python GOPROXY= -m compileall -q .\n"},
      {{"pyproject.toml"}, {"pkg/mod.PY"}, "python GOPROXY= -m compileall -q .\n"},
  };
  for (const Row& row : rows) {
    testing::TempDir root;
    for (const std::string& m : row.markers) root.write(m, "\n");
    context.workspace_root = root.path();
    fs::remove(calls_file());
    const DiagnosticsOutcome outcome = run_auto_diagnostics(context, row.changed);
    EXPECT_EQ(calls(), row.want_call) << (row.markers.empty() ? "none" : row.markers[0]);
    EXPECT_FALSE(outcome.report.has_value());  // the fakes pass
  }
}

TEST_F(AutoDiagnosticsTest, AFailingCheckIsReportedWithItsErrors) {
  marker("Cargo.toml");
  install(
      "cargo",
      FakeTool{"", "warning: unused import\nerror[E0308]: mismatched types\n --> src/main.rs:3:5\n", 101});
  const DiagnosticsOutcome outcome = run_auto_diagnostics(context, std::vector<std::string>{"src/main.rs"});
  ASSERT_TRUE(outcome.report.has_value());
  const std::string& report = *outcome.report;
  EXPECT_EQ(
      report.rfind("$ cargo check --workspace --message-format=short --quiet --offline\nFAIL\nstderr:\n", 0),
      0u)
      << report;
  EXPECT_NE(report.find("error[E0308]: mismatched types\n --> src/main.rs:3:5"), std::string::npos);
  EXPECT_EQ(report.find("unused import"), std::string::npos);  // condensed to the errors
  EXPECT_NE(report.find("[exit 101]"), std::string::npos);
}

TEST_F(AutoDiagnosticsTest, SandboxOffRunsThePlainCommand) {
  marker("go.mod");
  context.sandbox_mode = kSandboxOff;
  install("go", FakeTool{"./a.go:1:1: syntax error\n", "", 1});
  const DiagnosticsOutcome outcome = run_auto_diagnostics(context, std::vector<std::string>{"a.go"});
  EXPECT_EQ(calls(), "go GOPROXY= build ./...\n");
  ASSERT_TRUE(outcome.report.has_value());
  EXPECT_EQ(outcome.report->rfind("$ go build ./...\nFAIL\nstdout:\n", 0), 0u) << *outcome.report;
}

TEST_F(AutoDiagnosticsTest, RefusedWhereTheRunMayNotRunCommands) {
  marker("Cargo.toml");
  install("cargo", FakeTool{"", "error: broken\n", 101});
  struct Row {
    std::string name;
    std::function<void(ToolContext&)> set;
  };
  const std::vector<Row> rows = {
      {"os sandbox", [](ToolContext& c) { c.sandbox_mode = kSandboxOs; }},
      {"plan mode", [](ToolContext& c) { c.plan_mode = true; }},
      {"read-only posture", [](ToolContext& c) { c.tool_posture = ToolPosture::ReadOnly; }},
      {"docs-only posture", [](ToolContext& c) { c.tool_posture = ToolPosture::DocsOnly; }},
  };
  for (const Row& row : rows) {
    ToolContext limited = context;
    row.set(limited);
    const DiagnosticsOutcome outcome = run_auto_diagnostics(limited, std::vector<std::string>{"src/lib.rs"});
    EXPECT_FALSE(outcome.report.has_value()) << row.name;
    EXPECT_TRUE(outcome.note.has_value()) << row.name;
    EXPECT_EQ(calls(), "") << row.name;
  }
  // The full posture runs it.
  context.tool_posture = ToolPosture::Full;
  EXPECT_TRUE(run_auto_diagnostics(context, std::vector<std::string>{"src/lib.rs"}).report.has_value());
}

TEST_F(AutoDiagnosticsTest, AMissingToolIsNotAProblemOfTheChanges) {
  marker("tsconfig.json");
  install("npx", FakeTool{"", "npx: not found\n", 127});
  const DiagnosticsOutcome outcome = run_auto_diagnostics(context, std::vector<std::string>{"a.ts"});
  EXPECT_FALSE(outcome.report.has_value());
  ASSERT_TRUE(outcome.note.has_value());
  EXPECT_NE(outcome.note->find("not installed"), std::string::npos);
}

TEST_F(AutoDiagnosticsTest, ACheckThatRunsPastTheLimitIsReportedAsFailed) {
  marker("Cargo.toml");
  install("cargo", FakeTool{"", "", 0, true});
  const DiagnosticsOutcome outcome =
      run_auto_diagnostics(context, std::vector<std::string>{"src/main.rs"}, 300ms);
  ASSERT_TRUE(outcome.report.has_value());
  EXPECT_NE(outcome.report->find("FAIL\n[killed after 300ms]"), std::string::npos) << *outcome.report;
}

TEST_F(AutoDiagnosticsTest, ACancelledRunGetsNoReport) {
  marker("Cargo.toml");
  install("cargo", FakeTool{"", "error: x\n", 101});
  context.cancel_flag->store(true);
  const DiagnosticsOutcome outcome = run_auto_diagnostics(context, std::vector<std::string>{"src/main.rs"});
  EXPECT_FALSE(outcome.report.has_value());
}

TEST(DiagnosticsReport, PassAndFailBodies) {
  DiagnosticsRun pass{"", "", "[exit 0]", true};
  std::string many;
  for (int i = 1; i <= 20; ++i) many += "line " + std::to_string(i) + "\n";
  pass.stdout_text = many;
  const std::string report = diagnostics_report("make check", pass);
  EXPECT_EQ(report.rfind("$ make check\nPASS\nline 11\n", 0), 0u) << report;
  EXPECT_EQ(report.substr(report.size() - 9), "\n[exit 0]");

  const DiagnosticsRun not_started = diagnostics_run_of(fail_text("Failed to spawn: nope"), 1000ms);
  EXPECT_FALSE(not_started.passed);
  EXPECT_EQ(diagnostics_report("x", not_started),
            "$ x\nFAIL\nstderr:\nFailed to spawn: nope\n[command failed before exit]");
}

}  // namespace
}  // namespace mossvane
