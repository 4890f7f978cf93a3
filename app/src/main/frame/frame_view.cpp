#include "main/frame/frame_view.hpp"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/activity.hpp"
#include "base/perf.hpp"
#include "command_palette/palette_view.hpp"
#include "main/dialogs/account_manager_modal.hpp"
#include "main/dialogs/backup_dialogs_view.hpp"
#include "main/dialogs/clone_dialog_view.hpp"
#include "main/dialogs/feedback_view.hpp"
#include "main/dialogs/memory_detail_modal.hpp"
#include "main/dialogs/mission_detail_modal.hpp"
#include "main/dialogs/settings_modal.hpp"
#include "main/dialogs/welcome_view.hpp"
#include "main/frame/achievement_toasts_view.hpp"
#include "main/frame/console_dock_view.hpp"
#include "main/frame/dock_frame.hpp"
#include "main/frame/frame_actions.hpp"
#include "main/frame/frame_logic.hpp"
#include "main/frame/panel_actions.hpp"
#include "main/hosts/board_area.hpp"
#include "main/hosts/editor_host.hpp"
#include "main/hosts/hud_host.hpp"
#include "main/hosts/palette_host.hpp"
#include "main/hosts/portrait_host.hpp"
#include "main/hosts/sidebar_tab_hosts.hpp"
#include "main/hosts/skills_area.hpp"
#include "main/hosts/source_control_tab.hpp"
#include "main/hosts/tour_host.hpp"
#include "main/start/first_run_view.hpp"
#include "main/start/update_apply.hpp"
#include "theme/apply_theme.hpp"
#include "tour/tour_overlay.hpp"
#include "widgets/focus_ring.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/modal.hpp"
#include "widgets/paint.hpp"
#include "widgets/popup_frame.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {
namespace {

constexpr ImGuiWindowFlags kPanelFlags =
    ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing;

// A fixed panel: a window without decorations at `rect`, in `fill`.
class Panel {
 public:
  Panel(const char* id, const Rect& rect, Rgba fill, ImVec2 padding = ImVec2(0, 0)) {
    ImGui::SetNextWindowPos(im_min(rect));
    ImGui::SetNextWindowSize(ImVec2(std::max(rect.width(), 1.0f), std::max(rect.height(), 1.0f)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, im_colour(fill));
    ImGui::Begin(id, nullptr, kPanelFlags);
    // The panel has its padding now; the popups and tooltips opened inside
    // it keep the toolkit's inner margin instead of the panel's edge-to-edge
    // one.
    ImGui::PopStyleVar();
  }
  ~Panel() {
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
  }
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;
};

// An invisible splitter over a panel edge; the horizontal distance dragged
// this frame while it is held.
std::optional<float> splitter(const char* id, const Rect& rect) {
  ImGui::SetCursorScreenPos(im_min(rect));
  ImGui::InvisibleButton(id, ImVec2(std::max(rect.width(), 1.0f), std::max(rect.height(), 1.0f)));
  if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
  if (!ImGui::IsItemActive()) return std::nullopt;
  return ImGui::GetIO().MouseDelta.x;
}

void separator(const ImVec2& a, const ImVec2& b, const FrameContext& ctx) {
  ImGui::GetWindowDrawList()->AddLine(a, b, im_colour(ctx.colours.separator), 1.0f);
}

// The agent column's edge: held in the previous frame means a drag now.
ImGuiID g_agent_edge_id = 0;
ImGuiID g_sidebar_edge_id = 0;

std::string rect_debug(const Rect& r) {
  return fmt::format("[[{:.1f} {:.1f}] - [{:.1f} {:.1f}]]", r.x0, r.y0, r.x1, r.y1);
}

// Each shortcut acts once per frame however often it was pressed: two
// Ctrl+P arriving in one frame must not open and close the finder again.
void apply_shortcuts(App& app, bool palette) {
  const std::shared_ptr<const Settings> settings = app.settings ? app.settings->snapshot() : nullptr;
  std::vector<WindowShortcut> seen;
  for (WindowShortcut s : app.frame.pending_shortcuts) {
    if (std::find(seen.begin(), seen.end(), s) != seen.end()) continue;
    seen.push_back(s);
    switch (s) {
      case WindowShortcut::ToggleConsole:
        if (!palette && settings && settings->console_dockable_enabled &&
            app.draw_hooks.toggle_console_dock) {
          app.draw_hooks.toggle_console_dock(app);
          // The terminal takes the keys when its canvas is drawn; until then
          // nothing else may go on taking them (the editor drawn before it
          // would read this frame's typing into the open file).
          if (app.terminal.console_open) ImGui::ClearActiveID();
        }
        break;
      case WindowShortcut::ToggleAgent:
        if (!palette) toggle_agent_panel(app);
        break;
      case WindowShortcut::Screenshot:
        if (!palette && app.draw_hooks.request_screenshot) app.draw_hooks.request_screenshot(app);
        break;
      case WindowShortcut::PaletteCommands:
      case WindowShortcut::PaletteFiles:
        if (palette && app.draw_hooks.open_palette) {
          app.draw_hooks.open_palette(app, s == WindowShortcut::PaletteFiles);
          // As for the terminal: the query box takes the keys, nothing else.
          if (app.palette.open) ImGui::ClearActiveID();
        }
        break;
    }
  }
}

// The palette over everything but the toasts, while it is open; what it
// returns is carried out in this frame.
void draw_palette(App& app, const FrameContext& ctx) {
  PaletteViewContext view{ctx.colours, ctx.fonts ? ctx.fonts->text : nullptr,
                          ctx.fonts ? ctx.fonts->mono : nullptr};
  run_palette_frame(app, [&](PaletteState& state, const std::vector<PaletteAction>& commands) {
    return show_command_palette(state, commands, view);
  });
}

// Moves the current window just in front of the frame's panels, behind
// every window that came after them: a dialog, a menu, a floating tool.
void stand_just_over_the_panels() {
  static constexpr std::string_view kPanels[] = {"##title_bar", "##status_bar",   "##activity_rail",
                                                 "##sidebar",   "##agent_column", "##agent_strip",
                                                 "##main_area"};
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  ImGuiWindow* self = ImGui::GetCurrentWindow();
  int top = -1;
  for (int i = 0; i < g.Windows.Size; ++i) {
    const ImGuiWindow* w = g.Windows[i];
    if (w == self || w->RootWindow != w) continue;
    for (std::string_view name : kPanels)
      if (name == w->Name) top = i;
  }
  for (int i = top + 1; i < g.Windows.Size; ++i) {
    ImGuiWindow* w = g.Windows[i];
    if (w != self && w->RootWindow == w) {
      ImGui::BringWindowToDisplayBehind(self, w);
      return;
    }
  }
  ImGui::BringWindowToDisplayFront(self);
}

void paint_bevel(ImDrawList& dl, const Rect& r) {
  const ImU32 light = im_colour(kBevelLight);
  const ImU32 dark = im_colour(kBevelShade);
  dl.AddLine(ImVec2(r.x0 + 0.5f, r.y0 + 0.5f), ImVec2(r.x1 - 0.5f, r.y0 + 0.5f), light);
  dl.AddLine(ImVec2(r.x0 + 0.5f, r.y0 + 0.5f), ImVec2(r.x0 + 0.5f, r.y1 - 0.5f), light);
  dl.AddLine(ImVec2(r.x0 + 0.5f, r.y1 - 0.5f), ImVec2(r.x1 - 0.5f, r.y1 - 0.5f), dark);
  dl.AddLine(ImVec2(r.x1 - 0.5f, r.y0 + 0.5f), ImVec2(r.x1 - 0.5f, r.y1 - 0.5f), dark);
}

ImGuiMouseCursor resize_cursor(ResizeDirection d) {
  switch (d) {
    case ResizeDirection::West:
    case ResizeDirection::East:
      return ImGuiMouseCursor_ResizeEW;
    case ResizeDirection::North:
    case ResizeDirection::South:
      return ImGuiMouseCursor_ResizeNS;
    case ResizeDirection::NorthWest:
    case ResizeDirection::SouthEast:
      return ImGuiMouseCursor_ResizeNWSE;
    case ResizeDirection::NorthEast:
    case ResizeDirection::SouthWest:
      return ImGuiMouseCursor_ResizeNESW;
  }
  return ImGuiMouseCursor_Arrow;
}

// The eight edge zones: the cursor while hovered, a resize on a press (the
// platform's hit test usually takes the press first).
void window_edges(FrameContext& ctx, const Rect& screen) {
  if (ctx.native_chrome || !ctx.shell || ctx.shell->maximized() || ctx.shell->fullscreen()) return;
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  for (const ResizeZone& zone : resize_zones(screen)) {
    if (!zone.rect.contains(mouse.x, mouse.y)) continue;
    ImGui::SetMouseCursor(resize_cursor(zone.direction));
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) ctx.shell->begin_resize(zone.direction);
    break;
  }
}

void run_screenshot_step(App& app, FrameContext& ctx) {
  const std::int64_t seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  const ScreenshotCommands commands = screenshot_step(app, ctx.screenshot_event, ctx.now, seconds);
  if (ctx.shell) {
    if (commands.inner_size)
      ctx.shell->set_inner_size(commands.inner_size->first, commands.inner_size->second);
    if (commands.take_screenshot) ctx.shell->take_screenshot();
    if (commands.close) ctx.shell->close();
  }
  if (commands.repaint && app.waker) app.waker->request_repaint();
}

}  // namespace

