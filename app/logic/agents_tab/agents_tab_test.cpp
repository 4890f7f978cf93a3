// The Agents tab's actions on a real temporary workspace: loading the
// roster on a job, a clean close, a nameless save, a deletion that removes
// the agent and every portrait in each image format, out-of-range
// indices, and the effective posture of a class missing from the class
// list.
#include "agents_tab/agents_tab.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "brain/agent_cards.hpp"
#include "config_sandbox.hpp"
#include "roster/roster.hpp"
#include "services/panel_jobs_test_support.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
namespace aa = agents_action;

class AgentsTab : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ensure_default_roster(root())); }
  fs::path root() const { return dir_.path(); }

  // Frames until the tab's copy is current and no write is running.
  void settle() {
    for (int i = 0; i < 600; ++i) {
      jobs_.drain(state_);
      if (ensure_agents_tab_loaded(state_, jobs_.jobs(), root()) && !state_.busy) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    FAIL() << "the tab never settled";
  }
  void act(const AgentsTabAction& a) { apply_agents_tab_action(state_, jobs_.jobs(), root(), a); }

  testing::ConfigSandbox sandbox_;
  testing::TempDir dir_;
  AgentsTabState state_;
  testing::PanelTestJobs<AgentsTabState> jobs_;
};

TEST_F(AgentsTab, ACleanFormClosesAtOnceAndAChangedOneAsksFirst) {
  settle();
  ASSERT_FALSE(state_.roster.empty());
  act(aa::EditAgent{0});
  ASSERT_TRUE(state_.editor_open);
  EXPECT_EQ(state_.form_name, state_.roster[0].display_name);
  act(aa::RequestClose{});
  EXPECT_FALSE(state_.editor_open);
  EXPECT_FALSE(state_.discard_confirm_open);

  act(aa::EditAgent{0});
  state_.form_expertise += " and more";
  act(aa::RequestClose{});
  EXPECT_TRUE(state_.editor_open);
  EXPECT_TRUE(state_.discard_confirm_open);
  act(aa::KeepEditing{});
  EXPECT_TRUE(state_.editor_open);
  EXPECT_FALSE(state_.discard_confirm_open);
  act(aa::EditAgent{99});  // beyond the roster: nothing
  EXPECT_TRUE(state_.editor_open);
}

TEST_F(AgentsTab, SavingWithoutANameKeepsTheEditorOpenAndSaysWhy) {
  settle();
  act(aa::NewAgent{});
  state_.form_name = "   ";
  act(aa::SaveAndClose{});
  EXPECT_TRUE(state_.editor_open);
  EXPECT_EQ(state_.status, "Agent name can't be empty.");
  const std::size_t before = load_agent_roster(root()).size();

  state_.form_name = "Quill";
  state_.form_class = static_cast<std::uint8_t>(AgentClass::Scribe);
  act(aa::SaveAndClose{});
  EXPECT_FALSE(state_.status);
  settle();
  EXPECT_FALSE(state_.editor_open);
  const std::vector<Agent> roster = load_agent_roster(root());
  ASSERT_EQ(roster.size(), before + 1);
  EXPECT_EQ(roster.back().display_name, "Quill");
  EXPECT_EQ(roster.back().agent_class, AgentClass::Scribe);
}

TEST_F(AgentsTab, DeletingAnAgentRemovesItsPortraitsInEveryFormat) {
  settle();
  const Agent victim = state_.roster.back();
  const fs::path icon = *agent_icon_path(root(), victim.id);
  fs::create_directories(icon.parent_path());
  std::vector<fs::path> made;
  auto touch = [&](fs::path p) {
    std::ofstream(p) << "x";
    made.push_back(p);
  };
  touch(icon);
  touch(fs::path(icon).replace_extension(".jpg"));
  const std::vector<std::string> formats = {".png", ".jpg", ".jpeg"};
  for (std::size_t i = 0; i < kPortraitExpressions.size(); ++i) {
    touch(fs::path(*agent_expression_path(root(), victim.id, kPortraitExpressions[i]))
              .replace_extension(formats[i % 3]));
  }
  const fs::path other = *agent_icon_path(root(), state_.roster.front().id);
  std::ofstream(other) << "keep";

  act(aa::AskDelete{state_.roster.size() - 1});
  EXPECT_EQ(state_.pending_delete, victim.id);
  act(aa::DeleteAgent{victim.id});
  settle();
  EXPECT_FALSE(state_.pending_delete);
  for (const fs::path& p : made) EXPECT_FALSE(fs::exists(p)) << p;
  EXPECT_TRUE(fs::exists(other));
  for (const Agent& a : load_agent_roster(root())) EXPECT_NE(a.id, victim.id);
  for (const Agent& a : state_.roster) EXPECT_NE(a.id, victim.id);
}

TEST_F(AgentsTab, AScoutWithoutAClassEntryGetsTheBuiltInReadAndWebPosture) {
  AgentsTabState s;
  s.form_class = static_cast<std::uint8_t>(AgentClass::Scout);
  EXPECT_EQ(effective_form_posture(s), ToolPosture::ReadWeb);
  EXPECT_EQ(posture_message_form(effective_form_posture(s)), "read+web");
  s.form_class = static_cast<std::uint8_t>(AgentClass::Auditor);
  EXPECT_EQ(effective_form_posture(s), ToolPosture::ReadOnly);
  AgentClassConfig auditor = builtin_agent_class_config(AgentClass::Auditor);
  auditor.tool_posture = ToolPosture::Full;
  s.classes = {auditor};
  EXPECT_EQ(effective_form_posture(s), ToolPosture::Full);
  s.form_posture = static_cast<std::uint8_t>(ToolPosture::DocsOnly);
  EXPECT_EQ(effective_form_posture(s), ToolPosture::DocsOnly);
}

TEST_F(AgentsTab, ClassSelectionAndTheManagerFollowTheirRules) {
  settle();
  ASSERT_EQ(state_.classes.size(), 5u);
  act(aa::EditAgent{0});
  act(aa::OpenClasses{});
  EXPECT_FALSE(state_.editor_open);
  EXPECT_TRUE(state_.class_manager_open);
  act(aa::SelectClass{4});
  EXPECT_EQ(state_.selected_class, 4u);
  act(aa::SelectClass{5});
  EXPECT_EQ(state_.selected_class, 4u);
  state_.classes[4].display_name = "Pathfinder";
  act(aa::SaveClasses{});
  settle();
  EXPECT_FALSE(state_.class_manager_open);
  EXPECT_EQ(load_agent_classes(root())[4].display_name, "Pathfinder");
}

}  // namespace
}  // namespace mossvane
