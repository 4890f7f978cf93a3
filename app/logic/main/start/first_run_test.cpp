// The first-run set-up's controller: the autonomy levels against the
// settings, "Start working" with and without a workspace (the quest log on
// disk), and the git probe with and without git on PATH.
#include "main/start/first_run.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "brain/open_jobs.hpp"
#include "brain/quest_store.hpp"
#include "config_sandbox.hpp"
#include "main/start/services_test_support.hpp"
#include "main/workspace/workspace_file_jobs.hpp"
#include "main/workspace/workspace_session.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// Gives each test an App with a live session and an installed workspace session, on top of a
// sandboxed configuration folder and a temporary directory.
class FirstRun : public ::testing::Test {
 protected:
  // The body runs before the members are destroyed, so the jobs are stopped and waited for while
  // the App and the folders they use still exist.
  ~FirstRun() override {
    testing::stop_jobs(app_);
    wait_workspace_file_jobs(app_, std::chrono::seconds(30));
    wait_open_jobs_idle(std::chrono::seconds(30));
  }
  FirstRun() {
    // The save callback only counts its calls, so these tests see that a save happened without a
    // settings file.
    app_.settings = std::make_shared<SettingsStore>(Settings{}, [this](const Settings&) { ++saves_; });
    app_.agent_panel.session = new_live_session(1);
    install_workspace_session(app_);
    app_.show_first_run = true;
  }
  // The member holds on to the snapshot, so the returned reference stays valid until the next call
  // replaces it.
  const Settings& settings() { return *(snapshot_ = app_.settings->snapshot()); }
  void connect_model() {
    ConnectionSnapshot c;
    c.grok_signed_in = true;
    app_.agent_panel.connections = c;
  }
  // A file that does not exist gives an empty string, so a search in it finds nothing and a count
  // is 0.
  static std::string read_quests(const fs::path& ws) {
    std::ifstream in(quests_file_path(ws));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The settings a finished set-up leaves on disk.
  static std::shared_ptr<const Settings> settings_after_set_up() {
    Settings s;
    s.onboarding_done = true;
    return std::make_shared<const Settings>(s);
  }
  // Counts matches that do not overlap, as each search resumes behind the last match. The word
  // must not be empty, or the search would never move on.
  static std::size_t count_of(const std::string& text, const std::string& word) {
    std::size_t n = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++n;
    return n;
  }
  // Members are destroyed in reverse order, so the App goes before the directory and the sandbox
  // it works in.
  testing::ConfigSandbox sandbox_;
  testing::TempDir dir_;
  App app_;
  int saves_ = 0;
  std::shared_ptr<const Settings> snapshot_;
};

TEST_F(FirstRun, TheAutonomyLevels) {
  struct Row {
    bool approval, review;
    std::optional<std::size_t> level;
  };
  // The last row, approval off with review on, is the one pair of the four that no level stands
  // for.
  const std::vector<Row> rows = {
      {true, false, 1}, {false, false, 2}, {true, true, 0}, {false, true, std::nullopt}};
  for (const Row& row : rows) {
    Settings s;
    s.command_approval = row.approval;
    s.edit_review = row.review;
    EXPECT_EQ(current_autonomy_level(s), row.level) << row.approval << row.review;
  }
  EXPECT_EQ(current_autonomy_level(Settings{}), kRecommendedAutonomy) << "the defaults are Balanced";

  choose_autonomy_level(app_, 0);
  EXPECT_TRUE(settings().command_approval);
  EXPECT_TRUE(settings().edit_review);
  // Makes the store hand over what is still to be saved, so the count below can be read at once.
  app_.settings->flush();
  EXPECT_GE(saves_, 1) << "saved before Start working";
  EXPECT_FALSE(settings().onboarding_done);
  choose_autonomy_level(app_, 2);
  EXPECT_FALSE(settings().command_approval);
  EXPECT_FALSE(settings().edit_review);
}

TEST_F(FirstRun, StartWorkingWithoutAWorkspace) {
  start_working(app_);
  EXPECT_FALSE(app_.show_first_run);
  EXPECT_TRUE(settings().onboarding_done);
  // With no workspace open, finish_setup_when_ready returns before log_setup_finished, the
  // function that would reset this field.
  EXPECT_FALSE(app_.frame.last_achievement_check) << "the check keeps its interval";
}

TEST_F(FirstRun, StartWorkingLogsTheEventInTheWorkspace) {
  const fs::path ws = dir_ / "ws";
  fs::create_directories(ws);
  switch_workspace(app_, ws);
  connect_model();
  // Any value other than zero will do: finding 0.0 afterwards shows that log_setup_finished ran.
  app_.frame.last_achievement_check = 123.0;
  start_working(app_);
  EXPECT_FALSE(app_.show_first_run);
  EXPECT_TRUE(settings().onboarding_done);
  EXPECT_EQ(app_.frame.last_achievement_check, 0.0);
  const fs::path quests = quests_file_path(ws);
  std::string text;
  // A job writes the event, so the file is read again until the kind shows up; text keeps the last
  // reading for the failure message.
  ASSERT_TRUE(testing::drain_until(app_, [&] {
    std::ifstream in(quests);
    std::stringstream ss;
    ss << in.rdbuf();
    text = ss.str();
    return text.find(kOnboardingEventKind) != std::string::npos;
  })) << text;
  EXPECT_NE(text.find(kOnboardingEventMessage), std::string::npos);
}

// "Start working" with no model leaves set-up unfinished: nothing is
// logged, so no achievement unlocks; once a model is connected the event is
// logged, once.
TEST_F(FirstRun, StartWorkingWithoutAModelFinishesSetUpOnlyOnceOneIsConnected) {
  const fs::path ws = dir_ / "ws";
  fs::create_directories(ws);
  switch_workspace(app_, ws);
  // Here the mark has to survive, which shows that the logging path was not entered.
  app_.frame.last_achievement_check = 123.0;
  start_working(app_);
  EXPECT_FALSE(app_.show_first_run);
  EXPECT_TRUE(settings().onboarding_done) << "the dialog does not come back";
  // Stands for three frames; with a workspace but no model, each call returns at the check and
  // leaves the flag set.
  for (int frame = 0; frame < 3; ++frame) finish_setup_when_ready(app_);
  // No job was started that could write it later.
  EXPECT_EQ(read_quests(ws).find(kOnboardingEventKind), std::string::npos);
  EXPECT_EQ(app_.frame.last_achievement_check, 123.0);
  EXPECT_TRUE(app_.setup_finish_pending);
}

TEST_F(FirstRun, TheWaitingSetUpEventIsLoggedOnceAModelIsConnected) {
  const fs::path ws = dir_ / "ws";
  fs::create_directories(ws);
  switch_workspace(app_, ws);
  start_working(app_);
  finish_setup_when_ready(app_);
  connect_model();
  // The first call clears the flag and starts the job; the other two find the flag cleared and do
  // nothing, which is why the count below is 1.
  for (int frame = 0; frame < 3; ++frame) finish_setup_when_ready(app_);
  EXPECT_FALSE(app_.setup_finish_pending);
  EXPECT_EQ(app_.frame.last_achievement_check, 0.0);
  std::string text;
  ASSERT_TRUE(testing::drain_until(app_, [&] {
    text = read_quests(ws);
    return text.find(kOnboardingEventKind) != std::string::npos;
  })) << text;
  // The message does not contain the kind's text, so the matches come from the event's kind alone.
  EXPECT_EQ(count_of(text, kOnboardingEventKind), 1u) << text;
}

// Set-up finished with "Start working" before a model was connected, then
// the program restarts (a fresh start reads what waits from the disk): the
// event still comes once the model and a project are there, exactly once,
// and later restarts wait for nothing. A restart that came between logging
// the event and forgetting the wait (the workspace's log already holds it)
// does not log it again.
TEST_F(FirstRun, TheWaitingSetUpEventSurvivesARestartAndComesOnce) {
  struct Row {
    const char* what;
    bool logged_before_restart;
  };
  // The second row puts the event into the log by hand while the waiting file is still there,
  // which is the state between the two steps of the job in log_setup_finished.
  for (const Row& row : {Row{"restart while waiting", false}, Row{"restart after the log, before the wait ended", true}}) {
    SCOPED_TRACE(row.what);
    // Each row gets its own profile and directory, so a file or log left by the first row cannot
    // decide the second.
    testing::ConfigSandbox profile;
    testing::TempDir dir;
    const fs::path ws = dir.path() / "ws";
    fs::create_directories(ws);
    {
      // This first run has neither a workspace nor a model, so start_working leaves the event
      // pending and a job writes the waiting file.
      App first;
      first.settings = std::make_shared<SettingsStore>(Settings{}, [](const Settings&) {});
      start_working(first);
      EXPECT_TRUE(first.setup_finish_pending);
      const std::optional<fs::path> waiting = setup_waiting_path();
      ASSERT_TRUE(waiting.has_value());
      // The file has to exist before the jobs are stopped, because it is what tells the next start
      // that the event still waits.
      ASSERT_TRUE(testing::drain_until(first, [&] { return fs::exists(*waiting); }));
      testing::stop_jobs(first);
    }
    if (row.logged_before_restart) {
      ASSERT_TRUE(log_adventure_event(ws, kOnboardingEventKind, kOnboardingEventMessage).has_value());
    }
    // Repeats what a start does with the stored state: the settings say that set-up is done, and
    // the pending flag comes from the waiting file on disk.
    const auto restart = [&](App& app) {
      app.settings = std::make_shared<SettingsStore>(*settings_after_set_up(), [](const Settings&) {});
      app.agent_panel.session = new_live_session(1);
      install_workspace_session(app);
      app.show_first_run = !app.settings->snapshot()->onboarding_done;
      app.setup_finish_pending = setup_event_waiting(*app.settings->snapshot());
    };
    {
      App second;
      restart(second);
      EXPECT_FALSE(second.show_first_run);
      EXPECT_TRUE(second.setup_finish_pending) << "the restart forgot the waiting event";
      // The conditions are met one at a time: no workspace at this call, a workspace without a
      // model at the next, and both only in the loop further down.
      finish_setup_when_ready(second);
      switch_workspace(second, ws);
      finish_setup_when_ready(second);
      EXPECT_TRUE(second.setup_finish_pending) << "no model yet";
      ConnectionSnapshot c;
      c.grok_signed_in = true;
      second.agent_panel.connections = c;
      for (int frame = 0; frame < 3; ++frame) finish_setup_when_ready(second);
      EXPECT_FALSE(second.setup_finish_pending);
      // Removing the file is the job's last step, so once it is gone the check of the log and any
      // write to it are over and the log can be counted.
      ASSERT_TRUE(testing::drain_until(second, [&] { return !fs::exists(*setup_waiting_path()); }));
      testing::stop_jobs(second);
      wait_workspace_file_jobs(second, std::chrono::seconds(30));
    }
    // Both rows end at one event by different ways: in the first the job logs it, in the second
    // the job finds the one already there and only removes the file.
    EXPECT_EQ(count_of(read_quests(ws), kOnboardingEventKind), 1u) << read_quests(ws);
    {
      // Set-up is still recorded as done for this start, but the waiting file is gone, so nothing
      // is pending.
      App third;
      restart(third);
      EXPECT_FALSE(third.setup_finish_pending) << "the event came already";
      testing::stop_jobs(third);
    }
    wait_open_jobs_idle(std::chrono::seconds(30));
  }
}

TEST_F(FirstRun, TheGitCardFollowsCheckAgain) {
  {
    // An empty folder as the whole PATH leaves no git to be found. The wait has to stay inside
    // this block, since the job must probe before the old PATH returns.
    testing::TempDir empty;
    testing::ScopedEnv path("PATH", empty.path().c_str());
    start_git_check(app_, true);
    ASSERT_TRUE(testing::drain_until(app_, [&] { return !app_.git_check_running; }));
    EXPECT_EQ(app_.git_found, false);
  }
  // Asks for a fresh probe, as a cached answer would not show the change of PATH. The machine that
  // runs this test needs git on its own PATH.
  start_git_check(app_, true);
  ASSERT_TRUE(testing::drain_until(app_, [&] { return !app_.git_check_running; }));
  EXPECT_EQ(app_.git_found, true) << "Check again finds git once it is on PATH";
}

}  // namespace
}  // namespace mossvane
