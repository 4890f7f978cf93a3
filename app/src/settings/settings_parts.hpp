// The building blocks every settings page is made of: the page title, the titled
// section card, the setting row (label and help beside the control, or
// stacked below 360 points), the segmented choice, text in the window's
// weak and strong styles, and a row of buttons that wraps.
//
// Interface thread, inside the settings window. Never fails.
#pragma once

#include <imgui.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "theme/colour.hpp"
#include "widgets/row_fit.hpp"

namespace mossvane {

// 15-point strong text, then 8 points of space.
void settings_page_title(std::string_view title);

// A titled card: the title in weak strong text, a 1-point rounded border
// around the body (12 × 8 points inside), 12 points after it.
void settings_section(std::string_view title, const std::function<void()>& body);

// The width the rows of the current card may use.
float settings_row_width();

// One setting: the control draws itself exactly once and reports a change.
// The row's label is noted for tests as "row:{label}" and its control as
// "control:{label}".
bool setting_row(std::string_view label, std::string_view help, const std::function<bool()>& control);
// Inside a row's control: the width the control may take without running
// past the row's right edge.
float setting_control_room();

// Mutually exclusive options; clicking the current one changes nothing.
template <class T>
bool segmented_choice(std::string_view id, T& value, const std::vector<std::pair<T, const char*>>& options,
                      bool& changed);

// A checkbox without text of its own, with an optional hover text.
bool settings_checkbox(std::string_view id, bool& value, std::string_view hover = {});
// A labelled checkbox on a line of its own.
bool labelled_checkbox(const char* label, bool& value, std::string_view hover = {});

void weak_text(std::string_view text);
void small_weak_text(std::string_view text);
void strong_text(std::string_view text);
void coloured_text(std::string_view text, Rgba colour);
void settings_space(float h);
// Runs `body` with its items 8 points apart vertically.
void settings_rows(const std::function<void()>& body);

// Places the next item of a wrapping row of `width`: on the same line when
// it fits, else on a new one. `first`: the first item of the row.
void wrap_item(float width, bool& first);
// A button whose text is an icon glyph, two spaces and a caption.
bool icon_button(char32_t icon, std::string_view caption, std::string_view hover = {});
// The width a button with `text` takes.

// ---- template definition ----

bool segmented_option(std::string_view id, const char* label, bool selected);

template <class T>
bool segmented_choice(std::string_view id, T& value, const std::vector<std::pair<T, const char*>>& options,
                      bool& changed) {
  bool any = false;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, ImGui::GetStyle().ItemSpacing.y));
  bool first = true;
  for (const auto& [option, label] : options) {
    if (!first) ImGui::SameLine();
    first = false;
    if (segmented_option(id, label, option == value) && !(option == value)) {
      value = option;
      changed = true;
      any = true;
    }
  }
  ImGui::PopStyleVar();
  return any;
}

}  // namespace mossvane
