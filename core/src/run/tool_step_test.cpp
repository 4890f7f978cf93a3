// The tool-call batch of a turn, driven as whole runs against the scripted
// model server in a temporary workspace with real files, a real quest store
// and a real roster. Hooks are a stand-in of the hook stages that answers
// per tool; operator questions are answered by a test thread through the
// run's `OperatorChannel`.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "memory/agent_notes.hpp"
#include "providers/provider_chat.hpp"
#include "recording_sink.hpp"
#include "roster/roster.hpp"
#include "run/operator_channel.hpp"
#include "run/run_loop.hpp"
#include "scripted_model_server.hpp"
#include "temp_dir.hpp"
#include "tools/args.hpp"
#include "tools/mod.hpp"

namespace mossvane {
namespace {

using namespace std::chrono_literals;
using testing::ChatStream;
using testing::ScriptedModelServer;
namespace am = api_message;

using Recorder = testing::RecordingSink;

using testing::all;

// The hook stages of the tool calls, answered per canonical tool name.
class FakeHooks : public RunHooks {
 public:
  // Any stage but PreMissionComplete counts zero hooks. tool_call_step reads this number after a
  // MissionComplete call to choose between reporting the stage as "ran" and as "skipped".
  std::size_t count_stage_hooks(std::string_view stage) override {
    return stage == "PreMissionComplete" ? mission_complete_hooks : 0;
  }
  // The call is noted first, then the scripted outcome is looked up by exact tool name. A tool
  // without an entry gets a default outcome, with which the call goes ahead and no note is added.
  HookStageOutcome run_tool_stage(std::string_view stage, const ToolContext&, std::string_view tool,
                                  const Json&, std::optional<std::string_view> result_text) override {
    // Covers the two recording lists. The scripted maps are filled by the tests before the run
    // starts and are just read from then on.
    std::lock_guard lock(mu);
    calls.push_back(std::string(stage) + " " + std::string(tool));
    HookStageOutcome outcome;
    if (stage == "PreToolUse") {
      auto it = pre.find(std::string(tool));
      if (it != pre.end()) outcome = it->second;
    } else if (stage == "PostToolUse") {
      post_results.push_back(std::string(result_text.value_or("<none>")));
      auto it = post_feedback.find(std::string(tool));
      if (it != post_feedback.end()) {
        outcome.hooks_run = 1;
        // The same lines go out twice: context_texts become the "[hook]" notes for the model and
        // the "ran" event, while output_lines are written to the log.
        outcome.context_texts = it->second;
        outcome.output_lines = it->second;
      }
    }
    return outcome;
  }
  // Hands out a copy made under the lock, so a test can compare the whole order of stages at
  // leisure.
  std::vector<std::string> stage_calls() {
    std::lock_guard lock(mu);
    return calls;
  }

  // Keyed by canonical tool name. Setting block_reason refuses the call outright; setting
  // approval_reason leads to the operator question or, with full access, straight on to the tool.
  std::map<std::string, HookStageOutcome> pre;
  std::map<std::string, std::vector<std::string>> post_feedback;
  std::size_t mission_complete_hooks = 0;
  std::mutex mu;
  std::vector<std::string> calls;
  std::vector<std::string> post_results;
};

// The quest store's missions, plus what the run reported at its end and a
// scripted stale-card nudge.
class RecordingMissions : public RunMissions {
 public:
  bool session_has_claimed_mission(const ToolContext& c) override {
    return store->session_has_claimed_mission(c);
  }
  std::optional<MissionCard> claimed_mission_card(const ToolContext& c) override {
    return store->claimed_mission_card(c);
  }
  // Counts each question, also when no nudge is set. The count shows how often after_tool_batch
  // reached its check, which the nudges alone can't tell once the limit is met.
  std::optional<std::string> stale_card_nudge(const ToolContext&) override {
    ++nudge_asks;
    return nudge;
  }
  // Stores the list and the flag instead of committing anything. A second call would overwrite the
  // first, so tests see the last report of the run.
  void commit_workspace_checkpoint(const ToolContext&, std::span<const std::string> changed, bool edited,
                                   std::string_view) override {
    changed_files.assign(changed.begin(), changed.end());
    was_edited = edited;
  }

