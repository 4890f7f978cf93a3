#include "source_control/file_cards.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "source_control/change_review.hpp"
#include "source_control/file_diff.hpp"
#include "source_control/scm_painters.hpp"
#include "source_control/scm_rules.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

constexpr char32_t kCardCaretRight = 0xE13A;
const Rgba kChipViolet = rgb(0x72, 0x7A, 0xFF);

void card_text(std::string_view text, Rgba colour) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(colour));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
}

// The darkest background of the theme, which the notices fill with too.
Rgba card_extreme_bg() {
  const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_FrameBg];
  const auto byte = [](float v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
  };
  return premultiply(Rgba{byte(bg.x), byte(bg.y), byte(bg.z), byte(bg.w)});
}

std::string card_side_word(bool staged) { return staged ? "staged" : "worktree"; }

// The header row: caret, badge, file name and folder, side word and
// counts; a click toggles. The file name is what the row is about: the
// side word and counts give way to it first, then the folder is shortened;
// a card too narrow for the name beside the badge gives it a line of its
// own under them. Hovered, a row that could not show all of its path shows
// it whole.
bool card_header(const ReviewListEntry& e, bool expanded) {
  const ImVec2 min = ImGui::GetCursorScreenPos();
  // The card's inner width (its margins left out), not the window's room
  // from here, so the side word and counts end inside the card's frame.
  const float width = std::max(1.0f, ImGui::CalcItemWidth());
  const float row_h = ImGui::GetFrameHeight();
  const float font_size = ImGui::GetFontSize();
  ImFont* font = scm_text_font();
  const PathParts parts = split_row_path(e.path);
  const float name_w = text_extent(font, font_size, parts.name).x;
  // Where the name would start beside the caret and the badge.
  const ImGuiStyle& style = ImGui::GetStyle();
  const float caret_w =
      ImGui::CalcTextSize(glyph_text(expanded ? scm_icon::kCaretDown : kCardCaretRight).c_str()).x;
  const char letter[2] = {e.letter, '\0'};
  const float badge_end =
      min.x + caret_w + style.ItemSpacing.x + ImGui::CalcTextSize(letter).x + 2 + style.ItemSpacing.x;
  const float max_x_of_row = min.x + width;
  const bool own_line = badge_end + name_w > max_x_of_row - 4;
  const float height = own_line ? 2 * row_h : row_h;
  const bool clicked = ImGui::InvisibleButton("##card_header", ImVec2(width, height));
  const bool hovered = ImGui::IsItemHovered();
  probe_last_item(std::string(e.staged ? "Card staged " : "Card worktree ") + e.path);
  const ImVec2 max(min.x + width, min.y + height);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    dl.AddRectFilled(ImVec2(min.x - 2, min.y - 1), ImVec2(max.x + 2, max.y + 1),
                     im_colour(scale_color(widget_colours().selection_fill, 0.18f)), 4.0f);
  }
  const ImVec2 after = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(min);
  ImGui::AlignTextToFramePadding();
  card_text(glyph_text(expanded ? scm_icon::kCaretDown : kCardCaretRight), widget_colours().weak_text);
  ImGui::SameLine();
  paint_git_status_badge(e.letter);
  ImGui::SameLine();
  const float beside_x = ImGui::GetCursorScreenPos().x;
  const float path_x = own_line ? min.x : beside_x;
  const float text_y = min.y + (row_h - font_size) / 2 + (own_line ? row_h : 0.0f);

  // Right to left on the first row: −deleted, +added, then the side. Beside
  // the name, an item that would reach into it is left out, the side first.
  float right = max.x - 4;
  const float side_y = min.y + (row_h - font_size) / 2;
  const float keep_from = own_line ? beside_x : path_x + name_w;
  bool room = true;
  const auto right_text = [&](const std::string& text, Rgba colour) {
    const float w = ImGui::CalcTextSize(text.c_str()).x;
    room = room && right - w - 8 >= keep_from;
    if (!room) return;
    right -= w;
    dl.AddText(ImVec2(right, side_y), im_colour(colour), text.c_str());
    probe_rect("Card side " + text, Rect{right, side_y, right + w, side_y + font_size});
    right -= 8;
  };
  if (e.additions && e.deletions) {
    if (*e.deletions > 0) right_text("-" + std::to_string(*e.deletions), kScmRed);
    if (*e.additions > 0) right_text("+" + std::to_string(*e.additions), kScmGreen);
  }
  right_text(e.staged ? "staged" : "working tree", widget_colours().weak_text);
  const float path_end = own_line ? max.x : std::max(path_x, right);
  float x = paint_clipped_text(dl, font, font_size, ImVec2(path_x, text_y), widget_colours().text, parts.name,
                               path_end);
  bool whole = x >= path_x + name_w - 0.5f;
  if (!parts.folder.empty()) {
    const float folder_at = x + 6;
    const float folder_w = text_extent(font, font_size, parts.folder).x;
    x = paint_clipped_text(dl, font, font_size, ImVec2(folder_at, text_y), widget_colours().weak_text,
                           parts.folder, path_end);
    whole = whole && x >= folder_at + folder_w - 0.5f;
  }
  if (hovered && !whole) show_tooltip("%s", e.path.c_str());
  ImGui::SetCursorScreenPos(after);
  return clicked;
}

