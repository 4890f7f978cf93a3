// The end of a run against the scripted model server: the RunFinished hooks
// come first, and the checkpoint commit and the mission's completion happen
// once, on the end that stands; automatic diagnostics feed a failing check
// back to the model.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "base/time.hpp"
#include "brain/missions.hpp"
#include "git_repo.hpp"
#include "providers/provider_chat.hpp"
#include "recording_sink.hpp"
#include "run/checkpoint_commit.hpp"
#include "run/run_loop.hpp"
#include "scripted_model_server.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

using testing::ChatStream;
using testing::GitTestRepo;
using testing::ScriptedModelServer;
namespace fs = std::filesystem;

using Recorder = testing::RecordingSink;

using testing::all;

// Searches the raw request body, which is JSON, so the text must be given as JSON escapes it: a
// line break is looked for as a backslash and an n, which is why callers write "\\n".
bool body_has_text(const testing::ModelRequest& request, std::string_view text) {
  return request.body.find(std::string(text)) != std::string::npos;
}

// Gives the commit id the checkpoint branch points at, or "" when the branch does not exist yet.
// With --verify --quiet a missing ref is just a non-zero exit code, so "no checkpoint" is an
// ordinary answer here and not a failure.
std::string finish_checkpoint_ref(const GitTestRepo& repo) {
  const GitOutput out = repo.try_git({"rev-parse", "--verify", "--quiet", std::string(kCheckpointBranchRef)});
  // The trailing newline has to go: callers build object names such as commit + ":hello.txt" from
  // this value.
  std::string ref = out.code == 0 ? out.stdout : "";
  while (!ref.empty() && ref.back() == '\n') ref.pop_back();
  return ref;
}

// What the run's end had done each time the hooks were asked.
struct EndLedger {
  // Guards steps while the run is adding to it. The tests read steps without the lock, and only
  // after start_agent_run has returned.
  std::mutex mu;
  std::vector<std::string> steps;
  void add(std::string step) {
    std::lock_guard lock(mu);
    steps.push_back(std::move(step));
  }
};

// The quest store's checkpoint commit, and a record of the harness's
// completion call.
class LedgerMissions final : public RunMissions {
 public:
  explicit LedgerMissions(std::shared_ptr<EndLedger> ledger) : ledger_(std::move(ledger)) {}
  // Asks the store on disk, so the claim made by claim_mission_for_session counts for a run whose
  // context carries the same brain root and session id.
  bool session_has_claimed_mission(const ToolContext& context) override {
    return find_session_claimed_mission(context.brain_root, context.session_id).has_value();
  }
  // Does the real commit, then notes it, so "commit" in the ledger means the call has returned.
  // The leading :: is needed: inside the class the plain name finds this method, not the free
  // function. The last parameter is called final_text, but both run ends pass the operator's
  // prompt, which is what names the checkpoint.
  void commit_workspace_checkpoint(const ToolContext& context, std::span<const std::string> changed_files,
                                   bool edited, std::string_view final_text) override {
    ::mossvane::commit_workspace_checkpoint(context, changed_files, edited, final_text);
    ledger_->add("commit");
  }
  // Only records the call and leaves the stored mission alone. One changed file in an editing run
  // gives "finish 1 edited"; without edits the suffix is missing.
  void finish_claimed_mission(const ToolContext&, RunEventSink*, std::span<const std::string> changed_files,
                              bool edited, bool, bool) override {
    ledger_->add("finish " + std::to_string(changed_files.size()) + (edited ? " edited" : ""));
  }

 private:
  std::shared_ptr<EndLedger> ledger_;
};

