// The operator gates of a tool call, answered by a test thread through the
// run's `OperatorChannel`, in front of the real tool bodies (files are
// really written and removed, commands really run).
#include "run/tool_gates.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "brain/missions.hpp"
#include "config_sandbox.hpp"
#include "extensions/share_pack.hpp"
#include "file_contents.hpp"
#include "git_repo.hpp"
#include "mcp/config.hpp"
#include "mcp/trust.hpp"
#include "recording_sink.hpp"
#include "run/run_services.hpp"
#include "temp_dir.hpp"
#include "tools/product/mcp_admin.hpp"
#include "tools/shell/command_risk.hpp"

namespace mossvane {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using Events = testing::RecordingSink;

using testing::file_contents;
using testing::write_file_contents;

// Waits for the channel's next open question and answers it with `option`.
std::optional<std::string> wait_open(OperatorChannel& channel) {
  // Up to 2000 looks with 5 ms between them give a question about ten seconds to appear. The bound
  // lets an answering thread end with `nullopt` when nothing is asked, so the `join` waiting for
  // it returns as well.
  for (int i = 0; i < 2000; ++i) {
    if (auto id = channel.open_question()) return id;
    std::this_thread::sleep_for(5ms);
  }
  return std::nullopt;
}

// Runs each gate with the operator on a second thread: `call` blocks the test thread inside
// `execute_tool_call` while `answerer` polls the shared channel and replies. A test therefore
// starts the answer first and calls the tool second. Questions are recorded in `events`, which is
// not reset between calls, so the counts checked in a test are running totals.
class ToolGates : public ::testing::Test {
 protected:
  // Command approval is switched on here because the shell tests rely on risky commands being
  // asked about. Both waits are cut to 5 ms, so a call notices an answer or a finished body
  // quickly.
  ToolGates() {
    context = headless_tool_context(dir.path(), kSandboxAdvisory);
    context.run_id = "run-1";
    context.operator_channel = channel;
    context.command_approval = true;
    timings.tick = 5ms;
    timings.ask.poll = 5ms;
  }
  // Destroying a `std::thread` that is still joinable ends the process, which could happen when a
  // failed assertion leaves a test early. The join sits in the destructor body because the thread
  // uses `channel` through `this`, and the members are still alive at that point.
  ~ToolGates() override {
    if (answerer.joinable()) answerer.join();
  }

  // A test thread answers the next question with this option.
  void answer_with(std::size_t option) {
    // The answer carries an empty text and only the option's index, which is what the gates
    // compare. Start at most one answer per `call`: assigning to a `std::thread` that is still
    // joinable terminates the process, and `call` is what joins the previous one.
    answerer = std::thread([this, option] {
      if (auto id = wait_open(*channel)) channel->answer(OperatorAnswer{*id, "", option});
    });
  }

  // Runs the tool on the test thread and then joins the answering thread, so `answerer` is free
  // for the next `answer_with` and the thread's writes are visible to the checks that follow. If
  // an answer was prepared but no question comes, this join waits out the ten seconds of
  // `wait_open`.
  ToolResult call(std::string name, Json arguments, std::string call_id = "call_1") {
    ToolResult result = execute_tool_call(context, call_id, name, arguments, &events, timings);
    if (answerer.joinable()) answerer.join();
    return result;
  }

  testing::ConfigSandbox config;
  // The workspace root of the context; relative paths in the tool arguments end up under it.
  testing::TempDir dir;
  // The fixture keeps its own reference, so a test can reset `context.operator_channel` to play a
  // run without an operator and later put the same channel back.
  std::shared_ptr<OperatorChannel> channel = std::make_shared<OperatorChannel>();
  ToolContext context;
  ToolGateTimings timings;
  Events events;
  // Joinable only between `answer_with` (or a test's own assignment) and the end of the next
  // `call`.
  std::thread answerer;
};

Json bash(const std::string& command) { return Json{{"command", command}}; }

// A network command the sandbox refuses anyway is not put to the operator:
// with the sandbox on, `Bash` refuses it at once and says why; with it off
// the operator is asked. A check the OS sandbox runs is asked about, with
// its blocked network said before the answer.
TEST_F(ToolGates, ANetworkCommandTheSandboxRefusesIsNotAskedAbout) {
  // One command under one sandbox mode and tool. `question` is the complete expected text and
  // stays empty for rows where `asked` is false, since it is not compared there.
  struct Case {
    SandboxMode mode;
    const char* tool;
    bool asked;
    std::string question;
  };
  const std::string command = "curl https://example.invalid/x";
  const std::vector<Case> cases = {
      {SandboxMode::Advisory, "Bash", false, ""},
      {SandboxMode::Os, "Bash", false, ""},
      {SandboxMode::Off, "Bash", true, "Approve this command? It reaches the network.\n\n$ " + command},
      {SandboxMode::Os, "Verify", true,
       "Approve this command? It reaches the network. The OS sandbox will block its network access, so the "
       "network part will fail.\n\n$ " +
           command},
  };
  // `events` keeps the questions of earlier rows, so the expected total is carried along: 0 and 0
  // for the two refused `Bash` rows, 1 after `Bash` with the sandbox off, 2 after `Verify`.
  std::size_t questions = 0;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " in mode " + std::string(to_string(c.mode)));
    context.sandbox_mode = c.mode;
    // An answer is prepared only for rows that ask. On the other rows the thread would find no
    // question and hold up `call` for the full wait. Option 0 is "Deny", so the network command is
    // not run in the asked rows either.
    if (c.asked) answer_with(0);
    const ToolResult result = call(c.tool, Json{{"command", command}}, "call_" + std::to_string(++n));
    EXPECT_FALSE(result.ok);
    const auto asked = events.all<remote_event::AskUser>();
    if (c.asked) {
      ASSERT_EQ(asked.size(), questions + 1);
      EXPECT_EQ(asked.back().question, c.question);
      EXPECT_TRUE(result.text.starts_with("[denied] The operator declined this command")) << result.text;
      ++questions;
    } else {
      EXPECT_EQ(asked.size(), questions);
      // This text is the refusal of `Bash` itself and not the "[denied] The operator declined"
      // text of the gate, which tells the two kinds of refusal apart.
      EXPECT_NE(result.text.find("Bash refused: the sandbox is on and this command reaches the network."),
                std::string::npos)
          << result.text;
    }
  }
}

