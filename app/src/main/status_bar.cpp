// The status bar: the branch chip with the source-control items at the
// left; the clock, the performance chip, the editor's file information
// and the phone chip packed against the right edge.
#include <imgui.h>

#include <algorithm>
#include <ctime>
#include <string>

#include "base/perf.hpp"
#include "main/frame_parts.hpp"
#include "widgets/chrome_widgets.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/widget_rules.hpp"

namespace mossvane {
namespace {

// Space in pixels left between neighbouring items on both sides of the bar.
constexpr float kGap = 8.0f;

// The hottest span that is not an umbrella over others.
std::optional<HottestSpan> hottest_leaf_span() {
  // Picks the span with the largest max_ms. On a tie the earlier one stays, and the result is
  // empty when no span qualifies.
  std::optional<HottestSpan> best;
  for (const PerfSpanStats& s : perf_recorder().snapshot()) {
    // An enclosing span lasts at least as long as what runs inside it, so leaving these in would
    // hide the span that really costs the time.
    if (s.name == "app.ui" || s.name == "app.logic" || s.name == "main.status_bar") continue;
    if (!best || s.max_ms > best->ms) best = HottestSpan{s.name, s.max_ms};
  }
  return best;
}

// A chip-like label placed with its right edge at `*right`; moves `*right`
// left past it.
WidgetResponse right_label(float* right, float y, const std::string& id, const std::string& text, Rgba colour,
                           const FrameContext& ctx) {
  // The font may be null here. It is passed to text_extent as it is and replaced by ImGui's
  // current font when the text is drawn.
  ImFont* font = ctx.fonts ? ctx.fonts->text : nullptr;
  const ImVec2 e = text_extent(font, 11.5f, text);
  *right -= e.x;
  // The hit box is 18 pixels high and centred on `y`. With `*right` at 1000 and a text 60 wide, it
  // covers 940 to 1000 and `*right` ends at 932.
  ImGui::SetCursorScreenPos(ImVec2(*right, y - 9.0f));
  // ImGui does not accept a zero-sized button, so an empty text still gets one pixel of width.
  ImGui::InvisibleButton(id.c_str(), ImVec2(std::max(e.x, 1.0f), 18.0f));
  WidgetResponse r;
  // The item queries refer to the last item submitted, so they are read before anything else is
  // added.
  r.rect = rect_of(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  r.hovered = ImGui::IsItemHovered();
  r.clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
  ImGui::GetWindowDrawList()->AddText(font ? font : ImGui::GetFont(), 11.5f, ImVec2(*right, y - e.y * 0.5f),
                                      im_colour(colour), text.c_str());
  *right -= kGap;
  return r;
}

}  // namespace

// Gathers what the bar shows before it is drawn. No editor summary is filled in here, and
// draw_status_bar leaves out the language, LSP and caret labels when there is none.
StatusInputs compute_status_inputs(const App& app) {
  StatusInputs in;
  in.scm = app.workspace_view.scm.status;
  // The editor summary comes with the editor's tabs.
  in.background = hex_or_bad_theme_colour(app.active_theme.status_bar);
  in.text = hex_or_bad_theme_colour(app.active_theme.status_bar_text);
  return in;
}

// Must run inside the status bar's own window, whose position and size set the layout. Two cursors
// share the row: `x` moves right past each left-hand item and `right` moves left past each
// right-hand one. Clicks change `app` directly, while `in` is only read.
void draw_status_bar(App& app, FrameContext& ctx, const StatusInputs& in) {
  const ImVec2 wmin = ImGui::GetWindowPos();
  const ImVec2 wsize = ImGui::GetWindowSize();
  const float cy = wmin.y + wsize.y * 0.5f;
  ImDrawList& dl = *ImGui::GetWindowDrawList();

  // Left-hand items.
  float x = wmin.x + 8.0f;
  ImGui::SetCursorScreenPos(ImVec2(x, cy - 9.0f));
  const WidgetResponse branch =
      top_bar_tab_button("branch", glyph::kGitBranch, branch_chip_text(in.scm), in.text, true);
  probe_last_item("Branch chip");
  if (branch.hovered) ImGui::SetTooltip("Show Source Control");
  // The selected tab is kept in three places: the app, the strip and the settings. All are set
  // together so they agree, and the strip's selected view is cleared so that it does not compete
  // with the tab.
  if (branch.clicked) {
    app.sidebar_tab = SidebarTab::SourceControl;
    app.frame.strip.tab = SidebarTab::SourceControl;
    app.frame.strip.sidebar_visible = true;
    app.frame.strip.selected_view.reset();
    app.main_view = MainView::ChangeReview;
    if (app.settings) app.settings->update([](Settings& s) { s.tab = SidebarTab::SourceControl; });
  }
  // The next item starts from the rectangle the button really took, because its width follows the
  // branch text.
  x = branch.rect.x1 + kGap;
  if (in.scm && in.scm->is_repo) {
    // With no changed files nothing is drawn and `x` stays put, so the next item closes up.
    if (in.scm->changed_files != 0) {
      ImGui::SetCursorScreenPos(ImVec2(x, cy - 9.0f));
      const WidgetResponse changed = top_bar_tab_button("changed", glyph::kGitDiff,
                                                        std::to_string(in.scm->changed_files), in.text, true);
      if (changed.hovered) ImGui::SetTooltip("Changed files");
      x = changed.rect.x1 + kGap;
    }
    if (auto ab = ahead_behind_item(in.scm)) {
      ImFont* font = ctx.fonts ? ctx.fonts->text : ImGui::GetFont();
      const std::string behind = std::to_string(ab->behind);
      const std::string ahead = std::to_string(ab->ahead);
      const float bw = text_extent(font, 12.0f, behind).x;
      const float aw = text_extent(font, 12.0f, ahead).x;
      ImGui::SetCursorScreenPos(ImVec2(x, cy - 9.0f));
      // One invisible button covers both counts for the shared tooltip. Its 38 pixels are the
      // fixed parts painted below: 15 before the first number, 8 between the pairs and 15 before
      // the second. Change them together.
      ImGui::InvisibleButton("##ahead_behind", ImVec2(bw + aw + 38.0f, 18.0f));
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("Ahead / behind upstream");
      paint_status_glyph(dl, Rect{x, cy - 6, x + 12, cy + 6}, 3, in.text);
      dl.AddText(font, 12.0f, ImVec2(x + 15, cy - 7), im_colour(in.text), behind.c_str());
      const float x2 = x + 15 + bw + 8;
      paint_status_glyph(dl, Rect{x2, cy - 6, x2 + 12, cy + 6}, 4, in.text);
      dl.AddText(font, 12.0f, ImVec2(x2 + 15, cy - 7), im_colour(in.text), ahead.c_str());
      x += bw + aw + 38.0f + kGap;
    }
  }

  // Right-hand items, from the right edge leftwards.
  float right = wmin.x + wsize.x - 8.0f;
  const ClockLabel clock = clock_label(static_cast<std::int64_t>(std::time(nullptr)));
  if (right_label(&right, cy, "##clock", clock.text, in.text, ctx).hovered)
    ImGui::SetTooltip("%s", clock.hover.c_str());
  // While focused the clock repaints at the start of the next minute.
  if (ctx.focused && app.waker) {
    // The waker takes milliseconds, so 25 seconds left become 25000.
    app.waker->request_repaint_after(static_cast<unsigned>(clock.seconds_to_next_minute) * 1000u);
  }

  const FrameRate rate = frame_rate(app.frame.frame_times);
  // The first argument tells the chip whether any frame times have been recorded yet.
  const Chip perf = perf_chip(!app.frame.frame_times.empty(), rate.fps, hottest_leaf_span(), in.text);
  const WidgetResponse perf_label = right_label(&right, cy, "##perf", perf.text, perf.colour, ctx);
  if (perf_label.hovered) ImGui::SetTooltip("%s", perf.hover.c_str());
  if (perf_label.clicked && app.settings) {
    // The setting is switched on before the hook runs, so the hook finds the panel already
    // allowed. It is not written again when it is already on.
    if (!app.settings->snapshot()->performance_dockable_enabled) {
      app.settings->update([](Settings& s) { s.performance_dockable_enabled = true; });
    }
    if (app.draw_hooks.toggle_performance_panel) app.draw_hooks.toggle_performance_panel(app);
  }

  if (in.editor) {
    // Labels are placed from right to left, so the language ends up rightmost and "Unsaved"
    // leftmost of the editor's group.
    const EditorSummary& e = *in.editor;
    if (right_label(&right, cy, "##lang", e.language, in.text, ctx).hovered)
      ImGui::SetTooltip("Language mode");
    if (e.lsp_status) {
      // `enabled` is tested first: a disabled server is dimmed whether or not it was found. Cyan
      // means enabled and found, amber enabled but not found.
      const Rgba colour = !e.lsp_status->enabled ? scale_color(in.text, 0.7f)
                          : e.lsp_status->found  ? kStatusCyan
                                                 : kStatusAmber;
      const std::string text = "LSP \xC2\xB7 " + e.lsp_status->text;
      if (right_label(&right, cy, "##lsp", text, colour, ctx).hovered) {
        // Passed through "%s" so that a percent sign in the text is not read as a format.
        ImGui::SetTooltip("%s", e.lsp_status->detail.c_str());
      }
    }
    const std::string pos = "Ln " + std::to_string(e.line) + ", Col " + std::to_string(e.column);
    if (right_label(&right, cy, "##caret", pos, in.text, ctx).hovered) ImGui::SetTooltip("Cursor position");
    if (e.carets > 1) {
      if (right_label(&right, cy, "##carets", std::to_string(e.carets) + " carets", in.text, ctx).hovered) {
        ImGui::SetTooltip("Active carets");
      }
    }
    // The `dirty` test comes first, so a saved file neither draws the label nor uses up space.
    if (e.dirty && right_label(&right, cy, "##dirty", "Unsaved", in.text, ctx).hovered) {
      ImGui::SetTooltip("Current file has unsaved changes");
    }
  }

  // The phone chip, left of the rest.
  const std::shared_ptr<const Settings> settings = app.settings ? app.settings->snapshot() : nullptr;
  // Without a settings store the chip is worked out for Tailscale and an empty public address.
  const Chip phone = phone_chip(
      app.frame.phone_host, settings ? settings->phone_transport : PhoneTransport::Tailscale, app.frame.relay,
      settings ? settings->remote_public_url : std::string(), ctx.colours.weak_text);
  ImFont* font = ctx.fonts ? ctx.fonts->text : nullptr;
  // The width has to be known before the button is placed: the text plus 18 pixels for the rest of
  // the chip.
  const float phone_w = text_extent(font, 12.0f, phone.text).x + 18.0f;
  // In a narrow window the chip stops at the end of the left-hand items instead of sliding over
  // them.
  ImGui::SetCursorScreenPos(ImVec2(std::max(right - phone_w, x), cy - 9.0f));
  const WidgetResponse phone_button =
      top_bar_tab_button("phone", glyph::kDeviceMobile, phone.text, phone.colour, true);
  probe_last_item("Phone chip");
  if (phone_button.hovered) ImGui::SetTooltip("%s", phone.hover.c_str());
  // Only flags are set here: the settings window is marked open with its page already chosen.
  if (phone_button.clicked) {
    app.frame.settings_window_open = true;
    app.frame.settings_page = "Phone";
  }
}

}  // namespace mossvane
