/*
 * Draws a section of changed files as ImGui widgets and turns clicks into git jobs or a file
 * review. show_change_section picks the number and height of the rows, then a list clipper calls
 * show_changed_file_rows for the visible range; a row first submits its buttons through
 * show_changed_file_row_actions, whose returned x bounds the text. Stage and unstage start at
 * once, while a discard waits in the shared SourceControlState until show_pending_file_action gets
 * a confirmation.
 */
#include "source_control/change_rows.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "source_control/scm_painters.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

constexpr float kSectionMaxHeight = 420.0f;
constexpr float kSmallTextSize = 12.0f;

// Clears the banners before a row or header starts a job; false without a
// workspace root (nothing starts then).
bool ready_for_job(SourceControlState& state) {
  // Callers test the click first: this call has side effects, and run on every frame it would wipe
  // an error before anyone could read it.
  if (!state.workspace_root) return false;
  state.error.reset();
  state.notice.reset();
  return true;
}

// Names the last submitted ImGui item, so it must directly follow the widget it describes. The
// side word tells apart the two rows of a file that is both staged and changed.
void probe_row_item(std::string_view what, ChangeSection kind, std::string_view path) {
  if (!item_probe_on()) return;
  probe_last_item(std::string(what) + " " + std::string(section_side_word(kind)) + " " + std::string(path));
}

// A small framed word of the review mark's colour, at (x right edge, centre y).
float paint_mark_badge(ImDrawList& dl, ReviewMark mark, float right, float centre_y) {
  const Rgba c = review_mark_color(mark);
  const std::string_view word = mark == ReviewMark::Approved ? "approved" : "rejected";
  const ImVec2 e = text_extent(scm_text_font(), kSmallTextSize, word);
  const ImVec2 max(right, centre_y + (e.y + 2) / 2);
  // The box is the text plus 5 points on each side and 1 above and below: a 50-point word with its
  // right edge at 250 gives a box from 190 and text at 195.
  const ImVec2 min(right - e.x - 10, centre_y - (e.y + 2) / 2);
  dl.AddRectFilled(min, max, im_colour(at_alpha(c, 41)), 4.0f);
  dl.AddRect(min, max, im_colour(at_alpha(c, 140)), 4.0f, 0, 1.0f);
  dl.AddText(scm_text_font(), kSmallTextSize, ImVec2(min.x + 5, min.y + 1), im_colour(c), word.data(),
             word.data() + word.size());
  return min.x;
}

// The least room a file name keeps beside the row's buttons before the
// row takes two lines.
constexpr float kLeastNameRoom = 120.0f;
// What a one-line row spends besides the name: the margins, the letter and
// the two buttons with their gaps.
constexpr float kOneLineRowSpent = 6 + 10 + 3 + 6 + 4 + 20 + 2 + 20;

}  // namespace

// The fixed parts add up to 71 points, so the limit is a width of 191: at 190 the name would get
// 119 points and the row takes two lines, at 191 it gets 120 and stays on one.
float change_row_height(float width) {
  return width - kOneLineRowSpent < kLeastNameRoom ? kTwoLineChangeRowHeight : kChangeRowHeight;
}

// The click is acted on after PopID, so the job starts with the id stack balanced. The job gets
// the path of every entry, also of rows held back by the row cap; a rename's old path is not sent.
void show_changed_section_header(std::string_view title, ChangeSection kind,
                                 const std::vector<GitStatusEntry>& entries, SourceControlState& state,
                                 ScmServices& services) {
  ImGui::PushID(static_cast<int>(kind));
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(title.data(), title.data() + title.size());
  probe_text("Section", title);
  ImGui::SameLine();
  const bool unstage = kind == ChangeSection::Staged;
  bool clicked = false;
  if (unstage) {
    clicked = scm_icon_button("##unstage_all", scm_icon::kMinus, "Unstage all");
    probe_text("Unstage all", title);
  } else {
    clicked = scm_text_button("##stage_all", "+", "Stage all");
    probe_text("Stage all", title);
  }
  ImGui::SameLine();
  const std::string count = std::to_string(entries.size());
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(count.c_str());
  ImGui::PopID();
  if (!clicked || !ready_for_job(state)) return;
  std::vector<std::string> paths;
  paths.reserve(entries.size());
  for (const GitStatusEntry& e : entries) paths.push_back(e.path);
  if (unstage) {
    start_unstage_paths(state, services, std::move(paths));
  } else {
    start_stage_paths(state, services, std::move(paths));
  }
}

