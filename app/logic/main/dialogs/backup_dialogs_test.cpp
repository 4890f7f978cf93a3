// The backup dialogs' steps between a press and a job: which projects are
// offered, the install-folder guard, the Documents folder, the folder
// pickers (a stand-in zenity on PATH), a backup that is not one, the
// question about newer data and a restored settings record that stays.
#include "main/dialogs/backup_dialogs.hpp"

#include <sys/stat.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "main/app.hpp"
#include "main/frame/job_results.hpp"
#include "main/start/services_test_support.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// Each row gives the program, the chosen folder and whether it is refused. With the program in
// "/opt/app/Current", the install folder is the parent, "/opt/app", so that folder and everything
// below it are refused. "/opt" only contains it and is accepted; "/opt/apps" shares the letters
// but not the component, which a plain string prefix test would get wrong. In the last row the
// program's folder is "bin", not "current", so there is no install folder to protect and even the
// program's own folder passes.
TEST(BackupDialogHelpers, TheInstallFolderGuard) {
  struct Case {
    const char* exe;
    const char* chosen;
    bool refused;
  };
  const Case cases[] = {
      {"/opt/app/Current/mossvane", "/opt/app", true},
      {"/opt/app/Current/mossvane", "/opt/app/backups", true},
      {"/opt/app/current/mossvane", "/OPT/App/Current/x", true},
      {"/opt/app/CURRENT/mossvane", "/opt", false},
      {"/opt/app/Current/mossvane", "/opt/apps", false},
      {"/opt/app/Current/mossvane", "/home/ada", false},
      {"/opt/app/bin/mossvane", "/opt/app/bin", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(inside_install_folder(c.exe, c.chosen), c.refused) << c.exe << " " << c.chosen;
  }
}

// "$HOME" is expanded from the `home` argument, not from the environment, so the expected paths
// hold on whatever machine runs this.
TEST(BackupDialogHelpers, TheDocumentsFolderOfTheDesktop) {
  const fs::path home = "/home/ada";
  EXPECT_EQ(documents_folder_from("XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n", home),
            fs::path("/home/ada/Documents"));
  // A comment line and another folder's entry come first, so the reader has to look for the key
  // instead of taking the first line; an absolute path is taken as it stands.
  EXPECT_EQ(documents_folder_from(
                "# c\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"/data/docs\"\n", home),
            fs::path("/data/docs"));
  // With its trailing slash this still expands to the home folder itself, which counts as no
  // Documents folder.
  EXPECT_EQ(documents_folder_from("XDG_DOCUMENTS_DIR=\"$HOME/\"\n", home), std::nullopt);
  EXPECT_EQ(documents_folder_from("XDG_DOCUMENTS_DIR=relative\n", home), std::nullopt);
  EXPECT_EQ(documents_folder_from("", home), std::nullopt);
}

TEST(BackupDialogHelpers, NamesAndWhatTheTicksAskFor) {
  // Epoch 0 in local time is still 31 December 1969 west of Greenwich, so only the century is
  // compared. The length check on the next line then shows that every part of the date is padded
  // to a fixed width.
  EXPECT_EQ(backup_folder_name(0).rfind("Mossvane Backup 19", 0), 0u);
  EXPECT_EQ(backup_folder_name(0).size(), std::string("Mossvane Backup 1970-01-01 0000").size());

  ExportDialog d;
  d.projects = {{"a", "/w/a", "/w/a/.mossvane/brain", true}, {"b", "/w/b", "/w/b/.mossvane/brain", false}};
  // The position in `categories` is the number the job carries: the third tick, index 2, becomes
  // the single entry {2} below.
  d.categories = {false, false, true, false, false};  // Agents only
  d.include_settings = d.include_themes = d.include_global_brain = false;
  ExportJob job = export_job_for(d, fs::path("/c"), fs::path("/g"));
  EXPECT_EQ(job.categories, std::vector<std::uint8_t>{2});
  ASSERT_EQ(job.projects.size(), 1u);
  EXPECT_EQ(job.projects[0].name, "a");
  // The personas file follows from the Agents tick alone, though the settings tick is off. The
  // other optional paths stay empty even though both folders were passed in, so having a folder is
  // not enough to include it.
  EXPECT_EQ(job.personas_file, fs::path("/c/personas.json"));
  EXPECT_FALSE(job.settings_file || job.accounts_file || job.themes_folder || job.global_brain);
  EXPECT_FALSE(nothing_chosen(d));
  // Project "b" was never ticked, so clearing the categories and unticking "a" leaves no tick at
  // all.
  d.categories = {};
  d.projects[0].selected = false;
  EXPECT_TRUE(nothing_chosen(d));
  d.categories[0] = true;  // Memory alone is enough
  EXPECT_FALSE(nothing_chosen(d));
}

// A stand-in for zenity that answers with the folder written in its answer
// file (an empty file: cancelled), on PATH for the test's lifetime.
class FakeZenity {
 public:
  // Puts the script's folder in front of the old PATH, so a search for zenity finds it before an
  // installed one. The answer file is read each time the script runs, so a test can change the
  // answer between two pickers without building a new object.
  FakeZenity() {
    // The shell's -s test is true only for a file with content. An empty answer therefore ends
    // with exit status 1 and no output, which stands for a cancelled picker.
    dir_.write("bin/zenity", "#!/bin/sh\nif [ -s '" + (dir_ / "answer").string() + "' ]; then cat '" +
                                 (dir_ / "answer").string() + "'; else exit 1; fi\n");
    ::chmod((dir_ / "bin/zenity").c_str(), 0755);
    // Read before PATH is changed, because the destructor puts this value back.
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", ((dir_ / "bin").string() + ":" + old_path_).c_str(), 1);
    // Until a test names a folder, the picker counts as cancelled.
    answer(std::nullopt);
  }
  // PATH belongs to the whole process, so leaving it changed would send later tests in the same
  // run to this script.
  ~FakeZenity() { ::setenv("PATH", old_path_.c_str(), 1); }
  void answer(const std::optional<fs::path>& folder) const {
    dir_.write("answer", folder ? folder->string() + "\n" : std::string());
  }

 private:
  testing::TempDir dir_;
  std::string old_path_;
};

// Gives each test its own home folder, configuration folder, settings store and picker. Members
// are destroyed in reverse order: the picker first, then the app, and the temporary folder they
// work in last.
class BackupDialogs : public ::testing::Test {
 protected:
  // The configuration variable is pointed into the temporary folder so that a restore of settings
  // writes there and not into the configuration of whoever runs the tests. The store's callback
  // does nothing.
  BackupDialogs() {
    // An unset variable is remembered as an empty string, which the destructor reads as "unset it
    // again".
    old_config_ = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    ::setenv("XDG_CONFIG_HOME", (home_ / "config").string().c_str(), 1);
    app_.settings = std::make_shared<SettingsStore>(default_settings(), [](const Settings&) {});
  }
  ~BackupDialogs() override {
    // Comes before the environment is put back and the members go, since a job still running could
    // use either.
    testing::stop_jobs(app_);
    if (old_config_.empty()) {
      ::unsetenv("XDG_CONFIG_HOME");
    } else {
      ::setenv("XDG_CONFIG_HOME", old_config_.c_str(), 1);
    }
  }
  fs::path config() const { return settings_file_path().value().parent_path(); }
  // A project folder with a brain holding `memories`.
  fs::path project(const std::string& name, const std::string& memories = "[{}]") const {
    // The default is a list with one entry, enough to count as a project with a brain; tests that
    // compare contents pass their own text.
    home_.write("work/" + name + "/.mossvane/brain/memories.json", memories);
    return home_ / ("work/" + name);
  }
  // Runs the app's messages until `done` holds. Both result channels are applied before `done` is
  // asked, so a condition on the status or a dialog sees an answer that arrived in the same round.
  // The returned value must be asserted, or a wait that never succeeded would go unnoticed.
  bool settle(const std::function<bool()>& done) {
    return testing::drain_until(app_, [&] {
      apply_backup_export_result(app_);
      apply_backup_restore_result(app_);
      return done();
    });
  }
  // A backup of `projects` (memory only) made with the core job.
  fs::path backup_of(const std::vector<fs::path>& projects, bool with_settings = false) {
    // Calls the export directly instead of through the dialog, so the backup is complete on disk
    // when this returns and no picker or message queue takes part. The folder is fixed, so a test
    // can make one backup this way.
    ExportJob job;
    job.destination = home_ / "backups/b";
    job.categories = {0};
    for (const fs::path& p : projects)
      job.projects.push_back({p.filename().string(), p, p / ".mossvane/brain"});
    // A moment in 2001, far earlier than any file a test writes. Project data on disk therefore
    // counts as changed after the backup.
    job.created_epoch = 1'000'000'000;
    // The caller has to write this file first; the export reads it during the call below.
    if (with_settings) job.settings_file = home_ / "exported-settings.json";
    auto done = export_backup(job);
    EXPECT_TRUE(done) << done.error().text();
    return job.destination;
  }

  testing::TempDir home_;
  std::string old_config_;
  App app_;
  FakeZenity zenity_;
};

TEST_F(BackupDialogs, OffersTheProjectsWithABrainTheOpenOneOnceAndTicked) {
  const fs::path open = project("open");
  const fs::path other = project("other");
  fs::create_directories(home_ / "work/plain");
  app_.workspace_view.workspace_path = open;
  // The open workspace is listed among the recents too and must appear once, at the front. "plain"
  // has no brain folder and must drop out, which leaves two projects of three.
  app_.settings->update([&](Settings& s) { s.recents = {home_ / "work/plain", open, other}; });
  list_backup_projects(app_);
  ASSERT_TRUE(settle([&] { return app_.session.export_dialog.has_value(); }));
  const auto& projects = app_.session.export_dialog->projects;
  ASSERT_EQ(projects.size(), 2u);
  EXPECT_EQ(projects[0].root, open);
  EXPECT_TRUE(projects[0].selected);
  EXPECT_EQ(projects[1].root, other);
  EXPECT_EQ(projects[1].name, "other");
  EXPECT_FALSE(projects[1].selected);
}

TEST_F(BackupDialogs, ExportsIntoThePickedFolderAndRefusesASecondOfTheSameMinute) {
  fs::create_directories(home_ / "out");
  zenity_.answer(home_ / "out");
  app_.session.export_dialog = ExportDialog{};
  // Without the global brain the export does not depend on what the user running the tests has in
  // theirs.
  app_.session.export_dialog->include_global_brain = false;
  app_.session.export_dialog->include_settings = false;
  press_export(app_);
  ASSERT_TRUE(settle([&] { return app_.session.backup_status.has_value(); }));
  ASSERT_TRUE(app_.session.backup_status->success) << app_.session.backup_status->text;
  EXPECT_EQ(app_.session.backup_status->text, backup_created_text(0));
  ASSERT_TRUE(app_.session.last_backup_folder);
  EXPECT_TRUE(fs::exists(*app_.session.last_backup_folder / "manifest.json"));
  // The dialog closes only when the export succeeded; the second half of this test shows it
  // staying open.
  EXPECT_FALSE(app_.session.export_dialog);

  // The same minute gives the same name; the next minute is taken too, in
  // case the clock turns over between the two.
  const std::time_t now = std::time(nullptr);
  fs::create_directories(home_ / "out" / backup_folder_name(now + 60));
  fs::create_directories(home_ / "out" / backup_folder_name(now));
  // The first export left a status behind. Without this reset the wait below would end at once and
  // the checks would read the old success.
  app_.session.backup_status.reset();
  app_.session.export_dialog = ExportDialog{};
  app_.session.export_dialog->include_global_brain = false;
  press_export(app_);
  ASSERT_TRUE(settle([&] { return app_.session.backup_status.has_value(); }));
  EXPECT_FALSE(app_.session.backup_status->success);
  EXPECT_TRUE(app_.session.backup_status->text.ends_with(" already exists."))
      << app_.session.backup_status->text;
  EXPECT_TRUE(app_.session.export_dialog);  // stays open
}

TEST_F(BackupDialogs, NothingTickedAsksForSomethingWithoutAPicker) {
  app_.session.export_dialog = ExportDialog{};
  auto& d = *app_.session.export_dialog;
  d.categories = {};
  d.include_settings = d.include_themes = d.include_global_brain = false;
  press_export(app_);
  // No waiting here: the empty choice is answered inside the press itself, before a job exists.
  // `d` stays valid because the refusal keeps the dialog open.
  ASSERT_TRUE(app_.session.backup_status);
  EXPECT_EQ(app_.session.backup_status->text, kNothingChosenText);
  EXPECT_FALSE(d.choosing_folder);
}

TEST_F(BackupDialogs, AFolderThatIsNotABackupIsRefused) {
  fs::create_directories(home_ / "empty");
  zenity_.answer(home_ / "empty");
  run_backup_dialog(app_);
  ASSERT_TRUE(settle([&] { return app_.session.backup_status.has_value(); }));
  // Only the prefix is compared, since the reason after it depends on what the manifest read
  // reported.
  EXPECT_EQ(app_.session.backup_status->text.rfind(kNotABackupPrefix, 0), 0u)
      << app_.session.backup_status->text;
  EXPECT_FALSE(app_.session.restore_dialog);
}

TEST_F(BackupDialogs, AMissingProjectIsUntickedUntilAFolderIsChosen) {
  const fs::path here = project("here");
  const fs::path gone = project("gone");
  const fs::path backup = backup_of({here, gone});
  // Removed only after the backup was made, so the manifest names a folder that no longer exists
  // here.
  fs::remove_all(gone);
  // Being the open workspace is what makes "here" a known project; the recents are empty in this
  // test.
  app_.workspace_view.workspace_path = here;
  zenity_.answer(backup);
  run_backup_dialog(app_);
  ASSERT_TRUE(settle([&] { return app_.session.restore_dialog.has_value(); }));
  auto& projects = app_.session.restore_dialog->projects;
  ASSERT_EQ(projects.size(), 2u);
  EXPECT_TRUE(projects[0].selected);
  EXPECT_EQ(projects[0].target, here);
  EXPECT_FALSE(projects[1].selected);
  EXPECT_FALSE(projects[1].target);

  fs::create_directories(home_ / "elsewhere");
  zenity_.answer(home_ / "elsewhere");
  // Choosing a folder fills the target and ticks the project in one step. "elsewhere" is an empty
  // folder, so a target need not hold a brain already.
  choose_restore_target(app_, 1);
  ASSERT_TRUE(settle([&] { return app_.session.restore_dialog->projects[1].target.has_value(); }));
  EXPECT_TRUE(app_.session.restore_dialog->projects[1].selected);
  EXPECT_EQ(app_.session.restore_dialog->projects[1].target, home_ / "elsewhere");
}

TEST(BackupDialogHelpers, OnlyKnownProjectsAreRestoreTargetsWithoutAsking) {
  using S = RestoreTargetStanding;
  const std::vector<fs::path> known = {"/example/op/projects/app", "/example/op/projects/site"};
  const fs::path home = "/example/op";
  // The order of the rules shows in the rows. A known root that is not a folder is Missing, not
  // Known. Spelling does not matter: "site/" matches "site", "//" is the root, and "projects/.."
  // comes out as the home folder and is refused.
  struct Case {
    fs::path folder;
    bool is_folder;
    S standing;
  } cases[] = {
      {"/example/op/projects/app", true, S::Known},
      {"/example/op/projects/site/", true, S::Known},
      {"/example/op/projects/site", false, S::Missing},
      {"/srv/shared/app", true, S::Elsewhere},
      {"/", true, S::Refused},
      {"//", true, S::Refused},
      {"/example/op", true, S::Refused},
      {"/example/op/", true, S::Refused},
      {"/example/op/projects/..", true, S::Refused},
      {"", false, S::Missing},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(restore_target_standing(c.folder, c.is_folder, known, home), c.standing) << c.folder;
  }
  BackupManifest m;
  m.categories = {"memory"};
  m.projects = {{"a", "/example/op/projects/app", "a", {}},
                {"b", "/srv/shared/app", "b", {}},
                {"c", "/", "c", {}},
                {"d", "/gone", "d", {}}};
  // Standings pair with the manifest's projects by position: a is Known, b Elsewhere, c Refused
  // and d Missing. Of these, b keeps its target without a tick, so one click is enough to accept
  // it.
  RestoreDialog d = restore_dialog_for("/b", m, {S::Known, S::Elsewhere, S::Refused, S::Missing}, true);
  EXPECT_TRUE(d.unchecked);
  ASSERT_EQ(d.projects.size(), 4u);
  const bool selected[] = {true, false, false, false};
  const bool has_target[] = {true, true, false, false};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(d.projects[i].selected, selected[i]) << i;
    EXPECT_EQ(d.projects[i].target.has_value(), has_target[i]) << i;
  }
  EXPECT_TRUE(d.projects[2].refused);
  // Ticked by hand, the manifest's folder is restored; "/" never is.
  d.projects[1].selected = true;
  // Sets by hand what the dialog itself does not offer, to show that the job builder checks
  // targets again and does not rely on the dialog's state. Project d is left out for the plainer
  // reason that it has neither a tick nor a target.
  d.projects[2].target = fs::path("/");
  d.projects[2].selected = true;
  const RestoreJob job = restore_job_for(d, std::nullopt, std::nullopt);
  ASSERT_EQ(job.projects.size(), 2u);
  EXPECT_EQ(job.projects[0].slug, "a");
  EXPECT_EQ(job.projects[1].slug, "b");
}