  std::shared_ptr<RunMissions> store = make_quest_run_missions();
  // While empty, the card passes as fresh: after_tool_batch then adds no message and leaves its
  // stale count as it is.
  std::optional<std::string> nudge;
  int nudge_asks = 0;
  std::vector<std::string> changed_files;
  bool was_edited = false;
};

// Answers the run's questions by id, each once, from a thread of its own.
class Answerer {
 public:
  // The thread starts in the constructor body, when every member is already built, so the loop can
  // use the answers, the answered set and the stop flag at once.
  Answerer(std::shared_ptr<OperatorChannel> channel, std::map<std::string, OperatorAnswer> answers)
      : channel_(std::move(channel)), answers_(std::move(answers)) {
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        // Polls for the open question. An id such as "hook-approval-c1-ab12" is cut at its last
        // dash to "hook-approval-c1", the key of the scripted answer; a question without a
        // scripted answer stays open until the run's own timeout.
        if (std::optional<std::string> open = channel_->open_question()) {
          // Questions are posted under their name and a random part.
          auto it = answers_.find(open->substr(0, open->rfind('-')));
          // A question may still be seen as open on the next round, so its full id is remembered.
          // It is remembered just when the channel took the answer; a refused one is tried again
          // after the pause.
          if (it != answers_.end() && !answered_.count(*open)) {
            OperatorAnswer answer = it->second;
            // The scripted answer carries the id without its random part, so the posted id has to
            // replace it before the channel can match the two.
            answer.question_id = *open;
            if (channel_->answer(std::move(answer))) answered_.insert(*open);
          }
        }
        std::this_thread::sleep_for(2ms);
      }
    });
  }
  // The loop uses the members of this object, so it must have ended before they are destroyed.
  // Destroying a std::thread that is still joinable would also terminate the program.
  ~Answerer() {
    stop_.store(true);
    thread_.join();
  }

 private:
  std::shared_ptr<OperatorChannel> channel_;
  std::map<std::string, OperatorAnswer> answers_;
  // Touched by the answering thread alone, so it needs no lock; the stop flag is set from the
  // test's thread and is atomic for that reason.
  std::set<std::string> answered_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class ToolStep : public ::testing::Test {
 protected:
  // Gives a lead run in the temporary workspace. Tests change the returned request before passing
  // it to run(), for example to swap the tool registry, to withdraw delegation or to attach an
  // operator channel.
  AgentRunRequest request(std::string prompt) {
    AgentRunRequest r;
    r.provider = std::make_shared<ChatCompletionsProvider>(
        "custom", server.chat_base_url(), "sk-test", "scripted-model", std::nullopt, ReasoningEffort::Auto);
    r.system_prompt = "You are a test agent.";
    r.prompt = std::move(prompt);
    r.context = headless_tool_context(dir.path(), kSandboxAdvisory);
    // Must be the key under which add_mission claims, since the loop finds a conversation's
    // mission by it. With an empty id, auto_claim_mission would return early and no mission would
    // be created.
    r.context.session_id = "conversation-key";
    r.context.agent_id = "agt_lead";
    r.context.agent_name = "Lead";
    r.context.ask_timeout_secs = 60;  // a broken answerer fails the test instead of hanging it
    r.services.hooks = hooks;
    r.services.missions = missions;
    r.timings.tick = 20ms;
    // Returns at once instead of sleeping, so waits of the run cost no test time; false tells that
    // the cancel flag is set.
    r.timings.wait = [](std::chrono::milliseconds, const std::atomic<bool>& cancel) {
      return !cancel.load();
    };
    return r;
  }
  // One reply with these calls, then plain answers for whatever the run
  // asks afterwards (reflection, closeout).
  void script(const std::vector<std::array<std::string, 3>>& calls) {
    ChatStream reply;
    // Numbers the calls 0, 1, 2 and so on within the one streamed reply, which makes them one
    // batch, handled in the order of the list.
    int index = 0;
    for (const auto& [id, name, arguments] : calls) reply.tool_call(index++, id, name, arguments);
    server.push(reply.finish("tool_calls").done());
    // Replies left over do no harm: a hand-off, for instance, ends the run after the first
    // request.
    for (int i = 0; i < 4; ++i) server.push(ChatStream().text("Done.").finish("stop").done());
  }
  // Returns when the run is over, so the checks that follow read a finished list of events.
  RunResult run(AgentRunRequest r) { return start_agent_run(std::move(r), recorder); }

  // The tool-result message that answers a call.
  static std::string tool_message(const RunResult& result, std::string_view id) {
    // Takes the first tool message with this id. The fallback text makes a missing answer readable
    // in a failed comparison, where an empty string could pass for an empty result.
    for (const ApiMessage& m : result.messages) {
      if (const auto* tool = m.get_if<am::Tool>(); tool != nullptr && tool->tool_call_id == id)
        return tool->content;
    }
    return "<no tool message>";
  }
  // What the operator saw for the call. It can differ from tool_message, which also holds the
  // skill and hook notes meant for the model.
  std::optional<remote_event::ToolDone> done_of(std::string_view id) const {
    for (const auto& d : all<remote_event::ToolDone>(recorder->events())) {
      if (d.id == id) return d;
    }
    return std::nullopt;
  }
  // The ids in the order their cards were opened. A suppressed MissionTodos duplicate is missing
  // here, since that path sends ToolDone without a start event.
  std::vector<std::string> started_ids() const {
    std::vector<std::string> out;
    for (const auto& s : all<remote_event::ToolStart>(recorder->events())) out.push_back(s.id);
    return out;
  }
  // An ASSERT that fails in this helper leaves the helper, not the calling test, though the test
  // is still marked as failed.
  void add_mission(const std::string& id, bool claimed) {
    Quest quest;
    quest.id = id;
    quest.name = "Tidy the notes";
    quest.created_at = now_rfc3339();
    ASSERT_TRUE(upsert_mission(dir.path(), quest));
    if (claimed) {
      // Uses the session and agent of request(), so the run takes this claim for its own and
      // auto_claim_mission creates no second mission.
      ASSERT_TRUE(claim_mission(dir.path(), id, "conversation-key", "agt_lead", "Lead", 3600, false));
    }
  }

  testing::TempDir dir;
  ScriptedModelServer server;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<FakeHooks> hooks = std::make_shared<FakeHooks>();
  std::shared_ptr<RecordingMissions> missions = std::make_shared<RecordingMissions>();
};