// Works leftwards with x as the free edge: with row.right at 300 the first button stands at 276
// and the discard button at 254; a staged row has no discard and stops at 276. Marks follow
// further left. The cursor is left moved, so the caller must place it again.
float show_changed_file_row_actions(const ChangeRow& row, SourceControlState& state, ScmServices& services) {
  constexpr float kButton = 20.0f;
  float x = row.right - 4;
  const float top = row.centre_y - kButton / 2;
  const std::string& path = row.entry->path;

  x -= kButton;
  ImGui::SetCursorScreenPos(ImVec2(x, top));
  if (row.kind == ChangeSection::Staged) {
    const bool clicked = scm_icon_button("##unstage", scm_icon::kMinus, "Unstage");
    probe_row_item("Unstage", row.kind, path);
    if (clicked && ready_for_job(state)) start_unstage_paths(state, services, {path});
  } else {
    const bool clicked = scm_icon_button("##stage", scm_icon::kPlus, "Stage");
    probe_row_item("Stage", row.kind, path);
    if (clicked && ready_for_job(state)) start_stage_paths(state, services, {path});

    const DiscardChoice choice = discard_choice(row.kind, *row.entry, row.letter);
    x -= kButton + 2;
    ImGui::SetCursorScreenPos(ImVec2(x, top));
    // The hover text is a literal of the rules, so it ends in a terminator.
    const bool discard = scm_icon_button("##discard", scm_icon::kX, choice.hover.data());
    probe_row_item("Discard", row.kind, path);
    // Only stores the request; nothing is discarded until the card is confirmed. There is a single
    // slot, so a later click replaces an earlier request.
    if (discard) state.pending_file_action = PendingFileAction{path, row.entry->orig_path, choice.kind};
  }

  ImDrawList& dl = *ImGui::GetWindowDrawList();
  if (row.mark.badge) x = paint_mark_badge(dl, *row.mark.badge, x - 4, row.centre_y);
  if (row.mark.comment) {
    const std::string_view word = "comment";
    const ImVec2 e = text_extent(scm_text_font(), kSmallTextSize, word);
    x -= e.x + 6;
    dl.AddText(scm_text_font(), kSmallTextSize, ImVec2(x, row.centre_y - e.y / 2), im_colour(kScmTeal),
               word.data(), word.data() + word.size());
  }
  return x;
}

