// The count of workspace-open brain jobs still running, process-wide. An
// open adds one before it starts its job; the job takes one away when it
// ends, or when it is dropped without running, and wakes every waiter. The
// prompt builder's index warm-up waits until the count is zero, so a run's
// first recall never races the open job's own scan and warm-up.
//
// Threads: any; one mutex and one condition variable. Never fails: the
// count saturates at both ends instead of wrapping.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace mossvane {

// Adds one (saturating at the u32 maximum).
void open_jobs_add();
// Takes one away (never below zero) and wakes every waiter.
void open_jobs_done();
std::uint32_t open_jobs_count();
// Blocks until the count is zero, or at most `limit` when given; true when
// it reached zero.
bool wait_open_jobs_idle(std::optional<std::chrono::milliseconds> limit = std::nullopt);

// One counted job: made when the job is counted, it takes its count away
// when destroyed, whether the job ran or was dropped unstarted.
class OpenJobTicket {
 public:
  OpenJobTicket() { open_jobs_add(); }
  ~OpenJobTicket() {
    if (live_) open_jobs_done();
  }
  OpenJobTicket(OpenJobTicket&& other) noexcept : live_(other.live_) { other.live_ = false; }
  OpenJobTicket& operator=(OpenJobTicket&&) = delete;
  OpenJobTicket(const OpenJobTicket&) = delete;
  OpenJobTicket& operator=(const OpenJobTicket&) = delete;

 private:
  bool live_ = true;
};

}  // namespace mossvane
