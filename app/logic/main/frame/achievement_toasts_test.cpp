// The window's achievement check through the real logic pass: the check
// runs as a job on a workspace's real brain files, its unlocks come back
// as toasts stamped with the check's time, and toasts fade and expire.
#include "main/frame/achievement_toasts.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "brain/quest_store.hpp"
#include "eventually.hpp"
#include "main/frame/frame_logic.hpp"
#include "sessions/change_log.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

TEST(AchievementToastOpacity, FadesInHoldsAndFadesOut) {
  // Rising side: 0.125 × 4 = 0.5. Falling side: (5 − 4.2) / 0.8 = 1, the last moment at full
  // strength.
  const std::pair<double, float> rows[] = {
      {0.0, 0.0f}, {0.125, 0.5f}, {0.25, 1.0f}, {2.0, 1.0f},
      {4.2, 1.0f}, {4.6, 0.5f},   {5.0, 0.0f},  {6.0, 0.0f},
  };
  for (const auto& [age, alpha] : rows) EXPECT_NEAR(toast_opacity(age), alpha, 1e-5) << age;
}

TEST(AchievementToastOpacity, ExpiredToastsLeaveInOrder) {
  std::vector<AchievementToast> toasts = {
      {"A", "", "flag", 0.0}, {"B", "", "flag", 2.0}, {"C", "", "flag", 3.0}};
  prune_toasts(toasts, 4.999);
  EXPECT_EQ(toasts.size(), 3u);
  // The ages are now 7, 5 and 4; B goes as well, because an age of exactly five seconds already
  // counts as expired.
  prune_toasts(toasts, 7.0);
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0].title, "C");
}

class AchievementCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.settings = std::make_shared<SettingsStore>(Settings{}, [](const Settings&) {});
    hooks_.start_update_check = [](App&) {};
    install_achievement_check(app_);
  }
  void TearDown() override {
    // This runs before the fixture's members are destroyed, so the runtime is shut down while
    // `app_` and `tmp_` still exist.
    if (app_.agent_panel.runtime) app_.agent_panel.runtime->shutdown();
  }
  // Records are appended under fresh ids, so calls add up: 12 and then 40 make 52 features.
  void features(int n) {
    for (int i = 0; i < n; ++i) {
      ChangeRecord r;
      r.id = new_change_record_id();
      r.type = ChangeType::Feat;
      r.summary = "feature";
      r.outcome = std::string(kChangeOutcomeCommitted);  // shipped
      r.at = "2025-03-01T10:00:00.000Z";
      append_change_record(tmp_.path(), r);
    }
  }
  // Frames at `now` until the check's job has reported.
  void frames_at(double now) {
    // The first frame may start the check; the repeated ones let the queue deliver the closure
    // that clears `check_running`. Since `now` stays fixed, they do not make another check due. A
    // failed assertion here leaves only this helper, not the test that called it.
    app_logic(app_, now, hooks_);
    ASSERT_TRUE(testing::eventually([&] { return !app_.achievements.check_running; },
                                    [&] { app_logic(app_, now, hooks_); }));
  }

  // Declared before `app_`, so the folder outlives it on destruction.
  testing::TempDir tmp_;
  App app_;
  FrameLogicHooks hooks_;
};

TEST_F(AchievementCheck, TwelveFeaturesGiveTiersIAndIIWithOneTime) {
  app_.workspace_view.workspace_path = tmp_.path();
  features(12);
  frames_at(100.0);
  std::vector<std::string> titles;
  for (const AchievementToast& t : app_.achievements.toasts) {
    titles.push_back(t.title);
    EXPECT_EQ(t.shown_at, 100.0);
  }
  // One check can report several tiers at once, and the toasts keep the order of the unlocks.
  EXPECT_EQ(titles, (std::vector<std::string>{"First Blood", "Shipwright I", "Shipwright II"}));
  EXPECT_EQ(app_.achievements.toasts[1].icon, "rocket");
  EXPECT_EQ(app_.achievements.toasts[1].description, "Land features.");
  std::vector<std::string> logged;
  for (const AdventureEvent& e : load_quest_store(tmp_.path()).log) {
    if (e.kind == "achievement") logged.push_back(e.message);
  }
  EXPECT_EQ(logged, (std::vector<std::string>{"Unlocked: First Blood", "Unlocked: Shipwright I",
                                              "Unlocked: Shipwright II"}));

  // Within 6 s nothing runs; after that the check finds nothing new.
  features(40);
  app_logic(app_, 105.0, hooks_);
  EXPECT_FALSE(app_.achievements.check_running);
  // Exactly six seconds after the first check the next one is due. The 52 features add one tier;
  // the three earlier toasts, now six seconds old, are still listed because these frames do not
  // prune.
  frames_at(106.0);
  ASSERT_EQ(app_.achievements.toasts.size(), 4u);
  EXPECT_EQ(app_.achievements.toasts[3].title, "Shipwright III");
  EXPECT_EQ(app_.achievements.toasts[3].shown_at, 106.0);
}

TEST_F(AchievementCheck, WithoutAWorkspaceNothingIsChecked) {
  features(1);
  app_logic(app_, 100.0, hooks_);
  EXPECT_FALSE(app_.achievements.check_running);
  // The time stays unset too, so a frame without a workspace does not count as a check.
  EXPECT_FALSE(app_.frame.last_achievement_check);
  EXPECT_TRUE(app_.achievements.toasts.empty());
}

}  // namespace
}  // namespace mossvane
