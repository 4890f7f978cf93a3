// The rules behind the Agent Command Center, its traffic details and the
// Review Queue that do not draw: the entries' words and colours, the 500
// row cap, the summary pills, the session card's initials and model text,
// the admission readiness of the active campaign's missions as the panel's
// traffic sees it, each conversation's worker state, and the working notes
// read once each time the Command Center opens.
//
// Interface thread. Pure, except `request_working_notes` (a panel job
// reads the notes file) and `clear_traffic_notes`. Nothing fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/traffic.hpp"
#include "brain/campaign_dispatch.hpp"
#include "brain/quest.hpp"
#include "theme/colour.hpp"

namespace mossvane {

inline constexpr Rgba kOversightCyan = rgb(90, 209, 230);
inline constexpr Rgba kOversightAmber = rgb(255, 180, 84);
inline constexpr Rgba kOversightRed = rgb(255, 107, 107);
inline constexpr Rgba kOversightGreen = rgb(57, 217, 138);
inline constexpr Rgba kOversightViolet = rgb(157, 140, 255);

// ---- Review Queue ----

inline constexpr std::size_t kReviewRowCap = 500;
inline constexpr float kReviewRowHeight = 86.0f;

// "Ask", "Dispatch", "Campaign review", "Campaign stuck", "Merge",
// "AI review", "Automation", "Automation result".
std::string_view attention_kind_word(AttentionKind kind);
// Campaign review violet; stuck red; merge and automation amber; an
// automation's result green; asks, dispatches and AI review cyan.
Rgba attention_kind_accent(AttentionKind kind);
// Asks, dispatches and stuck campaigns wait on the operator.
bool attention_is_urgent(AttentionKind kind);

struct ReviewRowsShown {
  std::size_t shown = 0;
  std::size_t hidden = 0;  // the "Show {} more" count; 0: no button
};
// At most 500 rows until the operator asks for all.
ReviewRowsShown review_rows_shown(std::size_t entries, bool show_all);

// "mission {} · campaign {}" of the ids present (short forms, mission
// first); empty when the entry has neither.
std::string review_ids_line(const AttentionItem& item);

// The scroll areas' heights for a window this high.
float review_scroll_height(float window_height);
float command_center_scroll_height(float window_height);

// ---- Command Center ----

struct OversightPill {
  std::string text;
  Rgba colour;
  bool operator==(const OversightPill&) const = default;
};
// "{} need you": none without items, amber when one is urgent, else cyan.
std::optional<OversightPill> need_you_pill(const std::vector<AttentionItem>& items);
// The summary row, left to right.
std::vector<OversightPill> command_center_pills(const AgentTraffic& traffic,
                                                const std::vector<AttentionItem>& items);

// The first two characters of the name in upper case; "A" for no name.
std::string card_initials(std::string_view name);
// The model text of a card, at most 18 characters.
std::string card_model_text(std::string_view model);

// ---- Traffic details ----

// The admission state of each core-ready mission of the active campaign,
// from the board's loaded missions and the panel's merge-back queue,
// in-flight missions and pending retries; empty without an active
// campaign. `concurrency`: the isolated worker limit.
std::vector<DispatchPlanEntry> active_campaign_readiness(const AgentPanel& panel,
                                                         const std::vector<Quest>& missions,
                                                         std::uint64_t concurrency);
Rgba readiness_colour(DispatchDecision::Kind kind);
std::string readiness_explanation(const DispatchDecision& decision);

struct WorkerState {
  std::string_view word;  // "running", "waiting on ask", "idle"
  Rgba colour;
};
WorkerState worker_state(const LiveSession& session);

// "Clear notes".
void clear_traffic_notes(AgentPanel& panel);

// ---- Working notes ----

// The notes kept for the workspace; empty when none are known yet.
const std::string& working_notes_of(const AgentPanel& panel, const std::filesystem::path& workspace);
// Reads the workspace's notes file on a panel job (once per opening of
// the Command Center); a notes event that lands meanwhile wins.
void request_working_notes(AgentPanel& panel, const PanelGui& gui, const std::filesystem::path& workspace);

}  // namespace mossvane
