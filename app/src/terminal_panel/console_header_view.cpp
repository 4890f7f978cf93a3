/*
 * Draws the console's header row, its body, the icon and task count for when it is not open in
 * full, and the dockables list. The header gathers the frame's clicks while it draws and applies
 * them to the panel at the end, so the whole row is laid out from one state. The attached and
 * floating bodies share one routine that draws the terminal host and reports whether the reveal
 * had gone far enough for it; only the floating one falls back to the icon. The dockables list
 * leaves a requested change in the popover without altering the states it reads.
 */
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "terminal_panel/console_view.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/toggle_row.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

constexpr char32_t kCollapseGlyph = 0xE136;
constexpr char32_t kLockedGlyph = 0xE308;
constexpr char32_t kUnlockedGlyph = 0xE30A;
constexpr char32_t kDetachGlyph = 0xE5DE;
constexpr char32_t kAttachGlyph = 0xEAB6;
constexpr char32_t kRestartGlyph = 0xE094;
constexpr const char* kConsoleName = "Console";

// Measures a button before it is drawn: the glyph plus the frame padding on both sides. The header
// needs this to place its right-hand group.
float icon_button_width(char32_t glyph) {
  return ImGui::CalcTextSize(icon(glyph).c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
}

// The count on an orange pill, with its hover text.
void running_badge(std::size_t running) {
  const std::string text = std::to_string(running);
  ImFont* font = ImGui::GetFont();
  const ImVec2 extent = font->CalcTextSizeA(10.0f, FLT_MAX, 0.0f, text.c_str());
  // Five points of padding on each side, but never narrower than 15: a text 4 points wide gives
  // 15, one 12 points wide gives 22.
  const ImVec2 size(std::max(extent.x + 10.0f, 15.0f), 14.0f);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Reserves the pill's place in the layout and is the item that the probe and the hover test
  // refer to. The draw-list calls after it create no items, so the hover test further down still
  // means this one.
  ImGui::Dummy(size);
  probe_last_item("running_badge");
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), im_colour(kConsoleOrange), 7.0f);
  dl->AddText(font, 10.0f, ImVec2(at.x + (size.x - extent.x) / 2, at.y + (size.y - extent.y) / 2),
              im_colour(rgb(0, 0, 0)), text.c_str());
  if (ImGui::IsItemHovered()) show_tooltip("%s", running_badge_tooltip(running).c_str());
}

// The host past 0.55 of the reveal, inside the body's rectangle.
bool console_body(float reveal, TerminalPanel& panel, const TerminalViewContext& ctx,
                  const std::vector<BackgroundJobSummary>& jobs) {
  // Returns whether the host was drawn, which the floating body uses to decide on the icon. The
  // clip rectangle is intersected with the current one and popped on both paths.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  ImGui::PushClipRect(ImVec2(at.x + 0.5f, at.y + 0.5f), ImVec2(at.x + avail.x - 0.5f, at.y + avail.y - 0.5f),
                      true);
  const bool shown = console_reveal_shows_host(reveal);
  if (shown) {
    TerminalViewContext body = ctx;
    // The caller's context is const, so the flag is set on a copy. At a reveal of 0.8 the host is
    // drawn but its area still counts as moving; the limit just under 1 allows for a reveal that
    // does not land on 1 exactly.
    body.area_settled = reveal >= 0.999f;
    show_terminal_host(panel, body, jobs);
  }
  ImGui::PopClipRect();
  return shown;
}

}  // namespace

