// Reading one Chat Completions stream chunk (the data of one server-sent
// event of an OpenAI-compatible reply, xAI included) into a `StreamEvent`,
// and mapping a turn's stop reason onto the run's vocabulary.
//
// The chunk is read strictly where it is read at all: a listed key of the
// wrong kind (a "delta" that is null, "arguments" sent as an object, a token
// count that is negative, fractional or above 32 bits) or repeated inside one
// object makes the whole chunk unreadable; keys not read may hold anything.
//
// Threads: any; pure functions. Failures: none; nothing comes back for the
// end marker "[DONE]" and for chunks that cannot be read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "providers/provider.hpp"

namespace mossvane {

std::optional<StreamEvent> parse_chat_completions_chunk(std::string_view data);

// "end_turn", "stop" and "unknown" (exact) become "EndTurn"; any other text
// is returned unchanged.
std::string normalize_stop_reason(std::string_view reason);

}  // namespace mossvane