TEST_F(BackupDialogs, AProjectNamedOnlyByTheBackupIsShownUntickedAndAnUncheckedBackupSaysSo) {
  const fs::path known = project("known");
  const fs::path stranger = project("stranger");
  const fs::path backup = backup_of({known, stranger});
  // Only "known" is recorded. "stranger" exists on disk just the same, so what separates the two
  // is the install's own list and not whether the folder is there.
  app_.settings->update([&](Settings& s) { s.recents = {known}; });
  zenity_.answer(backup);
  run_backup_dialog(app_);
  ASSERT_TRUE(settle([&] { return app_.session.restore_dialog.has_value(); }));
  const auto& projects = app_.session.restore_dialog->projects;
  ASSERT_EQ(projects.size(), 2u);
  EXPECT_TRUE(projects[0].selected);
  EXPECT_FALSE(projects[1].selected) << "a folder only the manifest names waits for the operator";
  EXPECT_EQ(projects[1].target, stranger);
  EXPECT_FALSE(app_.session.restore_dialog->unchecked);

  // Cleared so that the next wait ends on the new dialog and not on this one.
  app_.session.restore_dialog.reset();
  // Losing the list does not turn the folder into something that is not a backup: the dialog still
  // opens, with `unchecked` set.
  fs::remove(backup / "checksums.sha256");
  zenity_.answer(backup);
  run_backup_dialog(app_);
  ASSERT_TRUE(settle([&] { return app_.session.restore_dialog.has_value(); }));
  EXPECT_TRUE(app_.session.restore_dialog->unchecked);

  // The home folder chosen by hand is refused as a target.
  zenity_.answer(fs::path(std::getenv("HOME")));
  choose_restore_target(app_, 1);
  // The project already had a target from the manifest, so the wait is on `refused`. A refusal
  // also takes away that earlier target and the tick.
  ASSERT_TRUE(settle([&] { return app_.session.restore_dialog->projects[1].refused; }));
  EXPECT_FALSE(app_.session.restore_dialog->projects[1].target);
  EXPECT_FALSE(app_.session.restore_dialog->projects[1].selected);
}

