// The focus view's arithmetic: the vocabulary of finished tool work (the
// phase and recap kind of a tool name, its past-tense label, the summary row
// of a stretch of calls), the rows the focus view draws (prompts, replies,
// activity rows, notices, consultations) kept per transcript revision and
// width with their measured heights, the compact Edited, Ran and Read row
// of one call, the count and glow of a focus group that gains actions, a
// timeline row's place in its segment, the focus glow as shapes, the hook
// outcome's words and colours, and the files-touched card's names.
//
// Any thread; pure functions over the records passed in (the group's growth
// takes its clock as a value). Nothing fails: ranges outside the transcript
// are clamped, empty input gives empty output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/live_session.hpp"
#include "theme/colour.hpp"
#include "widgets/geometry.hpp"
#include "widgets/panel_text.hpp"

namespace mossvane {

// ---- activity vocabulary ------------------------------------------------------------

enum class ActivityPhase : std::uint8_t { Files, Context, Checks, Plan, Specialist, Action };
enum class RecapKind : std::uint8_t { Edit, Read, Command, Other };

ActivityPhase tool_activity_phase(std::string_view tool);
RecapKind tool_recap_kind(std::string_view tool);
// "Updated project files", "Reviewed project context", ...
std::string_view tool_phase_done_label(std::string_view tool);
// The past-tense phrase of a tool in a compact row (its done label).
inline std::string_view tool_activity_phrase(std::string_view tool) { return tool_phase_done_label(tool); }
// What a call that did not do its work tried, for its failed row
// ("Failed mission completion"): never a phrase that says it was done.
std::string_view tool_phase_tried_label(std::string_view tool);

// One summary row for the tool calls of a stretch of the transcript.
struct ActivityRow {
  std::string label;
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t tool_count = 0;
  bool needs_attention = false;
  bool operator==(const ActivityRow&) const = default;
};
// Whether a finished call ended badly: the call failed, or it ran a shell
// command that exited with another status than 0 (the call itself
// succeeds: it reported the exit).
bool call_failed(const TranscriptItem& item);
// Whether a call counts in an activity row: finished, with its details,
// not a delegation nor a tool load.
bool counts_as_activity(const TranscriptItem& item);
// Appends at most one row for items [start, end) (clamped to the
// transcript); nothing when no call there counts.
void push_activity_row(std::vector<ActivityRow>& rows, const std::vector<TranscriptItem>& items,
                       std::size_t start, std::size_t end);

// ---- focus rows ------------------------------------------------------------------------

enum class FocusRowKind : std::uint8_t { User, Assistant, Activity, Notice, Delegate };
struct FocusRow {
  FocusRowKind kind = FocusRowKind::User;
  std::size_t index = 0;  // the item (the range's start for an activity row)
  ActivityRow activity;   // an activity row's summary
  bool operator==(const FocusRow&) const = default;
};

// Whether a note stays out of the focus view (nudges, recall and context
// lines, hook chatter of a finished run, blank notes).
bool focus_skips_note(const TranscriptItem& item);
std::vector<FocusRow> build_focus_rows(const std::vector<TranscriptItem>& items);

// The rows kept across frames, rebuilt only when the transcript changed
// (it says where) and then only from the last row before the first item
// that changed (with the heights and offsets of the rows before it kept),
// with the heights of drawn rows (kept by the row's first item and kind
// while the width holds; dropped when it changes by more than a point or
// the text style changes).
struct FocusRowsCache {
  // The transcript as the rows were last built from it.
  std::optional<TranscriptStamp> seen;
  std::vector<FocusRow> rows;
  // Per row whether it is a prompt.
  std::vector<bool> prompt_rows;
  std::uint64_t builds = 0;
  float width = 0;
  std::uint64_t text_key = 0;
  std::map<std::uint64_t, float> measured;
  // The drawn height of a reply still being revealed, by row key: a better
  // guess than an estimate while its text grows and the rows are rebuilt.
  std::map<std::uint64_t, float> held;
  std::vector<float> heights;
  std::vector<float> offsets;
};
// The rows of this frame, rebuilt when the transcript changed. A bare
// vector of items says nothing of what changed: it is not taken.
const std::vector<FocusRow>& focus_rows(FocusRowsCache& cache, const Transcript& items);
const std::vector<FocusRow>& focus_rows(FocusRowsCache& cache,
                                        const std::vector<TranscriptItem>& items) = delete;
// The row's height key: first item and kind.
std::uint64_t focus_row_key(const FocusRow& row);
float estimate_focus_row_height(const FocusRow& row, const std::vector<TranscriptItem>& items, float width);
// Heights and offsets of this frame at `width` (measurements reused).
void prepare_focus_layout(FocusRowsCache& cache, const std::vector<TranscriptItem>& items, float width,
                          std::uint64_t text_key);
// A drawn row's height; true when it moved by more than half a point.
bool record_focus_row_height(FocusRowsCache& cache, std::size_t row, float measured);
// The height of the row whose reply is still being revealed, for this
// layout only: the content ends where the drawn text ends, and no height of
// an unfinished text is kept for later.
bool hold_focus_row_height(FocusRowsCache& cache, std::size_t row, float measured);

// ---- compact tool rows ---------------------------------------------------------------------

enum class ToolRowKind : std::uint8_t { Edit, Read, Shell, Other };
ToolRowKind tool_row_kind(std::string_view tool);
// 1 pencil, 4 page, 2 bolt, 3 ring and dot.
std::uint8_t tool_row_glyph(ToolRowKind kind);

// The path a "Read", "Edit", "Write" or "MultiEdit" title names: the rest
// after the first word, cut at the first " (".
std::optional<std::string> edit_title_path(std::string_view title);
// The path an Edit, Write, MultiEdit or Read call names: its arguments,
// else its summary title.
std::optional<std::string> tool_file_path(const TurnTool& tool);
// The last component of that path (the whole path when it ends in a
// separator).
std::optional<std::string> edit_file_name(const TurnTool& tool);
// The key of a row's open state: the call's id, else the hash of its name,
// summary and result.
std::string focus_action_key(const TurnTool& tool);

struct CompactRowModel {
  ToolRowKind kind = ToolRowKind::Other;
  bool has_result = false;
  std::string verb;
  std::string target;
  std::uint64_t added = 0;
  std::uint64_t removed = 0;
  bool underline = false;
  bool failed = false;
  // The call was denied, refused or failed before doing its work: the row
  // opens to the result's text (the error), not to a diff or output.
  bool error_body = false;
};
// The row of one call; an open edit row leaves its name and counts to the
// body ("file", no counts).
CompactRowModel compact_row_model(const TranscriptItem& item, bool open);

// An edit body's lines: the result's lines without a leading sentence, the
// first 200 shown and how many more there are.
struct EditBodyLines {
  std::vector<std::string_view> lines;
  std::size_t hidden = 0;
};
EditBodyLines edit_body_lines(std::string_view result);

// ---- focus group growth --------------------------------------------------------------------

// What a group remembers between frames (by its first item).
struct FocusGroupMemory {
  std::uint64_t count = 0;
  std::optional<double> bump_at;
  std::uint64_t delta = 0;
};
struct FocusGroupLook {
  std::uint64_t shown = 0;
  std::uint64_t delta = 0;  // the green "+<delta>", 0 for none
  float glow = 0;
  float progress = 0;
  bool animating = false;  // ask for the next frame
  bool green_count = false;
};
// Counted calls of a group: finished, with details, not a tool load.
std::size_t focus_group_calls(const std::vector<TranscriptItem>& items, std::size_t start, std::size_t end);
// One frame of the group with n actions at `now`: records a growth of a
// group already seen, then the count, delta and glow to draw.
FocusGroupLook step_focus_group(FocusGroupMemory& memory, std::uint64_t n, double now, bool static_counts);
// Points the count area keeps at the right of the header.
inline float focus_count_reserve(std::uint64_t delta) { return delta != 0 ? 118.0f : 86.0f; }
// "1 action", "<n> actions".
std::string focus_action_count(std::uint64_t shown);
// The group's glyph: 1 pencil when any call edits, else 2 bolt for a shell
// call, else 4 page for a read, else 3.
std::uint8_t focus_group_glyph(const std::vector<TranscriptItem>& items, std::size_t start, std::size_t end);

// ---- timeline rows -----------------------------------------------------------------------------

struct TimelineRowPosition {
  bool is_first = false;
  bool ends_segment = false;
  bool operator==(const TimelineRowPosition&) const = default;
};
// `prompt_rows[i]`: whether row i is a prompt row; `i` must be a row.
TimelineRowPosition timeline_row_position(const std::vector<bool>& prompt_rows, std::size_t i,
                                          bool live_row_follows);

// "older history collapsed: <k> of <n> timeline steps" or "showing all <n>
// timeline steps".
std::string timeline_collapse_text(std::uint64_t hidden, std::uint64_t total, bool show_all);

// One shape of the focus glow: a rectangle filled or stroked in the colour
// scaled by `strength`.
struct GlowShape {
  Rect rect;
  float radius = 0;
  float strength = 0;
  float stroke = 0;  // 0: filled
};
// The glow round `r` at emphasis x (1 just focused); none at x ≤ 0.001.
std::vector<GlowShape> focus_glow_shapes(const Rect& r, float x);

// ---- hook outcomes ------------------------------------------------------------------------------

std::string_view hook_status_label(HookStatus status);
Rgba hook_status_colour(HookStatus status);
// The row's frame stroke: the colour's channels × 0.55, alpha 140.
Rgba hook_frame_stroke(Rgba colour);

// ---- files touched -------------------------------------------------------------------------------

// floor(0.55 × width / 7.5) within 10..36 characters.
std::size_t files_touched_name_limit(float card_width);
// The part after the last "/" or "\" cut in the middle to `limit`.
std::string files_touched_name(std::string_view path, std::size_t limit);
// The files edited from the prompt before `index` up to it, in the order
// they were first edited.
std::vector<EditTallyEntry> run_touched_files(const std::vector<TranscriptItem>& items, std::size_t index);

}  // namespace mossvane