// Traces repeat_count_: c1 sets it to 1, c2 finds 1 and runs with 2, c3 finds 2 and is skipped
// with 3, c4 finds 3 and is skipped with 4. The different call c5 breaks the row, so c6 starts
// again at 1 and runs.
TEST_F(ToolStep, ThirdIdenticalProgressCallIsSkippedAndAnotherToolResetsTheGuard) {
  dir.write("notes.txt", "alpha\nbeta\n");
  const std::string grep = R"({"pattern":"alpha"})";
  script({{"c1", "Grep", grep},
          {"c2", "Grep", grep},
          {"c3", "Grep", grep},
          {"c4", "Grep", grep},
          {"c5", "OpenPanel", R"({"panel":"missions"})"},
          {"c6", "Grep", grep}});
  RunResult result = run(request("find alpha"));

  for (const char* ran : {"c1", "c2", "c6"}) {
    ASSERT_TRUE(done_of(ran)) << ran;
    EXPECT_TRUE(done_of(ran)->ok) << ran;
    EXPECT_NE(done_of(ran)->result.find("notes.txt"), std::string::npos) << ran;
  }
  // The number in the text is the count after the skipped call was added, hence 3 for c3. The
  // sentence about the mission card appears because this run offers MissionTodos.
  EXPECT_EQ(
      done_of("c3")->result,
      "Grep skipped — identical (tool, args) already ran 3 times this run. That is not progress. Tick the "
      "mission card with MissionTodos or try a different approach.");
  // A skipped repeat is answered as a success: nothing failed, the call was just not worth
  // running.
  EXPECT_TRUE(done_of("c3")->ok);
  EXPECT_NE(done_of("c4")->result.find("already ran 4 times"), std::string::npos);
  EXPECT_EQ(tool_message(result, "c3"), done_of("c3")->result);
  // Every call, skipped or not, was announced and answered once.
  EXPECT_EQ(started_ids(), (std::vector<std::string>{"c1", "c2", "c3", "c4", "c5", "c6"}));
}

// Each call takes the remembered checklist out of last_todos_call_. c2 equals c1, so it is
// suppressed and the memory is put back; the Read takes it out and drops it, so c4 has nothing to
// be compared with and runs.
TEST_F(ToolStep, RepeatedChecklistIsSuppressedUntilAnotherCallComesBetween) {
  add_mission("qst_notes", false);
  // A MissionTodos body over the real store, as the mission tools write it.
  auto registry = std::make_shared<ToolRegistry>(default_tool_registry());
  // Registered on a copy of the default registry, which the request then carries, so the other
  // tools of the batch keep their usual bodies.
  ASSERT_TRUE(registry->register_body("MissionTodos", [](const Json& args, const ToolContext& context) {
    Result<Quest> quest = find_mission(context.brain_root, arg_str(args, "mission_id"));
    if (!quest) return ToolResult::failure(quest.error().text());
    // The new list replaces the old one. Without the clear, the second checklist that runs would
    // leave the same step on the mission twice.
    quest->todos.clear();
    for (const Json& item : args.at("items")) {
      if (std::optional<TodoItem> todo = todo_item_from_json(item)) quest->todos.push_back(*todo);
    }
    if (!upsert_mission(context.brain_root, *quest)) return ToolResult::failure("save failed");
    return ToolResult::success("Checklist saved.");
  }));
  dir.write("notes.txt", "alpha\n");
  // One string serves all three calls. The duplicate check compares the parsed arguments, dumped
  // again, together with the mission they resolve to, so both have to be equal.
  const std::string todos = R"({"mission_id":"qst_notes","items":[{"text":"read notes","status":"done"}]})";
  script({{"c1", "MissionTodos", todos},
          {"c2", "MissionTodos", todos},
          {"c3", "Read", R"({"file_path":"notes.txt"})"},
          {"c4", "MissionTodos", todos}});
  AgentRunRequest r = request("plan the notes");
  r.context.tool_registry = registry;
  RunResult result = run(std::move(r));

  EXPECT_EQ(started_ids(), (std::vector<std::string>{"c1", "c3", "c4"}));
  ASSERT_TRUE(done_of("c2"));
  EXPECT_TRUE(done_of("c2")->ok);
  EXPECT_EQ(done_of("c2")->result, "MissionTodos unchanged; duplicate suppressed. Mission qst_notes.");
  EXPECT_EQ(tool_message(result, "c2"), done_of("c2")->result);
  EXPECT_EQ(done_of("c1")->result, "Checklist saved.");
  EXPECT_EQ(done_of("c4")->result, "Checklist saved.");

  // The card follows each checklist call that ran, not the suppressed one.
  const auto events = recorder->events();
  const auto cards = all<remote_event::Mission>(events);
  // One card from c1 and one from c4. The suppressed call returns before the refresh at the end of
  // tool_call_step, and Read is no mission tool.
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0], (remote_event::Mission{"qst_notes", "Tidy the notes", "Hailing"}));
  const auto lists = all<remote_event::Todos>(events);
  ASSERT_EQ(lists.size(), 2u);
  ASSERT_EQ(lists[0].items.size(), 1u);
  EXPECT_EQ(lists[0].items[0].text, "read notes");
  EXPECT_EQ(lists[0].items[0].status, remote_event::TodoStatus::Done);
  // A checklist for a named mission does not claim one.
  EXPECT_FALSE(find_session_claimed_mission(dir.path(), "conversation-key"));
}

