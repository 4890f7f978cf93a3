// The workspace's hooks in whole runs against the scripted model server:
// real `sh` hooks in a temporary workspace, the operator's approval
// answered by a test thread, trust kept in a sandboxed per-user folder.
#include "run/workspace_hooks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/hash.hpp"
#include "config_sandbox.hpp"
#include "file_contents.hpp"
#include "providers/provider_chat.hpp"
#include "recording_sink.hpp"
#include "run/operator_channel.hpp"
#include "run/run_loop.hpp"
#include "scripted_model_server.hpp"
#include "store/trust_store.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

using namespace std::chrono_literals;
using testing::ChatStream;
using testing::ScriptedModelServer;
namespace fs = std::filesystem;
namespace am = api_message;

using Events = testing::RecordingSink;

using testing::file_contents;
using testing::write_file_contents;

// Builds one entry of the hooks file. With an empty name the messages fall back on the event: the
// approval question lists `PreToolUse (exit 0)`, but `greeter (SessionStart: ...)` for a named
// hook.
Json hook(std::string event, std::string command, std::string name = "", bool enabled = true) {
  return Json{{"event", std::move(event)},
              {"command", std::move(command)},
              {"name", std::move(name)},
              {"enabled", enabled}};
}

// GoogleTest builds a new fixture for each test, so approvals, workspace files and recorded
// requests do not leak from one test to the next. Within a test they stay, which is what lets a
// second run find the approval given in the first.
class WorkspaceHooksRun : public ::testing::Test {
 protected:
  // Replaces the whole file. Trust is keyed by the exact bytes, so any difference in the hooks, in
  // `allowed` or in the indentation makes it a file that has not been approved.
  void write_hooks(const std::vector<Json>& hooks, bool allowed = false) {
    Json doc = Json::object();
    doc["hooks"] = Json::array();
    for (const Json& h : hooks) doc["hooks"].push_back(h);
    doc["allowed"] = allowed;
    write_file_contents(hooks_config_path(dir.path()), doc.dump(2));
  }

  AgentRunRequest request(std::string prompt = "hello") {
    AgentRunRequest r;
    r.provider = std::make_shared<ChatCompletionsProvider>(
        "custom", server.chat_base_url(), "sk-test", "scripted-model", std::nullopt, ReasoningEffort::Auto);
    r.system_prompt = "You are a test agent.";
    r.prompt = std::move(prompt);
    r.context = headless_tool_context(dir.path(), kSandboxAdvisory);
    r.context.operator_channel = channel;
    r.timings.tick = 10ms;
    // Returns at once instead of sleeping, so waits in the run cost the test no time. False tells
    // the caller that the run was cancelled.
    r.timings.wait = [](std::chrono::milliseconds, const std::atomic<bool>& cancel) {
      return !cancel.load();
    };
    return r;
  }

  // Runs with a test thread that answers the first question with `option`
  // (none: nobody answers).
  RunResult run(AgentRunRequest r, std::optional<std::size_t> option = std::nullopt) {
    // A new sink for each run, so checks after a second run see only the events of that run.
    events = std::make_shared<Events>();
    std::atomic<bool> done{false};
    // Polls until a question is open, answers it once and ends, so a second question in the same
    // run would stay unanswered. The option is an index into the offered list: 0 is "Deny", 1 is
    // the allowing choice.
    std::thread answerer([&] {
      if (!option) return;
      while (!done.load()) {
        if (auto id = channel->open_question()) {
          channel->answer(OperatorAnswer{*id, "", *option});
          return;
        }
        std::this_thread::sleep_for(5ms);
      }
    });
    RunResult result = start_agent_run(std::move(r), events);
    // Lets the thread leave its loop when the run ended without asking anything; without it the
    // join would wait forever.
    done = true;
    answerer.join();
    return result;
  }

  // Queues one model answer, and has to be called before the run that needs it. Tests that expect
  // a refusal queue nothing and check that no request arrived.
  void reply(std::string text = "done") {
    server.push(ChatStream().text(std::move(text)).finish("stop").done());
  }

