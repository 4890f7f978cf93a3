/*
 * Checks the shared tool helpers by running tables of inputs through them and comparing exact
 * answers. The position cases write one small file into a fresh workspace and compare either the
 * identifier or the failure text, so successes and refusals share a table. The glob cases compile
 * each pattern and match it against a path, and one case also fixes the expression text. No state
 * passes from one case to the next.
 */
#include "tools/args.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "temp_dir.hpp"

namespace mossvane {
namespace {
namespace fs = std::filesystem;

// A workspace "ws" beside a folder "outside" that a path may try to reach.
class IdentifierPositions : public ::testing::Test {
 protected:
  void SetUp() override {
    // The root is made canonical before "ws" is appended, so a link in the temporary folder's own
    // path does not become part of the workspace root.
    root_ = fs::canonical(tmp_.path()) / "ws";
    fs::create_directories(root_);
    tmp_.write("outside/secret.txt", "secret\n");
  }
  testing::TempDir tmp_;
  fs::path root_;
};

TEST_F(IdentifierPositions, FindsTheIdentifierUnderALineAndColumn) {
  tmp_.write("ws/pos.rs",
             "let foo_bar = 1;\n   \n\ngr\xC3\xB6\xC3\x9F"
             "e\r\nlast");
  struct Row {
    std::uint64_t line;
    std::uint64_t column;
    const char* expected;
  };
  const Row rows[] = {
      {1, 5, "foo_bar"},
      {1, 8, "foo_bar"},
      {1, 11, "foo_bar"},
      {1, 12, "foo_bar"},
      {1, 4, "let"},
      {1, 13, "position is not on an identifier"},
      {1, 15, "1"},
      {1, 16, "1"},
      {1, 0, "1"},
      {1, 999, "1"},
      {2, 1, "position is not on an identifier"},
      {3, 1, "position is on an empty line"},
      {4, 1, "gr"},
      {4, 5, "e"},
      {5, 2, "last"},
      {5, 0, "last"},
      {6, 1, "line 6 is outside `pos.rs`"},
      {0, 1, "line 0 is outside `pos.rs`"},
  };
  for (const auto& row : rows) {
    auto r = identifier_at_position(root_, "pos.rs", row.line, row.column);
    EXPECT_EQ(r ? *r : r.error().text(), row.expected) << row.line << ":" << row.column;
  }
  auto missing = identifier_at_position(root_, "missing.rs", 1, 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(),
            "could not read `missing.rs` for position fallback: No such file or directory");
  auto outside = identifier_at_position(root_, "../outside/secret.txt", 1, 1);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().text().rfind("Refused: ../outside/secret.txt resolves outside the workspace", 0),
            0u);
}

TEST(GlobToRegex, TranslatesWildcardsAndEscapesTheRest) {
  struct Row {
    const char* glob;
    const char* path;
    bool matches;
  };
  // The newline row matters because a plain "$" in PCRE2 also matches before a final line feed;
  // here it must not. The last row shows '?' taking one two-byte character.
  const Row rows[] = {
      {"*.rs", "main.rs", true},
      {"*.rs", "src/main.rs", false},
      {"**/*.rs", "main.rs", true},
      {"**/*.rs", "src/a/main.rs", true},
      {"src/**/x", "src/x", true},
      {"src/**/x", "src/a/b/x", true},
      {"src/?.rs", "src/a.rs", true},
      {"src/?.rs", "src/ab.rs", false},
      {"src/?.rs", "src//.rs", false},
      {"a+b(1).txt", "a+b(1).txt", true},
      {"a+b(1).txt", "aab1.txt", false},
      {"[ab].c", "[ab].c", true},
      {"[ab].c", "a.c", false},
      {"{x,y}", "{x,y}", true},
      {"*.RS", "main.rs", false},
      {"*.rs", "main.rs\n", false},
      {"d\xC3\xA9j\xC3\xA0/*", "d\xC3\xA9j\xC3\xA0/x", true},
      {"?", "\xC3\xA9", true},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(glob_to_regex(row.glob).is_match(row.path), row.matches) << row.glob << " vs " << row.path;
  }
  // "**" becomes ".*" and takes the following '/' with it, so no slash stands between ".*" and
  // "[^/]*".
  EXPECT_EQ(glob_to_regex_text("src/**/*.rs"), "^src/.*[^/]*\\.rs$");
}

TEST(GlobToRegex, AnUncompilableTranslationMatchesOnlyTheEmptyText) {
  // Invalid UTF-8 cannot be compiled in UTF mode.
  auto regex = glob_to_regex("\xFF*");
  EXPECT_TRUE(regex.is_match(""));
  EXPECT_FALSE(regex.is_match("x"));
}

TEST(CancelledToolResult, IsTheFortyCharacterText) {
  EXPECT_EQ(cancelled_tool_result(), "cancelled: the operator stopped the run.");
  EXPECT_EQ(cancelled_tool_result().size(), 40u);
}
}  // namespace
}  // namespace mossvane