// auto_claim_mission runs before the hooks and the dispatch of c1, finds no claim for the session
// and creates a mission from the prompt. For c2 it finds that claim and returns.
TEST_F(ToolStep, FirstEditWithoutAClaimCreatesAndClaimsAMission) {
  script({{"c1", "Write", R"({"file_path":"docs/plan.md","content":"# Plan\n"})"},
          {"c2", "Write", R"({"file_path":"docs/more.md","content":"more\n"})"}});
  AgentRunRequest r = request("Write the release plan");
  // Taken out before the request is moved into the run; the pointer still leads to the flag that
  // auto_claim_mission sets.
  auto claimed_flag = r.context.mission_claimed;
  RunResult result = run(std::move(r));

  ASSERT_TRUE(done_of("c1"));
  EXPECT_TRUE(done_of("c1")->ok) << done_of("c1")->result;
  const std::optional<Quest> claimed = find_session_claimed_mission(dir.path(), "conversation-key");
  ASSERT_TRUE(claimed.has_value());
  EXPECT_EQ(claimed->name, "Write the release plan");
  ASSERT_TRUE(claimed->claim.has_value());
  EXPECT_EQ(claimed->claim->agent_id, "agt_lead");
  EXPECT_TRUE(claimed_flag->load());
  // One mission for the run: the second edit finds the claim.
  EXPECT_EQ(list_quests(dir.path()).size(), 1u);
  // At least one, because later steps of a run may send the card again; the first is the one sent
  // on claiming.
  const auto cards = all<remote_event::Mission>(recorder->events());
  ASSERT_GE(cards.size(), 1u);
  EXPECT_EQ(cards[0].id, claimed->id);
  EXPECT_EQ(cards[0].title, "Write the release plan");
  // Paths keep the order in which the calls first changed them, relative to the workspace and each
  // listed once.
  EXPECT_EQ(missions->changed_files, (std::vector<std::string>{"docs/plan.md", "docs/more.md"}));
  EXPECT_TRUE(missions->was_edited);
}

// NotesSet leaves its text in a slot that drain_side_channels empties right after the call's
// ToolDone. The calls run one after another, so c3 can already read the entry that c2 wrote.
TEST_F(ToolStep, WorkingNotesAndTimelineReachTheWindowAndTheNextCalls) {
  script({{"c1", "NotesSet", R"({"notes":"  Focus: the lexer\nNext: tabs  "})"},
          {"c2", "WikiAppendLog", R"({"entry":"Lexer rewrite started."})"},
          {"c3", "ProjectEvents", R"({})"}});
  RunResult result = run(request("Keep notes while you work"));

  const auto notes = all<remote_event::WorkingNotes>(recorder->events());
  ASSERT_EQ(notes.size(), 1u);
  // The spaces around the notes are trimmed, the line break inside stays. The stored notes and the
  // event must carry the same text.
  EXPECT_EQ(notes[0].text, "Focus: the lexer\nNext: tabs");
  EXPECT_EQ(read_working_notes(dir.path()), "Focus: the lexer\nNext: tabs");
  EXPECT_EQ(tool_message(result, "c2"), "Recorded to the project timeline.");
  // Just the end of the line is compared, since what stands before the dash isn't fixed by the
  // test.
  EXPECT_TRUE(tool_message(result, "c3").ends_with(" \u2014 Lexer rewrite started."))
      << tool_message(result, "c3");
}

// A block reason becomes the refusal, so the tool isn't dispatched and its post stage is left out.
// The next call of the batch goes on as usual.
TEST_F(ToolStep, PreToolUseBlockSkipsTheCallAndItsPostStage) {
  dir.write("secret-plan.txt", "do not read\n");
  hooks->pre["Read"].hooks_run = 1;
  hooks->pre["Read"].block_reason = "guard: reading plans is off limits";
  hooks->post_feedback["Grep"] = {"lint: looked fine"};
  script({{"c1", "Read", R"({"file_path":"secret-plan.txt"})"}, {"c2", "Grep", R"({"pattern":"read"})"}});
  RunResult result = run(request("read the plan"));

  // The blocked call is listed too: its start event is sent before the hooks are asked, so the
  // operator sees a card that then fails.
  EXPECT_EQ(started_ids(), (std::vector<std::string>{"c1", "c2"}));
  ASSERT_TRUE(done_of("c1"));
  EXPECT_FALSE(done_of("c1")->ok);
  EXPECT_EQ(done_of("c1")->result, "guard: reading plans is off limits");
  EXPECT_EQ(tool_message(result, "c1"), "guard: reading plans is off limits");
  EXPECT_EQ(hooks->stage_calls(),
            (std::vector<std::string>{"PreToolUse Read", "PreToolUse Grep", "PostToolUse Grep"}));
  const auto hook_events = all<remote_event::Hook>(recorder->events());
  // Searched for among all hook events rather than compared as a list, so further events don't
  // upset the test.
  bool blocked = false;
  bool feedback = false;
  for (const auto& h : hook_events) {
    blocked =
        blocked || h == remote_event::Hook{"PreToolUse", "blocked",
                                           "Read blocked before running: guard: reading plans is off limits"};
    feedback =
        feedback || h == remote_event::Hook{"PostToolUse", "ran", "Grep PostToolUse hook feedback recorded."};
  }
  EXPECT_TRUE(blocked);
  EXPECT_TRUE(feedback);
  // The feedback reaches the model only; the operator sees the tool's answer.
  EXPECT_TRUE(tool_message(result, "c2").ends_with("\n\n[hook] lint: looked fine"));
  EXPECT_EQ(done_of("c2")->result.find("[hook]"), std::string::npos);
  // Index 0 is Grep's result, as the blocked Read had no post stage. The pattern "read" matches
  // the line "do not read", so the result names that file.
  EXPECT_NE(hooks->post_results.at(0).find("secret-plan.txt"), std::string::npos);
}

// One way a hook's approval request can end. The fields after the arguments say first how the
// operator side is set up, then what must come out.
struct ApprovalRow {
  std::string label;
  std::string tool;
  std::string arguments;
  // Counts from zero in the order offered: 0 is "Deny", 1 is "Approve tool call".
  std::optional<std::size_t> hook_answer;  // the option picked for the hook question; none: no channel
  bool full_access = false;
  bool ok = false;
  std::string result;  // the exact ToolDone text, or a part of it after "~"
  // True where the tool was really dispatched; a refused call must leave no post stage behind.
  bool post_stage = false;
};

class HookApproval : public ToolStep, public ::testing::WithParamInterface<ApprovalRow> {};

TEST_P(HookApproval, OperatorDecides) {
  const ApprovalRow& row = GetParam();
  dir.write("notes.txt", "lantern\n");
  hooks->pre[row.tool].hooks_run = 1;
  hooks->pre[row.tool].approval_reason = "policy: ask first";
  script({{"c1", row.tool, row.arguments}});
  AgentRunRequest r = request("go");
  // With full access, pre_tool_hooks still reports that approval is required but returns before it
  // looks for a channel or asks.
  r.full_access = row.full_access;
  std::unique_ptr<Answerer> answerer;
  // The full-access row gets a channel although no answer is expected. That way the missing
  // question shows that access was enough, not that there was no one to ask.
  if (row.hook_answer || row.full_access) {
    auto channel = std::make_shared<OperatorChannel>();
    r.context.operator_channel = channel;
    // Two questions can come up: the hook's, answered by option number, and the one an AskUser
    // call asks itself under its call id, answered with the text "blue".
    answerer = std::make_unique<Answerer>(
        channel, std::map<std::string, OperatorAnswer>{
                     {"hook-approval-c1", OperatorAnswer{"hook-approval-c1", "", row.hook_answer}},
                     {"c1", OperatorAnswer{"c1", "blue", std::nullopt}}});
  }
  RunResult result = run(std::move(r));
  // Ends and joins the polling thread; the run is over, so no question can follow.
  answerer.reset();

  ASSERT_TRUE(done_of("c1"));
  EXPECT_EQ(done_of("c1")->ok, row.ok) << done_of("c1")->result;
  // "~lantern" looks for "lantern" anywhere in the text, as Read's answer may hold more than the
  // file's line. Rows without the mark compare the full text.
  if (row.result.starts_with("~")) {
    EXPECT_NE(done_of("c1")->result.find(row.result.substr(1)), std::string::npos) << done_of("c1")->result;
  } else {
    EXPECT_EQ(done_of("c1")->result, row.result);
  }
  const auto asks = all<remote_event::AskUser>(recorder->events());
  // The dash after c1 belongs to the prefix because a random part follows it. An AskUser call's
  // own question starts with "c1-" and isn't counted here.
  const bool asked_hook = std::any_of(asks.begin(), asks.end(),
                                      [](const auto& a) { return a.id.starts_with("hook-approval-c1-"); });
  EXPECT_EQ(asked_hook, row.hook_answer.has_value());
  if (asked_hook) {
    const auto& ask = *std::find_if(asks.begin(), asks.end(),
                                    [](const auto& a) { return a.id.starts_with("hook-approval-c1-"); });
    // The order matters: pre_tool_hooks lets the call through on option 1, so swapping the two
    // would turn a denial into an approval.
    EXPECT_EQ(ask.options, (std::vector<std::string>{"Deny", "Approve tool call"}));
    EXPECT_FALSE(ask.recommended.has_value());
    EXPECT_TRUE(ask.question.starts_with(
        "A PreToolUse hook requires approval before this tool can run.\n\nTool: " + row.tool +
        "\nSummary: "));
    EXPECT_NE(ask.question.find("\nReason: policy: ask first\n\n"), std::string::npos);
  }
  const std::vector<std::string> stages = hooks->stage_calls();
  // Exactly one post stage for a call that ran, and none for a refused one.
  EXPECT_EQ(std::count(stages.begin(), stages.end(), "PostToolUse " + row.tool), row.post_stage ? 1 : 0);
  // No skill hint or post feedback is scripted, so the model's text has nothing added to what the
  // operator saw.
  EXPECT_EQ(tool_message(result, "c1"), done_of("c1")->result);
}

// Values follow the struct: label, tool, arguments, option picked, full access, expected ok,
// expected text, post stage. The AskUser row needs two answers, first to the hook's question and
// then to the tool's own.
INSTANTIATE_TEST_SUITE_P(
    Rows, HookApproval,
    ::testing::Values(
        ApprovalRow{"Denied", "Read", R"({"file_path":"notes.txt"})", 0, false, false,
                    "[denied] The operator declined the hook-required approval for Read: policy: ask first",
                    false},
        ApprovalRow{"Approved", "Read", R"({"file_path":"notes.txt"})", 1, false, true, "~lantern", true},
        ApprovalRow{"ApprovedAskUserIsAsked", "AskUser",
                    R"({"question":"Which colour?","options":["red","blue"]})", 1, false, true,
                    "The operator answered: blue", true},
        ApprovalRow{"FullAccessApprovesUnasked", "Read", R"({"file_path":"notes.txt"})", std::nullopt, true,
                    true, "~lantern", true},
        ApprovalRow{
            "NoChannelDenies", "Read", R"({"file_path":"notes.txt"})", std::nullopt, false, false,
            "[denied] policy: ask first\n\nThis PreToolUse hook requires operator approval, but no operator "
            "approval channel is available in this context. The tool was not run.",
            false}),
    [](const ::testing::TestParamInfo<ApprovalRow>& info) { return info.param.label; });

// handoff_call just sets handed_off_; after_tool_batch ends the run once all calls are answered.
// So c2 gets its result too, and no tool call is left open in the conversation.
TEST_F(ToolStep, HandoffToANamedRosterAgentEndsTheRunAfterTheBatch) {
  ASSERT_TRUE(save_agent_roster(dir.path(), default_team()));
  add_mission("qst_docs", true);
  dir.write("notes.txt", "lantern\n");
  // The name is written with spaces and capitals on purpose; it must still find Scribe.
  script({{"c1", "Handoff", R"({"agent":" SCRIBE ","reason":"the rest is documentation"})"},
          {"c2", "Read", R"({"file_path":"notes.txt"})"}});
  RunResult result = run(request("document the notes"));

  EXPECT_EQ(result.stop_reason, "handed-off");
  // The model isn't asked again after the batch, although script() left further replies waiting.
  EXPECT_EQ(server.requests().size(), 1u);
  ASSERT_TRUE(done_of("c1"));
  EXPECT_TRUE(done_of("c1")->ok);
  EXPECT_EQ(done_of("c1")->result, "Handed off to Scribe — they are taking over this mission in the chat.");
  // The rest of the batch still ran.
  ASSERT_TRUE(done_of("c2"));
  EXPECT_TRUE(done_of("c2")->ok);
  const auto handoffs = all<remote_event::Handoff>(recorder->events());
  ASSERT_EQ(handoffs.size(), 1u);
  EXPECT_EQ(handoffs[0], (remote_event::Handoff{"agt_scribe", "Scribe"}));
  // The conversation's claim now names the new agent, whose run is counted.
  const Result<Quest> mission = find_mission(dir.path(), "qst_docs");
  ASSERT_TRUE(mission);
  ASSERT_TRUE(mission->claim.has_value());
  // The claim was the lead's before. The hand-off claims the mission again for the new agent under
  // the same session, so the conversation keeps its mission.
  EXPECT_EQ(mission->claim->agent_id, "agt_scribe");
  EXPECT_EQ(mission->claim->session_id, "conversation-key");
  // record_agent_run counts one run for the agent taking over and leaves the rest of the team at
  // zero.
  for (const Agent& agent : load_agent_roster(dir.path())) {
    EXPECT_EQ(agent.runs, agent.id == "agt_scribe" ? 1u : 0u) << agent.id;
  }
  const auto ends = all<remote_event::End>(recorder->events());
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].stop_reason, "handed-off");
}

