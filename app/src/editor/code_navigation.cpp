/*
 * Draws the code-navigation column and the trust question from the state in EditorTabs, and turns
 * clicks into calls on that same state, such as request_lsp_navigation, jump_to_lsp_location and
 * open_problem. Small helpers draw one ImGui item and register it with the probe straight after,
 * because the probe refers to the last item. run_code_navigation stacks the sections from top to
 * bottom, and show_navigation_side_area wraps it in a child window with a toggle. A clicked row
 * can change the lists being drawn, so loops run over a copy or keep the click until the loop is
 * over.
 */
#include "editor/code_navigation.hpp"

#include <imgui.h>

#include <algorithm>

#include "editor/outline.hpp"
#include "editor/refactor_panel.hpp"
#include "lsp/edits.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

constexpr char32_t kSideOpenGlyph = 0xE13A;
constexpr char32_t kSideClosedGlyph = 0xE2F2;

ImU32 notice_colour(NoticeKind kind) {
  switch (kind) {
    case NoticeKind::Progress:
      return IM_COL32(255, 180, 84, 255);
    case NoticeKind::Information:
      return IM_COL32(90, 209, 230, 255);
    case NoticeKind::Error:
      return IM_COL32(208, 87, 87, 255);
  }
  // Reached only by a value outside the enumerators. With no default in the switch, compilers can
  // still warn about a kind that has no colour.
  return IM_COL32(255, 255, 255, 255);
}

void nav_text(const std::string& text, std::optional<ImU32> colour = std::nullopt) {
  if (colour) ImGui::PushStyleColor(ImGuiCol_Text, *colour);
  ImGui::TextUnformatted(text.c_str());
  if (colour) ImGui::PopStyleColor();
  probe_last_item(text);
}

// The label is probed even when the button is disabled, so a greyed button can still be found by
// name. `enabled` must not change between BeginDisabled and EndDisabled, or the pair becomes
// unbalanced.
bool nav_button(const char* label, bool enabled) {
  if (!enabled) ImGui::BeginDisabled();
  const bool clicked = ImGui::Button(label);
  if (!enabled) ImGui::EndDisabled();
  probe_last_item(label);
  return clicked && enabled;
}

// Buttons of a row that wrap when the next one does not fit.
void wrap_before(const char* label, bool first) {
  if (first) return;
  // A button is as wide as its text plus the frame padding on both sides. If the last item ends at
  // x 200, the spacing is 8 and the button needs 100, it would end at 308: with a content edge of
  // 300 it starts a new line. This measures from the last item, so call it right after the
  // previous button.
  const float w = ImGui::CalcTextSize(label).x + ImGui::GetStyle().FramePadding.x * 2;
  const float right = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + w;
  if (right <= ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x) ImGui::SameLine();
}

// The index is the ImGui id, so two rows with equal text stay separate controls. Callers start
// their lists at different bases (10000, 20000 and so on), which keeps lists in one window from
// sharing ids.
bool location_row(const std::string& text, std::size_t index, bool selected) {
  ImGui::PushID(static_cast<int>(index));
  const bool clicked = ImGui::Selectable(text.c_str(), selected);
  ImGui::PopID();
  probe_last_item(text);
  return clicked;
}

std::string location_text(const lsp::LspLocation& l) {
  return (l.name.empty() ? l.uri : l.name) + "  " + std::to_string(l.range.start_line + 1) + ":" +
         std::to_string(l.range.start_character + 1);
}

