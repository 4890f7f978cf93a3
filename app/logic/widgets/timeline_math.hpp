// The numbers of the conversation's timeline: the rail lane, where a row's node sits, and the animation of
// the live tail and its ring. The painting lives in app/src.
//
// Any thread; pure functions of a time in seconds. Nothing fails.
#pragma once

#include <algorithm>

#include "theme/colour.hpp"

namespace mossvane {

// The empty lane at the left of every timeline row, holding the rail.
inline constexpr float kRailLane = 22;

// Half the row's height for rows under 24 points, else 12 below the top.
inline float timeline_node_y(float row_top, float row_height) {
  return row_top + std::min(row_height / 2, 12.0f);
}

// The pulse of a live node: 0.5..1 at sin(4.2 t) = -1..1.
float pulse_factor(double t);

struct LiveRing {
  float strength = 0;  // the amber's scale
  float radius = 0;
};
// One cycle every 1 / 0.38 s: strength (1 - p)^1.6 × 0.38, radius 5.5 + 2.2 p.
LiveRing live_ring_at(double t);

// The live tail node's strength, 0.9..1, one cycle about every 2.2 s.
float live_tail_gain(double t);

}  // namespace mossvane
