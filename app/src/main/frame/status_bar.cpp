// The status bar: the branch chip with the source-control items at the
// left; the clock, the performance chip, the editor's file information
// and the phone chip packed against the right edge.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <string>

#include "base/perf.hpp"
#include "main/hosts/editor_tabs_host.hpp"
#include "main/hosts/extension_views_view.hpp"
#include "main/frame/frame_actions.hpp"
#include "main/frame/frame_parts.hpp"
#include "perf/perf_panel.hpp"
#include "widgets/chrome_widgets.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {
namespace {

constexpr float kGap = 8.0f;

// The hottest span that is not an umbrella over others, from the snapshot.
std::optional<HottestSpan> hottest_span_of(const PerfSnapshot& snapshot) {
  // Null when no span qualifies, which is passed on as an empty optional.
  const PerfSpanStat* hot = hottest_leaf_span(snapshot.spans);
  if (!hot) return std::nullopt;
  return HottestSpan{hot->name, hot->p95_ms};
}

// A status bar label ending at `*right`; moves `*right` left past it.
WidgetResponse right_label(float* right, float centre_y, const std::string& text, Rgba colour) {
  // The label is placed by its right edge, and its real rectangle then tells where the next one to
  // the left must end.
  const WidgetResponse r = status_bar_text(text, colour, RightAligned{*right, centre_y});
  *right = r.rect.x0 - kGap;
  return r;
}

// The performance chip's label ending at `*right`. Its text changes with
// the numbers of every frame, so its button keeps one id of its own: a press
// and its release land on the same item. It also keeps the widest width its
// label has had, the text at its right: the hottest span's name comes and
// goes as that span crosses a millisecond, and a chip that narrowed by it
// would slide out from under a pointer reaching for it.
WidgetResponse perf_chip_label(float* right, float centre_y, const std::string& text, Rgba colour) {
  // The same font and size must serve for measuring and drawing, or the text would not end at the
  // chip's right edge.
  ImFont* font = widget_fonts().mono ? widget_fonts().mono : ImGui::GetFont();
  const ImVec2 e = text_extent(font, 11.5f, text);
  ImGuiStorage& storage = *ImGui::GetStateStorage();
  // The width lives in the current window's ImGui storage, so it lasts from frame to frame without
  // a variable here. It only grows: after a label 120 wide, one of 90 still gets a button of 120,
  // with its text starting 30 in from the left. The minimum of 1 is there because ImGui does not
  // accept a button of zero size.
  const ImGuiID kept_key = ImGui::GetID("##performance_chip_width");
  const float width = std::max({storage.GetFloat(kept_key, 0.0f), e.x, 1.0f});
  storage.SetFloat(kept_key, width);
  ImGui::SetCursorScreenPos(ImVec2(*right - width, centre_y - e.y * 0.5f));
  WidgetResponse r;
  r.clicked = ImGui::InvisibleButton("##performance_chip", ImVec2(width, std::max(e.y, 1.0f)));
  r.hovered = ImGui::IsItemHovered();
  r.rect = Rect{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
                ImGui::GetItemRectMax().y};
  ImGui::GetWindowDrawList()->AddText(font, 11.5f, ImVec2(r.rect.x1 - e.x, r.rect.y0), im_colour(colour),
                                      text.c_str());
  *right = r.rect.x0 - kGap;
  return r;
}

}  // namespace

// Gathers what the bar shows before any drawing. The editor part stays empty outside the editor
// view, which removes all its labels from the bar; without a settings object the default editor
// settings apply.
StatusInputs compute_status_inputs(const App& app) {
  StatusInputs in;
  in.scm = scm_summary(app.workspace_view.scm.status);
  if (app.main_view == MainView::Editor) {
    const EditorSettings settings = app.settings ? app.settings->snapshot()->editor : EditorSettings{};
    in.editor = editor_summary_of(app.workspace_view.editor, settings);
  }
  return in;
}

