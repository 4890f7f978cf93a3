// The conversation's timeline blocks other than messages: a single tool
// call as an activity row that opens onto its technical action, live
// progress and result card; a run of searches, memory look-ups or
// delegations as one activity group with its rail, nodes and connectors;
// reasoning (or the live action line while the agent works); an answer in
// the compact timeline; and an error, which becomes a sign-in recovery
// card when a provider rejected the sign-in. Also the transcript's notices
// with the live background-wait card, and the run details inside the run
// status card.
//
// They only draw: open flags live in ImGui's per-id memory, and what the
// operator asks for (a file to open, a sign-in to redo) goes into the
// slots of the context for the conversation view to act on.
//
// Interface thread, inside an ImGui frame. Nothing fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_panel/transcript/activity_units.hpp"
#include "run/live_session.hpp"
#include "tool_cards/tool_cards.hpp"
#include "widgets/transcript_rules.hpp"

namespace mossvane {

struct TimelineBlock {
  enum class Kind : std::uint8_t { Reasoning, AssistantText, Error, Tool, ToolGroup };
  Kind kind = Kind::Tool;
  std::size_t index = 0;  // the (first) item
  std::size_t count = 1;  // items of a tool group
  ActivityKind activity = ActivityKind::Other;
};

// What the conversation view hands every block.
struct TimelineContext {
  const std::vector<TranscriptItem>* transcript = nullptr;
  std::optional<std::size_t> revealing;  // the item whose text is being revealed
  std::size_t revealed_chars = 0;
  bool live_action = false;  // a run is active
  bool live = false;         // ... and this is the last block
  bool no_motion = false;
  MarkdownState* markdown = nullptr;
  const FileNameIndex* file_index = nullptr;
  const std::vector<Agent>* roster = nullptr;
  // Roster agent id -> (level, reliability), for the agents' hover cards.
  const std::map<std::string, std::pair<std::uint32_t, float>>* agent_stats = nullptr;
  const PendingAsk* pending_ask = nullptr;  // the question the run waits on
  std::optional<std::string> open_request;
  std::optional<std::uint8_t> recovery_action;
};

void show_timeline_block(const TimelineBlock& block, TimelineContext& ctx);

struct RowResponse {
  bool clicked = false;
  bool hovered = false;
  Rect rect;
};
// A clickable full-width row around the tool call's row content.
RowResponse show_activity_row(bool open, const ToolCallRecord& call, std::string_view tool,
                              std::string_view detail, Rgba colour, const Agent* specialist,
                              std::optional<std::string>& open_request,
                              const AgentFigures& specialist_figures = AgentFigures{});

// One notice item: a quiet line, or the live background-wait card when it
// begins "Waiting on a background job" (one job snapshot per card).
void show_transcript_notice(std::uint64_t item_key, std::string_view text,
                            const std::optional<std::filesystem::path>& workspace_root);

// The inside of the run status card: header row with the run summary, and
// while open the run details, record rows and context estimate.
struct RunDetailsView {
  bool open = false;
  bool has_details = false;
  char32_t icon = 0;
  Rgba colour;
  std::string_view title;
  std::string_view explanation;
  const RunRecord* record = nullptr;
  const std::vector<std::string>* parts = nullptr;
  const ContextBreakdown* breakdown = nullptr;
};
void show_run_details(const RunDetailsView& view);

}  // namespace mossvane