TEST_F(BackupDialogs, NewerDataIsReplacedOnlyWhenAskedAgain) {
  const fs::path p = project("p", "[{}, {}]");
  const fs::path backup = backup_of({p});
  home_.write("work/p/.mossvane/brain/memories.json", "[{}, {}, {}]");  // newer than the backup
  app_.settings->update([&](Settings& s) { s.recents = {p}; });
  zenity_.answer(backup);
  run_backup_dialog(app_);
  ASSERT_TRUE(settle([&] { return app_.session.restore_dialog.has_value(); }));
  // Keeps the scan and the restore to the one project, away from the running user's global brain.
  app_.session.restore_dialog->restore_global_brain = false;

  press_import(app_, false);
  // `checking` has to be set within the press, before the scan's job answers; otherwise this wait
  // could end before the scan had run.
  ASSERT_TRUE(settle([&] { return !app_.session.restore_dialog->checking; }));
  ASSERT_TRUE(app_.session.restore_dialog->confirming);
  EXPECT_TRUE(app_.session.restore_dialog->newer->categories[0]);
  // One flag for each project in the dialog, so a single true here.
  EXPECT_EQ(app_.session.restore_dialog->newer->projects, std::vector<bool>{true});
  EXPECT_FALSE(app_.session.backup_job_running);
  // While the question stands nothing has been written: the three newer entries are still there,
  // and the two from the backup return only after the second press.
  EXPECT_EQ(home_.read("work/p/.mossvane/brain/memories.json"), "[{}, {}, {}]");

  press_import(app_, true);
  ASSERT_TRUE(settle([&] { return app_.session.backup_status.has_value(); }));
  EXPECT_TRUE(app_.session.backup_status->success) << app_.session.backup_status->text;
  EXPECT_EQ(home_.read("work/p/.mossvane/brain/memories.json"), "[{}, {}]");
}

