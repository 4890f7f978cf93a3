// The Agent Command Center's live rows: every conversation of the
// workspace and every in-flight mission of the active campaign, grouped by
// what each needs from the operator (needs input, working, ready for
// review, idle), and what a click on a row does (a background conversation
// comes to the front; a mission opens on the board and the window closes).
//
// Interface thread; rows are rebuilt each frame from the panel and the
// quest records the window holds. Pure except `apply_command_center_click`.
// Nothing fails: what cannot be found leaves a field empty.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "brain/quest.hpp"
#include "theme/colour.hpp"

namespace mossvane {

inline constexpr std::size_t kRowActivityChars = 96;

enum class RowCategory : std::uint8_t { NeedsInput = 0, Working = 1, ReadyForReview = 2, Idle = 3 };
inline constexpr RowCategory kRowCategories[] = {RowCategory::NeedsInput, RowCategory::Working,
                                                 RowCategory::ReadyForReview, RowCategory::Idle};

std::string_view row_category_heading(RowCategory category);
Rgba row_category_colour(RowCategory category);

struct RowTarget {
  enum class Kind : std::uint8_t { Focused, Fleet, Mission };
  Kind kind = Kind::Focused;
  std::size_t index = 0;   // Fleet: the background conversation
  std::string mission_id;  // Mission: the quest id
  bool operator==(const RowTarget&) const = default;
};

struct SessionRow {
  std::string title;
  std::string activity;
  std::string subtitle;
  std::optional<std::string> agent_id;
  std::optional<std::string> elapsed;
  std::optional<std::string> model;
  RowTarget target;
  std::optional<std::uint32_t> level;
  // The pinned agent's role ("Auditor"), shown as a pill beside its level.
  std::optional<std::string> tag;
  RowCategory category = RowCategory::Idle;
};

// Whether the conversation's last finished run edited a file: the tool
// items between its last run summary and the user turn before it.
bool last_run_edited_files(const LiveSession& session);

// The model text shown for a conversation: its model label, or the text
// after " · " when an icon glyph leads it; none when empty.
std::optional<std::string> display_model_label(const LiveSession& session);

SessionRow build_session_row(const AgentPanel& panel, std::string label, const LiveSession& session,
                             RowTarget target, double now);

// The foreground conversation, the background ones in order, then the
// active campaign's missions that are in flight, waiting to merge back or
// in review (`quests`: the store's records, null when there is no store).
std::vector<SessionRow> build_command_center_rows(const AgentPanel& panel, const std::vector<Quest>* quests,
                                                  double now);

// A click on a row: a background conversation swaps with the foreground
// one; a mission opens on the board and closes the window.
void apply_command_center_click(AgentPanel& panel, const RowTarget& target);

}  // namespace mossvane
