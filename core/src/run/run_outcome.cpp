#include "run/run_outcome.hpp"

#include "base/utf8.hpp"
#include "run/tool_gates.hpp"
#include "tools/shell/shell_result.hpp"

namespace mossvane {

bool is_refused_tool_result(std::string_view result) {
  result = trim_unicode(result);
  // A failed call's text reaches the transcript as the model read it,
  // behind the failure marker.
  if (result.starts_with(kToolFailureMarker)) result = trim_unicode(result.substr(kToolFailureMarker.size()));
  if (result.starts_with("Refused") || result.starts_with("[denied]")) return true;
  // "Bash refused: the sandbox is on ...": a tool naming itself.
  const std::size_t space = result.find(' ');
  return space != std::string_view::npos && space != 0 &&
         result.substr(0, space).find_first_of(":[]") == std::string_view::npos &&
         result.substr(space).starts_with(" refused:");
}

void RunCallTally::add(std::string_view tool, bool ok, std::string_view result) {
  if (calls_ != UINT32_MAX) ++calls_;
  if (ok && tool == "Bash" && shell_failed(parse_shell_result(result))) ok = false;
  if (ok) {
    if (succeeded_ != UINT32_MAX) ++succeeded_;
  } else if (is_refused_tool_result(result)) {
    if (refused_ != UINT32_MAX) ++refused_;
  }
}

RunCallsOutcome RunCallTally::outcome() const {
  if (calls_ == 0) return RunCallsOutcome::NoCalls;
  if (succeeded_ != 0) return RunCallsOutcome::SomeSucceeded;
  return refused_ == calls_ ? RunCallsOutcome::AllRefused : RunCallsOutcome::AllFailed;
}

}  // namespace mossvane
