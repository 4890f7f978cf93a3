// Text that gives way to a control at the right end of its row (a badge,
// a count, a Reload button): in a narrow column the text is cut with an
// ellipsis before the control, the whole text showing on hover, so it is
// never drawn under the control. The control keeps its place at the row's
// right end.
//
// Interface thread, inside an ImGui frame and window. Never fails.
#pragma once

#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>

namespace mossvane {

// The screen x where the content region ends on the cursor's row.
float row_end_x();
// The width of a button labelled `label` (a "##" suffix is not shown), the
// same for ImGui's Button and SmallButton.
float button_width(std::string_view label);
// `text` on one line at the cursor in the current font and text colour,
// ending at least one item spacing before screen x `limit`: cut with an
// ellipsis when longer. Submitted as one item (probe it after). True when
// it was cut.
bool text_before(std::string_view text, float limit);
// `text` giving way to a control `control_width` wide that ends at screen x
// `right` (the row's right edge when not given). Afterwards the cursor
// stands on the text's row where the control starts, so the control is the
// next item drawn; the last item is still the text, for probing.
bool text_before_control(std::string_view text, float control_width,
                         std::optional<float> right = std::nullopt);
// The screen x where a control `control_width` wide starts when it ends at
// `right` (the row's right edge when not given), never left of the row's
// start.
float control_start_x(float control_width, std::optional<float> right = std::nullopt);
// Whether `text` fits whole before a control `control_width` wide ending at
// `right` (the row's right edge when not given), for rows whose control
// goes under the text instead when it does not.
bool fits_before_control(std::string_view text, float control_width,
                         std::optional<float> right = std::nullopt);
// `text` in `font` at `size` px cut to `width`: whole when it fits, else
// its longest start that fits with an ellipsis after it (empty when not
// even the ellipsis does), for text painted straight into a draw list.
std::string text_cut_to(ImFont* font, float size, std::string_view text, float width);
// A button labelled `label` (a "##" suffix is not shown, and keeps the
// button's id) `width` wide (0: its label's own width), whose label, when
// wider than the room inside its frame, is cut with an ellipsis and shows
// whole on hover, above `hover` when given (shown on hover either way,
// also while the button is disabled). `small` gives it the toolkit's small
// button's look (no padding above and below). True when clicked.
bool fitted_button(std::string_view label, float width = 0, const char* hover = nullptr, bool small = false);
// The same, as wide as its label but never wider than the room left on the
// cursor's row.
bool fitted_button_in_row(std::string_view label, const char* hover = nullptr, bool small = false);
// The hint of an empty multi-line field (the toolkit's has none), painted
// over the last item inside its padding in `colour`: wrapped to the
// field's width and clipped to it, so a long hint never runs past it.
void field_hint(std::string_view hint, ImU32 colour);
// Puts the next item, `width` wide, on the last item's row when it still
// fits there before the row's end, else at the start of the next row: a
// row of buttons wraps in a narrow column instead of running past it.
void same_line_if_fits(float width);
// Moves the cursor onto the last item's row at screen x `x`.
void same_line_at_screen_x(float x);

}  // namespace mossvane
