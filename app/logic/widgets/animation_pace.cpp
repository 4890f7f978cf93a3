/*
 * Turns a subject's liveness and last change into a frame delay or none; the clock supplies that
 * change time, so it must be given each new value for the rest period to restart.
 */
#include "widgets/animation_pace.hpp"

#include <algorithm>

namespace mossvane {

bool animation_moves(const AnimationSubject& subject, double now) {
  return subject.live || now - subject.changed_at < kAnimationRestSeconds;
}

std::optional<std::uint32_t> animation_repaint_ms(const AnimationSubject& subject, double now,
                                                  std::uint32_t spacing_ms, bool focused) {
  if (!animation_moves(subject, now)) return std::nullopt;
  return focused ? spacing_ms : std::max(spacing_ms, kUnfocusedAnimationMs);
}

AnimationSubject ChangeClock::note(std::uint64_t value, double now, bool live) {
  // An empty optional differs from any number, so even a first value of 0 counts as a change.
  if (value_ != value) {
    value_ = value;
    changed_at_ = now;
  }
  return AnimationSubject{live, changed_at_};
}

}  // namespace mossvane