// No roster is saved, so no agent can be picked. The refusal comes before the claim, the run count
// and the event, and the run goes on with the next reply.
TEST_F(ToolStep, HandoffWithoutARosterAgentIsRefused) {
  script({{"c1", "Handoff", R"({"agent":"Scribe","reason":"docs"})"}});
  RunResult result = run(request("hand it over"));
  ASSERT_TRUE(done_of("c1"));
  EXPECT_FALSE(done_of("c1")->ok);
  EXPECT_EQ(done_of("c1")->result, "[error] No agent on the roster to hand off to.");
  EXPECT_NE(result.stop_reason, "handed-off");
}

TEST_F(ToolStep, HandoffIsRefusedToSubAgents) {
  // Saved so that an agent could be found: the refusal then comes from can_delegate, which
  // handoff_call checks before it reads the roster.
  ASSERT_TRUE(save_agent_roster(dir.path(), default_team()));
  script({{"c1", "Handoff", R"({"agent":"Scribe"})"}});
  AgentRunRequest r = request("hand it over");
  r.can_delegate = false;
  RunResult result = run(std::move(r));
  ASSERT_TRUE(done_of("c1"));
  EXPECT_FALSE(done_of("c1")->ok);
  EXPECT_EQ(done_of("c1")->result, "[error] Only the lead agent can hand off the mission.");
  EXPECT_NE(result.stop_reason, "handed-off");
  EXPECT_TRUE(all<remote_event::Handoff>(recorder->events()).empty());
  for (const Agent& agent : load_agent_roster(dir.path())) EXPECT_EQ(agent.runs, 0u) << agent.id;
}