void show_card_preview(SourceControlState& state, ScmServices& services, const ReviewListEntry& e) {
  ImGui::Dummy(ImVec2(0, 5));
  if (e.orig_path) card_text("renamed from " + *e.orig_path, widget_colours().weak_text);

  // The preview's own key: it never touches the focused file's.
  const DiffCacheKey key = diff_cache_key(state, e.path, e.staged, std::nullopt);
  // Only a card in view asks for and refreshes its preview: expanded cards
  // scrolled away age first in the cache instead of pushing out the ones on
  // screen, so many expanded cards never keep starting jobs.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const bool in_view = ImGui::IsRectVisible(at, ImVec2(at.x + 1, at.y + 1));
  const auto found = state.diff_cache.find(key);
  if (found == state.diff_cache.end()) {
    if (in_view) {
      state.diff_cache.emplace(key, DiffLoading{});
      remember_diff_key(state, key);
      spawn_file_diff_job(state, services, key);
    }
  } else if (in_view) {
    touch_diff_key(state, key);
  }
  const auto it = state.diff_cache.find(key);
  if (it == state.diff_cache.end()) {
    notice_card(kScmTeal, scm_icon::kArrowsClockwise, "Computing diff...",
                "Waiting for the background diff worker.");
    return;
  }
  std::visit(
      [&](const auto& entry) {
        using T = std::decay_t<decltype(entry)>;
        if constexpr (std::is_same_v<T, DiffLoading>) {
          notice_card(kScmTeal, scm_icon::kArrowsClockwise, "Computing diff...",
                      "This preview is parsed and highlighted off the UI thread.");
        } else if constexpr (std::is_same_v<T, DiffFailed>) {
          notice_card(
              kScmRed, scm_icon::kWarning, "Preview unavailable", entry.text,
              "Open the full diff after refreshing, or inspect this path in Git if it is binary/large.");
        } else if constexpr (std::is_same_v<T, DiffUnsupported>) {
          notice_card(kScmRed, scm_icon::kWarning, "Preview skipped", entry.text,
                      "Binary, non-UTF-8, or oversize files are not shown as an empty diff.");
        } else {
          const std::size_t total = entry.rows.size();
          if (total == 0) {
            notice_card(kScmTeal, scm_icon::kInfo, "No textual diff",
                        "Git has a change entry for this file, but no renderable text rows.",
                        "Mode-only or refreshed-away changes may not produce a text preview.");
            return;
          }
          const std::size_t shown = std::min(total, kInlinePreviewRows);
          if (total > kInlinePreviewRows) {
            large_diff_notice(shown, total,
                              "Inline previews are capped to keep scrolling fast. Open the full diff for the "
                              "controlled full-file view.",
                              nullptr);
          }
          const float height = std::min(static_cast<float>(shown) * kDiffRowHeight, kInlinePreviewHeight);
          const float width = std::max(kInlinePreviewMinWidth, ImGui::GetContentRegionAvail().x);
          ImGui::BeginChild("##preview", ImVec2(0, height), false, ImGuiWindowFlags_HorizontalScrollbar);
          if (item_probe_on())
            probe_rect(
                "Preview " + e.path,
                rect_of(ImGui::GetWindowPos(), ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowWidth(),
                                                      ImGui::GetWindowPos().y + ImGui::GetWindowHeight())));
          ImGui::BeginGroup();
          ImGui::Dummy(ImVec2(width, 0));
          show_inline_preview_rows(entry, shown);
          ImGui::EndGroup();
          ImGui::EndChild();
          const bool open =
              scm_text_button("##open_full", "Open full diff", "Focus this file in the main diff view");
          probe_last_item("Open full diff " + e.path);
          ImGui::SameLine();
          card_text(glyph_text(scm_icon::kInfo) +
                        " Read-only preview; staging and discard actions stay in the Source Control list.",
                    widget_colours().weak_text);
          if (open) open_change_review_file(state, services, e.path, e.staged);
        }
      },
      it->second);
}

}  // namespace

