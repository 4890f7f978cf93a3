// The logic pass runs its steps in their fixed order, skips the timed and
// flagged ones until they are due, and applies theme reloads and the
// extension stamp as the frame's own state.
#include "main/frame_logic.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "temp_dir.hpp"

namespace mossvane {
namespace {

// Drives `app_logic` on an App with working channels and a settings store whose save callback does
// nothing. The hooks record or count, so a test can see which steps a pass took without a real
// update check or toolkit.
class LogicPass : public ::testing::Test {
 protected:
  void SetUp() override {
    auto [tx, rx] = make_channel<AppMessage>();
    app_.message_tx = std::move(tx);
    app_.message_rx = std::move(rx);
    auto [utx, urx] = make_channel<UpdateStatus>();
    app_.update_tx = std::move(utx);
    app_.update_rx = std::move(urx);
    Settings settings;
    settings.theme = "hacker";
    // Deliberately below one, so the first test can see the value raised before it reaches the
    // scroll hook.
    settings.scroll_speed = 0.25f;
    settings.show_commit_avatars = true;
    app_.settings = std::make_shared<SettingsStore>(settings, [](const Settings&) {});
    app_.waker = std::make_shared<NullWaker>();
    app_.themes = builtin_themes();
    app_.active_theme = app_.themes.front();
    // Without this hook the first pass would start a detached thread for the update check.
    hooks_.start_update_check = [this](App&) { ++update_checks_; };
    hooks_.set_scroll_speed = [this](float v) { scroll_speed_ = v; };
    hooks_.on_step = [this](LogicStep s) { steps_.push_back(s); };
  }

  // Clears the record first, so the returned list covers this one pass.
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

// Compares a pass where everything is due with a quiet one, then moves the clock onto the edges of
// the timed steps. The clock is just the number handed to `run`, so no real time has to pass.
TEST_F(LogicPass, RunsTheStepsInOrderAndTheTimedOnesWhenDue) {
  using S = LogicStep;
  testing::TempDir ws;
  app_.workspace_view.workspace_path = ws.path();
  // This flag, the idle trace and the theme flag each switch on a step that is otherwise skipped;
  // the first list needs them all.
  app_.workspace_view.scm.reindex = true;
  app_.idle_trace.enabled = true;
  app_.themes_changed->store(true);
  const std::vector<LogicStep> first = run(100.0);
  const std::vector<LogicStep> all = {
      S::OpenSpan,           S::ScrollSpeed,    S::IdleTrace,       S::ThemeReload,   S::AchievementCheck,
      S::CloneResult,        S::RepositoryList, S::BackupExport,    S::BackupRestore, S::UpdateDrain,
      S::StartupUpdateCheck, S::PhoneServer,    S::RelayUpkeep,     S::CloudAccount,  S::CommitAvatars,
      S::ScmDrain,           S::Reindex,        S::PhoneGrokSignIn, S::FileIndex,     S::RosterReload,
      S::CommitWatcher,      S::EditorSnapshot, S::CloseSpan};
  EXPECT_EQ(first, all);
  // The enumerators are declared in running order, so strictly rising values also rule out a step
  // reported twice.
  for (std::size_t i = 1; i < first.size(); ++i) EXPECT_LT(first[i - 1], first[i]);

  // Two seconds later: nothing flagged, nothing due.
  app_.idle_trace.enabled = false;
  // Lowered by hand here, whereas the theme flag needs no reset because the pass takes it with
  // `exchange(false)`.
  app_.workspace_view.scm.reindex = false;
  const std::vector<LogicStep> later = run(102.0);
  // Six steps fewer than the first pass: idle trace, theme reload, achievements, start-up update
  // check, reindex and commit watcher.
  const std::vector<LogicStep> quiet = {
      S::OpenSpan,       S::ScrollSpeed, S::CloneResult,     S::RepositoryList, S::BackupExport,
      S::BackupRestore,  S::UpdateDrain, S::PhoneServer,     S::RelayUpkeep,    S::CloudAccount,
      S::CommitAvatars,  S::ScmDrain,    S::PhoneGrokSignIn, S::FileIndex,      S::RosterReload,
      S::EditorSnapshot, S::CloseSpan};
  EXPECT_EQ(later, quiet);
  // Commits every 3 s, achievements every 6 s.
  auto has = [](const std::vector<LogicStep>& v, LogicStep s) {
    return std::find(v.begin(), v.end(), s) != v.end();
  };
  // The commit watcher last ran at 100, so 102 was too early and 103 is exactly due: the
  // interval's end counts. Achievements, also last run at 100, have to wait until 106.
  const std::vector<LogicStep> at3 = run(103.0);
  EXPECT_TRUE(has(at3, S::CommitWatcher));
  EXPECT_FALSE(has(at3, S::AchievementCheck));
  EXPECT_TRUE(has(run(106.0), S::AchievementCheck));
  // Screenshot mode never counts commits.
  app_.screenshot_mode = "demo";
  // At 200 the 3 s interval is long over, so only screenshot mode can hold the step back.
  EXPECT_FALSE(has(run(200.0), S::CommitWatcher));

  EXPECT_EQ(update_checks_, 1);          // started once, in the first pass
  EXPECT_FLOAT_EQ(scroll_speed_, 1.0f);  // a speed below one never reaches the toolkit
  EXPECT_TRUE(app_.workspace_view.scm.show_commit_avatars);
}

// Three reloads in a row: one with a file error, one with a bad colour and one without a
// complaint. Each raises `themes_changed` again, because the pass before has taken it.
TEST_F(LogicPass, ThemeReloadKeepsTheChosenThemeAndReportsFileErrors) {
  std::vector<std::string> notices;
  app_.logic_hooks.add_chat_notice = [&](App&, const std::string& text) { notices.push_back(text); };
  // Replaces the themes and still returns an error, as when one file of several is broken; the
  // chosen theme must survive and the error must reach both the frame notice and the chat.
  app_.logic_hooks.load_theme_registry = [](App& app) {
    app.themes = builtin_themes();
    return std::vector<std::string>{"broken.toml: expected '='"};
  };
  app_.themes_changed->store(true);
  (void)run(1.0);
  EXPECT_EQ(app_.active_theme.slug, "hacker");
  EXPECT_EQ(app_.frame.theme_notice, "broken.toml: expected '='");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "Theme reload: broken.toml: expected '='. Active theme remains `hacker`.");
  EXPECT_FALSE(app_.themes_changed->load());