// A RunFinished hook that blocks the first time and lets the run end after.
class BlockOnceHooks final : public RunHooks {
 public:
  // The repo is held by reference and must outlive the run; the fixture's own repo does.
  BlockOnceHooks(std::shared_ptr<EndLedger> ledger, const GitTestRepo& repo)
      : ledger_(std::move(ledger)), repo_(repo) {}
  // A count of 0 would make the finish protocol emit a "skipped" hook event before each stage run,
  // and the test below expects exactly two RunFinished events.
  std::size_t count_stage_hooks(std::string_view stage) override { return stage == "RunFinished" ? 1 : 0; }
  HookStageOutcome run_stage(std::string_view stage, const ToolContext&, std::string_view) override {
    HookStageOutcome out;
    if (stage != "RunFinished") return out;
    // Looks at the repository itself at the moment the hook is asked, so the order is shown by the
    // state of git and not only by the sequence of ledger entries.
    ledger_->add(finish_checkpoint_ref(repo_).empty() ? "hook (no checkpoint)" : "hook (checkpoint exists)");
    out.hooks_run = 1;
    // calls_ counts RunFinished requests only, as other stages have returned above. Request 1
    // blocks and sends the model back to work; from request 2 on there is only feedback, which the
    // run shows as a notice before it ends.
    if (++calls_ == 1) {
      out.block_reason = "tests: the suite still fails";
    } else {
      out.context_texts.push_back("tests: all green");
    }
    return out;
  }

 private:
  std::shared_ptr<EndLedger> ledger_;
  const GitTestRepo& repo_;
  int calls_ = 0;
};

class FinishOrder : public ::testing::Test {
 protected:
  // Builds a run against the fixture's server, repo and brain. Tests change the returned request
  // before starting it, for example to swap in their own missions and hooks or to lower the turn
  // cap.
  AgentRunRequest request(std::string prompt) {
    AgentRunRequest r;
    r.provider = std::make_shared<ChatCompletionsProvider>(
        "custom", server.chat_base_url(), "sk-test", "scripted-model", std::nullopt, ReasoningEffort::Auto);
    r.system_prompt = "You are a test agent.";
    r.prompt = std::move(prompt);
    r.context = headless_tool_context(repo.path(), kSandboxAdvisory);
    r.context.brain_root = brain.path();
    // Must stay the same key that claim_mission_for_session claims with, or the run would have no
    // claimed mission.
    r.context.session_id = "conversation-key";
    r.timings.tick = std::chrono::milliseconds(20);
    // Returns at once instead of sleeping, so a wait inside the run costs the test no time; false
    // tells the caller that the run was cancelled.
    r.timings.wait = [](std::chrono::milliseconds, const std::atomic<bool>& cancel) {
      return !cancel.load();
    };
    return r;
  }
  // The quest has to be stored before it can be claimed by its id. A failing ASSERT leaves only
  // this helper: the test is marked as failed but its body still runs on.
  void claim_mission_for_session() {
    Quest quest;
    quest.id = "qst_end";
    quest.name = "Write the greeting";
    quest.created_at = now_rfc3339();
    ASSERT_TRUE(upsert_mission(brain.path(), quest));
    ASSERT_TRUE(claim_mission(brain.path(), "qst_end", "conversation-key", "agt_1", "Ada", 3600, false));
  }

