/*
 * Runs real exports, restores and scans for newer data on throwaway folder trees and compares
 * whole trees before and after. Machine plants a computer's files and turns them into an
 * ExportJob; restore_everything aims the finished backup at a second Machine, and snapshot gives
 * both sides as comparable maps. Failures come from a flipped byte, links, another user's
 * permissions, or FailingRenameOps passed in place of the real file operations. The scan tests
 * need likelier data, so first_start writes what the program seeds, worked_in adds the operator's
 * work on top, and named turns the scan's flags into one comparable string.
 */
#include "backup/backup_jobs.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>

#include "accounts/accounts.hpp"
#include "base/json.hpp"
#include "base/process.hpp"
#include "brain/bootstrap.hpp"
#include "base/time.hpp"
#include "brain/consolidate.hpp"
#include "brain/jobs.hpp"
#include "brain/maintenance_runner.hpp"
#include "brain/memory_scores.hpp"
#include "brain/scheduler.hpp"
#include "brain/skill_stats.hpp"
#include "file_contents.hpp"
#include "memory/edges.hpp"
#include "memory/store.hpp"
#include "roster/roster.hpp"
#include "settings/settings.hpp"
#include "skills/builtin_skills.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// Every entry under `root`: a file with its bytes, a folder with "/", a
// link with "->".
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  // A missing root and an empty folder both give an empty map, so a comparison of snapshots cannot
  // tell them apart. Tests that care whether a folder was created at all ask fs::exists as well.
  if (!fs::exists(root)) return out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), root).string();
    // The link test has to come first: is_directory follows links, so a link to a folder would
    // otherwise be recorded as a folder. The iterator does not descend into linked folders by
    // default, so nothing behind a link enters the map.
    if (it->is_symlink()) {
      out[rel] = "->";
    } else if (it->is_directory()) {
      // The trailing slash keeps a folder and a file of the same name distinct, and it gives empty
      // folders an entry of their own, so a folder left behind by a failed job shows up in a
      // comparison.
      out[rel + "/"] = "";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      out[rel] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return out;
}

// The codes follow the order named() spells out further down: 0 memory, 1 skills, 2 agents, 3
// artifacts, 4 progress. Tests leave a category out by dropping its code from this list.
std::vector<std::uint8_t> all_categories() { return {0, 1, 2, 3, 4}; }

// A computer's data: a configuration folder, a global brain and one
// project with a brain, all under one temporary folder.
struct Machine {
  // All the paths below are worked out from this folder on each call, so a Machine that was never
  // filled still gives valid target paths for a restore although nothing exists there yet.
  testing::TempDir dir;
  fs::path config() const { return dir / "config"; }
  fs::path global_brain() const { return dir / "global/.mossvane/brain"; }
  fs::path project() const { return dir / "work/my app"; }
  fs::path project_brain() const { return project() / ".mossvane/brain"; }

  // Plants one of everything a backup carries, mixed with things it must leave out: three .index
  // folders and a link. The contents are tiny but their numbers matter, since the round trip test
  // checks the manifest's counts against them. Calling it on two machines gives both the same
  // bytes.
  void fill() const {
    dir.write("config/settings.json", "{\"theme\": \"dusk\"}");
    dir.write("config/accounts.json", "{\"accounts\": []}");
    dir.write("config/personas.json", "[\"reviewer\"]");
    dir.write("config/themes/dusk.toml", "name = \"Dusk\"");
    dir.write("config/themes/extra/notes.txt", "n");
    dir.write("config/themes/extra/.index/cache", "c");
    dir.write("global/.mossvane/brain/brain.toml", "g");
    // A bare array here and an object with a "memories" key in the project below: both shapes have
    // to be counted, as 2 and 3, in the manifest's summaries.
    dir.write("global/.mossvane/brain/memories.json", "[{}, {}]");
    dir.write("global/.mossvane/brain/.index/vectors", "v");
    dir.write("global/.mossvane/brain/skills/lint/SKILL.md", "lint");
    dir.write("global/.mossvane/brain/skills/lint/.index/x", "x");
    dir.write("work/my app/.mossvane/brain/brain.toml", "p");
    dir.write("work/my app/.mossvane/brain/.gitignore", ".index/\n");
    dir.write("work/my app/.mossvane/brain/memories.json", "{\"memories\": [{}, {}, {}]}");
    dir.write("work/my app/.mossvane/brain/artifacts/plan.md", "plan");
    dir.write("work/my app/.mossvane/brain/agents.json", "[{}]");
    dir.write("work/my app/.mossvane/brain/quests.json", "[]");
    // The link sits inside an exported folder, so the copy has to skip it while walking. It does
    // add to the summary's last number, which is 2 for plan.md and linked.md.
    fs::create_symlink("/etc/hostname", project_brain() / "artifacts/linked.md");
  }

  ExportJob job(const fs::path& destination) const {
    ExportJob job;
    job.destination = destination;
    job.categories = all_categories();
    // The space in the name is deliberate: the manifest has to turn "my app" into the slug
    // "my-app", which names the folder in the backup and which restore_everything repeats by hand.
    job.projects = {{"my app", project(), project_brain()}};
    job.app_version = "0.2.10";
    job.machine = "workbench";
    job.created_display = "2026-07-06 21:04";
    // The same moment as the displayed time when that is read as UTC: 1783296000 is midnight on
    // 2026-07-06, and 21 hours 4 minutes add 75840 seconds. Tests of the scan replace it through
    // backup_of.
    job.created_epoch = 1783371840;
    job.settings_file = config() / "settings.json";
    job.accounts_file = config() / "accounts.json";
    job.themes_folder = config() / "themes";
    job.personas_file = config() / "personas.json";
    job.global_brain = global_brain();
    return job;
  }
};

// Ticks everything and maps the one slug that fill() leads to onto the target's brain. The
// original path stays empty and created_epoch stays 0; restore_of sets both for the tests that
// scan. Tests of a partial restore switch the flags off again afterwards.
RestoreJob restore_everything(const fs::path& backup, const Machine& to) {
  RestoreJob job;
  job.backup_folder = backup;
  job.categories = all_categories();
  job.projects = {{"my-app", to.project_brain()}};
  job.config_dir = to.config();
  job.global_brain = to.global_brain();
  job.restore_settings = job.restore_themes = job.restore_global_agents = job.restore_global_brain = true;
  job.restart = true;
  return job;
}

// The entries `snapshot` gives for the source, less what a backup never
// carries (".index" folders, links).
std::map<std::string, std::string> portable(std::map<std::string, std::string> tree) {
  // The search looks at the whole relative path, so an .index folder goes together with everything
  // beneath it. The record file is matched by its file name, which is empty for a folder entry
  // because its key ends in a slash.
  std::erase_if(tree, [](const auto& entry) {
    return entry.first.find(".index") != std::string::npos || entry.second == "->" ||
           fs::path(entry.first).filename() == kBackupRecordFileName;
  });
  return tree;
}

