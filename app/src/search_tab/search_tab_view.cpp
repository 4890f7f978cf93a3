/*
 * Draws the search tab from top to bottom: the header tools, the query field, the replace row, the
 * ignored-files box, the status, and then either a message or the results. The controls edit
 * SearchTabState in place and note what happened; one check after them all starts a search, so
 * several changes in a frame lead to a single start. Hits are flattened by build_search_rows into
 * rows of one fixed height, which lets a clipper draw just the visible ones. A clicked file or hit
 * comes back to the caller as an OpenRequest, and nothing is opened here.
 */
#include "search_tab/search_tab_view.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "base/utf8.hpp"
#include "widgets/empty_state_message.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/row_fit.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {
namespace fs = std::filesystem;

namespace {

constexpr Rgba kCappedAmber = rgb(216, 162, 0);

// Both fonts fall back to ImGui's current font when the theme's font pointer is null, so callers
// need no check of their own.
ImFont* search_mono_font() { return widget_fonts().mono ? widget_fonts().mono : ImGui::GetFont(); }
ImFont* search_text_font() { return widget_fonts().text ? widget_fonts().text : ImGui::GetFont(); }

constexpr const char* kReplaceNotHere =
    "Replacing across the workspace is not available here; open the file and use Ctrl+F in it.";

// A tool that does nothing yet is drawn disabled, its hover text saying so.
void unavailable_tool(char32_t glyph, const char* name) {
  ImGui::BeginDisabled();
  (void)frameless_icon_button(glyph, name);
  ImGui::EndDisabled();
  // ImGui reports no hover for a disabled item unless this flag is given. The tooltip comes after
  // EndDisabled so that it is not dimmed along with the button.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) show_tooltip("%s (not available yet)", name);
}

// True when "Search again" was clicked.
bool show_search_header(bool can_search) {
  (void)label("SEARCH", small_style(widget_colours().weak_text));
  ImGui::SameLine();
  // The button keeps its place when there is nothing to repeat, that is, without a workspace or
  // before a first search.
  ImGui::BeginDisabled(!can_search);
  const bool again = frameless_icon_button(0xE094, "Search again");
  ImGui::EndDisabled();
  ImGui::SameLine();
  unavailable_tool(0xE2F2, "Collapse results");
  ImGui::SameLine();
  unavailable_tool(0xE236, "Open search editor");
  return again;
}

void show_replace_row(SearchTabState& state) {
  // The widget needs a writable buffer, and one byte has room for just the terminator. Nothing can
  // be typed, as the field is disabled.
  char empty[1] = {0};
  ImGui::BeginDisabled();
  // Leaves 32 points at the right for the clear button, but does not shrink the field below 80.
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 32.0f, 80.0f));
  ImGui::InputTextWithHint("##search_replace", "Replace", empty, sizeof empty);
  ImGui::EndDisabled();
  probe_last_item("Search replace");
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) show_tooltip("%s", kReplaceNotHere);
  // Leaving before SameLine means that with an empty query the row ends after the field and no
  // clear button is offered.
  if (state.query.empty()) return;
  ImGui::SameLine();
  const bool clicked = ImGui::SmallButton(icon(0xE4F6).c_str());
  probe_last_item("Clear search");
  if (ImGui::IsItemHovered()) {
    show_tooltip("Clear search");
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  if (clicked) clear_search(state);
}

void show_search_status(const SearchTabState& state, Rgba live_colour) {
  const SearchStatus status = search_status(state);
  const Rect shown = label(status.text, small_style(widget_colours().weak_text));
  probe_rect("Search status", shown);
  if (status.live) {
    ImGui::SameLine();
    (void)label("- live results", small_style(live_colour));
  }
  if (status.capped) {
    ImGui::SameLine();
    const Rect capped = label("- capped at 400", small_style(kCappedAmber));
    probe_rect("Search capped", capped);
  }
}

std::string file_name_of(const std::string& display) {
  // "src/ui/a.cpp" gives "a.cpp", and a path without a slash comes back whole.
  const std::size_t slash = display.rfind('/');
  return slash == std::string::npos ? display : display.substr(slash + 1);
}

void paint_at(ImDrawList& dl, ImFont* font, float size, ImVec2 pos, Rgba colour, std::string_view text) {
  // Both ends of the text are passed because a string_view need not be null-terminated.
  dl.AddText(font, size, pos, im_colour(colour), text.data(), text.data() + text.size());
}

