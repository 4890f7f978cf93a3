#include "tools/args.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "temp_dir.hpp"

namespace mossvane {
namespace {
namespace fs = std::filesystem;

TEST(ArgInt, ReadsNumbersAndFallsBackForEverythingElse) {
  struct Row {
    const char* json;
    std::int64_t expected;
  };
  const Row rows[] = {
      {R"({"n": 42})", 42},
      {R"({"n": -42})", -42},
      {R"({"n": 7.9})", 7},
      {R"({"n": -7.9})", -7},
      {R"({"n": 1e30})", 9223372036854775807},
      {R"({"n": -1e30})", std::numeric_limits<std::int64_t>::min()},
      {R"({"n": 18446744073709551615})", 9223372036854775807},
      {R"({"n": 9223372036854775807})", 9223372036854775807},
      {R"({"n": "12"})", -1},
      {R"({"n": true})", -1},
      {R"({"n": null})", -1},
      {R"({"m": 3})", -1},
      {R"([3])", -1},
  };
  for (const auto& row : rows) {
    auto args = parse_json(row.json);
    ASSERT_TRUE(args.has_value()) << row.json;
    EXPECT_EQ(arg_int(*args, "n", -1), row.expected) << row.json;
  }
}

TEST(ArgStr, ReturnsOnlyStringMembersUnchanged) {
  auto args = parse_json(R"({"s": "  padded  ", "n": 5, "z": null, "o": {}})").value();
  EXPECT_EQ(arg_str(args, "s"), "  padded  ");
  EXPECT_EQ(arg_str(args, "n"), "");
  EXPECT_EQ(arg_str(args, "z"), "");
  EXPECT_EQ(arg_str(args, "o"), "");
  EXPECT_EQ(arg_str(args, "missing"), "");
  EXPECT_EQ(arg_str(Json("s"), "s"), "");
}

TEST(NormalizePathLexically, DropsDotsWithoutTouchingTheDisk) {
  const std::pair<const char*, const char*> rows[] = {
      {"/w/a/./b/../c", "/w/a/c"},
      {"/w/../../x", "/x"},
      {"../x", "x"},
      {"a//b/", "a/b"},
      {"/", "/"},
      {"a/..", ""},
      {"/a/b/../../..", "/"},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(normalize_path_lexically(in), fs::path(out)) << in;
}

class WorkspacePaths : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::canonical(tmp_.path()) / "ws";
    outside_ = fs::canonical(tmp_.path()) / "outside";
    fs::create_directories(root_ / "src");
    fs::create_directories(outside_);
    tmp_.write("ws/src/main.rs", "fn main() {}\n");
    tmp_.write("outside/secret.txt", "secret\n");
  }
  std::string resolve_error(const std::string& requested) {
    auto r = resolve_workspace_path(root_, requested);
    return r ? std::string("ok: ") + r->string() : r.error().text();
  }