TEST(BackupRoundTrip, EverythingTickedComesBackByteForByteAndVerifies) {
  Machine from;
  from.fill();
  testing::TempDir out;
  const fs::path destination = out / "Mossvane Backup 2026-07-06 2104";
  auto done = export_backup(from.job(destination));
  ASSERT_TRUE(done) << done.error().text();
  EXPECT_EQ(done->destination, destination);
  // Only the finished folder is left beside the destination.
  EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()), 1);
  // The mode of the staging folder has to survive the rename to the final name: read, write and
  // search for the owner, and nothing for anyone else.
  EXPECT_EQ((fs::status(destination).permissions() & fs::perms::all), fs::perms::owner_all);

  const BackupManifest& m = done->manifest;
  EXPECT_TRUE(m.has_settings && m.has_themes && m.has_global_agents && m.has_global_brain);
  // Only dusk.toml counts as a theme. The extra folder's notes.txt is carried too, as the
  // comparison of the two configuration folders below shows, but it does not raise the number.
  EXPECT_EQ(m.theme_count, 1u);
  EXPECT_EQ(m.global_summary, (BrainSummary{2, 1, 0, 0}));
  ASSERT_EQ(m.projects.size(), 1u);
  EXPECT_EQ(m.projects[0].slug, "my-app");
  EXPECT_EQ(m.projects[0].summary, (BrainSummary{3, 0, 1, 2}));  // the link counts as an entry
  // The manifest returned in memory and the one parsed back from disk must be equal, so a field
  // that is filled in but not written, or written but not read, fails here.
  auto reread = read_backup_manifest(destination);
  ASSERT_TRUE(reread) << reread.error().text();
  EXPECT_EQ(*reread, m);

  const auto backup = snapshot(destination);
  for (const auto& [rel, bytes] : backup) {
    EXPECT_EQ(rel.find(".index"), std::string::npos) << rel;
    EXPECT_NE(bytes, "->") << rel;
  }
  EXPECT_EQ(backup.at("global/settings.json"), "{\"theme\": \"dusk\"}");
  EXPECT_EQ(backup.at("projects/my-app/brain/artifacts/plan.md"), "plan");

  // The digest list is checked by the sha256sum program rather than by the code that wrote it,
  // which proves the list is in the standard format. Its paths are relative, so the program must
  // run inside the backup folder; --strict turns a badly formed line into a failure as well.
  ProcessLaunch check;
  check.program = "sha256sum";
  check.args = {"--check", "--strict", "--quiet", kChecksumsFileName};
  check.working_dir = destination;
  auto ran = run_process(check);
  ASSERT_TRUE(ran) << ran.error().text();
  EXPECT_EQ(ran->status.exit_code, 0) << ran->stdout_bytes << ran->stderr_bytes;

  // This machine is not filled, so the import has to create every folder it writes into, the
  // project's own folder included.
  Machine to;
  auto report = import_backup(restore_everything(destination, to));
  ASSERT_TRUE(report) << report.error().text();
  EXPECT_TRUE(report->settings_restored && report->global_agents_restored && report->global_brain_restored);
  EXPECT_EQ(report->themes_restored, 1u);
  EXPECT_EQ(report->projects_restored, 1u);
  EXPECT_TRUE(report->restart);
  // Each computer keeps its own record of what it backed up and restored.
  EXPECT_EQ(portable(snapshot(to.config())), portable(snapshot(from.config())));
  EXPECT_TRUE(fs::exists(to.config() / kBackupRecordFileName));
  // Only the source side goes through portable(). The restored brain is compared as it stands, so
  // an .index folder, a link or any other extra entry in it would break the equality.
  EXPECT_EQ(snapshot(to.global_brain()), portable(snapshot(from.global_brain())));
  EXPECT_EQ(snapshot(to.project_brain()), portable(snapshot(from.project_brain())));
  // No staged or replaced copies are left behind.
  for (const auto& [rel, bytes] : snapshot(to.dir.path())) {
    EXPECT_EQ(rel.find(".restore-"), std::string::npos) << rel;
  }
}

// The skills a project installed (.mossvane/skills, beside its brain) go
// with the Skills category and come back to the project on restore; without
// that category they stay home.
TEST(BackupRoundTrip, InstalledSkillsTravelWithTheSkillsCategory) {
  struct Row {
    std::vector<std::uint8_t> categories;
    bool carried;
  };
  // The second row leaves out only code 1, so a skill that still travelled would have come in with
  // another category.
  for (const Row& row : {Row{all_categories(), true}, Row{{0, 2, 3, 4}, false}}) {
    SCOPED_TRACE(row.carried);
    Machine from;
    from.fill();
    from.dir.write("work/my app/.mossvane/skills/pytest-fix/SKILL.md", "---\nname: pytest-fix\n---\nRun it.");
    from.dir.write("work/my app/.mossvane/skills/pytest-fix/scripts/run.sh", "pytest -q\n");
    from.dir.write("work/my app/.mossvane/skills/_drafts/notes.md", "not a skill");
    testing::TempDir out;
    const fs::path destination = out / "backup";
    ExportJob job = from.job(destination);
    job.categories = row.categories;
    auto done = export_backup(job);
    ASSERT_TRUE(done) << done.error().text();
    ASSERT_EQ(done->manifest.projects.size(), 1u);
    // Two folders stand under skills, yet the count is 1: _drafts has no SKILL.md and is not
    // counted as a skill. It still travels, which the comparison of the two installed folders
    // proves further down.
    EXPECT_EQ(done->manifest.projects[0].summary.skills, row.carried ? 1u : 0u);
    // In the backup the installed skills lie beside the project's brain folder and not inside it,
    // the same arrangement as under .mossvane at home.
    EXPECT_EQ(fs::exists(destination / "projects/my-app/skills/pytest-fix/SKILL.md"), row.carried);

    Machine to;
    RestoreJob restore = restore_everything(destination, to);
    restore.categories = row.categories;
    auto report = import_backup(restore);
    ASSERT_TRUE(report) << report.error().text();
    const fs::path installed_from = from.project() / ".mossvane/skills";
    const fs::path installed_to = to.project() / ".mossvane/skills";
    if (row.carried) {
      EXPECT_EQ(snapshot(installed_to), snapshot(installed_from));
    } else {
      EXPECT_FALSE(fs::exists(installed_to));
    }
  }
}

