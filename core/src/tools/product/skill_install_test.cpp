// Install sources, clones of a real repository and downloads from a
// loopback HTTPS server.
#include "tools/product/skill_install.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <set>

#include "base/json.hpp"
#include "git_repo.hpp"
#include "temp_dir.hpp"
#include "tls_test_server.hpp"
#include "tools/app/app_approval.hpp"
#include "tools/mod.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// The name and description go in unquoted and unescaped, so a test can plant raw control bytes in
// the front matter. The body holds the name again as a heading and one line of steps, and later
// tests compare previews and installed files with exactly this text.
std::string skill_text(const std::string& name, const std::string& description = "Does a thing") {
  return "---\nname: " + name + "\ndescription: " + description + "\n---\n# " + name + "\n\nSteps.\n";
}

// Each row pairs a source as typed with the git address it stands for. An empty optional means
// that the source is not a repository, which leaves it to the download or local path instead of
// git.
TEST(ParseSkillSource, Table) {
  struct Row {
    std::string source;
    std::optional<std::string> address;
  };
  // Surrounding blanks are trimmed, and only the two-part shorthand is expanded: "owner/repo"
  // becomes the shorthand base plus "owner/repo.git", while "owner/repo/extra" and "owner/" are
  // not repositories. A path or https address counts when it ends in ".git", but an ending of
  // ".md" marks a document even where the form is owner/name. A space inside the shorthand rules
  // it out, and so does the no-break space U+00A0.
  const std::vector<Row> rows = {
      {"git@github.com:o/r", "git@github.com:o/r"},
      {"  ssh://host/r  ", "ssh://host/r"},
      {"https://example.com/r.git", "https://example.com/r.git"},
      {"/srv/repos/skills.git", "/srv/repos/skills.git"},
      {"owner/repo", std::string(kSkillShorthandBase) + "owner/repo.git"},
      {"owner/repo/extra", std::nullopt},
      {"/repo", std::nullopt},
      {"owner/", std::nullopt},
      {"notes/SKILL.md", std::nullopt},
      {"own er/repo", std::nullopt},
      {"owner\u00a0x/repo", std::nullopt},
      {"word", std::nullopt},
      {"https://example.com/SKILL.md", std::nullopt},
      {"git@", "git@"},
      {"git", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(parse_skill_source(row.source), row.address) << row.source;
}

// Each test gets a fresh repository with two usable skills, a and b, next to entries that must be
// passed over. The work tree serves as a local source and its bare clone as the git source.
class SkillRepository : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_.write("skills/a/SKILL.md", skill_text("a"));
    repo_.write("skills/b/SKILL.md", skill_text("b"));
    // A plain file directly under skills/, where a skill would be a folder holding a SKILL.md.
    repo_.write("skills/_notes.md", "not a skill\n");
    // Larger than a skill may be: passed over.
    repo_.write("SKILL.md", skill_text("root") + std::string(kSkillSizeLimit, 'x'));
    // A link whose target text reads as a skill: git would check it out as
    // a plain file holding that text.
    fs::create_directories(repo_ / "skills/linked");
    // The link target doubles as valid front matter, so a reader that took the checked-out text at
    // face value would find a skill named "linked". Tests look for that name to prove it was
    // skipped.
    fs::create_symlink("---\nname: linked\ndescription: sneaks in\n---\n", repo_ / "skills/linked/SKILL.md");
    repo_.commit_all("skills");
    // The clone must follow the commit, or it would hold none of the skills. Its path ends in
    // ".git", which is what lets a plain path pass as a git source.
    repo_.git({"clone", "--bare", "-q", repo_.path().string(), bare_.string()});
  }

  testing::GitTestRepo repo_;
  testing::TempDir work_;
  // Built from work_, so it has to stay declared after it: members are initialised in order of
  // declaration.
  fs::path bare_ = work_ / "skills.git";
};

// Takes a snapshot of the clone folders in the current temporary folder. Comparing one from before
// an action with one from after shows whether a clone was left on disk.
std::set<fs::path> clone_folders() {
  std::set<fs::path> found;
  for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
    if (entry.path().filename().string().starts_with(kSkillCloneFolderPrefix)) found.insert(entry.path());
  }
  return found;
}

