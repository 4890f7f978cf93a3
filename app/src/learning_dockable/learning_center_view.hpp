// The Learning Center's views: its panel (docked on the agent seam or a
// popper growing out of its "LRN" button) with the header, search, and the
// tour cards grouped by category, and its seam handle ("L") or floating
// button. Clicks are recorded in the `LearningDock` (a tour to start, a
// presentation change, a layout to write) for the host to carry out.
//
// Interface thread, inside an ImGui frame. Never fails.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "learning_dockable/learning_dock.hpp"
#include "widgets/geometry.hpp"

namespace mossvane {

// What the panel shows of the tours: the cards, the ids of completed tours
// and the running tour's id.
struct LearningTours {
  const std::vector<LearningTourCard>* cards = nullptr;
  const std::vector<std::string>* completed = nullptr;
  std::optional<std::string> active;
};

// The panel while it is open or animating (docked only on a non-empty
// seam). A presentation change it records is applied by the host at the
// start of the next frame's pass (`apply_learning_attach_request`), so the
// click that asked for it is not seen again by the other presentation.
void show_learning_center(LearningDock& dock, const Rect& seam, const LearningTours& tours);
// The seam handle (attached) or the floating button (detached), with
// their clicks and drags.
void show_learning_dock_handle(LearningDock& dock, const Rect& seam, bool compact);

}  // namespace mossvane
