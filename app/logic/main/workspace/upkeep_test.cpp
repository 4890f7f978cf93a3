// Automatic upkeep: the maintenance report's texts, the prune notice, and
// the two timers on the frame's clock (60/120 s for maintenance, 300/900 s
// for pruning), with the worker starts recorded instead of run.
#include "main/workspace/upkeep.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "brain/scheduler.hpp"
#include "hub/build_cache_prune.hpp"
#include "main/app.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> notes_of(const LiveSession& s) {
  std::vector<std::string> out;
  for (const TranscriptItem& item : s.transcript) out.push_back(item.text);
  return out;
}

TEST(UpkeepTexts, MaintenanceReportsSayWhatTheRunDidAndSuggests) {
  MaintenanceReport r;
  r.has_suggestions = true;
  EXPECT_EQ(
      maintenance_report_notes(r).summary,
      "Your brain has some redundant memories building up that I can clean up - open the Memory tab's Review "
      "(reversible), or just ask me to.");
  EXPECT_EQ(memory_review_count_of(r), 0u);

  r.duplicate_clusters = 1;
  r.unused_skills = 3;
  EXPECT_NE(
      maintenance_report_notes(r).summary->find("has 1 duplicate cluster and 3 unused skills building up"),
      std::string::npos);
  EXPECT_EQ(memory_review_count_of(r), 4u);

  MaintenanceReport both;
  both.summary = "Merged 2 memories.";
  both.changed = true;
  both.error = "the brain lock was held";
  const MaintenanceNotes notes = maintenance_report_notes(both);
  EXPECT_EQ(
      notes.error,
      "Automatic memory maintenance could not finish safely: the brain lock was held. It will retry later.");
  EXPECT_EQ(notes.summary, "Merged 2 memories. All reversible in the Memory tab.");

  // A pass that found nothing says nothing in the chat.
  MaintenanceReport quiet;
  quiet.summary = "Tidy found nothing to archive.";
  EXPECT_FALSE(maintenance_report_notes(quiet).summary.has_value());
}

TEST(UpkeepTexts, TheSameNoticeIsNotAppendedTwiceInARow) {
  AgentPanel panel;
  panel.session = new_live_session(1);
  push_system_note(panel, "Your brain has 8 unused skills building up");
  push_system_note(panel, "Your brain has 8 unused skills building up");
  push_system_note(panel, "another");
  push_system_note(panel, "Your brain has 8 unused skills building up");
  EXPECT_EQ(notes_of(panel.session),
            (std::vector<std::string>{"Your brain has 8 unused skills building up", "another",
                                      "Your brain has 8 unused skills building up"}));
}

TEST(UpkeepTexts, APruneThatReclaimedNothingSaysNothing) {
  EXPECT_FALSE(prune_notice({PruneOutcome{"/t", {"swept nothing"}, 0, 0}}));
  const auto text =
      prune_notice({PruneOutcome{"/a", {"one", "two"}, 3, 2048}, PruneOutcome{"/b", {"three"}, 1, 0}});
  EXPECT_EQ(
      text,
      "Tidied the build cache \xE2\x80\x94 reclaimed 2.00 KB across 4 files. one; two; three. Nothing was "
      "lost: cargo rebuilds anything it still needs.");
}

class UpkeepTimers : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.settings = std::make_shared<SettingsStore>(Settings{}, [](const Settings&) {});
    app_.pump_hooks.start_maintenance = [this](App&, const fs::path&, bool) { ++maintenance_starts_; };
    app_.pump_hooks.start_prune = [this](App&, const fs::path&) { ++prune_starts_; };
    app_.workspace_view.workspace_path = root_.path();
  }

  testing::TempDir root_;
  App app_;
  int maintenance_starts_ = 0;
  int prune_starts_ = 0;
};

TEST_F(UpkeepTimers, MaintenanceIsAskedForEveryMinuteOneAtATimeAndRunsAtMostEveryTwo) {
  // The job decides whether a run is wanted, so every check starts it.
  apply_upkeep(app_, 1000);
  EXPECT_EQ(maintenance_starts_, 1);
  EXPECT_EQ(app_.hub.next_maintenance_check, 1060);

  // Still working at the next check: not started twice.
  apply_upkeep(app_, 1060);
  EXPECT_EQ(maintenance_starts_, 1);
  EXPECT_EQ(app_.hub.next_maintenance_check, 1120);

  // It answers that nothing was wanted: nothing is said, and the next check
  // starts it again.
  app_.hub.maintenance_slot->put(std::nullopt);
  apply_upkeep(app_, 1070);
  EXPECT_TRUE(notes_of(app_.agent_panel.session).empty());
  apply_upkeep(app_, 1119);
  EXPECT_EQ(maintenance_starts_, 1);
  apply_upkeep(app_, 1120);
  EXPECT_EQ(maintenance_starts_, 2);

  // A run's report arrives: error first, then the summary; the next run
  // waits out two minutes.
  MaintenanceReport report;
  report.error = "x";
  report.summary = "Did y.";
  report.changed = true;
  app_.hub.maintenance_slot->put(report);
  apply_upkeep(app_, 1130);
  EXPECT_EQ(notes_of(app_.agent_panel.session),
            (std::vector<std::string>{
                "Automatic memory maintenance could not finish safely: x. It will retry later.",
                "Did y. All reversible in the Memory tab."}));
  EXPECT_EQ(app_.hub.next_maintenance_check, 1250);
  apply_upkeep(app_, 1249);
  EXPECT_EQ(maintenance_starts_, 2);
  apply_upkeep(app_, 1250);
  EXPECT_EQ(maintenance_starts_, 3);
}

