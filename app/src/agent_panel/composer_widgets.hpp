// The composer's pieces around the prompt box: the round send controls with
// the prompt-queue and chat display buttons (and the display popup), the
// slash suggestions and the @path picker, the attached-skill bar, the plan
// approval bar, and the dispatch confirmation card. Each draws from the
// panel and reports the operator's choice; the composer acts on it after
// the toolbar.
//
// Interface thread, inside an ImGui frame. Nothing fails.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "agent_panel/composer.hpp"
#include "agent_panel/composer_controls.hpp"
#include "agent_panel/slash_commands.hpp"

namespace mossvane {

// ---- send controls ------------------------------------------------------------------

// The width the controls take at the right end of the toolbar row.
float send_controls_width(const AgentPanel& panel);
// Draws the controls right to left from `right`: primary, prompt queue,
// alternate, chat display. Stop acts at once; the rest is the returned
// request (and `queue_window_open`, the display choices).
ComposerRequest show_send_controls(AgentPanel& panel, float right,
                                   const std::optional<std::string>& defer_note);
// The body of "chat_display_popup".
void show_chat_display_popup(AgentPanel& panel);
void show_view_mode_row(AgentPanel& panel);
void show_font_row(AgentPanel& panel);
void show_font_size_row(AgentPanel& panel);

// ---- pickers ---------------------------------------------------------------------------

struct SlashSuggestion {
  std::string name;
  std::string description;
  std::optional<std::string> skill_path;
  std::string kind;
};
std::vector<SlashSuggestion> slash_suggestions_of(const std::vector<SlashCatalogEntry>& entries);
// The list; hovering moves `selection`, a click sets `picked`. With
// `rows_height`, rows taller than that scroll in an area of that height,
// brought to the selection when `follow_selection` (it moved by a key).
// The height the rows took is returned.
float show_slash_suggestions(const std::vector<SlashSuggestion>& entries, std::size_t& selection,
                             std::optional<std::size_t>& picked, std::optional<float> rows_height = std::nullopt,
                             bool follow_selection = false);
// The @path picker: header, status line, the rows, the hint line.
void show_path_picker(bool scanning, const std::vector<std::string>& matches, std::size_t& selection,
                      std::optional<std::size_t>& picked);
void show_path_picker_rows(const std::vector<std::string>& matches, std::size_t first, std::size_t last,
                           std::size_t& selection, std::optional<std::size_t>& picked);

// ---- bars ------------------------------------------------------------------------------

// The attached-skill bar (its frame included); "×" drops the skill.
void show_skill_chip_row(LiveSession& session);
// The plan approval bar (its frame included), shown while a plan waits.
void show_plan_approval_bar(LiveSession& session, PermissionMode& mode);

// ---- dispatch confirmation ---------------------------------------------------------------

struct DispatchCardClicks {
  bool run = false;
  bool cancel = false;
};
// The card's content over the held prompt (its `selection` is written).
void draw_dispatch_card(PendingDispatchConfirmation& pending, DispatchCardClicks& clicks);

}  // namespace mossvane
