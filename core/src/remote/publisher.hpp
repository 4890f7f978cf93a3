// Publishing `RemoteEvent`s to every connected phone. `broadcast_phone_event`
// is the one way any subsystem publishes an event: it serializes the event
// once into an `Event` frame and hands that text to the phone event channel,
// and does nothing at all (no copy, no JSON) while no phone listens.
// `mirror_run_event` is what a run's event sink sends to phones: a `History`
// goes as the `RemoteHistory` the phone shows, the desktop-only kinds not at
// all. Any thread; takes no lock but the channel's own; never fails (an
// event that cannot be written is dropped).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "providers/api_message.hpp"
#include "remote/phone_event_channel.hpp"
#include "remote/remote_event_fwd.hpp"

namespace mossvane {

// Publishes one event to every phone connected now.
void broadcast_phone_event(const PhoneEventSender& channel, const RemoteEvent& event);

// The phone's copy of one run event, for a run of the workspace `root`:
// `History` as a `RemoteHistory`, `OpenWorkspace`, `AppControl` and
// `WorkingNotes` not at all, every other kind unchanged.
void mirror_run_event(const PhoneEventSender& channel, const RemoteEvent& event, std::string_view root);

// The conversation as the phone shows it: each user message trimmed (and a
// leading "Phone:" removed, then trimmed again), each assistant message with
// non-blank content unchanged; system, tool and opaque messages and blank
// replies left out, and so are the replies that follow an answer in words
// with no tool call before the next user message (what the model said to
// the run's hidden wrap-up prompt, which the desktop does not show as the
// answer either).
remote_event::RemoteHistory remote_history_from_messages(std::string_view root,
                                                         std::span<const ApiMessage> messages);

// How many events this process has serialized for phones (a diagnostic; it
// shows that nothing is built while nobody listens).
std::uint64_t phone_event_serialization_count();

}  // namespace mossvane