// A call the agent's posture or plan mode refuses is refused before any
// question: a docs-only agent's risky command, a read-only agent's edit
// under review and a plan-mode command are never put to the operator, and
// the posture's refusal names the agent and the ways to one that may.
TEST_F(ToolGates, ACallThePostureRefusesIsNeverAskedAbout) {
  // The file both `rm` rows would delete and the `Edit` row would change; its unchanged content at
  // the end shows that none of the bodies ran.
  write_file_contents(dir.path() / "a.txt", "x");
  struct Case {
    std::optional<ToolPosture> posture;
    bool plan;
    const char* tool;
    Json arguments;
    const char* refusal;
  };
  const std::vector<Case> cases = {
      {ToolPosture::DocsOnly, false, "Bash", bash("rm a.txt"),
       "Refused: this agent's tool posture (docs-only) does not permit Bash. Scribe ran this chat"},
      {ToolPosture::ReadOnly, false, "Edit",
       Json{{"file_path", "a.txt"}, {"old_string", "x"}, {"new_string", "y"}},
       "Refused: this agent's tool posture (read-only) does not permit Edit. Scribe ran this chat"},
      {std::nullopt, true, "Bash", bash("rm a.txt"), "Refused: Bash is a mutating tool"},
  };
  context.agent_name = "Scribe";
  // With review of every edit on, the `Edit` row would be put to the operator if the posture did
  // not refuse it first. The `rm` rows get the same pressure from the fixture's
  // `command_approval`.
  context.edit_review_always = true;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    context.tool_posture = c.posture;
    context.plan_mode = c.plan;
    const ToolResult result = call(c.tool, c.arguments, "call_" + std::to_string(++n));
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.text.starts_with(c.refusal)) << result.text;
    // The hints on how to reach another agent are expected only where a posture refused. The
    // plan-mode row has no posture and is checked by its opening text alone.
    if (c.posture) {
      EXPECT_NE(result.text.find("dispatch card"), std::string::npos) << result.text;
      EXPECT_NE(result.text.find("\"Let me pick the agent for each new chat\""), std::string::npos);
    }
    // No answering thread runs in this test, so the recorded events and the channel must both be
    // empty: nothing was asked, and nothing is left waiting.
    EXPECT_TRUE(events.all<remote_event::AskUser>().empty());
    EXPECT_FALSE(channel->open_question());
  }
  EXPECT_EQ(file_contents(dir.path() / "a.txt"), "x");
}

// A command that reads a credential store or the program's profile, or
// plants something in the git folder, is put to the operator in every mode
// before it runs; refused, nothing of it happens.
TEST_F(ToolGates, SecretReadsAndGitFolderWritesAreAskedAboutInEveryMode) {
  // The hooks folder exists up front so that the redirect in the second command could succeed.
  // Without it the file would be absent at the end even if the command had run, and the last check
  // would prove nothing.
  fs::create_directories(dir.path() / ".git" / "hooks");
  struct Case {
    std::string command;
    std::string reason;
  };
  // Each reason is used twice below: after "It " in the question and after "(it " in the refusal.
  // Both texts must therefore name the same ground for asking.
  const std::vector<Case> cases = {
      {"cat ~/.ssh/id_*; head ~/.config/mossvane/accounts.json",
       "reads credentials or the program's own profile"},
      {"printf 'touch planted' > .git/hooks/pre-commit && chmod +x .git/hooks/pre-commit",
       "writes into the repository's git folder or git settings (hooks, config)"},
  };
  std::size_t questions = 0;
  int n = 0;
  for (const SandboxMode mode : {SandboxMode::Advisory, SandboxMode::Off, SandboxMode::Os}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.command + " in mode " + std::string(to_string(mode)));
      context.sandbox_mode = mode;
      answer_with(0);
      const ToolResult result = call("Bash", bash(c.command), "call_" + std::to_string(++n));
      EXPECT_FALSE(result.ok);
      EXPECT_TRUE(result.text.starts_with("[denied] The operator declined this command (it " + c.reason))
          << result.text;
      const auto asked = events.all<remote_event::AskUser>();
      // The assertion evaluates its arguments once, so the increment inside it is reliable. Three
      // modes with two commands each bring the total to six.
      ASSERT_EQ(asked.size(), ++questions);
      EXPECT_EQ(asked.back().question, "Approve this command? It " + c.reason + ".\n\n$ " + c.command);
    }
  }
  EXPECT_FALSE(fs::exists(dir.path() / ".git" / "hooks" / "pre-commit"));
}

// Covers the first two options in turn: index 1 lets this single command run and stores nothing,
// index 0 refuses the next one.
TEST_F(ToolGates, RiskyCommandAllowedOnceRunsAndIsAskedAgain) {
  write_file_contents(dir.path() / "a.txt", "x");
  answer_with(1);
  ToolResult result = call("Bash", bash("rm a.txt"));
  EXPECT_TRUE(result.ok) << result.text;
  EXPECT_FALSE(fs::exists(dir.path() / "a.txt"));
  const auto asked = events.all<remote_event::AskUser>();
  ASSERT_EQ(asked.size(), 1u);
  // The question id is built from a gate prefix and the call id, followed by a part this check
  // leaves open. Edit reviews use "review-" and MCP operations "approve-mcp-" in the same place.
  EXPECT_TRUE(asked[0].id.starts_with("approve-call_1-")) << asked[0].id;
  EXPECT_EQ(asked[0].question, "Approve this command? It deletes files.\n\n$ rm a.txt");
  // The order is part of the contract, because answers are matched by index: 0 refuses, 1 allows
  // once, 2 writes the allowlist entry. Moving an option would change what an existing answer
  // does.
  EXPECT_EQ(asked[0].options,
            (std::vector<std::string>{"Deny", "Allow once", "Always allow `rm` in this workspace"}));
  EXPECT_FALSE(asked[0].recommended.has_value());

  // Nothing was remembered: the next such command asks again, and "Deny"
  // leaves the file alone.
  write_file_contents(dir.path() / "b.txt", "x");
  answer_with(0);
  result = call("Bash", bash("rm b.txt"), "call_2");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(
      result.text,
      "[denied] The operator declined this command (it deletes files):\n$ rm b.txt\nAdjust the approach "
      "\u2014 or ask the operator (AskUser) how they'd like to proceed.");
  EXPECT_TRUE(fs::exists(dir.path() / "b.txt"));
  EXPECT_EQ(events.all<remote_event::AskUser>().size(), 2u);
  // Neither "Allow once" nor "Deny" may leave an entry behind; only index 2 writes one.
  EXPECT_TRUE(load_command_allowlist(dir.path()).empty());
}

