// The Change Review pane: the list of all changes, the clean view, the
// "Not a git repository" notice, and the focused file's diff with its
// change navigator and virtualised rows. Read-only: nothing here stages,
// discards or commits.
//
// Interface thread, inside an ImGui window. Never fails: a diff that could
// not be made shows its reason.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "editor/highlight_languages.hpp"
#include "platform/frame_input.hpp"
#include "source_control/source_control.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

inline constexpr float kDiffRowHeight = 18.0f;

// One diff line with its number gutter; `spans` are character ranges of
// `text`. Allocates one row.
WidgetResponse paint_diff_line(std::optional<std::uint32_t> old_number, std::optional<std::uint32_t> new_number,
                               char marker, std::string_view text,
                               const std::vector<editor::HighlightSpan>* spans, DiffLineKind kind, bool current);
struct HunkHeaderRow {
  Rect rect;
  float title_end = 0;  // from the row's left edge
};
HunkHeaderRow paint_hunk_header(std::string_view title, bool interactive);

// The rows [first, end) of the focused diff.
void show_diff_rows(SourceControlState& state, std::size_t first, std::size_t end);
void show_change_navigator(SourceControlState& state);
void large_diff_notice(std::size_t shown, std::size_t total, std::string_view explanation, bool* show_full);

// The sidebar's row of review notes: "Review", the "Ask AI" menu, the
// count of notes, "Send notes" and "Clear".
void show_review_notes_row(SourceControlState& state, ScmServices& services, bool has_changes,
                           const GitStatusSnapshot& snapshot, std::size_t notes);

// The pane for one frame; `input` is the frame's key list (Alt+↑/↓).
void show_change_review(SourceControlState& state, ScmServices& services, const FrameInputList* input);

}  // namespace mossvane