TEST(BackupExport, EdgeCasesOfWhatTravels) {
  // The setup step runs after the job is built and before the export. A job holds paths and no
  // contents, so a setup may either delete files the job names or change the job itself.
  struct Case {
    std::string label;
    std::function<void(const Machine&, ExportJob&)> setup;
    std::function<void(const BackupManifest&, const std::map<std::string, std::string>&)> check;
  };
  const std::vector<Case> cases = {
      {"themes only, empty",
       [](const Machine& m, ExportJob& job) {
         fs::remove_all(m.config() / "themes");
         fs::create_directories(m.config() / "themes");
         // Replaces the whole job and keeps only the destination, so every part except the themes
         // is absent. Reading job.destination here is sound because the new value is complete
         // before it is assigned.
         job = ExportJob{.destination = job.destination, .themes_folder = m.config() / "themes"};
       },
       [](const BackupManifest& man, const std::map<std::string, std::string>& tree) {
         // An existing but empty themes folder is still created in the backup, while the manifest
         // says there are no themes. The exact tree below allows nothing beyond the two folders,
         // the manifest and the digest list.
         EXPECT_FALSE(man.has_themes);
         EXPECT_EQ(man.theme_count, 0u);
         EXPECT_FALSE(man.has_settings || man.has_global_agents || man.has_global_brain);
         EXPECT_TRUE(man.projects.empty());
         EXPECT_EQ(tree,
                   (std::map<std::string, std::string>{{"global/", ""},
                                                       {"global/themes/", ""},
                                                       {"manifest.json", tree.at("manifest.json")},
                                                       {"checksums.sha256", tree.at("checksums.sha256")}}));
       }},
      {"no settings.json", [](const Machine& m, ExportJob&) { fs::remove(m.config() / "settings.json"); },
       [](const BackupManifest& man, const std::map<std::string, std::string>& tree) {
         EXPECT_FALSE(man.has_settings);
         EXPECT_FALSE(tree.contains("global/settings.json"));
         // The accounts file exists and the job names it, but it travels only together with the
         // settings: with settings.json gone, neither file is in the backup.
         EXPECT_FALSE(tree.contains("global/accounts.json"));
       }},
      {"personas only with Agents",
       [](const Machine&, ExportJob& job) {
         // Leaves out code 2. The Agents category governs two places at once, the global
         // personas.json and each project's agents.json, and both must be missing from the backup.
         job.categories = {0, 1, 3, 4};
       },
       [](const BackupManifest& man, const std::map<std::string, std::string>& tree) {
         EXPECT_FALSE(man.has_global_agents);
         EXPECT_FALSE(tree.contains("global/personas.json"));
         EXPECT_FALSE(tree.contains("projects/my-app/brain/agents.json"));
         EXPECT_EQ(man.categories, (std::vector<std::string>{"memory", "skills", "artifacts", "progress"}));
       }},
      {"a deleted project", [](const Machine& m, ExportJob&) { fs::remove_all(m.project_brain()); },
       [](const BackupManifest& man, const std::map<std::string, std::string>& tree) {
         // A project whose brain is gone is passed over without an error: it gets no manifest
         // entry, and not even an empty projects folder is made.
         EXPECT_TRUE(man.projects.empty());
         EXPECT_FALSE(tree.contains("projects/"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Machine m;
    m.fill();
    testing::TempDir out;
    ExportJob job = m.job(out / "b");
    c.setup(m, job);
    auto done = export_backup(job);
    ASSERT_TRUE(done) << done.error().text();
    c.check(done->manifest, snapshot(out / "b"));
  }
}

TEST(BackupExport, AnExistingDestinationIsRefusedAndLeftAlone) {
  Machine m;
  m.fill();
  testing::TempDir out;
  out.write("b/mine.txt", "mine");
  auto done = export_backup(m.job(out / "b"));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().text(), (out / "b").string() + " already exists.");
  // The snapshot covers the parent folder, so it proves two things: the user's file inside the
  // existing folder is untouched, and no hidden staging folder was left beside it.
  EXPECT_EQ(snapshot(out.path()), (std::map<std::string, std::string>{{"b/", ""}, {"b/mine.txt", "mine"}}));
}

constexpr const char* kReadOnlyDirVar = "MOSSVANE_BACKUP_READ_ONLY_DIR";

// Permission bits stop only a user other than root: the export runs in this
// program again under the "nobody" ids.
TEST(BackupExport, AReadOnlyDestinationFailsAndLeavesNothing) {
  // Root passes the ordinary permission checks, so the failure cannot be provoked while staying
  // root, and only root may switch to another user. Without either condition the test is skipped
  // and does not fail.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to another user";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
  // The modes are set explicitly so that the umask has no say. The other user must be able to
  // reach and read the theme, while "out" belongs to root with mode 0755: it can be entered and
  // listed, but nothing can be created in it.
  testing::TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  dir.write("themes/dusk.toml", "d");
  fs::create_directories(dir / "out");
  ::chmod((dir / "themes").c_str(), 0755);
  ::chmod((dir / "themes/dusk.toml").c_str(), 0644);
  ::chmod((dir / "out").c_str(), 0755);
  ProcessLaunch child;
  child.program = "/usr/bin/setpriv";
  // Starts this same program as user and group 65534 and drops the extra groups, which could
  // otherwise still grant access. The filter picks the one disabled test, and such a test runs
  // only with the flag that allows disabled tests.
  child.args = {"--reuid=65534",
                "--regid=65534",
                "--clear-groups",
                fs::read_symlink("/proc/self/exe").string(),
                "--gtest_also_run_disabled_tests",
                "--gtest_filter=BackupExport.DISABLED_ExportAsAnotherUser"};
  child.set_env = {{kReadOnlyDirVar, dir.path().string()}};
  auto ran = run_process(child);
  ASSERT_TRUE(ran) << ran.error().text();
  // Codes 126 and 127 are the usual answers for a program that cannot be run or is not found, for
  // example when the build folder is closed to other users. Googletest reports failed checks on
  // standard output, so looking for the message on standard error does not turn a real failure
  // into a skip.
  if (ran->status.exit_code == 126 || ran->status.exit_code == 127 ||
      ran->stderr_bytes.find("Permission denied") != std::string::npos) {
    GTEST_SKIP() << "the test program cannot run as nobody: " << ran->stderr_bytes;
  }
  EXPECT_EQ(ran->status.exit_code, 0) << ran->stdout_bytes << ran->stderr_bytes;
  // An exit code of 0 is not enough: googletest also returns it when the filter matches nothing or
  // the test skips itself. Only the line naming one passed test shows that the child's checks ran.
  EXPECT_NE(ran->stdout_bytes.find("[  PASSED  ] 1 test."), std::string::npos) << ran->stdout_bytes;
  // Looked at by the parent, which as root sees everything: neither the finished folder nor a
  // hidden staging folder may be there.
  EXPECT_TRUE(fs::is_empty(dir / "out"));
}

// The prefix keeps it out of ordinary runs. If someone runs disabled tests by hand, the missing
// environment variable makes it skip, since the folder is prepared only by the parent test.
TEST(BackupExport, DISABLED_ExportAsAnotherUser) {
  const char* dir_text = std::getenv(kReadOnlyDirVar);
  if (!dir_text) GTEST_SKIP() << "runs only as the child of AReadOnlyDestinationFailsAndLeavesNothing";
  // Proves the switch of user took effect. As root the export would succeed and the checks below
  // would fail for a misleading reason.
  ASSERT_NE(::geteuid(), 0u);
  const fs::path dir(dir_text);
  ExportJob job{.destination = dir / "out/Mossvane Backup", .themes_folder = dir / "themes"};
  auto done = export_backup(job);
  ASSERT_FALSE(done);
  EXPECT_NE(done.error().text().find("Permission denied"), std::string::npos) << done.error().text();
  EXPECT_FALSE(fs::exists(dir / "out/Mossvane Backup"));
}

// A backup of `m` with everything in it, made once per test.
fs::path make_backup(const Machine& m, const testing::TempDir& out) {
  // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
  // function that returns one. After a failed export the path is still returned, and the caller's
  // own checks then fail too.
  auto done = export_backup(m.job(out / "b"));
  EXPECT_TRUE(done) << done.error().text();
  return out / "b";
}

TEST(BackupRestore, EdgeCasesOfWhatComesBack) {
  Machine from;
  from.fill();
  testing::TempDir out;
  const fs::path backup = make_backup(from, out);

  {
    SCOPED_TRACE("a project whose folder in the backup lacks its brain");
    Machine to;
    testing::TempDir copy;
    // Works on a copy because the cases that follow restore from the same backup and need it
    // whole.
    fs::copy(backup, copy / "b", fs::copy_options::recursive);
    fs::remove_all(copy / "b/projects/my-app/brain");
    RestoreJob job = restore_everything(copy / "b", to);
    // The list still names the brain's files: they are not used, so the
    // backup is not damaged for this restore.
    job.projects = {{"my-app", to.project_brain()}};
    job.restore_settings = job.restore_themes = job.restore_global_agents = job.restore_global_brain = false;
    auto report = import_backup(job);
    // The digest list names files of this project's brain that are no longer in the folder, and
    // the project is among those to restore, so the import is refused as damaged.
    ASSERT_FALSE(report);
    EXPECT_NE(report.error().text().find("the backup is damaged: "), std::string::npos);
    // Without the list the project is passed over and not counted.
    fs::remove(copy / "b" / kChecksumsFileName);
    // The same job with the list gone: there is nothing to compare with, so a missing brain is no
    // error. The report counts 0 projects, and the target's folder is not even created.
    report = import_backup(job);
    ASSERT_TRUE(report) << report.error().text();
    EXPECT_EQ(report->projects_restored, 0u);
    EXPECT_FALSE(fs::exists(to.project()));
  }
  {
    SCOPED_TRACE("a target without .mossvane, memory over a larger brain");
    Machine to;
    to.dir.write("work/my app/readme.md", "r");
    RestoreJob job = restore_everything(backup, to);
    job.categories = {0};
    job.restore_settings = job.restore_themes = job.restore_global_agents = job.restore_global_brain = false;
    ASSERT_TRUE(import_backup(job));
    EXPECT_EQ(to.dir.read("work/my app/.mossvane/brain/memories.json"), "{\"memories\": [{}, {}, {}]}");
    // Only memory was asked for, so the backup's artifacts stay out although they are available.
    EXPECT_FALSE(fs::exists(to.project_brain() / "artifacts"));

    // Five memories here against three in the backup. The file is replaced as a whole and not
    // merged, so three remain, while artifacts are restored file by file: plan.md is added and the
    // local notes.md stays.
    to.dir.write("work/my app/.mossvane/brain/memories.json", "[{}, {}, {}, {}, {}]");
    to.dir.write("work/my app/.mossvane/brain/artifacts/notes.md", "local");
    job.categories = {0, 3};
    ASSERT_TRUE(import_backup(job));
    EXPECT_EQ(to.dir.read("work/my app/.mossvane/brain/memories.json"), "{\"memories\": [{}, {}, {}]}");
    EXPECT_EQ(to.dir.read("work/my app/.mossvane/brain/artifacts/notes.md"), "local");
    EXPECT_EQ(to.dir.read("work/my app/.mossvane/brain/artifacts/plan.md"), "plan");
  }
  {
    SCOPED_TRACE("a target whose .mossvane is a link");
    Machine to;
    fs::create_directories(to.dir / "elsewhere");
    fs::create_directories(to.project());
    fs::create_symlink(to.dir / "elsewhere", to.project() / ".mossvane");
    RestoreJob job = restore_everything(backup, to);
    auto report = import_backup(job);
    ASSERT_FALSE(report);
    // Nothing may be written through the link. The configuration folder is checked as well because
    // one refused project must stop the whole restore, including parts that have nothing to do
    // with that project.
    EXPECT_TRUE(fs::is_empty(to.dir / "elsewhere"));
    EXPECT_FALSE(fs::exists(to.config()));
  }
  {
    SCOPED_TRACE("a slug leading out of the backup");
    Machine to;
    RestoreJob job = restore_everything(backup, to);
    // A slug is joined to the backup's path, so one with ".." in it could name a folder outside
    // the place for projects. The whole restore is refused, and the settings are not written
    // either.
    job.projects = {{"../b", to.project_brain()}};
    EXPECT_FALSE(import_backup(job));
    EXPECT_FALSE(fs::exists(to.config()));
  }
}

TEST(BackupRestore, AFlippedByteRefusesTheRestoreWithNothingReplaced) {
  Machine from;
  from.fill();
  testing::TempDir out;
  const fs::path backup = make_backup(from, out);
  const fs::path victim = backup / "projects/my-app/brain/artifacts/plan.md";
  {
    // Opening for both reading and writing keeps the file's contents. One byte changes, "plan" to
    // "Plan", so the length stays the same and only the digest can tell the difference.
    std::fstream f(victim, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(0);
    f.put('P');
  }
  Machine to;
  to.fill();
  const auto before = snapshot(to.dir.path());
  auto report = import_backup(restore_everything(backup, to));
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().text(), "the backup is damaged: " + victim.string());
  // The comparison is exact, with no allowance for a lock file as in the test of a failure
  // halfway. The check of the backup therefore has to finish before anything is created on the
  // target side.
  EXPECT_EQ(snapshot(to.dir.path()), before);
}

// Real system calls, except that the n-th rename fails.
class FailingRenameOps : public FileOps {
 public:
  // Calls are counted from 1, and the counter rises before the comparison, so -1 matches no call
  // and means that no rename fails.
  explicit FailingRenameOps(int fail_at) : fail_at_(fail_at) {}
  Result<int> open_exclusive(const fs::path& path, mode_t mode) override {
    return real_file_ops().open_exclusive(path, mode);
  }
  Status write_all(int fd, std::string_view bytes) override {
    // A second way to fail, for the staging phase: the chosen write reports a full disk without
    // writing anything. Every other call goes straight to the real operations, so files are really
    // created and have to be really cleaned up.
    if (++writes == fail_write_at) return errno_error(ENOSPC);
    return real_file_ops().write_all(fd, bytes);
  }
  Status set_mode(int fd, mode_t mode) override { return real_file_ops().set_mode(fd, mode); }
  Status sync(int fd) override { return real_file_ops().sync(fd); }
  Status close(int fd) override { return real_file_ops().close(fd); }
  Status rename(const fs::path& from, const fs::path& to) override {
    // Compares for equality, so exactly one rename fails and later ones would succeed. The failed
    // call is counted too, which lets the test read afterwards how far the swap got.
    if (++renames == fail_at_) return errno_error(EIO);
    return real_file_ops().rename(from, to);
  }
  Status unlink(const fs::path& path) override { return real_file_ops().unlink(path); }
  Status sync_dir(const fs::path& dir) override { return real_file_ops().sync_dir(dir); }
  Status create_directories(const fs::path& dir) override { return real_file_ops().create_directories(dir); }
  Result<mode_t> file_mode(const fs::path& path) override { return real_file_ops().file_mode(path); }
  Result<std::string> read_file(const fs::path& path) override { return real_file_ops().read_file(path); }

  int renames = 0;
  int writes = 0;
  int fail_write_at = -1;

 private:
  int fail_at_;
};

TEST(BackupRestore, AFailureHalfwayLeavesEveryDestinationAsItWas) {
  Machine from;
  from.fill();
  testing::TempDir out;
  const fs::path backup = make_backup(from, out);
  for (bool in_staging : {true, false}) {
    SCOPED_TRACE(in_staging ? "while staging" : "while swapping");
    Machine to;
    to.fill();
    // After fill() both machines hold the same bytes, so a restored file that was not put back
    // would go unnoticed. These two local versions differ from the backup's and make a missed one
    // visible.
    to.dir.write("config/themes/dusk.toml", "local dusk");
    to.dir.write("work/my app/.mossvane/brain/memories.json", "[]");
    const auto before = snapshot(to.dir.path());
    FailingRenameOps ops(in_staging ? -1 : 6);
    if (in_staging) ops.fail_write_at = 5;
    auto report = import_backup(restore_everything(backup, to), ops);
    ASSERT_FALSE(report);
    if (!in_staging) {
      // The sixth rename fails and the count stays at 6, so no further rename is asked of these
      // operations. Putting the replaced files back therefore has to work without FileOps::rename.
      EXPECT_EQ(ops.renames, 6);
    }
    // The lock file of the brain lock may appear; nothing else changes.
    auto after = snapshot(to.dir.path());
    std::erase_if(after, [](const auto& e) { return e.first.ends_with("brain.write.lock"); });
    EXPECT_EQ(after, before);
  }
}

// Builds the text of an accounts store with one account for each pair, in the order given. An
// address, if passed, is set on all of them; without one the account's default stays.
std::string accounts_store(const std::vector<std::pair<std::string, std::string>>& id_provider,
                           const char* base_url = nullptr) {
  std::vector<Account> accounts;
  for (const auto& [id, provider] : id_provider) {
    Account a;
    a.id = id;
    a.provider = provider;
    a.label = provider;
    if (base_url) a.base_url = base_url;
    accounts.push_back(a);
  }
  return serialize_accounts(accounts);
}

TEST(BackupRestore, AnAccountIdTakenHereByAnotherProviderGetsANewOne) {
  Machine from;
  from.fill();
  // The first id looks like one provider's but belongs to another, which shows that accounts are
  // compared by their provider field and not by how the id is spelled. The second is the same on
  // both machines and must keep its id.
  from.dir.write("config/accounts.json", accounts_store({{"openai-1", "anthropic"}, {"local-1", "ollama"}}));
  testing::TempDir out;
  const fs::path backup = make_backup(from, out);
  Machine to;
  to.dir.write("config/accounts.json", accounts_store({{"openai-1", "openai"}, {"local-1", "ollama"}}));
  RestoreJob job = restore_everything(backup, to);
  auto report = import_backup(job);
  ASSERT_TRUE(report) << report.error().text();
  auto restored = read_accounts_file(to.config() / "accounts.json");
  ASSERT_TRUE(restored) << restored.error().text();
  ASSERT_EQ(restored->size(), 2u);
  EXPECT_EQ((*restored)[0].provider, "anthropic");
  EXPECT_NE((*restored)[0].id, "openai-1");
  // The fresh id is built from the restored account's own provider, and the accounts keep their
  // order, so the entries can be checked by position.
  EXPECT_TRUE((*restored)[0].id.starts_with("anthropic-")) << (*restored)[0].id;
  EXPECT_EQ((*restored)[1].id, "local-1");  // same provider and address: the same account

  // Another address under the same id is another account too; text that is
  // not a store passes unchanged.
  to.dir.write("here.json", accounts_store({{"x", "ollama"}}, "http://127.0.0.1:11434"));
  auto moved = parse_accounts(
      restored_accounts_text(accounts_store({{"x", "ollama"}}, "http://gpu:11434"), to.dir / "here.json"));
  ASSERT_TRUE(moved);
  EXPECT_NE((*moved)[0].id, "x");
  EXPECT_EQ(restored_accounts_text("not json", to.dir / "here.json"), "not json");
}

TEST(BackupRestore, ARestoredAccountNeverTakesAKeyStoredForAnother) {
  testing::TempDir to;
  std::set<std::string> keys = {"gone-1", "openai-1"};
  std::vector<std::string> asked;
  // Stands in for the real key store, so the test does not depend on the keys of the computer it
  // runs on. It also notes every id asked about, in order.
  const StoredKeyCheck stored = [&](std::string_view id) {
    asked.emplace_back(id);
    return keys.contains(std::string(id));
  };
  struct Case {
    const char* local;  // the local file's text; nullptr: no file
    const char* id;
    bool keeps_id;
  };
  const std::string same_here = accounts_store({{"openai-1", "openai"}});
  const Case cases[] = {
      {nullptr, "fresh-1", true},             // nothing stored under it
      {nullptr, "gone-1", false},             // a removed account's key
      {same_here.c_str(), "openai-1", true},  // the same account: its own key
      {"{ broken", "openai-1", false},        // unreadable here: the key may be another's
      {"{ broken", "fresh-1", true},
  };
  for (const Case& c : cases) {
    const fs::path local = to.path() / "here.json";
    // The file of the previous case has to go first, because a case without local text means that
    // there is no file at all.
    fs::remove(local);
    if (c.local) to.write("here.json", c.local);
    asked.clear();
    auto out = parse_accounts(restored_accounts_text(accounts_store({{c.id, "openai"}}), local, stored));
    ASSERT_TRUE(out) << c.id;
    ASSERT_EQ(out->size(), 1u);
    EXPECT_EQ((*out)[0].id == c.id, c.keeps_id) << c.id << " " << (c.local ? c.local : "(none)");
    if (!c.keeps_id) {
      EXPECT_FALSE(keys.contains((*out)[0].id)) << "the new id has no key";
      // The last id asked about is the one chosen: the search stops at the first fresh id that has
      // no key.
      EXPECT_EQ(asked.back(), (*out)[0].id) << "the new id was looked up first";
    }
  }

  // Fresh ids that have a key stored are passed over.
  int draws = 0;
  // The old id answers at once and is not counted, because || skips the right side. For fresh ids
  // the counter goes 1, 2, 3: the first two are reported as taken and the third is free, so at
  // least three must have been tried.
  const StoredKeyCheck busy = [&](std::string_view id) { return id == "gone-1" || ++draws < 3; };
  auto out = parse_accounts(
      restored_accounts_text(accounts_store({{"gone-1", "openai"}}), to.path() / "none.json", busy));
  ASSERT_TRUE(out);
  EXPECT_NE((*out)[0].id, "gone-1");
  EXPECT_GE(draws, 3);
}

// ---- data changed here after the backup ------------------------------------

constexpr std::uint64_t kDay = 86'400;

std::uint64_t now_epoch() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

// A built-in theme as the program seeds it, and the check the window gives
// the scan for it.
constexpr std::string_view kSeededTheme = "label = \"Hacker\"\nbackground = \"#000000\"\n";
bool seeded_theme(std::string_view rel, std::string_view bytes) {
  // Both the path and the bytes have to match. A hacker.toml that the operator edited is thus no
  // longer a seeded file, which one of the cases below relies on.
  return rel == "themes/hacker.toml" && bytes == kSeededTheme;
}

std::string settings_text(const Settings& s) {
  auto text = serialize_settings(s);
  EXPECT_TRUE(text) << text.error().text();
  return text.value_or("");
}

// What the program writes by itself on a first start that opens the
// project: fresh settings (with their bookkeeping filled in), the built-in
// theme, and the project's first open (the default team, the built-in
// skills and their statistics, the runbook and memory of the first-open
// scan and the health pass after it).
void first_start(const Machine& m) {
  // Leaves the theme and the other choices at their defaults and fills in only bookkeeping fields.
  // The room is made from the temporary folder's name, so two machines never hold the same
  // settings bytes, and the scan has to see past that difference.
  Settings s = default_settings();
  s.recents = {m.project()};
  s.last_workspace = m.project();
  s.remote_relay_room = "room-" + m.dir.path().filename().string();
  s.onboarding_done = true;
  s.last_seen_version = "0.2.10";
  m.dir.write("config/settings.json", settings_text(s));
  m.dir.write("config/themes/hacker.toml", std::string(kSeededTheme));
  // An ASSERT leaves only this function and not the test that called it. Callers therefore wrap
  // the call in ASSERT_NO_FATAL_FAILURE, or they would go on with a half-made machine.
  ASSERT_TRUE(ensure_default_roster(m.project()));
  for (const BuiltinSkill& skill : builtin_skills()) {
    m.dir.write("work/my app/.mossvane/skills/" + std::string(skill.name) + "/SKILL.md",
                skill_file_text(skill));
  }
  (void)run_first_open_scan_job(m.project(), std::nullopt, [](const fs::path&) {
    // A fixed description of the project in place of a real look at the folder, so each machine's
    // scan starts from the same input.
    ProjectSnapshot snapshot;
    snapshot.name = "my app";
    snapshot.setup_docs = {{"README.md", "project readme"}};
    return snapshot;
  });
  (void)sync_skill_stats(m.project());
  // The results of the scan and of the statistics are dropped above, so these two checks make sure
  // the first open really wrote its files. Without them the scan tests could pass on an almost
  // empty brain.
  ASSERT_TRUE(fs::exists(m.project_brain() / "memories.json"));
  ASSERT_TRUE(fs::exists(m.project_brain() / "artifacts.json"));
}

MemoryRecord worked_memory(std::string id, std::uint32_t recalls, std::uint32_t outcomes,
                           std::optional<std::uint8_t> pin) {
  // The dates are fixed so that two calls with the same arguments give equal records. The upkeep
  // test, where age matters, overwrites them with dates relative to now.
  MemoryRecord m;
  m.id = std::move(id);
  m.kind = MemoryKind::Fact;
  m.text = m.summary = "What the operator learnt: " + m.id;
  m.created_at = m.updated_at = m.valid_from = "2026-06-01T00:00:00.000Z";
  m.recall_count = recalls;
  m.outcome_count = outcomes;
  m.salience = pin;
  return m;
}

// The same machine after months of work: the first start, then the
// operator's own settings, theme, memories of different strengths and their
// links, a custom agent, a mission and a memory in the global brain.
void worked_in(const Machine& m) {
  // The order matters: first_start comes first, and the saves below then replace its settings,
  // memories and team. The built-in theme and skills are not touched again, so a worked-in machine
  // still holds them as seeded.
  first_start(m);
  Settings s = default_settings();
  s.theme = "dusk";
  s.recents = {m.project()};
  s.last_workspace = m.project();
  m.dir.write("config/settings.json", settings_text(s));
  m.dir.write("config/themes/dusk.toml", "label = \"Dusk\"\n");
  ASSERT_TRUE(save_project_memories(
      m.project(), {worked_memory("mem_a", 1, 0, std::nullopt), worked_memory("mem_b", 4, 1, std::nullopt),
                    worked_memory("mem_c", 2, 2, std::uint8_t{2})}));
  ASSERT_TRUE(save_memory_edges(
      m.project(), {{"mem_a", "mem_b", EdgeRelation::RelatedTo, 1.0f, "2026-06-02T00:00:00.000Z"}}));
  auto team = default_team();
  // One changed name is enough to make this team differ from the default one. The case that saves
  // the default team again depends on that difference.
  team.front().display_name = "Lead of the night shift";
  ASSERT_TRUE(save_agent_roster(m.project(), team));
  m.dir.write("work/my app/.mossvane/brain/quests.json", "{\"schemaVersion\":1,\"quests\":[]}\n");
  // The 3 matches the three project memories saved above. The state is written for this project
  // only, which is why a backup of this machine holds exactly one such file.
  ASSERT_TRUE(save_maintenance_state(m.project(), MaintenanceState{"2026-06-03T00:00:00.000Z", 3}));
  // The folder above .mossvane is passed, so the record lands in the brain that global_brain()
  // names and is exported as the global brain.
  ASSERT_TRUE(save_project_memories(m.dir / "global", {worked_memory("mem_global", 3, 0, std::nullopt)}));
}

fs::path backup_of(const Machine& m, const fs::path& destination, std::uint64_t created) {
  ExportJob job = m.job(destination);
  // Only the stated creation time is moved. The export itself happens now, so the files on disk
  // are newer than the backup claims to be, which is the situation the scan has to judge by
  // content.
  job.created_epoch = created;
  auto done = export_backup(job);
  EXPECT_TRUE(done) << done.error().text();
  return destination;
}

RestoreJob restore_of(const fs::path& backup, const Machine& to, std::uint64_t created) {
  RestoreJob job = restore_everything(backup, to);
  job.created_epoch = created;
  job.projects.front().original_path = "/gone/my app";
  return job;
}

// The ticked parts the scan names, as words, for readable failures.
std::string named(const NewerData& n) {
  // The order is fixed: global parts, then categories, then one word for each project concerned. A
  // changed project memory sets two flags and reads "memory project"; an empty string means that
  // no flag is set.
  std::string out;
  const auto add = [&](bool on, const char* word) {
    if (on) out += std::string(out.empty() ? "" : " ") + word;
  };
  add(n.settings, "settings");
  add(n.themes, "themes");
  add(n.global_agents, "personas");
  add(n.global_brain, "global-brain");
  static constexpr const char* kCategories[] = {"memory", "skills", "agents", "artifacts", "progress"};
  for (std::size_t i = 0; i < n.categories.size(); ++i) add(n.categories[i], kCategories[i]);
  for (bool p : n.projects) add(p, "project");
  return out;
}

TEST(BackupChangedHere, AFreshProfileHoldsNothingToAskAboutWhateverItsFileTimes) {
  Machine from;
  ASSERT_NO_FATAL_FAILURE(worked_in(from));
  testing::TempDir out;
  // Made yesterday: everything the new profile wrote is newer.
  const std::uint64_t created = now_epoch() - kDay;
  const fs::path backup = backup_of(from, out / "b", created);

  Machine to;
  ASSERT_NO_FATAL_FAILURE(first_start(to));
  RestoreJob job = restore_of(backup, to, created);
  // Every file on the new machine is younger than the backup and many differ from it, yet the
  // restore need not ask: all of it was written by first_start and none by an operator.
  EXPECT_EQ(named(scan_newer_data(job, seeded_theme)), "");

  // Restored, the same backup again finds nothing either, nor after the
  // program went on by itself: the brain's derived edges made anew, the
  // settings' bookkeeping rewritten.
  ASSERT_TRUE(import_backup(job));
  EXPECT_EQ(named(scan_newer_data(job, seeded_theme)), "");
  (void)run_brain_consolidation(to.project());
  // Starts from the settings just restored and changes only the open tab and the room, so the
  // file's bytes differ while no choice of the operator's does.
  Settings s =
      deserialize_settings(*parse_json(testing::file_contents(to.config() / "settings.json"))).value();
  s.tab = SidebarTab::Memory;
  s.remote_relay_room = "another-room";
  to.dir.write("config/settings.json", settings_text(s));
  EXPECT_EQ(named(scan_newer_data(job, seeded_theme)), "");
  // What the program seeds is only recognised as such by what it holds.
  EXPECT_EQ(named(scan_newer_data(job, {})), "");
}

TEST(BackupChangedHere, WhatTheOperatorChangedAfterTheBackupIsNamed) {
  struct Case {
    const char* what;
    std::function<void(const Machine&)> change;
    const char* named;
  };
  const std::vector<Case> cases = {
      {"a setting",
       [](const Machine& m) {
         Settings s = default_settings();
         // Neither the backup's theme nor the default. The settings also lose the recent folders
         // here, but the changed theme is what makes this the operator's change.
         s.theme = "vim";
         m.dir.write("config/settings.json", settings_text(s));
       },
       "settings"},
      {"a theme of the operator's",
       [](const Machine& m) { m.dir.write("config/themes/dusk.toml", "label = \"Dusker\"\n"); }, "themes"},
      {"a built-in theme edited",
       [](const Machine& m) { m.dir.write("config/themes/hacker.toml", "label = \"Mine\"\n"); }, "themes"},
      {"a memory recalled once more",
       [](const Machine& m) {
         auto memories = load_project_memories(m.project()).value();
         memories.front().recall_count += 1;
         ASSERT_TRUE(save_project_memories(m.project(), memories));
       },
       "memory project"},
      {"a link of the operator's",
       [](const Machine& m) {
         // Saves a set of links without the one worked_in made. Links have no word of their own in
         // the result; they belong to the memory category.
         ASSERT_TRUE(save_memory_edges(
             m.project(), {{"mem_b", "mem_c", EdgeRelation::RelatedTo, 1.0f, "2026-06-03T00:00:00.000Z"}}));
       },
       "memory project"},
      {"a skill rewritten",
       [](const Machine& m) {
         m.dir.write("work/my app/.mossvane/skills/fix-test/SKILL.md", "---\nname: fix-test\n---\nmine\n");
       },
       "skills project"},
      {"the team", [](const Machine& m) { ASSERT_TRUE(save_agent_roster(m.project(), default_team())); },
       "agents project"},
      {"a mission",
       [](const Machine& m) {
         m.dir.write("work/my app/.mossvane/brain/quests.json", "{\"schemaVersion\":1,\"quests\":[{}]}\n");
       },
       "progress project"},
      {"the global brain",
       [](const Machine& m) {
         // The memory category is named along with the global brain, but no project is: the
         // category flags cover both kinds of brain, while the project flags stay with the job's
         // projects.
         ASSERT_TRUE(
             save_project_memories(m.dir / "global", {worked_memory("mem_other", 1, 0, std::nullopt)}));
       },
       "global-brain memory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The operator's own machine: backed up, then changed.
    Machine m;
    ASSERT_NO_FATAL_FAILURE(worked_in(m));
    testing::TempDir out;
    const std::uint64_t created = now_epoch() - kDay;
    const fs::path backup = backup_of(m, out / "b", created);
    const RestoreJob job = restore_of(backup, m, created);
    // Guards against a false pass: with nothing changed the scan must be silent, so whatever it
    // names after the change was caused by that change.
    EXPECT_EQ(named(scan_newer_data(job, seeded_theme)), "") << "nothing changed yet";
    ASSERT_NO_FATAL_FAILURE(c.change(m));
    EXPECT_EQ(named(scan_newer_data(job, seeded_theme)), c.named);
  }
}

TEST(BackupChangedHere, OnlyABackupOlderThanWhatIsHereAsks) {
  Machine from;
  ASSERT_NO_FATAL_FAILURE(worked_in(from));
  testing::TempDir out;
  // Two days ago and one day ago; the names only stand for earlier and later. Both exports really
  // run now, so the order rests on the stated times alone.
  const std::uint64_t monday = now_epoch() - 2 * kDay;
  const std::uint64_t tuesday = monday + kDay;
  const fs::path older = backup_of(from, out / "monday", monday);
  auto memories = load_project_memories(from.project()).value();
  memories.front().outcome_count += 1;
  ASSERT_TRUE(save_project_memories(from.project(), memories));
  const fs::path newer = backup_of(from, out / "tuesday", tuesday);
  // Where both were made, Tuesday's content is what stands here.
  EXPECT_EQ(named(scan_newer_data(restore_of(newer, from, tuesday), seeded_theme)), "");
  // The file here is what Tuesday's backup was made of. That is known content, but noted with a
  // time later than Monday's, so going back to Monday would lose something and is named.
  EXPECT_EQ(named(scan_newer_data(restore_of(older, from, monday), seeded_theme)), "memory project");

  // On another computer: Monday's, then Tuesday's over it, asks nothing;
  // Monday's again over Tuesday's does.
  Machine to;
  ASSERT_NO_FATAL_FAILURE(first_start(to));
  ASSERT_TRUE(import_backup(restore_of(older, to, monday)));
  // What stands here came from Monday's backup, which is no later than Tuesday's, so replacing it
  // loses nothing. Once Tuesday's is restored the same rule works the other way round and Monday's
  // asks.
  EXPECT_EQ(named(scan_newer_data(restore_of(newer, to, tuesday), seeded_theme)), "");
  ASSERT_TRUE(import_backup(restore_of(newer, to, tuesday)));
  EXPECT_EQ(named(scan_newer_data(restore_of(older, to, monday), seeded_theme)), "memory project");
}

TEST(BackupRestore, ABackupOfAnEarlierBuildStillRestores) {
  Machine from;
  ASSERT_NO_FATAL_FAILURE(worked_in(from));
  testing::TempDir out;
  const std::uint64_t created = now_epoch() - kDay;
  const fs::path backup = backup_of(from, out / "b", created);
  // An earlier build wrote no digest list and left the optional keys out;
  // nothing of this computer's record knows its content.
  fs::remove(backup / kChecksumsFileName);
  Json manifest = parse_json(testing::file_contents(backup / kManifestFileName)).value();
  // Removes an optional key and keeps the rest of the manifest as written. The check after the
  // rewrite makes sure the reader accepts its absence, so a later failure cannot be blamed on the
  // manifest.
  manifest.erase("global_summary");
  testing::write_file_contents(backup / kManifestFileName, dump_json(manifest, 2));
  ASSERT_TRUE(read_backup_manifest(backup));
  // Nor did it carry the brain's maintenance cadence.
  std::vector<fs::path> states;
  // The paths are collected first and removed after the loop, so the tree does not change under
  // the iterator. Expecting exactly one also proves that current backups do carry this state.
  for (const auto& entry : fs::recursive_directory_iterator(backup)) {
    if (entry.path().filename() == kMaintenanceStateFileName) states.push_back(entry.path());
  }
  ASSERT_EQ(states.size(), 1u);
  fs::remove(states.front());

  Machine to;
  ASSERT_NO_FATAL_FAILURE(first_start(to));
  // Taken before the import and compared after it. A file the backup lacks must leave the local
  // one as it was, whether that is a state or none at all.
  const std::optional<MaintenanceState> own_state = load_maintenance_state(to.project());
  const RestoreJob job = restore_of(backup, to, created);
  EXPECT_EQ(named(scan_newer_data(job, seeded_theme)), "");
  auto report = import_backup(job);
  ASSERT_TRUE(report) << report.error().text();
  EXPECT_EQ(report->projects_restored, 1u);
  EXPECT_EQ(load_maintenance_state(to.project()), own_state);
  for (const char* file : {"memories.json", "edges.json", "agents.json", "quests.json"}) {
    EXPECT_EQ(testing::file_contents(to.project_brain() / file),
              testing::file_contents(from.project_brain() / file))
        << file;
  }
  EXPECT_EQ(testing::file_contents(to.config() / "themes/dusk.toml"), "label = \"Dusk\"\n");
  EXPECT_EQ(load_project_memories(to.dir / "global").value(),
            load_project_memories(from.dir / "global").value());
}

// The brain maintenance the program runs when it opens the project: once
// wanted (a job left live, or a tidy due), one pass.
void maintenance_at_start(const fs::path& root) {
  // The pass runs only if it is wanted, as at a real start. That condition is what the upkeep test
  // is about, so calling the pass directly would defeat it.
  if (maintenance_run_wanted(root)) (void)run_brain_maintenance(root, MaintenanceOptions{});
}

std::string days_ago(int days) {
  return format_rfc3339_millis(std::chrono::system_clock::now() - std::chrono::hours(24 * days));
}

// Strength of each memory with the project's edges as they are now.
std::map<std::string, float> strengths_of(const fs::path& root, std::chrono::system_clock::time_point now) {
  // The moment is passed in and not read here, because strength depends on it. Two projects can
  // then be compared for exact equality of their float values.
  const LinkCounts links = edge_link_counts(load_memory_edges(root));
  std::map<std::string, float> out;
  for (const MemoryRecord& m : load_project_memories_or_empty(root))
    out[m.id] = memory_strength(m, link_count_of(links, m.id), now);
  return out;
}

TEST(BackupRestore, TheBrainsUpkeepGoesOnFromWhereTheBackupLeftIt) {
  // A project tidied yesterday: one memory old and never recalled (a tidy
  // would archive it now), the others used to different degrees, two of
  // them linked. Its own maintenance has nothing to do today.
  Machine from;
  ASSERT_NO_FATAL_FAILURE(first_start(from));
  // Replaces the fixed dates of worked_memory by ages in days. A memory without a recall day keeps
  // that field unset, as for one that was never recalled.
  const auto memory = [](std::string id, std::uint32_t recalls, std::uint32_t outcomes, int age_days,
                         std::optional<int> recalled_days) {
    MemoryRecord m = worked_memory(std::move(id), recalls, outcomes, std::nullopt);
    m.created_at = m.updated_at = m.valid_from = days_ago(age_days);
    if (recalled_days) m.last_recalled_at = days_ago(*recalled_days);
    return m;
  };
  const std::vector<MemoryRecord> planted = {memory("mem_ninja", 0, 0, 80, std::nullopt),
                                             memory("mem_notes", 3, 1, 40, 20), memory("mem_calc", 6, 1, 20, 2)};
  ASSERT_TRUE(save_project_memories(from.project(), planted));
  ASSERT_TRUE(save_memory_edges(from.project(),
                                {{"mem_notes", "mem_calc", EdgeRelation::RelatedTo, 1.0f, days_ago(3)}}));
  // Records a tidy one day ago with the count these same memories give, so neither the time passed
  // nor the number of memories calls for another one.
  ASSERT_TRUE(save_maintenance_state(from.project(), MaintenanceState{days_ago(1), tidy_count(planted)}));
  maintenance_at_start(from.project());
  const std::vector<MemoryRecord> before = load_project_memories_or_empty(from.project());
  // The comparison at the end only means something if the source stood still. Had its own
  // maintenance changed a record, a difference could not be laid at the restore's door.
  ASSERT_EQ(before, planted) << "the source's own maintenance had nothing to do";
  const std::string edges_before = testing::file_contents(from.project_brain() / "edges.json");
  testing::TempDir out;
  const std::uint64_t created = now_epoch() - 60;
  const fs::path backup = backup_of(from, out / "b", created);

  // Restored onto a new user's first start, then the project opened.
  Machine to;
  ASSERT_NO_FATAL_FAILURE(first_start(to));
  const RestoreJob job = restore_of(backup, to, created);
  EXPECT_EQ(named(scan_newer_data(job, seeded_theme)), "");
  ASSERT_TRUE(import_backup(job));
  // Must come after the import: it decides by the maintenance state on disk. With the new
  // profile's own state still there, a tidy might be due and could archive mem_ninja, which is 80
  // days old and was never recalled.
  maintenance_at_start(to.project());

  // The cadence came with the memories, so nothing was tidied at once:
  // each record, its links and strength are the backup's.
  EXPECT_EQ(load_maintenance_state(to.project()), load_maintenance_state(from.project()));
  const std::vector<MemoryRecord> after = load_project_memories_or_empty(to.project());
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    // Compared as JSON and one by one, so a failure prints the field that differs and the memory
    // it belongs to. The order of the records has to be kept too.
    EXPECT_EQ(memory_record_to_json_value(after[i]), memory_record_to_json_value(before[i])) << before[i].id;
  }
  EXPECT_EQ(testing::file_contents(to.project_brain() / "edges.json"), edges_before);
  const auto now = std::chrono::system_clock::now();
  EXPECT_EQ(strengths_of(to.project(), now), strengths_of(from.project(), now));

  // The program's own cadence bookkeeping is never the operator's change:
  // once the new profile's maintenance has written its own, the same
  // backup still finds nothing changed here.
  ASSERT_TRUE(save_maintenance_state(to.project(), MaintenanceState{days_ago(0), 99}));
  EXPECT_EQ(named(scan_newer_data(job, seeded_theme)), "");
}

TEST(RestoredSettings, AMovedProjectIsNamedWhereItIsNowAndOnlyFoldersOfThisComputerStay) {
  testing::TempDir dir;
  // Folders that do not exist are dropped from the list, so the ones expected to stay must really
  // be there. Nothing is created for the paths under /old/machine.
  for (const char* folder : {"here/app", "here/side", "here/local-only", "here/a", "here/b", "here/c"})
    fs::create_directories(dir / folder);
  fs::create_directory_symlink(dir / "here/app", dir / "here/app-link");
  const fs::path app = dir / "here/app";
  const auto settings_with = [](std::vector<fs::path> recents, std::optional<fs::path> last) {
    Settings s = default_settings();
    s.theme = "dusk";
    s.recents = std::move(recents);
    s.last_workspace = std::move(last);
    return settings_text(s);
  };
  const auto recents_of = [](const std::string& text) {
    std::vector<std::string> out;
    const Json j = parse_json(text).value();
    for (const Json& r : j["recents"]) out.push_back(r.get<std::string>());
    return out;
  };
  const auto last_of = [](const std::string& text) {
    const Json j = parse_json(text).value();
    return j["last_workspace"].is_string() ? j["last_workspace"].get<std::string>() : std::string("none");
  };
  const std::vector<ProjectMove> moves = {{"/old/machine/app", app}};
  struct Case {
    const char* what;
    std::vector<fs::path> backup_recents;
    std::optional<fs::path> backup_last;
    std::vector<fs::path> local_recents;
    std::optional<fs::path> local_last;
    std::vector<std::string> want_recents;
    std::string want_last;
  };
  const std::string d = dir.path().string();
  // The second case matches the old path despite its trailing slash and keeps the backup's entry
  // for the folder. Its backup names no last project, so this computer's own is used, spelled
  // through the link as it was. In the third case the backup does name one, and it wins. In the
  // last, four folders from the backup and two local ones make six; the cap of five drops
  // local-only, the last in line.
  const std::vector<Case> cases = {
      {"the old folder becomes the new one, once",
       {"/old/machine/app", "/old/machine/gone"},
       "/old/machine/app",
       {app},
       app,
       {d + "/here/app"},
       d + "/here/app"},
      {"the same folder through a link counts once",
       {"/old/machine/app/"},
       std::nullopt,
       {dir / "here/app-link"},
       dir / "here/app-link",
       {d + "/here/app"},
       d + "/here/app-link"},
      {"this computer's own folders follow",
       {"/old/machine/app", dir / "here/side"},
       dir / "here/side",
       {dir / "here/local-only"},
       dir / "here/local-only",
       {d + "/here/app", d + "/here/side", d + "/here/local-only"},
       d + "/here/side"},
      {"the list keeps its cap of five",
       {"/old/machine/app", dir / "here/side", dir / "here/a", dir / "here/b"},
       std::nullopt,
       {dir / "here/c", dir / "here/local-only"},
       std::nullopt,
       {d + "/here/app", d + "/here/side", d + "/here/a", d + "/here/b", d + "/here/c"},
       "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rewritten for each case, because the local list is read from this file and a leftover from
    // the previous case would slip into the result.
    dir.write("config/settings.json", settings_with(c.local_recents, c.local_last));
    const std::string text = restored_settings_text(settings_with(c.backup_recents, c.backup_last),
                                                    dir / "config/settings.json", moves);
    EXPECT_EQ(recents_of(text), c.want_recents);
    EXPECT_EQ(last_of(text), c.want_last);
    EXPECT_EQ(parse_json(text).value()["theme"], "dusk") << "the rest is the backup's";
  }
  EXPECT_EQ(restored_settings_text("not settings", dir / "config/settings.json", moves), "not settings");
}

}  // namespace
}  // namespace mossvane
