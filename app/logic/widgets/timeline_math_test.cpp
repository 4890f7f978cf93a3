// The timeline's numbers: where a node sits, the live pulse, the live ring
// and the live tail's gain.
#include "widgets/timeline_math.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace mossvane {
namespace {

TEST(TimelineNode, HalfwayInShortRowsTwelveBelowTheTopOtherwise) {
  EXPECT_FLOAT_EQ(timeline_node_y(100, 20), 110);
  EXPECT_FLOAT_EQ(timeline_node_y(100, 24), 112);
  EXPECT_FLOAT_EQ(timeline_node_y(100, 300), 112);
}

TEST(LivePulse, RunsBetweenHalfAndFullStrength) {
  const double peak = (std::numbers::pi / 2) / 4.2;        // sin = 1
  const double trough = (3 * std::numbers::pi / 2) / 4.2;  // sin = -1
  EXPECT_FLOAT_EQ(pulse_factor(peak), 1.0f);
  EXPECT_FLOAT_EQ(pulse_factor(trough), 0.5f);
  // Live amber at the trough: each channel halved, alpha 128.
  EXPECT_EQ(scale_color(kLiveAmber, pulse_factor(trough)), (Rgba{108, 81, 0, 128}));
  EXPECT_EQ(scale_color(kLiveAmber, pulse_factor(peak)), kLiveAmber);
}

TEST(LiveRing, GrowsAndFadesOverOneCycle) {
  const LiveRing start = live_ring_at(0);
  EXPECT_FLOAT_EQ(start.strength, 0.38f);
  EXPECT_FLOAT_EQ(start.radius, 5.5f);
  const LiveRing half = live_ring_at(0.5 / 0.38);
  EXPECT_NEAR(half.strength, std::pow(0.5, 1.6) * 0.38, 1e-6);
  EXPECT_NEAR(half.radius, 6.6f, 1e-5);
}

TEST(LiveTail, GainStaysBetweenNinetyAndAHundredPercent) {
  for (double t = 0; t < 3; t += 0.05) {
    EXPECT_GE(live_tail_gain(t), 0.9f - 1e-6f);
    EXPECT_LE(live_tail_gain(t), 1.0f + 1e-6f);
  }
  EXPECT_FLOAT_EQ(live_tail_gain(0), 0.95f);
}

}  // namespace
}  // namespace mossvane
