// The process-wide operator-activity instant. The frame notes activity on
// every frame that carries input; background jobs (file index, brain jobs,
// graph layout) ask whether the operator was active just now and hold back
// heavy work while they were, so typing and dragging stay smooth.
// Times are on the `InterfaceClock` (monotonic seconds shared by app and
// core). Lock-free: one atomic, raised with a compare-and-swap that keeps the
// later instant, so any thread may note or read at any time. Nothing fails.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/waker.hpp"

namespace mossvane {

// How long background jobs stay held back after the last noted activity.
inline constexpr std::uint64_t kOperatorActivityHoldMs = 180;

class OperatorActivity {
 public:
  explicit OperatorActivity(const InterfaceClock& clock) : clock_(clock) {}
  OperatorActivity(const OperatorActivity&) = delete;
  OperatorActivity& operator=(const OperatorActivity&) = delete;

  // Records activity now; never moves the instant backwards.
  void note();
  // Seconds since the last noted activity; +infinity when none was noted.
  double seconds_since() const;
  // True when activity was noted at most `seconds` ago.
  bool active_within(double seconds) const;
  // Milliseconds on the clock before which held-back jobs must not start:
  // the last activity plus kOperatorActivityHoldMs (saturating); 0 when no
  // activity was noted.
  std::uint64_t quiet_until_ms() const;
  // True while the clock lies before `quiet_until_ms`.
  bool holding_background_jobs() const;

 private:
  std::uint64_t now_us() const;

  const InterfaceClock& clock_;
  // Microseconds on the clock plus one; 0 means "never".
  std::atomic<std::uint64_t> last_us_plus_one_{0};
};

// The process's instance, on `interface_clock()`.
OperatorActivity& operator_activity();

void note_operator_activity();
double seconds_since_operator_activity();
bool operator_active_within(double seconds);
bool background_jobs_held();

// Whole milliseconds on `interface_clock()` (the time base of
// `quiet_until_ms`).
std::uint64_t uptime_ms();

}  // namespace mossvane
