/*
 * Turns a request left in the tab into a background read and keeps the detail window tied to one
 * memory by its id. The job works on its own captures and reaches the window only through
 * hand_back, where the generation check drops a read that a newer request has replaced. Lookups
 * search the records by id again, so the selection survives a reread that replaces the whole
 * vector.
 */
#include "memory/memory_detail.hpp"

#include <algorithm>
#include <utility>

#include "base/log.hpp"
#include "memory/store.hpp"

namespace mossvane {

void take_memory_detail_request(MemoryDetailWindow& window, MemoryTabState& tab, const MemoryDetailJobs& jobs,
                                const std::optional<std::filesystem::path>& workspace) {
  std::optional<std::string> request = std::exchange(tab.detail_request, std::nullopt);
  if (!request) return;
  window.selected_id = std::move(*request);
  if (!workspace) return;
  window.generation += 1;
  window.loading = true;
  const std::uint64_t generation = window.generation;
  const bool started = jobs.start([jobs, root = *workspace, generation] {
    std::vector<MemoryRecord> records = load_project_memories_or_empty(root);
    jobs.hand_back([generation, records = std::move(records)](MemoryDetailWindow& w) mutable {
      if (generation != w.generation) return;
      w.records = std::move(records);
      w.loading = false;
    });
    jobs.waker->request_repaint();
  });
  if (!started) {
    // Shown from the last copy, if it holds the memory.
    log_line(LogPrefix::Mossvane, "memory detail: the memories could not be read");
    window.loading = false;
  }
}

const MemoryRecord* memory_detail_record(MemoryDetailWindow& window) {
  if (!window.selected_id) return nullptr;
  // The returned pointer leads into window.records, so it must not be kept past the moment the
  // next read lands and replaces them.
  const auto found = std::find_if(window.records.begin(), window.records.end(),
                                  [&](const MemoryRecord& m) { return m.id == *window.selected_id; });
  if (found != window.records.end()) return &*found;
  if (!window.loading) window.selected_id.reset();
  return nullptr;
}

void reveal_memory_in_centre(MemoryDetailWindow& window, MemoryTabState& tab) {
  if (!window.selected_id) return;
  tab.selected_memory_id = std::move(*window.selected_id);
  window.selected_id.reset();
  tab.centre.selection_changed = true;
  tab.centre.drawer_open = true;
}

}  // namespace mossvane