// The arguments name no file_path or path, so the fallback through written_path would find
// nothing. Both files have to come from the changed_paths of the tool's result.
TEST_F(ToolStep, PatchTouchingTwoFilesListsBothAsChanged) {
  dir.write("src/lib.txt", "one\ntwo\n");
  const std::string patch =
      "*** Begin Patch\n*** Update File: src/lib.txt\n@@\n one\n-two\n+three\n*** Add File: "
      "docs/new.txt\n+hello\n"
      "*** End Patch\n";
  // Built through Json so that the line breaks of the patch are escaped; raw ones would make the
  // arguments invalid and the call would be refused.
  script({{"c1", "ApplyPatch", Json{{"patch", patch}}.dump()}});
  RunResult result = run(request("patch it"));

  ASSERT_TRUE(done_of("c1"));
  EXPECT_TRUE(done_of("c1")->ok) << done_of("c1")->result;
  EXPECT_EQ(missions->changed_files, (std::vector<std::string>{"src/lib.txt", "docs/new.txt"}));
  EXPECT_TRUE(missions->was_edited);
}

// c1 matches the glob and gets the hint. c2 matches as well, but the skill's name is already in
// announced_skills_; c3 lies outside the glob.
TEST_F(ToolStep, SkillHintIsAppendedOncePerRun) {
  dir.write(".mossvane/skills/rust/SKILL.md",
            "---\nname: Rust style\nglobs: src/**/*.rs\n---\nUse rustfmt.\n");
  dir.write("src/a.rs", "fn a() {}\n");
  script({{"c1", "Edit", R"({"file_path":"src/a.rs","old_string":"fn a() {}","new_string":"fn a() { }"})"},
          {"c2", "Write", R"({"file_path":"src/b.rs","content":"fn b() {}\n"})"},
          {"c3", "Write", R"({"file_path":"notes.md","content":"n\n"})"}});
  // The hint points at SkillRead, so it comes only where that tool can run.
  AgentRunRequest r = request("touch the rust files");
  auto registry = std::make_shared<ToolRegistry>(default_tool_registry());
  // The body is never needed for its text: having the tool on offer is what lets tool_call_step
  // add the hint.
  ASSERT_TRUE(registry->register_body(
      "SkillRead", [](const Json&, const ToolContext&) { return ToolResult::success("rules"); }));
  r.context.tool_registry = registry;
  RunResult result = run(std::move(r));

  const std::string hint =
      "\n\n[skill] The \"Rust style\" skill applies to src/a.rs — call SkillRead with name \"Rust style\" to "
      "load "
      "its rules before continuing this kind of work.";
  ASSERT_TRUE(done_of("c1"));
  EXPECT_TRUE(done_of("c1")->ok) << done_of("c1")->result;
  EXPECT_TRUE(tool_message(result, "c1").ends_with(hint)) << tool_message(result, "c1");
  // The hint is joined to the model's message after ToolDone was sent, so it must not show in the
  // operator's text.
  EXPECT_EQ(done_of("c1")->result.find("[skill]"), std::string::npos);
  EXPECT_EQ(tool_message(result, "c2").find("[skill]"), std::string::npos);
  EXPECT_EQ(tool_message(result, "c3").find("[skill]"), std::string::npos);
}

