// When the window hands the memory its busy stretches freed back to the
// system. The allocator keeps what a frame, a tab's first drawing or a job
// freed inside its heaps, and gives back only a large free stretch at the
// very top of one: after some use megabytes of freed pages stay resident,
// and the process's memory only grows. Once the window has drawn frames and
// then stays quiet for `kQuietMs` (nothing to draw, no event), the loop
// trims once, between two waits; a window that stays quiet never wakes for
// it again, and a window drawing to a timer shorter than the quiet time
// (an animation) trims when the animation ends.
//
// Interface thread only; plain value, no failure modes.
#pragma once

namespace mossvane {

class IdleTrim {
 public:
  static constexpr int kQuietMs = 1000;

  // A frame was drawn: the next quiet stretch trims.
  void frame_drawn() { owed_ = true; }

  // How long the loop may sleep for a wait of `timeout_ms` (-1: until an
  // event; 0: none): while a trim is owed, at most the quiet time.
  int wait_ms(int timeout_ms) const {
    if (!owed_ || timeout_ms == 0) return timeout_ms;
    return timeout_ms < 0 || timeout_ms > kQuietMs ? kQuietMs : timeout_ms;
  }

  // The sleep of `wait_ms(timeout_ms)` ended with no event: whether the
  // window has now been quiet long enough to trim (the sleep was cut short
  // for it). Answering yes pays the debt.
  bool quiet_after(int timeout_ms) {
    if (!owed_ || wait_ms(timeout_ms) == timeout_ms) return false;
    owed_ = false;
    return true;
  }

 private:
  bool owed_ = false;
};

}  // namespace mossvane