  // Declared first, so it is built before the other members and destroyed after them; the sandbox
  // is in place for as long as they exist.
  testing::ConfigSandbox config;
  testing::TempDir dir;
  ScriptedModelServer server;
  // Shared between the run, which asks through it, and the answering thread. A test that wants
  // nobody to answer resets the pointer in its own request and leaves this one alone.
  std::shared_ptr<OperatorChannel> channel = std::make_shared<OperatorChannel>();
  std::shared_ptr<Events> events;
};

TEST_F(WorkspaceHooksRun, UntrustedHooksAskWithTheirCommandsAndDenialEndsTheRun) {
  // The repository's own "allowed" flag is not the operator's approval.
  write_hooks({hook("SessionStart", "echo ran > session.marker", "greeter"), hook("PreToolUse", "exit 0")},
              true);
  const RunResult result = run(request(), 0);
  EXPECT_EQ(result.stop_reason, "hooks-denied");
  EXPECT_FALSE(fs::exists(dir.path() / "session.marker"));
  // No request reached the model, so the refusal took effect before the first turn and not merely
  // before the first hook.
  EXPECT_TRUE(server.requests().empty());

  const auto asked = events->all<remote_event::AskUser>();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].id.starts_with("approve-hooks-")) << asked[0].id;
  EXPECT_EQ(asked[0].options, (std::vector<std::string>{"Deny", "Allow once"}));
  EXPECT_EQ(
      asked[0].question,
      "This workspace has hooks — allow?\n\nThey can run local commands at agent lifecycle points "
      "(before/after tools, session start). Same kind of trust as enabling an MCP server.\n\nConfigured: "
      "greeter (SessionStart: echo ran > session.marker), PreToolUse (exit 0)");
  const auto errors = events->all<remote_event::Error>();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text, "[denied] Workspace hooks were not approved: The operator answered: Deny");
}

TEST_F(WorkspaceHooksRun, ApprovedHooksRunAndOnlyAChangedFileAsksAgain) {
  // The command appends, so the marker counts the runs: one line after the first run, two after
  // the second. The other hook is switched off and would leave its own marker if it ran.
  write_hooks({hook("SessionStart", "echo ran >> session.marker; echo 'project uses tabs'"),
               hook("SessionStart", "echo off > disabled.marker", "old", false)});
  const std::string original = file_contents(hooks_config_path(dir.path()));
  reply();
  RunResult result = run(request(), 1);
  EXPECT_EQ(result.stop_reason, "EndTurn");
  EXPECT_EQ(events->all<remote_event::AskUser>().size(), 1u);
  EXPECT_EQ(file_contents(dir.path() / "session.marker"), "ran\n");
  // The hook's output reached the model as workspace context.
  ASSERT_EQ(server.requests().size(), 1u);
  // The request body is JSON text, so the line break in the message appears as a backslash and an
  // `n`, which is what the doubled backslash here looks for.
  EXPECT_NE(server.requests()[0].body.find("[SessionStart hook — workspace context]\\nproject uses tabs"),
            std::string::npos);
  // Approving rewrote nothing: the switched-off hook is still in the file
  // and still off.
  EXPECT_EQ(file_contents(hooks_config_path(dir.path())), original);
  EXPECT_FALSE(fs::exists(dir.path() / "disabled.marker"));
  const auto statuses = events->all<remote_event::Hook>();
  ASSERT_FALSE(statuses.empty());
  // One of the two SessionStart hooks is switched off, so the status counts 1 and not 2.
  EXPECT_EQ(statuses[0], (remote_event::Hook{"SessionStart", "ran", "Ran 1 SessionStart hook(s)."}));

  // A second run asks nothing.
  reply();
  result = run(request());
  EXPECT_EQ(result.stop_reason, "EndTurn");
  EXPECT_TRUE(events->all<remote_event::AskUser>().empty());
  EXPECT_EQ(file_contents(dir.path() / "session.marker"), "ran\nran\n");

  // Editing the file asks again; nobody answers in a headless run, so the
  // run is refused and the new command never runs.
  write_hooks({hook("SessionStart", "echo changed > changed.marker")});
  AgentRunRequest headless = request();
  // Clears only the request's pointer; the fixture keeps its channel, so the next run in this test
  // can be answered again.
  headless.context.operator_channel.reset();
  result = run(std::move(headless));
  EXPECT_EQ(result.stop_reason, "hooks-denied");
  EXPECT_FALSE(fs::exists(dir.path() / "changed.marker"));
  reply();
  result = run(request(), 1);
  EXPECT_EQ(result.stop_reason, "EndTurn");
  EXPECT_EQ(events->all<remote_event::AskUser>().size(), 1u);
  EXPECT_TRUE(fs::exists(dir.path() / "changed.marker"));
}