// Lays out the bar with two positions that move towards each other: x is the left edge of the next
// item from the left, right is the right edge of the next item from the right. Each item must
// advance its position by what it used, so the order of the blocks is the order on screen. The
// phone chip comes last because it needs both.
void draw_status_bar(App& app, FrameContext& ctx, const StatusInputs& in) {
  const ImVec2 wmin = ImGui::GetWindowPos();
  const ImVec2 wsize = ImGui::GetWindowSize();
  const float cy = wmin.y + wsize.y * 0.5f;
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const Rgba text_colour = ctx.colours.status_bar_text;

  // Left-hand items.
  float x = wmin.x + 8.0f;
  ImGui::SetCursorScreenPos(ImVec2(x, cy - 9.0f));
  const WidgetResponse branch =
      top_bar_tab_button("branch", glyph::kGitBranch, branch_chip_text(in.scm), text_colour, true);
  // Probes and hover tests refer to the item submitted last, so they must come before the next
  // item. The branch is probed twice, under a fixed name and with its current text.
  probe_last_item("Branch chip");
  probe_last_item("branch:" + branch_chip_text(in.scm));
  if (branch.hovered) show_tooltip("Show Source Control");
  if (branch.clicked) show_source_control(app);
  x = branch.rect.x1 + kGap;
  if (app.workspace_view.preparing) {
    ImGui::SetCursorScreenPos(ImVec2(x, cy - 9.0f));
    // The invisible button only reserves the area and catches the pointer; the ring and text are
    // painted over it by hand.
    ImGui::InvisibleButton("##preparing", ImVec2(132.0f, 18.0f));
    probe_last_item("Preparing project");
    if (ImGui::IsItemHovered()) show_tooltip("Mossvane is preparing this project in the background.");
    const ImVec2 ring(x + 7.0f, cy);
    dl.AddCircle(ring, 4.0f, im_colour(scale_color(text_colour, 0.45f)), 16, 1.0f);
    // The angle follows time and not the frame count, so the dot goes round in about 1.26 seconds
    // (2 pi / 5) at any frame rate.
    const float angle = 5.0f * static_cast<float>(ImGui::GetTime());
    dl.AddCircleFilled(ImVec2(ring.x + std::cos(angle) * 4.0f, ring.y + std::sin(angle) * 4.0f), 1.6f,
                       im_colour(text_colour), 8);
    ImFont* font = ctx.fonts ? ctx.fonts->text : ImGui::GetFont();
    dl.AddText(font, 11.0f, ImVec2(x + 17.0f, cy - 6.5f), im_colour(text_colour), "Preparing project...");
    // The window draws only when asked, so each frame asks for the next while preparation lasts.
    // At 120 ms the dot moves 0.6 radians a step.
    if (app.waker) app.waker->request_repaint_after(120);
    x += 132.0f + kGap;
  }
  if (in.scm && in.scm->is_repo) {
    // With no changes the item is left out and x stays put, so the next item closes the gap.
    if (in.scm->changed_files != 0) {
      ImGui::SetCursorScreenPos(ImVec2(x, cy - 9.0f));
      const WidgetResponse changed = top_bar_tab_button(
          "changed", glyph::kGitDiff, std::to_string(in.scm->changed_files), text_colour, true);
      probe_last_item("changed files:" + std::to_string(in.scm->changed_files));
      if (changed.hovered) show_tooltip("Changed files");
      x = changed.rect.x1 + kGap;
    }
    if (auto ab = ahead_behind_item(in.scm)) {
      ImFont* font = ctx.fonts ? ctx.fonts->text : ImGui::GetFont();
      const std::string behind = std::to_string(ab->behind);
      const std::string ahead = std::to_string(ab->ahead);
      const float bw = text_extent(font, 12.0f, behind).x;
      const float aw = text_extent(font, 12.0f, ahead).x;
      ImGui::SetCursorScreenPos(ImVec2(x, cy - 9.0f));
      // The 38 is the fixed part of what is painted below: 15 to the first number, 8 after it and
      // 15 to the second. With numbers 7 and 14 wide the item takes 59.
      ImGui::InvisibleButton("##ahead_behind", ImVec2(bw + aw + 38.0f, 18.0f));
      if (ImGui::IsItemHovered()) show_tooltip("Ahead / behind upstream");
      paint_status_glyph(dl, Rect{x, cy - 6, x + 12, cy + 6}, 3, text_colour);
      dl.AddText(font, 12.0f, ImVec2(x + 15, cy - 7), im_colour(text_colour), behind.c_str());
      const float x2 = x + 15 + bw + 8;
      paint_status_glyph(dl, Rect{x2, cy - 6, x2 + 12, cy + 6}, 4, text_colour);
      dl.AddText(font, 12.0f, ImVec2(x2 + 15, cy - 7), im_colour(text_colour), ahead.c_str());
      x += bw + aw + 38.0f + kGap;
    }
  }
  // The extensions' chips continue from x, and the position returned is the left limit for the
  // phone chip.
  x = draw_extension_status_chips(app, ctx, x, cy);

  // Right-hand items, from the right edge leftwards.
  float right = wmin.x + wsize.x - 8.0f;
  const ClockLabel clock = clock_label(static_cast<std::int64_t>(std::time(nullptr)));
  perf_count("status.clock");
  // The hover text goes through "%s" so that a percent sign in it is not read as a format.
  if (right_label(&right, cy, clock.text, text_colour).hovered) show_tooltip("%s", clock.hover.c_str());
  // While focused the clock repaints at the start of the next minute.
  if (ctx.focused && app.waker) {
    // With 20 seconds left this asks for 20000 ms. A frame drawn earlier for another reason simply
    // asks again with the shorter rest.
    app.waker->request_repaint_after(static_cast<unsigned>(clock.seconds_to_next_minute) * 1000u);
  }

  // Refreshed before the chip is built, since the hottest span is read from this snapshot.
  refresh_perf_snapshot(app.perf_panel.snapshot);
  const FrameRate rate = frame_rate(app.frame.frame_times);
  const Chip perf = perf_chip(!app.frame.frame_times.empty(), rate.fps,
                              hottest_span_of(app.perf_panel.snapshot), text_colour);
  const WidgetResponse perf_label = perf_chip_label(&right, cy, perf.text, perf.colour);
  probe_last_item("Performance chip");
  if (perf_label.hovered) show_tooltip("%s", perf.hover.c_str());
  if (perf_label.clicked && app.settings) {
    // The panel is enabled in the settings before the hook toggles it, and the settings are
    // updated only when the flag is off.
    if (!app.settings->snapshot()->performance_dockable_enabled) {
      app.settings->update([](Settings& s) { s.performance_dockable_enabled = true; });
    }
    if (app.draw_hooks.toggle_performance_panel) app.draw_hooks.toggle_performance_panel(app);
  }

  // These labels are packed leftwards, so on screen they read in reverse: unsaved mark, carets,
  // position, language server, language.
  if (in.editor) {
    const EditorSummary& e = *in.editor;
    if (right_label(&right, cy, e.language, text_colour).hovered) show_tooltip("Language mode");
    if (e.lsp_status) {
      // A disabled server is dimmed whether or not it was found; only an enabled one is coloured
      // by that.
      const Rgba colour = !e.lsp_status->enabled ? scale_color(text_colour, 0.7f)
                          : e.lsp_status->found  ? kStatusCyan
                                                 : kStatusAmber;
      const std::string text = "LSP \xC2\xB7 " + e.lsp_status->text;
      if (right_label(&right, cy, text, colour).hovered) {
        show_tooltip("%s", e.lsp_status->detail.c_str());
      }
    }
    const std::string pos = "Ln " + std::to_string(e.line) + ", Col " + std::to_string(e.column);
    if (right_label(&right, cy, pos, text_colour).hovered) show_tooltip("Cursor position");
    if (e.carets > 1) {
      if (right_label(&right, cy, std::to_string(e.carets) + " carets", text_colour).hovered) {
        show_tooltip("Active carets");
      }
    }
    // The label is drawn inside the condition, after the dirty test, so a saved file draws nothing
    // and takes no room.
    if (e.dirty && right_label(&right, cy, "Unsaved", text_colour).hovered) {
      show_tooltip("Current file has unsaved changes");
    }
  }

  // The phone chip, left of the rest.
  const std::shared_ptr<const Settings> settings = app.settings ? app.settings->snapshot() : nullptr;
  const Chip phone = phone_chip(
      app.frame.phone_host, settings ? settings->phone_transport : PhoneTransport::Tailscale, app.frame.relay,
      settings ? settings->remote_public_url : std::string(), ctx.colours.weak_text);
  ImFont* font = ctx.fonts ? ctx.fonts->text : nullptr;
  const float phone_w = text_extent(font, 12.0f, phone.text).x + 18.0f;
  // In a narrow window the chip stops at x instead of covering the left-hand items: with right
  // 300, a width of 120 and x at 220 it starts at 220, not 180.
  ImGui::SetCursorScreenPos(ImVec2(std::max(right - phone_w, x), cy - 9.0f));
  const WidgetResponse phone_button =
      top_bar_tab_button("phone", glyph::kDeviceMobile, phone.text, phone.colour, true);
  probe_last_item("Phone chip");
  if (phone_button.hovered) show_tooltip("%s", phone.hover.c_str());
  if (phone_button.clicked) {
    open_settings(app.settings_window, SettingsPage::Phone);
  }
}

}  // namespace mossvane