void show_console_header(Rgba accent, TerminalPanel& panel, const std::vector<BackgroundJobSummary>& jobs,
                         const TerminalViewColours& colours) {
  ConsoleHeaderClicks clicks;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10, ImGui::GetStyle().ItemSpacing.y));
  const float row_y = ImGui::GetCursorScreenPos().y;
  // 1.
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(im_colour(accent)));
  ImGui::TextUnformatted(icon(kConsoleGlyph).c_str());
  ImGui::PopStyleColor();
  // 2, 3.
  ImGui::SameLine();
  clicks.terminal_tab = terminal_tab_label("TERMINAL", !panel.tasks_tab_selected, colours);
  ImGui::SameLine();
  clicks.tasks_tab = terminal_tab_label("TASKS", panel.tasks_tab_selected, colours);
  // 4.
  if (const std::size_t running = running_job_count(jobs); running > 0) {
    ImGui::SameLine();
    running_badge(running);
  }

  // 5. Right to left: the first listed is the rightmost, so they are drawn
  // in the reverse order from where the row of them starts.
  const char32_t attach_glyph = panel.attached ? kDetachGlyph : kAttachGlyph;
  // The lock glyph shows the present state, whereas the attach glyph shows what a click will do.
  const char32_t lock_glyph = panel.lock_open ? kLockedGlyph : kUnlockedGlyph;
  float total = icon_button_width(kRestartGlyph) + icon_button_width(attach_glyph);
  if (panel.console_open) total += icon_button_width(lock_glyph) + icon_button_width(kCollapseGlyph) + 20.0f;
  // Together with the 20 above, this counts the gaps of 10 pushed as item spacing. Four buttons of
  // 24 have three gaps: 96 + 20 + 10 = 126. Two have one: 48 + 10 = 58. A changed spacing or an
  // added button has to be followed here.
  total += 10.0f;
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x - 6.0f;
  ImGui::SameLine();
  // In a narrow window the group starts right after the tabs instead of moving left over them, and
  // may then run past the right edge.
  const float x = std::max(ImGui::GetCursorScreenPos().x, right - total);
  ImGui::SetCursorScreenPos(ImVec2(x, row_y));

  const std::string restart_tip = "Restart active terminal";
  clicks.restart = frameless_icon_button(kRestartGlyph, restart_tip.c_str());
  ImGui::SameLine();
  const std::string attach_tip = panel.attached
                                     ? fmt::format("Detach {} (floating overlay)", kConsoleName)
                                     : fmt::format("Attach {} to the AI agent panel", kConsoleName);
  // Assigned only on a click, and holds the state wanted: false asks to detach, true to attach.
  if (frameless_icon_button(attach_glyph, attach_tip.c_str())) clicks.attach = !panel.attached;
  // Must be the same condition as in the width sum, or the group would miss the right edge.
  if (panel.console_open) {
    ImGui::SameLine();
    const std::string lock_tip =
        panel.lock_open ? fmt::format("Unlock — click outside {} to collapse", kConsoleName)
                        : fmt::format("Lock open — keep {} expanded when clicking away", kConsoleName);
    clicks.toggle_lock = frameless_icon_button(lock_glyph, lock_tip.c_str());
    ImGui::SameLine();
    const std::string collapse_tip = panel.attached
                                         ? fmt::format("Collapse {}", kConsoleName)
                                         : fmt::format("Collapse to floating {} button", kConsoleName);
    clicks.collapse = frameless_icon_button(kCollapseGlyph, collapse_tip.c_str());
  }
  ImGui::PopStyleVar();
  // 6.
  apply_console_header_clicks(panel, clicks);
}

void show_console_body_attached(float reveal, TerminalPanel& panel, const TerminalViewContext& ctx,
                                const std::vector<BackgroundJobSummary>& jobs) {
  (void)console_body(reveal, panel, ctx, jobs);
}

// Early in the reveal there is no host yet, so the icon fills the body until the host takes over.
void show_console_body_floating(float reveal, TerminalPanel& panel, const TerminalViewContext& ctx,
                                const std::vector<BackgroundJobSummary>& jobs) {
  if (!console_body(reveal, panel, ctx, jobs)) show_console_collapsed_icon(ctx.colours.accent);
}

void show_console_collapsed_icon(Rgba colour) {
  const std::string glyph = icon(kConsoleGlyph);
  ImFont* font = ImGui::GetFont();
  const ImVec2 extent = font->CalcTextSizeA(18.0f, FLT_MAX, 0.0f, glyph.c_str());
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddText(font, 18.0f,
                                      ImVec2(at.x + std::max((avail.x - extent.x) / 2, 0.0f),
                                             at.y + std::max((avail.y - extent.y) / 2, 0.0f)),
                                      im_colour(colour), glyph.c_str());
  // Covers the whole free area, or the glyph's size where that is larger. With 100 points free and
  // a glyph of 18 the offset above is 41; with 10 free it is 0 and the item is 18 wide.
  ImGui::Dummy(ImVec2(std::max(avail.x, extent.x), std::max(avail.y, extent.y)));
  probe_last_item("console_collapsed_icon");
}

void show_console_task_count(Rgba colour, std::size_t count) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, ImGui::GetStyle().ItemSpacing.y));
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(im_colour(colour)));
  ImGui::TextUnformatted(icon(kConsoleGlyph).c_str());
  ImGui::SameLine();
  const std::string text = console_task_count_text(count);
  ImGui::TextUnformatted(text.c_str());
  // Has to follow the text directly, since it labels the last item drawn.
  probe_last_item(text);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
}

void show_dockables_popover(DockablesPopover& popover) {
  // Leaves 24 points of the popover's width free, so 300 gives 276; the lower bound keeps the
  // width positive in a very small popover.
  const float width = std::max(popover.width - 24.0f, 1.0f);
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(width, 0));  // the rows fill this width
  ImGui::TextUnformatted("Dockables");
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(im_colour(widget_colours().weak_text)));
  ImGui::TextUnformatted("Show or hide tools on the agent seam");
  ImGui::PopStyleColor();
  ImGui::Dummy(ImVec2(width, 6));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(width, 4));
  for (const DockableRow& row : dockables_rows(popover.debug_build)) {
    if (row.after_separator) {
      ImGui::Dummy(ImVec2(width, 4));
      ImGui::Separator();
      ImGui::Dummy(ImVec2(width, 4));
    }
    // The state is looked up by the row's own index, not by its place in the list, so that index
    // must lie within `states`.
    const bool on = popover.states[row.index];
    // Only records the wish, with the opposite of the state shown; `states` stays as it is, so the
    // row keeps its old position until the request is carried out.
    if (toggle_row(row.title, row.subtitle, on)) popover.pending = DockableToggle{row.index, !on};
  }
  ImGui::EndGroup();
}

}  // namespace mossvane
