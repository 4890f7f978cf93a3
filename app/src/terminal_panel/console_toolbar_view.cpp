/*
 * Draws the toolbar of the terminal canvas and the canvas's context menu. Both offer clear, copy,
 * paste and the font steps through the same functions, which act at once on the panel or on the
 * session's runtime. A null runtime stands for "nothing to act on" and is checked before each use.
 * The toolbar then hands over to the shell controls, which place themselves at the right end of
 * the same row: a combo for the active shell and a popup for the default one.
 */
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "terminal_panel/console_view.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

constexpr char32_t kClearScreenGlyph = 0xE21E;
constexpr char32_t kCopyGlyph = 0xE1CA;
constexpr char32_t kPasteGlyph = 0xE198;
constexpr char32_t kFontSmallerGlyph = 0xE30E;
constexpr char32_t kFontLargerGlyph = 0xE310;
constexpr char32_t kDefaultShellGlyph = 0xE272;
constexpr float kActiveShellWidth = 108.0f;

float toolbar_button_width(char32_t glyph) {
  return ImGui::CalcTextSize(icon(glyph).c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
}

void show_default_shell_menu(TerminalPanel& panel) {
  // An empty item that gives the popup its minimum width of 168.
  ImGui::Dummy(ImVec2(168, 0));
  ImGui::TextUnformatted("Default for new tabs");
  ImGui::Dummy(ImVec2(0, 4));
  for (const ShellProfile profile : panel.detected_profiles) {
    const std::string name(shell_profile_name(profile));
    // The second argument highlights the current default. Choosing that one again still calls
    // choose_default_shell, unlike the active shell's list.
    if (ImGui::Selectable(name.c_str(), profile == panel.default_profile))
      choose_default_shell(panel, profile);
    probe_last_item("default_shell:" + name);
    if (ImGui::IsItemHovered()) show_tooltip("New terminal tabs open in %s", name.c_str());
  }
}

// Choosing the profile that is already shown just closes the combo; choose_active_shell runs only
// for a different one.
void show_active_shell_choices(TerminalPanel& panel, ShellProfile shown) {
  for (const ShellProfile profile : panel.detected_profiles) {
    const std::string name(shell_profile_name(profile));
    if (ImGui::Selectable(name.c_str(), profile == shown) && profile != shown)
      choose_active_shell(panel, profile);
    probe_last_item("active_shell:" + name);
  }
}

void show_shell_controls(TerminalPanel& panel) {
  const float spacing = 6.0f;
  const float total = kActiveShellWidth + spacing + toolbar_button_width(kDefaultShellGlyph);
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x - 6.0f;
  // Takes the row from the item drawn last, so this must directly follow the toolbar's last
  // button.
  const float row_y = ImGui::GetItemRectMin().y;
  ImGui::SameLine();
  // With a 22 wide button the controls need 108 + 6 + 22 = 136. In a narrow window they start
  // after the font buttons rather than over them.
  ImGui::SetCursorScreenPos(ImVec2(std::max(ImGui::GetCursorScreenPos().x, right - total), row_y));
  // 2. (left of the button)
  const ShellProfile shown = shown_shell_profile(panel);
  const std::string shown_name(shell_profile_name(shown));
  ImGui::SetNextItemWidth(kActiveShellWidth);
  const bool open = ImGui::BeginCombo("##terminal_active_shell", shown_name.c_str());
  // Recorded before the choices are drawn, because each of them becomes the last item in turn.
  probe_last_item("terminal_active_shell");
  if (open) {
    show_active_shell_choices(panel, shown);
    ImGui::EndCombo();
  }
  // 1.
  ImGui::SameLine(0, spacing);
  if (frameless_icon_button(kDefaultShellGlyph, "Default shell for new terminal tabs")) {
    ImGui::OpenPopup("terminal_default_shell_menu");
  }
  if (ImGui::BeginPopup("terminal_default_shell_menu")) {
    show_default_shell_menu(panel);
    ImGui::EndPopup();
  }
}

}  // namespace

