// The chat's work cards, drawn inside the frames their hosts give them:
// the run progression card's inside (summary row, experience bar, pills,
// the credit chips with their popups, the learned memories), the claimed
// mission's card (header line, live plan or outcome), a dispatched task's
// card, a campaign's card, the consult report card and the delegate work
// list. Also the two small chips shared with other cards:
// `draw_labeled_pill` and `show_credit_details`.
//
// Each card hands the operator's choice back (an action or request value);
// its host carries it out after drawing.
//
// Interface thread, inside an ImGui frame. Nothing fails.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_panel/transcript/work_cards.hpp"
#include "roster/agent.hpp"
#include "run/live_session.hpp"
#include "theme/colour.hpp"
#include "widgets/geometry.hpp"
#include "widgets/texture_cache.hpp"

namespace mossvane {

// ---- small chips -------------------------------------------------------------------------

// A framed pill "<icon>  <text>" (small, strong, in the colour), its width
// capped at the available width clamped to 96..240 points.
void draw_labeled_pill(std::string_view icon, std::string_view text, Rgba colour);

struct ChipResponse {
  bool clicked = false;
  bool hovered = false;
  Rect rect;
};
// A chip button "<icon>  <text>"; `id` keeps two chips of one text apart.
ChipResponse show_credit_details(std::string_view id, std::string_view icon, std::string_view text,
                                 Rgba colour);

// ---- run progression ---------------------------------------------------------------------

struct RunProgressionInput {
  bool open = false;
  float appear = 1;
  float shown_fraction = 0;
  const Agent* agent = nullptr;
  std::optional<ImTextureID> avatar;
  std::string title;
  std::string title_icon;
  Rgba title_colour;
  // Keeps this card's popups apart from other cards'.
  std::string popup_key;
  // Set when the mission chip was clicked.
  bool mission_details_requested = false;
};
void show_run_progression(const RunProgression& record, RunProgressionInput& in);

// One credited memory: its header, its stats and its strength bar.
void show_memory_credit_row(const remote_event::CreditedMemory& credit, Rgba colour);

// ---- mission card ------------------------------------------------------------------------

struct MissionCardInput {
  std::string mission_id;
  bool open = true;
  bool done = false;
  std::string name;
  std::string mission_status;
  std::vector<TodoItem> todos;
  // Without steps: the mission's run is laying out its plan now.
  bool planning = false;
  std::uint64_t todo_total = 0;
  std::uint64_t todo_done = 0;
  std::uint64_t gate_count = 0;
  std::vector<std::string> gates;
  std::optional<std::string> model_label;
  std::optional<MissionOutcome> outcome;
  Rgba accent;
  Rgba badge_text;
};
struct MissionCardRequests {
  bool toggled = false;
  bool show_on_board = false;
  std::optional<std::string> remove_gate;
};
// Draws the header and, while open, the body; a click on the header flips
// `in.open` (not when "Show on board" was the click).
MissionCardRequests show_mission_card(MissionCardInput& in);

// ---- dispatch card -----------------------------------------------------------------------

std::optional<DispatchAction> show_dispatch_card(const DispatchCard& card, Rgba state_colour);

// ---- campaign card -----------------------------------------------------------------------

std::optional<ChatCampaignAction> show_campaign_card(const CampaignCardData& data, CampaignShipState state,
                                                     const CampaignShipTexts& texts, bool isolation,
                                                     std::uint64_t max_parallel,
                                                     std::string_view ship_failure = {});

// ---- consult report and delegate work ----------------------------------------------------

struct ConsultReportInput {
  Rgba card_color;
  Rgba accent;
  const Agent* sigil = nullptr;           // the specialist whose sigil is drawn; none: no sigil
  std::optional<CachedTexture> portrait;  // drawn in the sigil's place when uploaded
  std::string name;
  bool collapsed = false;
  bool shown = true;
  std::string report;
};
// The 36-point header (sigil, "<name> · report", fold and close buttons),
// then the report body while not collapsed (drawn by `body`).
void show_consult_report(ConsultReportInput& in, const std::function<void(std::string_view)>& body);

struct DelegateWorkInput {
  float width = 0;
  std::string heading;
  Rgba accent;
};
void show_delegate_work_list(const DelegateWorkInput& in, const std::function<void()>& rows);

}  // namespace mossvane