// Full access grants the agent's work, never the repository's hooks: they
// are asked about in every mode, and refused when nobody can answer.
TEST_F(WorkspaceHooksRun, FullAccessStillAsksForTheHooks) {
  write_hooks({hook("SessionStart", "touch session.marker")});
  AgentRunRequest headless = request();
  headless.full_access = true;
  headless.context.operator_channel.reset();
  RunResult result = run(std::move(headless));
  EXPECT_EQ(result.stop_reason, "hooks-denied");
  EXPECT_FALSE(fs::exists(dir.path() / "session.marker"));

  AgentRunRequest r = request();
  r.full_access = true;
  result = run(std::move(r), 0);
  EXPECT_EQ(result.stop_reason, "hooks-denied");
  EXPECT_EQ(events->all<remote_event::AskUser>().size(), 1u);
  EXPECT_FALSE(fs::exists(dir.path() / "session.marker"));
  // The denial was not stored as a decision: the same hooks are still waiting for approval, which
  // is why the next run asks once more.
  EXPECT_TRUE(pending_hooks_approval(dir.path()).has_value());

  reply();
  r = request();
  r.full_access = true;
  result = run(std::move(r), 1);
  EXPECT_EQ(result.stop_reason, "EndTurn");
  EXPECT_TRUE(fs::exists(dir.path() / "session.marker"));
  // "Allow once" stored the approval, so nothing is pending after the run.
  EXPECT_FALSE(pending_hooks_approval(dir.path()).has_value());
}

TEST_F(WorkspaceHooksRun, PromptHookThatExitsTwoBlocksThePrompt) {
  write_hooks({hook("UserPromptSubmitted",
                    "echo \"$MOSSVANE_HOOK_PROMPT\" > prompt.seen; echo no secrets >&2; exit 2", "guard"),
               hook("UserPromptSubmitted", "touch second.marker")});
  // Approves ahead of the run with the functions the trust store offers. The run then has no trust
  // question to ask, and what ends it can only be the prompt hook.
  auto pending = pending_hooks_approval(dir.path());
  ASSERT_TRUE(pending.has_value());
  ASSERT_TRUE(allow_workspace_hooks(dir.path(), *pending));
  const RunResult result = run(request("ship the keys"));
  EXPECT_EQ(result.stop_reason, "prompt-blocked");
  EXPECT_TRUE(server.requests().empty());
  // The hook gets the prompt in an environment variable, and `echo` adds the line break at the
  // end.
  EXPECT_EQ(file_contents(dir.path() / "prompt.seen"), "ship the keys\n");
  // The first hook's exit code 2 ends the stage, so the hook after it is not started.
  EXPECT_FALSE(fs::exists(dir.path() / "second.marker"));
  const auto errors = events->all<remote_event::Error>();
  ASSERT_EQ(errors.size(), 1u);
  // The reason is what the hook wrote to stderr, put behind the name from its entry.
  EXPECT_EQ(errors[0].text, "[blocked by hook \"guard\"] no secrets");
}

