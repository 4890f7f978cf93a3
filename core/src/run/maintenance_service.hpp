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

#include <memory>
#include <string>

#include "run/run_services.hpp"

namespace mossvane {

class BrainRunMaintenance : public RunMaintenance {
 public:
  ConversationSummariser summariser(const ToolContext& context) override;
  void compaction_capture(const ToolContext& context, std::string transcript,
                          std::shared_ptr<RunEventSink> sink) override;
  void run_end_capture(const ToolContext& context, std::string transcript,
                       std::shared_ptr<RunEventSink> sink) override;
};

}  // namespace mossvane
