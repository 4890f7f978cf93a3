// The activity rail (tab strip, feedback and settings buttons, the agent
// panel's profile part) and the strip shown for a hidden agent column.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "base/perf.hpp"
#include "board/campaign_rows.hpp"
#include "main/hosts/board_host.hpp"
#include "main/frame/frame_actions.hpp"
#include "main/frame/frame_parts.hpp"
#include "main/frame/tab_strip.hpp"
#include "main/hosts/tour_host.hpp"
#include "widgets/chrome_widgets.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widget_rules.hpp"

namespace mossvane {
namespace {

constexpr float kPi = 3.14159265f;

// A 28 × 28 square with the rail's hover fill; true on click.
bool rail_square(const char* id, FrameContext& ctx, Rect* out) {
  // Centred in the window: at a width of 48 the square starts 10 points in.
  const float x = ImGui::GetWindowPos().x + (ImGui::GetWindowWidth() - 28.0f) * 0.5f;
  ImGui::SetCursorScreenPos(ImVec2(x, ImGui::GetCursorScreenPos().y));
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(28, 28));
  // Drops the leading "##", so "##settings_button" is probed as "settings_button". An id passed
  // here must start with those two characters.
  probe_last_item(id + 2);
  *out = rect_of(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  // The fill goes into the draw list before the function returns, so an icon the caller paints
  // afterwards lies on top of it.
  if (ImGui::IsItemHovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::GetWindowDrawList()->AddRectFilled(
        im_min(*out), im_max(*out), im_colour(fade_color_quarter(ctx.colours.selection_fill)), 4.0f);
  }
  return clicked;
}

void paint_gear(ImDrawList& dl, const Rect& r, Rgba colour) {
  const ImVec2 c((r.x0 + r.x1) * 0.5f, (r.y0 + r.y1) * 0.5f);
  const ImU32 col = im_colour(colour);
  dl.AddCircle(c, 5.5f, col, 24, 1.4f);
  dl.AddCircleFilled(c, 2.0f, col, 12);
  // Eight teeth, 45 degrees apart. The ring's stroke reaches out to 6.2 points and the teeth start
  // at 6, so they join without a gap.
  for (int k = 0; k < 8; ++k) {
    const float a = static_cast<float>(k) * kPi / 4.0f;
    dl.AddLine(ImVec2(c.x + std::cos(a) * 6.0f, c.y + std::sin(a) * 6.0f),
               ImVec2(c.x + std::cos(a) * 8.5f, c.y + std::sin(a) * 8.5f), col, 1.4f);
  }
}

// The gap under each 38-point rail button: 4 points, less when the tabs
// would not fit the strip's height, so a short window keeps every tab in
// reach (past none, the strip still scrolls with the wheel).
float rail_tab_gap(float height, std::size_t buttons, bool views) {
  // Keeps the division below from dividing by zero. With 10 buttons and extension views in a
  // height of 400, the room is 400 - 380 - 8 = 12 and the gap 1.2; at a height of 300 the room is
  // negative and the gap is 0.
  if (buttons == 0) return 4.0f;
  const float room = height - static_cast<float>(buttons) * 38.0f - (views ? 8.0f : 0.0f);
  return std::clamp(room / static_cast<float>(buttons), 0.0f, 4.0f);
}

void draw_tab_strip(App& app, FrameContext& ctx) {
  // The strip is the frame's first tour registration: only what this frame
  // draws stays spotlit.
  forget_tour_targets(app);
  // A step that advances by its Next button waits for no tab, so it counts as None and no tab
  // click can be taken as completing it.
  const TourTarget awaited =
      current_step_advance(app.tour) == TourAdvance::Next ? TourTarget::None : current_step_target(app.tour);
  TabStripState& strip = app.frame.strip;
  const float gap = rail_tab_gap(ImGui::GetWindowHeight(), rail_tabs().size() + app.frame.rail_views.size(),
                                 !app.frame.rail_views.empty());
  // The strip works on its own copy of the open tab, which is written back at the end of this
  // function. A value put in app.sidebar_tab in between is overwritten by strip.tab.
  strip.tab = app.sidebar_tab;
  TabCounts counts;
  // Outside a repository, or before a status is known, the counts keep their defaults and
  // repo_loaded is not set.
  if (const std::optional<ScmSummary> scm = scm_summary(app.workspace_view.scm.status); scm && scm->is_repo) {
    counts.repo_loaded = true;
    counts.changed_files = scm->changed_files;
  }
  counts.memory_to_tidy = strip.memory_to_tidy;
  // The Missions badge counts the campaigns waiting for the operator's review.
  refresh_open_board(app);
  // Counted after the board's refresh, since the count reads app.board. Without settings the count
  // keeps its default.
  if (app.settings) {
    counts.campaigns_ready = campaigns_ready_count(
        ready_for_review_count(app.board), app.settings->snapshot()->agent_handles_campaigns);
  }
  const float column_x = ImGui::GetWindowPos().x + (ImGui::GetWindowWidth() - 38.0f) * 0.5f;
  for (const RailTab& tab : rail_tabs()) {
    // A selected extension view takes the highlight from the tabs, although strip.tab still holds
    // a tab.
    const bool selected = !strip.selected_view && strip.tab == tab.tab;
    // ImGui returns to the left edge after each item, so the column's x is set again for every
    // button.
    ImGui::SetCursorScreenPos(ImVec2(column_x, ImGui::GetCursorScreenPos().y));
    const std::string id(to_string(tab.tab));
    const WidgetResponse r = rail_tab_button(id, tab.glyph, selected, true, tab_badge(tab.tab, counts));
    probe_last_item(id);
    const bool in_tour = tab.tour_target.has_value();
    const TourTarget target = in_tour ? static_cast<TourTarget>(*tab.tour_target) : TourTarget::None;
    if (in_tour)
      note_tour_target_rect(app.tour, target, rect_of(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
    if (r.hovered) show_tooltip("%s", tab_tooltip(tab.tab, counts).c_str());
    if (r.clicked) {
      // The last argument tells whether this click is the one the tour waits for. The None test
      // keeps a step without a target from matching a tab.
      const TabClickOutcome outcome =
          click_rail_tab(strip, tab.tab, in_tour && awaited != TourTarget::None && target == awaited);
      apply_tab_click(app, outcome);
      if (outcome.changed) {
        // The flag covers the rest of this frame, and the stored time carries the pause 0.2
        // seconds on into later frames. The repaint request brings the next frame without waiting
        // for input.
        ctx.effects_paused = true;
        app.frame.effects_pause_until = ctx.now + 0.2;
        if (app.waker) app.waker->request_repaint();
      }
    }
    ImGui::Dummy(ImVec2(1, gap));
  }
  if (!app.frame.rail_views.empty()) ImGui::Dummy(ImVec2(1, 8));
  for (const RailExtensionView& view : app.frame.rail_views) {
    const ExtensionViewId id{view.extension_id, view.view_id};
    // The icon lookup is an optional hook; without it each extension view gets the puzzle piece.
    const char32_t glyph = app.draw_hooks.dockable_icon_glyph ? app.draw_hooks.dockable_icon_glyph(view.icon)
                                                              : glyph::kPuzzlePiece;
    ImGui::SetCursorScreenPos(ImVec2(column_x, ImGui::GetCursorScreenPos().y));
    // The extension's id is part of the key, so views with the same id in two extensions remain
    // separate widgets.
    const std::string key = view.extension_id + "/" + view.view_id;
    const WidgetResponse r = rail_tab_button(key, glyph, strip.selected_view == id, false, 0);
    probe_last_item(key);
    if (r.hovered) show_tooltip("%s", view.title.c_str());
    // Unlike a tab, a view pauses the effects on every click, because the outcome of the click is
    // not looked at.
    if (r.clicked) {
      (void)click_extension_view(strip, id);
      ctx.effects_paused = true;
      app.frame.effects_pause_until = ctx.now + 0.2;
      if (app.waker) app.waker->request_repaint();
    }
    ImGui::Dummy(ImVec2(1, gap));
  }
  app.sidebar_tab = strip.tab;
}

}  // namespace

void draw_activity_rail(App& app, FrameContext& ctx) {
  ImGui::Dummy(ImVec2(1, 8));
  const float avail = ImGui::GetContentRegionAvail().y;
  // Leaves 118 points under the tabs but asks for at least 80, and BeginChild then caps that at
  // what there is. With 600 available the tabs get 482, with 150 they get 80, and with 50 they get
  // 50.
  const float scroll_h = std::max(avail - 118.0f, 80.0f);
  // Without spacing, the buttons and the gaps between them add up to exactly what rail_tab_gap
  // reckoned with. It stays pushed for the bottom buttons too, so each path must reach the
  // PopStyleVar below.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  ImGui::BeginChild("##rail_tabs", ImVec2(ImGui::GetWindowWidth(), std::min(scroll_h, avail)), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground);
  // Drawn whatever BeginChild returned; ImGui wants EndChild in either case.
  draw_tab_strip(app, ctx);
  ImGui::EndChild();
  persist_rail_tab(app);

  // Bottom-up: 8 points of margin, settings, 8, feedback, 8, the profile.
  const float bottom = ImGui::GetWindowPos().y + ImGui::GetWindowHeight();
  // Placed from the window's bottom edge, whatever the tabs took: with the bottom at 800 the
  // settings square starts at 764 and the feedback square, measured from it, at 728.
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, bottom - 8.0f - 28.0f));
  Rect gear;
  if (rail_square("##settings_button", ctx, &gear)) app.settings_window.open = true;
  note_tour_target_rect(app.tour, TourTarget::SettingsButton, gear);
  paint_gear(*ImGui::GetWindowDrawList(), gear, ctx.colours.text);
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, gear.y0 - 8.0f - 28.0f));
  Rect bug;
  if (rail_square("##feedback_button", ctx, &bug)) {
    open_bug_report(app.bug_report);
  }
  // Still asks about the feedback square, the last item submitted. A widget added between the two
  // would take over the tooltip.
  if (ImGui::IsItemHovered()) show_tooltip("Report a bug or share feedback");
  paint_text_centred(*ImGui::GetWindowDrawList(), ctx.fonts ? ctx.fonts->text : nullptr, 17.0f,
                     ImVec2((bug.x0 + bug.x1) * 0.5f, (bug.y0 + bug.y1) * 0.5f), im_colour(ctx.colours.text),
                     glyph_text(glyph::kBug));
  ImGui::PopStyleVar();
  // The hook starts with the cursor at the window's left edge, 8 points above the feedback square.
  // It runs after the pop, so it sees the normal item spacing.
  if (app.draw_hooks.show_queued_prompts) {
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetWindowPos().x, bug.y0 - 8.0f));
    app.draw_hooks.show_queued_prompts(app);
  }
}

// Only reports the click; bringing the column back is left to the caller.
bool draw_collapsed_agent_strip(const FrameContext& ctx) {
  ImGui::Dummy(ImVec2(1, 10));
  const float x = ImGui::GetWindowPos().x + (ImGui::GetWindowWidth() - 24.0f) * 0.5f;
  ImGui::SetCursorScreenPos(ImVec2(x, ImGui::GetCursorScreenPos().y));
  const bool clicked = ImGui::InvisibleButton("##show_agent_panel", ImVec2(24, 24));
  probe_last_item("Show the AI agent panel");
  const Rect r = rect_of(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  if (ImGui::IsItemHovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    show_tooltip("Show the AI agent panel  \xC2\xB7  Alt+A");
  }
  paint_text_centred(*ImGui::GetWindowDrawList(), ctx.fonts ? ctx.fonts->text : nullptr, 18.0f,
                     ImVec2((r.x0 + r.x1) * 0.5f, (r.y0 + r.y1) * 0.5f),
                     im_colour(ctx.colours.selection_stroke), glyph_text(glyph::kRobot));
  return clicked;
}

}  // namespace mossvane