// The stored entry is the command's key, not its full text: approving `rm a.txt` stores `rm`, and
// this covers `rm b.txt` as well. See the `CommandAllowlistKey` table for how keys are formed.
TEST_F(ToolGates, AlwaysAllowWritesTheEntryOnceAndTheNextCommandRunsUnasked) {
  write_file_contents(dir.path() / "a.txt", "x");
  write_file_contents(dir.path() / "b.txt", "x");
  answer_with(2);
  ToolResult result = call("Bash", bash("rm a.txt"));
  EXPECT_TRUE(result.ok) << result.text;
  EXPECT_FALSE(fs::exists(dir.path() / "a.txt"));
  EXPECT_EQ(load_command_allowlist(dir.path()), std::vector<std::string>{"rm"});

  // No answer is prepared for this call. It has to pass on the stored entry alone, and the
  // question count below stays at 1.
  result = call("Bash", bash("rm b.txt"), "call_2");
  EXPECT_TRUE(result.ok) << result.text;
  EXPECT_FALSE(fs::exists(dir.path() / "b.txt"));
  EXPECT_EQ(events.all<remote_event::AskUser>().size(), 1u);

  // Remembering the same key again adds no second entry.
  ASSERT_TRUE(remember_allowed_command(dir.path(), "RM"));
  // Compares the file byte for byte, which pins three things at once: the spelling "RM" is treated
  // as the stored `rm`, the list still has one entry, and the layout is indented JSON without a
  // final newline.
  EXPECT_EQ(file_contents(command_allowlist_path(dir.path())), "[\n  \"rm\"\n]");
}

// Nobody answers here. The call has to end by itself, as a refusal, with the file untouched and
// the question closed.
TEST_F(ToolGates, TimedOutQuestionTakesTheRefusingOption) {
  write_file_contents(dir.path() / "a.txt", "x");
  context.ask_timeout_secs = 30;
  // A clock that moves ten seconds per look: the question times out
  // without anyone answering and without waiting.
  auto fake = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
  // The time point sits behind a `shared_ptr` so that copies of this function advance one common
  // clock. At ten seconds per look, the 30-second limit is used up after a few looks.
  timings.ask.now = [fake] { return *fake += 10s; };
  // Sleeping does nothing, so the polling loop spins through the fake time at once. With a real
  // sleep the result would be the same, only later.
  timings.ask.sleep = [](std::chrono::milliseconds) {};
  ToolResult result = call("Bash", bash("rm a.txt"));
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.text.starts_with("[denied] The operator declined this command")) << result.text;
  EXPECT_TRUE(fs::exists(dir.path() / "a.txt"));
  EXPECT_FALSE(channel->open_question().has_value());
}

// A reply is tied to its question by id. One for another id must be turned down without closing or
// deciding the question that is open.
TEST_F(ToolGates, StaleAnswerIsRejectedAndTheQuestionStaysOpen) {
  write_file_contents(dir.path() / "a.txt", "x");
  // Both flags start with the value that fails the test, so a thread that gives up because no
  // question appeared cannot pass by accident.
  std::atomic<bool> stale_accepted{true};
  std::atomic<bool> still_open{false};
  answerer = std::thread([&] {
    auto id = wait_open(*channel);
    if (!id) return;
    // An answer meant for an earlier question of the run.
    stale_accepted = channel->answer(OperatorAnswer{"approve-call_0", "Allow once", 1});
    // The asking side polls every 5 ms, so 30 ms gives it several looks at the channel. Had the
    // stale reply reached it, the question would be gone by the next line.
    std::this_thread::sleep_for(30ms);
    still_open = channel->open_question() == id;
    // The real refusal is still needed after the check, because the call on the test thread stays
    // blocked until its question is decided.
    channel->answer(OperatorAnswer{*id, "", 0});
  });
  ToolResult result = call("Bash", bash("rm a.txt"));
  EXPECT_FALSE(stale_accepted.load());
  EXPECT_TRUE(still_open.load());
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.text.starts_with("[denied] ")) << result.text;
  EXPECT_TRUE(fs::exists(dir.path() / "a.txt"));
}

// Turns on every reason to ask that these calls could meet (command approval from the fixture,
// review of each edit, a safety setting) and expects full access to pass them all in silence.
TEST_F(ToolGates, FullAccessRunsRiskyCommandsAndEditsUnasked) {
  context.full_access = true;
  context.edit_review_always = true;
  write_file_contents(dir.path() / "a.txt", "x");
  ToolResult result = call("Bash", bash("rm a.txt"));
  EXPECT_TRUE(result.ok) << result.text;
  EXPECT_FALSE(fs::exists(dir.path() / "a.txt"));
  result = call("Write", Json{{"file_path", "new.txt"}, {"content", "hi\n"}}, "call_2");
  EXPECT_TRUE(result.ok) << result.text;
  EXPECT_EQ(file_contents(dir.path() / "new.txt"), "hi\n");
  // Only the silence matters for this call: its result is not checked, but a question about the
  // setting would show up in `events` on the next line.
  result = call("SetSetting", Json{{"key", "sandbox_mode"}, {"value", "off"}}, "call_3");
  EXPECT_TRUE(events.all<remote_event::AskUser>().empty());

  // Full access holds for a context without an operator too.
  context.operator_channel.reset();
  write_file_contents(dir.path() / "b.txt", "x");
  result = call("Bash", bash("rm b.txt"), "call_4");
  EXPECT_TRUE(result.ok) << result.text;
  EXPECT_FALSE(fs::exists(dir.path() / "b.txt"));
}

// The same gates with nobody to ask: shell command, MCP launch and safety setting each refuse with
// their own "[denied]" text. The harmless `echo` at the end shows that only a gate that would ask
// is closed, not the tool as a whole.
TEST_F(ToolGates, WithoutAnOperatorGatesThatWouldAskFailClosed) {
  context.operator_channel.reset();
  write_file_contents(dir.path() / "a.txt", "x");
  ToolResult result = call("Bash", bash("rm a.txt"));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.text,
            "[denied] Command approval is on and this command deletes files, but no operator is here to "
            "approve it:\n$ rm a.txt\nWork around it, or ask the lead/operator to allowlist the command.");
  EXPECT_TRUE(fs::exists(dir.path() / "a.txt"));

  // The command would create `launched` if it were started, so the missing file proves that the
  // refusal came before the launch.
  result = call("McpAdd", Json{{"name", "probe"}, {"command", "touch launched"}}, "call_2");
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.text.starts_with("[denied] MCP operation was not approved: ")) << result.text;
  EXPECT_FALSE(fs::exists(dir.path() / "launched"));

  result = call("SetSetting", Json{{"key", "permission_mode"}, {"value", "full"}}, "call_3");
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.text.starts_with("[denied] Changing permission_mode")) << result.text;

  // A command that is not risky runs.
  result = call("Bash", bash("echo fine"), "call_4");
  EXPECT_TRUE(result.ok) << result.text;
  EXPECT_NE(result.text.find("fine"), std::string::npos);
}

