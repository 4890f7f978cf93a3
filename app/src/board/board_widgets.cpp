/*
 * Provides the small ImGui pieces the board views are built from. Chips, cards and value rows
 * paint through the window's draw list, which does not move the layout, and then submit a Dummy
 * over the same rectangle so that the next item is placed after it. That Dummy, or a Selectable,
 * becomes ImGui's last item, and board_hover_text and mission_context_menu work on it, so they
 * have to be called straight after. An open context menu builds its labels twice a frame: to fix
 * its width and to draw its entries.
 */
#include "board/board_widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <functional>

#include "base/utf8.hpp"
#include "board/board_actions.hpp"
#include "board/board_geometry.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/row_fit.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

ImVec2 im(BoardPoint p) { return ImVec2(p.x, p.y); }

std::string glyph_text(char32_t cp) {
  std::string out;
  utf8_append(out, cp);
  return out;
}

// Only the details, resume and done entries carry an icon.
std::optional<char32_t> menu_glyph(MissionMenuItem item) {
  switch (item) {
    case MissionMenuItem::Details:
      return 0xE2CE;
    case MissionMenuItem::Resume:
      return 0xE3D0;
    case MissionMenuItem::MarkDone:
      return 0xE182;
    default:
      return std::nullopt;
  }
}

}  // namespace

void board_hover_text(const std::string& text) {
  // Returning here also keeps the "Hover " probe out of frames where the pointer is elsewhere,
  // which tests rely on.
  if (!ImGui::IsItemHovered()) return;
  show_tooltip("%s", text.c_str());
  probe_rect("Hover " + text, rect_of(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
}

namespace {
constexpr float kChipPadX = 6.0f;
}  // namespace

float board_chip_width(std::string_view text) {
  return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x + 2 * kChipPadX;
}

void board_chip(std::string_view whole, Rgba colour, float max_width) {
  // The padding on both sides comes off first: 60 leaves 48 for the text. The lower bound of 1
  // keeps the width positive when max_width is 12 or less.
  const std::string cut =
      text_cut_to(ImGui::GetFont(), ImGui::GetFontSize(), whole, std::max(1.0f, max_width - 2 * kChipPadX));
  const std::string_view text = cut;
  const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 max(min.x + size.x + 2 * kChipPadX, min.y + size.y + 4.0f);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  dl.AddRectFilled(min, max, im_colour(chip_fill(colour)), 5.0f);
  dl.AddRect(min, max, im_colour(chip_stroke(colour)), 5.0f, 0, 1.0f);
  dl.AddText(ImVec2(min.x + kChipPadX, min.y + 2.0f), im_colour(colour), text.data(),
             text.data() + text.size());
  ImGui::Dummy(ImVec2(max.x - min.x, max.y - min.y));
}

BoardRect framed_card(const CardFrame& frame, float width, const std::function<void()>& content) {
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImVec2 min = ImGui::GetCursorScreenPos();
  // The card's height is known only after its content is drawn, yet the fill must lie beneath it.
  // Content therefore goes into channel 1 and the frame later into channel 0, which the merge puts
  // first. ImGui does not support nested splits, so content must not split this draw list itself
  // or call framed_card in the same window.
  dl.ChannelsSplit(2);
  dl.ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(min.x + frame.inner_margin, min.y + frame.inner_margin));
  // The group gives one rectangle around whatever content submits; its lower edge plus the margin
  // is the card's bottom.
  ImGui::BeginGroup();
  push_text_wrap_at_screen_x(min.x + width - frame.inner_margin);
  content();
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  const float bottom = ImGui::GetItemRectMax().y + frame.inner_margin;
  const ImVec2 max(min.x + width, bottom);
  dl.ChannelsSetCurrent(0);
  if (frame.fill.a > 0) dl.AddRectFilled(min, max, im_colour(frame.fill), frame.corner_radius);
  if (frame.stroke.a > 0)
    dl.AddRect(min, max, im_colour(frame.stroke), frame.corner_radius, 0, frame.stroke_width);
  dl.ChannelsMerge();
  // Back to the corner, so the Dummy covers the whole card and becomes the last item, which
  // callers use for hovering and menus.
  ImGui::SetCursorScreenPos(min);
  ImGui::Dummy(ImVec2(width, bottom - min.y));
  return BoardRect{min.x, min.y, max.x, max.y};
}

bool board_subtab_button(bool selected, const std::string& label, const std::optional<std::uint64_t>& badge,
                         float width) {
  const std::string text = subtab_button_text(label, badge);
  // The badge's disc: its centre this far in from the tab's right end.
  constexpr float kBadgeInset = 12.0f;
  // A tab narrower than its label (and the disc, with as much room again
  // before it) cuts the label, whole on hover.
  const float room = std::max(width - (badge ? 2.0f * kBadgeInset : 0.0f), 0.0f);
  // A width of 140 gives a room of 116 with a badge and 140 without.
  const std::string shown = text_cut_to(ImGui::GetFont(), ImGui::GetFontSize(), text, room);
  // ImGui takes the id from ### onwards, so the tab keeps its identity when the cut or the badge
  // changes the visible text.
  const bool clicked =
      ImGui::Selectable((shown + "###subtab" + label).c_str(), selected, 0, ImVec2(width, 30.0f));
  probe_last_item("Subtab " + label);
  if (shown != text && ImGui::IsItemHovered()) show_tooltip("%s", label.c_str());
  if (badge) {
    const ImVec2 rmin = ImGui::GetItemRectMin();
    const ImVec2 rmax = ImGui::GetItemRectMax();
    const ImVec2 centre(rmax.x - kBadgeInset, (rmin.y + rmax.y) * 0.5f);
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    dl.AddCircleFilled(centre, 9.0f, im_colour(rgb(255, 180, 84)));
    dl.AddCircle(centre, 9.0f, im_colour(scale_color(widget_colours().panel_fill, 0.75f)), 0, 1.0f);
    const std::string n = std::to_string(*badge);
    ImFont* font = ImGui::GetFont();
    const ImVec2 size = font->CalcTextSizeA(10.0f, 1e9f, 0.0f, n.c_str());
    dl.AddText(font, 10.0f, ImVec2(centre.x - size.x * 0.5f, centre.y - size.y * 0.5f),
               im_colour(rgb(0, 0, 0)), n.c_str());
    // The last item is still the Selectable, since the disc is only painted; the text shows over
    // the whole tab.
    if (std::optional<std::string> hover = subtab_badge_hover(badge)) board_hover_text(*hover);
  }
  return clicked;
}

void section_caption(std::string_view text) {
  ImGui::Dummy(ImVec2(0, 2.0f));
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(rgb(159, 176, 170)));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
  ImGui::Dummy(ImVec2(0, 1.0f));
}

