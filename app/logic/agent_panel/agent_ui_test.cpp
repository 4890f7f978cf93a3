#include "agent_panel/agent_ui.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "agent_panel/panel_test_support.hpp"
#include "sessions/session_file.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::TestGui;

class AgentUi : public ::testing::Test {
 protected:
  AgentUi() { panel.session = new_live_session(9); }
  // Passes that log their step.
  AgentUiPasses logging_passes() {
    AgentUiPasses p;
    auto step = [this](std::string name) { return [this, name](AgentPanel&) { steps.push_back(name); }; };
    p.phone_requests = step("phone requests");
    p.phone_mirror = step("phone mirror");
    p.upkeep = step("upkeep");
    p.campaign_conductor = step("campaign conductor");
    p.waiting_runs = [this](AgentPanel&) {
      steps.push_back("waiting runs");
      return false;
    };
    p.composer = [this](AgentPanel&) {
      steps.push_back("composer");
      return composer;
    };
    p.vexil_header = step("vexil header");
    p.bubbles = step("bubbles");
    p.channel_tabs = step("channel tabs");
    p.transcript = step("transcript");
    return p;
  }
  bool frame(std::optional<fs::path> root, bool focused = true) {
    AgentUiInputs inputs;
    inputs.root = std::move(root);
    inputs.model_text = "grok-4.6";
    inputs.permission_mode = &mode;
    inputs.window_focused = focused;
    return agent_ui(panel, gui.gui(), inputs, logging_passes());
  }

  testing::TempDir tmp;
  AgentPanel panel;
  TestGui gui;
  PermissionMode mode = PermissionMode::Plan;
  ComposerFrame composer;
  std::vector<std::string> steps;
};

TEST_F(AgentUi, PassesRunInTheirOrderAndAQuietFrameSendsNothing) {
  EXPECT_FALSE(frame(tmp.path()));
  EXPECT_EQ(steps, (std::vector<std::string>{"phone requests", "phone mirror", "upkeep", "campaign conductor",
                                             "waiting runs", "composer", "vexil header", "bubbles",
                                             "channel tabs", "transcript"}));
  EXPECT_EQ(panel.permission_mode, PermissionMode::Plan);
  EXPECT_EQ(panel.session.repaint_interval_ms->load(), kFocusedRepaintMs);
  EXPECT_FALSE(frame(tmp.path(), false));
  EXPECT_EQ(panel.session.repaint_interval_ms->load(), kUnfocusedRepaintMs);
}

TEST_F(AgentUi, TheComposerSetsAndClearsTheSentFlag) {
  composer.sent = true;
  EXPECT_TRUE(frame(tmp.path()));
  composer.cleared = true;
  EXPECT_FALSE(frame(tmp.path()));
}

TEST_F(AgentUi, MainChannelIsTheLowestSequenceNumber) {
  frame(tmp.path());
  EXPECT_TRUE(panel.session.main_channel);  // alone
  panel.background_sessions.push_back(new_live_session(7));
  frame(tmp.path());
  EXPECT_FALSE(panel.session.main_channel);
  EXPECT_TRUE(panel.background_sessions[0].main_channel);
}

TEST_F(AgentUi, ASaveAskedForIsWrittenOnlyWithAWorkspace) {
  add_notice(panel.session, "hello");
  panel.session.dirty = true;
  frame(std::nullopt);
  EXPECT_TRUE(panel.session.dirty);
  EXPECT_EQ(std::find(steps.begin(), steps.end(), "campaign conductor"), steps.end());
  EXPECT_FALSE(panel.session.session_id);

  frame(tmp.path());
  EXPECT_FALSE(panel.session.dirty);
  ASSERT_TRUE(panel.session.session_id);
  const auto loaded = load_chat_session(tmp.path(), *panel.session.session_id);
  ASSERT_TRUE(loaded.has_value());
  ASSERT_EQ(loaded->chat.turns.size(), 1u);
  EXPECT_EQ(loaded->chat.turns[0].text, "hello");
}

}  // namespace
}  // namespace mossvane
