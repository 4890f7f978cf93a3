#include "main/frame/input_trickle.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mossvane {
namespace {

using K = InputEventKind;

constexpr int kCtrl = 224;
constexpr int kShift = 225;
constexpr int kEnter = 40;
constexpr int kA = 4;
constexpr int kS = 22;

// Feeds a burst that arrived between two frames the way the window does:
// each frame takes what the trickle admits, the first refusal holds the rest
// for the next frame. Returns how many events each frame took.
std::vector<int> frames_for(const std::vector<K>& burst) {
  std::vector<int> taken;
  std::size_t next = 0;
  InputTrickle trickle;
  while (next < burst.size()) {
    trickle.next_frame();
    int count = 0;
    while (next < burst.size() && trickle.admit(burst[next])) {
      ++next;
      ++count;
    }
    taken.push_back(count);
  }
  return taken;
}

TEST(InputTrickle, BurstsAreSpreadSoEveryChangeIsSeenInOrder) {
  struct Case {
    std::string name;
    std::vector<K> burst;
    std::vector<int> frames;
  };
  const std::vector<Case> cases = {
      // Ctrl+Enter tapped between two frames: the press is seen with Ctrl
      // held, the releases a frame later.
      {"ctrl+enter", {K::key(kCtrl), K::key(kEnter), K::key(kEnter), K::key(kCtrl)}, {2, 2}},
      // Typed text reaches the field a frame before the key that sends it.
      {"text then send", {K::key(kS), K::text(), K::key(kS), K::key(kCtrl), K::key(kEnter)}, {1, 1, 3}},
      // A select-all followed by typing: the Ctrl+A press gets a frame of
      // its own before the character that replaces the selection.
      {"select all then type",
       {K::key(kCtrl), K::key(kA), K::key(kA), K::key(kCtrl), K::key(kShift), K::key(kS), K::text()},
       {2, 4, 1}},
      // A click lands before the keys meant for what it focused; a second
      // click of the same button waits a frame.
      {"click then type", {K::button(1), K::button(1), K::key(kA), K::text()}, {1, 1, 1, 1}},
      // Pointer moves and other events never wait by themselves.
      {"moves", {K::move(), K::move(), K::other(), K::move()}, {4}},
      {"move after click", {K::button(1), K::move()}, {1, 1}},
      {"wheel then click", {K::wheel(), K::button(1)}, {1, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(frames_for(c.burst), c.frames) << c.name;
}

}  // namespace
}  // namespace mossvane