void show_inline_preview_rows(const DiffLoaded& diff, std::size_t shown) {
  const auto spans_of = [&](std::optional<std::uint32_t> line) -> const std::vector<editor::HighlightSpan>* {
    if (!line || *line == 0 || *line > diff.highlights.size()) return nullptr;
    return &diff.highlights[*line - 1];
  };
  // Only the rows in view are laid out; the rest are space.
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(std::min(shown, diff.rows.size())), kDiffRowHeight);
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      const DiffLine& row = diff.rows[static_cast<std::size_t>(i)];
      ImGui::PushID(i);
      switch (row.kind) {
        case DiffLineKind::HunkHeader:
          paint_hunk_header(describe_diff_hunk(row.text), false);
          break;
        case DiffLineKind::Added:
          paint_diff_line(std::nullopt, row.first, '+', row.text, spans_of(row.first), row.kind, false);
          if (item_probe_on()) probe_last_item("Preview added " + row.text);
          break;
        case DiffLineKind::Removed:
          paint_diff_line(row.first, std::nullopt, '-', row.text, nullptr, row.kind, false);
          if (item_probe_on()) probe_last_item("Preview removed " + row.text);
          break;
        case DiffLineKind::Context:
          paint_diff_line(row.first, row.second, ' ', row.text, spans_of(row.second), row.kind, false);
          break;
      }
      ImGui::PopID();
    }
  }
}

void show_change_review_file_card(SourceControlState& state, ScmServices& services,
                                  const ReviewListEntry& e) {
  // The expanded flag lives in the toolkit's memory under the side and the
  // path, so it follows the file through list rebuilds.
  ImGui::PushID(card_side_word(e.staged).c_str());
  ImGui::PushID(e.path.c_str());
  ImGuiStorage& memory = *ImGui::GetStateStorage();
  const ImGuiID id = ImGui::GetID("##card_open");
  bool expanded = memory.GetBool(id, false);
  const Rgba letter = git_status_color(e.letter);
  // The frame is painted under the card once its height is known; a
  // splitter of its own, as the notices inside split the list too.
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  ImDrawListSplitter splitter;
  splitter.Split(&dl, 2);
  splitter.SetCurrentChannel(&dl, 1);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  ImGui::SetCursorScreenPos(ImVec2(start.x + 8, start.y + 6));
  ImGui::BeginGroup();
  ImGui::PushItemWidth(std::max(1.0f, width - 16));
  push_text_wrap_at_screen_x(start.x + width - 8);
  // The card's contents stay inside its margins.
  ImGui::PushClipRect(start, ImVec2(start.x + width - 8, start.y + 1e6f), true);
  if (card_header(e, expanded)) {
    expanded = !expanded;
    memory.SetBool(id, expanded);
  }
  if (expanded) show_card_preview(state, services, e);
  ImGui::PopClipRect();
  ImGui::PopTextWrapPos();
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  const ImVec2 max(start.x + width, ImGui::GetItemRectMax().y + 6);
  splitter.SetCurrentChannel(&dl, 0);
  dl.AddRectFilled(start, max, im_colour(scale_color(card_extreme_bg(), 0.12f)), 6.0f);
  dl.AddRect(start, max, im_colour(scale_color(letter, expanded ? 0.7f : 0.38f)), 6.0f, 0,
             expanded ? 1.5f : 1.0f);
  splitter.Merge(&dl);
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(width, max.y - start.y));
  ImGui::PopID();
  ImGui::PopID();
}

void show_change_review_file_list(SourceControlState& state, ScmServices& services,
                                  const std::vector<ReviewListEntry>& entries) {
  for (const ReviewListEntry& e : entries) {
    show_change_review_file_card(state, services, e);
    ImGui::Dummy(ImVec2(0, 6));
  }
}

WidgetResponse diff_count_chip(std::string_view label, bool added) {
  const Rgba colour = added ? kScmGreen : kChipViolet;
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(colour));
  ImGui::PushStyleColor(ImGuiCol_Button, im_colour(scale_color(colour, 0.12f)));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, im_colour(scale_color(colour, 0.2f)));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, im_colour(scale_color(colour, 0.28f)));
  ImGui::PushStyleColor(ImGuiCol_Border, im_colour(scale_color(colour, 0.42f)));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 4.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
  const std::string text(label);
  const float height = std::max(20.0f, ImGui::GetFrameHeight());
  const ImVec2 size(ImGui::CalcTextSize(text.c_str()).x + ImGui::GetStyle().FramePadding.x * 2, height);
  WidgetResponse r;
  ImGui::PushID(added ? "diff_count_added" : "diff_count_deleted");
  r.clicked = ImGui::Button(text.c_str(), size);
  ImGui::PopID();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(5);
  r.hovered = ImGui::IsItemHovered();
  r.active = ImGui::IsItemActive();
  r.rect = rect_of(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  if (r.hovered) {
    show_tooltip("%s", "Open this file's diff");
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  probe_last_item(std::string(added ? "Diff count added " : "Diff count deleted ") + text);
  return r;
}

}  // namespace mossvane
