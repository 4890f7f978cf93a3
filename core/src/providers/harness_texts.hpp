// Texts the agent harness (not the operator) puts into a conversation in the
// user's voice, and which messages the history shown to the operator keeps.
//
// Threads: any. Nothing here keeps state. Nothing fails.
#pragma once

#include <string_view>

#include "providers/api_message.hpp"

namespace mossvane {

// Openings of the texts the harness adds to a conversation in the user's
// voice: the wrap-up prompt at the end of a run and the mission kickoff.
// Their producers start their texts with these constants.
inline constexpr std::string_view kHarnessWrapUpPrefix = "Before we wrap up";
inline constexpr std::string_view kHarnessMissionPrefix = "You are running the mission";

// True when the text, after leading white space, begins with one of the
// harness openings (case-sensitive).
bool is_harness_user_text(std::string_view text);

// False for system messages and for user messages the harness wrote; true
// for every other message. The history shown to the operator keeps, in
// order, the messages for which this is true.
bool is_operator_visible_message(const ApiMessage& message);

}  // namespace mossvane
