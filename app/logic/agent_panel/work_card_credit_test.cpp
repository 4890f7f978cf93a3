// A run that completes its claimed mission through the scripted model
// server's `MissionComplete` call: the run's progression comes back with
// the mission's skill gains and the memories that gained outcome credit,
// read from the real brain the run wrote. A later run in the same chat
// earns nothing again and carries no credit.
#include <gtest/gtest.h>

#include "agent_panel/panel_jobs.hpp"
#include "agent_panel/panel_test_support.hpp"
#include "agent_panel/prompt_queue.hpp"
#include "agent_panel/run_events.hpp"
#include "base/time.hpp"
#include "brain/missions.hpp"
#include "config_sandbox.hpp"
#include "memory/store.hpp"
#include "roster/roster.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

using testing::ChatStream;
using testing::TestGui;
using namespace std::chrono_literals;

// Runs prompts through the panel to the scripted server and reads the outcome from the transcript
// and from the brain files in the temporary directory.
class CompletionCredit : public ::testing::Test {
 protected:
  // The default roster has to be on disk before `keep_roster_copy`, since the copy is made from
  // the project directory and the tests take their agent from it.
  CompletionCredit() {
    EXPECT_TRUE(ensure_default_roster(tmp.path()));
    panel.session = new_live_session(1);
    panel.session.foreground->store(true);
    testing::route_panel_to(panel, server, gui);
    EXPECT_TRUE(testing::keep_roster_copy(panel, gui, tmp.path()));
  }
  // Ends the runtime's work before the members it uses are destroyed.
  ~CompletionCredit() override {
    if (panel.runtime) panel.runtime->shutdown();
  }
  // The same text serves as what the chat shows and as what the model is sent.
  void send(const std::string& text) {
    run_operator_prompt(panel, tmp.path(), gui.gui(), text, text, current_model_id(panel),
                        PermissionMode::Bypass, {}, {}, {});
  }
  // Drains until the run is over and no end tickets are left. The progression card is part of that
  // ending, so checking `running` alone could look for it too early.
  bool run_ended() {
    return testing::drain_until(panel, gui, tmp.path(), [&] {
      return !panel.session.running && panel.session.run_ended && panel.session.run_end_tickets.empty();
    });
  }
  // Searches from the newest item back, skipping summaries that carry no progression, and gives
  // null when there is none. The pointer leads into the transcript, so its fields should be read
  // before another run adds items.
  const RunProgression* last_progression() const {
    for (auto it = panel.session.transcript.rbegin(); it != panel.session.transcript.rend(); ++it) {
      if (it->role == TurnRole::Summary && it->progression) return &*it->progression;
    }
    return nullptr;
  }

  testing::ConfigSandbox sandbox;
  testing::TempDir tmp;
  testing::ScriptedModelServer server;
  AgentPanel panel;
  TestGui gui;
};

TEST_F(CompletionCredit, AMissionCompletedInTheRunCreditsItsSkillsAndMemories) {
  const std::filesystem::path root = tmp.path();
  const auto it = panel.roster_copies.find(root);
  ASSERT_NE(it, panel.roster_copies.end());
  ASSERT_FALSE(it->second.ranking.agents.empty());
  const Agent agent = it->second.ranking.agents.front().agent;
  // Pinning makes the run use the same agent that the claim below names.
  panel.session.pinned_agent = agent;

  MemoryRecord memory;
  memory.id = "mem_release_style";
  memory.kind = MemoryKind::Lesson;
  memory.summary = "Release notes list user-facing changes first";
  memory.text = memory.summary;
  memory.created_at = memory.updated_at = now_rfc3339();
  // Saved before the quest that links to it by id, so the link has a record to credit when the
  // mission completes.
  ASSERT_TRUE(save_project_memories(root, {memory}));

  Quest quest;
  quest.id = "qst_release_notes";
  quest.name = "Draft the release announcement";
  quest.description = "Summarise this month's changes for the announcement.";
  quest.skill_slugs = {"release-writing"};
  quest.created_at = now_rfc3339();
  quest.linked_memories = {memory.id};
  // The claim carries this chat's session id and the pinned agent, so the mission belongs to the
  // run that will complete it. The expiry in 2999 keeps the claim from lapsing during the test.
  MissionClaim claim;
  claim.session_id = panel.session.mission_session_id;
  claim.agent_id = agent.id;
  claim.agent_name = agent.display_name;
  claim.claimed_at = now_rfc3339();
  claim.expires_at = "2999-01-01T00:00:00Z";
  quest.claim = claim;
  ASSERT_TRUE(upsert_mission(root, quest));
  panel.session.mission_id = quest.id;
  panel.session.mission_title = quest.name;

  // One prompt uses up two scripted replies: the first calls the tool with the mission's id and
  // evidence, the second answers after the tool's result has gone back to the model.
  server.push(
      ChatStream()
          .tool_call(0, "call_1", "MissionComplete",
                     R"({"mission_id":"qst_release_notes","evidence":["announcement drafted in chat"]})")
          .finish("tool_calls")
          .done());
  server.push(ChatStream().text("The mission is done.").finish("stop").done());
  send("finish the release announcement");
  ASSERT_TRUE(run_ended());

  // The mission really completed in the brain.
  const Result<Quest> stored = find_mission(root, quest.id);
  ASSERT_TRUE(stored);
  // Checked before the progression, so that a failed tool call is not mistaken for missing credit.
  ASSERT_EQ(stored->status, QuestStatus::Completed) << "the tool call did not complete the mission";
  ASSERT_FALSE(stored->xp_awards.empty());

  const RunProgression* p = last_progression();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->agent_id, agent.id);
  EXPECT_GT(p->created_at, 0);
  ASSERT_TRUE(p->credit.has_value());
  EXPECT_EQ(p->credit->mission_id, quest.id);
  EXPECT_EQ(p->credit->mission_title, quest.name);
  EXPECT_EQ(p->mission, std::optional<std::string>(quest.id));
  // The card must show one gain for each award stored with the mission, and the same number of
  // points, not figures of its own.
  ASSERT_EQ(p->credit->skill_gains.size(), stored->xp_awards.size());
  EXPECT_EQ(p->credit->skill_gains[0].name, "release-writing");
  EXPECT_EQ(p->credit->skill_gains[0].xp, stored->xp_awards[0].gained);
  EXPECT_GT(p->credit->skill_gains[0].xp, 0u);
  ASSERT_EQ(p->credit->memory_credits.size(), 1u);
  EXPECT_EQ(p->credit->memory_credits[0].id, memory.id);
  EXPECT_EQ(p->credit->memory_credits[0].text, memory.summary);
  // The memory was saved without any outcome, so this completion is its first.
  EXPECT_EQ(p->credit->memory_credits[0].outcomes, 1u);

  // The next run of the chat completed nothing: no credit on its card.
  server.push(ChatStream().text("Anything else?").finish("stop").done());
  send("thanks");
  ASSERT_TRUE(run_ended());
  const RunProgression* next = last_progression();
  ASSERT_NE(next, nullptr);
  // A different record from before: had the second run left none, the search would have found the
  // first run's card again.
  ASSERT_NE(next, p);
  EXPECT_FALSE(next->credit.has_value());
}

