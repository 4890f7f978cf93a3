#include "main/frame/press_times.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mossvane {
namespace {

// One step: a stamp the server sent, or a press the toolkit handed on (and
// what it should measure).
struct PressStep {
  bool stamp = false;
  StampedPress press;
  std::optional<double> since;
};

PressStep stamp(int button, int x, int y, std::uint32_t ms) { return {true, {button, x, y, ms}, std::nullopt}; }
PressStep press(int button, int x, int y, std::optional<double> since) {
  return {false, {button, x, y, 0}, since};
}

TEST(PressTimes, APressIsMeasuredFromThatButtonsPreviousStampedPress) {
  struct Case {
    std::string name;
    std::vector<PressStep> steps;
  };
  const std::vector<Case> cases = {
      {"a double-click 100 ms apart",
       {stamp(1, 50, 60, 1000), press(1, 50, 60, std::nullopt), stamp(1, 50, 60, 1100),
        press(1, 50, 60, 0.1)}},
      // Both stamps arrive before the toolkit hands on either press (the
      // trickle held them back a frame each).
      {"stamps ahead of their presses",
       {stamp(1, 50, 60, 1000), stamp(1, 50, 60, 1090), press(1, 50, 60, std::nullopt),
        press(1, 50, 60, 0.09)}},
      {"the server's clock wraps",
       {stamp(1, 5, 5, 0xFFFFFFC0u), press(1, 5, 5, std::nullopt), stamp(1, 5, 5, 0x20u),
        press(1, 5, 5, 0.096)}},
      {"each button keeps its own",
       {stamp(1, 5, 5, 1000), press(1, 5, 5, std::nullopt), stamp(3, 5, 5, 1050),
        press(3, 5, 5, std::nullopt), stamp(1, 5, 5, 1200), press(1, 5, 5, 0.2)}},
      // A press on the title bar the toolkit turned into a window drag
      // leaves its stamp; the next press passes it by.
      {"a stamp with no press of its own",
       {stamp(1, 50, 60, 1000), press(1, 50, 60, std::nullopt), stamp(1, 400, 10, 1300),
        stamp(1, 51, 61, 1500), press(1, 51, 61, 0.5)}},
      // A press no stamp came for cannot be measured, nor can the one after.
      {"an unstamped press",
       {stamp(1, 5, 5, 1000), press(1, 5, 5, std::nullopt), press(1, 90, 90, std::nullopt),
        stamp(1, 5, 5, 1100), press(1, 5, 5, std::nullopt)}},
  };
  for (const Case& c : cases) {
    PressTimes times;
    std::size_t i = 0;
    for (const PressStep& step : c.steps) {
      ++i;
      if (step.stamp) {
        times.note(step.press);
        continue;
      }
      const auto since = times.take(step.press.button, step.press.x, step.press.y);
      ASSERT_EQ(since.has_value(), step.since.has_value()) << c.name << ", step " << i;
      if (since) {
        EXPECT_NEAR(*since, *step.since, 1e-9) << c.name << ", step " << i;
      }
    }
  }
}

}  // namespace
}  // namespace mossvane
