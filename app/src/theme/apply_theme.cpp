/*
 * Rewrites an ImGui style from a theme in three steps: a stock dark or light palette, the theme's
 * own colours over it, then roundings, borders and spacing. Theme colours pass through one
 * conversion from byte channels to ImGui's floats. Values are assigned, not multiplied, so
 * applying another theme replaces these fields outright, along with any scaling done to them
 * before.
 */
#include "theme/apply_theme.hpp"

#include <algorithm>

namespace mossvane {

ImVec4 style_colour(Rgba colour) {
  // Premultiplied alpha has to come out first, since ImGui blends with straight alpha. The
  // division then maps 0 to 255 onto 0 to 1, so a channel of 51 becomes 0.2.
  const Rgba c = to_straight(colour);
  return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
}

void apply_theme(const ThemeSpec& theme, ImGuiStyle* target, float font_size) {
  // Even with a target given, a context is needed when font_size is 0 or less, as the fallback
  // reads its fonts.
  ImGuiStyle& style = target != nullptr ? *target : ImGui::GetStyle();
  const ThemeVisuals v = theme_visuals(theme);
  // The stock palette fills every colour slot, so after the assignments below it would wipe them
  // out. Slots not assigned here, such as the plot colours, keep the stock value.
  if (v.dark) {
    ImGui::StyleColorsDark(&style);
  } else {
    ImGui::StyleColorsLight(&style);
  }
  ImVec4* c = style.Colors;
  const Rgba text = visuals_text_colour(v);
  const Rgba selected = selected_row_fill(v);
  c[ImGuiCol_Text] = style_colour(text);
  c[ImGuiCol_TextDisabled] = style_colour(scale_color(text, v.weak_text_alpha));
  c[ImGuiCol_WindowBg] = style_colour(v.window_fill);
  // Fully transparent, so a child window shows its parent's fill.
  c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_PopupBg] = style_colour(v.window_fill);
  c[ImGuiCol_Border] = style_colour(window_outline(v));
  c[ImGuiCol_FrameBg] = style_colour(v.inactive.bg_fill);
  c[ImGuiCol_FrameBgHovered] = style_colour(v.hovered.bg_fill);
  c[ImGuiCol_FrameBgActive] = style_colour(v.active.bg_fill);
  c[ImGuiCol_TitleBg] = style_colour(v.panel_fill);
  c[ImGuiCol_TitleBgActive] = style_colour(v.panel_fill);
  c[ImGuiCol_TitleBgCollapsed] = style_colour(v.panel_fill);
  c[ImGuiCol_MenuBarBg] = style_colour(v.panel_fill);
  c[ImGuiCol_ScrollbarBg] = style_colour(v.extreme_bg);
  c[ImGuiCol_ScrollbarGrab] = style_colour(v.inactive.bg_fill);
  c[ImGuiCol_ScrollbarGrabHovered] = style_colour(v.hovered.bg_fill);
  c[ImGuiCol_ScrollbarGrabActive] = style_colour(v.active.bg_fill);
  c[ImGuiCol_CheckMark] = style_colour(v.inactive.fg_stroke);
  c[ImGuiCol_SliderGrab] = style_colour(v.hovered.bg_stroke);
  c[ImGuiCol_SliderGrabActive] = style_colour(v.active.bg_stroke);
  c[ImGuiCol_Button] = style_colour(v.inactive.weak_bg_fill);
  c[ImGuiCol_ButtonHovered] = style_colour(v.hovered.weak_bg_fill);
  c[ImGuiCol_ButtonActive] = style_colour(v.active.weak_bg_fill);
  c[ImGuiCol_Header] = style_colour(selected);
  c[ImGuiCol_HeaderHovered] = style_colour(v.hovered.weak_bg_fill);
  c[ImGuiCol_HeaderActive] = style_colour(v.active.weak_bg_fill);
  c[ImGuiCol_Separator] = style_colour(v.noninteractive.bg_stroke);
  c[ImGuiCol_SeparatorHovered] = style_colour(v.hovered.bg_stroke);
  c[ImGuiCol_SeparatorActive] = style_colour(v.active.bg_stroke);
  c[ImGuiCol_ResizeGrip] = style_colour(v.inactive.bg_stroke);
  c[ImGuiCol_ResizeGripHovered] = style_colour(v.hovered.bg_stroke);
  c[ImGuiCol_ResizeGripActive] = style_colour(v.active.bg_stroke);
  c[ImGuiCol_Tab] = style_colour(v.inactive.weak_bg_fill);
  c[ImGuiCol_TabHovered] = style_colour(v.hovered.weak_bg_fill);
  c[ImGuiCol_TabActive] = style_colour(selected);
  c[ImGuiCol_TabUnfocused] = style_colour(v.inactive.weak_bg_fill);
  c[ImGuiCol_TabUnfocusedActive] = style_colour(selected);
  c[ImGuiCol_TableHeaderBg] = style_colour(v.faint_bg);
  c[ImGuiCol_TableBorderStrong] = style_colour(v.noninteractive.bg_stroke);
  c[ImGuiCol_TableBorderLight] = style_colour(v.noninteractive.bg_stroke);
  c[ImGuiCol_TableRowBgAlt] = style_colour(v.faint_bg);
  c[ImGuiCol_TextSelectedBg] = style_colour(selected_text_fill(v));
  c[ImGuiCol_NavHighlight] = style_colour(v.selection_stroke);

  style.WindowRounding = v.window_rounding;
  style.ChildRounding = v.window_rounding;
  style.PopupRounding = v.menu_rounding;
  style.FrameRounding = v.inactive.rounding;
  style.GrabRounding = v.inactive.rounding;
  style.TabRounding = v.inactive.rounding;
  style.ScrollbarRounding = v.inactive.rounding;
  style.WindowBorderSize = v.window_stroke_width;
  style.PopupBorderSize = v.window_stroke_width;
  style.WindowPadding = ImVec2(kThemeWindowMargin, kThemeWindowMargin);
  style.DisabledAlpha = v.disabled_alpha;

  style.ItemSpacing = ImVec2(kThemeItemSpacing, kThemeItemSpacing);
  // The vertical padding is derived from the font size to reach the widget height. With the
  // header's 28 and 5, a 14-point font gets (28 - 14) / 2 = 7; a 20-point font would get 4, so the
  // floor of 5 applies and the frame grows to 30.
  if (font_size <= 0) {
    const ImFont* font = ImGui::GetIO().FontDefault;
    font_size = font != nullptr ? font->FontSize : ImGui::GetFontSize();
  }
  // ImGui sizes a frame as the text plus twice the vertical padding.
  style.FramePadding =
      ImVec2(kThemeButtonPaddingX, std::max(kThemeButtonPaddingY, (kThemeWidgetHeight - font_size) * 0.5f));
}

}  // namespace mossvane
