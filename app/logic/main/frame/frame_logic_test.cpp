// The logic pass runs its steps in their fixed order, skips the timed and
// flagged ones until they are due, and applies theme reloads and the
// extension stamp as the frame's own state.
#include "main/frame/frame_logic.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace mossvane {
namespace {

// Runs app_logic against a real App whose hooks count or record calls, then checks which work
// happened, in what order and at which clock value. The clock is a plain argument, so timed steps
// come due without waiting. The fixture supplies settings and basic hooks, and
// install_recording_hooks fills the app's seams for the ordering test. State in app_ carries over
// from pass to pass within a test, so the order of passes and their rising times matter.
class LogicPass : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings settings;
    settings.theme = "hacker";
    settings.scroll_speed = 0.25f;
    settings.show_commit_avatars = true;
    app_.settings = std::make_shared<SettingsStore>(settings, [](const Settings&) {});
    app_.theme_registry.themes = builtin_themes();
    app_.active_theme = app_.theme_registry.themes.front();
    // With this hook set, the pass never takes its other branch, which would run the start-up
    // check as an app job.
    hooks_.start_update_check = [this](App&) { ++update_checks_; };
    hooks_.set_scroll_speed = [this](float v) { scroll_speed_ = v; };
    hooks_.on_step = [this](LogicStep s) { steps_.push_back(s); };
  }

  // Clears first, so the returned copy holds the steps of this pass alone.
  std::vector<LogicStep> run(double now) {
    steps_.clear();
    app_logic(app_, now, hooks_);
    return steps_;
  }

  App app_;
  FrameLogicHooks hooks_;
  std::vector<LogicStep> steps_;
  int update_checks_ = 0;
  float scroll_speed_ = 0;
};

// Every subsystem hook records its own call, so the order checked is the
// order the hooks actually run in, not the pass's own step reports.
void install_recording_hooks(App& app, FrameLogicHooks& hooks, std::vector<std::string>& calls) {
  // Each hook keeps a reference to `calls`, so the vector must outlive every later pass. The name
  // is kept as a bare pointer, which is fine for string literals.
  auto record = [&calls](const char* name) { return [&calls, name](App&) { calls.emplace_back(name); }; };
  LogicPassHooks& h = app.logic_hooks;
  h.load_theme_registry = [&calls](App&) {
    calls.emplace_back("themes");
    return std::vector<std::string>{};
  };
  h.load_extensions = record("extensions");
  h.achievement_check = record("achievements");
  h.clone_result = record("clone");
  h.repository_list = record("repositories");
  h.backup_export_result = record("backup export");
  h.backup_restore_result = record("backup restore");
  h.phone_server_upkeep = record("phone server");
  h.relay_upkeep = record("relay");
  h.cloud_account_results = record("cloud account");
  h.scm_drain = record("scm");
  h.reindex_after_head_change = record("reindex");
  h.phone_grok_sign_in = record("grok sign-in");
  h.file_index_results = record("file index");
  h.roster_reload = record("roster");
  h.commit_watcher = record("commits");
  h.editor_snapshot = record("editor");
  // Replaces the fixture's counter, so update_checks_ stays at 0 once this has run.
  hooks.start_update_check = record("update check");
  hooks.set_scroll_speed = [&calls](float) { calls.emplace_back("scroll speed"); };
}

TEST_F(LogicPass, RunsTheStepsInOrderAndTheTimedOnesWhenDue) {
  std::vector<std::string> calls;
  install_recording_hooks(app_, hooks_, calls);
  testing::TempDir ws;
  app_.workspace_view.workspace_path = ws.path();
  app_.workspace_view.scm.reindex = true;
  app_.themes_changed->store(true);
  app_logic(app_, 100.0, hooks_);
  // Both timed hooks run because neither has an earlier time stored. "extensions" is absent: the
  // empty workspace gives no stamp, which equals the frame's initial one.
  const std::vector<std::string> all = {
      "scroll speed",   "themes",       "achievements", "clone",  "repositories",  "backup export",
      "backup restore", "update check", "phone server", "relay",  "cloud account", "scm",
      "reindex",        "grok sign-in", "file index",   "roster", "commits",       "editor"};
  EXPECT_EQ(calls, all);

  // Two seconds later: nothing flagged, nothing due, the update check not
  // started again.
  app_.workspace_view.scm.reindex = false;
  // The hooks append, so without this the first pass's calls would still be in the list.
  calls.clear();
  app_logic(app_, 102.0, hooks_);
  const std::vector<std::string> quiet = {
      "scroll speed",  "clone", "repositories", "backup export", "backup restore", "phone server", "relay",
      "cloud account", "scm",   "grok sign-in", "file index",    "roster",         "editor"};
  EXPECT_EQ(calls, quiet);
  // Commits every 3 s, achievements every 6 s.
  auto calls_at = [&](double now) {
    // Each query is a real pass that moves the stored times on, so these calls can't be reordered
    // freely.
    calls.clear();
    app_logic(app_, now, hooks_);
    return calls;
  };
  auto has = [](const std::vector<std::string>& v, const char* name) {
    return std::find(v.begin(), v.end(), name) != v.end();
  };
  // 103 - 100 = 3 reaches the commit interval but not the 6 seconds for achievements, whose stored
  // time stays at 100.
  const std::vector<std::string> at3 = calls_at(103.0);
  EXPECT_TRUE(has(at3, "commits"));
  EXPECT_FALSE(has(at3, "achievements"));
  EXPECT_TRUE(has(calls_at(106.0), "achievements"));
  // Screenshot mode never counts commits.
  app_.screenshot_mode = "demo";
  // The last count was at 106, so 94 seconds have passed and only the mode can hold it back.
  EXPECT_FALSE(has(calls_at(200.0), "commits"));
  EXPECT_TRUE(app_.workspace_view.scm.show_commit_avatars);
}

