// The check of a frame's runs of text, from the probe's list of them:
// which stand over each other and which are cut at their frame. Shared by
// the whole-window tests, which read the list from the window's probe
// file, and the view tests, which take it from the probe itself. For tests
// only.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace mossvane::testing {

// A probed item's rectangle, window-relative (MOSSVANE_TEST_PROBE lines
// "label\tx0\ty0\tx1\ty1").
struct ProbeBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// A run of text the window drew (MOSSVANE_TEST_PROBE_TEXTS=1: probe lines
// "#text\tx0\ty0\tx1\ty1\tclip x0..y1\tlayer\tflags\twords"): where its
// words stand, the frame that clips them, the top window it is drawn in,
// and whether that window has a sideways scroll bar ('s'), the caller clips
// it on purpose ('c') or it is a control's label clipped at the control's
// frame ('f').
struct ProbeText {
  ProbeBox box;
  ProbeBox clip;
  std::string layer;
  std::string flags;
  std::string words;
};

// The faults in a frame's texts, one line each: two texts of one window
// drawn over each other, and a text cut at its frame's left or right edge
// (the toolkit's own ellipsis keeps a cut text inside it). What a text
// shows is its part inside its frame; a text wholly outside it is not
// shown. Texts of different windows are not compared: a dialog, a popup or
// a tooltip stands over the window below by design. Cuts are not judged
// in a window with a sideways scroll bar (the rest is scrolled to) nor
// where the caller clips its own text (a field's text scrolls inside it);
// a control's label is judged at its control's frame, so a button narrower
// than its label is a cut. The same words drawn twice a pixel apart are one text drawn bold. A
// pixel either way is rounding.
inline std::vector<std::string> probe_text_faults(const std::vector<ProbeText>& texts) {
  constexpr int kSlack = 1;
  auto shown = [](const ProbeText& t) {
    return ProbeBox{std::max(t.box.x0, t.clip.x0), std::max(t.box.y0, t.clip.y0),
                    std::min(t.box.x1, t.clip.x1), std::min(t.box.y1, t.clip.y1)};
  };
  auto visible = [](const ProbeBox& b) { return b.x1 - b.x0 > kSlack && b.y1 - b.y0 > kSlack; };
  auto describe = [](const ProbeText& t) {
    std::ostringstream s;
    s << '"' << t.words.substr(0, 60) << "\" (" << t.box.x0 << ", " << t.box.y0 << ")-(" << t.box.x1 << ", "
      << t.box.y1 << ") in " << t.layer;
    return s.str();
  };
  std::vector<std::string> faults;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const ProbeText& a = texts[i];
    const ProbeBox sa = shown(a);
    if (!visible(sa)) continue;
    const bool judged = a.flags.find_first_of("sc") == std::string::npos;
    if (judged && (a.box.x1 > a.clip.x1 + kSlack || a.box.x0 < a.clip.x0 - kSlack)) {
      std::ostringstream s;
      const bool label = a.flags.find('f') != std::string::npos;
      s << describe(a) << (label ? " is a label cut at its control's frame (" : " is cut at its frame (")
        << a.clip.x0 << ", " << a.clip.y0 << ")-(" << a.clip.x1 << ", " << a.clip.y1 << ")";
      faults.push_back(s.str());
    }
    for (std::size_t j = i + 1; j < texts.size(); ++j) {
      const ProbeText& b = texts[j];
      if (b.layer != a.layer) continue;
      // The same words drawn again a pixel aside are one text drawn bold.
      if (b.words == a.words && std::abs(b.box.x0 - a.box.x0) <= kSlack &&
          std::abs(b.box.y0 - a.box.y0) <= kSlack)
        continue;
      const ProbeBox sb = shown(b);
      if (!visible(sb)) continue;
      const int w = std::min(sa.x1, sb.x1) - std::max(sa.x0, sb.x0);
      const int h = std::min(sa.y1, sb.y1) - std::max(sa.y0, sb.y0);
      if (w > kSlack && h > kSlack) faults.push_back(describe(a) + " is drawn over " + describe(b));
    }
  }
  return faults;
}

}  // namespace mossvane::testing