// Points the temporary folder at a private one for a scope, so clone
// folders of tests running beside this one are not counted.
class PrivateTempFolder {
 public:
  explicit PrivateTempFolder(const fs::path& folder) {
    // The value is copied before setenv runs, because the pointer from getenv may no longer be
    // valid once the variable changes.
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    // The folder has to exist before TMPDIR names it, since clone_folders() iterates over it and
    // would throw on a missing one.
    fs::create_directories(folder);
    ::setenv("TMPDIR", folder.c_str(), 1);
  }
  ~PrivateTempFolder() {
    // A variable that was not set before is removed again rather than set to an empty text, so
    // later tests see the environment as it was.
    if (old_) {
      ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

 private:
  std::optional<std::string> old_;
};

TEST_F(SkillRepository, InstallsEveryUsableSkillAndNothingElse) {
  const PrivateTempFolder private_temp(work_ / "tmp");
  // Taken after the redirection, so that both snapshots look at the same private folder.
  const std::set<fs::path> folders_before = clone_folders();
  auto texts = clone_skill_repo(bare_.string());
  ASSERT_TRUE(texts) << texts.error().text();
  // Two of the candidates count: the root SKILL.md is over the limit and the linked one is a
  // symbolic link.
  EXPECT_EQ(texts->size(), 2u);

  testing::TempDir project;
  const ToolContext context = headless_tool_context(project.path(), kSandboxAdvisory);
  // Without the operator's approval of the call nothing is fetched.
  const ToolResult refused = execute_tool("SkillInstall", Json{{"source", bare_.string()}}, context);
  // No approval has been granted at this point, so the call must end at the gate, and the missing
  // skills folder shows that it wrote nothing.
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.text.starts_with("[denied] SkillInstall brings code onto this machine"))
      << refused.text;
  EXPECT_FALSE(fs::exists(project / ".mossvane/skills"));
  // The approval is tied to a call id, so the context must carry the same id that the grant on the
  // next line names.
  context.current_call_id->set("call-1");
  grant_app_tool_approval(context, "call-1", "SkillInstall");
  const ToolResult installed = execute_tool("SkillInstall", Json{{"source", bare_.string()}}, context);
  ASSERT_TRUE(installed.ok) << installed.text;
  // Both orders are accepted because the order in which a repository's skills are installed is not
  // part of the contract.
  EXPECT_TRUE(
      installed.text == "Installed skill(s): a, b. Each enters at level 1 and earns its level through use." ||
      installed.text == "Installed skill(s): b, a. Each enters at level 1 and earns its level through use.")
      << installed.text;
  EXPECT_EQ(project.read(".mossvane/skills/a/SKILL.md"), skill_text("a"));
  EXPECT_EQ(project.read(".mossvane/skills/b/SKILL.md"), skill_text("b"));
  // The skipped entries are checked by the names they would have been installed under, "linked"
  // and "root".
  EXPECT_FALSE(fs::exists(project / ".mossvane/skills/linked"));
  EXPECT_FALSE(fs::exists(project / ".mossvane/skills/root"));
  // Both enter the statistics at level 1.
  const std::vector<SkillStat> stats = load_skill_stats(project.path());
  ASSERT_EQ(stats.size(), 2u);
  EXPECT_EQ(stats[0].level, 1u);

  // No clone folder is left behind.
  EXPECT_EQ(clone_folders(), folders_before);

  // A preview shows one skill even when the repository holds two. The checks below build their
  // expected text from the returned name, so they hold whether a or b was chosen.
  auto preview = preview_skill_source(bare_.string());
  ASSERT_TRUE(preview) << preview.error().text();
  EXPECT_EQ(preview->source_kind, "git");
  EXPECT_EQ(preview->description, "Does a thing");
  // The excerpt is the body without its front matter and with the outer whitespace trimmed, so the
  // newline after "Steps." is gone.
  EXPECT_EQ(preview->excerpt, "# " + preview->name + "\n\nSteps.");
  const ToolResult shown = execute_tool("SkillPreview", Json{{"source", bare_.string()}}, context);
  EXPECT_EQ(shown.text,
            "Skill \"" + preview->name + "\" (slug " + preview->slug +
                ", from git)\nDescription: Does a thing\n\n--- body excerpt ---\n# " + preview->name +
                "\n\nSteps.\n\nShow this to the operator and call SkillInstall only after they approve.");
}

TEST_F(SkillRepository, ARepositoryWithoutUsableSkillsAndAFailedClone) {
  testing::GitTestRepo empty;
  // This file stands at the right place but has no front matter and so no name, which makes it
  // unusable. The result must be the same message as for a repository with no SKILL.md.
  empty.write("SKILL.md", "# no front matter\n");
  empty.commit_all("plain");
  const fs::path bare = work_ / "plain.git";
  empty.git({"clone", "--bare", "-q", empty.path().string(), bare.string()});
  auto none = clone_skill_repo(bare.string());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "No SKILL.md found in that repository (root or skills/<name>/).");

