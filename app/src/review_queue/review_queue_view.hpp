// The Review Queue's body: the title row, "{} pending" with the button that
// hands over to the Agent Command Center, the one-time notice, the hint,
// and the rows (86 points each, only the visible ones laid out, at most
// 500 until "Show {} more"), or the "Inbox clear" empty state. A row click
// names its entry; the window bar opens what the entry leads to.
//
// Interface thread, inside the window the title bar opens. Never fails.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "agent_panel/agent_panel.hpp"

namespace mossvane {

struct ReviewQueueBody {
  bool* open = nullptr;
  std::array<float, 2>* drag = nullptr;
  bool* command_center_open = nullptr;
  std::optional<std::string>* notice = nullptr;
  bool* show_all = nullptr;
  float window_height = 0;
};

// `picked`: the entry clicked this frame (a later click replaces it).
void show_review_queue(const ReviewQueueBody& body, const std::vector<AttentionItem>& items,
                       std::optional<std::size_t>& picked);

// Rows `first` up to (not including) `last` of `items`, `width` wide.
void show_review_rows(std::size_t first, std::size_t last, const std::vector<AttentionItem>& items,
                      float width, std::optional<std::size_t>& picked);

}  // namespace mossvane