// The language server's symbols win when it has sent a non-empty list for this file; otherwise the
// outline from the syntax tree is used.
void show_outline(EditorTabs& tabs) {
  EditorTab* tab = tabs.active_tab();
  if (!tab || tab->kind != TabKind::Text) return;
  const std::string uri = lsp::path_to_uri(tab->path);
  auto found = tabs.lsp.document_symbols.find(uri);
  if (found != tabs.lsp.document_symbols.end() && !found->second.empty()) {
    // A copy, since the jump gets the tabs by reference and may change the map this list lives in.
    const std::vector<lsp::LspLocation> symbols = found->second;
    std::size_t i = 0;
    for (const lsp::LspLocation& s : symbols) {
      if (location_row(location_text(s), i++, false)) jump_to_lsp_location(tabs, s);
    }
    return;
  }
  // The syntax tree's outline, computed on a job once per version.
  request_outline_fallback(tabs, *tab);
  if (!tab->outline) return;
  const std::vector<editor::OutlineSymbol> symbols = tab->outline->second;
  std::size_t i = 0;
  for (const editor::OutlineSymbol& s : symbols) {
    const std::string text = s.name + "  " + std::to_string(s.line) + ":" + std::to_string(s.column);
    if (location_row(text, 10000 + i++, false)) {
      lsp::LspLocation l;
      l.uri = uri;
      l.name = s.name;
      l.range = lsp::LspRange{s.line > 0 ? s.line - 1 : 0, s.column > 0 ? s.column - 1 : 0,
                              s.end_line > 0 ? s.end_line - 1 : 0, s.end_column > 0 ? s.end_column - 1 : 0};
      l.symbol_class = s.kind;
      jump_to_lsp_location(tabs, l);
    }
  }
}

void show_workspace_symbols(EditorTabs& tabs) {
  nav_text("Workspace symbols");
  char buf[256];
  // At most 255 bytes fit beside the terminator. A longer query is cut in the field only; the
  // stored one is replaced when the user edits it.
  const std::size_t n = std::min(tabs.workspace_symbol_query.size(), sizeof(buf) - 1);
  std::copy_n(tabs.workspace_symbol_query.data(), n, buf);
  buf[n] = '\0';
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 70.0f, 40.0f));
  if (ImGui::InputText("##workspace_symbols", buf, sizeof(buf))) tabs.workspace_symbol_query = buf;
  probe_last_item("workspace symbol query");
  // Enter ends the edit of a single-line field, and so does clicking elsewhere, so the key is
  // checked too. This must come before the Search button, which becomes the last item.
  const bool entered = ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGuiKey_Enter);
  ImGui::SameLine();
  if (nav_button("Search", true) || entered) request_workspace_symbols(tabs);
  const std::vector<lsp::LspLocation> results = tabs.lsp.workspace_symbols;
  std::size_t i = 0;
  for (const lsp::LspLocation& l : results)
    if (location_row(location_text(l), 20000 + i++, false)) jump_to_lsp_location(tabs, l);
}

void show_problems(EditorTabs& tabs) {
  const std::vector<lsp::LspDiagnostic>& problems = current_problems(tabs.lsp);
  std::size_t errors = 0;
  std::size_t warnings = 0;
  for (const lsp::LspDiagnostic& d : problems) {
    // Severity 0 counts as an error and 1 as a warning. Other severities are listed below without
    // being counted.
    errors += d.severity == 0;
    warnings += d.severity == 1;
  }
  nav_text("Problems");
  ImGui::SameLine();
  nav_text(std::to_string(errors) + " errors, " + std::to_string(warnings) + " warnings");
  if (problems.empty()) {
    // An empty map means no diagnostics are held at all; a filled one means there are entries but
    // nothing to list.
    nav_text(tabs.lsp.diagnostics_by_uri.empty() ? "Diagnostics appear when a language server publishes them."
                                                 : "No problems in open files.");
    return;
  }
  // The click is only remembered inside the loop, because `problems` is a reference and opening a
  // file may change what it refers to.
  std::optional<lsp::LspDiagnostic> chosen;
  const float row = ImGui::GetTextLineHeightWithSpacing();
  // The list grows with its rows up to 140 points, then scrolls. With rows of 20 points, three
  // problems take 68 and seven or more reach the limit.
  const float h = std::min(140.0f, row * static_cast<float>(problems.size()) + 8.0f);
  ImGui::BeginChild("editor_problems", ImVec2(0, h), false);
  std::size_t i = 0;
  for (const lsp::LspDiagnostic& d : problems) {
    if (location_row(problem_row_text(d), 30000 + i++, false)) chosen = d;
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  ImGui::EndChild();
  if (chosen) open_problem(tabs, *chosen);
}

}  // namespace

void show_trust_row(EditorTabs& tabs) {
  if (!trust_row_visible(tabs)) return;
  nav_text("This workspace has its own language tools. Let Mossvane run them?");
  ImGui::SameLine();
  if (nav_button("Allow for this workspace", true)) allow_workspace_tools(tabs);
  ImGui::SameLine();
  if (nav_button("Not now", true)) dismiss_workspace_tools(tabs);
}

