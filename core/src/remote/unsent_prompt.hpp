// The stop reasons of a run whose prompt never reached the model: the
// operator declined the workspace's hooks, a UserPromptSubmitted hook
// blocked the prompt, or the operator declined the approval such a hook
// asked for. Such a run is not counted for its agent, and the panel puts
// its prompt back in the composer.
#pragma once

#include <string_view>

namespace mossvane::remote_event {

inline constexpr std::string_view kStopHooksDenied = "hooks-denied";
inline constexpr std::string_view kStopPromptBlocked = "prompt-blocked";
inline constexpr std::string_view kStopPromptDenied = "prompt-denied";

inline constexpr bool prompt_never_sent(std::string_view stop_reason) {
  return stop_reason == kStopHooksDenied || stop_reason == kStopPromptBlocked ||
         stop_reason == kStopPromptDenied;
}

}  // namespace mossvane::remote_event
