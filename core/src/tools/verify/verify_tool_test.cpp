// `Verify` against a real quest store and real shell commands in a
// temporary workspace.
#include "tools/verify/verify_tool.hpp"
#include "tools/product/verification.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "brain/mission_create.hpp"
#include "brain/missions.hpp"
#include "temp_dir.hpp"
#include "tools/mod.hpp"

namespace mossvane {
namespace {

using namespace std::chrono_literals;

// These texts repeat the tool's own, which sit in an unnamed namespace and can't be reached from
// here. A change of wording must be made in both places.
constexpr std::string_view kPassedMission =
    "All verification checks PASSED — this is an optional intermediate run. MissionComplete still freshly "
    "executes the current gate; this result is not cached as acceptance.\n\n";
constexpr std::string_view kFailed =
    "Verification FAILED — fix the issues below; the mission can't be completed until every check "
    "passes.\n\n";
constexpr std::string_view kNoCommand =
    "No verification command to run. Pass a `command` (e.g. \"cargo test\") to register this mission's "
    "executable Definition-of-Done, or add one to the mission's verification plan.";
constexpr std::string_view kModeError = "Verify: mode must be 'run' or 'register'.";
constexpr std::string_view kRegisterNeeds =
    "Verify register mode requires a nonempty command and a resolvable mission (explicit mission_id or this "
    "session's fresh claim). Nothing was registered or executed.";

// Each test gets its own temporary folder, which serves as both the workspace and the mission
// store, so files left by commands and saved plans are looked up under the same path.
class VerifyTool : public ::testing::Test {
 protected:
  void SetUp() override {
    context = headless_tool_context(dir.path(), kSandboxAdvisory);
    // This matches the session that `claimed` uses, so the tool finds the claim without an
    // explicit id. Tests that need a call without a mission clear it.
    context.session_id = "sess-1";
  }
  // A mission claimed by the context's session, with this plan.
  std::string claimed(std::vector<VerificationStep> plan = {}) {
    // The session is fixed here rather than taken from the context, so a test can clear the
    // context's session and still put a claimed mission in the store.
    Result<Quest> made = create_and_claim_mission(dir.path(), "Fix the parser", "sess-1", "agt", "Ada");
    // The ASSERT macros return void and can't be used in a function that returns a value.
    EXPECT_TRUE(made) << made.error().text();
    if (!plan.empty()) {
      Quest q = *made;
      q.verification_plan = std::move(plan);
      EXPECT_TRUE(upsert_mission(dir.path(), q));
    }
    return made->id;
  }
  std::vector<VerificationStep> plan_of(const std::string& id) {
    // Reading from the store again shows what the tool saved, not what the test passed in.
    return find_mission(dir.path(), id).value().verification_plan;
  }
  ToolResult verify(const Json& args) { return verify_tool(args, context); }

  testing::TempDir dir;
  ToolContext context;
};

TEST_F(VerifyTool, RunModeWithACommandAndAClaimReplacesTheGateAndRunsIt) {
  const std::string id = claimed({{"command", "false"}, {"manual", "look at it"}});
  const ToolResult r = verify(Json{{"command", "  echo built > out.txt; echo ok  "}});
  ASSERT_TRUE(r.ok) << r.text;
  // The command is reported in its trimmed form, and "built" is missing from stdout because it was
  // redirected to the file.
  EXPECT_EQ(r.text, std::string(kPassedMission) + "Mission " + id +
                        ".\n\n$ echo built > out.txt; echo ok\nPASS\nstdout:\nok");
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "out.txt"));
  // The old `false` step is gone and the new command follows the manual step, though the old one
  // stood before it. Had `false` still run, the verdict would be FAILED.
  EXPECT_EQ(plan_of(id), (std::vector<VerificationStep>{{"manual", "look at it"},
                                                        {"command", "echo built > out.txt; echo ok"}}));
}