// A scripted answer of the tool and the hook report that must follow from it; with `reported`
// empty, no report may be sent.
struct CompleteRow {
  std::string label;
  bool ok = false;
  std::string text;  // what the MissionComplete tool answers
  std::size_t stage_hooks = 0;
  std::optional<remote_event::Hook> reported;
};

class MissionCompleteReport : public ToolStep, public ::testing::WithParamInterface<CompleteRow> {};

TEST_P(MissionCompleteReport, FollowsTheToolsAnswer) {
  const CompleteRow& row = GetParam();
  hooks->mission_complete_hooks = row.stage_hooks;
  auto registry = std::make_shared<ToolRegistry>(default_tool_registry());
  // The body ignores its arguments and gives the row's answer, so no mission or verify command is
  // needed. The row is captured by value and the body holds its own copy.
  ASSERT_TRUE(registry->register_body("MissionComplete", [row](const Json&, const ToolContext&) {
    return row.ok ? ToolResult::success(row.text) : ToolResult::failure(row.text);
  }));
  script({{"c1", "MissionComplete", R"({"summary":"done"})"}});
  AgentRunRequest r = request("finish");
  r.context.tool_registry = registry;
  run(std::move(r));

  std::vector<remote_event::Hook> reports;
  for (const auto& h : all<remote_event::Hook>(recorder->events())) {
    // Events of the other stages are left out, and the rest is compared as a whole list, so a
    // second report would fail the test too.
    if (h.event == "PreMissionComplete") reports.push_back(h);
  }
  if (row.reported) {
    EXPECT_EQ(reports, std::vector<remote_event::Hook>{*row.reported});
  } else {
    EXPECT_TRUE(reports.empty());
  }
}