// No readiness text means the server is ready. That one answer enables the Navigate buttons and is
// passed to the refactor rows, while Back and Forward depend only on the history.
void run_code_navigation(EditorTabs& tabs, const EditorSettings& settings) {
  const std::optional<std::string> readiness = lsp_readiness_text(tabs, settings);
  const bool ready = !readiness;
  if (readiness) nav_text(*readiness, IM_COL32(200, 200, 200, 255));
  if (tabs.notice) nav_text(tabs.notice->text, notice_colour(tabs.notice->kind));

  nav_text("Navigate");
  struct NavButton {
    const char* label;
    lsp::NavigationKind kind;
  };
  static constexpr NavButton kNav[] = {
      {"Go to Definition (F12)", lsp::NavigationKind::Definition},
      {"Find References (Shift+F12)", lsp::NavigationKind::References},
      {"Go to Type Definition", lsp::NavigationKind::TypeDefinition},
      {"Go to Implementations", lsp::NavigationKind::Implementation},
  };
  bool first = true;
  for (const NavButton& b : kNav) {
    wrap_before(b.label, first);
    first = false;
    if (nav_button(b.label, ready)) request_lsp_navigation(tabs, b.kind);
  }
  if (nav_button("Back (Alt+Left)", !tabs.nav_history.back.empty())) go_nav_history(tabs, false);
  wrap_before("Forward (Alt+Right)", false);
  if (nav_button("Forward (Alt+Right)", !tabs.nav_history.forward.empty())) go_nav_history(tabs, true);

  show_refactor_rows(tabs, ready, settings);
  ImGui::Separator();

  if (tabs.peek) {
    nav_text(std::string(navigation_kind_name(tabs.peek->kind)));
    if (tabs.peek->results.empty()) {
      nav_text("No results. Original position is unchanged.");
    } else {
      // The copy keeps the results and the origin valid through the loop, whatever a jump does to
      // `tabs.peek`.
      const PeekView peek = *tabs.peek;
      for (std::size_t i = 0; i < peek.results.size(); ++i) {
        if (location_row(location_text(peek.results[i]), 40000 + i, i == peek.selected)) {
          // The origin goes into the history before the jump moves the editor.
          push_nav_location(tabs.nav_history, peek.origin);
          jump_to_lsp_location(tabs, peek.results[i]);
        }
      }
    }
    if (nav_button("Close peek", true)) tabs.peek.reset();
  }
  show_rename_box(tabs);
  show_code_action_list(tabs);
  if (tabs.edit_error) nav_text(*tabs.edit_error, IM_COL32(208, 87, 87, 255));
  ImGui::Separator();
  nav_text("Outline");
  show_outline(tabs);
  show_workspace_symbols(tabs);
  ImGui::Separator();
  show_problems(tabs);
}

void show_navigation_side_area(EditorTabs& tabs, float width, float height, const EditorSettings& settings) {
  // ImGui reads the padding when the child begins, so it is popped right after and the inner panel
  // keeps the normal style. The border matters as well: a child without one ignores this padding
  // by default.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6, 6));
  ImGui::BeginChild("code_navigation_side", ImVec2(width, std::max(height, ImGui::GetContentRegionAvail().y)),
                    true, ImGuiWindowFlags_NoScrollbar);
  ImGui::PopStyleVar();
  const bool open = tabs.side_open;
  if (frameless_icon_button(open ? kSideOpenGlyph : kSideClosedGlyph,
                            open ? "Hide outline and Problems" : "Show outline and Problems"))
    tabs.side_open = !tabs.side_open;
  // Reads the flag again rather than `open`, so a click on the toggle shows or hides the panel in
  // the same frame.
  if (tabs.side_open) {
    ImGui::SameLine();
    nav_text("Code Navigation");
    // The panel scrolls in its own child, so the toggle and title above it stay in place.
    ImGui::BeginChild("code_navigation_panel", ImVec2(0, 0), false);
    run_code_navigation(tabs, settings);
    ImGui::EndChild();
  }
  ImGui::EndChild();
}

}  // namespace mossvane