TEST_F(BackupDialogs, ARestoredSettingsRecordStaysAfterALaterChange) {
  // Written before the backup is made, because the export copies this file.
  home_.write("exported-settings.json", "{\"theme\": \"dusk\", \"scanlines\": false}");
  const fs::path backup = backup_of({}, true);
  // A value unlike the backup's "dusk", so the later checks can tell the restored record from the
  // one it replaced.
  app_.settings->update([](Settings& s) { s.theme = "hacker"; });
  zenity_.answer(backup);
  run_backup_dialog(app_);
  ASSERT_TRUE(settle([&] { return app_.session.restore_dialog.has_value(); }));
  app_.session.restore_dialog->restore_global_brain = false;
  press_import(app_, true);
  ASSERT_TRUE(settle([&] { return app_.session.backup_status.has_value(); }));
  ASSERT_TRUE(app_.session.backup_status->success) << app_.session.backup_status->text;
  EXPECT_TRUE(app_.session.restart_needed);
  // The running store already holds the restored record, though a restart is still asked for.
  EXPECT_EQ(app_.settings->snapshot()->theme, "dusk");
  // An unrelated change builds on the store's record. Had the store kept the one from before the
  // restore, this update would bring "hacker" back.
  app_.settings->update([](Settings& s) { s.chat_font_size = 14; });
  EXPECT_EQ(app_.settings->snapshot()->theme, "dusk");
  EXPECT_FALSE(app_.settings->snapshot()->scanlines);
  EXPECT_TRUE(fs::exists(config() / "settings.json"));
}

}  // namespace
}  // namespace mossvane
