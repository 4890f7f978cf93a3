// Decides when the window draws and how long it may sleep in between. There
// is no continuous redraw: a frame runs on input, on a wake-up from another
// thread, or when a requested deadline passes. ImGui needs a couple of frames
// after input to settle (hover state, popups opening, sizes measured in one
// frame and used in the next), so input also buys `kSettleFrames` more.
// A frame that placed a window elsewhere than the frame before (a dialog
// that grew, shrank or was centred again) buys one more, whatever woke it:
// a dialog resized by a job's result would otherwise stay drawn where it
// stood, and jump to its real place under the pointer of the next click. A
// layout that moves only because it is drawn gets `kLayoutFrames` in a row.
//
// Interface thread only; plain value, no failure modes.
#pragma once

#include <climits>
#include <cstdint>
#include <optional>

namespace mossvane {

class FramePacer {
 public:
  static constexpr int kSettleFrames = 2;
  static constexpr int kLayoutFrames = 4;

  void input() {
    pending_ = true;
    layout_only_ = false;
    input_ = true;
    settle_ = kSettleFrames;
  }
  void wake() {
    pending_ = true;
    layout_only_ = false;
  }
  // The frame just drawn moved or resized a window.
  void layout_moved() {
    if (layout_run_ >= kLayoutFrames) return;
    ++layout_run_;
    if (!pending_) layout_only_ = true;
    pending_ = true;
  }

  bool frame_due() const { return pending_ || settle_ > 0; }
  // Why the frame now due is drawn, for the wake counts: input came since
  // the last frame; or only the settling after earlier input is left.
  bool input_due() const { return input_; }
  bool only_settling() const { return !pending_ && settle_ > 0; }

  void frame_drawn() {
    input_ = false;
    if (pending_) {
      // A frame with a cause of its own starts a new run of layout frames.
      if (!layout_only_) layout_run_ = 0;
      layout_only_ = false;
      pending_ = false;
    } else if (settle_ > 0) {
      --settle_;
    }
  }

  // The timeout for SDL_WaitEventTimeout: 0 while a frame is due, the time to
  // the deadline when one is set, otherwise -1 (sleep until an event).
  int wait_timeout_ms(std::optional<std::uint64_t> deadline_ms, std::uint64_t now_ms) const {
    if (frame_due()) return 0;
    if (!deadline_ms) return -1;
    if (*deadline_ms <= now_ms) return 0;
    const std::uint64_t left = *deadline_ms - now_ms;
    return left > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(left);
  }

 private:
  bool pending_ = true;  // the first frame
  bool input_ = false;
  int settle_ = 0;
  bool layout_only_ = false;  // the frame due was bought by a moved layout alone
  int layout_run_ = 0;        // layout frames in a row
};

}  // namespace mossvane
