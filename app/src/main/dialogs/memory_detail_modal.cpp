#include "main/dialogs/memory_detail_modal.hpp"

#include "main/hosts/memory_host.hpp"
#include "memory/memory_detail_view.hpp"
#include "widgets/modal.hpp"

namespace mossvane {

void show_memory_detail_modal(App& app) {
  take_memory_detail_request(app.memory_detail, app.memory_tab, memory_detail_jobs(app),
                             app.workspace_view.workspace_path);
  const MemoryRecord* record = memory_detail_record(app.memory_detail);
  if (!record) return;
  // A copy: the job that rereads the memories may replace the cache.
  const MemoryDetailInputs inputs = memory_detail_inputs(*record);
  bool open = true;
  bool reveal = false;
  const bool still_open = show_modal_window(
      "memory_detail_modal", memory_detail_limits(),
      [&](bool* flag) {
        const MemoryDetailOutcome out = draw_memory_detail(inputs, flag);
        reveal = out.show_in_graph;
        return out.title;
      },
      &open);
  if (reveal) {
    reveal_memory_detail(app);
    // The window closes with the reveal; forget its place too.
    bool closed = false;
    (void)show_modal_window("memory_detail_modal", memory_detail_limits(), nullptr, &closed);
    return;
  }
  if (!still_open || !open) app.memory_detail.selected_id.reset();
}

}  // namespace mossvane
