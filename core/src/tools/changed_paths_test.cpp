// Each file-writing tool reports the workspace-relative paths it changed,
// through the gate, so the run's list of changed files does not depend on
// which argument named the file.
#include <gtest/gtest.h>

#include <filesystem>

#include "temp_dir.hpp"
#include "tools/mod.hpp"

namespace mossvane {
namespace {

using testing::TempDir;

// Describes a single run of one tool in a fresh workspace. The label becomes part of the gtest
// name, so it must be unique among the rows and hold just letters, digits and underscores.
struct ChangedRow {
  std::string label;
  std::string tool;
  Json arguments;  // "$ROOT" in a string is replaced by the workspace folder
  bool ok = true;
  // Compared element by element, so the order of the paths counts; empty when the call fails or
  // writes nothing.
  std::vector<std::string> changed;
};

// Rebuilds the arguments recursively, because the rows are written before a temporary folder
// exists and cannot name it. Numbers, booleans and null come back unchanged.
Json with_root(const Json& value, const std::string& root) {
  if (value.is_string()) {
    std::string text = value.get<std::string>();
    // Replaces the first placeholder in a string; 5 is the length of `$ROOT`. With root /tmp/w,
    // `$ROOT/docs/../notes.txt` becomes /tmp/w/docs/../notes.txt, which leaves the `..` for the
    // tool to resolve.
    if (const auto at = text.find("$ROOT"); at != std::string::npos) text.replace(at, 5, root);
    return text;
  }
  if (value.is_object()) {
    Json out = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = with_root(it.value(), root);
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const Json& item : value) out.push_back(with_root(item, root));
    return out;
  }
  return value;
}

class ChangedPaths : public ::testing::TestWithParam<ChangedRow> {};

// Seeds the same three files for every row, so no row depends on what another one wrote.
// src/lib.rs serves EditSymbol, src/old.txt is there for the patch to delete, and notes.txt is the
// target of the plain edits.
TEST_P(ChangedPaths, ReportedByTheTool) {
  const ChangedRow& row = GetParam();
  TempDir dir;
  dir.write("src/lib.rs", "fn helper() {}\n\nfn main() {\n    helper();\n}\n");
  dir.write("src/old.txt", "remove me\n");
  dir.write("notes.txt", "one\ntwo\n");
  const ToolContext context = headless_tool_context(dir.path(), kSandboxOff);
  const ToolResult result = execute_tool(row.tool, with_root(row.arguments, dir.path().string()), context);
  EXPECT_EQ(result.ok, row.ok) << result.text;
  EXPECT_EQ(result.changed_paths, row.changed) << result.text;
}

// Covers an update, an add and a delete in one patch. The expected list follows the order of these
// sections: notes.txt, docs/added.md, src/old.txt; a deleted file counts as changed.
const std::string kPatch =
    "*** Begin Patch\n"
    "*** Update File: notes.txt\n@@\n one\n-two\n+three\n"
    "*** Add File: docs/added.md\n+hello\n"
    "*** Delete File: src/old.txt\n"
    "*** End Patch\n";

INSTANTIATE_TEST_SUITE_P(
    Rows, ChangedPaths,
    ::testing::Values(
        ChangedRow{
            "Write", "Write", Json{{"file_path", "docs/new.md"}, {"content", "x\n"}}, true, {"docs/new.md"}},
        ChangedRow{"WriteAbsolute",
                   "Write",
                   Json{{"path", "$ROOT/docs/../notes.txt"}, {"content", "x\n"}},
                   true,
                   {"notes.txt"}},
        ChangedRow{"Edit",
                   "Edit",
                   Json{{"file_path", "./notes.txt"}, {"old_string", "two"}, {"new_string", "2"}},
                   true,
                   {"notes.txt"}},
        ChangedRow{"EditNoMatch",
                   "Edit",
                   Json{{"file_path", "notes.txt"}, {"old_string", "zzz"}, {"new_string", "2"}},
                   false,
                   {}},
        ChangedRow{"MultiEdit",
                   "MultiEdit",
                   Json{{"file_path", "notes.txt"},
                        {"edits", Json::array({Json{{"old_string", "one"}, {"new_string", "1"}},
                                               Json{{"old_string", "two"}, {"new_string", "2"}}})}},
                   true,
                   {"notes.txt"}},
        ChangedRow{"ApplyPatch",
                   "ApplyPatch",
                   Json{{"patch", kPatch}},
                   true,
                   {"notes.txt", "docs/added.md", "src/old.txt"}},
        ChangedRow{"ApplyPatchRejected",
                   "ApplyPatch",
                   Json{{"patch", "*** Begin Patch\n*** Delete File: missing.txt\n*** End Patch\n"}},
                   false,
                   {}},
        ChangedRow{"EditSymbol",
                   "EditSymbol",
                   Json{{"name", "helper"}, {"replacement", "fn helper() { () }"}},
                   true,
                   {"src/lib.rs"}},
        ChangedRow{"ReadChangesNothing", "Read", Json{{"file_path", "notes.txt"}}, true, {}}),
    [](const ::testing::TestParamInfo<ChangedRow>& info) { return info.param.label; });

TEST(WorkspaceRelativePath, InsideAndOutside) {
  TempDir dir;
  // The root is passed as given while the targets are built on its canonical form, so the expected
  // results must hold even when the temporary folder is reached through a link.
  const std::filesystem::path root = std::filesystem::canonical(dir.path());
  EXPECT_EQ(workspace_relative_path(dir.path(), root / "a" / "b.txt"), std::optional<std::string>("a/b.txt"));
  EXPECT_EQ(workspace_relative_path(dir.path(), root / "a" / ".." / "c.txt"),
            std::optional<std::string>("c.txt"));
  // The root itself yields no path, the same answer as for a file outside it.
  EXPECT_EQ(workspace_relative_path(dir.path(), root), std::nullopt);
  EXPECT_EQ(workspace_relative_path(dir.path(), root.parent_path() / "elsewhere.txt"), std::nullopt);
}

}  // namespace
}  // namespace mossvane
