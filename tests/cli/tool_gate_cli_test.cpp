// `mossvane-headless tool` is a real program: run it on real workspaces and
// read what it prints.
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
using mossvane::testing::run_headless_tool;

// Runs the headless tool command on a temporary workspace and checks the exit status and printed
// text, mostly of calls that must not go through. The fixture lays out the workspace with a
// sibling folder outside it, and its helper puts the workspace flag ahead of each test's
// arguments. The tests then cover refusals by mode, posture and tool, paths that leave through
// links or `..`, and malformed command lines. Status 1 stands for a refused or unknown tool call,
// 2 for a command line that could not be used.
class ToolCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // Canonical, because the expected messages hold resolved absolute paths. If the temporary
    // directory were itself reached through a link, an unresolved root would not match the printed
    // text.
    root_ = fs::canonical(tmp_.path()) / "ws";
    fs::create_directories(root_ / "docs");
    fs::create_directories(root_ / "src");
    fs::create_directories(root_ / ".git/hooks");
    fs::create_directories(fs::canonical(tmp_.path()) / "outside");
  }
  ProgramRun tool(std::vector<std::string> args) {
    // `args` is a copy, so the caller's row stays as it was. `Read {}` becomes `--workspace <root>
    // Read {}`; the flags a test gives follow the workspace.
    args.insert(args.begin(), {"--workspace", root_.string()});
    return run_headless_tool(args);
  }

  mossvane::testing::TempDir tmp_;
  fs::path root_;
};

TEST_F(ToolCli, PrintsRefusalsWithTheFailedFlag) {
  struct Row {
    std::vector<std::string> args;
    std::string text;
  };
  // Several rows leave out arguments the tool would need, such as the replacement text for Edit or
  // the content for Write, so the expected text appears only if the gate answers first. The first
  // row calls `edit_file` and is answered as Edit, so the message uses the tool's display name,
  // not the name typed.
  const std::vector<Row> rows = {
      {{"--plan", "edit_file", R"({"file_path": "src/a.rs"})"},
       "Refused: Edit is a mutating tool and the agent is in plan (read-only) mode."},
      {{"--posture", "read-only", "Bash", R"({"command": "ls"})"},
       "Refused: this agent's tool posture (read-only) does not permit Bash."},
      {{"--posture", "docs-only", "Write", R"({"file_path": "src/main.rs"})"},
       "Refused: this agent's tool posture (docs-only) may only write docs or artifact files, not "
       "src/main.rs."},
      {{"--edit-review", "Write", R"({"file_path": "docs/a.md"})"},
       "Refused: edit review is on and there is no operator here to review this Write "
       "(sub-agent/non-interactive "
       "context). Propose the change in text instead."},
      {{"McpProbe", "{}"},
       "Refused: McpProbe requires an operator approval channel because it can launch or enable an external "
       "MCP "
       "process."},
      {{"Bash", R"({"caller": {"type": "program"}})"},
       "Hard deny: Bash cannot be called from inside a hosted program. Only Read, Grep, Symbols, Callers, "
       "and "
       "WebFetch are permitted. This denial wins over permission_mode, read-only mode, and any agent posture "
       "(including Full/bypass)."},
      {{"Write", R"({"file_path": ".git/hooks/pre-commit"})"},
       "Refused: .git/hooks/pre-commit is inside a .git folder; the file tools do not write git's own files "
       "(hooks, config, objects)."},
      {{"Write", R"({"file_path": ".mossvane/hooks.json"})"},
       "Refused: .mossvane/hooks.json is a product control file (.mossvane/hooks.json); the file tools do "
       "not "
       "write it (the product changes it through its own tools)."},
      {{"Frobnicate", "{}"}, "Unknown tool: Frobnicate"},
      {{"AskUser", "{}"}, "Unknown tool: AskUser"},
  };
  for (const auto& row : rows) {
    auto r = tool(row.args);
    EXPECT_EQ(r.status, 1) << row.text;
    // The whole output is compared, so any extra line before or after the refusal fails the row.
    EXPECT_EQ(r.out, "failed\n" + row.text + "\n");
  }
}

TEST_F(ToolCli, ConfinesPathsThroughRealLinks) {
  const fs::path outside = root_.parent_path() / "outside";
  fs::create_directory_symlink(outside, root_ / "docs/ext");
  // A symlink can be created without its target. The path must be refused because it cannot be
  // resolved, not taken for a new document that may be written.
  fs::create_symlink(root_ / "missing-target", root_ / "docs/dangling.md");
  struct Row {
    std::string path;
    std::string text;
  };
  // The first three paths start with `docs/`, so a check on the written prefix alone would let
  // them pass. In `docs/../../x.md` the first `..` returns to the workspace and the second leaves
  // it, giving `x.md` beside the workspace.
  const std::vector<Row> rows = {
      {"docs/ext/a.md", "Refused: docs/ext/a.md resolves through a link outside the workspace (" +
                            (outside / "a.md").string() + ")."},
      {"docs/dangling.md",
       "Refused: cannot resolve docs/dangling.md safely within the workspace: No such file or directory"},
      {"docs/../../x.md", "Refused: docs/../../x.md resolves outside the workspace (" +
                              (root_.parent_path() / "x.md").string() + ")."},
      {"/etc/motd.txt", "Refused: /etc/motd.txt resolves outside the workspace (/etc/motd.txt)."},
  };
  for (const auto& row : rows) {
    // The path is pasted into the JSON unescaped, which works only while no row holds a quote or
    // backslash.
    auto r = tool({"--posture", "docs-only", "--json", "Write", "{\"file_path\": \"" + row.path + "\"}"});
    EXPECT_EQ(r.status, 1) << row.path;
    auto json = mossvane::parse_json(r.out);
    ASSERT_TRUE(json.has_value()) << r.out;
    EXPECT_EQ((*json)["ok"], false);
    EXPECT_EQ((*json)["text"], row.text);
  }
  // A new nested document inside the workspace passes the gate and reaches
  // the tool, which this build may not have yet.
  auto nested = tool({"--posture", "docs-only", "Write", R"({"file_path": "docs/new/deeper/page.md"})"});
  EXPECT_EQ(nested.out.find("Refused"), std::string::npos) << nested.out;
  // The link's target is a real folder, so a write through `docs/ext/a.md` would have left a file
  // here.
  EXPECT_FALSE(fs::exists(outside / "a.md"));
}

TEST_F(ToolCli, RejectsBadCommandLines) {
  // Calls the runner directly, since the fixture's helper would add the very flag this case leaves
  // out.
  auto no_workspace = run_headless_tool({"Read", "{}"});
  EXPECT_EQ(no_workspace.status, 2);
  EXPECT_NE(no_workspace.err.find("--workspace is required"), std::string::npos);
  auto bad_json = tool({"Read", "{not json"});
  EXPECT_EQ(bad_json.status, 2);
  EXPECT_NE(bad_json.err.find("JSON_ARGS is not JSON"), std::string::npos);
  auto bad_posture = tool({"--posture", "root", "Read", "{}"});
  EXPECT_EQ(bad_posture.status, 2);
  EXPECT_NE(bad_posture.err.find("unknown variant `root`"), std::string::npos);
  auto missing_args = tool({"Read"});
  EXPECT_EQ(missing_args.status, 2);
}

}  // namespace
