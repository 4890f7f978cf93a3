// The memory detail window's controller: the memory it shows (asked for
// through the tab's request slot), the copy of the workspace's memories it
// finds it in (read again by a job for every request, so a memory written
// a moment ago is found), and the reveal of the memory in the memory
// centre.
//
// Interface thread; the read runs as a job whose result lands in the
// logic pass.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "memory/memory_tab_state.hpp"
#include "memory/record.hpp"
#include "services/panel_jobs.hpp"

namespace mossvane {

struct MemoryDetailWindow {
  // The memory shown; the window is open while it is set.
  std::optional<std::string> selected_id;
  std::vector<MemoryRecord> records;
  // The read in flight for the newest request.
  std::uint64_t generation = 0;
  bool loading = false;
};

using MemoryDetailJobs = PanelJobs<MemoryDetailWindow>;

// Takes the tab's request: the id becomes the shown one and, with a
// workspace, the memories are read again.
void take_memory_detail_request(MemoryDetailWindow& window, MemoryTabState& tab, const MemoryDetailJobs& jobs,
                                const std::optional<std::filesystem::path>& workspace);

// The record to show; none while it is being read or when it is gone (a
// gone one closes the window).
const MemoryRecord* memory_detail_record(MemoryDetailWindow& window);

// Selects the shown memory in the memory centre, raises its reveal flags
// and closes the window.
void reveal_memory_in_centre(MemoryDetailWindow& window, MemoryTabState& tab);

}  // namespace mossvane
