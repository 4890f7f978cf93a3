// The clone dialog's controller against real git, a fake gh and a git that
// hangs: the strict reading of gh's list, the folder names proposed, the
// checks before a clone, the clone's outcomes and Cancel.
#include "main/dialogs/clone_dialog.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "brain/open_jobs.hpp"
#include "config_sandbox.hpp"
#include "fake_gh.hpp"
#include "git_repo.hpp"
#include "main/start/services_test_support.hpp"
#include "main/workspace/workspace_session.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Parses each row and compares success with `ok`; a failing row must also name its cause in the
// error text. Unknown keys such as `stargazerCount` are ignored, but a repeated key, a missing
// `url` or a wrongly typed value fails the read.
TEST(GhRepos, ReadsTheListStrictly) {
  struct Row {
    const char* json;
    bool ok;
    const char* error_part;  // a part of the error, when not ok
  };
  // Rows 0, 3 and 4 are read again by index after the loop, so inserting a row ahead of them
  // shifts what those checks see.
  const std::vector<Row> rows = {
      {R"([{"nameWithOwner":"me/a","url":"https://h/me/a","sshUrl":"git@h:me/a.git","description":"d",
           "isPrivate":true}])",
       true, ""},
      {R"([{"nameWithOwner":"me/a"}])", false, "missing field `url`"},
      {R"([{"nameWithOwner":"me/a","url":"u","url":"v"}])", false, "duplicate field `url`"},
      {R"([{"nameWithOwner":"me/a","url":"u","description":null}])", true, ""},
      {R"([{"nameWithOwner":"me/a","url":"u"}])", true, ""},
      {R"([{"nameWithOwner":"me/a","url":"u","stargazerCount":3,"owner":{"login":"me"}}])", true, ""},
      {R"({"nameWithOwner":"me/a","url":"u"})", false, "expected a sequence"},
      {R"([{"nameWithOwner":"me/a","url":"u","isPrivate":"yes"}])", false, "expected a boolean"},
      {"not json", false, "line 1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.json);
    const auto read = read_gh_repos(row.json);
    ASSERT_EQ(static_cast<bool>(read), row.ok) << (read ? "" : read.error().text());
    if (!row.ok) {
      EXPECT_NE(read.error().text().find(row.error_part), std::string::npos) << read.error().text();
    }
  }
  const auto full = read_gh_repos(rows[0].json);
  ASSERT_EQ(full->size(), 1u);
  EXPECT_EQ((*full)[0], (GhRepo{"me/a", "https://h/me/a", "git@h:me/a.git", "d", true}));
  const auto bare = read_gh_repos(rows[4].json);
  // Only the two required keys are present here, so this pins the defaults: an empty ssh address,
  // no description, not private.
  EXPECT_EQ((*bare)[0], (GhRepo{"me/a", "u", "", std::nullopt, false}));
  EXPECT_FALSE((*read_gh_repos(rows[3].json))[0].description);
}

