// The memory cleanup check behind the communicator's broom: once the
// interface has been quiet and a brain job place is free, the consolidation
// scan says whether enough duplicates, stale memories and promotion
// candidates have built up to recommend a cleanup review.
//
// Threads: `memory_cleanup_check` is a thread body (it waits at the brain
// job gate and reads the brain); `start_memory_cleanup_check` may be called
// from any thread. Failures: a check that is cancelled sends nothing; one
// whose thread cannot be created is logged and reported as false.
#pragma once

#include <cstdint>
#include <filesystem>

#include "base/channel.hpp"
#include "brain/consolidate.hpp"
#include "brain/jobs.hpp"

namespace mossvane {

struct CleanupVerdict {
  std::uint64_t request_id = 0;
  bool recommended = false;
};

// Three or more of any of duplicate clusters, stale (archive) candidates
// and promotion candidates, or five or more together.
bool cleanup_recommended(const ConsolidationScan& scan);

void memory_cleanup_check(Sender<CleanupVerdict> sender, const std::filesystem::path& root, JobCancel cancel,
                          std::uint64_t request_id, QuietPointGate& gate = brain_job_gate());

bool start_memory_cleanup_check(Sender<CleanupVerdict> sender, const std::filesystem::path& root,
                                JobCancel cancel, std::uint64_t request_id,
                                QuietPointGate& gate = brain_job_gate());

}  // namespace mossvane