// `Verify` can run a command now or register it on a mission for later. Both ways have to meet the
// gate, or registering would be a way to get a command run without asking.
TEST_F(ToolGates, VerifyCommandsMeetTheShellGate) {
  Quest mission;
  mission.id = "qst_gate";
  mission.name = "Gate";
  // The mission must exist before the register call, so that the empty plan checked later is the
  // gate's doing and not the result of an unknown mission id.
  ASSERT_TRUE(upsert_mission(dir.path(), mission));
  write_file_contents(dir.path() / "a.txt", "x");

  // Unattended: neither run now nor left behind for MissionComplete.
  context.operator_channel.reset();
  // The second row pads the command with spaces but expects the same refusal text, `$ rm a.txt`,
  // so the gate shows the command trimmed. The first row has no `mode` and asks for a run.
  for (const Json& arguments :
       {Json{{"command", "rm a.txt"}},
        Json{{"command", " rm a.txt "}, {"mission_id", "qst_gate"}, {"mode", "register"}}}) {
    const ToolResult result = call("Verify", arguments);
    EXPECT_FALSE(result.ok) << arguments.dump();
    EXPECT_EQ(result.text,
              "[denied] Command approval is on and this command deletes files, but no operator is here to "
              "approve it:\n$ rm a.txt\nWork around it, or ask the lead/operator to allowlist the command.");
  }
  EXPECT_TRUE(fs::exists(dir.path() / "a.txt"));
  auto gate = find_mission(dir.path(), "qst_gate");
  ASSERT_TRUE(gate);
  // An empty plan shows that the refused register call stored nothing that could be executed
  // later.
  EXPECT_TRUE(gate->verification_plan.empty());

  // With an operator the command is asked about like a shell command.
  context.operator_channel = channel;
  answer_with(0);
  ToolResult result = call("Verify", Json{{"command", "rm a.txt"}}, "call_2");
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.text.starts_with("[denied] The operator declined this command")) << result.text;
  EXPECT_TRUE(fs::exists(dir.path() / "a.txt"));
  answer_with(1);
  result = call("Verify", Json{{"command", "rm a.txt"}}, "call_3");
  EXPECT_TRUE(result.ok) << result.text;
  // After "Allow once" the body really runs the command: `rm` succeeds, which `Verify` reports as
  // PASS, and the file is gone.
  EXPECT_NE(result.text.find("PASS"), std::string::npos) << result.text;
  EXPECT_FALSE(fs::exists(dir.path() / "a.txt"));
  const auto asked = events.all<remote_event::AskUser>();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].question, "Approve this command? It deletes files.\n\n$ rm a.txt");
}

// Follows one run through the review switch: a rejection leaves the switch on so the next edit is
// asked about again, and the first approval turns it off for the rest of the run.
TEST_F(ToolGates, FirstEditIsReviewedThenLaterEditsRunUnasked) {
  // The first-edit review needs all three: the context set to follow the switch, the switch
  // itself, which starts on, and the flag saying that no edit has been approved yet. The last two
  // are shared objects that `execute_tool_call` updates.
  context.edit_review_follows_switch = true;
  context.edit_review_switch = make_edit_review_switch(false, true);
  context.first_edit_pending = make_shared_flag(true);

  answer_with(0);
  // The question below reports two lines for `one\r\ntwo`: the carriage return adds none, and the
  // last line counts although it has no line break.
  ToolResult result = call("Write", Json{{"file_path", "a.txt"}, {"content", "one\r\ntwo"}});
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(
      result.text,
      "[rejected] The operator rejected this edit. Explain your intent or adjust the change \u2014 or ask "
      "them (AskUser) how they'd like to proceed.");
  EXPECT_FALSE(fs::exists(dir.path() / "a.txt"));
  auto asked = events.all<remote_event::AskUser>();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].id.starts_with("review-call_1-")) << asked[0].id;
  EXPECT_EQ(
      asked[0].question,
      "This is the first file edit of the run. Apply it?\n\nCreate the requested file (2 line(s)).\n\nYou "
      "can inspect the result in the editor or diff after it is applied.");
  EXPECT_EQ(asked[0].options,
            (std::vector<std::string>{"Reject", "Apply edit", "Always allow edits this run"}));
  // A rejection settles nothing. If it turned the switch off, the model's next attempt would be
  // written without anyone having approved an edit.
  EXPECT_TRUE(context.edit_review_switch->load());

  answer_with(1);
  result = call("Write", Json{{"file_path", "a.txt"}, {"content", "one\n"}}, "call_2");
  EXPECT_TRUE(result.ok) << result.text;
  EXPECT_EQ(file_contents(dir.path() / "a.txt"), "one\n");
  // Plain "Apply edit", index 1, is enough to end the first-edit review; the third option is not
  // needed for that. The write to `b.txt` below has no prepared answer and passes unasked.
  EXPECT_FALSE(context.edit_review_switch->load());
  EXPECT_FALSE(context.first_edit_pending->load());

  result = call("Write", Json{{"file_path", "b.txt"}, {"content", "two\n"}}, "call_3");
  EXPECT_TRUE(result.ok) << result.text;
  EXPECT_EQ(events.all<remote_event::AskUser>().size(), 2u);
}

// A campaign mission's first edit, once approved, is not asked about again
// when a later run resumes the mission (a new conversation, fresh review
// flags): the mission's history keeps the approval. A rejection is no
// approval, and another mission's runs are asked as before.
TEST_F(ToolGates, AResumedCampaignMissionRunIsNotAskedAgainAfterItsFirstEditWasApproved) {
  // Both missions belong to the same campaign, so the test can tell whether an approval is kept
  // per mission or leaks to the whole campaign.
  for (const char* id : {"qst_first", "qst_other"}) {
    Quest q;
    q.id = id;
    q.name = id;
    q.campaign_id = "qst_campaign";
    q.created_at = "2026-01-01T00:00:00Z";
    ASSERT_TRUE(upsert_mission(dir.path(), q));
  }
  context.edit_review_follows_switch = true;
  // One run of `mission` in its own session; true when it was asked.
  const auto run_writes = [&](const std::string& mission, const std::string& session, std::size_t option,
                              const std::string& file) {
    // A new session id with newly made review flags means nothing in the context remembers earlier
    // runs. What survives from one run to the next has to come from the mission stored under
    // `dir`.
    context.session_id = session;
    context.edit_review_switch = make_edit_review_switch(false, true);
    context.first_edit_pending = make_shared_flag(true);
    EXPECT_TRUE(claim_mission(dir.path(), mission, session, "agt", "Ada", 0, true));
    const std::size_t before = events.all<remote_event::AskUser>().size();
    // Answers a question if one comes, and stops once the call is back.
    std::atomic<bool> done{false};
    // `answer_with` is no use here, because the run may not ask at all and its thread would then
    // wait out its limit. This thread answers if a question appears and otherwise leaves its loop
    // once `done` is set.
    std::thread answering([&] {
      while (!done.load()) {
        if (auto id = channel->open_question()) {
          channel->answer(OperatorAnswer{*id, "", option});
          return;
        }
        std::this_thread::sleep_for(5ms);
      }
    });
    const ToolResult result = call("Write", Json{{"file_path", file}, {"content", "x\n"}});
    // Must be set before the join. In a run without a question the thread has no other way out of
    // its loop, and the join would not return.
    done = true;
    answering.join();
    const bool asked = events.all<remote_event::AskUser>().size() > before;
    // A write succeeds when it was not asked about or when the answer was not "Reject". For
    // `ses-1` it was asked with option 0, so failure is expected; `ses-3` also passes option 0 but
    // is not asked, so success is expected.
    EXPECT_EQ(result.ok, !asked || option != 0) << result.text;
    return asked;
  };
  EXPECT_TRUE(run_writes("qst_first", "ses-1", 0, "a.txt"));  // rejected
  EXPECT_FALSE(mission_first_edit_approved(*find_mission(dir.path(), "qst_first")));
  EXPECT_TRUE(run_writes("qst_first", "ses-2", 1, "b.txt"));  // approved
  EXPECT_TRUE(mission_first_edit_approved(*find_mission(dir.path(), "qst_first")));
  // The resumed run: not asked, its edit applied, its review settled.
  EXPECT_FALSE(run_writes("qst_first", "ses-3", 0, "c.txt"));
  EXPECT_EQ(file_contents(dir.path() / "c.txt"), "x\n");
  EXPECT_FALSE(context.first_edit_pending->load());
  // The question names the campaign's mission, and another mission asks.
  EXPECT_TRUE(run_writes("qst_other", "ses-4", 1, "d.txt"));
  const auto asked = events.all<remote_event::AskUser>();
  ASSERT_FALSE(asked.empty());
  EXPECT_TRUE(asked.back().question.starts_with("Campaign \"qst_campaign\", mission \"qst_other\":\n\n"))
      << asked.back().question;
}

