/*
 * Keeps the instant of the last operator input in one atomic and derives each answer from it.
 * note() turns a clock reading into microseconds plus one and raises the atomic to that stamp; the
 * readers load the stamp, take the one off and compare it with a fresh reading. The free functions
 * at the end forward to one process-wide instance.
 */
#include "base/activity.hpp"

#include <cmath>
#include <limits>

#include "base/saturating.hpp"

namespace mossvane {

static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

std::uint64_t OperatorActivity::now_us() const {
  const double s = clock_.now_seconds();
  // The negated test also catches NaN, whose conversion to an integer would be undefined.
  if (!(s > 0)) return 0;
  return static_cast<std::uint64_t>(s * 1e6);
}

void OperatorActivity::note() {
  const std::uint64_t stamp = saturating_add<std::uint64_t>(now_us(), 1);
  std::uint64_t seen = last_us_plus_one_.load(std::memory_order_relaxed);
  // A failed exchange reloads seen, so the loop ends once this stamp or one at least as late is
  // stored.
  while (seen < stamp && !last_us_plus_one_.compare_exchange_weak(seen, stamp, std::memory_order_relaxed)) {
  }
}

double OperatorActivity::seconds_since() const {
  const std::uint64_t stamp = last_us_plus_one_.load(std::memory_order_relaxed);
  if (stamp == 0) return std::numeric_limits<double>::infinity();
  const std::uint64_t now = now_us();
  const std::uint64_t last = stamp - 1;
  // A reading at or before the stamp gives 0 instead of wrapping the unsigned subtraction.
  return now > last ? static_cast<double>(now - last) / 1e6 : 0.0;
}

bool OperatorActivity::active_within(double seconds) const { return seconds_since() <= seconds; }

std::uint64_t OperatorActivity::quiet_until_ms() const {
  const std::uint64_t stamp = last_us_plus_one_.load(std::memory_order_relaxed);
  if (stamp == 0) return 0;
  // A note at 10.0 s is stored as 10000001, which gives 10000 + 180 = 10180.
  return saturating_add<std::uint64_t>((stamp - 1) / 1000, kOperatorActivityHoldMs);
}

bool OperatorActivity::holding_background_jobs() const { return now_us() / 1000 < quiet_until_ms(); }

OperatorActivity& operator_activity() {
  static OperatorActivity instance(interface_clock());
  return instance;
}

void note_operator_activity() { operator_activity().note(); }
double seconds_since_operator_activity() { return operator_activity().seconds_since(); }
bool operator_active_within(double seconds) { return operator_activity().active_within(seconds); }
bool background_jobs_held() { return operator_activity().holding_background_jobs(); }

std::uint64_t uptime_ms() {
  const double s = interface_clock().now_seconds();
  return s > 0 ? static_cast<std::uint64_t>(s * 1000.0) : 0;
}

}  // namespace mossvane
