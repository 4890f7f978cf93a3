// Screenshot mode's set-up: the canned conversation, the demo workspace in
// a private folder, and the selections applied to the window; without the
// mode nothing happens.
#include "main/start/screenshot_mode.hpp"

#include <gtest/gtest.h>

#include <map>

#include "brain/quest_store.hpp"
#include "main/start/services_test_support.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(ScreenshotFixtures, FillTheWindowOnlyInScreenshotMode) {
  App off;
  add_screenshot_fixtures(off, env_of({{"MOSSVANE_SHOT_TAB", "Skills"}}));
  EXPECT_TRUE(off.agent_panel.session.transcript.empty());
  EXPECT_FALSE(off.window_services.shot.tab);

  App app;
  app.screenshot_mode = "shot.png";
  add_screenshot_fixtures(app, env_of({{"MOSSVANE_SHOT", "shot.png"},
                                       {"MOSSVANE_SHOT_TAB", "skills"},
                                       {"MOSSVANE_SHOT_CENTER", "clone"}}));
  const auto& transcript = app.agent_panel.session.transcript;
  ASSERT_EQ(transcript.size(), 12u);
  EXPECT_EQ(transcript.front().role, TurnRole::User);
  EXPECT_EQ(std::count_if(transcript.begin(), transcript.end(),
                          [](const TranscriptItem& t) { return t.tool && t.tool->ms; }),
            7);
  EXPECT_EQ(app.sidebar_tab, SidebarTab::Skills);
  EXPECT_TRUE(app.window_services.shot.skill_address);
  ASSERT_TRUE(app.session.clone_dialog);
  ASSERT_EQ(app.session.clone_dialog->account_repos.size(), 3u);
  EXPECT_EQ(app.session.clone_dialog->account_repos[0].ssh_url, "git@github.com:demo/mossvane-atlas.git");
  EXPECT_FALSE(app.window_services.shot.demo_folder);
}

TEST(ScreenshotFixtures, TheDemoWorkspaceIsAPrivateFolderOfItsOwn) {
  App app;
  app.screenshot_mode = "shot.png";
  app.session.services.set_phone_workspace_root = [](const auto&) {};
  add_screenshot_fixtures(app, env_of({{"MOSSVANE_SHOT", "shot.png"}, {"MOSSVANE_BRAIN_DEMO", ""}}));
  const auto folder = app.window_services.shot.demo_folder;
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->filename().string().rfind("mossvane-atlas-demo-", 0), 0u);
  EXPECT_NE(folder->filename(), "mossvane-atlas-demo");
  EXPECT_EQ(fs::status(*folder).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(list_quests(*folder).size(), 5u);
  testing::stop_jobs(app);
  std::error_code ec;
  fs::remove_all(*folder, ec);
}

}  // namespace
}  // namespace mossvane
