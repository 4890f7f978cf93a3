// The words of the transcript's tool activity: the short activity label of
// a call (a search pattern, a path, "$ " and a command, a delegated task),
// the lenient argument reader behind it, the specialist a delegation
// addresses and its live line, the live progress phrase of the last item,
// the activity group's header, detail, duration and open default, a single
// row's open default, and the sign-in recovery card's texts.
//
// Any thread; pure functions. Nothing fails: an empty label means the row
// shows none, a role that names no roster agent gives no specialist.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_panel/transcript/activity_units.hpp"
#include "run/live_session.hpp"

namespace mossvane {

// ---- activity labels ---------------------------------------------------------------

// The string value after the first quoted `key` and a colon, escapes kept
// literal (a backslash makes the next character plain); none without a
// closing quote.
std::optional<std::string> json_string_field(std::string_view text, std::string_view key);
std::string_view strip_leading_arrow(std::string_view text);
// The role between the first arrow and the next (or the end), cut at ":",
// trimmed; "Specialist" when there is none.
std::string delegate_target_name(std::string_view title);
// "Waiting for <name>…".
std::string waiting_for_specialist_text(std::string_view title);
std::string tool_activity_label(std::string_view title);

// A tool item's title: its name and the raw arguments the model sent when
// the item kept them, else the label the run made. Delegations, hand-offs
// and the narrative product tools keep their readable label (it names the
// specialist or the note), so their titles never become JSON.
std::string tool_title(const TranscriptItem& item);
// The first word of a summary (Unicode white space separates).
std::string_view summary_title(std::string_view summary);

// The live line of a running delegation.
std::optional<std::string> delegate_live_phrase(std::string_view summary);
// What the agent is doing now, from the last item; none when an answer is
// being written or nothing is known.
std::optional<std::string> live_progress_phrase(const std::vector<TranscriptItem>& items);

// The role a "Delegate → role: task" summary names (none when blank).
std::optional<std::string> delegate_title_role(std::string_view summary);
// Whether a role names the agent: its display name, class or id, ASCII
// case ignored.
bool agent_matches_role(const Agent& agent, std::string_view role);
// The index of the first roster agent the summary's role names.
std::optional<std::size_t> parse_delegate_title(std::string_view summary, const std::vector<Agent>& roster);

// ---- single rows and groups ------------------------------------------------------------

enum class ToolStatus : std::uint8_t { Running, Succeeded, Failed };
ToolStatus tool_status(const TurnTool& tool);

// A single row with nothing stored: failed, an edit, or a running Bash or
// Delegate call opens.
bool tool_row_opens_by_default(ToolStatus status, std::string_view title);
// A row inside a group: failed, or a running Delegate call.
bool group_row_opens_by_default(ToolStatus status, std::string_view title);

std::string_view activity_header(ActivityKind kind, bool running);
// 0 magnifier, 1 pencil, 2 bolt, 3 ring and dot, 5 two rings, 6 sparkle.
std::uint8_t activity_glyph(ActivityKind kind);

// An activity group as its header shows it.
struct ActivityGroupSummary {
  std::size_t tools = 0;
  bool running = false;
  bool active = false;
  std::string header;
  std::string detail;
  std::optional<std::uint64_t> duration_ms;
  // "· <n> steps", then " · " and the duration when there is one.
  std::string meta;
};
ActivityGroupSummary summarize_activity_group(ActivityKind kind, const TranscriptItem* items,
                                              std::size_t count, bool live);
// Open while active unless the operator chose (a specialists group keeps
// the stored choice even then).
bool activity_group_open(ActivityKind kind, bool active, std::optional<bool> stored);

// ---- sign-in recovery ------------------------------------------------------------------

struct RecoveryTexts {
  std::string_view key;
  std::string_view title;
  std::string_view explanation;
  std::string_view button;
  std::uint8_t action = 0;  // 2 × kind + 1
};
RecoveryTexts recovery_texts(AuthRecovery kind);

}  // namespace mossvane
