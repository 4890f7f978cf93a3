// The two-finger pinch of a touch screen as a zoom factor: while exactly
// two fingers of one device touch, each movement changes the factor by the
// ratio of the fingers' new distance to their old one. The window reads the
// factor gathered since the last frame once per frame (1 without a pinch),
// so a frame that drew several movements zooms by all of them.
//
// Positions are the device's normalised coordinates (0-1 across each
// side); a uniform pinch scales both sides alike, so the ratio does not
// depend on the device's shape. Fingers closer than a hundredth of the
// device are too close to measure and leave the factor alone.
//
// Interface thread only; plain value, no failure modes.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

namespace mossvane {

class PinchGesture {
 public:
  using Finger = std::pair<std::int64_t, std::int64_t>;  // device, finger

  void finger_down(Finger f, float x, float y);
  void finger_motion(Finger f, float x, float y);
  void finger_up(Finger f);

  // The zoom factor since the last call, 1 when nothing pinched.
  float take_zoom();

 private:
  struct Spot {
    float x = 0, y = 0;
  };
  // The two fingers' distance, when exactly two of one device touch.
  bool pinching() const;
  float spread() const;

  std::map<Finger, Spot> fingers_;
  float zoom_ = 1.0f;
};

}  // namespace mossvane
