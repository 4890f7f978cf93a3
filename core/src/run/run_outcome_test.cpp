// How a run's calls came out, from what the tools really answer: a Bash
// command that exits badly (the call succeeds, reporting the exit), one
// the posture refuses, an edit that does not apply, and calls that work.
#include "run/run_outcome.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config_sandbox.hpp"
#include "temp_dir.hpp"
#include "tools/context.hpp"
#include "tools/mod.hpp"

namespace mossvane {
namespace {

// Each call goes through execute_tool and its ok flag and text are passed to the tally unchanged,
// so a change in a tool's wording that breaks the classification shows up here.
TEST(RunCallTally, JudgesTheToolsRealAnswers) {
  testing::ConfigSandbox config;
  testing::TempDir dir;
  dir.write("a.txt", "alpha\n");
  ToolContext context = headless_tool_context(dir.path(), kSandboxAdvisory);
  // Copied from the same context, so posture and agent name are the only differences: "echo fine"
  // succeeds under one context and is refused under the other.
  ToolContext docs_only = context;
  docs_only.tool_posture = ToolPosture::DocsOnly;
  docs_only.agent_name = "Scribe";

  // Calls point at the contexts above rather than own them, so both must outlive the case table.
  struct Call {
    const char* tool;
    Json arguments;
    const ToolContext* context;
  };
  const Call exit_two{"Bash", Json{{"command", "ls no_such_folder"}}, &context};
  const Call exit_zero{"Bash", Json{{"command", "echo fine"}}, &context};
  const Call refused{"Bash", Json{{"command", "echo fine"}}, &docs_only};
  // The file holds only "alpha", so "omega" cannot be found and a.txt stays unchanged for the
  // later Read.
  const Call not_applied{"Edit", Json{{"file_path", "a.txt"}, {"old_string", "omega"}, {"new_string", "x"}},
                         &context};
  const Call read{"Read", Json{{"file_path", "a.txt"}}, &context};
  struct Case {
    std::vector<Call> calls;
    RunCallsOutcome outcome;
  };
  // Mixed cases pin the precedence: refused plus exit_two gives two calls, one refusal and no
  // success, hence AllFailed; refused plus read has one success, which outweighs the refusal.
  const std::vector<Case> cases = {
      {{}, RunCallsOutcome::NoCalls},
      {{exit_two}, RunCallsOutcome::AllFailed},
      {{refused}, RunCallsOutcome::AllRefused},
      {{not_applied}, RunCallsOutcome::AllFailed},
      {{refused, exit_two}, RunCallsOutcome::AllFailed},
      {{exit_zero}, RunCallsOutcome::SomeSucceeded},
      {{refused, read}, RunCallsOutcome::SomeSucceeded},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    // Counts only grow, so each case needs a fresh tally.
    RunCallTally tally;
    for (const Call& call : cases[i].calls) {
      const ToolResult result = execute_tool(call.tool, call.arguments, *call.context);
      tally.add(call.tool, result.ok, result.text);
    }
    EXPECT_EQ(tally.outcome(), cases[i].outcome);
    EXPECT_EQ(tally.calls(), cases[i].calls.size());
    EXPECT_EQ(run_did_no_work(tally.outcome()), cases[i].outcome == RunCallsOutcome::AllFailed ||
                                                    cases[i].outcome == RunCallsOutcome::AllRefused);
  }
}

// "exit 1: refused: nothing" must not match: its first word is "exit", but what follows starts
// with " 1:" rather than " refused:".
TEST(RunCallTally, RefusalsAreToldFromFailuresByTheirWords) {
  for (const auto& [text, refused] : std::vector<std::pair<std::string, bool>>{
           {"Refused: this agent's tool posture (docs-only) does not permit Bash.", true},
           {"[error] Refused: Bash is a mutating tool and the agent is in plan (read-only) mode.", true},
           {"[denied] The operator declined this command", true},
           {"[error] Bash refused: the sandbox is on and this command reaches the network.", true},
           {"exit 1: refused: nothing", false},
           {"[error] old_string not found.", false},
           {"", false},
       }) {
    EXPECT_EQ(is_refused_tool_result(text), refused) << text;
  }
}

}  // namespace
}  // namespace mossvane
