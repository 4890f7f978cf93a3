/*
 * Covers skills from raw SKILL.md text up to the folders they are read from. The table tests pass
 * text straight to the front matter, heading, glob and slug functions. The SkillFolders tests
 * write real folders, files and symbolic links under a temporary root, then check how scanning
 * fills in a skill, how project and team lists merge, and which paths may be read. Results are
 * compared as exact text, so a change to trimming or to a fallback shows up here.
 */
#include "skills/skill.hpp"

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The parent folders come first because opening a stream does not create them. Binary mode keeps
// "\r\n" as given, and the temporary stream closes at the end of its statement, so the file is
// complete before the code under test reads it.
void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

struct FrontMatterRow {
  std::string name;
  std::string text;
  std::string key;
  // `std::nullopt` means the key was not found; an empty string means it is there without a value.
  // Scanning depends on the difference: a missing name falls back to other text, an empty one does
  // not.
  std::optional<std::string> value;
};

TEST(SkillFrontMatter, KeyLookupTable) {
  const std::vector<FrontMatterRow> rows = {
      {"plain", "---\nname: Deploy\n---\nbody", "name", "Deploy"},
      {"double_quotes", "---\nname: \"Deploy it\"\n---\n", "name", "Deploy it"},
      {"mixed_quotes", "---\nname: 'Deploy\"\n---\n", "name", "Deploy"},
      {"only_quotes", "---\nname: \"\"\n---\n", "name", ""},
      {"one_quote", "---\nname: '\n---\n", "name", ""},
      {"inner_quotes_kept", "---\nname: \"a \"b\" c\"\n---\n", "name", "a \"b\" c"},
      {"surrounding_blanks", "---\nname:    Deploy   \n---\n", "name", "Deploy"},
      {"crlf", "---\r\nname: Deploy\r\n---\r\n", "name", "Deploy"},
      {"key_alone_takes_next_line", "---\nname:\n\n   Next line\nother: x\n---\n", "name", "Next line"},
      {"first_match_wins", "---\nname: one\nname: two\n---\n", "name", "one"},
      {"rest_of_opening_line", "--- name: opener\n---\n", "name", std::nullopt},
      {"rest_of_opening_line_is_block", "---x\nname: opener\n---\n", "name", "opener"},
      {"capitalised_key", "---\nName: Deploy\n---\n", "name", std::nullopt},
      {"indented_key", "---\n  name: Deploy\n---\n", "name", std::nullopt},
      {"key_prefix_not_key", "---\nnames: Deploy\n---\n", "name", std::nullopt},
      {"space_before_colon", "---\nname : Deploy\n---\n", "name", std::nullopt},
      {"no_closing", "---\nname: Deploy\n", "name", std::nullopt},
      {"closing_in_body_only_first", "---\nname: A\n---\nname: B\n---\n", "name", "A"},
      {"bom_before", "\xEF\xBB\xBF---\nname: Deploy\n---\n", "name", std::nullopt},
      {"blank_before", " ---\nname: Deploy\n---\n", "name", std::nullopt},
      {"key_in_body_ignored", "---\ntitle: x\n---\nname: Body\n", "name", std::nullopt},
      {"description", "---\nname: a\ndescription: Ships it: fast\n---\n", "description", "Ships it: fast"},
      {"escapes_in_double_quotes", R"(---
name: "say \"hi\" C:\\dir\\"
---
)",
       "name", R"(say "hi" C:\dir\)"},
      {"lone_backslash_kept", "---\nname: \"a\\b\"\n---\n", "name", "a\\b"},
      {"escapes_only_inside_double_quotes", R"(---
name: 'a\"b'
---
)",
       "name", R"(a\"b)"},
  };
  for (const FrontMatterRow& row : rows) {
    EXPECT_EQ(parse_skill_frontmatter(row.text, row.key), row.value) << row.name;
  }
}

TEST(SkillFrontMatter, BodyTable) {
  // At most one line feed is dropped after the closing dashes: a second one stays, and so does
  // "\r\n". The closing marker need not fill its line, so "----more" leaves "-more". Text without
  // a complete block comes back whole.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"---\nname: a\n---\nBody\n", "Body\n"},         {"---\nname: a\n---\n\nBody", "\nBody"},
      {"---\nname: a\n---\r\nBody", "\r\nBody"},       {"---\nname: a\n---", ""},
      {"---\nname: a\n----more\nBody", "-more\nBody"}, {"No front matter\n---\n", "No front matter\n---\n"},
      {"---\nnever closed\n", "---\nnever closed\n"},
  };
  for (const auto& [text, body] : rows) EXPECT_EQ(strip_skill_frontmatter(text), body) << text;
}

