// The pinch read from finger notices: the factor is the ratio of the two
// fingers' distances, taken once per frame, and only two fingers of one
// device pinch.
#include "platform/pinch_gesture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace mossvane {
namespace {

constexpr PinchGesture::Finger kOne{7, 1};
constexpr PinchGesture::Finger kTwo{7, 2};
constexpr PinchGesture::Finger kThree{7, 3};
// Shares finger number 2 with `kTwo`, so only the device number tells them apart.
constexpr PinchGesture::Finger kOtherDevice{9, 2};

// Each row plays its touches on a new gesture and states the factor that one `take_zoom` must then
// give.
TEST(PinchGesture, TwoFingersZoomByTheRatioOfTheirDistances) {
  struct Row {
    std::string what;
    std::function<void(PinchGesture&)> touch;
    float zoom;
  } rows[] = {
      {"nothing touched", [](PinchGesture&) {}, 1.0f},
      {"one finger dragging is no pinch",
       [](PinchGesture& p) {
         p.finger_down(kOne, 0.2f, 0.5f);
         // One entry in the map is no pinch, so the move only stores the new spot.
         p.finger_motion(kOne, 0.6f, 0.5f);
       },
       1.0f},
      {"spreading from 0.2 apart to 0.4 doubles",
       [](PinchGesture& p) {
         p.finger_down(kOne, 0.4f, 0.5f);
         p.finger_down(kTwo, 0.6f, 0.5f);
         // Only `kTwo` moves: 0.4 / 0.2 = 2.
         p.finger_motion(kTwo, 0.8f, 0.5f);
       },
       2.0f},
      {"both fingers moving multiply their steps",
       [](PinchGesture& p) {
         p.finger_down(kOne, 0.4f, 0.5f);
         p.finger_down(kTwo, 0.6f, 0.5f);   // 0.2
         p.finger_motion(kOne, 0.3f, 0.5f);  // 0.3
         // The steps are 0.3 / 0.2 = 1.5 and 0.6 / 0.3 = 2, and their product is 3, the same as
         // the last distance over the first.
         p.finger_motion(kTwo, 0.9f, 0.5f);  // 0.6
       },
       3.0f},
      {"closing diagonally from 0.5 to 0.25 halves",
       [](PinchGesture& p) {
         p.finger_down(kOne, 0.1f, 0.1f);
         p.finger_down(kTwo, 0.4f, 0.5f);     // 0.3, 0.4: 0.5
         p.finger_motion(kTwo, 0.25f, 0.3f);  // 0.15, 0.2: 0.25
       },
       0.5f},
      {"a third finger ends the pinch",
       [](PinchGesture& p) {
         p.finger_down(kOne, 0.4f, 0.5f);
         p.finger_down(kTwo, 0.6f, 0.5f);
         p.finger_down(kThree, 0.1f, 0.1f);
         // This move would double the factor with two fingers down; with three it is stored but
         // not measured.
         p.finger_motion(kTwo, 0.8f, 0.5f);
       },
       1.0f},
      {"after a finger lifts, the two left pinch from where they are",
       [](PinchGesture& p) {
         p.finger_down(kOne, 0.4f, 0.5f);
         p.finger_down(kTwo, 0.6f, 0.5f);
         p.finger_down(kThree, 0.1f, 0.5f);
         // The move must be stored although three fingers are down. Were `kThree` still held at
         // 0.1, the distance after the lift would be 0.5 and the factor 0.9 / 0.5 = 1.8 instead of
         // 2.
         p.finger_motion(kThree, 0.2f, 0.5f);
         p.finger_up(kOne);                    // kTwo 0.6, kThree 0.2: 0.4
         p.finger_motion(kTwo, 1.0f, 0.5f);    // 0.8
       },
       2.0f},
      {"fingers of two devices do not pinch together",
       [](PinchGesture& p) {
         p.finger_down(kOne, 0.4f, 0.5f);
         p.finger_down(kOtherDevice, 0.6f, 0.5f);
         // Two fingers are down, but on devices 7 and 9, so the count alone must not make a pinch.
         p.finger_motion(kOtherDevice, 0.8f, 0.5f);
       },
       1.0f},
      {"fingers on top of each other are not measured",
       [](PinchGesture& p) {
         p.finger_down(kOne, 0.5f, 0.5f);
         p.finger_down(kTwo, 0.5f, 0.5f);
         // The old distance is 0, so no ratio exists, even though the new one of 0.2 is large
         // enough.
         p.finger_motion(kTwo, 0.7f, 0.5f);
       },
       1.0f},
      {"a finger never seen landing is ignored",
       [](PinchGesture& p) {
         p.finger_down(kOne, 0.4f, 0.5f);
         // Adding the unknown finger here would make two and let later moves zoom from a spot
         // where no landing was seen.
         p.finger_motion(kTwo, 0.8f, 0.5f);
       },
       1.0f},
  };
  for (const Row& row : rows) {
    PinchGesture p;
    row.touch(p);
    // The tolerance is for float rounding: values such as 0.4f and 0.6f are not exact.
    EXPECT_NEAR(p.take_zoom(), row.zoom, 1e-5) << row.what;
  }
}

TEST(PinchGesture, EachFrameTakesOnlyWhatMovedSinceTheLast) {
  PinchGesture p;
  p.finger_down(kOne, 0.4f, 0.5f);
  p.finger_down(kTwo, 0.6f, 0.5f);
  p.finger_motion(kTwo, 0.8f, 0.5f);
  EXPECT_NEAR(p.take_zoom(), 2.0f, 1e-5);
  EXPECT_FLOAT_EQ(p.take_zoom(), 1.0f) << "a frame without movement does not zoom";
  // Taking the factor leaves the fingers in place, so this move is measured from 0.8: 0.3 / 0.4 =
  // 0.75.
  p.finger_motion(kTwo, 0.7f, 0.5f);
  EXPECT_NEAR(p.take_zoom(), 0.75f, 1e-5);
}

}  // namespace
}  // namespace mossvane
