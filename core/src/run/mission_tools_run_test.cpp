// A whole run against the scripted model server works a mission through the
// product tools: claim, checklist, a registered verification gate, the
// completion; the next prompt then shows the board and the mission's card.
#include <gtest/gtest.h>

#include "base/time.hpp"
#include "brain/missions.hpp"
#include "prompt/system_prompt.hpp"
#include "providers/provider_chat.hpp"
#include "recording_sink.hpp"
#include "run/run_loop.hpp"
#include "scripted_model_server.hpp"
#include "sessions/change_log.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

using namespace std::chrono_literals;
using testing::ChatStream;

constexpr const char* kAgentMissionId = "qst_0badcafe-2222-4333-8444-555555555555";

// Builds one model turn with a single tool call. The arguments are dumped to a string because the
// chat format carries them as JSON text, and the tool_calls finish reason marks the turn as a
// request to run the tool.
testing::ModelTurn call(const std::string& id, const std::string& name, const Json& arguments) {
  return ChatStream().tool_call(0, id, name, arguments.dump()).finish("tool_calls").done();
}

// The scripted turns are served in the order they are pushed, so that order is the order of the
// work. The run is judged by its tool results and by what it leaves in the store and change log.
TEST(MissionToolsRun, AnAgentClaimsTicksVerifiesAndCompletes) {
  testing::TempDir dir;
  Quest q;
  q.id = kAgentMissionId;
  q.name = "Speed up the parser";
  q.description = "The parser is slow on big files";
  q.created_at = now_rfc3339();
  ASSERT_TRUE(upsert_mission(dir.path(), q));
  Quest other;
  other.id = "qst_second";
  other.name = "Tidy the changelog";
  other.created_at = now_rfc3339();
  // This second mission plays no part in the run; it is claimed afterwards to give the next prompt
  // an active mission.
  ASSERT_TRUE(upsert_mission(dir.path(), other));

  testing::ScriptedModelServer server;
  server.push(call("c1", "MissionClaim", Json{{"mission_id", kAgentMissionId}}));
  server.push(call("c2", "MissionTodos",
                   Json{{"todos",
                         {Json{{"text", "Profile"}, {"status", "done"}},
                          Json{{"text", "Cache tokens"}, {"status", "done"}}}}}));
  // The gate is registered before bench.txt exists. The Bash turn that follows creates the file,
  // so the command can succeed by the time MissionComplete is called.
  server.push(call("c3", "Verify", Json{{"mode", "register"}, {"command", "test -f bench.txt"}}));
  server.push(call("c4", "Bash", Json{{"command", "echo fast > bench.txt"}}));
  server.push(call("c5", "MissionComplete", Json{{"evidence", {"bench.txt"}}}));
  // The run may nudge once more before it ends (notes, memories).
  for (int i = 0; i < 3; ++i) server.push(ChatStream().text("Done.").finish("stop").done());

  AgentRunRequest r;
  // The provider is pointed at the local scripted server, so the key and model name are mere
  // placeholders.
  r.provider = std::make_shared<ChatCompletionsProvider>(
      "custom", server.chat_base_url(), "sk-test", "scripted-model", std::nullopt, ReasoningEffort::Auto);
  r.system_prompt = "You are a test agent.";
  r.prompt = "make the parser faster";
  r.context = headless_tool_context(dir.path(), kSandboxAdvisory);
  r.context.session_id = "sess-run";
  r.full_access = true;
  r.context.full_access = true;
  r.timings.tick = 10ms;
  auto events = std::make_shared<testing::RecordingSink>();
  const RunResult result = start_agent_run(std::move(r), events);
  EXPECT_EQ(result.stop_reason, "EndTurn");

  const auto done = events->all<remote_event::ToolDone>();
  // One result for each scripted tool call; this must hold before index 4, the MissionComplete
  // result, is read below.
  ASSERT_EQ(done.size(), 5u);
  for (const auto& d : done) EXPECT_TRUE(d.ok) << d.result;
  // The count of 1 is the command registered through Verify, so the text shows that the gate was
  // run and not skipped.
  EXPECT_TRUE(done[4].result.starts_with(std::string("Mission completed and verified. Mission ") +
                                         kAgentMissionId + ". 1 verification command(s) passed."))
      << done[4].result;
  const Quest finished = find_mission(dir.path(), kAgentMissionId).value();
  EXPECT_EQ(finished.status, QuestStatus::Completed);
  EXPECT_EQ(read_change_log(dir.path()).size(), 1u);

  // The next prompt shows the board, and a claimed mission's card.
  ASSERT_TRUE(claim_mission(dir.path(), "qst_second", "sess-next", "agt", "Ada", 0, false));
  prompt::SystemPromptRequest next;
  next.workspace_root = dir.path();
  next.brain_root = dir.path();
  // Has to be the session that just claimed qst_second, since the active mission section belongs
  // to the claim holder. The earlier run used sess-run, whose mission is already completed.
  next.session_id = "sess-next";
  next.prompt = "the changelog";
  const std::string text = prompt::build_system_prompt(next).system_prompt;
  EXPECT_NE(text.find("## Mission board"), std::string::npos);
  EXPECT_NE(text.find("## Where we are — mission \"Tidy the changelog\""), std::string::npos);
  EXPECT_NE(text.find("## Your active mission (qst_second)"), std::string::npos);
}

}  // namespace
}  // namespace mossvane