TEST_F(LogicPass, ScrollSpeedBelowOneNeverReachesTheToolkit) {
  run(100.0);
  // The setting is 0.25, and max(0.25, 1) gives 1.
  EXPECT_FLOAT_EQ(scroll_speed_, 1.0f);
  EXPECT_EQ(update_checks_, 1);
  run(101.0);
  EXPECT_EQ(update_checks_, 1);
}

TEST_F(LogicPass, ThemeReloadKeepsTheChosenThemeAndReportsFileErrors) {
  std::vector<std::string> notices;
  app_.logic_hooks.add_chat_notice = [&](App&, const std::string& text) { notices.push_back(text); };
  app_.logic_hooks.load_theme_registry = [](App& app) {
    app.theme_registry.themes = builtin_themes();
    return std::vector<std::string>{"broken.toml: expected '='"};
  };
  app_.themes_changed->store(true);
  (void)run(1.0);
  EXPECT_EQ(app_.active_theme.slug, "hacker");
  EXPECT_EQ(app_.frame.theme_notice, "broken.toml: expected '='");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "Theme reload: broken.toml: expected '='. Active theme remains `hacker`.");
  // A flag left up would reload the themes again on the next pass.
  EXPECT_FALSE(app_.themes_changed->load());

  // A theme with a five-digit colour applies with a notice.
  app_.logic_hooks.load_theme_registry = [](App& app) {
    ThemeSpec odd = builtin_themes().front();
    // Five digits after the hash instead of six; the rest of the built-in theme is unchanged.
    odd.accent = "#12345";
    app.theme_registry.themes = {odd};
    return std::vector<std::string>{};
  };
  app_.themes_changed->store(true);
  (void)run(2.0);
  EXPECT_EQ(app_.frame.theme_notice,
            "Theme color `accent` = \"#12345\" isn't a valid #rrggbb \xE2\x80\x94 using a fallback.");
  app_.logic_hooks.load_theme_registry = nullptr;
  app_.themes_changed->store(true);
  (void)run(3.0);
  // The colour notice from the previous pass must not outlive this reload.
  EXPECT_FALSE(app_.frame.theme_notice);
}

TEST_F(LogicPass, ExtensionsReloadOnceWhenTheProjectFolderChanges) {
  int reloads = 0;
  app_.logic_hooks.load_extensions = [&](App&) { ++reloads; };
  testing::TempDir ws;
  app_.workspace_view.workspace_path = ws.path();
  (void)run(1.0);
  EXPECT_EQ(reloads, 0);  // no extensions folder: the stamp stays none
  EXPECT_FALSE(app_.frame.extension_stamp);

  std::filesystem::create_directories(ws / ".mossvane/extensions/hello");
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // next pass reads its stamp.
  std::ofstream(ws / ".mossvane/extensions/hello/extension.json") << "{}";
  (void)run(2.0);
  // The stamp went from none to a value, which counts as a change.
  EXPECT_EQ(reloads, 1);
  EXPECT_TRUE(app_.frame.extension_stamp);
  (void)run(3.0);
  EXPECT_EQ(reloads, 1);
  // The flag forces a reload even though the stamp is the same.
  app_.extensions_changed->store(true);
  (void)run(4.0);
  EXPECT_EQ(reloads, 2);
}

TEST_F(LogicPass, AppliesJobMessagesOnePassAtATime) {
  int applied = 0;
  (void)app_.message_tx.send([&](App& app) {
    ++applied;
    (void)app.message_tx.send([&](App&) { ++applied; });  // waits for the next pass
  });
  (void)run(1.0);
  // The pass empties the channel into a batch before applying it, so the message sent from inside
  // the first one is still queued here.
  EXPECT_EQ(applied, 1);
  (void)run(2.0);
  EXPECT_EQ(applied, 2);
}

}  // namespace
}  // namespace mossvane
