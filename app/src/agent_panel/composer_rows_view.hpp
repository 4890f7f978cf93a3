// The rows above and under the prompt box that tell the operator what the
// chat could do or is doing: the mission an empty chat may resume, the
// project start card, the CI watch row, the live activity line and, under
// the prompt box, the hint that a prompt would wait.
//
// Interface thread, inside the composer region. They read what the
// panel's jobs found (composer_rows.hpp) and the in-memory job table; no
// row touches a file. Nothing fails.
#pragma once

#include <filesystem>
#include <optional>

#include "agent_panel/agent_panel.hpp"

namespace mossvane {

// The mission resume card and the project start card (in that order);
// nothing without a workspace. With `start_card` false the project start
// card is left out. Returns the start card's height as drawn (0 when it
// was not).
float draw_composer_offer_rows(AgentPanel& panel, const PanelGui& gui,
                               const std::optional<std::filesystem::path>& root, bool still,
                               bool start_card = true);

// The CI watch row and, while the chat runs, the activity line.
void draw_composer_status_rows(AgentPanel& panel, const PanelGui& gui, bool still);

// The amber hint under the prompt box while a prompt sent now would wait.
void draw_admission_hint(const AgentPanel& panel);

}  // namespace mossvane