void draw_agent_column(App& app, bool effects_paused, bool reduced_effects) {
  if (app.draw_hooks.pump_job_results) app.draw_hooks.pump_job_results(app, effects_paused, reduced_effects);
}

void draw_main_area(App& app, const FrameContext& ctx, const Rect& agent_column, const Rect& area,
                    bool effects_paused, bool reduced_effects) {
  const MainAreaScope scope(ctx, area);
  if (app.draw_hooks.show_console_dock) {
    app.draw_hooks.show_console_dock(app, agent_column, effects_paused, reduced_effects);
    return;
  }
  // No console dock installed: the welcome screen or the view alone.
  if (shows_welcome(app)) {
    run_welcome_step(app, ctx, area);
    return;
  }
  draw_main_view(app, ctx, area);
}

ImVec4 app_clear_color(const App& app) {
  const Rgba fill = chrome_colours(app.active_theme).panel_fill;
  return ImVec4(fill.r / 255.0f, fill.g / 255.0f, fill.b / 255.0f, 1.0f);
}

namespace {

// What the performance panel and the periodic report read of the frame.
void note_perf_frame_facts(PerfFrameFacts& facts, const FrameContext& ctx) {
  facts.repaint_pending = ctx.repaint_pending && ctx.repaint_pending();
  facts.frame = ctx.frame_number;
  facts.pass = ctx.pass_number;
  facts.focused = ctx.focused;
  facts.minimized = ctx.minimized;
  facts.occluded = false;
  if (ctx.repaint_causes) {
    facts.causes = *ctx.repaint_causes;
  } else {
    facts.causes.clear();
  }
}

void note_perf_report_frame(PerfReportFrame& report, const FrameContext& ctx) {
  report.repaint_pending = ctx.repaint_pending && ctx.repaint_pending();
  report.frame = ctx.frame_number;
  report.pass = ctx.pass_number;
  if (ctx.repaint_causes) report.causes = *ctx.repaint_causes;
}

}  // namespace