  // The path ends in ".git" but nothing stands there, so git itself has to fail.
  auto missing = clone_skill_repo((work_ / "missing.git").string());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().text().starts_with("git clone failed: ")) << missing.error().text();
  // The prefix alone would not help the user, so some detail must follow it. Its wording is left
  // open because it depends on the installed git.
  EXPECT_GT(missing.error().text().size(), std::string("git clone failed: ").size());
}

// An empty optional means that the source does not name a place on this computer. Only the form of
// the text is judged here, as the paths in the table need not exist.
TEST(LocalSkillPath, Table) {
  struct Row {
    std::string source;
    std::optional<fs::path> path;
  };
  // File addresses are percent-decoded, so "my%20skills" becomes "my skills". A cut-off escape
  // such as "%2" and an encoded null byte "%00" are refused, as the latter would end the path
  // early in system calls. The host may be empty or "localhost" but no other name. A path with
  // ".." parts is refused, and relative paths are not local sources.
  const std::vector<Row> rows = {
      {"/example/me/skills/lint", fs::path("/example/me/skills/lint")},
      {"  /srv/skills.git ", fs::path("/srv/skills.git")},
      {"file:///example/me/my%20skills/SKILL.md", fs::path("/example/me/my skills/SKILL.md")},
      {"file://localhost/tmp/s", fs::path("/tmp/s")},
      {"file://otherhost/tmp/s", std::nullopt},
      {"file:///tmp/bad%2", std::nullopt},
      {"file:///tmp/nul%00", std::nullopt},
      {"/example/me/../../etc", std::nullopt},
      {"owner/repo", std::nullopt},
      {"https://example.com/SKILL.md", std::nullopt},
      {"skills/lint", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(local_skill_path(row.source), row.path) << row.source;
}

// A folder, a work tree or one SKILL.md of this computer, with the checks a
// clone's files get: oversized, linked and nameless files are passed over.
TEST_F(SkillRepository, LocalSourcesPreviewAndInstallWhenTheOperatorPicksThem) {
  SkillFetchOptions local;
  // Local sources are off unless the caller turns them on. The end of this test uses default
  // options to show the difference.
  local.allow_local = true;
  testing::TempDir folder;
  folder.write("skills/a/SKILL.md", skill_text("a"));
  folder.write("skills/plain/SKILL.md", "# no front matter\n");
  folder.write("SKILL.md", skill_text("root") + std::string(kSkillSizeLimit, 'x'));
  // The skill in this folder is valid, so only the link checks can keep it from being installed
  // through the two links made below.
  fs::create_directories(folder / "elsewhere");
  folder.write("elsewhere/SKILL.md", skill_text("linked"));
  fs::create_directory_symlink(folder / "elsewhere", folder / "skills/linked");
  fs::create_symlink(folder / "elsewhere/SKILL.md", folder / "link.md");

  struct Row {
    std::string source;
    std::string kind;
    std::vector<std::string> slugs;
  };
  // The kind follows from what stands at the path: a folder with a git work tree is "git", another
  // folder is "folder" and a single SKILL.md is "file". In the plain folder only a is usable,
  // because "plain" has no front matter, the root file is too large and "linked" is a link.
  const std::vector<Row> rows = {
      {repo_.path().string(), "git", {"a", "b"}},
      {folder.path().string(), "folder", {"a"}},
      {"file://" + (folder / "skills/a/SKILL.md").string(), "file", {"a"}},
  };
  for (const Row& row : rows) {
    auto preview = preview_skill_source(row.source, local);
    ASSERT_TRUE(preview) << row.source << ": " << preview.error().text();
    EXPECT_EQ(preview->source_kind, row.kind) << row.source;
    EXPECT_EQ(preview->description, "Does a thing");
    // A new project for each row keeps the skills of one source from satisfying the checks of the
    // next.
    testing::TempDir project;
    auto slugs = install_skills_from_source(project.path(), row.source, local);
    ASSERT_TRUE(slugs) << row.source << ": " << slugs.error().text();
    // Sorted first because the order of the returned slugs is not fixed.
    std::sort(slugs->begin(), slugs->end());
    EXPECT_EQ(*slugs, row.slugs) << row.source;
    EXPECT_EQ(project.read(".mossvane/skills/a/SKILL.md"), skill_text("a"));
    EXPECT_FALSE(fs::exists(project / ".mossvane/skills/linked")) << row.source;
  }

  struct Refusal {
    std::string source;
    std::string error;
  };
  // A file named directly gets its own reason, such as being a link or lacking a name. A folder
  // whose only SKILL.md is unusable gets the general "No SKILL.md found" message, as the same file
  // shows when reached through "skills/plain".
  const std::vector<Refusal> refusals = {
      {(folder / "link.md").string(), "Refused: " + (folder / "link.md").string() + " is a symbolic link."},
      {(folder / "skills/plain/SKILL.md").string(),
       (folder / "skills/plain/SKILL.md").string() +
           " is not a usable SKILL.md (UTF-8, at most 256 KiB, with a `name` field)."},
      {(folder / "elsewhere/missing").string(),
       "No file or folder at " + (folder / "elsewhere/missing").string() + "."},
      {(folder / "skills/plain").string(), "No SKILL.md found in that folder (root or skills/<name>/)."},
  };
  for (const Refusal& row : refusals) {
    auto preview = preview_skill_source(row.source, local);
    ASSERT_FALSE(preview) << row.source;
    EXPECT_EQ(preview.error().text(), row.error);
  }
  // The agent's tools do not take local sources: only the operator's pick does.
  auto agent = preview_skill_source(folder.path().string());
  // Without allow_local the folder is no git source either, as its path lacks the ".git" ending,
  // so it falls through to the URL check.
  ASSERT_FALSE(agent);
  EXPECT_EQ(agent.error().text(), "Only https:// skill URLs are allowed.");
}

// Runs `read` on a thread and waits for it; should it block (a FIFO opened
// for reading waits for a writer), the FIFO is opened for writing so the
// test ends, and the wait is reported as the fault.
template <class Read>
auto without_blocking(Read read, const std::vector<fs::path>& fifos) {
  // The async policy forces a real thread. With a deferred call the wait below would never report
  // ready, and the read would run on the test's own thread.
  auto done = std::async(std::launch::async, read);
  if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "blocked reading a FIFO";
    for (const fs::path& fifo : fifos) {
      // O_NONBLOCK keeps this open from hanging in turn: with no reader waiting it fails at once,
      // which the check on fd allows for. When a reader is blocked, it succeeds, and closing the
      // descriptor gives that reader an end of file.
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
  }
  // Waits for the thread to finish, which is why the FIFOs had to be released first.
  return done.get();
}

// Local sources read only regular files, say when a SKILL.md is too large
// rather than that none is there, and never wait on a FIFO.
TEST(LocalSkillSource, FifosAndOversizedFilesAreRefusedWithTheirReason) {
  SkillFetchOptions local;
  local.allow_local = true;
  testing::TempDir folder;
  fs::create_directories(folder / "fifo/skills/x");
  ASSERT_EQ(::mkfifo((folder / "fifo/SKILL.md").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((folder / "fifo/skills/x/SKILL.md").c_str(), 0600), 0);
  // 300,000 bytes of filling are more than the limit of 262,144, so this file is a little too
  // large, while "huge" below is far beyond it.
  folder.write("big/SKILL.md", skill_text("big") + std::string(300'000, 'x'));
  fs::create_directories(folder / "huge");
  {
    const int fd = ::open((folder / "huge/SKILL.md").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // A valid head makes sure that size is the only reason left to refuse the file.
    const std::string head = skill_text("huge");
    ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    ASSERT_EQ(::ftruncate(fd, 50 * 1024 * 1024), 0);  // sparse: 50 MB on paper
    ::close(fd);
  }
  folder.write("limit/SKILL.md", skill_text("limit"));
  // Growing the file fills it with zero bytes up to exactly the limit. The limit is inclusive, so
  // this one must still preview and install.
  fs::resize_file(folder / "limit/SKILL.md", kSkillSizeLimit);
  const std::vector<fs::path> fifos = {folder / "fifo/SKILL.md", folder / "fifo/skills/x/SKILL.md"};
  const auto too_large = [](const fs::path& p) {
    return "Skill content exceeds the size limit: " + p.string() +
           " holds more than 262,144 bytes (256 KiB).";
  };
  const auto not_regular = [](const fs::path& p) {
    return "Refused: " + p.string() + " is not a regular file.";
  };

  // The size and file type rows name a source both as the folder and as the SKILL.md itself. Both
  // must give the same reason, with the full path of the offending file in it.
  const struct {
    fs::path source;
    std::string error;  // empty: previews and installs
  } rows[] = {
      {folder / "fifo", not_regular(folder / "fifo/SKILL.md")},
      {folder / "fifo/SKILL.md", not_regular(folder / "fifo/SKILL.md")},
      {folder / "fifo/skills/x/SKILL.md", not_regular(folder / "fifo/skills/x/SKILL.md")},
      {folder / "big", too_large(folder / "big/SKILL.md")},
      {folder / "big/SKILL.md", too_large(folder / "big/SKILL.md")},
      {folder / "huge", too_large(folder / "huge/SKILL.md")},
      {folder / "huge/SKILL.md", too_large(folder / "huge/SKILL.md")},
      {folder / "limit", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.source.string());
    // Preview and install each run under the guard, as either could be the one that opens the
    // FIFO.
    auto preview = without_blocking([&] { return preview_skill_source(row.source.string(), local); }, fifos);
    testing::TempDir project;
    auto installed = without_blocking(
        [&] { return install_skills_from_source(project.path(), row.source.string(), local); }, fifos);
    if (row.error.empty()) {
      ASSERT_TRUE(preview) << preview.error().text();
      EXPECT_EQ(preview->name, "limit");
      ASSERT_TRUE(installed) << installed.error().text();
      EXPECT_EQ(*installed, std::vector<std::string>{"limit"});
      continue;
    }
    ASSERT_FALSE(preview);
    EXPECT_EQ(preview.error().text(), row.error);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().text(), row.error);
    // A refused install must not even create the skills folder.
    EXPECT_FALSE(fs::exists(project / ".mossvane/skills"));
  }
}

// A name or description carrying terminal controls shows without them in
// the preview and in the installed skill's listing.
TEST(LocalSkillSource, ControlCharactersAreDroppedFromNameAndDescription) {
  SkillFetchOptions local;
  local.allow_local = true;
  testing::TempDir folder;
  folder.write("SKILL.md",
               skill_text("Bell\x07 \x1b[31mRed\x1b[0m\xc2\x9b", "Rings\x07 \x1b]0;title\x07now"));
  auto preview = preview_skill_source(folder.path().string(), local);
  ASSERT_TRUE(preview) << preview.error().text();
  // Only the control characters go, not the printable rest of a terminal sequence: the bell, both
  // escapes and U+009B (bytes C2 9B) are dropped, while "[31m" and "[0m" stay as harmless text.
  EXPECT_EQ(preview->name, "Bell [31mRed[0m");
  EXPECT_EQ(preview->description, "Rings ]0;titlenow");
  testing::TempDir project;
  auto installed = install_skills_from_source(project.path(), folder.path().string(), local);
  ASSERT_TRUE(installed) << installed.error().text();
  // Read back from the project, so this covers the listing of the installed file and not just the
  // preview's own copy of the name.
  const std::vector<Skill> skills = list_skills(project.path());
  ASSERT_EQ(skills.size(), 1u);
  EXPECT_EQ(skills[0].name, "Bell [31mRed[0m");
  EXPECT_EQ(skills[0].description, "Rings ]0;titlenow");
}

// A second install of a skill of the same name replaces it, and the caller
// can tell which ones it replaced.
TEST(SkillReinstall, ReplacedSkillsAreNamed) {
  SkillFetchOptions local;
  local.allow_local = true;
  testing::TempDir folder;
  folder.write("skills/a/SKILL.md", "---\nname: a\ndescription: Does a thing\n---\nv1\n");
  testing::TempDir project;
  // A skill that is already there but not part of the source, so it must never be reported as
  // replaced.
  project.write(".mossvane/skills/b/SKILL.md", "---\nname: b\ndescription: Other\n---\n");
  // Archived skills are not installed ones, so neither "_archived" nor "old" may show up among the
  // slugs.
  project.write(".mossvane/skills/_archived/old/SKILL.md", "x");

  std::vector<std::string> before = installed_skill_slugs(project.path());
  EXPECT_EQ(before, (std::vector<std::string>{"b"}));
  auto first = install_skills_from_source(project.path(), folder.path().string(), local);
  ASSERT_TRUE(first) << first.error().text();
  // The first install adds a where only b stood, so the slugs from before and the installed ones
  // have nothing in common.
  EXPECT_TRUE(replaced_skill_slugs(before, *first).empty());

  folder.write("skills/a/SKILL.md", "---\nname: a\ndescription: Does a thing\n---\nv2\n");
  // The list must be taken before the install. Afterwards a would be in it either way, and a new
  // skill could not be told from a replaced one.
  before = installed_skill_slugs(project.path());
  EXPECT_EQ(before, (std::vector<std::string>{"a", "b"}));
  auto second = install_skills_from_source(project.path(), folder.path().string(), local);
  ASSERT_TRUE(second) << second.error().text();
  // Of a and b only a was installed again, so it alone is named.
  EXPECT_EQ(replaced_skill_slugs(before, *second), (std::vector<std::string>{"a"}));
  EXPECT_NE(project.read(".mossvane/skills/a/SKILL.md").find("v2"), std::string::npos);
}

TEST(SkillClone, ASourceBeginningWithADashRunsNoGit) {
  testing::TempDir dir;
  testing::RecordingGitRunner git;
  SkillFetchOptions options;
  // The recording runner stands in for git, so the test can prove that no git call was attempted
  // rather than that one failed.
  options.git = &git;
  const std::string marker = (dir / "ran").string();
  const std::string source = "--upload-pack=touch " + marker + " x.git";
  // The source ends in ".git" and so passes the parser. The refusal checked below therefore has to
  // come from the clone step, before git could read the leading dash as an option.
  ASSERT_TRUE(parse_skill_source(source).has_value());
  auto cloned = clone_skill_repo(*parse_skill_source(source), options);
  ASSERT_FALSE(cloned);
  EXPECT_EQ(cloned.error().text(), "Refused: a skill source may not begin with \"-\".");
  EXPECT_TRUE(git.calls().empty());
  EXPECT_FALSE(fs::exists(marker));

  // The installer refuses the same source before writing anything.
  auto installed = install_skills_from_source(dir.path(), source, options);
  ASSERT_FALSE(installed);
  EXPECT_TRUE(git.calls().empty());
  EXPECT_FALSE(fs::exists(dir / ".mossvane"));
}

TEST(SkillClone, TheExtTransportNeverRunsACommand) {
  testing::TempDir dir;
  const std::string marker = (dir / "ran.git").string();
  // Git's ext transport runs the command written in the address. The marker path ends in ".git" so
  // that the parser lets the source through to the clone.
  const std::string source = "ext::touch " + marker;
  ASSERT_EQ(parse_skill_source(source), source);
  // A user configuration that allows the transport does not reach the clone.
  ::setenv("GIT_CONFIG_COUNT", "1", 1);
  ::setenv("GIT_CONFIG_KEY_0", "protocol.ext.allow", 1);
  ::setenv("GIT_CONFIG_VALUE_0", "always", 1);
  // The three variables hand git a setting as if it came from the user's configuration. They are
  // removed right after the clone and before the first assertion, since a failing ASSERT leaves
  // the test and would pass them on to later ones.
  auto cloned = clone_skill_repo(source);
  ::unsetenv("GIT_CONFIG_COUNT");
  ::unsetenv("GIT_CONFIG_KEY_0");
  ::unsetenv("GIT_CONFIG_VALUE_0");
  ASSERT_FALSE(cloned);
  EXPECT_TRUE(cloned.error().text().starts_with("git clone failed: ")) << cloned.error().text();
  // This is the deciding check. A clone through "touch" would fail even if the command had run, so
  // the error alone proves nothing.
  EXPECT_FALSE(fs::exists(marker));
}

TEST(SkillClone, TheCancelFlagStopsTheClone) {
  testing::TempDir dir;
  SkillFetchOptions options;
  // The flag is already set when the clone begins, so the result does not depend on timing. The
  // source is a real repository, which leaves the flag as the reason for the failure.
  options.cancel = std::make_shared<std::atomic<bool>>(true);
  testing::GitTestRepo repo;
  auto cloned = clone_skill_repo((repo / ".git").string(), options);
  ASSERT_FALSE(cloned);
  EXPECT_EQ(cloned.error().text(), "cancelled: the operator stopped the run.");
}

// Serves fixed answers from a loopback HTTPS server and supplies options that let the fetcher
// reach it. The path in the address selects the case to test.
class SkillDownload : public ::testing::Test {
 protected:
  SkillDownload()
      : server_({"skills.test"}, [this](const testing::TlsTestRequest& r) { return answer(r); }) {}

  testing::TlsTestResponse answer(const testing::TlsTestRequest& r) {
    if (r.target == "/exact") return {200, {}, padded_skill(kSkillSizeLimit), 0};
    if (r.target == "/over") return {200, {}, padded_skill(kSkillSizeLimit + 1), 0};
    // The text is empty and the size of 64 MiB is given in the last field. That is far beyond the
    // limit, so the client has to stop reading partway.
    if (r.target == "/endless") return {200, {}, "", 64ull << 20};
    if (r.target == "/to-http") return {302, {{"Location", "http://skills.test/exact"}}, "", 0};
    // The byte E9 is an accented letter in Latin-1, but on its own it is not valid UTF-8.
    if (r.target == "/latin1") return {200, {}, "---\nname: caf\xe9\n---\n", 0};
    // The name is present but holds only blanks, which must count as missing.
    if (r.target == "/nameless") return {200, {}, "---\nname: \"  \"\ndescription: x\n---\nbody\n", 0};
    if (r.target == "/bare") return {200, {}, "---\nname: Bare One\n---\n\n  body text  \n", 0};
    return {404, {}, "missing", 0};
  }

  // Fills a valid skill with "x" to exactly the given size. The filling is ASCII, so the text
  // stays valid UTF-8; a size below that of the front matter would cut into it.
  static std::string padded_skill(std::size_t size) {
    std::string text = skill_text("padded");
    text.resize(size, 'x');
    return text;
  }

  SkillFetchOptions options() const {
    SkillFetchOptions o;
    // Answers for the test host without a real lookup and fails for other names, so no test using
    // these options can leave the machine by name.
    o.web.resolver = [](const std::string& host, std::uint16_t) -> Result<std::vector<IpAddress>> {
      if (host == "skills.test") return std::vector<IpAddress>{*parse_ip_address("127.0.0.1")};
      return fail_text("not found");
    };
    o.web.disallowed = [](const IpAddress& a) {
      return !(!a.is_v6 && a.bytes[0] == 127) && is_disallowed_address(a);
    };
    // The server's certificate is trusted through this authority, so the TLS check stays on during
    // the tests.
    o.web.ca_pem = server_.ca_pem();
    return o;
  }

  std::string url(const std::string& path) const {
    return "https://skills.test:" + std::to_string(server_.port()) + path;
  }

  testing::TlsTestServer server_;
};

TEST_F(SkillDownload, SizeLimitStatusAndEncoding) {
  auto exact = fetch_skill_url(url("/exact"), options());
  ASSERT_TRUE(exact) << exact.error().text();
  // A body of exactly the limit is accepted whole, while "/over" is one byte longer and must fail.
  EXPECT_EQ(exact->size(), kSkillSizeLimit);

  struct Row {
    std::string path;
    std::string error;
  };
  const std::vector<Row> rows = {
      {"/over", "Skill content exceeds the size limit."},
      {"/endless", "Skill content exceeds the size limit."},
      {"/latin1", "Skill content is not valid UTF-8."},
      {"/nothing", "fetch failed: HTTP 404 Not Found"},
  };
  for (const Row& row : rows) {
    auto fetched = fetch_skill_url(url(row.path), options());
    ASSERT_FALSE(fetched) << row.path;
    EXPECT_EQ(fetched.error().text(), row.error) << row.path;
  }
  // The endless body was cut off by the client, long before its end.
  EXPECT_LT(server_.body_bytes_sent(), 8ull << 20);

  auto redirected = fetch_skill_url(url("/to-http"), options());
  ASSERT_FALSE(redirected);
  // Searched for within the message, as further text may surround it.
  EXPECT_NE(redirected.error().text().find("redirect target is not an allowed public HTTPS URL"),
            std::string::npos)
      << redirected.error().text();

  // Addresses that are not https never reach the network.
  for (const std::string source :
       {"http://skills.test/x", "HTTPS://skills.test/x", "/etc/passwd", "notes.md"}) {
    auto refused = fetch_skill_url(source, options());
    ASSERT_FALSE(refused) << source;
    EXPECT_EQ(refused.error().text(), "Only https:// skill URLs are allowed.") << source;
  }
  // The production policy refuses the loopback server.
  auto production = fetch_skill_url(url("/exact"));
  EXPECT_FALSE(production);
}

TEST_F(SkillDownload, PreviewAndInstallOfOneFile) {
  auto preview = preview_skill_source(url("/bare"), options());
  ASSERT_TRUE(preview) << preview.error().text();
  // The slug comes from the name, "Bare One" giving "bare-one". A missing description is shown as
  // empty, and the body loses its outer blanks.
  EXPECT_EQ(*preview, (SkillPreview{"bare-one", "Bare One", "", "body text", "url"}));

  auto nameless = preview_skill_source(url("/nameless"), options());
  ASSERT_FALSE(nameless);
  EXPECT_EQ(nameless.error().text(), "SKILL.md is missing a `name` frontmatter field.");

  testing::TempDir project;
  // The file that could be previewed above is refused here: installing requires a description,
  // previewing only a name.
  auto undescribed = install_skills_from_source(project.path(), url("/bare"), options());
  ASSERT_FALSE(undescribed);
  EXPECT_EQ(undescribed.error().text(), "SKILL.md is missing a `description` frontmatter field.");
  EXPECT_FALSE(fs::exists(project / ".mossvane/skills"));

  auto installed = install_skills_from_source(project.path(), url("/exact"), options());
  ASSERT_TRUE(installed) << installed.error().text();
  EXPECT_EQ(*installed, (std::vector<std::string>{"padded"}));
  // The size on disk equals the size served, so a file at the limit is neither cut nor extended
  // when it is written.
  EXPECT_EQ(fs::file_size(project / ".mossvane/skills/padded/SKILL.md"), kSkillSizeLimit);
}

}  // namespace
}  // namespace mossvane