  testing::TempDir tmp_;
  fs::path root_;
  fs::path outside_;
};

TEST_F(WorkspacePaths, ResolvesInsidePathsAndKeepsNamesNotYetCreated) {
  EXPECT_EQ(resolve_workspace_path(root_, "src/main.rs").value(), root_ / "src/main.rs");
  EXPECT_EQ(resolve_workspace_path(root_, "a/../src").value(), root_ / "src");
  EXPECT_EQ(resolve_workspace_path(root_, "new_dir/new_file.rs").value(), root_ / "new_dir/new_file.rs");
  EXPECT_EQ(resolve_workspace_path(root_, (root_ / "src").string()).value(), root_ / "src");
  EXPECT_EQ(resolve_workspace_path(root_, "").value(), root_);
}

TEST_F(WorkspacePaths, RefusesLexicalEscapesWithTheNormalisedPath) {
  EXPECT_EQ(resolve_error("../secrets.txt"), "Refused: ../secrets.txt resolves outside the workspace (" +
                                                 (root_.parent_path() / "secrets.txt").string() + ").");
  EXPECT_EQ(resolve_error("/etc/passwd"),
            "Refused: /etc/passwd resolves outside the workspace (/etc/passwd).");
  EXPECT_EQ(resolve_error("a/../../x"), "Refused: a/../../x resolves outside the workspace (" +
                                            (root_.parent_path() / "x").string() + ").");
  // A sibling whose name starts with the root's name is outside too.
  EXPECT_EQ(resolve_error("../ws2/x"), "Refused: ../ws2/x resolves outside the workspace (" +
                                           (root_.parent_path() / "ws2/x").string() + ").");
}

TEST_F(WorkspacePaths, RefusesLinksThatLeadOut) {
  fs::create_directory_symlink(outside_, root_ / "docs");
  // Refused whether or not the target file exists behind the link.
  EXPECT_EQ(resolve_error("docs/secret.txt"),
            "Refused: docs/secret.txt resolves through a link outside the workspace (" +
                (outside_ / "secret.txt").string() + ").");
  EXPECT_EQ(resolve_error("docs/a.md"), "Refused: docs/a.md resolves through a link outside the workspace (" +
                                            (outside_ / "a.md").string() + ").");
  // A file link out is refused the same way.
  fs::create_symlink(outside_ / "secret.txt", root_ / "leak.txt");
  EXPECT_EQ(resolve_error("leak.txt"), "Refused: leak.txt resolves through a link outside the workspace (" +
                                           (outside_ / "secret.txt").string() + ").");
}

TEST_F(WorkspacePaths, FollowsLinksThatStayInside) {
  fs::create_directory_symlink(root_ / "src", root_ / "alias");
  EXPECT_EQ(resolve_workspace_path(root_, "alias/main.rs").value(), root_ / "src/main.rs");
  EXPECT_EQ(resolve_workspace_path(root_, "alias/new/deeper.rs").value(), root_ / "src/new/deeper.rs");
}

TEST_F(WorkspacePaths, RefusesDanglingLinksAndUnresolvableParts) {
  fs::create_symlink(root_ / "nowhere", root_ / "dangling");
  EXPECT_EQ(resolve_error("dangling"),
            "Refused: cannot resolve dangling safely within the workspace: No such file or directory");
  // Below a dangling link the deepest existing part is still the link.
  EXPECT_EQ(resolve_error("dangling/x.rs"),
            "Refused: cannot resolve dangling/x.rs safely within the workspace: No such file or directory");
  // A NUL byte would cut the path short in the system calls.
  EXPECT_EQ(resolve_error(std::string("src/main.rs\0/../x", 17)),
            std::string("Refused: cannot resolve src/main.rs\0/../x", 41) +
                " safely within the workspace: Invalid argument");
  // A regular file used as a folder.
  EXPECT_EQ(resolve_error("src/main.rs/x"),
            "Refused: cannot resolve src/main.rs/x safely within the workspace: Not a directory");
}

TEST_F(WorkspacePaths, RefusesEverythingWhenTheRootIsMissing) {
  fs::path missing = root_ / "nope";
  auto r = resolve_workspace_path(missing, "a.txt");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Refused: cannot establish the workspace boundary at " + missing.string() +
                                  ": No such file or directory");
  // The lexical test still comes first.
  auto out = resolve_workspace_path(missing, "../../x");
  ASSERT_FALSE(out);
  EXPECT_NE(out.error().text().find("resolves outside the workspace"), std::string::npos);
}

TEST_F(WorkspacePaths, OpenResolvedPathNeverFollowsALink) {
  auto target = resolve_workspace_path(root_, "src/new.txt").value();
  auto fd = open_resolved_path(target, O_WRONLY | O_CREAT | O_TRUNC, 0600, false);
  ASSERT_TRUE(fd) << fd.error().text();
  ASSERT_EQ(::write(*fd, "x", 1), 1);
  ::close(*fd);
  EXPECT_EQ(tmp_.read("ws/src/new.txt"), "x");

  // The checked path's last component is swapped for a link afterwards.
  auto checked = resolve_workspace_path(root_, "src/swap.txt").value();
  fs::create_symlink(outside_ / "secret.txt", root_ / "src/swap.txt");
  auto swapped = open_resolved_path(checked, O_WRONLY | O_TRUNC, 0600, false);
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.error().code.value(), ELOOP);

  // A folder on the way is swapped for a link.
  auto deep = resolve_workspace_path(root_, "sub/deep.txt").value();
  fs::create_directory_symlink(outside_, root_ / "sub");
  auto through = open_resolved_path(deep, O_WRONLY | O_CREAT, 0600, true);
  ASSERT_FALSE(through);
  EXPECT_TRUE(through.error().code.value() == ENOTDIR || through.error().code.value() == ELOOP);
  EXPECT_FALSE(fs::exists(outside_ / "deep.txt"));
  EXPECT_EQ(tmp_.read("outside/secret.txt"), "secret\n");

  // Missing folders are made when asked.
  auto nested = resolve_workspace_path(root_, "a/b/c.txt").value();
  auto made = open_resolved_path(nested, O_WRONLY | O_CREAT, 0600, true);
  ASSERT_TRUE(made) << made.error().text();
  ::close(*made);
  EXPECT_TRUE(fs::is_regular_file(root_ / "a/b/c.txt"));
}

TEST_F(WorkspacePaths, IdentifierAtPosition) {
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
