/*
 * Checks on real temporary folders which files a command line is found to name, and that the trust
 * digest changes with their contents. The first test runs a table of command lines through the
 * splitter and the lookup together; the second keeps the words fixed and changes the file between
 * calls.
 */
#include "store/command_files.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/hash.hpp"
#include "file_contents.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

TEST(CommandFiles, TheCodeFilesACommandNamesInsideTheWorkspace) {
  testing::TempDir ws;
  testing::TempDir outside;
  testing::write_file_contents(ws.path() / "scripts" / "post.sh", "echo post\n");
  testing::write_file_contents(ws.path() / "scripts" / "a b.py", "print(1)\n");
  testing::write_file_contents(ws.path() / "run", "#!/bin/sh\n");
  // `run` has no ending, so only its execute bits can make it count as code.
  fs::permissions(ws.path() / "run", fs::perms::owner_all);
  testing::write_file_contents(ws.path() / "log.txt", "old\n");
  testing::write_file_contents(outside.path() / "tool.sh", "echo tool\n");
  // The link lies in the workspace and its target outside, which separates the check of the path
  // as named from the check of the resolved one.
  fs::create_symlink(outside.path() / "tool.sh", ws.path() / "linked.sh");
  struct Case {
    std::string line;
    std::vector<fs::path> named;
  };
  // The lookup returns canonical paths, so the expected ones must start from the canonical folder
  // in case the temporary folder is reached through a link.
  const fs::path real_ws = fs::canonical(ws.path());
  const std::vector<Case> cases = {
      {"sh scripts/post.sh", {real_ws / "scripts" / "post.sh"}},
      {"python3 'scripts/a b.py' --flag", {real_ws / "scripts" / "a b.py"}},
      {"./run && echo done >> log.txt", {real_ws / "run"}},
      {"tool --script=scripts/post.sh", {real_ws / "scripts" / "post.sh"}},
      {"cat log.txt; echo x > log.txt", {}},
      {"sh " + (outside.path() / "tool.sh").string(), {}},
      // Named through the workspace, where the link itself can be rewritten.
      {"sh linked.sh", {fs::canonical(outside.path() / "tool.sh")}},
      {"sh missing.sh", {}},
  };
  for (const Case& c : cases) {
    // Adds the command line to a failure's message, since all cases share one expectation.
    SCOPED_TRACE(c.line);
    EXPECT_EQ(files_named_by(command_line_words(c.line), ws.path(), ws.path()), c.named);
  }
}

TEST(CommandFiles, TheDigestFollowsTheNamedFiles) {
  testing::TempDir ws;
  const std::vector<std::string> words = command_line_words("sh scripts/post.sh");
  const std::string definition = sha256_hex("definition");
  // Nothing named yet: the definition's own digest.
  EXPECT_EQ(command_trust_sha256(definition, words, ws.path(), ws.path()), definition);
  testing::write_file_contents(ws.path() / "scripts" / "post.sh", "echo one\n");
  const std::string first = command_trust_sha256(definition, words, ws.path(), ws.path());
  EXPECT_NE(first, definition);
  // With nothing changed on disk, the digest must repeat exactly.
  EXPECT_EQ(command_trust_sha256(definition, words, ws.path(), ws.path()), first);
  testing::write_file_contents(ws.path() / "scripts" / "post.sh", "echo two\n");
  EXPECT_NE(command_trust_sha256(definition, words, ws.path(), ws.path()), first);
}

}  // namespace
}  // namespace mossvane
