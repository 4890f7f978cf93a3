// The run's maintenance service: the maintenance model summarises older
// turns when the context is compacted, and the brain's capture passes run
// after a compaction (the sleep rewrite) and at the end of a run that
// edited files (the post-run extraction, then the sleep rewrite).
//
// Threads: called from the run's thread. A summary blocks that thread for
// the model call and ends early when the run is cancelled. Each capture
// starts a detached thread and returns at once; the thread holds its own
// copies of the brain root, the transcript and the run's sink, so it stays
// harmless when the run and its conversation are gone (a notice sent into
// a dropped receiver goes nowhere).
// Failures: a summary without a reply is an error the compaction falls back
// from; a capture thread that cannot start is skipped with a log line; the
// passes themselves fail silently.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "run/run_services.hpp"

namespace mossvane {

// Capture threads still running in this process.
std::size_t live_run_captures();
// Waits until no capture thread runs or `limit` passes; true when none runs.
// Tests use it to join the passes; shutdown uses it before the process's
// statics go.
bool wait_for_run_captures(std::chrono::milliseconds limit);
// From now on no capture starts and a running one's notices are dropped
// (the interface they would repaint may be gone). For process shutdown.
void stop_run_captures();
// Waits up to `limit` for the captures, then stops them: what a process
// calls before it returns from main.
void finish_run_captures(std::chrono::milliseconds limit);

class BrainRunMaintenance : public RunMaintenance {
 public:
  ConversationSummariser summariser(const ToolContext& context) override;
  void compaction_capture(const ToolContext& context, std::string transcript,
                          std::shared_ptr<RunEventSink> sink) override;
  void run_end_capture(const ToolContext& context, std::string transcript,
                       std::shared_ptr<RunEventSink> sink) override;
};

}  // namespace mossvane
