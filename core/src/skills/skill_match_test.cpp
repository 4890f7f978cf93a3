/*
 * Follows glob matching from pattern text to chosen skills. The SkillGlob tests compare the
 * generated expression and then the match results, the path test reduces file paths to the
 * root-relative form that globs are compared with, and the last two run the whole selection. Of
 * those, one takes a skill list built in memory and the other has the workspace's SKILL.md files
 * read from a temporary folder, so front matter parsing and list order count there too.
 */
#include "skills/skill_match.hpp"

#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

TEST(SkillGlob, Translation) {
  // The optional group takes the slash along with the folders, so the pattern also fits
  // "src/main.rs", where no folder lies between.
  EXPECT_EQ(skill_glob_regex_text("src/**/*.rs"), "^src/(?:.*/)?[^/]*\\.rs$");
  EXPECT_EQ(skill_glob_regex_text("**"), "^.*$");
  EXPECT_EQ(skill_glob_regex_text("a?b"), "^a[^/]b$");
  // The C++ literal holds one backslash. It turns into "/" and does not escape the star, which
  // stays a wildcard.
  EXPECT_EQ(skill_glob_regex_text("docs\\*.md"), "^docs/[^/]*\\.md$");
  EXPECT_EQ(skill_glob_regex_text("$()+.[]^{|}"), "^\\$\\(\\)\\+\\.\\[\\]\\^\\{\\|\\}$");
}

TEST(SkillGlob, MatchTable) {
  struct Row {
    const char* pattern;
    const char* path;
    bool matches;
  };
  const Row rows[] = {
      {"src/**/*.rs", "src/main.rs", true},
      {"src/**/*.rs", "src/a/b/c.rs", true},
      {"src/**/*.rs", "src2/main.rs", false},
      {"*.md", "README.md", true},
      {"*.md", "docs/README.md", false},
      {"**/*.md", "docs/README.md", true},
      {"**/*.md", "README.md", true},
      {"docs/?.txt", "docs/a.txt", true},
      {"docs/?.txt", "docs/ab.txt", false},
      {"docs/?.txt", "docs//.txt", false},
      {"src/**", "src/deep/er/x", true},
      {"src/**", "src", false},
      {"a.b", "axb", false},  // the dot is literal
      {"(x)", "(x)", true},
      {"*.md", "README.md\n", false},  // the whole path, not before a final line feed
      {"caf\xC3\xA9/*", "caf\xC3\xA9/menu", true},
      {"caf?/*", "caf\xC3\xA9/menu", true},  // "?" is one character, not one byte
      {"[", "[", true},                      // special characters never open a class
  };
  for (const auto& row : rows) {
    EXPECT_EQ(skill_glob_matches(row.pattern, row.path), row.matches) << row.pattern << " ~ " << row.path;
  }
}

TEST(SkillGlob, HostilePatternEndsAsNoMatch) {
  // Nested any-runs against a long path that almost matches: the match
  // limit stops the search instead of letting it run for ages.
  std::string pattern;
  // Every "**" becomes ".*", so the thirty runs can divide the 4000 letters in a huge number of
  // ways, and all of them fail on the final "c".
  for (int i = 0; i < 30; ++i) pattern += "**a";
  pattern += "b";
  // The "b" is there (so no quick required-character check rejects the
  // subject up front) but not at the end.
  const std::string path = std::string(4000, 'a') + "bc";
  EXPECT_FALSE(skill_glob_matches(pattern, path));
}

TEST(SkillRelativePath, UnderRootOutsideRootAndSeparators) {
  const fs::path root = "/srv/proj";
  EXPECT_EQ(skill_relative_path(root, "/srv/proj/src/main.rs"), "src/main.rs");
  // The trailing slash, the doubled slash and the "." must not count when the file is compared
  // with the root.
  EXPECT_EQ(skill_relative_path("/srv/proj/", "/srv/proj//src/./main.rs"), "src/main.rs");
  // "/srv/project" begins with the text "/srv/proj" but is another folder, so the comparison has
  // to go by whole path components.
  EXPECT_EQ(skill_relative_path(root, "/srv/project/x.rs"), "srv/project/x.rs");
  EXPECT_EQ(skill_relative_path(root, "/etc/hosts"), "etc/hosts");
  EXPECT_EQ(skill_relative_path(root, "src\\win\\path.cs"), "src/win/path.cs");
  // The root itself gives an empty string, not ".", and the selection relies on that to return no
  // skills.
  EXPECT_EQ(skill_relative_path(root, "/srv/proj"), "");
  // The byte FF cannot occur in UTF-8; it is replaced by U+FFFD, whose encoding is EF BF BD.
  EXPECT_EQ(skill_relative_path(root, fs::path(std::string("/srv/proj/bad\xff.md"))), "bad\xEF\xBF\xBD.md");
}

