// The writing tools end to end: each call is a separate run of
// `mossvane-headless tool`, so checkpoints must survive between processes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "program_run.hpp"
#include "temp_dir.hpp"

namespace {
namespace fs = std::filesystem;

// The defaults describe a failure, so an answer that cannot be parsed never counts as ok.
struct Outcome {
  int status = -1;
  bool ok = false;
  std::string text;
};

// Runs one tool call and reads its JSON answer.
Outcome run_tool(const fs::path& workspace, const std::string& session, const std::string& name,
                 const std::string& args) {
  const auto run = mossvane::testing::run_headless_tool(
      {"--workspace", workspace.string(), "--session", session, "--json", name, args});
  Outcome outcome;
  outcome.status = run.status;
  auto json = mossvane::parse_json(run.out);
  if (json && json->is_object()) {
    outcome.ok = (*json)["ok"].get<bool>();
    outcome.text = (*json)["text"].get<std::string>();
  } else {
    // Output that is not a JSON object is kept as it came, so a failing assertion can print it.
    outcome.text = run.out;
  }
  return outcome;
}

// The edit takes checkpoint #1 and the patch takes #2, each in its own process. Restoring #1 must
// therefore undo both changes to the file at once.
TEST(EditToolsCli, EditPatchAndRestoreAcrossProcesses) {
  mossvane::testing::TempDir tmp;
  // Resolves symbolic links in the temporary path, so the tools get the workspace's real location.
  const fs::path ws = fs::canonical(tmp.path());
  tmp.write("src/app.py", "def main():\r\n    print('a')\r\n");

  // The json delimiter is needed: the argument contains a parenthesis followed by a quote, which
  // would end a plain raw string early.
  auto edit = run_tool(
      ws, "conv-e2e", "Edit",
      R"json({"file_path": "src/app.py", "old_string": "print('a')", "new_string": "print('b')"})json");
  ASSERT_TRUE(edit.ok) << edit.text;
  EXPECT_EQ(edit.status, 0);
  // The first line has 11 characters plus CRLF, 13 bytes, and the second 14 plus CRLF, 16 bytes:
  // 29 in all. Swapping one letter keeps that size.
  EXPECT_EQ(edit.text.rfind("Edited src/app.py (+1 -1, 29 -> 29 bytes)\n", 0), 0u) << edit.text;

  // Inside raw strings \n stays a JSON escape, so the patch arrives with bare LF line ends
  // although the file uses CRLF.
  const std::string patch_args =
      R"json({"patch": "*** Begin Patch\n*** Update File: src/app.py\n@@ def main\n-    print('b')\n)json"
      R"json(+    print('c')\n+    return 0\n*** Add File: docs/notes.md\n+# Notes\n*** End Patch"})json";
  auto patch = run_tool(ws, "conv-e2e", "ApplyPatch", patch_args);
  ASSERT_TRUE(patch.ok) << patch.text;
  // The added line is 12 characters plus CRLF, so 29 + 14 = 43 bytes: the patch took over the
  // file's line ends. The new file has no such style to follow, and "# Notes" plus LF gives 8.
  EXPECT_EQ(
      patch.text.rfind("Patch applied: updated src/app.py (43 bytes), added docs/notes.md (8 bytes).\n", 0),
      0u)
      << patch.text;
  EXPECT_EQ(tmp.read("src/app.py"), "def main():\r\n    print('c')\r\n    return 0\r\n");

  // Without a seq, Restore lists the checkpoints and changes nothing.
  auto listing = run_tool(ws, "conv-e2e", "Restore", "{}");
  ASSERT_TRUE(listing.ok);
  EXPECT_NE(listing.text.find("  #1 src/app.py ("), std::string::npos) << listing.text;
  EXPECT_NE(listing.text.find("  #2 src/app.py ("), std::string::npos) << listing.text;

  // Another conversation has its own checkpoints.
  EXPECT_EQ(run_tool(ws, "other", "Restore", R"json({"seq": 1})json").text,
            "No checkpoints yet. One is taken automatically before each Write/Edit/MultiEdit; Restore can "
            "then roll "
            "a file back.");

  auto restored = run_tool(ws, "conv-e2e", "Restore", R"json({"seq": 1})json");
  ASSERT_TRUE(restored.ok) << restored.text;
  EXPECT_EQ(
      restored.text,
      "Restored src/app.py from checkpoint #1. The pre-restore content was checkpointed too, so this is "
      "reversible.");
  // Compared byte for byte, so the CRLF line ends must come back too.
  EXPECT_EQ(tmp.read("src/app.py"), "def main():\r\n    print('a')\r\n");

  // The target belongs to the checkpoint store itself, which the writing tools may not change even
  // though it lies inside the workspace.
  auto refused = run_tool(ws, "conv-e2e", "Write",
                          R"json({"file_path": ".mossvane/checkpoints/conv-e2e/index.jsonl"})json");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.text.rfind("Refused: ", 0), 0u) << refused.text;
}

}  // namespace