TEST_F(UpkeepTimers, MaintenanceIsNotStartedWhileTidyingIsOff) {
  Settings off;
  off.auto_memory_tidy = false;
  app_.settings = std::make_shared<SettingsStore>(off, [](const Settings&) {});
  apply_upkeep(app_, 1000);
  apply_upkeep(app_, 1060);
  EXPECT_EQ(maintenance_starts_, 0);
}

TEST(UpkeepMaintenanceJob, TheJobAnswersThroughTheSlotWhenNothingIsDue) {
  testing::TempDir root;
  App app;
  app.settings = std::make_shared<SettingsStore>(Settings{}, [](const Settings&) {});
  app.workspace_view.workspace_path = root.path();
  apply_upkeep(app, 1000);
  ASSERT_TRUE(app.hub.maintenance_in_flight);
  // Later frames, until the job's answer has been taken.
  while (app.hub.maintenance_in_flight) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    apply_upkeep(app, 1001);
  }
  EXPECT_TRUE(notes_of(app.agent_panel.session).empty());
  EXPECT_EQ(app.hub.next_maintenance_check, 1060);
  EXPECT_FALSE(fs::exists(root.path() / ".mossvane"));  // asking wrote nothing
}

TEST_F(UpkeepTimers, PruneIsAskedForEveryFiveMinutesWhileIdleOneAtATime) {
  // A run in progress: checked, not started, next check 300 s later.
  app_.agent_panel.session.running = true;
  apply_upkeep(app_, 2000);
  EXPECT_EQ(prune_starts_, 0);
  EXPECT_EQ(app_.hub.next_prune_check, 2300);

  // Idle: the job is started (it reads the markers itself).
  app_.agent_panel.session.running = false;
  apply_upkeep(app_, 2300);
  EXPECT_EQ(prune_starts_, 1);
  EXPECT_EQ(app_.hub.next_prune_check, 2600);

  // Still working at the next check: not started twice.
  apply_upkeep(app_, 2600);
  EXPECT_EQ(prune_starts_, 1);

  // It answers that nothing was due: nothing is said, the next check
  // starts it again.
  app_.hub.prune_slot->put(std::nullopt);
  apply_upkeep(app_, 2700);
  EXPECT_TRUE(app_.agent_panel.session.transcript.empty());
  apply_upkeep(app_, 2900);
  EXPECT_EQ(prune_starts_, 2);

  // A prune's report becomes one note, and the next prune waits 900 s.
  const fs::path target = root_.path() / ".mossvane/swarm-target";
  app_.hub.prune_slot->put(
      std::vector<PruneOutcome>{PruneOutcome{target, {"dropped debug/incremental (1.00 KB)"}, 2, 1024}});
  apply_upkeep(app_, 2901);
  ASSERT_EQ(app_.agent_panel.session.transcript.size(), 1u);
  EXPECT_NE(app_.agent_panel.session.transcript[0].text.find("reclaimed 1.00 KB across 2 files"),
            std::string::npos);
  EXPECT_EQ(app_.hub.next_prune_check, 3801);
  apply_upkeep(app_, 3800);
  EXPECT_EQ(prune_starts_, 2);
  apply_upkeep(app_, 3801);
  EXPECT_EQ(prune_starts_, 3);
}

TEST(UpkeepPruneJob, TheJobReadsTheMarkersAndPrunesWhatIsDue) {
  testing::TempDir root;
  root.write(".mossvane/swarm-target/CACHEDIR.TAG", "tag");
  root.write(".mossvane/swarm-target/debug/incremental/a", std::string(2048, 'a'));
  App app;
  app.settings = std::make_shared<SettingsStore>(Settings{}, [](const Settings&) {});
  app.workspace_view.workspace_path = root.path();
  app.hub.next_maintenance_check = 1e9;  // only the prune here
  apply_upkeep(app, 1000);
  ASSERT_TRUE(app.hub.prune_in_flight);
  // Later frames, until the job's answer has been taken.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (app.hub.prune_in_flight && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    apply_upkeep(app, 1001);
  }
  ASSERT_FALSE(app.hub.prune_in_flight);
  ASSERT_EQ(app.agent_panel.session.transcript.size(), 1u);
  EXPECT_NE(app.agent_panel.session.transcript[0].text.find("reclaimed 2.00 KB across 1 files"),
            std::string::npos)
      << app.agent_panel.session.transcript[0].text;
  EXPECT_FALSE(fs::exists(root.path() / ".mossvane/swarm-target/debug/incremental/a"));
  EXPECT_EQ(app.hub.next_prune_check, 1901);
}

}  // namespace
}  // namespace mossvane
