// The composer's attach menu without drawing: its seven entries (glyph,
// label, hover text) in their order, the width rule of the popup, and the
// requests the entries raise, with the ones that only open something
// elsewhere (the change review, the checkpoints dialog, the campaign
// planner) carried out in their fixed order.
//
// Any thread for the table and the width; the panel operations on the
// interface thread. Nothing fails.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "agent_panel/agent_panel.hpp"

namespace mossvane {

enum class ComposerMenuEntry : std::uint8_t {
  AttachImage,
  AttachFile,
  PasteScreenshot,
  Remember,
  ReviewChanges,
  Rewind,
  PlanCampaign,
};

struct ComposerMenuItem {
  ComposerMenuEntry entry;
  char32_t glyph;
  std::string_view label;
  std::string_view hint;
  // A separator is drawn above this entry.
  bool after_separator = false;
};

// The entries in menu order.
std::span<const ComposerMenuItem> composer_menu_items();
// The text the width is measured from: the glyph, two spaces, the label.
std::string composer_menu_measure_text(const ComposerMenuItem& item);
// Whether an entry takes part in the width (all but "Plan a campaign...").
bool composer_menu_measured(const ComposerMenuItem& item);
// The popup's width from the widest measured text (at 14 points): 28 points
// of padding, at least 158 and at most 280.
float composer_menu_width(float widest_text);

// The requests of one frame that the composer serves after the prompt box.
struct ComposerMenuRequests {
  bool attach_images = false;
  bool attach_documents = false;
  bool paste_screenshot = false;
  bool review_changes = false;
  bool rewind = false;
  bool plan_campaign = false;
};

// Raises the request of a chosen entry. "Remember..." is the agent panel
// frame's own flag (`AgentPanel::remember_requested`), set here directly.
void raise_composer_menu_request(AgentPanel& panel, ComposerMenuRequests& requests, ComposerMenuEntry entry);

// The requests that only hand over to other parts of the window, in their
// order: the change review, the checkpoints dialog of the foreground
// conversation, the campaign planner with an empty goal.
void apply_composer_handover_requests(AgentPanel& panel, const ComposerMenuRequests& requests);

}  // namespace mossvane