// Entries are held by reference until their row ends, past the point where a button may have
// started a job, so the list must not change during this call.
void show_changed_file_rows(std::size_t first, std::size_t end, ChangeSection kind,
                            const std::vector<GitStatusEntry>& entries, SourceControlState& state,
                            ScmServices& services, float row_height) {
  const ChromeColours& colours = widget_colours();
  const bool two_lines = row_height > kChangeRowHeight;
  end = std::min(end, entries.size());
  for (std::size_t i = first; i < end; ++i) {
    const GitStatusEntry& entry = entries[i];
    ImGui::PushID(static_cast<int>(i));
    const char letter = section_row_letter(kind, entry);
    const Rgba letter_colour = git_status_color(letter);
    const PathParts parts = split_row_path(entry.path);

    const ImVec2 min = ImGui::GetCursorScreenPos();
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const ImVec2 max(min.x + width, min.y + row_height);
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    // The row's own buttons are submitted first and so take the pointer
    // over the row; the row itself then needs no overlap rule, which would
    // drop a press whose frame is the first with the pointer over the row.
    // They are painted above its fill.
    ImDrawListSplitter layers;
    // Channel 1 holds the buttons and texts, channel 0 the fill. The fill depends on the hover
    // state, known only after the buttons are drawn, and Merge puts it underneath.
    layers.Split(&dl, 2);
    layers.SetCurrentChannel(&dl, 1);
    ChangeRow row;
    row.kind = kind;
    row.entry = &entry;
    row.letter = letter;
    row.mark = row_review_mark(state.file_review_notes, kind, entry.path);
    row.right = max.x;
    // On two lines the buttons stand on the second, beside the folder.
    row.centre_y = two_lines ? max.y - kChangeRowHeight / 2 + 2 : (min.y + max.y) / 2;
    const float actions_left = show_changed_file_row_actions(row, state, services);

    ImGui::SetCursorScreenPos(min);
    const bool clicked = ImGui::InvisibleButton("##row", ImVec2(width, row_height));
    const bool hovered = ImGui::IsItemHovered();
    probe_row_item("Row", kind, entry.path);
    // Where the row item left the cursor: one row height plus the item spacing further down, the
    // step the clipper counts with.
    const ImVec2 after = ImGui::GetCursorScreenPos();

    layers.SetCurrentChannel(&dl, 0);
    // All three tests are needed: one file may have a staged and an unstaged row, and a commit's
    // diff may have the same path in focus.
    const bool selected = state.focus && state.focus->path == entry.path &&
                          state.focus->staged == (kind == ChangeSection::Staged) && !state.focus->commit;
    if (selected) {
      dl.AddRectFilled(min, max, im_colour(at_alpha(letter_colour, 41)), 4.0f);
      dl.AddRect(min, max, im_colour(at_alpha(letter_colour, 166)), 4.0f, 0, 1.0f);
    } else if (hovered) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      dl.AddRectFilled(min, max, im_colour(scale_color(colours.selection_fill, 0.22f)), 4.0f);
    }
    layers.SetCurrentChannel(&dl, 1);

    // The texts, as plain text: names may hold anything.
    // The file name first: what does not fit after it is cut, the folder
    // before the name.
    const float text_size = ImGui::GetFontSize();
    const float limit = actions_left - 6;
    const float name_centre = two_lines ? min.y + kChangeRowHeight / 2 - 2 : row.centre_y;
    const float name_limit = two_lines ? max.x - 6 : limit;
    const float text_y = name_centre - text_size / 2;
    const float small_y = row.centre_y - kSmallTextSize / 2;
    // On two lines the name has the first line to itself; the letter
    // starts the second, before the folder.
    float x = min.x + 6;
    const char letter_text[2] = {letter, '\0'};
    const float letter_end =
        paint_clipped_text(dl, scm_mono_font(), text_size,
                           ImVec2(x, two_lines ? row.centre_y - text_size / 2 : text_y), letter_colour,
                           letter_text, two_lines ? limit : name_limit);
    if (!two_lines) x = letter_end + 3;
    const float name_x = x;
    x = paint_clipped_text(dl, scm_text_font(), text_size, ImVec2(x, text_y), colours.strong_text, parts.name,
                           name_limit);
    // The painter returns where the text ended, so a name of 80 points starting at 20 is whole if
    // it ended at 99.5 or later; the half point absorbs rounding.
    bool whole = x >= name_x + text_extent(scm_text_font(), text_size, parts.name).x - 0.5f;
    // On two lines the folder starts the second line, under the name.
    float small_x = two_lines ? letter_end - 3 : x;
    const auto small_text = [&](std::string_view text) {
      const float at = small_x + 6;
      small_x = paint_clipped_text(dl, scm_text_font(), kSmallTextSize, ImVec2(at, small_y), colours.weak_text,
                                   text, limit);
      whole = whole && small_x >= at + text_extent(scm_text_font(), kSmallTextSize, text).x - 0.5f;
    };
    if (!parts.folder.empty()) small_text(parts.folder);
    if (entry.orig_path) small_text("from " + *entry.orig_path);
    if (hovered && !whole) {
      // Paths go in as %s arguments, so a percent sign in a name is not taken for a format.
      if (entry.orig_path) {
        show_tooltip("%s\nfrom %s", entry.path.c_str(), entry.orig_path->c_str());
      } else {
        show_tooltip("%s", entry.path.c_str());
      }
    }

    layers.Merge(&dl);
    ImGui::SetCursorScreenPos(after);
    ImGui::PopID();
    if (clicked) open_change_review_file(state, services, entry.path, kind == ChangeSection::Staged);
  }
}

