// The project start strip's content row: the start icon, the title, the
// subtitle cut to one line, and at the right end the accent button whose
// fill and stroke follow the card's own pulse, so card and button breathe
// as one.
//
// Interface thread, inside the host's card. Never fails.
#pragma once

#include <optional>
#include <string_view>

#include "agent_panel/composer_strips.hpp"
#include "theme/colour.hpp"

namespace mossvane {

struct ProjectStartRow {
  Rgba accent;
  std::string_view title;
  std::string_view subtitle;
  std::string_view button_label;
  std::string_view tooltip;
  std::optional<StartPulse> pulse;  // the card's pulse, absent while it rests
  float stroke_factor = 0.45f;      // the pulse's stroke while pulsing
  Rgba button_text_colour;
  bool enabled = true;  // no run of the conversation is active
};

// Sets `start_clicked` when the button was pressed in this frame.
void draw_project_start_row(const ProjectStartRow& row, bool& start_clicked);

}  // namespace mossvane
