// The Change Review list's file cards: one collapsible card per changed
// file whose expanded body is a short read-only preview of the file's diff,
// computed on a job and kept in the panel's diff cache, with a button that
// focuses the file in the full diff view. Also the small line-count chip
// that other panels show for a changed file.
//
// Interface thread, inside an ImGui window. Never fails: a preview that
// could not be made shows its reason.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "source_control/review_list.hpp"
#include "source_control/source_control.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

inline constexpr std::size_t kInlinePreviewRows = 700;
inline constexpr float kInlinePreviewHeight = 420.0f;
inline constexpr float kInlinePreviewMinWidth = 480.0f;

// One card per entry, in order, each followed by 6 points of space.
void show_change_review_file_list(SourceControlState& state, ScmServices& services,
                                  const std::vector<ReviewListEntry>& entries);
// One card's header and, when expanded, its preview; expanding asks for the
// preview's diff once (a cached one is only touched).
void show_change_review_file_card(SourceControlState& state, ScmServices& services,
                                  const ReviewListEntry& entry);
// The first `shown` rows of a loaded preview, without navigation marks or
// review buttons.
void show_inline_preview_rows(const DiffLoaded& diff, std::size_t shown);

// A small button of a changed file's added (green) or deleted (violet)
// line count; the caller opens the file's diff on a click.
WidgetResponse diff_count_chip(std::string_view label, bool added);

}  // namespace mossvane
