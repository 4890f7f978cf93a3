/*
 * Both sinks hand the event on by move on the calling thread; with an empty function `emit` does
 * nothing, because calling an empty `std::function` would throw.
 */
#include "remote/event_sink.hpp"

#include <utility>

#include "remote/remote_event.hpp"

namespace mossvane {

FunctionRunEventSink::FunctionRunEventSink(std::function<void(RemoteEvent)> f) : f_(std::move(f)) {}

FunctionRunEventSink::~FunctionRunEventSink() = default;

void FunctionRunEventSink::emit(RemoteEvent event) {
  if (f_) f_(std::move(event));
}

ChannelRunEventSink::ChannelRunEventSink(Sender<RemoteEvent> sender) : sender_(std::move(sender)) {}

ChannelRunEventSink::~ChannelRunEventSink() = default;

void ChannelRunEventSink::emit(RemoteEvent event) { sender_.send(std::move(event)); }

}  // namespace mossvane