float text_width(ImFont* font, float size, std::string_view text) {
  // Measures with neither a width limit nor wrapping. Callers must pass the font and size they
  // paint with, since they place the next piece by this result.
  return font->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
}

void show_file_group_title(ImDrawList& dl, const SearchFileGroup& group, ImVec2 at, float row_h) {
  const ChromeColours& c = widget_colours();
  ImFont* font = search_text_font();
  const float small = small_size();
  const float body = body_size();
  float x = at.x;
  // The two text sizes are centred in the row separately: in a row 20 high, small text of 12
  // starts 4 down and body text of 14 starts 3 down.
  const float small_y = at.y + (row_h - small) * 0.5f;
  const float body_y = at.y + (row_h - body) * 0.5f;
  const std::string caret = icon(0xE136);
  paint_at(dl, font, small, ImVec2(x, small_y), c.weak_text, caret);
  x += text_width(font, small, caret) + 4;
  const std::string file = icon(0xE230);
  paint_at(dl, font, small, ImVec2(x, small_y), c.selection_stroke, file);
  x += text_width(font, small, file) + 4;
  const std::string name = file_name_of(group.display);
  paint_at(dl, font, body, ImVec2(x, body_y), c.strong_text, name);
  x += text_width(font, body, name) + 6;
  // The folder follows the name in weak text, so "src/ui/a.cpp" reads "a.cpp" and then "src/ui". A
  // file at the top level has no slash and shows its name alone.
  const std::size_t slash = group.display.rfind('/');
  if (slash != std::string::npos) {
    paint_at(dl, font, small, ImVec2(x, small_y), c.weak_text,
             std::string_view(group.display).substr(0, slash));
  }
}

void show_file_group_header(ImDrawList& dl, const SearchFileGroup& group, const Rect& row) {
  const ChromeColours& c = widget_colours();
  ImFont* font = search_text_font();
  const float small = small_size();
  const std::string count = std::to_string(group.hits.size());
  const float w = text_width(font, small, count);
  const float h = row.y1 - row.y0;
  // The badge is the small text grown by 1 point above and below and 6 on each side. In a row 20
  // high with text of 12 it starts 3 down and is 14 high; a count 8 wide makes it 20 wide.
  const ImVec2 badge_min(row.x0, row.y0 + (h - small) * 0.5f - 1);
  const ImVec2 badge_max(badge_min.x + w + 12, badge_min.y + small + 2);
  dl.AddRectFilled(badge_min, badge_max, im_colour(scale_color(c.widget_fill, 1.4f)), 8.0f);
  paint_at(dl, font, small, ImVec2(badge_min.x + 6, badge_min.y + 1), c.strong_text, count);
  show_file_group_title(dl, group, ImVec2(badge_max.x + 6, row.y0), h);
}