TEST(SkillFrontMatter, HeadingTable) {
  // One "#" and then white space make a heading, and a line feed counts as white space, so
  // "#\nNext line" gives "Next line". Front matter is not skipped here: a caller that wants the
  // title of the body has to strip it first.
  const std::vector<std::pair<std::string, std::optional<std::string>>> rows = {
      {"# Title\nbody", "Title"},
      {"intro\n   #   Spaced Title   \n", "Spaced Title"},
      {"## Second\n# First", "First"},
      {"#NoSpace\n", std::nullopt},
      {"## Only second\n", std::nullopt},
      {"#\nNext line", "Next line"},
      {"---\n# comment in front matter\n---\n# Body title", "comment in front matter"},
      {"plain text", std::nullopt},
  };
  for (const auto& [text, heading] : rows) EXPECT_EQ(first_skill_heading(text), heading) << text;
}

TEST(SkillFrontMatter, GlobsTable) {
  // Outer brackets go even when doubled, the rest is split at commas, and blanks and quotes are
  // trimmed from the parts, so "'a'" in double quotes ends as a. Parts left empty are dropped.
  const std::vector<std::pair<std::string, std::vector<std::string>>> rows = {
      {R"(["*.rs", "src/**"])", {"*.rs", "src/**"}},
      {"*.rs, src/**", {"*.rs", "src/**"}},
      {R"([["*.rs", '', "docs/*.md"]])", {"*.rs", "docs/*.md"}},
      {R"(  [ "'a'" ,, b ] )", {"a", "b"}},
      {"", {}},
  };
  for (const auto& [value, globs] : rows) EXPECT_EQ(parse_skill_globs(value), globs) << value;
}

TEST(SkillSlug, Table) {
  // Dashes are trimmed at the ends but runs inside are kept, so two blanks give "a--b". "Ünïcode"
  // first becomes "-n-code" and then "n-code". Lower-casing has to come before the ASCII test, or
  // the KELVIN SIGN would turn into a dash. A name with nothing usable gives an empty slug, which
  // `skill_dir_for_slug` refuses.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"  Deploy Scripts ", "deploy-scripts"},
      {"fix_test", "fix-test"},
      {"a  b", "a--b"},
      {"--Release Notes!--", "release-notes"},
      {"\xC3\x9Cn\xC3\xAF"
       "code",
       "n-code"},  // "Ünïcode": each non-ASCII character is one "-"
      {"\xE2\x84\xAA"
       "elvin",
       "kelvin"},  // KELVIN SIGN lower-cases to an ASCII "k"
      {"../x", "x"},
      {"!!!", ""},
      {"", ""},
  };
  for (const auto& [name, slug] : rows) EXPECT_EQ(skill_slug(name), slug) << name;
}

TEST(SkillSlug, FolderForSlugRefusesWhatIsNotOneName) {
  const fs::path dir = "/w/.mossvane/skills";
  EXPECT_EQ(skill_dir_for_slug(dir, "deploy"), dir / "deploy");
  // The length 3 is needed for the last entry: without it the string would stop at the zero byte
  // and be "a", a valid slug.
  for (const std::string& slug :
       std::vector<std::string>{"../x", "..", ".", "", "a/b", std::string("a\0b", 3)}) {
    EXPECT_EQ(skill_dir_for_slug(dir, slug), std::nullopt) << slug;
  }
}

// GoogleTest builds a new fixture object for each test, so the tests share no files.
class SkillFolders : public ::testing::Test {
 protected:
  fs::path project() const { return project_skills_dir(dir.path()); }
  fs::path team() const { return team_skills_dir(dir.path()); }
  // The result points into the vector passed in, so that vector must outlive it and stay
  // unchanged.
  const Skill* find(const std::vector<Skill>& skills, const std::string& slug) {
    for (const Skill& skill : skills) {
      if (skill.slug == slug) return &skill;
    }
    return nullptr;
  }
  TempDir dir;
};

TEST_F(SkillFolders, ScanFillsNamesDescriptionsAndGlobs) {
  write_file(project() / "deploy" / "SKILL.md",
             "---\nname: \"Deploy\"\ndescription: Ships the build\nglobs: [\"deploy/**\", 'ci.yml']\n---\n# "
             "Heading\n");
  write_file(project() / "heading" / "SKILL.md", "Intro\n# From Heading\n");
  // The description passes over the heading, the "---" line and the line of blanks, then takes the
  // 250 letters and cuts them to 200.
  write_file(project() / "bare" / "SKILL.md",
             "\n# Title\n---\n   \r\n" + std::string(250, 'x') + "\r\nsecond line\n");
  write_file(project() / "empty-name" / "SKILL.md", "---\nname: ''\ndescription:\n---\n");
  // The block is never closed, so its lines count as plain text: the name falls back to the folder
  // name and "name: Broken" becomes the description.
  write_file(project() / "no-front" / "SKILL.md", "---\nname: Broken\n\nFirst plain line\n");
  // The order of a scan is not checked here, so the skills are looked up by slug.
  std::vector<Skill> skills = scan_skills_dir(project(), false);
  ASSERT_EQ(skills.size(), 5u);

  const Skill* deploy = find(skills, "deploy");
  ASSERT_NE(deploy, nullptr);
  EXPECT_EQ(deploy->name, "Deploy");
  EXPECT_EQ(deploy->description, "Ships the build");
  EXPECT_EQ(deploy->globs, (std::vector<std::string>{"deploy/**", "ci.yml"}));
  EXPECT_EQ(deploy->skill_md_path, project() / "deploy" / "SKILL.md");
  EXPECT_FALSE(deploy->from_team);

  EXPECT_EQ(find(skills, "heading")->name, "From Heading");
  // The description is the first plain line of the text, even when it stands before the heading.
  EXPECT_EQ(find(skills, "heading")->description, "Intro");
  EXPECT_EQ(find(skills, "bare")->name, "Title");
  EXPECT_EQ(find(skills, "bare")->description, std::string(200, 'x'));
  EXPECT_TRUE(find(skills, "bare")->globs.empty());
  // Present but empty keys are kept empty: no fallback.
  EXPECT_EQ(find(skills, "empty-name")->name, "");
  // "description:" alone has nothing after it in the block.
  EXPECT_EQ(find(skills, "empty-name")->description, "");
  EXPECT_EQ(find(skills, "no-front")->name, "no-front");
  EXPECT_EQ(find(skills, "no-front")->description, "name: Broken");
}

TEST_F(SkillFolders, ScanSkipsWhatIsNoSkill) {
  write_file(project() / "ok" / "SKILL.md", "# Ok\n");
  write_file(project() / "_archived" / "old" / "SKILL.md", "# Old\n");
  // This folder holds a proper SKILL.md, so the leading underscore alone keeps it out.
  write_file(project() / "_draft" / "SKILL.md", "# Draft\n");
  write_file(project() / "loose.md", "# Loose\n");
  write_file(project() / "no-file" / "README.md", "# Nope\n");
  // E9 followed by a line feed is not valid UTF-8, and such a file is left out altogether rather
  // than repaired.
  write_file(project() / "latin1" / "SKILL.md", "# Caf\xE9\n");
  // Here SKILL.md is itself a folder, so finding the name is not enough.
  fs::create_directories(project() / "dir-file" / "SKILL.md");
  // A folder linked in, and a SKILL.md linked to a file elsewhere.
  write_file(dir / "elsewhere" / "SKILL.md", "# Elsewhere\nsecret\n");
  fs::create_directory_symlink(dir / "elsewhere", project() / "linked");
  fs::create_directories(project() / "link-file");
  fs::create_symlink(dir / "elsewhere" / "SKILL.md", project() / "link-file" / "SKILL.md");
  std::vector<Skill> skills = scan_skills_dir(project(), false);
  ASSERT_EQ(skills.size(), 1u);
  EXPECT_EQ(skills[0].slug, "ok");
  EXPECT_TRUE(scan_skills_dir(dir / "missing", false).empty());
  // A file given in place of a folder yields an empty list, just like a missing folder.
  EXPECT_TRUE(scan_skills_dir(project() / "ok" / "SKILL.md", false).empty());
}

TEST_F(SkillFolders, ListMergesTeamSkillsAndSortsByName) {
  write_file(project() / "zeta" / "SKILL.md", "---\nname: Zeta\n---\n");
  write_file(project() / "shared" / "SKILL.md", "---\nname: Shared project\n---\n");
  // It has the slug of a project skill, which hides it: five files give four skills.
  write_file(team() / "shared" / "SKILL.md", "---\nname: Shared team\n---\n");
  write_file(team() / "alpha" / "SKILL.md", "---\nname: Alpha\n---\n");
  // The name equals that of the project skill "zeta" while the slug sorts before it, so breaking
  // ties by slug instead of by origin would swap the last two results.
  write_file(team() / "beta" / "SKILL.md", "---\nname: Zeta\n---\n");
  std::vector<Skill> skills = list_skills(dir.path());
  ASSERT_EQ(skills.size(), 4u);
  EXPECT_EQ(skills[0].name, "Alpha");
  EXPECT_TRUE(skills[0].from_team);
  EXPECT_EQ(skills[1].name, "Shared project");
  EXPECT_FALSE(skills[1].from_team);
  // Equal names keep project before team.
  EXPECT_EQ(skills[2].slug, "zeta");
  EXPECT_EQ(skills[3].slug, "beta");
  EXPECT_EQ(skills[3].skill_md_path, team() / "beta" / "SKILL.md");
}

TEST_F(SkillFolders, ALinkedTeamBrainIsNotListed) {
  TempDir outside;
  write_file(outside / "skills" / "stolen" / "SKILL.md", "# Stolen\n");
  // The first half links the team folder itself. The second half links only "skills" inside a real
  // ".mossvane", so both levels need checking.
  fs::create_directory_symlink(outside.path(), dir / ".mossvane-team");
  EXPECT_TRUE(list_skills(dir.path()).empty());
  fs::create_directories(dir / ".mossvane");
  fs::create_directory_symlink(outside / "skills", project());
  EXPECT_TRUE(list_skills(dir.path()).empty());
}

TEST_F(SkillFolders, CheckSkillPathReadsOnlyInsideTheSkillsFolders) {
  // The title is expected from the heading, not from the name key. The body loses its front matter
  // and the white space at both ends, but the indent inside it stays.
  write_file(project() / "deploy" / "SKILL.md", "---\nname: ignored\n---\n\n  # Deploy steps\n  body  \n");
  write_file(team() / "notes" / "SKILL.md", "no heading here\n");
  write_file(dir / ".mossvane" / "secret.md", "# Secret\n");

  auto deploy = check_skill_path(dir.path(), project() / "deploy" / "." / "SKILL.md");
  ASSERT_TRUE(deploy.has_value()) << deploy.error().text();
  EXPECT_EQ(deploy->title, "Deploy steps");
  EXPECT_EQ(deploy->body, "# Deploy steps\n  body");

  auto notes = check_skill_path(dir.path(), team() / "notes" / "SKILL.md");
  ASSERT_TRUE(notes.has_value());
  // Without a heading the title is the name of the folder that holds the file.
  EXPECT_EQ(notes->title, "notes");
  EXPECT_EQ(notes->body, "no heading here");

  // The first path leaves the folder through ".." and reaches a file that exists; the second
  // merely shares the text "skills" as a prefix. Neither that one nor `dir / "secret.md"` exists,
  // yet the refusal message is expected rather than ENOENT, so the place is checked before the
  // file is looked for.
  for (const fs::path& path :
       {project() / ".." / "secret.md", dir / ".mossvane" / "skillsX" / "a" / "SKILL.md", dir / "secret.md",
        fs::path("/etc/passwd")}) {
    auto refused = check_skill_path(dir.path(), path);
    ASSERT_FALSE(refused.has_value()) << path;
    EXPECT_EQ(refused.error().text(), kSkillPathRefusedMessage);
  }

  // The skills folder itself passes the place check and fails on reading, so the caller gets the
  // system's message and not the refusal.
  auto folder = check_skill_path(dir.path(), project());
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().text(), std::error_code(EISDIR, std::system_category()).message());

  auto missing = check_skill_path(dir.path(), project() / "nope" / "SKILL.md");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text(), std::error_code(ENOENT, std::system_category()).message());
}

TEST_F(SkillFolders, CheckSkillPathDoesNotFollowLinksOut) {
  write_file(dir / "private.txt", "# Private\nkey\n");
  fs::create_directories(team() / "evil");
  fs::create_symlink(dir / "private.txt", team() / "evil" / "SKILL.md");
  write_file(dir / "other" / "SKILL.md", "# Other\n");
  fs::create_directory_symlink(dir / "other", team() / "evil-dir");

  auto file_link = check_skill_path(dir.path(), team() / "evil" / "SKILL.md");
  ASSERT_FALSE(file_link.has_value());
  // By its text the path lies inside the team folder, so the place check alone cannot stop it; the
  // link has to be refused when the file is opened.
  EXPECT_EQ(file_link.error().text(), std::error_code(ELOOP, std::system_category()).message());
  // Here the link is a folder in the middle of the path, which O_NOFOLLOW on the last component
  // would not catch. Only the failure is checked, not its code.
  auto dir_link = check_skill_path(dir.path(), team() / "evil-dir" / "SKILL.md");
  EXPECT_FALSE(dir_link.has_value());
}

}  // namespace
}  // namespace mossvane
