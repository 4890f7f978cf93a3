// The changed-file sections of the Source Control sidebar: the section
// header with its count and Stage all or Unstage all, the virtualised rows
// (status letter, name, folder, rename source, review marks), each row's
// Stage or Unstage and discard-type buttons, and the confirmation card a
// destructive action waits in. Every git action is a job; the rows never
// change the lists themselves, the next snapshot does.
//
// Interface thread, inside an ImGui window. Never fails; without a
// workspace root the buttons start nothing.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "source_control/scm_rules.hpp"
#include "source_control/source_control.hpp"

namespace mossvane {

inline constexpr float kChangeRowHeight = 28.0f;
// A row in a pane too narrow to show a file name beside the row's buttons
// takes two lines: the name across the whole row, then its folder and the
// buttons.
inline constexpr float kTwoLineChangeRowHeight = 48.0f;
// The height of a row `width` wide.
float change_row_height(float width);
inline constexpr std::size_t kChangeSectionRows = 240;

// One section (nothing for an empty list): a header, up to 240 rows (all
// once the key is in `expanded_sections`) in a scroll area of at most 420
// points, and "Show N more ..." when rows are held back.
void show_change_section(SourceControlState& state, ScmServices& services, std::string_view title,
                         const std::vector<GitStatusEntry>& entries, ChangeSection key);

void show_changed_section_header(std::string_view title, ChangeSection kind,
                                 const std::vector<GitStatusEntry>& entries, SourceControlState& state,
                                 ScmServices& services);
// Rows [first, end) of `entries`, each `row_height` high (one of the two
// above); ids come from the row's index. Hovered, a row that could not
// show all of its path shows it whole.
void show_changed_file_rows(std::size_t first, std::size_t end, ChangeSection kind,
                            const std::vector<GitStatusEntry>& entries, SourceControlState& state,
                            ScmServices& services, float row_height = kChangeRowHeight);

// What a row's right-hand part needs.
struct ChangeRow {
  ChangeSection kind = ChangeSection::Changes;
  const GitStatusEntry* entry = nullptr;
  char letter = '.';
  RowReviewMark mark;
  float right = 0;     // the row's right edge (screen x)
  float centre_y = 0;  // the row's vertical centre (screen y)
};
// The buttons and marks, right to left from `row.right`; returns the x
// where they begin.
float show_changed_file_row_actions(const ChangeRow& row, SourceControlState& state, ScmServices& services);

// The confirmation card of `pending_file_action` (nothing when none).
void show_pending_file_action(SourceControlState& state, ScmServices& services);

}  // namespace mossvane
