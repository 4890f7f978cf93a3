/*
 * Waits at the gate, scans the brain and sends one verdict tagged with the caller's request id,
 * either on the calling thread or on a job thread of its own.
 */
#include "brain/memory_cleanup.hpp"

#include <utility>

namespace mossvane {

bool cleanup_recommended(const ConsolidationScan& scan) {
  const std::size_t duplicates = scan.duplicate_clusters.size();
  const std::size_t stale = scan.archive_candidates.size();
  const std::size_t promotions = scan.promotion_candidates.size();
  // 2 + 2 + 1 recommends a cleanup through the sum, 2 + 2 + 0 does not.
  return duplicates >= 3 || stale >= 3 || promotions >= 3 || duplicates + stale + promotions >= 5;
}

void memory_cleanup_check(Sender<CleanupVerdict> sender, const std::filesystem::path& root, JobCancel cancel,
                          std::uint64_t request_id, QuietPointGate& gate) {
  const auto stopped = [&] { return cancel && cancel->load(); };
  // The pass is held until the function returns, so it covers the scan.
  const std::optional<QuietGatePass> pass = gate.enter(cancel);
  if (!pass || stopped()) return;
  const bool verdict = cleanup_recommended(drive_memory_consolidation(root));
  // A cancel during the scan discards its verdict.
  if (stopped()) return;
  sender.send(CleanupVerdict{request_id, verdict});
}

bool start_memory_cleanup_check(Sender<CleanupVerdict> sender, const std::filesystem::path& root,
                                JobCancel cancel, std::uint64_t request_id, QuietPointGate& gate) {
  // The gate is captured by reference and must outlive the thread.
  return start_brain_job_thread("memory cleanup check", [sender = std::move(sender), root, cancel, request_id,
                                                        &gate]() mutable {
    memory_cleanup_check(std::move(sender), root, cancel, request_id, gate);
  });
}

}  // namespace mossvane