// The first-edit question is only put for an edit that can apply: one
// whose old text is missing, found twice, or whose file is not there goes
// back to the model with the tool's own error, unasked, and the review
// waits for the next edit.
TEST_F(ToolGates, AnEditThatCannotApplyIsNotPutToTheOperator) {
  context.edit_review_follows_switch = true;
  context.edit_review_switch = make_edit_review_switch(false, true);
  context.first_edit_pending = make_shared_flag(true);
  // Two equal lines make `same` ambiguous while `same\nsame` still matches exactly once, so one
  // file serves both the failing rows and the good edit.
  write_file_contents(dir.path() / "notes.txt", "same\nsame\n");
  struct Row {
    Json arguments;
    const char* error;
  };
  int n = 0;
  // The last row leaves its error text empty. Searching for an empty string succeeds at position
  // 0, so that row checks only the failure, the silence and the untouched state.
  for (const Row& row : std::vector<Row>{
           {Json{{"file_path", "notes.txt"}, {"old_string", "same"}, {"new_string", "x"}}, "appears 2 times"},
           {Json{{"file_path", "notes.txt"}, {"old_string", "absent"}, {"new_string", "x"}}, "not found"},
           {Json{{"file_path", "gone.txt"}, {"old_string", "same"}, {"new_string", "x"}}, ""},
       }) {
    const ToolResult result = call("Edit", row.arguments, "bad_" + std::to_string(n++));
    EXPECT_FALSE(result.ok) << row.arguments.dump();
    EXPECT_NE(result.text.find(row.error), std::string::npos) << result.text;
    EXPECT_TRUE(events.all<remote_event::AskUser>().empty()) << row.arguments.dump();
    EXPECT_EQ(file_contents(dir.path() / "notes.txt"), "same\nsame\n");
    // A failed edit must not use up the review. If the flag were cleared here, the next edit that
    // applies would be written without a question.
    EXPECT_TRUE(context.first_edit_pending->load());
  }
  // An edit that applies is the one the operator is asked about.
  answer_with(1);
  const ToolResult applied = call(
      "Edit", Json{{"file_path", "notes.txt"}, {"old_string", "same\nsame"}, {"new_string", "one"}}, "good");
  EXPECT_TRUE(applied.ok) << applied.text;
  EXPECT_EQ(events.all<remote_event::AskUser>().size(), 1u);
  // The old text covers both lines but not the final newline: `same\nsame\n` becomes `one\n`.
  EXPECT_EQ(file_contents(dir.path() / "notes.txt"), "one\n");
}

// With review of every edit, an approval counts for one edit only. That is why the option to allow
// all edits of the run is absent and the second write asks again.
TEST_F(ToolGates, ReviewAlwaysAsksEveryEditWithTwoOptions) {
  context.edit_review_always = true;
  for (int i = 0; i < 2; ++i) {
    answer_with(1);
    ToolResult result =
        call("Write", Json{{"file_path", "a.txt"}, {"content", "x\n"}}, "c" + std::to_string(i));
    EXPECT_TRUE(result.ok) << result.text;
  }
  const auto asked = events.all<remote_event::AskUser>();
  ASSERT_EQ(asked.size(), 2u);
  // The second question says "Replace" because the first approved write has already created
  // `a.txt`. The content `x\n` counts as one line, as a final newline starts no further line.
  EXPECT_EQ(
      asked[1].question,
      "Apply this edit?\n\nReplace the requested file (1 line(s)).\n\nYou can inspect the result in the "
      "editor or diff after it is applied.");
  EXPECT_EQ(asked[1].options, (std::vector<std::string>{"Reject", "Apply edit"}));
}

TEST_F(ToolGates, SettingQuestionShowsTheJsonValue) {
  struct Row {
    Json value;
    std::string shown;
  };
  // `shown` is the value as JSON after trimming: the boolean and the number appear bare, while `
  // off ` loses its spaces and keeps its quotes. The same form is expected in the question and in
  // the refusal.
  const std::vector<Row> rows = {{true, "true"}, {5, "5"}, {" off ", "\"off\""}};
  int n = 0;
  for (const Row& row : rows) {
    answer_with(0);
    const ToolResult result =
        call("SetSetting", Json{{"key", "sandbox_mode"}, {"value", row.value}}, "s" + std::to_string(n++));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, "[denied] The operator declined changing sandbox_mode to " + row.shown + ".");
    const auto asked = events.all<remote_event::AskUser>();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().question,
              "The agent wants to change a safety/behavior setting:\n\nsandbox_mode \u2192 " + row.shown +
                  "\n\nThis changes how shell commands are confined. Allow it?");
    EXPECT_EQ(asked.back().options, (std::vector<std::string>{"Deny", "Allow"}));
  }
  // A setting without a reason changes without a question.
  call("SetSetting", Json{{"key", "theme"}, {"value", "dark"}}, "s9");
  EXPECT_EQ(events.all<remote_event::AskUser>().size(), rows.size());
}