void app_ui(App& app, FrameContext& ctx) {
  // 1.
  PerfSpan span("app.ui");
  const auto pass_started = std::chrono::steady_clock::now();
  ImGuiIO& io = ImGui::GetIO();
  // The style and the chrome colours follow the theme only when it changed,
  // not on every frame.
  if (ctx.installed_theme != app.active_theme) {
    apply_theme(app.active_theme);
    ctx.installed_theme = app.active_theme;
    ctx.colours = chrome_colours(app.active_theme);
    ctx.transcript_colours = transcript_theme(app.active_theme);
  }
  set_widget_theme(ctx.colours,
                   WidgetFonts{ctx.fonts ? ctx.fonts->text : nullptr, ctx.fonts ? ctx.fonts->mono : nullptr});
  set_transcript_style(ctx.transcript_colours, ctx.fonts ? TranscriptFonts{ctx.fonts->text, ctx.fonts->italic,
                                                                           ctx.fonts->mono, ctx.fonts->matrix}
                                                         : TranscriptFonts{});
  begin_modal_frame();
  ctx.title_buttons.clear();
  const std::shared_ptr<const Settings> settings =
      app.settings ? app.settings->snapshot() : std::make_shared<Settings>();

  // The panels that pace their repaints by the window's focus read it here.
  app.frame.window_focused = ctx.focused;

  ++app.frame.serial;
  // 2. The previous frame's own duration (not the idle sleep before it).
  record_frame_time(app.frame.frame_times, app.frame.previous_frame_seconds);
  app.frame.previous_frame_seconds = 0;
  // What the performance panel shows of this frame, wherever it is drawn.
  if (settings->performance_dockable_enabled && (app.perf_panel.open || app.perf_panel.shown)) {
    note_perf_frame_facts(app.perf_panel.facts, ctx);
  }

  // 4. Portraits: read once, and again when the settings change them.
  set_frame_uploads(ctx.uploads);
  if (ctx.uploads) run_portrait_step(app, *ctx.uploads);

  // 6. Screenshots.
  run_screenshot_step(app, ctx);

  // 7. Operator activity holds background jobs back for a moment.
  FrameInput input;
  input.any_event = ctx.had_input;
  for (int i = 0; i < 5; ++i) input.buttons[static_cast<std::size_t>(i)] = io.MouseDown[i];
  input.wheel_x = io.MouseWheelH;
  input.wheel_y = io.MouseWheel;
  if (frame_has_operator_input(input)) note_operator_activity();

  // 8-9. Window geometry and the effects pause.
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const Rect screen{vp->Pos.x, vp->Pos.y, vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y};
  WindowGeometry geometry;
  geometry.inner = screen;
  geometry.pixels_per_point = io.DisplayFramebufferScale.x;
  if (ctx.shell) geometry.maximized = ctx.shell->maximized();
  const EffectsPause pause = update_effects_pause(
      app.frame.window_geometry, app.frame.effects_pause_until, geometry, ctx.now, settings->reduced_effects,
      io.MouseWheel != 0.0f || io.MouseWheelH != 0.0f, app.frame.window_settle_until);
  ctx.effects_paused = pause.paused;
  if (pause.repaint_after_ms && app.waker)
    app.waker->request_repaint_after(static_cast<unsigned>(*pause.repaint_after_ms));

  FrameBands bands = frame_bands(screen, ctx.native_chrome);

  // 10. Title bar.
  if (!ctx.native_chrome) {
    Panel panel("##title_bar", bands.title, ctx.colours.panel_fill);
    draw_title_bar(app, ctx, bands.title);
    separator(ImVec2(bands.title.x0, bands.title.y1 - 1), ImVec2(bands.title.x1, bands.title.y1 - 1), ctx);
  }

  // 11. Update banner: the rail and the body start under it.
  if (update_banner_shown(app)) {
    const float top = (ctx.native_chrome ? screen.y0 : bands.title.y1) + kUpdateBannerGap;
    const Rect strip{screen.x0 + kUpdateBannerGap, top, screen.x1 - kUpdateBannerGap,
                     top + kUpdateBannerHeight};
    draw_update_banner(app, ctx, strip);
    const float below = std::min(strip.y1 + kUpdateBannerGap, bands.status.y0);
    bands.rail.y0 = below;
    bands.body.y0 = below;
  }

  // 12. Status bar.
  {
    PerfSpan status_span("main.status_bar");
    const StatusInputs inputs = compute_status_inputs(app);
    Panel panel("##status_bar", bands.status, ctx.colours.status_bar);
    separator(ImVec2(bands.status.x0, bands.status.y0), ImVec2(bands.status.x1, bands.status.y0), ctx);
    draw_status_bar(app, ctx, inputs);
  }

  // 13. Window shortcuts taken by the window shell this frame.
  apply_shortcuts(app, false);

  // 14. The enabled extension views, for the rail.
  if (app.draw_hooks.enabled_extension_views) {
    app.frame.rail_views = app.draw_hooks.enabled_extension_views(app);
  }

  // 15. Activity rail.
  {
    Panel panel("##activity_rail", bands.rail, ctx.colours.panel_fill);
    probe_rect("Activity rail", bands.rail);
    draw_activity_rail(app, ctx);
    separator(ImVec2(bands.rail.x1 - 1, bands.rail.y0), ImVec2(bands.rail.x1 - 1, bands.rail.y1), ctx);
  }

  // 17. Sidebar.
  Rect body = bands.body;
  std::optional<Rect> sidebar_rect;
  if (app.frame.strip.sidebar_visible) {
    const float available = body.width();
    const float agent_reserve = settings->agent_panel_visible ? kAgentColumnMinWidth : kCollapsedAgentWidth;
    float shown = shown_sidebar_width(app.frame.sidebar_width, available, agent_reserve);
    // A drag moves the edge from where it is drawn; only a drag changes the
    // width the operator chose.
    if (ImGui::GetActiveID() != 0 && ImGui::GetActiveID() == g_sidebar_edge_id && io.MouseDelta.x != 0) {
      app.frame.sidebar_width = shown_sidebar_width(shown + io.MouseDelta.x, available, agent_reserve);
      shown = app.frame.sidebar_width;
    }
    const float max = sidebar_max_width(available);
    const Rect rect{body.x0, body.y0, body.x0 + shown, body.y1};
    sidebar_rect = rect;
    {
      Panel panel("##sidebar", rect, ctx.colours.panel_fill);
      if (app.draw_hooks.draw_left_sidebar) app.draw_hooks.draw_left_sidebar(app);
      (void)splitter("##sidebar_edge", Rect{rect.x1 - kSplitterThickness, rect.y0, rect.x1, rect.y1});
      g_sidebar_edge_id = ImGui::GetItemID();
      probe_last_item("Sidebar edge");
      separator(ImVec2(rect.x1 - 1, rect.y0), ImVec2(rect.x1 - 1, rect.y1), ctx);
    }
    // 18.
    if (ctx.sidebar_debug && app.sidebar_tab == SidebarTab::Search &&
        (!app.frame.sidebar_debug_last_width ||
         std::fabs(*app.frame.sidebar_debug_last_width - rect.width()) >= 1.0f)) {
      std::fputs(fmt::format("[sidebar-debug] width={:.1f} min={:.1f} max={:.1f} available_before={:.1f} "
                             "response_rect={}\n",
                             rect.width(), kSidebarMinWidth, max, available, rect_debug(rect))
                     .c_str(),
                 stderr);
      app.frame.sidebar_debug_last_width = rect.width();
    }
    body.x0 = rect.x1;
  }

  // 19. What the sidebar asked of other panels; the main view follows its
  // tab.
  // The source control panel's one request slot reaches the agent through
  // the same path as every other panel's prompt.
  if (auto request = std::exchange(app.workspace_view.scm.pending_agent_request, std::nullopt)) {
    app.hub.actions.prompt_request = std::make_pair(std::move(request->prompt), std::move(request->label));
    app.hub.actions.prompt_request_plan = request->plan;
  }
  apply_panel_actions_after_panels(app);

  // 20. Agent column, then the main area.
  Rect agent_rect;
  const float w = std::max(body.width(), 1.0f);
  if (settings->agent_panel_visible) {
    std::optional<float> dragged;
    if (ImGui::GetActiveID() != 0 && ImGui::GetActiveID() == g_agent_edge_id &&
        app.frame.agent_column.width) {
      dragged = *app.frame.agent_column.width - io.MouseDelta.x;
    }
    const AgentColumnFrame column =
        agent_column_frame(app.frame.agent_column, w, settings->agent_panel_ratio, dragged);
    if (column.ratio_to_store && app.settings) {
      const float ratio = *column.ratio_to_store;
      app.settings->update([ratio](Settings& s) { s.agent_panel_ratio = ratio; });
    }
    agent_rect = Rect{body.x1 - column.width, body.y0, body.x1, body.y1};
    Panel panel("##agent_column", agent_rect, ctx.colours.panel_fill);
    draw_agent_column(app, ctx.effects_paused, settings->reduced_effects);
    (void)splitter("##agent_edge",
                   Rect{agent_rect.x0, agent_rect.y0, agent_rect.x0 + kSplitterThickness, agent_rect.y1});
    g_agent_edge_id = ImGui::GetItemID();
    probe_last_item("Agent column edge");
    separator(ImVec2(agent_rect.x0, agent_rect.y0), ImVec2(agent_rect.x0, agent_rect.y1), ctx);
  } else {
    agent_rect = Rect{body.x1 - kCollapsedAgentWidth, body.y0, body.x1, body.y1};
    Panel panel("##agent_strip", agent_rect, ctx.colours.panel_fill);
    separator(ImVec2(agent_rect.x0, agent_rect.y0), ImVec2(agent_rect.x0, agent_rect.y1), ctx);
    if (draw_collapsed_agent_strip(ctx)) toggle_agent_panel(app);
  }
  const Rect main_rect{body.x0, body.y0, agent_rect.x0, body.y1};
  {
    Panel panel("##main_area", main_rect, ctx.colours.panel_fill);
    draw_main_area(app, ctx, settings->agent_panel_visible ? agent_rect : Rect{}, main_rect,
                   ctx.effects_paused, settings->reduced_effects);
  }

  // The mission detail window, before the panel actions so a resume it
  // asks for is carried out in this frame.
  show_mission_detail_modal(app);

  // 21. What the main area asked of other panels.
  apply_panel_actions_after_main(app);

  // The desktop-control HUD floats over the panels while the agent drives
  // the desktop.
  draw_control_hud_host(app, ctx.uploads);

  // 23-24. Bevels and scanlines.
  // The bevels go over the panels but under every dialog: a window of
  // their own that takes no input and stands behind the dialogs.
  if (app.active_theme.bevels) {
    ImGui::SetNextWindowPos(ImVec2(screen.x0, screen.y0));
    ImGui::SetNextWindowSize(ImVec2(screen.width(), screen.height()));
    ImGui::Begin("##panel_bevels", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoBackground |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNav);
    stand_just_over_the_panels();
    ImDrawList& bevels = *ImGui::GetWindowDrawList();
    if (sidebar_rect) paint_bevel(bevels, *sidebar_rect);
    if (settings->agent_panel_visible) paint_bevel(bevels, agent_rect);
    paint_bevel(bevels, main_rect);
    ImGui::End();
  }
  ImDrawList& fg = *ImGui::GetForegroundDrawList();
  bool any_button = false;
  for (bool held : io.MouseDown) any_button = any_button || held;
  if (!any_button && settings->scanlines && !ctx.effects_paused && !settings->reduced_effects &&
      app.active_theme.scanlines) {
    for (float y : scanline_rows(screen.y0, screen.y1)) {
      fg.AddLine(ImVec2(screen.x0, y), ImVec2(screen.x1, y), im_colour(kScanlineTint), 1.0f);
    }
  }

  // 25. Window edges.
  window_edges(ctx, screen);

  // 26. The feedback report and its enlarged screenshot.
  show_bug_report_dialog(app, ctx);
  show_bug_report_screenshot(app.bug_report, ctx);

  // 27. Settings window.
  show_settings_modal(app);

  // The account manager; closing it moves a tour step that points at it on.
  show_account_manager_modal(app);
  (void)advance_tour_after_account_manager(app);

  // The memory detail window.
  show_memory_detail_modal(app);

  // 28. The clone dialog, then the nested-project notice a clone may raise.
  draw_clone_dialog(app, ctx);
  draw_nested_project_notice(app, ctx);

  // The first-run set-up, over everything drawn so far.
  draw_first_run_setup(app, ctx);
  draw_missing_folder_notice(app, ctx);

  // The window-wide modals of the workspace session.
  draw_workspace_modals(app, ctx);

  // 31-32. The backup export and restore dialogs.
  show_backup_dialogs(app);

  // 34-36. Dashboards and the connect-phone dialog.
  draw_service_modals(app, ctx);
  // Achievement toasts, above everything (an open modal included).
  (void)draw_achievement_toasts(app, ctx);
  (void)draw_screenshot_notice(app, ctx);

  // 38. The palette's shortcuts, then the palette.
  apply_shortcuts(app, true);
  app.frame.pending_shortcuts.clear();
  draw_palette(app, ctx);

  // 39. The floating dockable tools, after the build time so far is kept
  // for the performance panel. They hang from the agent column's seam.
  app.ui_build_ms =
      std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - pass_started).count();
  show_floating_panels(app, settings->agent_panel_visible ? agent_rect : Rect{});

  // 40. The guided tour's overlay, over everything drawn before it.
  if (app.tour.current || app.tour.ended || !app.tour.queued_views.empty()) {
    register_window_tour_targets(app, settings->agent_panel_visible ? agent_rect : Rect{});
    TourOverlayFrame overlay;
    overlay.screen = screen;
    overlay.escape_pressed = escape_pending();
    overlay.fonts = ctx.fonts;
    const bool changed = show_tour_overlay(app.tour, overlay);
    if ((finish_tour_frame(app) || changed) && app.waker) app.waker->request_repaint();
  }

  // Every popup, menu and tooltip of the frame stands out from what it
  // lies over.
  paint_popup_shadows(ctx.colours.popup_shadow);
  // The field Tab moved the keys to, ringed.
  paint_tab_focus_ring();

  // What the platform's hit test answers from until the next frame.
  if (ctx.shell) {
    ChromeRegions regions;
    regions.enabled = !ctx.native_chrome;
    regions.screen = screen;
    regions.title = bands.title;
    regions.buttons = ctx.title_buttons;
    regions.maximized = ctx.shell->maximized() || ctx.shell->fullscreen();
    ctx.shell->publish_regions(regions);
  }

  // 41.
  span.end();
  if (perf_tracing_on()) {
    PerfReportFrame report;
    note_perf_report_frame(report, ctx);
    perf_periodic_report(report);
  }
}

}  // namespace mossvane
