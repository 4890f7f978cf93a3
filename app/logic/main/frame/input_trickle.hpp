// Spreads input that arrived in one burst over several frames. ImGui 1.86
// reads keys as a down/up table sampled once a frame, so a key pressed and
// released between two frames (a quick tap on a busy machine, or input
// injected by a remote desktop or a test driver) is never seen, and text
// typed in the same burst as the Ctrl+Enter that sends it would reach the
// field after the send. An event waits for the next frame when it would
// change something this frame already changed, or when the order of
// characters, keys and clicks would otherwise be lost.
//
// Interface thread only; plain value, no failure modes.
#pragma once

#include <cstdint>
#include <set>

namespace mossvane {

struct InputEventKind {
  enum class Type : std::uint8_t { Key, Text, MouseButton, MouseMove, MouseWheel, Other };
  Type type = Type::Other;
  int code = 0;  // the scan code of a key, the button of a click

  static InputEventKind key(int scancode) { return {Type::Key, scancode}; }
  static InputEventKind text() { return {Type::Text, 0}; }
  static InputEventKind button(int which) { return {Type::MouseButton, which}; }
  static InputEventKind move() { return {Type::MouseMove, 0}; }
  static InputEventKind wheel() { return {Type::MouseWheel, 0}; }
  static InputEventKind other() { return {Type::Other, 0}; }
};

class InputTrickle {
 public:
  // Whether the event may go to ImGui in the current frame; when it may, it
  // counts as taken. Once one is refused the caller holds it and every later
  // event, so the order stays as it came.
  bool admit(const InputEventKind& e) {
    using T = InputEventKind::Type;
    switch (e.type) {
      case T::Key:
        if (keys_.contains(e.code) || text_ || !buttons_.empty()) return false;
        keys_.insert(e.code);
        return true;
      case T::Text:
        if (!keys_.empty() || !buttons_.empty()) return false;
        text_ = true;
        return true;
      case T::MouseButton:
        if (buttons_.contains(e.code) || wheel_) return false;
        buttons_.insert(e.code);
        return true;
      case T::MouseMove:
        return buttons_.empty() && !wheel_;
      case T::MouseWheel:
        if (!buttons_.empty()) return false;
        wheel_ = true;
        return true;
      case T::Other:
        return true;
    }
    return true;
  }

  void next_frame() { *this = InputTrickle{}; }

 private:
  std::set<int> keys_;
  std::set<int> buttons_;
  bool text_ = false;
  bool wheel_ = false;
};

}  // namespace mossvane
