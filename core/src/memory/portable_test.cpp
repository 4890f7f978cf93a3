/*
 * Checks the rewriting of absolute paths in text, and the reading of a repository's name from its
 * git config. The table rows pass made-up paths and compare whole output strings. The later tests
 * build small folder trees in a temporary folder through write_file, since the repository rule
 * depends on what is on disk.
 */
#include "memory/portable.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

struct Row {
  const char* text;
  const char* workspace;
  const char* expected;
};

class PortableText : public ::testing::TestWithParam<Row> {};

TEST_P(PortableText, Rewrites) {
  EXPECT_EQ(make_memory_text_portable(GetParam().text, GetParam().workspace), GetParam().expected);
}

// The two proj/x.c rows form a pair: a drive path matches its workspace whatever the case, while
// "/home/Ann" does not match "/home/ann" and falls through to the home rule. A path may start
// after a space, "(", "=" or a quote, but not inside a word, so "abc/home/x/y" stays. A bare
// "/home/ann" stays too.
INSTANTIATE_TEST_SUITE_P(
    Table, PortableText,
    ::testing::Values(Row{"see /home/ann/proj/src/main.c.", "/home/ann/proj", "see src/main.c."},
                      Row{"open /home/ann/proj/ now", "/home/ann/proj", "open . now"},
                      Row{"C:\\Users\\Ann\\proj\\x.c", "c:/users/ann/proj", "x.c"},
                      Row{"/home/Ann/proj/x.c", "/home/ann/proj", "~/proj/x.c"},
                      Row{"/home/ann/notes/plan.md", "/w", "~/notes/plan.md"},
                      Row{"/home/ann", "/w", "/home/ann"},
                      Row{"/Volumes/Data/file", "/w", "/Volumes/Data/file"},
                      Row{"(see /home/ann/x.md)", "/w", "(see ~/x.md)"},
                      Row{"abc/home/x/y", "/w", "abc/home/x/y"}, Row{"url=/home/ann/x", "/w", "url=~/x"},
                      Row{"C:\\Users\\Ann\\doc.txt, then", "/w", "~/doc.txt, then"},
                      Row{"two /home/a/b /home/c/d", "/w", "two ~/b ~/d"},
                      Row{"no paths here: a/b c:d", "/w", "no paths here: a/b c:d"},
                      Row{"D:/data/x.csv", "/w", "D:/data/x.csv"},
                      Row{"\"/home/ann/q.md\"", "/w", "\"~/q.md\""}));

TEST(PortablePath, TextWithoutPathsIsUnchangedByteForByte) {
  // Holds a two-byte UTF-8 character, a lone 0xFF that is invalid UTF-8, and a "/" standing alone,
  // none of which may be altered or dropped.
  const std::string text = "caf\xC3\xA9 \xFF not utf8 / ok";
  EXPECT_EQ(make_memory_text_portable(text, "/w"), text);
}

void write_file(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  FILE* f = std::fopen(p.c_str(), "w");
  // A fatal assertion leaves only this helper, so the calling test goes on after a failed open.
  ASSERT_NE(f, nullptr);
  std::fputs(content.c_str(), f);
  std::fclose(f);
}

// A clone with an origin remote: paths inside it become "<name>:<path>".
// (The temporary folder lies outside any workspace, home or repository.)
TEST(PortablePath, RepositoryRule) {
  TempDir dir;
  const fs::path clone = dir / "clone";
  fs::create_directories(clone / "src");
  // The upstream remote comes first and the origin header is capitalised, so "widget" rather than
  // "thing" shows that neither position nor case decides.
  write_file(clone / ".git" / "config",
             "[core]\n\tbare = false\n[remote \"upstream\"]\n\turl = git@example.com:other/thing.git\n"
             "[Remote \"Origin\"]\n\turl = git@example.com:team/widget.git\n");
  write_file(clone / "src" / "a.c", "int x;\n");
  EXPECT_EQ(portable_path_text((clone / "src" / "a.c").string(), "/w"), "widget:src/a.c");
  // The "missing" folder does not exist, so the clone must be found from a parent that does.
  EXPECT_EQ(portable_path_text((clone / "src" / "missing" / "b.c").string(), "/w"), "widget:src/missing/b.c");
  // The clone's own root gives the bare name, with no colon.
  EXPECT_EQ(portable_path_text(clone.string() + "/", "/w"), "widget");
  EXPECT_EQ(portable_path_text((dir / "elsewhere" / "x").string(), "/w"), (dir / "elsewhere" / "x").string());
}

TEST(GitRepoIdentity, NamesFromOrigin) {
  TempDir dir;
  struct Case {
    const char* folder;
    const char* config;
    const char* name;
  };
  // In turn: a trailing slash and ".git" are dropped; quotes are removed; an origin ending in
  // org/repo.git gives the folder name; so does having no origin; an empty url gives way to the
  // next one.
  for (const Case& c :
       {Case{"a", "[remote \"origin\"]\n  url = https://example.com/team/widget.git/\n", "widget"},
        Case{"b", "[remote \"origin\"]\n  url=\"git@example.com:team/widget.git\"\n", "widget"},
        Case{"c", "[remote \"origin\"]\n  url = https://example.com/org/repo.git\n", "c"},
        Case{"d", "[remote \"upstream\"]\n  url = https://example.com/x/y.git\n", "d"},
        Case{"e", "[remote \"origin\"]\n  url =\n  url = https://example.com/z/second\n", "second"}}) {
    write_file(dir / c.folder / ".git" / "config", c.config);
    const auto id = git_repo_identity(dir / c.folder);
    EXPECT_EQ(id.name, c.name) << c.folder;
    EXPECT_EQ(id.folder_name, c.folder);
  }
  // A ".git" folder without a config still gives an identity, named after the folder.
  fs::create_directories(dir / "none" / ".git");
  const auto none = git_repo_identity(dir / "none");
  EXPECT_EQ(none.name, "none");
  EXPECT_FALSE(none.origin_url.has_value());
}

TEST(GitRepoIdentity, LinkedWorktreeReadsTheMainConfig) {
  TempDir dir;
  write_file(dir / "main" / ".git" / "config",
             "[remote \"origin\"]\n\turl = git@example.com:team/widget.git\n");
  write_file(dir / "main" / ".git" / "worktrees" / "feat" / "commondir", "../..\n");
  // The path is relative to "feat" and leads to the worktree's metadata folder. Its commondir,
  // "../..", leads on to main/.git, where the config is.
  write_file(dir / "feat" / ".git", "gitdir: ../main/.git/worktrees/feat\n");
  const auto id = git_repo_identity(dir / "feat");
  EXPECT_EQ(id.name, "widget");
  // Must be fatal, because the next line dereferences the optional.
  ASSERT_TRUE(id.origin_url.has_value());
  EXPECT_EQ(*id.origin_url, "git@example.com:team/widget.git");
}

}  // namespace
}  // namespace mossvane