// One row; a click hands back what to open.
std::optional<OpenRequest> show_search_row(const SearchRow& row, const SearchRows& rows,
                                           SearchTabState& state, std::size_t index) {
  const ChromeColours& c = widget_colours();
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const Rect rect{min.x, min.y, min.x + width, min.y + kSearchRowHeight};
  const SearchFileGroup& group = rows.groups[row.group];
  // This kind of row only informs: it takes its height with a Dummy, has no button, and returns
  // before any click handling.
  if (row.kind == SearchRowKind::More) {
    ImGui::Dummy(ImVec2(width, kSearchRowHeight));
    const std::string text = std::to_string(row.more) + " more matches in this file";
    ImGui::PushClipRect(ImVec2(rect.x0 + 18, rect.y0), ImVec2(rect.x1 - 18, rect.y1), true);
    paint_at(dl, search_text_font(), body_size(),
             ImVec2(rect.x0 + 18, rect.y0 + (kSearchRowHeight - body_size()) / 2), c.weak_text, text);
    ImGui::PopClipRect();
    probe_rect("Search more " + group.display, rect);
    return std::nullopt;
  }
  // Each row's button has the same name, so the row index keeps their IDs apart.
  ImGui::PushID(static_cast<int>(index));
  // The button comes before the painting, so hover is known in time to put a background under the
  // text. What follows goes straight to the draw list and leaves the layout alone, which keeps the
  // row at exactly kSearchRowHeight.
  const bool clicked = ImGui::InvisibleButton("##row", ImVec2(width, kSearchRowHeight));
  ImGui::PopID();
  const bool hovered = ImGui::IsItemHovered();
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  ImGui::PushClipRect(im_min(rect), im_max(rect), true);
  std::optional<OpenRequest> open;
  if (row.kind == SearchRowKind::File) {
    probe_last_item("Search file " + group.display);
    if (hovered) {
      dl.AddRectFilled(ImVec2(rect.x0 - 2, rect.y0 - 2), ImVec2(rect.x1 + 2, rect.y1 + 2),
                       im_colour(scale_color(c.selection_fill, 0.18f)), 3.0f);
    }
    show_file_group_header(dl, group, rect);
    if (clicked) {
      // A file row sets the path and nothing else, leaving the request's other fields at their
      // defaults.
      OpenRequest request;
      request.path = group.path;
      open = std::move(request);
    }
  } else {
    // Rows that are neither File nor More must carry a hit, as it is dereferenced without a check.
    const SearchHit& hit = *row.hit;
    probe_last_item("Search hit " + hit.display + ":" + std::to_string(hit.line));
    // Selection is matched by path and line, not by row index, so it stays with the hit when the
    // rows are rebuilt in another order.
    const bool selected =
        state.selected && state.selected->first == hit.path && state.selected->second == hit.line;
    const ImVec2 bg_min(rect.x0 - 4, rect.y0 - 1);
    const ImVec2 bg_max(rect.x1 + 4, rect.y1 + 1);
    // Selection wins over hover: a selected row keeps its stronger fill and outline under the
    // mouse.
    if (selected) {
      dl.AddRectFilled(bg_min, bg_max, im_colour(scale_color(c.selection_fill, 0.85f)), 3.0f);
      dl.AddRect(bg_min, bg_max, im_colour(c.selection_stroke), 3.0f, 0, 1.0f);
    } else if (hovered) {
      dl.AddRectFilled(bg_min, bg_max, im_colour(scale_color(c.selection_fill, 0.35f)), 3.0f);
    }
    ImFont* mono = search_mono_font();
    const float size = mono->FontSize;
    const float y = rect.y0 + (kSearchRowHeight - size) * 0.5f;
    paint_at(dl, mono, size, ImVec2(rect.x0, y), c.selection_stroke,
             hit.line == 0 ? std::string("file") : std::to_string(hit.line));
    // The number column is a fixed 48 points wide, so previews line up whether the line number has
    // one digit or four.
    float x = rect.x0 + 48;
    if (hit.line == 0) {
      paint_at(dl, mono, size, ImVec2(x, y), c.text, "File name matches your query");
    } else {
      for (const PreviewSpan& span : hit_preview_window(hit.preview, state.highlight.get())) {
        const float w = text_width(mono, size, span.text);
        // The highlight is filled before its text is painted, otherwise it would cover the words.
        if (span.highlighted) {
          dl.AddRectFilled(ImVec2(x, y), ImVec2(x + w, y + size),
                           im_colour(scale_color(c.selection_fill, 0.45f)));
          probe_rect("Search highlight " + span.text, Rect{x, y, x + w, y + size});
        }
        paint_at(dl, mono, size, ImVec2(x, y), span.highlighted ? c.selection_stroke : c.text, span.text);
        x += w;
        // Once x has passed the right edge the remaining spans would be clipped away entirely, so
        // a long preview stops being measured here.
        if (x > rect.x1) break;
      }
    }
    if (clicked) open = open_hit(state, hit);
  }
  ImGui::PopClipRect();
  return open;
}

void show_empty_states(const SearchTabState& state) {
  vspace(8.0f);
  // The order matters: a running search has submitted text as well, and testing that first would
  // report no matches before the scan had finished.
  if (state.searching) {
    empty_state_message(0xE19A, "Searching...",
                        "Scanning the workspace for `" + state.submitted + "` on a worker thread.");
  } else if (!state.submitted.empty()) {
    empty_state_message(0xE4E2, "No matches found",
                        "Try a shorter phrase or search for a symbol, file name, or exact snippet.");
  } else {
    empty_state_message(0xE30C, "Search your workspace",
                        "Type above to find matching file names and line-level content. Results open in the "
                        "editor with one click.");
  }
}

}  // namespace