TEST_F(VerifyTool, RunModeWithoutAMissionTouchesNoMission) {
  context.session_id.clear();
  // The mission belongs to "sess-1" while the context has no session, so neither call below may
  // pick it up or replace its gate.
  const std::string id = claimed({{"command", "make check"}});
  EXPECT_EQ(verify(Json{{"command", "echo hi"}}).text,
            "Verification PASSED.\n\n$ echo hi\nPASS\nstdout:\nhi");
  const ToolResult failed = verify(Json{{"command", "echo bad >&2; exit 3"}});
  ASSERT_TRUE(failed.ok);  // a FAIL verdict is an answer, not an error
  // The empty stdout gets no section, and the exit code closes the report.
  EXPECT_EQ(failed.text, std::string(kFailed) + "$ echo bad >&2; exit 3\nFAIL\nstderr:\nbad\n[exit 3]");
  EXPECT_EQ(plan_of(id), (std::vector<VerificationStep>{{"command", "make check"}}));
}

// Two of the three steps are commands, one spelled `Command`; both must give way to the single new
// one, leaving the review step first.
TEST_F(VerifyTool, RegisterModeStoresTheGateAndRunsNothing) {
  const std::string id =
      claimed({{"Command", "old one"}, {"review", "read the diff"}, {"command", "older one"}});
  const ToolResult r = verify(Json{{"mode", "register"}, {"command", " touch ran "}});
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text,
            "Mission " + id +
                ".\nVerification gate registered (replaced): touch ran\nNot executed; no PASS evidence "
                "recorded. When ready, call MissionComplete to freshly execute the current gate and "
                "enforce completion hooks. Use Verify mode:'run' only for an optional intermediate "
                "check.");
  // The command would create this file if it ran, so its absence shows that registering runs
  // nothing. Later tests use the same marker.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "ran"));
  EXPECT_EQ(plan_of(id),
            (std::vector<VerificationStep>{{"review", "read the diff"}, {"command", "touch ran"}}));
}

TEST_F(VerifyTool, RunModeWithoutACommandRunsEveryRegisteredCommand) {
  const std::string id =
      claimed({{"command", "echo first"}, {"note", "x"}, {"COMMAND", "echo second; exit 1"}});
  // With no command given, the plan supplies them: the `COMMAND` step is picked up despite its
  // case and the note is skipped. One pass and one failure make the whole verdict FAILED.
  const ToolResult r = verify(Json::object());
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.text,
            std::string(kFailed) + "Mission " + id +
                ".\n\n$ echo first\nPASS\nstdout:\nfirst\n\n$ echo second; exit 1\nFAIL\nstdout:\nsecond\n"
                "[exit 1]");
  // Nothing was registered by a run without a command.
  EXPECT_EQ(plan_of(id).size(), 3u);
}

TEST_F(VerifyTool, NothingToRun) {
  context.session_id.clear();
  EXPECT_EQ(verify(Json::object()).text, kNoCommand);
  EXPECT_EQ(verify(Json{{"command", "   "}}).text, kNoCommand);
  const std::string id = claimed();
  context.session_id = "sess-1";
  // Once the session has a claim, the same answer is preceded by the mission line, with a single
  // newline and no blank line between them.
  EXPECT_EQ(verify(Json{{"command", " \t "}}).text, "Mission " + id + ".\n" + std::string(kNoCommand));
}

TEST_F(VerifyTool, ModeAndRegistrationErrors) {
  context.session_id.clear();
  // Each value is present but is not exactly "run" or "register". The command is valid, so only
  // the mode can cause the refusal.
  for (const Json& mode : {Json("RUN"), Json(nullptr), Json(5), Json("Register")}) {
    const ToolResult r = verify(Json{{"mode", mode}, {"command", "touch ran"}});
    EXPECT_FALSE(r.ok) << mode.dump();
    EXPECT_EQ(r.text, kModeError);
  }
  // This call has a command but no mission; the one after the claim has a mission but a blank
  // command. Both give the same error.
  EXPECT_EQ(verify(Json{{"mode", "register"}, {"command", "touch ran"}}).text, kRegisterNeeds);
  const std::string id = claimed();
  context.session_id = "sess-1";
  EXPECT_EQ(verify(Json{{"mode", "register"}, {"command", "  "}}).text, kRegisterNeeds);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "ran"));
  EXPECT_TRUE(plan_of(id).empty());
}

