/*
 * Lays out and paints the shared controls. The crosses and the progress bar take their space with
 * an ImGui item (an invisible button or a dummy), read its state through `respond`, then paint
 * over its rectangle. Colours and fonts come from file-level state that `set_widget_theme`
 * replaces, so it has to run before the widgets that should show a new theme. Menu colours go on
 * ImGui's style stack and are counted here, so each `apply_menu_style` needs a later
 * `pop_menu_style`.
 */
#include "widgets/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>

#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widget_rules.hpp"

namespace mossvane {
namespace {

// Starts as the first built-in theme, so a widget drawn before the first `set_widget_theme` still
// has colours.
ChromeColours g_colours = chrome_colours(builtin_themes().front());
WidgetFonts g_widget_fonts;
// Menu colours pushed and not yet popped; it keeps `pop_menu_style` from popping colours that
// `apply_menu_style` did not push.
int g_menu_colours_pushed = 0;

// Reads ImGui's last item, so it must run before another item is submitted. `clicked` here is the
// moment of the press; the button widgets overwrite it with `InvisibleButton`'s result, which
// comes on release over the item.
WidgetResponse respond(const Rect& rect) {
  WidgetResponse r;
  r.hovered = ImGui::IsItemHovered();
  r.clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
  r.active = ImGui::IsItemActive();
  r.rect = rect;
  return r;
}

Rect last_item_rect() { return rect_of(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()); }

}  // namespace

// ImGui calls this when the text needs another length. Resizing may move the string's storage, so
// `Buf` has to be pointed at it again or ImGui would write to the old block.
int resize_string(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* s = static_cast<std::string*>(data->UserData);
    s->resize(static_cast<std::size_t>(data->BufTextLen));
    data->Buf = s->data();
  }
  return 0;
}

// The colours are copied but the fonts are only pointers, so their atlas must outlive their use
// here.
void set_widget_theme(const ChromeColours& colours, const WidgetFonts& fonts) {
  g_colours = colours;
  g_widget_fonts = fonts;
}
const ChromeColours& widget_colours() { return g_colours; }
const WidgetFonts& widget_fonts() { return g_widget_fonts; }

// Works as an overlay: the layout cursor is moved to the rectangle for the button and put back at
// the end, so the cross takes no room in the layout.
WidgetResponse close_cross_in_rect(const Rect& rect) {
  const ImVec2 saved = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(im_min(rect));
  ImGui::PushID("mossvane_modal_close_x");
  // ImGui asserts on a button with a zero side, hence the minimum of one pixel.
  const bool pressed =
      ImGui::InvisibleButton("##close", ImVec2(std::max(rect.width(), 1.0f), std::max(rect.height(), 1.0f)));
  ImGui::PopID();
  probe_last_item("Close");
  WidgetResponse r = respond(rect);
  r.clicked = pressed;
  hand_cursor_when_hovered();
  if (r.hovered) show_tooltip("Close");
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ChromeColours& c = g_colours;
  // Hover or press lengthens each arm by half a pixel at both ends: in a 26-pixel square it runs
  // from 7 to 19 at rest and from 6.5 to 19.5 when hovered.
  const float e = r.active ? 1.0f : (r.hovered ? 1.0f : 0.0f);
  if (r.hovered || r.active) {
    dl.AddRectFilled(ImVec2(rect.x0 - 1, rect.y0 - 1), ImVec2(rect.x1 + 1, rect.y1 + 1),
                     im_colour(r.active ? c.selection_fill : c.hovered_fill), 4.0f);
  }
  const ImU32 fg = im_colour(r.hovered ? c.strong_text : c.text);
  const float w = r.hovered ? 1.8f : 1.35f;
  dl.AddLine(ImVec2(rect.x0 + 7 - e / 2, rect.y0 + 7 - e / 2),
             ImVec2(rect.x1 - 7 + e / 2, rect.y1 - 7 + e / 2), fg, w);
  dl.AddLine(ImVec2(rect.x0 + 7 - e / 2, rect.y1 - 7 + e / 2),
             ImVec2(rect.x1 - 7 + e / 2, rect.y0 + 7 - e / 2), fg, w);
  ImGui::SetCursorScreenPos(saved);
  return r;
}