  GitTestRepo repo;
  testing::TempDir brain;
  ScriptedModelServer server;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

// Traces four model turns. The Write marks the run as edited, the first text brings the wrap-up
// prompt, and the reply to that reaches the hook, which blocks. The fourth reply reaches the hook
// again, since the wrap-up prompt is sent once per run, and this time the commit and the
// completion follow.
TEST_F(FinishOrder, AHookThatSendsTheModelBackFindsNoCommitAndNoCompletion) {
  claim_mission_for_session();
  server.push(ChatStream()
                  .tool_call(0, "call_1", "Write", R"({"file_path":"hello.txt","content":"hello\n"})")
                  .finish("tool_calls")
                  .done());
  server.push(ChatStream().text("Wrote hello.txt.").finish("stop").done());
  server.push(ChatStream().text("Nothing to remember.").finish("stop").done());  // after the reflection
  server.push(ChatStream().text("Fixed the suite.").finish("stop").done());      // after the block

  auto ledger = std::make_shared<EndLedger>();
  AgentRunRequest r = request("write a greeting");
  r.services.missions = std::make_shared<LedgerMissions>(ledger);
  r.services.hooks = std::make_shared<BlockOnceHooks>(ledger, repo);
  const RunResult result = start_agent_run(std::move(r), recorder);

  EXPECT_EQ(result.stop_reason, "EndTurn");
  // The reply after the block answers a new message, so it replaces "Wrote hello.txt." as the
  // run's text, while the wrap-up reply before it does not.
  EXPECT_EQ(result.final_text, "Fixed the suite.");
  ASSERT_EQ(server.requests().size(), 4u);
  EXPECT_TRUE(body_has_text(server.requests()[3],
                            "A Stop hook blocked finishing this run:\\n\\ntests: the suite still fails"));
  EXPECT_EQ(ledger->steps, (std::vector<std::string>{"hook (no checkpoint)", "hook (no checkpoint)", "commit",
                                                     "finish 1 edited"}));

  // The one checkpoint holds the model's file and is named after the
  // operator's prompt, not the replies to the wrap-up or the hook.
  const std::string commit = finish_checkpoint_ref(repo);
  ASSERT_FALSE(commit.empty());
  EXPECT_EQ(repo.git({"show", commit + ":hello.txt"}), "hello\n");
  // The log runs newest first, so the checkpoint sits directly on the repo's "first" commit; a
  // second checkpoint in that history would show as another line.
  EXPECT_EQ(repo.git({"log", "--format=%s", commit}), "checkpoint: write a greeting\nfirst\n");
  std::size_t checkpoint_events = 0;
  const Result<Quest> mission = find_mission(brain.path(), "qst_end");
  ASSERT_TRUE(mission);
  for (const MissionEvent& e : mission->event_log) {
    if (e.kind == "checkpoint") ++checkpoint_events;
  }
  EXPECT_EQ(checkpoint_events, 1u);

  const auto events = recorder->events();
  std::vector<remote_event::Hook> hooks;
  for (const auto& hook : all<remote_event::Hook>(events)) {
    // Hook events of other stages are left out, so the count below covers the finish alone.
    if (hook.event == "RunFinished") hooks.push_back(hook);
  }
  ASSERT_EQ(hooks.size(), 2u);
  EXPECT_EQ(hooks[0].status, "blocked");
  EXPECT_EQ(hooks[1].status, "ran");
  bool feedback_shown = false;
  for (const auto& n : all<remote_event::Notice>(events))
    feedback_shown |= n.text == "[Stop hook] tests: all green";
  EXPECT_TRUE(feedback_shown);
}

// The reply to the hidden wrap-up prompt after a finished answer stands
// apart from it (as reasoning) and leaves the answer as the run's text; a
// wrap-up that is the only summary is the answer.
TEST_F(FinishOrder, TheWrapUpReplyAfterAnAnswerStandsApartAndTheAnswerStaysWhole) {
  // One scripted run per row. The three strings at the end are the joined text of the Text events,
  // the run's final text, and the joined text of the Reasoning events.
  struct Row {
    const char* name;
    const char* answer;   // the text-only reply after the Write; "" for none
    const char* wrap_up;  // the reply to the wrap-up prompt
    std::string shown_text, final_text, reasoning;
  };
  // In the second row the wrap-up reply is empty, yet neither a closeout prompt nor the "(The run
  // ended without a written summary...)" text may follow, because an answer came before it. In the
  // third row the turn after the Write is empty, so the wrap-up reply is shown as normal text.
  const std::vector<Row> rows = {
      {"an answer, then a remark", "Wrote hello.txt.", "Nothing more to record.", "Wrote hello.txt.",
       "Wrote hello.txt.", "Nothing more to record."},
      {"an answer, then nothing", "Wrote hello.txt.", "", "Wrote hello.txt.", "Wrote hello.txt.", ""},
      {"no answer, the wrap-up is the summary", "", "Hello is written.", "Hello is written.", "Hello is written.",
       ""},
  };
  for (const Row& row : rows) {
    // A fresh server and recorder per row keep the request count and the events from adding up
    // across rows; the repo and the brain are shared.
    ScriptedModelServer model;
    auto events_of_run = std::make_shared<Recorder>();
    // Each row changes the file anew, so each run has edited.
    const std::string write = std::string(R"({"file_path":"hello.txt","content":")") + row.name + R"("})";
    model.push(ChatStream()
                   .tool_call(0, "call_1", "Write", write)
                   .finish("tool_calls")
                   .done());
    model.push(ChatStream().text(row.answer).finish("stop").done());
    model.push(ChatStream().text(row.wrap_up).finish("stop").done());
    AgentRunRequest r = request("write a greeting");
    // request() points at the fixture's server, which has no script in this test, so the provider
    // is replaced with one for this row's server.
    r.provider = std::make_shared<ChatCompletionsProvider>("custom", model.chat_base_url(), "sk-test",
                                                           "scripted-model", std::nullopt, ReasoningEffort::Auto);
    const RunResult result = start_agent_run(std::move(r), events_of_run);
    EXPECT_EQ(result.final_text, row.final_text) << row.name;
    // The Write, the answer and the wrap-up make three requests; an extra closeout prompt would
    // make a fourth.
    ASSERT_EQ(model.requests().size(), 3u) << row.name;
    EXPECT_TRUE(body_has_text(model.requests()[2], "Before we wrap up")) << row.name;
    std::string shown, reasoning;
    for (const auto& t : all<remote_event::Text>(events_of_run->events())) shown += t.text;
    for (const auto& t : all<remote_event::Reasoning>(events_of_run->events())) reasoning += t.text;
    EXPECT_EQ(shown, row.shown_text) << row.name;
    EXPECT_EQ(reasoning, row.reasoning) << row.name;
  }
}

// The single allowed turn is spent on the Write, so the run ends at the turn cap. That path
// commits the checkpoint but neither asks the RunFinished hooks nor completes the mission, hence a
// ledger of just "commit" although both fakes are installed.
TEST_F(FinishOrder, TheTurnCapEndStillCommits) {
  claim_mission_for_session();
  server.push(ChatStream()
                  .tool_call(0, "call_1", "Write", R"({"file_path":"capped.txt","content":"x\n"})")
                  .finish("tool_calls")
                  .done());
  auto ledger = std::make_shared<EndLedger>();
  AgentRunRequest r = request("write");
  r.max_turns = 1;
  r.services.missions = std::make_shared<LedgerMissions>(ledger);
  r.services.hooks = std::make_shared<BlockOnceHooks>(ledger, repo);
  const RunResult result = start_agent_run(std::move(r), recorder);
  EXPECT_EQ(result.stop_reason, "max-turns-reached");
  EXPECT_EQ(ledger->steps, std::vector<std::string>{"commit"});
  ASSERT_FALSE(finish_checkpoint_ref(repo).empty());
  EXPECT_EQ(repo.git({"show", finish_checkpoint_ref(repo) + ":capped.txt"}), "x\n");
}

// A fake cargo first on PATH and the switch on for the test's length.
class DiagnosticsRun : public FinishOrder {
 protected:
  // The environment belongs to the whole process, so the old values are kept for TearDown. The
  // temporary directory goes in front of PATH so that its cargo is found before an installed one.
  void SetUp() override {
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
    const char* sw = std::getenv("MOSSVANE_AUTO_DIAGNOSTICS");
    // An optional keeps "not set" apart from "set to an empty value", so TearDown can put back
    // either.
    saved_switch_ = sw ? std::optional<std::string>(sw) : std::nullopt;
    ::setenv("PATH", (bin.path().string() + ":" + saved_path_).c_str(), 1);
    ::setenv("MOSSVANE_AUTO_DIAGNOSTICS", "1", 1);
    const fs::path cargo = bin.path() / "cargo";
    // The script appends its arguments to "calls", one line per start, then fails with a
    // compiler-style error. The stream is a temporary that closes at the end of the statement, so
    // the file is complete and no longer open for writing when it is run. The single quotes keep
    // the shell from treating the backticks as a command.
    std::ofstream(cargo) << "#!/bin/sh\necho \"$*\" >> '" << (bin.path() / "calls").string() << "'\n"
                         << "echo 'error[E0425]: cannot find value `greeting` in this scope' >&2\nexit 101\n";
    ::chmod(cargo.c_str(), 0755);
    repo.write("Cargo.toml", "[package]\nname = \"demo\"\n");
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    if (saved_switch_) {
      ::setenv("MOSSVANE_AUTO_DIAGNOSTICS", saved_switch_->c_str(), 1);
    } else {
      ::unsetenv("MOSSVANE_AUTO_DIAGNOSTICS");
    }
  }
  // Gives "" when the file was never created, which is how a test sees that cargo did not run.
  std::string calls() const { return read(bin.path() / "calls"); }
  static std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  testing::TempDir bin;

 private:
  std::string saved_path_;
  std::optional<std::string> saved_switch_;
};

// "Done." and "Tried a fix." are each followed by a failing check whose report goes back to the
// model. After "Tried again." the limit of two passes is used up, so no third check starts and the
// run moves on to the wrap-up prompt, which "No lessons." answers.
TEST_F(DiagnosticsRun, AFailingCheckIsFedBackTwiceThenTheRunGoesOn) {
  server.push(
      ChatStream()
          .tool_call(0, "call_1", "Write", R"({"file_path":"src/main.rs","content":"fn main() {}\n"})")
          .finish("tool_calls")
          .done());
  for (const char* text : {"Done.", "Tried a fix.", "Tried again.", "No lessons."}) {
    server.push(ChatStream().text(text).finish("stop").done());
  }
  const RunResult result = start_agent_run(request("write main"), recorder);
  EXPECT_EQ(result.stop_reason, "EndTurn");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 5u);
  // Requests 0 and 1 are the prompt and the turn after the Write; the reports first appear in 2
  // and 3.
  for (std::size_t i : {2u, 3u}) {
    EXPECT_TRUE(body_has_text(requests[i], "An automated type-check of your changes reported problems."))
        << i;
    EXPECT_TRUE(body_has_text(requests[i], "cannot find value `greeting`")) << i;
  }
  EXPECT_TRUE(body_has_text(requests[4], "Before we wrap up"));
  // One line per start of cargo, so two lines show that the second report came from a new check
  // and that the limit held. The arguments are pinned too; --offline keeps cargo off the network.
  EXPECT_EQ(calls(),
            "check --workspace --message-format=short --quiet --offline\n"
            "check --workspace --message-format=short --quiet --offline\n");
}

// A refused check yields a note for the log but no report, so nothing is fed back and the run goes
// straight from "Done." to the wrap-up: three requests in all.
TEST_F(DiagnosticsRun, TheOsSandboxRefusesTheCheckAndSaysSoInTheLog) {
  server.push(ChatStream()
                  .tool_call(0, "call_1", "Write", R"({"file_path":"src/lib.rs","content":"\n"})")
                  .finish("tool_calls")
                  .done());
  server.push(ChatStream().text("Done.").finish("stop").done());
  server.push(ChatStream().text("No lessons.").finish("stop").done());
  AgentRunRequest r = request("write lib");
  // Replaces the advisory mode that request() sets; this is the only setting that differs from the
  // run above.
  r.context.sandbox_mode = kSandboxOs;
  const RunResult result = start_agent_run(std::move(r), recorder);
  EXPECT_EQ(result.stop_reason, "EndTurn");
  EXPECT_EQ(calls(), "");
  ASSERT_EQ(server.requests().size(), 3u);
  for (const auto& sent : server.requests()) EXPECT_FALSE(body_has_text(sent, "An automated type-check"));
  // The refusal is looked for in the agent log under the brain root, because the finish protocol
  // writes the note there and raises no notice for it.
  EXPECT_NE(read(agent_log_path(brain.path())).find("main diagnostics automatic type-check refused"),
            std::string::npos);
}

}  // namespace
}  // namespace mossvane
