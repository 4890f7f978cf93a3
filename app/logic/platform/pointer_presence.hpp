// Whether the pointer is over the window, from the window system's enter and
// leave notices rather than from a pointer query. Under XWayland the query
// keeps answering the last position inside the window once the pointer has
// moved onto a native window, so hover (and every tooltip) stayed until the
// next click. A drag that leaves the window keeps the pointer until its
// buttons are released, because the window holds the capture meanwhile.
//
// Interface thread only; plain value, no failure modes.
#pragma once

namespace mossvane {

enum class PointerNotice { Enter, Leave, Motion, ButtonDown, ButtonUp };

class PointerPresence {
 public:
  void note(PointerNotice notice) {
    switch (notice) {
      case PointerNotice::Enter:
        inside_ = true;
        break;
      case PointerNotice::Leave:
        inside_ = false;
        break;
      case PointerNotice::Motion:
        // Motion arrives only while the pointer is inside or captured; a
        // captured drag outside must not count as coming back.
        if (buttons_ == 0) inside_ = true;
        break;
      case PointerNotice::ButtonDown:
        ++buttons_;
        inside_ = true;
        break;
      case PointerNotice::ButtonUp:
        if (buttons_ > 0) --buttons_;
        break;
    }
  }

  // True while the frame should see the pointer: over the window, or outside
  // it with a button still held from a press inside.
  bool counts() const { return inside_ || buttons_ > 0; }

 private:
  bool inside_ = true;  // until told otherwise: the first frame may hover
  int buttons_ = 0;
};

}  // namespace mossvane