  // A theme with a five-digit colour applies with a notice.
  app_.logic_hooks.load_theme_registry = [](App& app) {
    ThemeSpec odd = builtin_themes().front();
    // One digit short of #rrggbb. The loader returns no errors this time, so the notice can only
    // come from applying the theme.
    odd.accent = "#12345";
    app.themes = {odd};
    return std::vector<std::string>{};
  };
  app_.themes_changed->store(true);
  (void)run(2.0);
  EXPECT_EQ(app_.frame.theme_notice,
            "Theme color `accent` = \"#12345\" isn't a valid #rrggbb \xE2\x80\x94 using a fallback.");
  // A reload with nothing to report has to clear the notice left by the previous pass.
  app_.logic_hooks.load_theme_registry = nullptr;
  app_.themes_changed->store(true);
  (void)run(3.0);
  EXPECT_FALSE(app_.frame.theme_notice);
}

// Covers both causes of a reload: a changed stamp of the project's extensions folder, and the
// `extensions_changed` flag.
TEST_F(LogicPass, ExtensionsReloadOnceWhenTheProjectFolderChanges) {
  int reloads = 0;
  app_.logic_hooks.load_extensions = [&](App&) { ++reloads; };
  testing::TempDir ws;
  app_.workspace_view.workspace_path = ws.path();
  (void)run(1.0);
  EXPECT_EQ(reloads, 0);  // no extensions folder: the stamp stays none
  EXPECT_FALSE(app_.frame.extension_stamp);

  // The stamp goes from none to a value, which gives one reload; the pass after it sees the same
  // stamp and must not reload again.
  std::filesystem::create_directories(ws / ".mossvane/extensions/hello");
  std::ofstream(ws / ".mossvane/extensions/hello/extension.json") << "{}";
  (void)run(2.0);
  EXPECT_EQ(reloads, 1);
  EXPECT_TRUE(app_.frame.extension_stamp);
  (void)run(3.0);
  EXPECT_EQ(reloads, 1);
  // The folder is untouched here, so the second reload comes from the flag alone.
  app_.extensions_changed->store(true);
  (void)run(4.0);
  EXPECT_EQ(reloads, 2);
}

// The pass empties the channel into a batch before applying it, so a message sent by a message
// lands in the next batch. That keeps a message that reposts itself from holding up a frame
// forever.
TEST_F(LogicPass, AppliesJobMessagesOnePassAtATime) {
  int applied = 0;
  (void)app_.message_tx.send([&](App& app) {
    ++applied;
    (void)app.message_tx.send([&](App&) { ++applied; });  // waits for the next pass
  });
  (void)run(1.0);
  EXPECT_EQ(applied, 1);
  (void)run(2.0);
  EXPECT_EQ(applied, 2);
}

}  // namespace
}  // namespace mossvane
