// The window's plain geometry: a point and an axis-aligned rectangle in
// screen pixels, shared by the frame's layout, the modals and every
// widget that measures or paints a box.
//
// Any thread; pure values. Never fails.
#pragma once

namespace mossvane {

struct Point {
  float x = 0;
  float y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  float x0 = 0;
  float y0 = 0;
  float x1 = 0;
  float y1 = 0;

  float width() const { return x1 - x0; }
  float height() const { return y1 - y0; }
  bool contains(float x, float y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
  bool empty() const { return !(x1 > x0 && y1 > y0); }
  bool operator==(const Rect&) const = default;
};

}  // namespace mossvane
