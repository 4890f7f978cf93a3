// The communicator header's rules: channels of a roster (collisions walk
// on, 2999 wraps, an empty id), the flashes' fade, the activity states,
// the brain percentage, and the cleanup check (started by a changed
// corpus, stale answers dropped) over real readouts of a workspace.
#include "agent_panel/vexil_header.hpp"

#include <gtest/gtest.h>

#include "agent_panel/panel_test_support.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

using testing::TestGui;

std::uint32_t hash_mod(std::string_view id) {
  std::uint32_t h = 2166136261u;
  for (char c : id) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 16777619u;
  }
  return h % 3000u;
}

// Two ids of one channel, found by search so the test names real ids.
std::pair<std::string, std::string> colliding(std::uint32_t wanted_or_any) {
  std::map<std::uint32_t, std::string> seen;
  for (int i = 0;; ++i) {
    const std::string id = "agt_" + std::to_string(i);
    const std::uint32_t c = hash_mod(id);
    if (wanted_or_any != 9999 && c != wanted_or_any) continue;
    if (auto it = seen.find(c); it != seen.end()) return {it->second, id};
    seen[c] = id;
  }
}

TEST(VexilChannel, CollisionsWalkOnAndTheFirstInOrderKeepsIt) {
  const auto [a, b] = colliding(9999);
  const std::string first = std::min(a, b);
  const std::string second = std::max(a, b);
  const std::uint32_t c = hash_mod(first);
  EXPECT_EQ(vexil_channel({first, second}, first), c);
  EXPECT_EQ(vexil_channel({second, first}, second), c == 2999 ? 0 : c + 1);
  // The agent's own id counts even when the roster lacks it.
  EXPECT_EQ(vexil_channel({first}, second), c == 2999 ? 0 : c + 1);
}

TEST(VexilChannel, LabelsAndTheEdges) {
  EXPECT_EQ(vexil_channel({}, ""), 1261u);
  EXPECT_EQ(vexil_channel_label(1261), "152.61");
  EXPECT_EQ(vexil_channel_label(0), "140.00");
  EXPECT_EQ(vexil_channel_label(2999), "169.99");
  EXPECT_EQ(vexil_channel_label(305), "143.05");
  const auto [a, b] = colliding(2999);
  EXPECT_EQ(vexil_channel({a, b}, std::max(a, b)), 0u);
  AgentPanel panel;
  EXPECT_FALSE(foreground_channel_label(panel));
  Agent agent;
  agent.id = "";
  panel.session.pinned_agent = agent;
  EXPECT_EQ(foreground_channel_label(panel), std::optional<std::string>("152.61"));
}

TEST(VexilHeader, FlashesActivityAndPercent) {
  EXPECT_FLOAT_EQ(activity_flash(10.3, 10.0), 0.5f);
  EXPECT_FLOAT_EQ(activity_flash(10.6, 10.0), 0.0f);
  EXPECT_FLOAT_EQ(activity_flash(10.0, 10.0), 1.0f);
  EXPECT_FLOAT_EQ(activity_flash(50.0, 0.0), 0.0f);

  LiveSession s;
  s.running = true;
  s.launched_at = 100;
  EXPECT_EQ(vexil_activity_state(s, 102, false), 1);  // two seconds in, no event yet
  s.first_output_at = 100.2;
  s.output_seen = true;
  EXPECT_EQ(vexil_activity_state(s, 100.5, false), 1);
  EXPECT_EQ(vexil_activity_state(s, 101.0, false), 2);
  // The first-output chime takes its flag in the frame that plays it; the
  // link stays live.
  s.output_seen = false;
  EXPECT_EQ(vexil_activity_state(s, 101.5, false), 2);
  s.running = false;
  // The run is over but its reply is still being written out.
  s.streaming_item = 0;
  EXPECT_EQ(vexil_activity_state(s, 102, false), 2);
  s.streaming_item.reset();
  EXPECT_EQ(vexil_activity_state(s, 102, false), 0);
  s.parked_on_background = true;
  EXPECT_EQ(vexil_activity_state(s, 200, false), 0);  // its job has exited
  EXPECT_EQ(vexil_activity_state(s, 200, true), 3);

  EXPECT_EQ(brain_percent(0.996f), 100);
  EXPECT_EQ(brain_percent(0.994f), 99);
  EXPECT_EQ(brain_percent(0.5f), 50);
  EXPECT_EQ(brain_percent(0.0f), 0);
}

