// How a run's tool calls came out, judged one way for every place that
// tells a run's end: the desktop's ending line, the agent's run experience
// and (mirrored in the phone web app) the phone's ending.
//
// A run that made tool calls of which none succeeded did not do the work
// it was asked for, whether the calls were refused (posture, plan mode, a
// declined approval, the sandbox) or failed (a command's non-zero exit,
// which the Bash call reports as its own success, or an edit that could
// not apply). A run with no calls answered in words and
// is judged by its stop reason alone.
//
// Threads: any; pure values. Failures: none.
#pragma once

#include <cstdint>
#include <string_view>

namespace mossvane {

enum class RunCallsOutcome {
  NoCalls,        // the run answered without tools
  SomeSucceeded,  // at least one call did its work
  AllRefused,     // every call was refused before it ran
  AllFailed,      // every call refused or failed, at least one failed
};

// A failed call's result that says it was refused rather than run and
// failed: "Refused...", "[denied]..." or "Bash refused: ...", behind the
// failure marker or not.
bool is_refused_tool_result(std::string_view result);

class RunCallTally {
 public:
  // One finished call of `tool` (its canonical name): a `Bash` call that
  // succeeded but reports a command that exited badly counts as failed.
  void add(std::string_view tool, bool ok, std::string_view result);
  RunCallsOutcome outcome() const;
  std::uint32_t calls() const { return calls_; }

 private:
  std::uint32_t calls_ = 0;
  std::uint32_t succeeded_ = 0;
  std::uint32_t refused_ = 0;
};

// The run did nothing it was asked: it made calls and none succeeded.
inline bool run_did_no_work(RunCallsOutcome outcome) {
  return outcome == RunCallsOutcome::AllRefused || outcome == RunCallsOutcome::AllFailed;
}

}  // namespace mossvane