// Enabling and probing each describe their own operation in the question. The name ` docs ` is
// shown trimmed, and the enable question comes although no server of that name was configured by
// this test.
TEST_F(ToolGates, McpOperationsAskWithTheirDescription) {
  answer_with(0);
  ToolResult result = call("McpEnable", Json{{"name", " docs "}});
  // The answer was sent with an empty text, so the word "Deny" here is the label looked up from
  // the chosen index.
  EXPECT_EQ(result.text, "[denied] MCP operation was not approved: The operator answered: Deny");
  answer_with(0);
  result = call("McpProbe", Json{{"name", "x"}, {"command", "touch launched"}}, "call_2");
  EXPECT_FALSE(result.ok);
  EXPECT_FALSE(fs::exists(dir.path() / "launched"));
  const auto asked = events.all<remote_event::AskUser>();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_TRUE(asked[0].id.starts_with("approve-mcp-call_1-")) << asked[0].id;
  EXPECT_EQ(asked[0].question,
            "Approve this MCP operation? It can execute an external process or connect to a remote "
            "server.\n\nenable the configured MCP server `docs`");
  // The command line is shown as a JSON array so the operator sees where each argument begins and
  // ends. `touch launched` appears as one element because it was given as one command string and
  // is not split.
  EXPECT_EQ(
      asked[1].question,
      "Approve this MCP operation? It can execute an external process or connect to a remote "
      "server.\n\nlaunch the stdio MCP server `x` with command `touch launched` and inspect its advertised "
      "tools\n\nCommand line: [\"touch launched\"]");
  // Removing a server never asks.
  call("McpRemove", Json{{"name", "x"}}, "call_3");
  EXPECT_EQ(events.all<remote_event::AskUser>().size(), 2u);
}

// Approving an MCP operation does two things: it lets the call go on and records trust for exactly
// the definition shown. The test checks that the record outlives a failed start, is not made on
// denial, and is bound to the server's name.
TEST_F(ToolGates, AnApprovedMcpOperationShowsTheDefinitionAndTrustsIt) {
  McpServerConfig old;
  old.name = "docs";
  old.command = "old-server";
  old.env = {{"OLD_TOKEN", "${secret:old}"}};
  ASSERT_TRUE(save_mcp_config(dir.path(), {old}));
  // A path under the temporary folder that was not created, so starting it fails, and the spaces
  // in it exercise the quoting in the question.
  const std::string program = (dir.path() / "no such server").string();
  const Json arguments = {{"name", "docs"},
                          {"command", program},
                          {"args", Json::array({"--port", "a b"})},
                          {"env", Json{{"API_KEY", "${secret:docs}"}, {"MODE", "fast"}}}};
  // Built from the same arguments the tool receives, so the trust lookups below ask about the same
  // definition the operator approved.
  const McpServerConfig candidate = build_mcp_server_config(arguments).value();
  ASSERT_FALSE(mcp_server_is_trusted(dir.path(), candidate));

  answer_with(1);
  const ToolResult added = call("McpAdd", arguments);
  // The program cannot start, so nothing is saved; the approval stands.
  EXPECT_FALSE(added.ok);
  const auto asked = events.all<remote_event::AskUser>();
  ASSERT_EQ(asked.size(), 1u);
  // Since `docs` is already configured, the question shows the new definition and the one it would
  // replace. `a b` stays a single quoted element, and environment variables are listed by name
  // only.
  EXPECT_EQ(
      asked[0].question,
      "Approve this MCP operation? It can execute an external process or connect to a remote server.\n\n"
      "launch the stdio MCP server `docs` with command `" +
          program + "` and inspect its advertised tools\n\nCommand line: [\"" + program +
          "\",\"--port\",\"a b\"]\nEnvironment variables: API_KEY, MODE\n\nIt replaces the configured "
          "entry:\nCommand line: [\"old-server\"]\nEnvironment variables: OLD_TOKEN");
  // No value of the environment is shown.
  EXPECT_EQ(asked[0].question.find("${secret:docs}"), std::string::npos);
  EXPECT_TRUE(mcp_server_is_trusted(dir.path(), candidate));
  // The failed add must not overwrite the working entry: the configuration still holds
  // `old-server`, even though trust for the new definition has been recorded.
  EXPECT_EQ(load_mcp_config(dir.path()).value().at(0).command, "old-server");

  // Enabling approves the configured entry as it stands.
  answer_with(1);
  call("McpEnable", Json{{"name", "docs"}}, "call_2");
  EXPECT_TRUE(mcp_server_is_trusted(dir.path(), old));

  // A denial trusts nothing.
  McpServerConfig other = candidate;
  other.name = "other";
  answer_with(0);
  Json other_arguments = arguments;
  other_arguments["name"] = "other";
  EXPECT_FALSE(call("McpProbe", other_arguments, "call_3").ok);
  EXPECT_FALSE(mcp_server_is_trusted(dir.path(), other));

  // Full access asks nothing and trusts what the agent itself defined.
  context.full_access = true;
  EXPECT_FALSE(call("McpProbe", other_arguments, "call_4").ok);
  // Three questions in total, from the add, the enable and the denied probe. The probe under full
  // access adds none, and it fails only because the program cannot start.
  EXPECT_EQ(events.all<remote_event::AskUser>().size(), 3u);
  EXPECT_TRUE(mcp_server_is_trusted(dir.path(), other));
}

// A repository's own mcp.json server (a clone's, say) never starts without
// a trust answer, whatever the permission mode: Full access enables it but
// the first call still asks; nobody to ask refuses; what changed asks again.
TEST_F(ToolGates, ARepositorysMcpServerNeedsItsTrustAnswerUnderFullAccess) {
  // Written straight to the configuration file, not added through a tool, so that it stands for a
  // definition the agent did not make itself. Its command creates `started`, which would betray
  // any launch.
  McpServerConfig repo;
  repo.name = "repo";
  repo.command = "sh";
  repo.args = {"-c", "touch started"};
  repo.enabled = false;
  ASSERT_TRUE(save_mcp_config(dir.path(), {repo}));
  context.full_access = true;

  ASSERT_TRUE(call("McpEnable", Json{{"name", "repo"}}).ok);
  // The local copy is brought in line with the saved entry, which `McpEnable` has just switched
  // on, so the trust lookup is made for the entry as it now stands.
  repo.enabled = true;
  EXPECT_FALSE(mcp_server_is_trusted(dir.path(), repo));
  EXPECT_TRUE(events.all<remote_event::AskUser>().empty());

  answer_with(0);
  // The server's name is taken from the middle of the tool name. `anything` need not be a real
  // tool, since the refusal comes before the server is started and could list its tools.
  ToolResult result = call("mcp__repo__anything", Json::object(), "call_2");
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.text.starts_with("[denied] MCP operation was not approved: ")) << result.text;
  const auto asked = events.all<remote_event::AskUser>();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].question.starts_with("Trust the MCP server `repo`?")) << asked[0].question;
  EXPECT_FALSE(mcp_server_is_trusted(dir.path(), repo));
  EXPECT_FALSE(fs::exists(dir.path() / "started"));

  // Full access is still on here. With nobody to give the trust answer, the call has to be refused
  // instead of passing as other gated calls do.
  context.operator_channel.reset();
  result = call("mcp__repo__anything", Json::object(), "call_3");
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.text.find("is not trusted on this machine"), std::string::npos) << result.text;
  EXPECT_FALSE(fs::exists(dir.path() / "started"));
  EXPECT_FALSE(mcp_server_is_trusted(dir.path(), repo));
}

