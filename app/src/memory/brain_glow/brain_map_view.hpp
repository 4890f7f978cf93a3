// The memory centre's three-dimensional star map: reads the pointer, wheel
// and clicks over the graph area into the driver's input, runs the driver,
// registers the GL paint of the prepared frame, and draws the label box and
// the on-canvas Controls hint and Reset button. Projected nodes are noted
// in the item probe as "brain node <id>" for tests.
//
// Interface thread, inside an ImGui window; the view takes all the space
// left in it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/waker.hpp"
#include "memory/memory_centre.hpp"

namespace mossvane {

struct BrainMapResult {
  std::optional<std::string> clicked_id;
  bool background_clicked = false;
};

BrainMapResult show_brain_map(MemoryCentreState& centre, const MemoryOverview& overview, bool still,
                              const std::shared_ptr<Waker>& waker);

}  // namespace mossvane
