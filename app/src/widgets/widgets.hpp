// The widgets every panel shares, drawn once here so they look and behave
// alike: close crosses, meters, popup menu sizing and styling, selectable
// rows, log rows and small labels. Colours come from the active theme's
// chrome roles, which the drawing pass installs at the start of each frame
// (`set_widget_theme`); fonts likewise.
//
// Interface thread, inside an ImGui frame (and window). Drawing never
// fails or throws.
#pragma once

#include <imgui.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "brain/quest.hpp"
#include "widgets/chrome_colours.hpp"
#include "widgets/geometry.hpp"

namespace mossvane {

struct WidgetFonts {
  ImFont* text = nullptr;  // proportional, with the icon font merged
  ImFont* mono = nullptr;
};

// The colours and fonts of this frame.
void set_widget_theme(const ChromeColours& colours, const WidgetFonts& fonts);
const ChromeColours& widget_colours();
const WidgetFonts& widget_fonts();

// The resize callback of a text field that edits the std::string given as
// its user data (with ImGuiInputTextFlags_CallbackResize).
int resize_string(ImGuiInputTextCallbackData* data);

// What an interactive widget reports.
struct WidgetResponse {
  bool hovered = false;
  bool clicked = false;  // primary-button click
  bool active = false;   // held down / being dragged
  Rect rect;
};

// The close cross in a given rectangle (id from the current id stack and
// "mossvane_modal_close_x"), with the tooltip "Close".
WidgetResponse close_cross_in_rect(const Rect& rect);
// A 26 × 26 close cross placed in the layout.
WidgetResponse close_cross_button();
// A 16 × 16 close button with the icon font's x.
WidgetResponse small_close_button();

// A rounded meter in `rect`, filled to `fraction` over the track.
void strength_meter(ImDrawList& dl, const Rect& rect, Rgba colour, float fraction);
// A full-width strip `height` high holding a meter.
WidgetResponse progress_bar(Rgba colour, float fraction, float height);

// Popup menus: a width that fits the labels (96..280, or the given bounds),
// set before the items are drawn; and the tinted hover/press fills.
float fit_menu_width(const std::vector<std::string>& labels);
float fit_menu_width_between(const std::vector<std::string>& labels, float min, float max);
// Pushes the menu's colours; pop with `pop_menu_style` after the items.
void apply_menu_style();
void pop_menu_style();

// A full-width row around `content`, with the selected mark; true on click.
bool selectable_row(bool selected, const std::function<void()>& content);
// Wraps text at a screen x (pop with ImGui::PopTextWrapPos). The toolkit
// takes its wrap position in the window's scrolled local space, so a screen
// x given to it directly wraps as far right of the edge as the window sits
// from the screen's left: text runs out of its card.
void push_text_wrap_at_screen_x(float screen_x);
// One non-selectable log row: the tag (monospace, coloured) then the message.
void tagged_line(std::string_view tag, Rgba tag_colour, std::string_view message);
// The board column's name as a small strong label.
void board_column_label(BoardColumn column, Rgba colour);
// Monospace text of size 12.
void mono_label(std::string_view text, Rgba colour);
// A glyph of the icon font as a frameless small button, probed and
// tooltipped with `hover` (which is also its id); true on click.
bool frameless_icon_button(char32_t glyph, const char* hover);

}  // namespace mossvane