// The rows follow the order of the checks: the hook marker first, then success, then a failed
// verification. The blocked row's text is cut at its line end with the carriage return dropped, so
// "see the log" isn't reported. With no hooks, a failed verification has nothing to report.
INSTANTIATE_TEST_SUITE_P(
    Rows, MissionCompleteReport,
    ::testing::Values(
        CompleteRow{"HookBlocked", false, "PreMissionComplete hook blocked completion: lint\r\nsee the log",
                    1,
                    // The gate marks a tool's failure text as an error.
                    remote_event::Hook{"PreMissionComplete", "blocked",
                                       "[error] PreMissionComplete hook blocked completion: lint"}},
        CompleteRow{"HooksRan", true, "Mission complete.", 2,
                    remote_event::Hook{"PreMissionComplete", "ran",
                                       "Ran 2 PreMissionComplete hook(s) after verification passed."}},
        CompleteRow{
            "NoHooks", true, "Mission complete.", 0,
            remote_event::Hook{"PreMissionComplete", "skipped",
                               "No PreMissionComplete hooks configured; Verify-gated completion continued."}},
        CompleteRow{"VerifyFailed", false, "MissionComplete: verification command failed (exit 1)", 1,
                    remote_event::Hook{"PreMissionComplete", "skipped",
                                       "Verify gate failed before PreMissionComplete hooks could run."}},
        CompleteRow{"VerifyFailedNoHooks", false, "MissionComplete: verification command failed (exit 1)", 0,
                    std::nullopt}),
    [](const ::testing::TestParamInfo<CompleteRow>& info) { return info.param.label; });

// Each Grep batch without a checklist adds one to stale_turns_; at 2 the nudge is asked for and
// the count returns to 0. Eight batches therefore ask four times, and the fourth meets the limit
// of 3.
TEST_F(ToolStep, StaleCardNudgesStopAfterTheThird) {
  dir.write("notes.txt", "alpha\n");
  missions->nudge = "Tick the finished step on the mission card.";
  for (int i = 0; i < 8; ++i) {
    server.push(ChatStream()
                    .tool_call(0, "c" + std::to_string(i), "Grep",
                               Json{{"pattern", "alpha" + std::to_string(i)}}.dump())
                    .finish("tool_calls")
                    .done());
  }
  server.push(ChatStream().text("Done.").finish("stop").done());
  RunResult result = run(request("search"));

  std::vector<std::string> notices;
  for (const auto& n : all<remote_event::Notice>(recorder->events())) {
    if (n.text.starts_with("Mission card is stale")) notices.push_back(n.text);
  }
  EXPECT_EQ(notices, (std::vector<std::string>{
                         "Mission card is stale — tick the finished step before continuing (nudge 1 of 3).",
                         "Mission card is stale — tick the finished step before continuing (nudge 2 of 3).",
                         "Mission card is stale — tick the finished step before continuing (nudge 3 of 3).",
                     }));
  // Nudges come on the second, fourth and sixth batch; the eighth is asked
  // but adds nothing.
  EXPECT_EQ(missions->nudge_asks, 4);
  // The notice is for the operator and this user message for the model; both must come three
  // times.
  std::size_t nudges_in_conversation = 0;
  for (const ApiMessage& m : result.messages) {
    if (const auto* user = m.get_if<am::User>(); user != nullptr && user->text == *missions->nudge)
      ++nudges_in_conversation;
  }
  EXPECT_EQ(nudges_in_conversation, 3u);
}

}  // namespace
}  // namespace mossvane