std::optional<OpenRequest> show_search_tab(SearchTabState& state, const std::optional<fs::path>& root,
                                           const PanelJobs<SearchTabState>& jobs) {
  const bool search_again = show_search_header(root.has_value() && !state.submitted.empty());
  vspace(6.0f);

  ImGui::BeginDisabled(!root);
  // The tab opens to be typed in: a tab not drawn in the frame before has
  // just opened, and its field takes the keys at once.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID drawn_key = ImGui::GetID("search_tab_drawn_frame");
  const int frame = ImGui::GetFrameCount();
  // The window's storage remembers the last frame that drew the tab. At frame 100 a stored 99
  // means it was already open, while 97 or the default of -1 means it has just appeared. The value
  // has to be read before the line below overwrites it.
  const bool just_opened = storage->GetInt(drawn_key, -1) != frame - 1;
  storage->SetInt(drawn_key, frame);
  // The focus request applies to the next widget submitted, so it must stay ahead of the query
  // field. Without a workspace that field is disabled and no focus is asked for.
  if (just_opened && root) ImGui::SetKeyboardFocusHere();
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x, 80.0f));
  const bool changed =
      ImGui::InputTextWithHint("##search_query", "Search", state.query.data(), state.query.capacity() + 1,
                               ImGuiInputTextFlags_CallbackResize, resize_string, &state.query);
  probe_last_item("Search query");
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
  // Enter ends the edit, so a field deactivated in the frame of that key press means the user
  // confirmed the query, even with its text unchanged. Leaving the field by a click does not
  // count. The test refers to the last item, so no other widget may be submitted before it.
  const bool entered =
      ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false);
  ImGui::EndDisabled();

  vspace(4.0f);
  show_replace_row(state);
  vspace(4.0f);
  // A narrow sidebar cuts the box's words with an ellipsis, whole on hover;
  // a click on them still ticks the box.
  bool scope_changed = ImGui::Checkbox("##include_ignored", &state.include_ignored);
  probe_last_item("Include ignored files");
  ImGui::SameLine(0.0f, ImGui::GetStyle().ItemInnerSpacing.x);
  text_before("Include ignored files", row_end_x() + ImGui::GetStyle().ItemSpacing.x);
  // The words are an item separate from the box, so a click on them has to flip the flag and
  // record the change by hand.
  if (ImGui::IsItemClicked()) {
    state.include_ignored = !state.include_ignored;
    scope_changed = true;
  }
  vspace(8.0f);
  show_search_status(state, widget_colours().selection_stroke);

  // Placed after the controls so that the search sees the query and scope as edited in this frame.
  // A change to the text is enough, so typing searches without Enter. The root is tested first
  // because it is dereferenced in the call.
  if (root && (changed || entered || scope_changed || search_again))
    start_workspace_search(state, *root, jobs);

  if (!root) {
    empty_state_message(0xE256, "No workspace open",
                        "Open a folder first, then search file names and text from here.");
    return std::nullopt;
  }
  // While a search runs, the message takes the place of the list even if hits are still held.
  if (state.searching || state.submitted.empty() || state.hits.empty()) {
    show_empty_states(state);
    return std::nullopt;
  }

  std::optional<OpenRequest> open;
  const SearchRows rows = build_search_rows(state.hits, state.show_all_rows);
  // Room for the button is set aside only when some rows are hidden. With 300 points left and a
  // button of 27 the list gets 273, and it is not made lower than one row.
  const float button_h = rows.hidden > 0 ? ImGui::GetFrameHeightWithSpacing() : 0.0f;
  const float list_h = std::max(ImGui::GetContentRegionAvail().y - button_h, kSearchRowHeight);
  ImGui::BeginChild("##search_rows", ImVec2(0, list_h), false);
  // The vertical spacing is set to zero so that rows follow each other at exactly the height given
  // to the clipper; otherwise its skipped distance and the drawn rows would disagree. The pop
  // comes before EndChild, inside the window that made the push.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(rows.listed), kSearchRowHeight);
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      // A row without a click returns nothing and must not wipe an earlier request. The loop runs
      // on after a click so that the clipper finishes its steps and the remaining rows are still
      // drawn.
      if (auto request = show_search_row(rows.rows[static_cast<std::size_t>(i)], rows, state,
                                         static_cast<std::size_t>(i))) {
        open = std::move(request);
      }
    }
  }
  ImGui::PopStyleVar();
  ImGui::EndChild();
  if (rows.hidden > 0) {
    const std::string more = "Show " + std::to_string(rows.hidden) + " more";
    const bool clicked = ImGui::Button(more.c_str());
    probe_last_item("Show more search rows");
    if (ImGui::IsItemHovered()) show_tooltip("Show every search result row");
    // The rows for this frame are already built, so the full list appears when the tab is next
    // drawn.
    if (clicked) state.show_all_rows = true;
  }
  return open;
}

}  // namespace mossvane
