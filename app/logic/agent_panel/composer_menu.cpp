/*
 * Holds the composer's attach menu as one constant table and turns a chosen entry into flags. A
 * choice goes through raise_composer_menu_request, which marks the request struct or, for
 * Remember, the panel itself. apply_composer_handover_requests then carries three of those marks
 * over to the panel, so it must run after the raising.
 */
#include "agent_panel/composer_menu.hpp"

#include <algorithm>
#include <array>

#include "widgets/widget_rules.hpp"

namespace mossvane {

namespace {

// Array order is menu order. The size is spelled out, so an eighth row would not compile, while a
// dropped row would leave a zeroed item at the end that reads as AttachImage.
constexpr std::array<ComposerMenuItem, 7> kItems{{
    {ComposerMenuEntry::AttachImage, U'\uE236', "Attach image", "Attach one or more image files"},
    {ComposerMenuEntry::AttachFile, U'\uE23A', "Attach file", "Attach a text/document file as context"},
    {ComposerMenuEntry::PasteScreenshot, U'\uE230', "Paste screenshot",
     "Paste an image from the clipboard\n(e.g. a Win+Shift+S screenshot)."},
    {ComposerMenuEntry::Remember, U'\uE74E', "Remember...", "Save a durable project memory", true},
    {ComposerMenuEntry::ReviewChanges, U'\uE278', "Review changes",
     "Open the read-only Change Review panel for this workspace"},
    {ComposerMenuEntry::Rewind, U'\uE094', "Rewind...", "Undo an agent file change from a checkpoint"},
    {ComposerMenuEntry::PlanCampaign, U'\uE1C8', "Plan a campaign...",
     "Describe a goal; the agent drafts a multi-mission campaign and the swarm runs it to completion"},
}};

}  // namespace

std::span<const ComposerMenuItem> composer_menu_items() { return kItems; }

std::string composer_menu_measure_text(const ComposerMenuItem& item) {
  return glyph_text(item.glyph) + "  " + std::string(item.label);
}

bool composer_menu_measured(const ComposerMenuItem& item) {
  return item.entry != ComposerMenuEntry::PlanCampaign;
}

// Padding goes on before the limits apply: 131 gives 159, 130 or less gives 158, and 252 or more
// gives 280.
float composer_menu_width(float widest_text) {
  return std::min(std::max(158.0f, widest_text + 28.0f), 280.0f);
}

// Flags are only raised here, so several choices add up in one struct, and a struct kept from
// earlier would repeat its old requests.
void raise_composer_menu_request(AgentPanel& panel, ComposerMenuRequests& requests, ComposerMenuEntry entry) {
  switch (entry) {
    case ComposerMenuEntry::AttachImage:
      requests.attach_images = true;
      break;
    case ComposerMenuEntry::AttachFile:
      requests.attach_documents = true;
      break;
    case ComposerMenuEntry::PasteScreenshot:
      requests.paste_screenshot = true;
      break;
    case ComposerMenuEntry::Remember:
      panel.remember_requested = true;
      break;
    case ComposerMenuEntry::ReviewChanges:
      requests.review_changes = true;
      break;
    case ComposerMenuEntry::Rewind:
      requests.rewind = true;
      break;
    case ComposerMenuEntry::PlanCampaign:
      requests.plan_campaign = true;
      break;
  }
}

// A request that is false leaves the panel's flag as it was instead of clearing it.
void apply_composer_handover_requests(AgentPanel& panel, const ComposerMenuRequests& requests) {
  if (requests.review_changes) panel.review_changes_requested = true;
  if (requests.rewind) panel.session.rewind_dialog_open = true;
  if (requests.plan_campaign) {
    // Reopening shows the phase and texts left from last time; only the
    // old error goes.
    panel.session.campaign_planner_open = true;
    panel.session.campaign_draft.error.reset();
  }
}

}  // namespace mossvane