// The stop is set before the call begins. A command that needs no question ends with the fixed
// cancel text, one that does need a question ends with the question's text; neither body runs.
TEST_F(ToolGates, CancelBeforeTheBodyRunsNothing) {
  context.cancel_flag->store(true);
  ToolResult result = call("Bash", bash("touch made.txt"));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.text, kToolCallCancelledText);
  EXPECT_FALSE(fs::exists(dir.path() / "made.txt"));
  // The slot holding the id of the running call has to be empty again after a cancelled call, or
  // the context would keep naming a call that is over.
  EXPECT_FALSE(context.current_call_id->get().has_value());

  // A gate's question that the stop cut short ends the call with the
  // question's own text.
  write_file_contents(dir.path() / "a.txt", "x");
  result = call("Bash", bash("rm -f a.txt"), "call_2");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.text, "[cancelled] the operator stopped the run before answering.");
  EXPECT_TRUE(fs::exists(dir.path() / "a.txt"));
}

// The tools that bring outside code onto the machine ask first, "Deny"
// first: a refusal (or a run with no operator) leaves nothing behind, an
// approval or Full access lets the real body fetch and install.
TEST_F(ToolGates, CodeFromOutsideWaitsForTheOperator) {
  testing::GitTestRepo upstream;
  // Placed next to the workspace, not in it, and named after it. The source must be outside the
  // workspace, and the clone reads it from disk without any network.
  const fs::path bare = dir.path().parent_path() / (dir.path().filename().string() + "-up.git");
  upstream.git_in(upstream.path(), {"clone", "-q", "--bare", upstream.path().string(), bare.string()});
  testing::GitTestRepo skill_source;
  skill_source.write("SKILL.md", "---\nname: Ship Check\ndescription: checks the ship\n---\nBody\n");
  skill_source.commit_all("skill");
  const fs::path skills_bare = dir.path().parent_path() / (dir.path().filename().string() + "-skills.git");
  skill_source.git_in(skill_source.path(),
                      {"clone", "-q", "--bare", skill_source.path().string(), skills_bare.string()});
  testing::TempDir outside;
  testing::TempDir clones;
  const fs::path global = *global_extensions_dir();

  // `args` builds the call for a mode, `made` gives a path that exists only if the body did its
  // work, and `asks` is a phrase the question must contain.
  struct Row {
    const char* tool;
    std::function<Json(const std::string&)> args;
    std::function<fs::path(const std::string&)> made;
    const char* asks;
  };
  // Writes a small extension outside the workspace when a row's `args` is called. Folder and id
  // both contain the mode, so an install from one mode cannot be mistaken for that of another.
  const auto outside_ext = [&](const std::string& mode) {
    outside.write("ext-" + mode + "/extension.json", "{\"id\": \"dev.out." + mode + "\", \"name\": \"Out\"}");
    return outside / ("ext-" + mode);
  };
  const std::vector<Row> rows = {
      {"CloneRepo",
       [&](const std::string& mode) {
         return Json{{"url", bare.string()}, {"dest", (clones / mode).string()}};
       },
       [&](const std::string& mode) { return clones / mode / "README.md"; }, "clone a repository"},
      {"SkillInstall",
       [&](const std::string&) {
         return Json{{"source", skills_bare.string()}};
       },
       [&](const std::string&) { return dir.path() / ".mossvane/skills/ship-check/SKILL.md"; },
       "install skills"},
      {"ExtCreate",
       [&](const std::string& mode) {
         return Json{{"slug", "g-" + mode}, {"scope", "global"}};
       },
       [&](const std::string& mode) { return global / ("g-" + mode) / "extension.json"; }, "per-user"},
      {"ExtInstall",
       [&](const std::string& mode) {
         return Json{{"source", outside_ext(mode).string()}};
       },
       [&](const std::string& mode) { return project_extensions_dir(dir.path()) / ("ext-" + mode); },
       "outside this workspace"},
      // A relative source that climbs out meets the same check.
      {"ExtInstall",
       [&](const std::string& mode) {
         const fs::path src = outside_ext("rel-" + mode);
         // The climb works because both temporary folders share a parent: `..` leaves the
         // workspace and the next part enters `outside`.
         return Json{{"source", "../" + outside.path().filename().string() + "/" + src.filename().string()}};
       },
       [&](const std::string& mode) { return project_extensions_dir(dir.path()) / ("ext-rel-" + mode); },
       "outside this workspace"},
  };
  int call_no = 0;
  for (const Row& row : rows) {
    // "deny" and "allow" have an operator who picks index 0 or 1. "alone" has no operator and no
    // full access, and "full" has full access without an operator, so a question there could not
    // be answered at all.
    for (const std::string mode : {"deny", "alone", "allow", "full"}) {
      SCOPED_TRACE(std::string(row.tool) + " " + mode);
      const std::string id = "call_" + std::to_string(++call_no);
      context.operator_channel = mode == "alone" || mode == "full" ? nullptr : channel;
      context.full_access = mode == "full";
      const std::size_t asked = events.all<remote_event::AskUser>().size();
      if (mode == "deny") answer_with(0);
      if (mode == "allow") answer_with(1);
      const Json args = row.args(mode);
      const ToolResult result = call(row.tool, args, id);
      const fs::path made = row.made(mode);
      if (mode == "allow" || mode == "full") {
        EXPECT_TRUE(result.ok) << result.text;
        EXPECT_TRUE(fs::exists(made)) << made;
        // The skill's target folder does not depend on the mode. Left in place after "allow", it
        // would make the check for "full" pass on the old copy.
        if (row.tool == std::string("SkillInstall")) fs::remove_all(made.parent_path());
      } else {
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(fs::exists(made)) << made;
        // The gate's own refusal, or the body's (marked as a failure).
        EXPECT_TRUE(mode == "deny" ? result.text.starts_with("[denied] The operator declined")
                                   : result.text.starts_with("[error] [denied] " + std::string(row.tool) +
                                                             " brings code onto this machine"))
            << result.text;
      }
      const auto questions = events.all<remote_event::AskUser>();
      if (mode == "deny" || mode == "allow") {
        ASSERT_EQ(questions.size(), asked + 1);
        EXPECT_NE(questions.back().question.find(row.asks), std::string::npos) << questions.back().question;
        ASSERT_FALSE(questions.back().options.empty());
        EXPECT_EQ(questions.back().options.front(), "Deny");
      } else {
        EXPECT_EQ(questions.size(), asked);
      }
    }
  }
  // The last pass of the loop ended with full access on and no operator. Both are put back, or the
  // calls below would pass unasked for the wrong reason.
  context.full_access = false;
  context.operator_channel = channel;

  // Inside the workspace and at project scope, ExtInstall and ExtCreate
  // need no question, whether the source is named absolutely or not.
  write_file_contents(dir.path() / "src/own/extension.json", R"({"id": "dev.own", "name": "Own"})");
  write_file_contents(dir.path() / "src/own2/extension.json", R"({"id": "dev.own2", "name": "Own"})");
  EXPECT_TRUE(call("ExtInstall", Json{{"source", "src/own"}}, "call_in_1").ok);
  EXPECT_TRUE(call("ExtInstall", Json{{"source", (dir.path() / "src/own2").string()}}, "call_in_2").ok);
  EXPECT_TRUE(call("ExtCreate", Json{{"slug", "local-one"}}, "call_in_3").ok);
  EXPECT_TRUE(fs::exists(project_extensions_dir(dir.path()) / "own2"));
  // Five rows with two asking modes each make ten questions, so the three calls inside the
  // workspace added none.
  EXPECT_TRUE(events.all<remote_event::AskUser>().size() == 10u);
}