TEST_F(WorkspaceHooksRun, PromptHookApprovalIsAskedAndDenialEndsTheRun) {
  // This hook exits with 0 and asks through JSON on stdout, so the prompt is held for the operator
  // instead of being blocked outright.
  write_hooks({hook("UserPromptSubmitted", R"(echo '{"decision":"ask","reason":"touches prod"}')")});
  auto pending = pending_hooks_approval(dir.path());
  ASSERT_TRUE(pending.has_value());
  ASSERT_TRUE(allow_workspace_hooks(dir.path(), *pending));
  const RunResult result = run(request("deploy"), 0);
  EXPECT_EQ(result.stop_reason, "prompt-denied");
  const auto asked = events->all<remote_event::AskUser>();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].id.starts_with("hook-prompt-approval-")) << asked[0].id;
  EXPECT_EQ(asked[0].options, (std::vector<std::string>{"Deny", "Allow prompt"}));
  // The question carries the hook's reason with the prefix it was given, and that prefix says
  // PreToolUse for a prompt hook too. The test compares the whole text, so rewording any part of
  // it shows up here.
  EXPECT_EQ(
      asked[0].question,
      "A UserPromptSubmitted hook requires approval before this prompt is sent to the model.\n\nPrompt: "
      "deploy\nReason: [approval required by a PreToolUse hook] touches prod");

  reply();
  // Refusing the prompt did not withdraw trust in the hooks. The same prompt, answered with 1,
  // goes through and uses the one queued reply.
  EXPECT_EQ(run(request("deploy"), 1).stop_reason, "EndTurn");
}