TEST_F(VerifyTool, ExplicitMissionTargets) {
  context.session_id.clear();
  const std::string a = claimed();
  const std::string b = claimed();
  struct Row {
    Json args;
    std::string error;
  };
  // A target that is given but unusable is an error and does not count as absent, and the key used
  // is named in the message. An unknown id and an ambiguous prefix share one text.
  const std::vector<Row> rows = {
      {Json{{"mission_id", ""}}, "Invalid explicit mission target `mission_id`: expected a nonempty string."},
      {Json{{"missionId", 7}}, "Invalid explicit mission target `missionId`: expected a nonempty string."},
      {Json{{"id", "qst_nope"}},
       "Explicit mission target 'qst_nope' not found or ambiguous; no fallback was used."},
      {Json{{"id", "qst_"}}, "Explicit mission target 'qst_' not found or ambiguous; no fallback was used."},
      {Json{{"mission_id", a}, {"id", b}}, "Conflicting explicit mission targets; no fallback was used."},
  };
  for (const Row& row : rows) {
    Json args = row.args;
    // Adding a runnable command means a call that wrongly got past its target would leave the
    // marker file behind.
    args["command"] = "touch ran";
    const ToolResult r = verify(args);
    EXPECT_FALSE(r.ok) << row.args.dump();
    EXPECT_EQ(r.text, row.error);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "ran"));

  // A unique prefix names the mission by its full id.
  const ToolResult r = verify(Json{{"mission_id", b.substr(0, b.size() - 4)},
                                   {"missionId", b},
                                   {"mode", "register"},
                                   {"command", "make"}});
  ASSERT_TRUE(r.ok) << r.text;
  // The call gave a shortened id under one key and the full id under another. Both lead to the
  // same mission, so they do not conflict, and the answer shows the full id.
  EXPECT_TRUE(r.text.starts_with("Mission " + b + ".\n"));
  EXPECT_EQ(plan_of(b), (std::vector<VerificationStep>{{"command", "make"}}));
  EXPECT_TRUE(plan_of(a).empty());
}

TEST_F(VerifyTool, CancelledAndTimedOutCommandsFail) {
  context.session_id.clear();
  // The flag is set before the call, so the command is reported as cancelled instead of sleeping
  // its five seconds out.
  context.cancel_flag->store(true);
  const ToolResult r = verify(Json{{"command", "sleep 5"}});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.text, std::string(kFailed) + "$ sleep 5\nFAIL\n[killed: verification cancelled]");

  // The tool always passes its own fixed timeout, so a short one can only be tried by calling the
  // runner directly. The cancel flag is left out because the context's flag is still set and would
  // hide the timeout.
  const VerificationOutcome slow =
      run_verification_command(dir.path(), "sleep 5", 200ms, context.sandbox_mode, nullptr);
  EXPECT_FALSE(slow.passed);
  EXPECT_EQ(slow.exit_text, "[killed after 200ms]");
}

TEST(VerificationReport, PassingTailsAreCutToTwelveLines) {
  VerificationOutcome out;
  out.passed = true;
  for (int i = 1; i <= 20; ++i) out.stdout_text += "line " + std::to_string(i) + "\n";
  std::string expected = "$ make\nPASS\n";
  for (int i = 9; i <= 20; ++i) expected += "line " + std::to_string(i) + (i < 20 ? "\n" : "");
  EXPECT_EQ(verification_report("make", out), expected);
}

// These calls go through `execute_tool` because `verify_tool` itself looks at neither plan mode
// nor posture.
TEST(VerifyGate, RefusedInPlanModeAndReadOnlyPostures) {
  testing::TempDir dir;
  ToolContext context = headless_tool_context(dir.path(), kSandboxAdvisory);
  context.plan_mode = true;
  EXPECT_FALSE(execute_tool("Verify", Json{{"command", "touch ran"}}, context).ok);
  // Plan mode is switched off first, so the next refusal can come only from the read-only posture.
  context.plan_mode = false;
  context.tool_posture = ToolPosture::ReadOnly;
  EXPECT_FALSE(execute_tool("Verify", Json{{"command", "touch ran"}}, context).ok);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "ran"));
  context.tool_posture.reset();
  // With both limits lifted the same command runs, which shows that the refusals came from those
  // settings. The lower-case name also checks that lookup ignores case here.
  const ToolResult ran = execute_tool("verify", Json{{"command", "touch ran"}}, context);
  EXPECT_TRUE(ran.ok) << ran.text;
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "ran"));
}

}  // namespace
}  // namespace mossvane
