/*
 * Plays lists of pointer notices into a new `PointerPresence` each and checks whether the pointer
 * counts after the last one. The cases cover the start state, leaving and coming back, drags that
 * end inside or outside, and releases without a press.
 */
#include "platform/pointer_presence.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace mossvane {
namespace {

using N = PointerNotice;

struct PresenceCase {
  const char* name;
  std::vector<PointerNotice> notices;
  // The expected answer after the last notice; those in between are not checked.
  bool counts;
};

TEST(PointerPresence, FollowsEnterLeaveAndHeldDrags) {
  // With two buttons held the count goes 2, then 1 after the release, so the pointer still counts
  // outside. Stray releases must leave it at 0, or a later press would not hold the pointer.
  const std::vector<PresenceCase> cases = {
      {"fresh window", {}, true},
      {"left after hovering", {N::Enter, N::Motion, N::Leave}, false},
      {"came back", {N::Leave, N::Enter}, true},
      {"motion after a leave means it is back", {N::Leave, N::Motion}, true},
      {"drag out of the window keeps it", {N::ButtonDown, N::Leave, N::Motion}, true},
      {"release outside after a drag drops it", {N::ButtonDown, N::Leave, N::Motion, N::ButtonUp}, false},
      {"release inside after a drag keeps it", {N::ButtonDown, N::Leave, N::Enter, N::ButtonUp}, true},
      {"two buttons, one released outside", {N::ButtonDown, N::ButtonDown, N::Leave, N::ButtonUp}, true},
      {"a stray release changes nothing", {N::Leave, N::ButtonUp, N::ButtonUp}, false},
      {"a press after a stray release counts again", {N::Leave, N::ButtonUp, N::ButtonDown, N::Leave}, true},
  };
  for (const PresenceCase& c : cases) {
    PointerPresence presence;
    for (PointerNotice n : c.notices) presence.note(n);
    EXPECT_EQ(presence.counts(), c.counts) << c.name;
  }
}

}  // namespace
}  // namespace mossvane
