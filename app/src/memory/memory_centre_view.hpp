// The memory centre in the main area: the options row, the status line,
// the header with its legends, the graph (the two-dimensional map, or the
// star map for a 3D choice whose renderer works; a renderer that falls
// back shows the flat map under its line) and, while a memory is selected,
// the detail drawer below it, with the loading, empty and no-folder states.
//
// Interface thread, inside the main area's window; takes all its space.
#pragma once

#include <imgui.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "memory/memory_centre.hpp"
#include "memory/memory_tab.hpp"

namespace mossvane {

// What the window hands the centre each frame: the touch screen's pinch
// since the last frame (1 without one), and, as seams for tests, how the
// graph job and the layout thread start (empty: the real ones).
struct MemoryCentreHost {
  float zoom_delta = 1.0f;
  GraphJobStarter start_graph_job;
  GraphLayoutStarter start_layout;
};

void show_memory_centre(MemoryTabState& tab, const MemoryTabJobs& jobs,
                        const std::optional<std::filesystem::path>& workspace, bool still_pulses,
                        const MemoryCentreHost& host = {});

void graph_options_row(MemoryCentreState& centre, bool compact);

struct MemoryCentreHeaderInputs {
  MemoryCentreTitles titles;
  bool compact = false;
  bool history = false;
  bool explore = false;
  bool scene_active = false;
};
void memory_centre_header(const MemoryCentreHeaderInputs& inputs);

// One legend entry: a dot in the colour, then the text (weak).
void legend_swatch(Rgba colour, std::string_view text);

}  // namespace mossvane
