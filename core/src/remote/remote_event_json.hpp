// The JSON form of `RemoteEvent` on the phone socket: one compact object
// {"type": kind name, "data": content}, the members of every record in their
// fixed order, 32-bit floats as their shortest decimal (null when not
// finite). The reader is strict (see base/record_reader.hpp) and gives the
// same value back for every text the writer produced.
// Pure functions: any thread. Writing fails only for an `OpenWorkspace` whose
// path is not valid UTF-8; reading fails with a serde-style description.
#pragma once

#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/record_reader.hpp"
#include "base/result.hpp"
#include "providers/api_message.hpp"
#include "remote/app_action.hpp"
#include "remote/remote_event.hpp"

namespace mossvane {

// The text of the only write failure.
inline constexpr std::string_view kInvalidPathUtf8 = "path contains invalid UTF-8 characters";

// The event as the object {"type", "data"}.
Result<Json> remote_event_json(const RemoteEvent& event);

// Appends the compact JSON of the event to `out`. On failure nothing is
// appended.
Status serialize_remote_event(const RemoteEvent& event, std::string& out);

// Reads one event from a parsed value or from a text.
Result<RemoteEvent> read_remote_event(const record::Node& node);
Result<RemoteEvent> parse_remote_event(std::string_view text);

// The shared nested writers, for producers that embed these values elsewhere.
Json api_message_json(const ApiMessage& message);
Json app_action_json(const AppAction& action);
Json roster_entry_json(const remote_event::RosterEntry& entry);
Json queue_item_json(const remote_event::QueueItem& item);
Json todo_item_json(const remote_event::TodoItem& item);

Result<ApiMessage> read_api_message(const record::Node& node);
Result<AppAction> read_app_action(const record::Node& node);

}  // namespace mossvane