void show_terminal_toolbar(TerminalPanel& panel) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, ImGui::GetStyle().ItemSpacing.y));
  TerminalSession* session = panel.active_session();
  // The order of the tests matters: the session must exist and report that it runs before its
  // runtime is dereferenced. A shell that has exited counts as no runtime here.
  TerminalRuntime* runtime = session != nullptr && session->running() && !session->runtime->exit_status
                                 ? session->runtime.get()
                                 : nullptr;
  // 1-3.
  ImGui::BeginDisabled(runtime == nullptr);
  if (frameless_icon_button(kClearScreenGlyph, "Clear screen and scrollback") && runtime) {
    clear_terminal(*runtime);
    panel.focus_request = true;
  }
  ImGui::SameLine();
  // Picks the tooltip only; copy_terminal_text is called the same way with or without a selection.
  const bool has_selection = runtime != nullptr && selection_text(*runtime).has_value();
  const char* copy_tip = has_selection ? "Copy selection" : "Copy visible screen (no selection)";
  if (frameless_icon_button(kCopyGlyph, copy_tip) && runtime) {
    copy_terminal_text(panel, *runtime);
    panel.focus_request = true;
  }
  ImGui::SameLine();
  if (frameless_icon_button(kPasteGlyph, "Paste from clipboard") && runtime) {
    paste_from_clipboard(panel, *runtime);
    panel.focus_request = true;
  }
  ImGui::EndDisabled();
  // 4.
  ImGui::SameLine();
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  // 5-7.
  ImGui::SameLine();
  if (frameless_icon_button(kFontSmallerGlyph, "Decrease font size")) step_terminal_font(panel, -1.0f);
  ImGui::SameLine();
  // The font size is shown rounded, 13.6 as 14, while the panel keeps its exact value. lround has
  // no defined result for NaN or infinity, hence the "?".
  const std::string size =
      std::isfinite(panel.font_size) ? fmt::format("{}", std::lround(panel.font_size)) : "?";
  ImGui::TextUnformatted(size.c_str());
  probe_last_item("terminal_font_size");
  ImGui::SameLine();
  if (frameless_icon_button(kFontLargerGlyph, "Increase font size")) step_terminal_font(panel, +1.0f);
  // Popped first, so that the tighter spacing of 4 does not reach the shell menus.
  ImGui::PopStyleVar();
  show_shell_controls(panel);
}

void show_terminal_context_menu(TerminalPanel& panel, TerminalSession& session,
                                const std::filesystem::path& workspace_root) {
  // Unlike the toolbar, this does not look at the exit status, so the text of an exited shell can
  // be copied for as long as its runtime exists.
  TerminalRuntime* runtime = session.runtime.get();
  const bool has_selection = runtime != nullptr && selection_text(*runtime).has_value();
  const char* copy_text = has_selection ? "  Copy" : "  Copy visible";
  const std::string copy = icon(kCopyGlyph) + copy_text;
  const std::string paste = icon(kPasteGlyph) + "  Paste";
  const std::string system = icon(kConsoleGlyph) + "  Open in system terminal";
  const std::string clear = icon(kClearScreenGlyph) + "  Clear screen";
  const std::string smaller = icon(kFontSmallerGlyph) + "  Font smaller";
  const std::string larger = icon(kFontLargerGlyph) + "  Font larger";
  const float width = fit_menu_width_between({copy, paste, system, clear, smaller, larger}, 150, 240);
  apply_menu_style();
  // Draws one row and tells whether it was chosen. It must stand first in each condition below, or
  // rows would vanish when there is no runtime.
  auto item = [&](const std::string& label, const char* probe) {
    const bool chosen = ImGui::Selectable(label.c_str(), false, 0, ImVec2(width, 0));
    probe_last_item(probe);
    return chosen;
  };
  // Skips the two spaces that separate the label from its glyph, so the probe is called "Copy" or
  // "Copy visible".
  if (item(copy, copy_text + 2) && runtime) copy_terminal_text(panel, *runtime);
  if (item(paste, "Paste") && runtime) paste_from_clipboard(panel, *runtime);
  if (item(system, "Open in system terminal")) open_system_terminal(panel, workspace_root);
  ImGui::Separator();
  if (item(clear, "Clear screen") && runtime) clear_terminal(*runtime);
  ImGui::Separator();
  if (item(smaller, "Font smaller")) step_terminal_font(panel, -1.0f);
  if (item(larger, "Font larger")) step_terminal_font(panel, +1.0f);
  pop_menu_style();
}

}  // namespace mossvane