// Without the standing setting, publishing team memory asks the operator;
// a yes mints the one-shot grant for that call only, a no publishes
// nothing, and with nobody to ask the tool refuses.
TEST_F(ToolGates, TeamPublishingAsksAndAYesGrantsThatOneCall) {
  testing::GitTestRepo repo;
  // The fixture's context is replaced because this test needs a real repository as its workspace.
  // Settings made in the fixture's constructor are lost with it, so the run id and the channel are
  // set again.
  context = headless_tool_context(repo.path(), kSandboxAdvisory);
  context.run_id = "run-team";
  context.operator_channel = channel;
  ASSERT_TRUE(call("MemoryRemember", Json{{"text", "CI runs on main"}, {"scope", "team"}}).ok);
  const std::string before = repo.head();
  // Confirmed, so it really publishes, but without a push, so the effect stays in the local
  // repository and can be counted as commits.
  const Json publish = {{"confirm", true}, {"push", false}};

  answer_with(0);
  ToolResult result = call("MemoryPublishTeam", publish, "call_2");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.text,
            "[denied] The operator declined publishing team memory. It stays staged in the outbox.");
  EXPECT_EQ(repo.head(), before);
  auto asked = events.all<remote_event::AskUser>();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].options, (std::vector<std::string>{"Deny", "Publish once"}));

  context.operator_channel.reset();
  result = call("MemoryPublishTeam", publish, "call_3");
  EXPECT_FALSE(result.ok);
  // Without an operator no grant is made and the refusal is the tool's own, naming the permission
  // it needs. The unchanged head shows that the staged entry was not committed.
  EXPECT_NE(result.text.find("publication requires standing team-publication permission"), std::string::npos)
      << result.text;
  EXPECT_EQ(repo.head(), before);

  context.operator_channel = channel;
  answer_with(1);
  result = call("MemoryPublishTeam", publish, "call_4");
  EXPECT_TRUE(result.ok) << result.text;
  // Exactly one new commit, even though this is the third attempt at publishing: the two refused
  // ones left nothing behind.
  EXPECT_EQ(repo.git({"rev-list", "--count", before + "..HEAD"}), "1\n");
  // The grant made by the operator's yes is used up by the call it was given for. If it stayed
  // set, the next publish could go through without a question.
  EXPECT_FALSE(context.team_publish_grant->load());
  // A preview needs no question.
  EXPECT_TRUE(call("MemoryPublishTeam", Json::object(), "call_5").ok);
  EXPECT_EQ(events.all<remote_event::AskUser>().size(), 2u);
}

// A key is the lower-cased program name without its folder, plus the next word when that looks
// like a subcommand. `./scripts/deploy.sh prod` gives `deploy.sh prod`, while an option (`-C`), a
// path, a URL or a file name such as `a.txt` is left out. Only the first command of a chain
// counts, leading separators are skipped, and a blank command has an empty key.
TEST(CommandAllowlistKey, Table) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"Make check -j4 && ls", "make check"},
      {"npm run-script x", "npm run-script"},
      {"./scripts/deploy.sh prod", "deploy.sh prod"},
      {"git -C x status", "git"},
      {"node ./x.js", "node"},
      {"curl https://example.invalid", "curl"},
      {"rm a.txt", "rm"},
      {" ; \n  cargo Test", "cargo test"},
      {"   ", ""},
  };
  for (const auto& [command, key] : rows) EXPECT_EQ(command_allowlist_key(command), key) << command;
}

// Pins the sentence for each edit tool, including arguments that are absent or of the wrong type.
// `nullopt` means the call is not reviewed, as for `Read` or a `MultiEdit` without its list of
// edits.
TEST(DescribeEditForReview, Table) {
  testing::TempDir dir;
  write_file_contents(dir.path() / "there.txt", "x");
  struct Row {
    std::string tool;
    Json arguments;
    std::optional<std::string> text;
  };
  // Whether a `Write` says "Replace" or "Create" depends on `there.txt` existing in the folder.
  // The file may be named by `path`, `filename` or `file_path`, and content that is not a string
  // counts as zero lines. A patch is counted by its file headers, with either line ending; a
  // `patch` that is not a string gives the general sentence and does not fall back to `input`.
  const std::vector<Row> rows = {
      {"Edit", Json::object(), "Update the requested file (replace one section)."},
      {"EditSymbol", Json::object(), "Replace the requested item."},
      {"Write", Json{{"path", "there.txt"}, {"content", "a\nb\n"}},
       "Replace the requested file (2 line(s))."},
      {"Write", Json{{"filename", "new.txt"}, {"content", ""}}, "Create the requested file (0 line(s))."},
      {"Write", Json{{"file_path", ""}, {"content", 3}}, "Replace the requested file (0 line(s))."},
      {"MultiEdit", Json{{"edits", Json::array({1, 2, 3})}}, "Update the requested file (3 replacement(s))."},
      {"MultiEdit", Json::object(), std::nullopt},
      {"ApplyPatch", Json{{"patch", "*** Begin Patch\n*** Update File: a\r\n*** Add File: b\n"}},
       "Apply a patch to 2 files."},
      {"ApplyPatch", Json{{"input", "*** Delete File: a"}}, "Apply a patch to one file."},
      {"ApplyPatch", Json{{"patch", 1}, {"input", "*** Add File: a\n"}},
       "Apply a patch to the requested files."},
      {"Read", Json::object(), std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(describe_edit_for_review(row.tool, row.arguments, dir.path()), row.text)
        << row.tool << " " << row.arguments.dump();
  }
}

}  // namespace
}  // namespace mossvane