void fixed_width_text(std::string_view label, const std::string& value) {
  // Every row has the same copy glyph, so the value separates the button ids.
  ImGui::PushID(value.c_str());
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float avail = ImGui::GetContentRegionAvail().x;
  ImGui::PushClipRect(start, ImVec2(start.x + 78.0f, start.y + 20.0f), true);
  ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + 1.0f));
  ImGui::TextUnformatted(label.data(), label.data() + label.size());
  ImGui::PopClipRect();
  ImGui::SetCursorScreenPos(ImVec2(start.x + 78.0f, start.y));
  if (ImGui::SmallButton(glyph_text(0xE1CA).c_str())) ImGui::SetClipboardText(value.c_str());
  board_hover_text("Copy");
  ImGui::SameLine();
  const float x = ImGui::GetCursorScreenPos().x;
  // What is left up to the row's right edge, but at least 32: start 0, 240 available and the value
  // at 104 give 136.
  const float width = std::max(32.0f, start.x + avail - x);
  ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), ImVec2(x, start.y + 1.0f),
                            ImVec2(x + width, start.y + 19.0f), x + width, x + width, value.c_str(), nullptr,
                            nullptr);
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(avail, 20.0f));
  ImGui::PopID();
}

void paint_split_progress_bar(ImDrawList& dl, const BoardRect& r, std::uint64_t done, std::uint64_t blocked,
                              std::uint64_t total) {
  dl.AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), im_colour(rgb(34, 44, 54)), 3.0f);
  const ProgressParts parts = campaign_progress_parts(r, done, blocked, total);
  if (parts.done)
    dl.AddRectFilled(ImVec2(parts.done->x0, parts.done->y0), ImVec2(parts.done->x1, parts.done->y1),
                     im_colour(rgb(57, 217, 138)), 3.0f);
  if (parts.blocked)
    dl.AddRectFilled(ImVec2(parts.blocked->x0, parts.blocked->y0),
                     ImVec2(parts.blocked->x1, parts.blocked->y1), im_colour(rgb(255, 180, 84)));
}

void draw_arrow_head(ImDrawList& dl, Rgba colour, BoardPoint tip, BoardPoint direction) {
  const auto p = arrow_head_points(tip, direction);
  dl.AddTriangleFilled(im(p[0]), im(p[1]), im(p[2]), im_colour(colour));
}

bool menu_item_button(const std::string& label) {
  const bool clicked = ImGui::Selectable(label.c_str(), false);
  probe_last_item("Menu " + label);
  return clicked;
}

namespace {

// One label per entry in the same order, which mission_menu_items needs as it indexes both lists
// together. Measuring and drawing share it, so the icon counts towards the width.
std::vector<std::string> menu_labels(const std::vector<MissionMenuEntry>& entries) {
  std::vector<std::string> labels;
  for (const MissionMenuEntry& e : entries) {
    const std::optional<char32_t> glyph = menu_glyph(e.item);
    labels.push_back(glyph ? glyph_text(*glyph) + "  " + e.label : e.label);
  }
  return labels;
}

}  // namespace

void mission_menu_items(const Quest& mission, bool& open_details, std::optional<BoardAction>& slot) {
  const std::vector<MissionMenuEntry> entries = mission_menu_entries(mission);
  const std::vector<std::string> labels = menu_labels(entries);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // No break after a choice: the remaining entries are still drawn in this frame.
    if (!menu_item_button(labels[i])) continue;
    if (entries[i].item == MissionMenuItem::Details) {
      open_details = true;
    } else {
      slot = entries[i].action;
    }
    ImGui::CloseCurrentPopup();
  }
}

MissionMenuChoice mission_context_menu(const Quest& mission) {
  MissionMenuChoice choice;
  // An explicit id is needed because a card's Dummy has none; the mission id keeps the popups of
  // different cards apart.
  const std::string popup = "mission_menu##" + mission.id;
  float widest = 0;
  for (const std::string& label : menu_labels(mission_menu_entries(mission)))
    widest = std::max(widest, ImGui::CalcTextSize(label.c_str()).x);
  const float width = mission_menu_width(widest);
  // Equal minimum and maximum fix the width while the height follows the entries. It has to come
  // before the popup begins.
  ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, 1e6f));
  if (!ImGui::BeginPopupContextItem(popup.c_str())) return choice;
  mission_menu_items(mission, choice.open_details, choice.action);
  ImGui::EndPopup();
  return choice;
}

}  // namespace mossvane