Skill skill(std::string name, std::vector<std::string> globs, bool team = false) {
  Skill s;
  // The slug must be copied before the next line moves `name` away; the path below is built from
  // the slug for the same reason.
  s.slug = name;
  s.name = std::move(name);
  s.skill_md_path = "/srv/proj/.mossvane/skills/" + s.slug + "/SKILL.md";
  s.globs = std::move(globs);
  s.from_team = team;
  return s;
}

TEST(SkillsMatchingPath, KeepsListOrderAndSkipsEmptyPaths) {
  const std::vector<Skill> skills = {
      skill("rust", {"**/*.rs"}),        skill("docs", {"*.md", "docs/**"}), skill("none", {}),
      skill("broken", {"(", "src/**"}),  // "(" is escaped, so it never fails to compile
      skill("outside", {"etc/*"}, true),
  };
  auto names = [](const std::vector<Skill>& found) {
    std::vector<std::string> out;
    for (const auto& s : found) out.push_back(s.name);
    return out;
  };
  const fs::path root = "/srv/proj";
  EXPECT_EQ(names(skills_matching_path(root, "/srv/proj/src/lib.rs", skills)),
            (std::vector<std::string>{"rust", "broken"}));
  EXPECT_EQ(names(skills_matching_path(root, "/srv/proj/docs/guide.txt", skills)),
            (std::vector<std::string>{"docs"}));
  // A file outside the root keeps its whole path as "etc/passwd", so a glob can still select it.
  EXPECT_EQ(names(skills_matching_path(root, "/etc/passwd", skills)), (std::vector<std::string>{"outside"}));
  EXPECT_TRUE(skills_matching_path(root, "/srv/proj", skills).empty());
  EXPECT_TRUE(skills_matching_path(root, "/srv/proj/README.txt", skills).empty());
}

TEST(SkillsMatchingPath, ReadsTheWorkspaceSkillFolders) {
  testing::TempDir dir;
  dir.write(".mossvane/skills/rust-style/SKILL.md",
            "---\nname: Rust style\nglobs: [\"src/**/*.rs\", \"'build.rs'\"]\n---\nUse rustfmt.\n");
  dir.write(".mossvane/skills/docs/SKILL.md", "---\nname: Docs\nglobs: *.md\n---\nWrite plainly.\n");
  dir.write(".mossvane-team/skills/team-rust/SKILL.md",
            "---\nname: Team rust\nglobs: **/*.rs\n---\nTeam rules.\n");
  // The glob "**" fits any path, so an archived skill that got listed would turn up in the results
  // below, even for notes.txt.
  dir.write(".mossvane/skills/_archived/old/SKILL.md", "---\nname: Old\nglobs: **\n---\n");

  auto names = [](const std::vector<Skill>& found) {
    std::vector<std::string> out;
    for (const auto& s : found) out.push_back(s.name);
    return out;
  };
  EXPECT_EQ(names(skills_matching_path(dir.path(), dir.path() / "src/a/lib.rs")),
            (std::vector<std::string>{"Rust style", "Team rust"}));
  EXPECT_EQ(names(skills_matching_path(dir.path(), dir.path() / "build.rs")),
            (std::vector<std::string>{"Rust style", "Team rust"}));
  EXPECT_EQ(names(skills_matching_path(dir.path(), dir.path() / "README.md")),
            (std::vector<std::string>{"Docs"}));
  EXPECT_TRUE(skills_matching_path(dir.path(), dir.path() / "notes.txt").empty());
  EXPECT_TRUE(skills_matching_path(dir.path(), dir.path()).empty());
}

}  // namespace
}  // namespace mossvane
