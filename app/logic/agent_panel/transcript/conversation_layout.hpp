// The arithmetic of the conversation view: text sizes from the chat font
// setting, resolving planned rows against the transcript, height estimates
// of rows not yet measured, prefix sums of row heights, the layout cache
// kept across frames (measured heights by absolute row index), the window
// of rows that are laid out, and the scroll correction that keeps the rows
// in view still when a row above them changes height. Also the transcript
// area's reveal pacing, highlight fade and jump button rule, and the path a
// file link in the transcript may open.
//
// Any thread; pure functions over the records passed in. Nothing fails:
// rows that no longer resolve are estimated at 24 points, paths that leave
// the workspace are refused.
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
#include "agent_panel/transcript/focus_rows.hpp"
#include "agent_panel/transcript/row_plan.hpp"
#include "run/live_session.hpp"

namespace mossvane {

// ---- text sizes --------------------------------------------------------------------

struct ChatFontSizes {
  float small = 10;
  float body = 12;
  float monospace = 12;
  float button = 12;
  float heading = 17;
  bool operator==(const ChatFontSizes&) const = default;
};
// The setting clamped to 10..18 (12 when not finite).
ChatFontSizes chat_font_sizes(float setting);

// ---- rows ------------------------------------------------------------------------------

// A planned row looked up in the transcript. A tool group carries its item
// range and kind (`item` is its first item, null for an empty range).
struct ResolvedRow {
  bool resolved = false;
  RowKind kind = RowKind::UserPrompt;
  const TranscriptItem* item = nullptr;
  std::size_t start = 0;
  std::size_t end = 0;
  ActivityKind activity = ActivityKind::Other;
};
ResolvedRow resolve_row(const RowPlanEntry& entry, const std::vector<TranscriptItem>& items);

// Lines of a text at a width: each line ceil(chars / max(width / 8, 30)),
// at least 1, and at least 1 in all.
std::uint64_t estimated_lines(std::string_view text, float width);
// Whether a single tool card starts open: failed, a running Delegate call,
// or an Edit, Write or Bash call.
bool single_tool_card_open(const TranscriptItem& item);
float estimate_row_height(const ResolvedRow& row, const std::vector<TranscriptItem>& items, float width);

// n + 1 offsets, each row counted at least 1 point high.
std::vector<float> row_height_prefix_sums(const std::vector<float>& heights);

// ---- layout cache ---------------------------------------------------------------------

struct LayoutKey {
  std::uint64_t hidden_units = 0;
  std::uint64_t rows = 0;
  std::int64_t width_points = 0;
  bool operator==(const LayoutKey&) const = default;
};

// Kept by the panel across frames. Heights are keyed by absolute row index
// (position in the plan + hidden units), so folding earlier rows away keeps
// them.
struct ConversationLayout {
  float cached_width = 0;
  // The text style (font and size) the heights were measured in.
  std::uint64_t text_key = 0;
  std::map<std::uint64_t, float> row_height_cache;
  std::vector<float> row_heights;
  std::vector<float> row_offsets;
  std::optional<LayoutKey> layout_key;
};

// The transcript view's state the agent panel keeps: the row plan and recap
// rows, the layout cache, the recap display switch and whether the main
// channel's intro card was dismissed.
// Whether the transcript keeps to its end: a prompt the operator sends
// brings the view down and it follows the turn that answers it, until the
// operator scrolls up during that turn; a view already at the end follows.
struct TurnFollow {
  std::size_t seen_items = 0;
  bool following = false;
  float last_scroll = 0;
  // The item count at which the view last stopped short of the end to keep
  // a finished reply in sight (once per change of the conversation).
  std::optional<std::size_t> held_at;
};
// Where a view that goes to the end stops instead, once a run has ended:
// when what came after the last reply (the run's cards) would leave the
// reply less than a third of the view, the reply's end stands two thirds
// down and the rest waits below (the jump button shows it); none to go to
// the end as usual. `bottom` is the scroll offset of the end.
std::optional<float> held_scroll(const TurnFollow& follow, std::size_t items, bool running,
                                 std::optional<float> reply_bottom, float bottom, float viewport);
// One frame: `items` as they are now, `scroll` the view's offset before
// any scroll of this frame is applied. True when the view goes to the end.
bool follow_turn(TurnFollow& follow, const std::vector<TranscriptItem>& items, float scroll, bool at_bottom);
// The jump to the latest message: the view goes to the end and keeps to
// it while the rows it comes to are measured (their heights were guesses,
// and a card may grow after it is laid out), until the operator scrolls
// up; the finished reply is not held in sight against it.
void follow_to_end(TurnFollow& follow, std::size_t items);

struct TranscriptViewState {
  TranscriptPlan plan;
  ConversationLayout layout;
  bool recap = false;
  // The focus view (runs of tool activity folded into groups) rather than
  // the full timeline; the recap shows over either.
  bool focus_view = true;
  FocusRowsCache focus_rows;
  bool intro_dismissed = false;
  // A scroll offset to apply once (a correction, or the jump to the end).
  std::optional<float> pending_scroll;
  TurnFollow follow;
  // The strip under the conversation that holds the jump button was kept
  // in the last frame: the rows end above it, so the button never stands
  // over their text.
  bool jump_strip = false;
};

// The width check and the heights of this frame: a width change of more
// than a point, or another `text_key` (the text's font and size), drops
// every measurement; otherwise the heights are reused while the key holds,
// else rebuilt from measurements and estimates.
void prepare_layout(ConversationLayout& layout, const std::vector<RowPlanEntry>& plan,
                    std::uint64_t hidden_units, const std::vector<TranscriptItem>& items, float width,
                    std::uint64_t text_key = 0);

// The rows to lay out: [first, last] inclusive. Offsets are from the top
// of the rows; `overscan` widens the window both ways; `forced` (a row
// index) is included even when outside. Empty plans give none.
struct RowWindow {
  std::size_t first = 0;
  std::size_t last = 0;
  bool operator==(const RowWindow&) const = default;
};
std::optional<RowWindow> visible_row_window(const std::vector<float>& offsets, float top, float bottom,
                                            float overscan, std::optional<std::size_t> forced);
inline float overscan_points(bool running) { return running ? 80.0f : 800.0f; }

// A drawn row's real height (at least 1): when it differs from the kept one
// by more than half a point it replaces it and is cached; a row that began
// above the visible top adds its growth to `correction`. True when it
// changed.
bool record_row_height(ConversationLayout& layout, std::size_t row, std::uint64_t hidden_units,
                       float measured, bool above_view, float& correction);
// The same for the row whose reply is still being revealed: the layout
// takes the height it is drawn at, so the content ends where its text
// ends, but the cache keeps no height of a text that is not yet whole.
bool hold_row_height(ConversationLayout& layout, std::size_t row, float measured, bool above_view,
                     float& correction);
// After the rows are drawn: offsets rebuilt and the cache trimmed when a
// height changed; the scroll offset to apply next frame when the correction
// exceeds half a point.
std::optional<float> finish_layout(ConversationLayout& layout, bool changed, float correction, float scroll);

// ---- transcript area ---------------------------------------------------------------------

inline constexpr double kRevealCharsPerSecond = 420.0;

// One frame of the reply reveal on the conversation: true when characters
// were added (the caller counts and repaints). Ends the reveal when the
// item is gone, or fully shown with no run in progress.
bool step_reveal(LiveSession& session, double now);
// The characters of the revealed item to show (negative gives 0).
std::size_t revealed_count(const LiveSession& session);

// The highlight's fade factor at `now`; clears the targets when it ran out.
float highlight_fade(LiveSession& session, double now);
// The highlight deadline once the view drew the target.
double highlight_deadline_after_draw(const LiveSession& session, double now);

// The jump button shows when the bottom is more than 40 points away and
// the content overflows by more than 24.
bool jump_button_shown(float content_height, float viewport_height, float scroll);
float jump_target_scroll(float content_height, float viewport_height);

// A path a transcript link names, normalised and joined to the workspace;
// none when it is blank or leaves the workspace.
struct LinkTarget {
  std::optional<std::filesystem::path> path;
  bool refused = false;
};
LinkTarget transcript_link_target(const std::filesystem::path& root, std::string_view path);

}  // namespace mossvane