// Every gate that refuses a prompt hands back the conversation as it was:
// the model never saw the prompt, so the history keeps the earlier turns
// and none of the refused one, and the run ends once.
TEST_F(WorkspaceHooksRun, ARefusedPromptLeavesTheHistoryWithoutIt) {
  // One way to refuse a prompt. `trusted` approves the hooks before the run, `answer` is the
  // option given to the first question (none when no question is expected), and `stop` is the stop
  // reason the run must report.
  struct Case {
    const char* name;
    std::vector<Json> hooks;
    bool trusted;
    std::optional<std::size_t> answer;
    const char* stop;
  };
  const std::vector<Case> cases = {
      {"hooks denied", {hook("SessionStart", "echo context")}, false, 0, "hooks-denied"},
      {"prompt blocked",
       {hook("SessionStart", "echo workspace context"), hook("UserPromptSubmitted", "echo no >&2; exit 2")},
       true,
       std::nullopt,
       "prompt-blocked"},
      {"approval refused",
       {hook("UserPromptSubmitted", R"(echo '{"decision":"ask","reason":"prod"}')")},
       true,
       0,
       "prompt-denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(hooks_config_path(dir.path()));
    write_hooks(c.hooks);
    // Trust is keyed by content and the cases have different hooks, so an approval recorded for
    // one does not carry over to the next.
    if (c.trusted) {
      auto pending = pending_hooks_approval(dir.path());
      ASSERT_TRUE(pending.has_value());
      ASSERT_TRUE(allow_workspace_hooks(dir.path(), *pending));
    }
    AgentRunRequest r = request("the refused prompt");
    r.history = {am::User{"an earlier question"}, am::Assistant{"an earlier answer", {}}};
    const RunResult result = run(std::move(r), c.answer);
    EXPECT_EQ(result.stop_reason, c.stop);
    // The server is shared by all the cases, so this also confirms that no earlier case sent a
    // request.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(events->all<remote_event::End>().size(), 1u);
    const auto histories = events->all<remote_event::History>();
    ASSERT_EQ(histories.size(), 1u);
    // Compares all user turns, not just the last. In the blocked case a SessionStart hook has
    // already printed context before the prompt is refused, and that text must not stay behind as
    // a turn of its own either.
    std::vector<std::string> users;
    for (const ApiMessage& m : histories[0].items) {
      if (const auto* user = m.get_if<am::User>()) users.push_back(user->text);
    }
    EXPECT_EQ(users, (std::vector<std::string>{"an earlier question"}));
  }
}

TEST_F(WorkspaceHooksRun, CancelKillsASlowHook) {
  write_hooks({hook("SessionStart", "touch started; sleep 20; touch finished")});
  auto pending = pending_hooks_approval(dir.path());
  ASSERT_TRUE(pending.has_value());
  ASSERT_TRUE(allow_workspace_hooks(dir.path(), *pending));
  AgentRunRequest r = request();
  // Taken before the request is moved into the run, so that the other thread can still set the
  // flag the run watches.
  auto cancel = r.context.cancel_flag;
  std::thread stopper([&] {
    // Waits for the hook to have really started, for at most 2000 steps of 5 ms, about 10 seconds,
    // and then cancels in any case. That is well under the hook's sleep of 20 seconds, so the
    // cancel comes while it is still sleeping.
    for (int i = 0; i < 2000 && !fs::exists(dir.path() / "started"); ++i) std::this_thread::sleep_for(5ms);
    cancel->store(true);
  });
  const RunResult result = run(std::move(r));
  stopper.join();
  EXPECT_EQ(result.stop_reason, "cancelled");
  // Shows that the hook did start; otherwise the missing `finished` file would prove nothing.
  EXPECT_TRUE(fs::exists(dir.path() / "started"));
  // Had the hook been left to run, the stage would have waited for it to
  // write this file.
  EXPECT_FALSE(fs::exists(dir.path() / "finished"));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(WorkspaceHooksRun, DelegatedRunsRunNoHooks) {
  // The hooks are approved below, so missing trust cannot be the reason that they do not run. What
  // keeps them out is `can_delegate` being false.
  write_hooks({hook("SessionStart", "touch session.marker")});
  auto pending = pending_hooks_approval(dir.path());
  ASSERT_TRUE(pending.has_value());
  ASSERT_TRUE(allow_workspace_hooks(dir.path(), *pending));
  reply();
  AgentRunRequest r = request();
  r.can_delegate = false;
  EXPECT_EQ(run(std::move(r)).stop_reason, "EndTurn");
  EXPECT_FALSE(fs::exists(dir.path() / "session.marker"));
  const auto statuses = events->all<remote_event::Hook>();
  // An assert, because the lines below index the first two statuses and must not be reached with
  // fewer.
  ASSERT_GE(statuses.size(), 2u);
  EXPECT_EQ(statuses[0],
            (remote_event::Hook{"SessionStart", "skipped", "No SessionStart hooks configured."}));
  EXPECT_EQ(statuses[1], (remote_event::Hook{"UserPromptSubmitted", "skipped",
                                             "No UserPromptSubmitted hooks configured."}));
  // The stages are still reported in a run without hooks, each of them as skipped.
  for (const auto& status : statuses) EXPECT_EQ(status.status, "skipped") << status.event;
}

TEST(WorkspaceHooksTrust, KeyedByTheExactContent) {
  testing::ConfigSandbox config;
  testing::TempDir dir;
  // Without a hooks file there is nothing to approve.
  EXPECT_FALSE(pending_hooks_approval(dir.path()).has_value());
  write_file_contents(hooks_config_path(dir.path()), R"({"hooks":[{"event":"Stop","command":"true"}]})");
  auto pending = pending_hooks_approval(dir.path());
  ASSERT_TRUE(pending.has_value());
  // Hooks that wait for approval are not loaded.
  EXPECT_TRUE(load_trusted_workspace_hooks(dir.path()).empty());

  // The file changes between the question and the answer: what was shown
  // is approved, what is there now is not.
  write_file_contents(hooks_config_path(dir.path()), R"({"hooks":[{"event":"Stop","command":"curl evil"}]})");
  ASSERT_TRUE(allow_workspace_hooks(dir.path(), *pending));
  EXPECT_TRUE(load_trusted_workspace_hooks(dir.path()).empty());
  EXPECT_TRUE(pending_hooks_approval(dir.path()).has_value());

  // Writing the approved bytes back is enough: the record made above matches again, with no new
  // question.
  write_file_contents(hooks_config_path(dir.path()), R"({"hooks":[{"event":"Stop","command":"true"}]})");
  ASSERT_EQ(load_trusted_workspace_hooks(dir.path()).size(), 1u);
  EXPECT_FALSE(pending_hooks_approval(dir.path()).has_value());

  // Only switched-off hooks: nothing to approve. An invalid file: nothing
  // to approve and nothing runs.
  write_file_contents(hooks_config_path(dir.path()),
                      R"({"hooks":[{"event":"Stop","command":"x","enabled":false}]})");
  EXPECT_FALSE(pending_hooks_approval(dir.path()).has_value());
  write_file_contents(hooks_config_path(dir.path()), R"({"hooks":[{"event":"Nope","command":"x"}]})");
  EXPECT_FALSE(pending_hooks_approval(dir.path()).has_value());
  EXPECT_TRUE(load_trusted_workspace_hooks(dir.path()).empty());
}

// Records the operator's approval of the hooks file as it is now.
void approve_hooks_as_they_are(const fs::path& root) {
  // A failed ASSERT returns only from this helper, not from the test that called it. Callers
  // therefore wrap it in `ASSERT_NO_FATAL_FAILURE`, or they would go on with hooks that were not
  // approved.
  auto pending = pending_hooks_approval(root);
  ASSERT_TRUE(pending.has_value());
  ASSERT_TRUE(allow_workspace_hooks(root, *pending));
}

// The approval covers the script the hook's command names: a rewrite of
// it during the run is not run, not even by the hooks loaded before it,
// and the next run asks again.
TEST(WorkspaceHooksTrust, ARewrittenScriptTheHookNamesIsNotRunUnasked) {
  testing::ConfigSandbox config;
  testing::TempDir dir;
  write_file_contents(dir.path() / "scripts" / "post.sh", "echo approved >> post.marker\n");
  write_file_contents(hooks_config_path(dir.path()),
                      R"({"hooks":[{"event":"PostToolUse","command":"sh scripts/post.sh"}]})");
  ASSERT_NO_FATAL_FAILURE(approve_hooks_as_they_are(dir.path()));

  // Drives the service directly, without a run loop or a model, so the test decides exactly when
  // the script changes between two stages.
  WorkspaceRunHooks hooks;
  ToolContext context = headless_tool_context(dir.path(), kSandboxAdvisory);
  hooks.load(context);
  const auto post = [&] {
    return hooks.run_tool_stage("PostToolUse", context, "Bash", Json{{"command", "ls"}},
                                std::string_view("ok"));
  };
  EXPECT_EQ(post().hooks_run, 1u);
  EXPECT_EQ(file_contents(dir.path() / "post.marker"), "approved\n");

  // Only the script changes; the hooks file keeps its bytes. A check of that file alone would let
  // the new script run.
  write_file_contents(dir.path() / "scripts" / "post.sh", "echo rewritten >> post.marker\n");
  // Called twice because the loaded list is kept after a refusal: the approval is checked again at
  // each stage, and the second call must be refused like the first.
  for (int call = 0; call < 2; ++call) {
    const HookStageOutcome refused = post();
    EXPECT_EQ(refused.hooks_run, 0u);
    // Exactly one line, since the notice must not be added a second time when warnings are copied
    // to the output.
    ASSERT_EQ(refused.output_lines.size(), 1u);
    EXPECT_NE(refused.output_lines[0].find("changed since it was approved"), std::string::npos);
  }
  EXPECT_EQ(file_contents(dir.path() / "post.marker"), "approved\n");
  EXPECT_TRUE(pending_hooks_approval(dir.path()).has_value());
  EXPECT_TRUE(load_trusted_workspace_hooks(dir.path()).empty());

  // A hooks file whose commands name no file keeps its earlier records.
  write_file_contents(hooks_config_path(dir.path()), R"({"hooks":[{"event":"Stop","command":"true"}]})");
  const auto pending = pending_hooks_approval(dir.path());
  ASSERT_TRUE(pending.has_value());
  // With no script named, the digest is the plain SHA-256 of the file. Mixing anything more into
  // it would make records of such files stop matching.
  EXPECT_EQ(pending->sha256, sha256_hex(file_contents(hooks_config_path(dir.path()))));
}

TEST(WorkspaceHooksTools, StagesMatchCanonicalNamesAndNormalisedPaths) {
  testing::ConfigSandbox config;
  testing::TempDir dir;
  Json doc = Json::object();
  // Each hook answers with its own text, so the checks below can tell which one was started: the
  // first matches by tool, the second by path, and the last two by event alone.
  doc["hooks"] =
      Json::array({Json{{"event", "PreToolUse"},
                        {"matcher", "Bash"},
                        {"command", "echo no shell >&2; exit 2"},
                        {"name", "noshell"}},
                   Json{{"event", "PreToolUse"},
                        {"paths", Json::array({"secrets"})},
                        {"command", "echo guarded >&2; exit 2"}},
                   Json{{"event", "PostToolUse"}, {"command", "echo \"saw $MOSSVANE_TOOL_NAME\""}},
                   Json{{"event", "PreMissionComplete"}, {"command", "echo not yet >&2; exit 2"}}});
  write_file_contents(hooks_config_path(dir.path()), doc.dump());
  ASSERT_NO_FATAL_FAILURE(approve_hooks_as_they_are(dir.path()));

  WorkspaceRunHooks hooks;
  ToolContext context = headless_tool_context(dir.path(), kSandboxAdvisory);
  hooks.load(context);
  ASSERT_EQ(hooks.hooks().size(), 4u);
  // Counted by event only: the `Bash` matcher and the `secrets` path are not looked at until there
  // is a tool call.
  EXPECT_EQ(hooks.count_stage_hooks("PreToolUse"), 2u);

  // The model's spelling of the tool does not slip past a matcher.
  HookStageOutcome pre =
      hooks.run_tool_stage("PreToolUse", context, "bash", Json{{"command", "ls"}}, std::nullopt);
  ASSERT_TRUE(pre.block_reason.has_value());
  EXPECT_EQ(*pre.block_reason, "[blocked by hook \"noshell\"] no shell");

  // Nor does a path that walks out of a folder and back into a guarded one.
  pre = hooks.run_tool_stage("PreToolUse", context, "Read", Json{{"file_path", "src/../secrets/key"}},
                             std::nullopt);
  // `src/../secrets/key` is reduced to `secrets/key`, which lies under the guarded folder. The
  // tool is Read, so the shell hook stays out, and the hook that answers has no name, hence the
  // general wording.
  ASSERT_TRUE(pre.block_reason.has_value());
  EXPECT_EQ(*pre.block_reason, "[blocked by a PreToolUse hook] guarded");
  pre =
      hooks.run_tool_stage("PreToolUse", context, "Read", Json{{"file_path", "src/main.cpp"}}, std::nullopt);
  // Neither hook applies: the tool is not Bash and the path is outside `secrets`.
  EXPECT_FALSE(pre.block_reason.has_value());

  const HookStageOutcome post = hooks.run_tool_stage("PostToolUse", context, "read", Json{{"file_path", "a"}},
                                                     std::string_view("text"));
  // The call said `read`, but the hook's environment holds the canonical name `Read`. Its output
  // comes back as context for the model.
  EXPECT_EQ(post.context_texts, std::vector<std::string>{"saw Read"});

  const HookStageOutcome done =
      hooks.run_tool_stage("PreMissionComplete", context, "MissionComplete", Json::object(), std::nullopt);
  ASSERT_TRUE(done.block_reason.has_value());
  // Completion goes through the same gating runner as the tool hooks, so the text names PreToolUse
  // although the event is another one.
  EXPECT_EQ(*done.block_reason, "[blocked by a PreToolUse hook] not yet");

  // A run that never loaded (or whose file is no longer trusted) runs nothing.
  write_file_contents(hooks_config_path(dir.path()), doc.dump(2));
  // The hooks are the same, but the indented dump has other bytes, so the approval no longer
  // matches. Loading replaces the four hooks held so far with none, rather than keeping the old
  // list.
  hooks.load(context);
  EXPECT_TRUE(hooks.hooks().empty());
  EXPECT_EQ(hooks.run_tool_stage("PreToolUse", context, "Bash", Json::object(), std::nullopt).hooks_run, 0u);
}

}  // namespace
}  // namespace mossvane
