// The memory detail window's body: its title strip, the memory's kind and
// pin, its summary, text and tags, and "Show in graph". The window itself
// (placement, dragging, closing) is the host's.
//
// Interface thread, inside the window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "memory/record.hpp"
#include "widgets/modal.hpp"

namespace mossvane {

struct MemoryDetailInputs {
  std::string title;
  MemoryKind kind = MemoryKind::Fact;
  std::optional<std::uint32_t> salience;
  std::string heading;
  std::string text;
  std::vector<std::string> tags;
};
MemoryDetailInputs memory_detail_inputs(const MemoryRecord& record);

struct MemoryDetailOutcome {
  bool show_in_graph = false;
  ModalTitleResponse title;  // the strip's drag, for the window to apply
};

// Clears `*open` when the strip's close cross is clicked.
MemoryDetailOutcome draw_memory_detail(const MemoryDetailInputs& in, bool* open);

}  // namespace mossvane
