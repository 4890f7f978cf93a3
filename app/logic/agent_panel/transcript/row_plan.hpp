// The two lists the conversation view draws from, derived from the
// foreground conversation's transcript: the row plan (which items show, in
// which order, which runs of tool calls are drawn as one group; a long
// conversation plans only its newest 60 units) and the recap rows (one row
// per operator prompt, latest first, with the first line of the reply).
// Both are rebuilt only when the transcript changes in a way that matters
// to them; the recap rows are only worked out while the recap is shown, and
// tell a change by the items' kinds and sizes, never by reading their text.
//
// Any thread; pure functions over the state record the panel keeps.
// Nothing fails: indices past the end and empty transcripts give empty
// lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_panel/transcript/activity_units.hpp"
#include "run/live_session.hpp"

namespace mossvane {

enum class RowKind : std::uint64_t {
  UserPrompt = 0,
  Notice = 1,
  Reasoning = 2,
  AssistantReply = 3,
  Error = 4,
  SingleTool = 5,
  ToolGroup = 6,
};

// `start` is the item; a tool group spans `start` up to (not including)
// `end`, which means nothing for the other kinds.
struct RowPlanEntry {
  RowKind kind = RowKind::UserPrompt;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool operator==(const RowPlanEntry&) const = default;
};

struct RecapRow {
  std::uint8_t source = 0;  // 0 the live transcript, 1 the folded turns
  std::uint64_t index = 0;
  std::string prompt_line;
  std::string reply_line;
  std::uint64_t reply_count = 0;
  bool operator==(const RecapRow&) const = default;
};

// What the last item looks like, as far as the plan cares.
struct LastItemSignature {
  std::uint64_t index = 0;
  TurnRole kind = TurnRole::User;
  bool visible = false;
  std::uint8_t activity = 0;  // tool activity kind + 1; 0 for other items
  // Whether the answer just before the notes that end the transcript is
  // visible: a run's reply opened before its start notes takes its first
  // words behind them, and is drawn from then on.
  bool reply_behind_notes = false;
  bool operator==(const LastItemSignature&) const = default;
};

struct PlanSignature {
  std::uint64_t count = 0;
  std::uint64_t start = 0;
  bool show_all = false;
  std::optional<LastItemSignature> last;
  bool operator==(const PlanSignature&) const = default;
};

struct RecapSignature {
  std::string conversation;
  std::uint64_t live_count = 0;
  std::uint64_t live_shape = 0;
  std::uint64_t archived_count = 0;
  std::uint64_t archived_shape = 0;
  bool operator==(const RecapSignature&) const = default;
};

// Kept by the panel across frames; both lists start empty and invalid.
struct TranscriptPlan {
  std::vector<RowPlanEntry> row_plan;
  std::uint64_t hidden_units = 0;
  std::uint64_t plan_generation = 0;
  std::uint64_t visible_units = 0;
  std::uint64_t visible_units_count = 0;
  std::uint64_t plan_start_index = 0;
  std::optional<PlanSignature> plan_signature;

  std::vector<RecapRow> recap_rows;
  std::optional<RecapSignature> recap_signature;
  std::uint64_t recap_generation = 0;
  std::optional<std::size_t> selected_recap_row;
};

// The plan keeps the newest 60 units once a conversation reaches 77.
inline constexpr std::uint64_t kPlannedUnits = 60;
inline constexpr std::uint64_t kWholePlanBelow = 77;

// Whitespace runs collapsed and cut to n characters; "Attached material"
// for a prompt of images or documents only.
std::string prompt_preview_line(const TranscriptItem& item, std::size_t n);

// SipHash-1-3 (zero key) over the count, then per item its kind, its text
// and 0xFF, its image count and its document count.
std::uint64_t transcript_fingerprint(const std::vector<TranscriptItem>& items);
std::uint64_t transcript_fingerprint(const std::deque<TranscriptItem>& items);

// Visible units of the first `count` items.
std::uint64_t count_visible_units(const std::vector<TranscriptItem>& items, std::size_t count);

// A key of the items' kinds, text sizes and attachment counts, in order: it
// changes whenever an item is added, removed or streams, without reading
// any text.
std::uint64_t transcript_shape(const std::vector<TranscriptItem>& items);
std::uint64_t transcript_shape(const std::deque<TranscriptItem>& items);

// Rebuilds the recap rows when another conversation (by its key) is in
// front or either list changed shape (folded turns first). Called only while
// the recap is shown.
void update_recap_rows(TranscriptPlan& plan, std::string_view conversation,
                       const std::deque<TranscriptItem>& archived, const std::vector<TranscriptItem>& live);
// Rebuilds the row plan when its signature changed.
void update_row_plan(TranscriptPlan& plan, const std::vector<TranscriptItem>& items, bool show_all);

}  // namespace mossvane
