// The quick readers of the stream events that make up most of a reply (text
// and reasoning deltas), used before the ordinary readers. Each reads the
// event's data with a parser that keeps its buffers per thread and builds no
// JSON value, and it only answers for data that parser fully validated (a
// superset of what the ordinary JSON reader refuses is refused there), so
// an answer is always the one the ordinary reader would give. Anything
// else (another event kind, an error chunk, data the parser refuses) is
// left to the ordinary reader: the outer optional is then empty.
//
// Threads: any (each thread has its own parser buffers).
#pragma once

#include <optional>
#include <string_view>

#include "providers/provider.hpp"

namespace mossvane::stream_fast {

// A Responses "response.output_text.delta", "response.reasoning_text.delta"
// or "response.reasoning_summary_text.delta" event.
std::optional<std::optional<StreamEvent>> responses_delta(std::string_view event_type, std::string_view data);

// A Chat Completions chunk (its repeated-key and type rules included).
std::optional<std::optional<StreamEvent>> chat_chunk(std::string_view data);

// Whether an event is one after which the typed formats send nothing more
// of the reply ("response.completed", "response.failed",
// "response.incomplete", "message_stop"), told from its name or, for an
// unnamed event, from its data's "type"; none when the data must be read
// the ordinary way to tell.
std::optional<bool> is_terminal(std::string_view event_name, std::string_view data);

}  // namespace mossvane::stream_fast
