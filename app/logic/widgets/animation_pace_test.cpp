#include "widgets/animation_pace.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

TEST(AnimationPace, DecorationWithoutALiveSubjectAsksForNoFrameOnceItsRestIsOver) {
  struct Row {
    AnimationSubject subject;
    double now;
    bool focused;
    std::optional<std::uint32_t> want;
  };
  const Row rows[] = {
      // Never changed, nothing live: a pulse on a card nobody touches.
      {{}, 100.0, true, std::nullopt},
      // Changed a moment ago: it moves at its spacing, slower without focus.
      {{false, 99.0}, 100.0, true, 50u},
      {{false, 99.0}, 100.0, false, kUnfocusedAnimationMs},
      // A spacing already slower than the unfocused one is kept.
      {{false, 99.0}, 100.0, false, 250u},
      // Exactly the rest after the last change: still.
      {{false, 98.0}, 100.0, true, std::nullopt},
      // A live subject moves however long ago it last changed.
      {{true, 0.0}, 100.0, true, 50u},
      {{true, 0.0}, 100.0, false, kUnfocusedAnimationMs},
  };
  for (const Row& r : rows) {
    const std::uint32_t spacing = r.want == 250u ? 250u : 50u;
    EXPECT_EQ(animation_repaint_ms(r.subject, r.now, spacing, r.focused), r.want)
        << "live " << r.subject.live << " changed " << r.subject.changed_at << " focused " << r.focused;
    EXPECT_EQ(animation_moves(r.subject, r.now), r.want.has_value());
  }
}

TEST(AnimationPace, ChangeClockRestartsTheRestOnlyWhenTheValueChanges) {
  ChangeClock clock;
  EXPECT_EQ(clock.note(7, 10.0).changed_at, 10.0) << "the first value seen is a change";
  EXPECT_EQ(clock.note(7, 11.5).changed_at, 10.0);
  EXPECT_FALSE(animation_repaint_ms(clock.note(7, 12.0), 12.0, 50, true)) << "at rest 2 s after";
  const AnimationSubject moved = clock.note(8, 30.0);
  EXPECT_EQ(moved.changed_at, 30.0);
  EXPECT_EQ(animation_repaint_ms(moved, 30.0, 50, true), 50u);
  EXPECT_TRUE(clock.note(8, 99.0, true).live);
  EXPECT_EQ(clock.note(8, 99.0, true).changed_at, 30.0) << "liveness is not a change of the value";
}

}  // namespace
}  // namespace mossvane