// The dummy reserves the layout space and the cross is then laid over the same rectangle, so the
// layout advances only once.
WidgetResponse close_cross_button() {
  ImGui::Dummy(ImVec2(26, 26));
  const Rect rect = last_item_rect();
  const ImVec2 after = ImGui::GetCursorScreenPos();
  WidgetResponse r = close_cross_in_rect(rect);
  ImGui::SetCursorScreenPos(after);
  return r;
}

// The id is fixed, so a caller that draws several in one window must push an id of its own round
// each.
WidgetResponse small_close_button() {
  const bool pressed = ImGui::InvisibleButton("##small_close", ImVec2(16, 16));
  const Rect rect = last_item_rect();
  WidgetResponse r = respond(rect);
  r.clicked = pressed;
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ChromeColours& c = g_colours;
  if (r.hovered) dl.AddRectFilled(im_min(rect), im_max(rect), im_colour(c.widget_weak_fill), 3.0f);
  paint_text_centred(dl, g_widget_fonts.text, 11.0f, ImVec2((rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2),
                     im_colour(r.hovered ? c.strong_text : c.weak_text), glyph_text(glyph::kX));
  return r;
}

void strength_meter(ImDrawList& dl, const Rect& rect, Rgba colour, float fraction) {
  const float radius = meter_corner_radius(rect.height());
  const ChromeColours& c = g_colours;
  dl.AddRectFilled(im_min(rect), im_max(rect), im_colour(lerp_color(c.panel_fill, c.text, 0.16f)), radius);
  const float fill = meter_fill_width(rect.width(), rect.height(), fraction);
  // The fill lies over the track from the left edge; a width of zero paints nothing.
  if (fill > 0) dl.AddRectFilled(im_min(rect), ImVec2(rect.x0 + fill, rect.y1), im_colour(colour), radius);
}

// A dummy has no id, so `active` stays false, while `hovered` and `clicked` still work.
WidgetResponse progress_bar(Rgba colour, float fraction, float height) {
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  ImGui::Dummy(ImVec2(width, std::max(height, 1.0f)));
  const Rect rect = last_item_rect();
  strength_meter(*ImGui::GetWindowDrawList(), rect, colour, fraction);
  return respond(rect);
}

// Measures in the current font and size, so the items' font must already be pushed.
float fit_menu_width_between(const std::vector<std::string>& labels, float min, float max) {
  ImFont* font = ImGui::GetFont();
  const float size = ImGui::GetFontSize();
  const float w = menu_width_for_items(
      [&](std::string_view label) { return text_extent(font, size, label).x; }, labels, min, max);
  ImGui::SetNextItemWidth(w);
  // A zero-height item `w` wide makes the popup's content at least that wide.
  ImGui::Dummy(ImVec2(w, 0));
  return w;
}

float fit_menu_width(const std::vector<std::string>& labels) {
  return fit_menu_width_between(labels, kMenuMinWidth, kMenuMaxWidth);
}

void apply_menu_style() {
  const ChromeColours& c = g_colours;
  ImGui::PushStyleColor(ImGuiCol_HeaderHovered, im_colour(scale_color(c.selection_fill, 0.55f)));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, im_colour(scale_color(c.selection_fill, 0.55f)));
  ImGui::PushStyleColor(ImGuiCol_HeaderActive, im_colour(scale_color(c.selection_fill, 0.85f)));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, im_colour(scale_color(c.selection_fill, 0.85f)));
  // Must equal the number of pushes above, and the 4 in `pop_menu_style`.
  g_menu_colours_pushed += 4;
}

// Undoes one `apply_menu_style`: with 8 colours counted it pops 4 and leaves 4, with none it pops
// nothing. Colours pushed after the menu's must be popped first, as the stack is last in, first
// out.
void pop_menu_style() {
  const int n = std::min(g_menu_colours_pushed, 4);
  ImGui::PopStyleColor(n);
  g_menu_colours_pushed -= n;
}