// The mission on a progression and its credit are separate: the first says what the run worked on,
// the second appears only when that work was completed.
TEST_F(CompletionCredit, TheProgressionNamesTheMissionTheRunServedEvenWithoutCompletingIt) {
  const std::filesystem::path root = tmp.path();
  const auto it = panel.roster_copies.find(root);
  ASSERT_NE(it, panel.roster_copies.end());
  ASSERT_FALSE(it->second.ranking.agents.empty());
  panel.session.pinned_agent = it->second.ranking.agents.front().agent;

  // A chat with no mission: the record names none.
  server.push(ChatStream().text("Hello.").finish("stop").done());
  send("hello");
  ASSERT_TRUE(run_ended());
  const RunProgression* plain = last_progression();
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(plain->mission.has_value());

  // A chat working on its mission, which this run does not finish.
  Quest quest;
  quest.id = "qst_index_docs";
  quest.name = "Index the docs";
  quest.created_at = now_rfc3339();
  ASSERT_TRUE(upsert_mission(root, quest));
  // Setting the conversation's mission is enough for the progression to name it; this quest has no
  // claim.
  panel.session.mission_id = quest.id;
  panel.session.mission_title = quest.name;
  server.push(ChatStream().text("Half of the pages are indexed.").finish("stop").done());
  send("index the docs");
  ASSERT_TRUE(run_ended());
  const RunProgression* served = last_progression();
  ASSERT_NE(served, nullptr);
  ASSERT_NE(served, plain);
  EXPECT_EQ(served->mission, std::optional<std::string>(quest.id));
  EXPECT_FALSE(served->credit.has_value()) << "nothing was completed";
}

// Calls the reader directly with a mission completed on 2 January 2024. The time passed in is the
// earliest completion that still counts, which is how a later run avoids earning the same credit
// twice.
TEST_F(CompletionCredit, AMissionCompletedEarlierGivesNoCreditNow) {
  const std::filesystem::path root = tmp.path();
  Quest quest;
  quest.id = "qst_old";
  quest.name = "Old work";
  quest.status = QuestStatus::Completed;
  quest.created_at = "2024-01-01T00:00:00Z";
  quest.completed_at = "2024-01-02T00:00:00Z";
  quest.xp_awards = {XpAward{"old-skill", 40, false}};
  ASSERT_TRUE(upsert_mission(root, quest));
  // Measured from now, the completion lies in the past and gives nothing, although the mission is
  // completed and has an award.
  EXPECT_FALSE(read_completion_credit(root, quest.id, std::chrono::system_clock::now()).has_value());
  const auto completed = parse_rfc3339("2024-01-02T00:00:00Z");
  ASSERT_TRUE(completed.has_value());
  // Passing the exact moment of completion gives credit, so the limit itself is included.
  const auto credit = read_completion_credit(root, quest.id, *completed);
  ASSERT_TRUE(credit.has_value());
  EXPECT_EQ(credit->skill_gains.size(), 1u);
  // An unknown mission gives no credit either, even with a time that would let it count.
  EXPECT_FALSE(read_completion_credit(root, "qst_missing", *completed).has_value());
}

}  // namespace
}  // namespace mossvane
