// Where a run's events go: the sink interface every run emits through, with
// the two plain sinks (a function, an unbounded channel). The run's own
// sink for a conversation builds on these.
//
// Threads: `emit` is called from the run's thread and must never block.
// Failures: none; a sink drops nothing and reports nothing.
#pragma once

#include <functional>

#include "base/channel.hpp"
#include "remote/remote_event_fwd.hpp"

namespace mossvane {

// Receives every event of a run. `emit` must never block the run: queue
// the event and return.
class RunEventSink {
 public:
  virtual ~RunEventSink() = default;
  virtual void emit(RemoteEvent event) = 0;
};

// Calls a function for every event (the function must not block).
class FunctionRunEventSink final : public RunEventSink {
 public:
  explicit FunctionRunEventSink(std::function<void(RemoteEvent)> f);
  ~FunctionRunEventSink() override;
  void emit(RemoteEvent event) override;

 private:
  std::function<void(RemoteEvent)> f_;
};

// Sends every event into an unbounded channel (a fresh one per run).
class ChannelRunEventSink final : public RunEventSink {
 public:
  explicit ChannelRunEventSink(Sender<RemoteEvent> sender);
  ~ChannelRunEventSink() override;
  void emit(RemoteEvent event) override;

 private:
  Sender<RemoteEvent> sender_;
};

}  // namespace mossvane