// The row's height is known only once its content is drawn, yet the background belongs beneath it.
// So the content goes into channel 1, the background afterwards into channel 0, and the merge puts
// channel 0 first. The id is the same for each row, so callers must push their own id per row.
bool selectable_row(bool selected, const std::function<void()>& content) {
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  ImDrawListSplitter splitter;
  splitter.Split(&dl, 2);
  splitter.SetCurrentChannel(&dl, 1);
  const float avail = ImGui::GetContentRegionAvail().x;
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImGui::BeginGroup();
  if (content) content();
  ImGui::EndGroup();
  const ImVec2 end = ImGui::GetItemRectMax();
  // Takes the available width, or the content's if that is wider: 200 available and 240 drawn
  // gives 240.
  const Rect row{start.x, start.y, start.x + std::max(avail, end.x - start.x), end.y};
  // Back to the start, so the button covers the content and then moves the layout on below the
  // row.
  ImGui::SetCursorScreenPos(start);
  ImGui::PushID(ImGui::GetID("selectable_row"));
  const bool clicked =
      ImGui::InvisibleButton("##row", ImVec2(std::max(row.width(), 1.0f), std::max(row.height(), 1.0f)));
  ImGui::PopID();
  const bool hovered = ImGui::IsItemHovered();
  hand_cursor_when_hovered();
  splitter.SetCurrentChannel(&dl, 0);
  const ChromeColours& c = g_colours;
  // A theme with a fully transparent selection stroke falls back to its fill, or the mark could
  // not be seen.
  const Rgba accent = c.selection_stroke.a != 0 ? c.selection_stroke : c.selection_fill;
  if (selected) {
    dl.AddRectFilled(im_min(row), im_max(row), im_colour(lerp_color(c.panel_fill, accent, 0.16f)), 4.0f);
    dl.AddRectFilled(im_min(row), ImVec2(row.x0 + 2.5f, row.y1), im_colour(accent), 4.0f,
                     ImDrawFlags_RoundCornersLeft);
  } else if (hovered) {
    dl.AddRectFilled(im_min(row), im_max(row), im_colour(fade_color_quarter(accent)), 4.0f);
  }
  splitter.Merge(&dl);
  return clicked;
}

// With the window at x 300 and no scroll, screen x 500 becomes local 200; scrolled by 50 it
// becomes 250. A screen x of 290 would give -10 and is held at 1.
void push_text_wrap_at_screen_x(float screen_x) {
  // A local position of 0 or below means "window edge" or "no wrap".
  ImGui::PushTextWrapPos(std::max(1.0f, screen_x - ImGui::GetWindowPos().x + ImGui::GetScrollX()));
}

void tagged_line(std::string_view tag, Rgba tag_colour, std::string_view message) {
  if (g_widget_fonts.mono) ImGui::PushFont(g_widget_fonts.mono);
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(tag_colour));
  ImGui::TextUnformatted(tag.data(), tag.data() + tag.size());
  ImGui::PopStyleColor();
  if (g_widget_fonts.mono) ImGui::PopFont();
  ImGui::SameLine();
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(g_colours.text));
  ImGui::TextUnformatted(message.data(), message.data() + message.size());
  ImGui::PopStyleColor();
}

// The name is picked by the column's numeric value, so the list must keep the enum's order; a
// value past its end draws an empty label.
void board_column_label(BoardColumn column, Rgba colour) {
  static constexpr const char* kNames[] = {"Hailing", "Assigned", "In progress", "Review",
                                           "Done",    "Blocked",  "Aborted"};
  const auto i = static_cast<std::size_t>(column);
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(colour));
  ImGui::TextUnformatted(i < std::size(kNames) ? kNames[i] : "");
  ImGui::PopStyleColor();
}

bool frameless_icon_button(char32_t glyph, const char* hover) {
  // Only the resting fill is cleared; the hover and press fills stay the style's own.
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
  ImGui::PushID(hover);
  const bool clicked = ImGui::SmallButton(icon(glyph).c_str());
  ImGui::PopID();
  ImGui::PopStyleColor();
  probe_last_item(hover);
  if (ImGui::IsItemHovered()) {
    show_tooltip("%s", hover);
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  return clicked;
}

// The dummy is measured with the same font and size as the text painted over it, so the layout
// matches whatever font is current.
void mono_label(std::string_view text, Rgba colour) {
  ImFont* font = g_widget_fonts.mono ? g_widget_fonts.mono : ImGui::GetFont();
  const ImVec2 e = text_extent(font, 12.0f, text);
  ImGui::Dummy(e);
  ImGui::GetWindowDrawList()->AddText(font, 12.0f, ImGui::GetItemRectMin(), im_colour(colour), text.data(),
                                      text.data() + text.size());
}

}  // namespace mossvane
