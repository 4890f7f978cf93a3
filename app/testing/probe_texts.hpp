// The runs of text a view test's probe listed, as the check of a frame's
// texts reads them (the window writes the same into its probe file), so a
// view test judges its frame as a whole-window test judges the window's.
// For tests only.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "probe_text_check.hpp"
#include "widgets/item_probe.hpp"

namespace mossvane::testing {

inline std::vector<ProbeText> probe_texts(const std::vector<ProbedItem>& items) {
  auto box = [](const Rect& r) {
    return ProbeBox{static_cast<int>(std::lround(r.x0)), static_cast<int>(std::lround(r.y0)),
                    static_cast<int>(std::lround(r.x1)), static_cast<int>(std::lround(r.y1))};
  };
  std::vector<ProbeText> out;
  for (const ProbedItem& item : items) {
    if (!item.text) continue;
    out.push_back(ProbeText{box(item.rect), box(item.clip), item.layer, probe_text_flags(item), item.label});
  }
  return out;
}

}  // namespace mossvane::testing
