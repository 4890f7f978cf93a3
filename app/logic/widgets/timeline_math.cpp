/*
 * Computes the timeline's animation values from the time alone, so no state is kept between
 * frames.
 */
#include "widgets/timeline_math.hpp"

#include <cmath>
#include <numbers>

namespace mossvane {

float pulse_factor(double t) { return static_cast<float>((std::sin(4.2 * t) * 0.5 + 0.5) * 0.5 + 0.5); }

LiveRing live_ring_at(double t) {
  const double cycle = 0.38 * t;
  // The fraction stays in [0, 1), so the power below gets a positive base.
  const double p = cycle - std::floor(cycle);
  return LiveRing{static_cast<float>(std::pow(1 - p, 1.6) * 0.38), static_cast<float>(5.5 + 2.2 * p)};
}

float live_tail_gain(double t) {
  return static_cast<float>((std::sin(2 * std::numbers::pi * 0.45 * t) * 0.5 + 0.5) * 0.1 + 0.9);
}

}  // namespace mossvane