// The header names the model that answers, or the one a prompt would go
// to, and never a default no account or sign-in serves.
TEST(VexilHeader, TheModelNamedIsOneThatServes) {
  const struct Case {
    const char* name;
    bool account;         // an account is chosen
    bool grok_signed_in;  // the subscription chosen is signed in
    bool running;
    const char* run_model;  // what the run said it runs on
    const char* label;
  } cases[] = {
      {"nothing connected", false, false, false, "", ""},
      {"nothing connected, an old run's model", false, false, false, "scripted", ""},
      {"the subscription signed in", false, true, false, "", "grok-build"},
      {"an account chosen", true, false, false, "", "grok-build"},
      {"a run that has not said yet", true, false, true, "", "grok-build"},
      {"a run on its own model", true, false, true, "scripted", "scripted"},
      {"a run, nothing chosen served", false, false, true, "scripted", "scripted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AgentPanel panel;
    panel.session = new_live_session(1);
    panel.provider = SubscriptionProvider::Grok;
    ConnectionSnapshot connections;
    connections.grok_signed_in = c.grok_signed_in;
    panel.connections = connections;
    if (c.account) panel.selected_account = AccountSelection{"custom-1", "grok-build"};
    panel.session.running = c.running;
    if (*c.run_model) panel.session.model_label = c.run_model;
    EXPECT_EQ(vexil_model_label(panel, "grok-build"), c.label);
  }
}

TEST(VexilHeader, ACheckStartsOnAChangedCorpusAndStaleAnswersAreDropped) {
  testing::TempDir ws;
  AgentPanel panel;
  TestGui gui;
  std::vector<std::uint64_t> started;
  const CleanupStarter starter = [&](Sender<CleanupVerdict>, std::filesystem::path, JobCancel, std::uint64_t id) {
    started.push_back(id);
    return true;
  };
  // No memories file: nothing to check yet.
  refresh_vexil_stats(panel, gui.gui(), ws.path(), starter);
  ASSERT_TRUE(testing::drain_until(panel, gui, std::nullopt, [&] { return panel.vexil_stats_cache.has_value(); }));
  EXPECT_TRUE(started.empty());
  EXPECT_EQ(panel.vexil_stats_cache->brain_level, 1u);

  // The file appears: the first check.
  ws.write(".mossvane/brain/memories.json", "[]");
  gui.clock.advance(1.5);
  refresh_vexil_stats(panel, gui.gui(), ws.path(), starter);
  ASSERT_TRUE(testing::drain_until(panel, gui, std::nullopt, [&] { return !started.empty(); }));
  EXPECT_EQ(started, std::vector<std::uint64_t>{1});
  const JobCancel first_cancel = panel.cleanup_cancel;

  // Touched without a change of content: no new check once a hash is kept.
  ws.write(".mossvane/brain/memories.json", "[]");
  gui.clock.advance(1.5);
  refresh_vexil_stats(panel, gui.gui(), ws.path(), starter);
  ASSERT_TRUE(testing::drain_until(panel, gui, std::nullopt, [&] { return !panel.vexil_stats_reading; }));
  EXPECT_EQ(started.size(), 1u);

  // A newer check cancels the older; the older's answer is ignored.
  start_cleanup_check(panel, ws.path(), std::nullopt, 42, starter);
  EXPECT_TRUE(first_cancel->load());
  EXPECT_EQ(panel.cleanup_request_id, 2u);
  panel.cleanup_results.sender.send(CleanupVerdict{1, true});
  drain_cleanup_results(panel);
  EXPECT_FALSE(panel.memory_cleanup_recommended);
  panel.cleanup_results.sender.send(CleanupVerdict{2, true});
  drain_cleanup_results(panel);
  EXPECT_TRUE(panel.memory_cleanup_recommended);
  if (panel.runtime) panel.runtime->shutdown();
}

}  // namespace
}  // namespace mossvane
