// The communicator strip at the top of the agent panel: gathers what the
// strip shows (the agent's model and channel, the flashes of its tool and
// memory calls, its activity, the brain and agent readouts, the cleanup
// recommendation), draws it, lays scanlines over it and applies what the
// operator did with it (collapse, the Compact/Full toggle, the cleanup
// broom, the prompts button, the readout's tooltip). It keeps where it
// drew its prompts button, itself and its delegate chip for the bubbles.
//
// Interface thread, inside the agent column. Never fails.
#pragma once

#include <filesystem>
#include <optional>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/column_fit.hpp"
#include "widgets/texture_ref.hpp"

namespace mossvane {

struct VexilHeaderEnv {
  std::optional<std::filesystem::path> workspace;
  PanelGui gui;
  PortraitSlots portraits;
  std::optional<TextureRef> agent_avatar;  // the focused agent's picture
  bool suppress_effects = false;
  bool still = false;
  // Smaller than the operator left it while the column is short (the
  // operator's choice is kept and comes back when there is room).
  HeaderFit fit = HeaderFit::AsChosen;
};

// The strip's height in `fit` (as the operator left it, compact or folded)
// in a column `width` wide.
float vexil_header_height(const AgentPanel& panel, float width, HeaderFit fit);

// The model's short label: at most 14 characters, "—" when none is chosen.
std::string short_model_label(const std::string& model);

// Draws the strip at the cursor; returns its height.
float show_vexil_header(AgentPanel& panel, const VexilHeaderEnv& env);

}  // namespace mossvane