// Runs the job against scripted gh answers for one argument list. Each later `on` call gives that
// list a new answer, walking from success through a failing exit, an unreadable answer and a
// program that cannot be started.
TEST(GhRepos, TheListJobWithGh) {
  testing::FakeGh gh;
  const std::vector<std::string> list = repository_list_args();
  gh.on(list, testing::GhAnswer{R"([{"nameWithOwner":"me/a","url":"https://h/me/a"}])", "", 0});
  auto listed = list_github_repos(testing::cli_for(gh));
  ASSERT_TRUE(listed.value) << listed.error;
  EXPECT_EQ(listed.value->at(0).name_with_owner, "me/a");
  ASSERT_EQ(gh.calls_of({"repo", "list"}).size(), 1u);
  EXPECT_EQ(gh.calls_of({"repo", "list"})[0], list);

  // A non-zero exit reports gh's stderr with the surrounding blanks and newline trimmed; when
  // stderr is empty, as in the next case, a fixed text takes its place.
  gh.on(list, testing::GhAnswer{"", "  not logged in to any hosts\n", 1});
  listed = list_github_repos(testing::cli_for(gh));
  EXPECT_FALSE(listed.value);
  EXPECT_EQ(listed.error, "not logged in to any hosts");

  gh.on(list, testing::GhAnswer{"", "", 1});
  EXPECT_EQ(list_github_repos(testing::cli_for(gh)).error, "gh repo list failed");

  // gh exits with 0 here, but the array holds a number instead of a record, so the failure comes
  // from the reader. `rfind(prefix, 0) == 0` tests that the text starts with the prefix.
  gh.on(list, testing::GhAnswer{"[1]", "", 0});
  EXPECT_EQ(list_github_repos(testing::cli_for(gh)).error.rfind("could not parse gh repo list: ", 0), 0u);

  // The directory has no gh in it, so the process never starts and the error differs from that of
  // a gh that ran and failed.
  testing::TempDir empty;
  const auto missing = list_github_repos(GhCli{(empty / "gh").string(), "https://github.com"});
  EXPECT_FALSE(missing.value);
  EXPECT_EQ(missing.error.rfind("failed to run gh: ", 0), 0u) << missing.error;
}

TEST(CloneNames, TheFolderProposedForAUrl) {
  const std::vector<std::pair<const char*, const char*>> rows = {
      {"https://github.com/owner/name.git", "name"},
      {"git@github.com:owner/name.git", "name"},
      {"https://example.com/group/tool///", "tool"},
      {"  https://example.com/a/b  ", "b"},
      {"host:name.GIT", "name.GIT"},
      {"https://example.com/.git", "repo"},
      {"///", "repo"},
      {"", "repo"},
      {"name", "name"},
  };
  for (const auto& [url, name] : rows) EXPECT_EQ(repo_name_from_url(url), name) << url;
  EXPECT_EQ(clone_destination_for("/home/me/src", ""), "/home/me/src/repo");
  EXPECT_EQ(clone_destination_for("/home/me/src", "git@h:o/x.git"), "/home/me/src/x");
}

// Gives each test an app with in-memory settings, a live session and an isolated git setup. Tests
// start a job through the controller, then pump the app with `finish` until the result has been
// applied.
class Clone : public ::testing::Test {
 protected:
  // The body runs before any member is destroyed, so the jobs end while the app, the temporary
  // folder and the environment still exist. Stopping comes before waiting so that a hung job does
  // not use up the 30 seconds.
  ~Clone() override {
    testing::stop_jobs(app_);
    wait_open_jobs_idle(std::chrono::seconds(30));
  }
  Clone() {
    testing::isolate_git_environment();
    app_.settings = std::make_shared<SettingsStore>(Settings{}, [](const Settings&) {});
    app_.agent_panel.session = new_live_session(1);
    install_workspace_session(app_);
  }
  // A bare copy of a repository with one commit, as a file:// address.
  std::string bare_url() {
    // The source object ends with this call, which is why a bare clone under `dir_` is handed out:
    // it outlives the source and stays reachable for the whole test.
    testing::GitTestRepo source;
    const fs::path bare = dir_ / "origin.git";
    source.git({"clone", "--bare", source.path().string(), bare.string()});
    return "file://" + bare.string();
  }
  // Turns gh off first so that no list job starts. The reference points into the session's dialog
  // and dangles once the dialog closes, so after a successful clone or a Cancel tests look at
  // `app_.session.clone_dialog` instead.
  CloneDialog& open() {
    app_.agent_panel.gh_installed = false;
    open_clone_dialog(app_);
    return *app_.session.clone_dialog;
  }
  // Applies the clone's result once it came.
  bool finish() {
    // Applying a result empties `clone_result`, and that is the sign of completion used here. It
    // says nothing about success, which callers check through the dialog and its error.
    return testing::drain_until(app_, [&] {
      apply_clone_result(app_);
      return !app_.session.clone_result;
    });
  }
  testing::ConfigSandbox sandbox_;
  // The sandbox's home has no git identity for the source repository.
  testing::ScopedEnv author_{"GIT_AUTHOR_NAME", "Test"};
  testing::ScopedEnv author_mail_{"GIT_AUTHOR_EMAIL", "test@example.invalid"};
  testing::ScopedEnv committer_{"GIT_COMMITTER_NAME", "Test"};
  testing::ScopedEnv committer_mail_{"GIT_COMMITTER_EMAIL", "test@example.invalid"};
  testing::TempDir dir_;
  // Declared last and so destroyed first, before the temporary folder is removed and the
  // environment variables are restored.
  App app_;
};

// Fills in one field at a time, so each call gets past the previous check and stops at the next:
// URL, destination, then a destination that already exists.
TEST_F(Clone, TheChecksBeforeAClone) {
  CloneDialog& d = open();
  EXPECT_FALSE(d.loading_repos) << "no gh: no list job";
  start_clone(app_);
  EXPECT_EQ(d.error, "Enter a repository URL.");
  d.repo_url = "  https://example.com/a.git ";
  start_clone(app_);
  EXPECT_EQ(d.error, "Choose a destination folder.");
  // The trailing blanks are trimmed before the path is looked up; otherwise the existing folder
  // would not be found and the message would carry the blanks.
  d.dest_folder = dir_.path().string() + "  ";
  start_clone(app_);
  EXPECT_EQ(d.error, dir_.path().string() + " already exists.");
  EXPECT_FALSE(d.cloning);
  EXPECT_FALSE(app_.session.clone_result) << "nothing started";
}

TEST_F(Clone, ClonesAndOpensTheFolder) {
  const std::string url = bare_url();
  CloneDialog& d = open();
  d.repo_url = url;
  // "work" does not exist yet, so this also covers a destination whose parent has to be created.
  d.dest_folder = (dir_ / "work" / "copy").string();
  start_clone(app_);
  EXPECT_TRUE(app_.session.clone_dialog->cloning);
  ASSERT_TRUE(finish());
  // The dialog is gone at this point and `d` with it, so this and the following checks go through
  // `app_`.
  EXPECT_FALSE(app_.session.clone_dialog);
  EXPECT_TRUE(fs::exists(dir_ / "work" / "copy" / "README.md"));
  EXPECT_EQ(app_.workspace_view.workspace_path, dir_ / "work" / "copy");
}

TEST_F(Clone, FailuresKeepTheDialogAndASecondAttemptWorks) {
  const std::string url = bare_url();
  CloneDialog& d = open();
  // git would take a leading "-" as an option rather than an address, so such a URL has to be
  // refused.
  d.repo_url = "-uhello";
  d.dest_folder = (dir_ / "a").string();
  start_clone(app_);
  ASSERT_TRUE(finish());
  ASSERT_TRUE(app_.session.clone_dialog);
  EXPECT_FALSE(d.cloning);
  EXPECT_EQ(d.error, "Repository URL must not start with \"-\".");

  // This address is well formed but has no repository behind it, so the error text comes from git
  // itself.
  d.repo_url = "file://" + (dir_ / "missing.git").string();
  start_clone(app_);
  ASSERT_TRUE(finish());
  ASSERT_TRUE(d.error);
  EXPECT_NE(d.error->find("does not appear to be a git repository"), std::string::npos)
      << "git's own words: " << *d.error;
  EXPECT_EQ(d.dest_folder, (dir_ / "a").string()) << "the fields stay for a correction";
  // The failed clone must leave no folder behind: the next attempt uses the same destination and
  // would be refused with "already exists".
  EXPECT_FALSE(fs::exists(dir_ / "a"));

  d.repo_url = url;
  start_clone(app_);
  ASSERT_TRUE(finish());
  EXPECT_FALSE(app_.session.clone_dialog);
  EXPECT_TRUE(fs::exists(dir_ / "a" / "README.md"));
}

TEST_F(Clone, ACloneInsideTheOpenProjectRaisesTheNestedNotice) {
  const std::string url = bare_url();
  const fs::path outer = dir_ / "outer";
  fs::create_directories(outer);
  switch_workspace(app_, outer);
  // Confirms that opening the outer folder raises no notice by itself, so the one found later must
  // come from the clone.
  ASSERT_FALSE(app_.session.nested_project_notice);
  CloneDialog& d = open();
  d.repo_url = url;
  d.dest_folder = (outer / "inner").string();
  start_clone(app_);
  ASSERT_TRUE(finish());
  EXPECT_EQ(app_.workspace_view.workspace_path, outer / "inner");
  ASSERT_TRUE(app_.session.nested_project_notice);
  EXPECT_EQ(*app_.session.nested_project_notice, nested_project_notice(outer / "inner", outer));
}

// Puts a hanging git first on PATH, waits until it has written its process id, cancels, and then
// watches that process disappear.
TEST_F(Clone, CancelStopsAHungGit) {
  // A git on PATH that writes its process id and never ends.
  const fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  const fs::path pid_file = dir_ / "git.pid";
  // `exec` replaces the shell with sleep under the same process id, so the number written by `$$`
  // is the process that has to be stopped. The temporary stream closes at the end of the
  // statement, before anything runs the script.
  std::ofstream(bin / "git") << "#!/bin/sh\necho $$ > '" << pid_file.string() << "'\nexec sleep 600\n";
  fs::permissions(bin / "git", fs::perms::owner_all);
  const std::string path = bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
  testing::ScopedEnv env("PATH", path.c_str());

  CloneDialog& d = open();
  d.repo_url = "https://example.invalid/r.git";
  d.dest_folder = (dir_ / "hung").string();
  start_clone(app_);
  // The file can exist before the number is in it, so the wait needs a parsed id above 0, not just
  // an openable file.
  ASSERT_TRUE(testing::drain_until(app_, [&] {
    std::ifstream in(pid_file);
    int pid = 0;
    return static_cast<bool>(in >> pid) && pid > 0;
  }));
  int pid = 0;
  std::ifstream(pid_file) >> pid;
  ASSERT_EQ(::kill(pid, 0), 0) << "git is running";

  cancel_clone(app_);
  EXPECT_FALSE(app_.session.clone_dialog);
  EXPECT_FALSE(app_.session.clone_result);
  // Signal 0 sends nothing and only asks whether the process exists. It also succeeds for a dead
  // child nobody has waited for, so a failing call proves the process was reaped. One second is
  // far below the script's 600, so git cannot have ended by itself.
  const auto deadline = std::chrono::steady_clock::now() + 1s;
  while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_NE(::kill(pid, 0), 0) << "git was stopped and reaped";
  EXPECT_FALSE(app_.workspace_view.workspace_path);
}

TEST_F(Clone, ResultsAfterCancelOrALostWorker) {
  CloneDialog& d = open();
  d.cloning = true;
  {
    // The sender dies at the end of this block without sending, which is how a lost worker looks
    // to the receiver.
    auto [tx, rx] = make_channel<JobOutcome<fs::path>>();
    app_.session.clone_result = std::move(rx);
  }
  apply_clone_result(app_);
  EXPECT_FALSE(d.cloning);
  EXPECT_EQ(d.error, kCloneWorkerStopped);

  // The list: an error hides the account section without a word.
  d.loading_repos = true;
  // Filled beforehand so that the later emptiness check shows the failed list clearing it.
  d.account_repos = {GhRepo{"me/a", "u", "", std::nullopt, false}};
  auto [tx, rx] = make_channel<JobOutcome<std::vector<GhRepo>>>();
  app_.session.repository_list = std::move(rx);
  apply_repository_list(app_);
  // The sender is alive and has sent nothing, so an early read must leave the loading state alone.
  EXPECT_TRUE(d.loading_repos) << "still running";
  tx.send(JobOutcome<std::vector<GhRepo>>{std::nullopt, "gh failed"});
  apply_repository_list(app_);
  EXPECT_FALSE(d.loading_repos);
  EXPECT_TRUE(d.account_repos.empty());
  EXPECT_EQ(d.error, kCloneWorkerStopped) << "the list's error is not shown";

  // Opening again keeps the open dialog's fields.
  d.repo_url = "typed";
  open_clone_dialog(app_);
  EXPECT_EQ(app_.session.clone_dialog->repo_url, "typed");

  // A success arriving after Cancel opens nothing.
  const fs::path late = dir_ / "late";
  // The folder really exists, so the missing workspace at the end is due to Cancel and not to a
  // path that could not be opened.
  fs::create_directories(late);
  auto [ctx, crx] = make_channel<JobOutcome<fs::path>>();
  app_.session.clone_result = std::move(crx);
  cancel_clone(app_);
  // Cancel destroyed the receiver, so the send reports failure and the late result has nowhere to
  // arrive.
  EXPECT_FALSE(ctx.send(JobOutcome<fs::path>{late, ""})) << "the receiver is gone";
  apply_clone_result(app_);
  EXPECT_FALSE(app_.workspace_view.workspace_path);
}

TEST_F(Clone, BrowseProposesTheFolderForTheUrl) {
  app_.session.services.pick_folder = [&](App&, std::function<void(std::optional<fs::path>)> done) {
    done(dir_ / "src");
  };
  CloneDialog& d = open();
  d.repo_url = "git@host:owner/name.git";
  browse_clone_destination(app_);
  ASSERT_TRUE(testing::drain_until(app_, [&] { return !d.dest_folder.empty(); }));
  EXPECT_EQ(d.dest_folder, (dir_ / "src" / "name").string());

  app_.session.services.pick_folder = [&](App&, std::function<void(std::optional<fs::path>)> done) {
    done(std::nullopt);
  };
  browse_clone_destination(app_);
  (void)testing::drain_until(app_, [] { return true; });
  EXPECT_EQ(d.dest_folder, (dir_ / "src" / "name").string()) << "a cancelled picker changes nothing";
}

TEST_F(Clone, TheListJobFillsTheDialog) {
  testing::FakeGh gh;
  gh.on(repository_list_args(),
        testing::GhAnswer{R"([{"nameWithOwner":"me/a","url":"https://h/me/a"}])", "", 0});
  // Unlike `open`, this leaves gh marked as installed, which is what makes opening the dialog
  // start the list job; the fake gh must be set up before that.
  app_.agent_panel.gh_installed = true;
  app_.agent_panel.gh_cli = testing::cli_for(gh);
  open_clone_dialog(app_);
  ASSERT_TRUE(app_.session.clone_dialog->loading_repos);
  ASSERT_TRUE(testing::drain_until(app_, [&] {
    apply_repository_list(app_);
    return !app_.session.clone_dialog->loading_repos;
  }));
  ASSERT_EQ(app_.session.clone_dialog->account_repos.size(), 1u);
  EXPECT_EQ(app_.session.clone_dialog->account_repos[0].url, "https://h/me/a");
}

}  // namespace
}  // namespace mossvane
