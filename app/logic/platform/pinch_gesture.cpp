/*
 * Keeps the last spot of each finger that is down and multiplies the ratio of every pinching move
 * into one factor, which `take_zoom` hands over and resets to 1.
 */
#include "platform/pinch_gesture.hpp"

#include <cmath>

namespace mossvane {

namespace {
constexpr float kTooClose = 0.01f;
}

bool PinchGesture::pinching() const {
  // With two entries the map's first and last are the two fingers; their keys must share the
  // device.
  return fingers_.size() == 2 && fingers_.begin()->first.first == fingers_.rbegin()->first.first;
}

float PinchGesture::spread() const {
  const Spot& a = fingers_.begin()->second;
  const Spot& b = fingers_.rbegin()->second;
  return std::hypot(a.x - b.x, a.y - b.y);
}

void PinchGesture::finger_down(Finger f, float x, float y) { fingers_[f] = Spot{x, y}; }

void PinchGesture::finger_motion(Finger f, float x, float y) {
  const auto it = fingers_.find(f);
  if (it == fingers_.end()) return;  // a finger that landed before we looked
  if (!pinching()) {
    it->second = Spot{x, y};
    return;
  }
  const float before = spread();
  it->second = Spot{x, y};
  const float after = spread();
  // Checking `before` also rules out a division by zero.
  if (before >= kTooClose && after >= kTooClose) zoom_ *= after / before;
}

void PinchGesture::finger_up(Finger f) { fingers_.erase(f); }

float PinchGesture::take_zoom() {
  const float z = zoom_;
  zoom_ = 1.0f;
  return z;
}

}  // namespace mossvane
