// Whether each probed item is enabled and focused, for the window's test
// probe file: a list kept beside the probe's, one entry per item in the
// same order. Nothing is recorded unless both lists are installed.
//
// Interface thread, inside an ImGui frame. Never fails.
#pragma once

#include <vector>

namespace mossvane {

struct ProbedItemState {
  bool enabled = true;   // false for an item drawn disabled
  bool focused = false;  // it has the keyboard focus or is being used
};

// Installs (or, with null, removes) the list of states beside the probe.
void set_item_probe_states(std::vector<ProbedItemState>* states);

}  // namespace mossvane
