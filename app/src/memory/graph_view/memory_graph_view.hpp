// The two-dimensional memory graph: turns this frame's pointer, wheel,
// clicks and the window's touch pinch over the view into the graph's input
// record, runs the graph's frame logic and paints its lists (background,
// edges, halos, discs, focus ring, labels in DejaVu Sans Mono 10). Each
// drawn disc is noted in the item probe as "graph node <id>" for tests.
//
// Interface thread, inside an ImGui window; the view takes all the space
// left in it.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/waker.hpp"
#include "memory/graph_view/graph_view_state.hpp"

namespace mossvane {

// Ctrl-free wheel steps are lines in this toolkit; the graph's factors are
// per point.
inline constexpr float kWheelPointsPerLine = 50.0f;

// `pinch_zoom` is the touch screen's pinch since the last frame (1 without
// one); like the wheel it zooms only while the pointer is over the view.
GraphViewResult show_memory_graph(GraphViewState& state, const std::vector<BrainGraphNode>& nodes,
                                  const std::vector<BrainGraphLink>& edges,
                                  const std::unordered_map<std::string, Rgba>& colours, bool explore,
                                  const std::shared_ptr<Waker>& waker, float pinch_zoom,
                                  const GraphLayoutStarter& start_layout = {});

}  // namespace mossvane
