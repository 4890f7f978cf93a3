// The memory detail drawer under the memory graph: the selected project
// memory's kind, pin state, title, strength and proof and, expanded, its
// superseded hint, tags, statistics, text and files with the Pin, Preview
// move to team and Archive actions; and the handle on its top edge that
// collapses and expands it. Buttons queue actions, carried out at the end
// of the frame.
//
// Interface thread, inside the region the centre gave the drawer.
#pragma once

#include <filesystem>

#include "memory/memory_tab.hpp"

namespace mossvane {

void show_memory_detail_drawer(MemoryTabState& tab, const MemoryTabJobs& jobs,
                               const std::filesystem::path& workspace);

}  // namespace mossvane