void show_change_section(SourceControlState& state, ScmServices& services, std::string_view title,
                         const std::vector<GitStatusEntry>& entries, ChangeSection key) {
  if (entries.empty()) return;
  const std::uint8_t key_value = static_cast<std::uint8_t>(key);
  const bool expanded = state.expanded_sections.count(key_value) > 0;
  const std::size_t rows = expanded ? entries.size() : std::min(entries.size(), kChangeSectionRows);

  ImGui::Dummy(ImVec2(0, 6));
  show_changed_section_header(title, key, entries, state, services);

  // Measured outside the child, so the scrollbar's width is taken off whether or not one appears;
  // rows of this height still fit once it does.
  const float row_height = change_row_height(ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ScrollbarSize);
  const float step = row_height + ImGui::GetStyle().ItemSpacing.y;
  // With a step of 32 points, 10 rows make an area of 320, while 14 would make 448 and are held to
  // 420.
  const float height = std::min(static_cast<float>(rows) * step, kSectionMaxHeight);
  ImGui::PushID(key_value);
  if (ImGui::BeginChild("##section_rows", ImVec2(0, height), false)) {
    ImGuiListClipper clipper;
    // Giving the clipper the step spares it from measuring a row, but then each row must advance
    // by exactly that much, or the scroll position drifts from the rows.
    clipper.Begin(static_cast<int>(rows), step);
    while (clipper.Step()) {
      show_changed_file_rows(static_cast<std::size_t>(clipper.DisplayStart),
                             static_cast<std::size_t>(clipper.DisplayEnd), key, entries, state, services,
                             row_height);
    }
    clipper.End();
  }
  ImGui::EndChild();
  ImGui::PopID();

  // With 300 entries and the section not expanded, 240 rows show and the label counts the other
  // 60.
  if (rows < entries.size()) {
    const std::string label = show_more_label(entries.size() - rows, key);
    ImGui::PushID(key_value);
    const bool more = scm_text_button(
        "##show_more", label, "Render the full section. This can be slower in very large repositories.");
    probe_text("Show more", label);
    ImGui::PopID();
    if (more) state.expanded_sections.insert(key_value);
  }
}

void show_pending_file_action(SourceControlState& state, ScmServices& services) {
  if (!state.pending_file_action) return;
  // A copy, because the stored action is cleared before the job that needs its paths is started.
  const PendingFileAction action = *state.pending_file_action;
  const FileActionTexts texts = file_action_texts(action.kind);
  bool confirm = false;
  bool cancel = false;
  ScmFrameStyle style;
  style.fill = widget_colours().widget_weak_fill;
  style.stroke = widget_colours().separator;
  framed_region(style, [&] {
    const std::string line = pending_action_line(action);
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(kScmRed));
    ImGui::TextUnformatted(line.c_str());
    ImGui::PopStyleColor();
    probe_text("Confirm line", line);
    confirm = scm_text_button("##confirm_file_action", texts.confirm);
    probe_text("Confirm", texts.confirm);
    ImGui::SameLine();
    cancel = scm_text_button("##cancel_file_action", "Cancel");
    probe_last_item("Cancel file action");
  });
  if (cancel) {
    state.pending_file_action.reset();
    return;
  }
  if (!confirm) return;
  // Cleared before the root is checked, so a confirmation without a workspace root closes the card
  // and starts nothing.
  state.pending_file_action.reset();
  if (!ready_for_job(state)) return;
  switch (action.kind) {
    case FileActionKind::Discard:
      start_discard_paths(state, services, {action.path});
      break;
    case FileActionKind::DeleteUntracked:
      start_delete_untracked(state, services, action.path);
      break;
    case FileActionKind::UndoRename: {
      // Both ends of the rename go into one job; the old path is left out when the action has
      // none.
      std::vector<std::string> paths = {action.path};
      if (action.orig_path) paths.push_back(*action.orig_path);
      start_discard_paths(state, services, std::move(paths));
      break;
    }
  }
}

}  // namespace mossvane
