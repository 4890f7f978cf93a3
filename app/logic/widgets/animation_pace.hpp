// When an animation may ask the window for its next frame. The window draws
// for input, for a job's result, or for motion whose subject is live (a
// reply streaming, a tool or job running, a question pending, a fade still
// fading). Decorative motion (pulses, glows, meters, portraits) follows its
// subject: it moves while the subject is live and for a short rest after
// the subject last changed, then stands still, so a window nobody uses
// sleeps. Without focus every animation runs at no more than one frame in
// 125 ms.
//
// Plain values and arithmetic on the interface clock; nothing fails.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

namespace mossvane {

// How long decorative motion goes on after its subject last changed.
inline constexpr double kAnimationRestSeconds = 2.0;
// The closest spacing of any animation's frames while the window has no
// focus.
inline constexpr std::uint32_t kUnfocusedAnimationMs = 125;

// What an animation shows: whether it is live now (work in flight, a
// question open, a fade not done) and when it last changed (interface-clock
// seconds; never by default).
struct AnimationSubject {
  bool live = false;
  double changed_at = -std::numeric_limits<double>::infinity();
};

// Whether the animation moves at `now`: its subject is live, or changed
// less than the rest ago. A still animation draws its resting look.
bool animation_moves(const AnimationSubject& subject, double now);

// The delay of the next frame the animation asks for: none while it is
// still; else its own spacing, widened to 125 ms without focus. A still
// animation moves again only when its subject changes, which comes with a
// frame of its own (input or a job's result).
std::optional<std::uint32_t> animation_repaint_ms(const AnimationSubject& subject, double now,
                                                  std::uint32_t spacing_ms, bool focused);

// Remembers when a watched value last changed: `note` returns the subject
// for the value seen now, its change time moved to `now` when the value
// differs from the one seen before (the first value seen counts as a
// change).
class ChangeClock {
 public:
  AnimationSubject note(std::uint64_t value, double now, bool live = false);

 private:
  std::optional<std::uint64_t> value_;
  double changed_at_ = -std::numeric_limits<double>::infinity();
};

}  // namespace mossvane
