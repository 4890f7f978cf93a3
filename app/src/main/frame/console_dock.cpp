/*
 * Draws the tool docks around the main area and then the main view itself, once per frame.
 * show_console_dock gathers the frame's shared values in a ConsoleFrame, draws the open panels,
 * then their handles and buttons, settles which docks stay open, and ends with the main view. The
 * console takes one of three forms: hung on the agent seam, floating beside a movable button, or
 * grown out of a tasks chip when it is docked but there is no seam. The hooks installed at the end
 * carry no frame context, so they read it from two globals that MainAreaScope sets.
 */
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <utility>

#include "base/perf.hpp"
#include "dockable_overlay/dockable_frame.hpp"
#include "learning_dockable/learning_center_view.hpp"
#include "main/hosts/board_area.hpp"
#include "main/frame/console_dock.hpp"
#include "main/frame/console_dock_view.hpp"
#include "main/frame/dock_frame.hpp"
#include "main/hosts/editor_host.hpp"
#include "main/frame/focus.hpp"
#include "main/frame/frame_layout.hpp"
#include "main/hosts/memory_centre_host.hpp"
#include "main/hosts/sidebar_tab_hosts.hpp"
#include "main/hosts/skills_area.hpp"
#include "main/hosts/source_control_tab.hpp"
#include "main/dialogs/welcome_view.hpp"
#include "terminal_panel/console_view.hpp"
#include "terminal_panel/terminal_dock.hpp"
#include "terminal_panel/terminal_view.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

// Borrowed, not owned. Set only while a MainAreaScope lives; the installed hooks read it through
// main_area_ctx because their signatures have no room for a context.
const FrameContext* g_main_ctx = nullptr;
Rect g_main_area;

constexpr Rgba kTaskAmber = rgb(255, 180, 84);
constexpr const char* kConsoleHandleId = "terminal_agent_dock_handle";
// The key under which the handle's hot state and its width are looked up. It differs from the area
// id above, and reading and setting the state must use the same key.
constexpr const char* kConsoleHandleKey = "terminal_agent_dock_handleexpand";
constexpr const char* kSettingsHandleId = "dockables_settings_handle_v1";
constexpr const char* kSettingsHandleKey = "dockables_settings_handle_v1expand";

Rect dock_viewport_rect() {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  return Rect{vp->Pos.x, vp->Pos.y, vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y};
}

ImVec2 dock_centre_of(const Rect& r) { return ImVec2((r.x0 + r.x1) * 0.5f, (r.y0 + r.y1) * 0.5f); }

// What the console's controls share in a frame.
struct ConsoleFrame {
  // References, so a ConsoleFrame must not outlive the show_console_dock call that builds it.
  App& app;
  const FrameContext& ctx;
  Rect screen;
  // Empty while there is no agent panel to hang from; code that docks or snaps to the seam checks
  // this first.
  Rect seam;
  bool reduced_effects = false;
  // Jobs in whatever state they are; `running` counts only those in JobState::Running and drives
  // the badges, the chip and the tooltips.
  std::vector<BackgroundJobSummary> jobs;
  std::size_t running = 0;
  // Where the primary button was clicked this frame, if it was. The outside-click checks use it to
  // close panels.
  std::optional<OverlayPoint> click;
};

// Built afresh for each body drawn. It holds a pointer into the app's frame input, so it is meant
// for use within the frame.
TerminalViewContext console_terminal_context(const ConsoleFrame& f) {
  TerminalViewContext view;
  view.workspace_root = f.app.workspace_view.workspace_path;
  view.input = &f.app.frame.input;
  view.font = f.ctx.terminal_font;
  view.colours = terminal_view_colours(f.app.active_theme);
  view.hide_focus_ring = f.reduced_effects;
  return view;
}

// The frame every console panel sits in: a shadow, the fill, then the
// body in a child inset by one point, and the outline over it.
template <typename Body>
void console_frame(const Rect& r, Body&& body) {
  const DockColours c = dock_colours();
  // Taken before BeginChild, so it stays the outer window's list: the outline after EndChild goes
  // to the panel and not into its body.
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  paint_dock_shadow(dl, r, 8.0f, 4.0f, 18.0f, 90);
  dl.AddRectFilled(im_min(r), im_max(r), im_colour(c.panel_fill), 8.0f);
  ImGui::SetCursorScreenPos(ImVec2(r.x0 + 1.0f, r.y0 + 1.0f));
  // ImGui reads a child size of zero or less as "the room that is left", so a panel still tiny in
  // its opening animation is held at one point instead.
  ImGui::BeginChild("console_body",
                    ImVec2(std::max(r.width() - 2.0f, 1.0f), std::max(r.height() - 2.0f, 1.0f)), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  body();
  ImGui::EndChild();
  dl.AddRect(im_min(r), im_max(r), im_colour(scale_color(c.accent, 0.85f)), 8.0f, 0, 1.0f);
}

// The pill is the text plus 8 points, at least 14 wide but never wider than max_width. Under 12
// points nothing is drawn: on a handle 14 wide the caller passes 10, so the badge is left out
// rather than squeezed. `fade` scales both the pill and its text.
void console_count_badge(ImDrawList& dl, std::size_t count, float centre_x, float centre_y, float max_width,
                         float fade) {
  const std::string text = std::to_string(count);
  const ImVec2 e = text_extent(nullptr, 10.0f, text);
  const float w = std::min(std::max(e.x + 8.0f, 14.0f), max_width);
  if (w < 12.0f) return;
  const Rect pill{centre_x - w / 2, centre_y - 7.0f, centre_x + w / 2, centre_y + 7.0f};
  dl.AddRectFilled(im_min(pill), im_max(pill), im_colour(scale_color(kTaskAmber, fade)), 7.0f);
  paint_text_centred(dl, nullptr, 10.0f, dock_centre_of(pill), im_colour(scale_color(rgb(0, 0, 0), fade)),
                     text);
}

// ---- the docked console -------------------------------------------------

void docked_console(ConsoleFrame& f) {
  TerminalPanel& p = f.app.terminal;
  // Reads the request and clears it in one step, so one request replays the opening animation
  // once.
  const bool replay = std::exchange(p.replay_open_animation, false);
  const float progress = open_progress("terminal_agent_dock_open_anim", p.console_open, replay);
  const Point ho = attach_handle_origin(f.seam, seam_handle_centre_y(f.seam, p.dock_anchor_y, 0.9f),
                                      kSeamHandleWidth, kSeamHandleHeight);
  // Recorded even while the console is closed. This uses the full handle size; console_handle
  // replaces it later in the frame with the handle's real rectangle.
  p.launcher_rect_b = TerminalRect{ho.x, ho.y, ho.x + kSeamHandleWidth, ho.y + kSeamHandleHeight};
  p.launcher_rect_a.reset();
  // Tests the animation and not console_open, so a console that was just closed is still drawn
  // while it shrinks.
  if (progress <= 0.001f) return;
  PerfSpan span("terminal.ui_attached");
  const float eased = ease_out_cubic(progress);
  // It opens over the main area and the sidebar, never over the activity
  // rail, which stays whole at the least size too.
  Rect room = f.screen;
  room.x0 = std::max(room.x0, frame_bands(f.screen, f.ctx.native_chrome).rail.x1);
  const DockedConsoleSize size = docked_console_size(p, room, f.seam);
  const Rect r = docked_console_rect(size, room, f.seam, p.dock_anchor_y, eased);
  // The tail must meet the handle, so the anchor comes from the same dock_anchor_y and the same
  // 0.9 as the handle's centre above and in console_handle. Change them together.
  const float anchor =
      dock_top_at_anchor(f.seam.y0, f.seam.y1, bounded_attach_fraction(p.dock_anchor_y, 0.9f), r.height())
          .anchor_y;
  const DockColours c = dock_colours();
  begin_dock_area("terminal_agent_dock_v1", r, DockLayer::Middle, growing_opacity(eased));
  probe_rect("Console dock", r);
  console_frame(r, [&] { show_console_body_attached(eased, p, console_terminal_context(f), f.jobs); });
  // Painted after console_frame, so the tail lies over the outline, in the same fill and outline
  // colour, and reads as one shape with the panel.
  paint_tail_right(*ImGui::GetWindowDrawList(), c.panel_fill, scale_color(c.accent, 0.85f), 1.0f, r.x1,
                   tail_centre(anchor, r.y0, r.y1), 10.0f);
  end_dock_area();

  // Grips appear only near full size, since a drag on a moving edge would work from a rectangle
  // that is still growing. With the usual cubic ease-out, 1 - (1 - t)^3, eased passes 0.98 at a
  // progress of about 0.73.
  if (eased > 0.98f) {
    const GripResponse top = edge_resize_grip(
        "terminal_agent_dock_resize_top_v2", DockLayer::Middle, grip_strip(r, GripEdge::Top),
        ImGuiMouseCursor_ResizeNS, "Drag to resize Console height", c.accent, c.faint_stroke, GripEdge::Top);
    // Dragging up gives a negative y, so subtracting it grows the panel: 300 high with -20 becomes
    // 320. The minimum of 140 is applied first and the available room last, so on a short window
    // the room wins.
    if (top.dragged)
      resize_console(p, std::nullopt,
                     std::min(size.available, std::max(140.0f, size.height - top.drag_delta.y)));
    const GripResponse left = edge_resize_grip(
        "terminal_agent_dock_resize_left_v2", DockLayer::Middle, grip_strip(r, GripEdge::Left),
        ImGuiMouseCursor_ResizeEW, "Drag to resize Console width", c.accent, c.faint_stroke, GripEdge::Left);
    // The width follows the pointer's position relative to the seam, not the drag distance. The
    // empty optional marks the dimension that was not dragged.
    if (left.dragged) resize_console(p, docked_console_width_at(f.seam.x0, left.pointer.x), std::nullopt);
    // The area for moving the attach point straddles the panel's right edge: 6 points inside, 20
    // outside, and 18 above and below the anchor.
    const Rect strip{r.x1 - 6.0f, anchor - 18.0f, r.x1 + 20.0f, anchor + 18.0f};
    begin_dock_area("terminal_agent_dock_anchor_v1", strip, DockLayer::Middle);
    const SenseResponse s = sense_area("terminal_agent_dock_anchor_v1", strip);
    probe_last_item("terminal_agent_dock_anchor_v1");
    if (s.hovered || s.dragged) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
      ImDrawList& dl = *ImGui::GetWindowDrawList();
      dl.PushClipRectFullScreen();
      dl.AddCircleFilled(ImVec2(r.x1 + 4.5f, anchor), 3.0f, im_colour(c.accent));
      dl.PopClipRect();
      if (!s.dragged) dock_tooltip("Drag to move Console attach point");
    }
    // Only the stored anchor changes here. The panel's rectangle was worked out earlier, so the
    // panel itself follows in the next frame.
    if (s.dragged) set_dock_anchor_from_drag(p, f.seam.y0, f.seam.y1, s.pointer.y);
    end_dock_area();
  }
  collapse_console_on_outside_click(p, f.click, overlay_rect(r));
}

// ---- the floating console --------------------------------------------------

Rect console_fab_rect(ConsoleFrame& f) {
  TerminalPanel& p = f.app.terminal;
  const float side = console_fab_side(f.running);
  const Point o = console_fab_origin(p, f.screen, side);
  // The first call stores the default place. console_fab dereferences fab_pos after a drag and
  // relies on it having been filled here.
  if (!p.fab_pos) p.fab_pos = FabPos{o.x, o.y};
  return Rect{o.x, o.y, o.x + side, o.y + side};
}

// The console as a popper out of `anchor`: the floating button's
// rectangle, or the tasks chip's while the agent panel is hidden. Returns
// the open progress.
float console_popper(ConsoleFrame& f, const Rect& anchor, const char* anim_id, bool attached_body) {
  // The rectangle grows from the anchor towards `target` as the animation runs. `r` is what is
  // painted in this frame, `target` the full size; the resize code below works from `target`, so
  // an unfinished animation can't leak into the stored size.
  TerminalPanel& p = f.app.terminal;
  const float progress = open_progress(anim_id, p.console_open, false);
  if (progress <= 0.001f) return progress;
  PerfSpan span(attached_body ? "terminal.ui_attached" : "terminal.ui_detached");
  const float eased = ease_out_cubic(progress);
  const ConsoleSize want = console_popper_size(p, f.screen);
  const PopperSide side = choose_popper_side(anchor, f.screen, want.width, want.height);
  const Rect target = popper_rect(anchor, f.screen, side, want.width, want.height);
  const Rect r = grow_rect(anchor, target, eased);
  const DockColours c = dock_colours();
  begin_dock_area("terminal_console_fab_popper_v1", r, DockLayer::Foreground, growing_opacity(eased));
  console_frame(r, [&] {
    if (attached_body) {
      show_console_body_attached(eased, p, console_terminal_context(f), f.jobs);
    } else {
      show_console_body_floating(eased, p, console_terminal_context(f), f.jobs);
    }
  });
  // The tail waits until the panel has grown clear of its anchor a little. With the usual cubic
  // ease-out, 0.35 is reached at a progress of about 0.13.
  if (eased > 0.35f) {
    paint_popper_tail(*ImGui::GetWindowDrawList(), r, anchor, side, c.panel_fill, scale_color(c.accent, 0.85f),
                      1.0f, 10.0f);
  }
  end_dock_area();

  if (eased > 0.98f) {
    const float max_w = console_popper_max_width(f.screen);
    const float max_h = console_popper_max_height(f.screen);
    struct Grip {
      const char* id;
      GripEdge edge;
    };
    // All four edges can be dragged, because the popper may open on different sides of its anchor.
    // Each grip changes one dimension and passes an empty optional for the other.
    for (const Grip g : {Grip{"terminal_fab_resize_top_v2", GripEdge::Top},
                         Grip{"terminal_fab_resize_bot_v2", GripEdge::Bottom},
                         Grip{"terminal_fab_resize_left_v2", GripEdge::Left},
                         Grip{"terminal_fab_resize_right_v2", GripEdge::Right}}) {
      const bool vertical = g.edge == GripEdge::Top || g.edge == GripEdge::Bottom;
      const GripResponse resp =
          edge_resize_grip(g.id, DockLayer::Foreground, grip_strip(r, g.edge),
                           vertical ? ImGuiMouseCursor_ResizeNS : ImGuiMouseCursor_ResizeEW,
                           vertical ? "Drag to resize Console height" : "Drag to resize Console width",
                           c.accent, c.faint_stroke, g.edge);
      if (!resp.dragged) continue;
      const ImVec2 d = resp.drag_delta;
      switch (g.edge) {
        case GripEdge::Top:
          // Top subtracts the drag and bottom adds it, so pulling an edge outwards always
          // enlarges. The screen's maximum is applied last: if it is below 160, the height goes
          // under 160 too.
          resize_console(p, std::nullopt, std::min(max_h, std::max(160.0f, target.height() - d.y)));
          break;
        case GripEdge::Bottom:
          resize_console(p, std::nullopt, std::min(max_h, std::max(160.0f, target.height() + d.y)));
          break;
        case GripEdge::Left:
          // Width is first held to 280 to 900, then to the screen's maximum, then raised to 280
          // again, so here the minimum wins, unlike for the height. From 400 wide, dragging the
          // left edge by -50 gives 450; with a maximum of 250 the result is 280.
          resize_console(p,
                         std::max(280.0f, std::min(max_w, std::clamp(target.width() - d.x, 280.0f, 900.0f))),
                         std::nullopt);
          break;
        case GripEdge::Right:
          resize_console(p,
                         std::max(280.0f, std::min(max_w, std::clamp(target.width() + d.x, 280.0f, 900.0f))),
                         std::nullopt);
          break;
      }
    }
  }
  // Reached only while some of the panel shows, as the early return above skips it for a closed
  // console.
  collapse_console_on_outside_click(p, f.click, overlay_rect(r));
  return progress;
}

void floating_console(ConsoleFrame& f) {
  TerminalPanel& p = f.app.terminal;
  const Rect fab = console_fab_rect(f);
  // Exactly one launcher rectangle is set in each form: this one for the floating button or the
  // chip, launcher_rect_b for the seam handle. The other is reset so no stale place remains from
  // before the console was docked or undocked.
  p.launcher_rect_a = overlay_rect(fab);
  p.launcher_rect_b.reset();
  const float progress = console_popper(f, fab, "terminal_console_fab_open_anim", false);
  // The reveal flag has done its work once the popper is fully open. Until then console_fab paints
  // the button as opening even if console_open is not set.
  if (progress >= 0.999f && p.console_open) p.floating_reveal = false;
}

// The tasks chip's place in the bottom-right corner, whether or not it is
// drawn this frame.
Rect tasks_chip_rect(const ConsoleFrame& f) {
  // The label and spacing must match what tasks_chip draws: 10 points at each side, 6 above and
  // below, and 6 between glyph and text. With a 14 by 14 glyph and text 60 wide and no taller, the
  // chip is 100 by 26; on a 1200 by 800 screen at the origin it spans x 1084 to 1184 and y 722 to
  // 748.
  const std::string label = fmt::format("{} task(s)", f.running);
  const ImVec2 glyph = ImGui::CalcTextSize(icon(kConsoleGlyph).c_str());
  const ImVec2 text = ImGui::CalcTextSize(label.c_str());
  const float w = glyph.x + 6.0f + text.x + 20.0f;
  const float h = std::max(glyph.y, text.y) + 12.0f;
  return Rect{f.screen.x1 - 16.0f - w, f.screen.y1 - 52.0f - h, f.screen.x1 - 16.0f, f.screen.y1 - 52.0f};
}

// A docked console with the agent panel hidden has no seam to hang from,
// yet the tasks chip and the shortcut still open it: it then shows as a
// popper out of the chip's corner, so opening it always shows something.
// It stays docked; the seam takes it back once the agent panel returns.
void chip_console(ConsoleFrame& f) {
  // Uses its own animation id, so progress here is kept apart from the floating button's popper,
  // and asks for the attached body because the console still counts as docked.
  TerminalPanel& p = f.app.terminal;
  const Rect chip = tasks_chip_rect(f);
  p.launcher_rect_a = overlay_rect(chip);
  p.launcher_rect_b.reset();
  (void)console_popper(f, chip, "terminal_tasks_chip_open_anim", true);
}

// ---- the console's handle, button and chip --------------------------------

void console_handle(ConsoleFrame& f, bool compact) {
  TerminalPanel& p = f.app.terminal;
  // An open console pins its handle at full width. Otherwise the width follows the hot state,
  // which is set further down, so a handle starts to widen in the frame after the pointer reaches
  // it.
  const HandleWidth hw =
      p.console_open ? HandleWidth{kSeamHandleWidth, 1.0f}
                     : seam_handle_width(kConsoleHandleKey, seam_handle_is_hot(kConsoleHandleKey), compact);
  const float h = console_handle_height(f.running);
  const Point o =
      attach_handle_origin(f.seam, seam_handle_centre_y(f.seam, p.dock_anchor_y, 0.9f), hw.width, h);
  const Rect rect{o.x, o.y, o.x + hw.width, o.y + h};
  begin_dock_area(kConsoleHandleId, rect, DockLayer::Middle);
  const SenseResponse s = sense_area(kConsoleHandleId, rect);
  probe_last_item(kConsoleHandleId);
  // Dragging and an open console count as hot too, so the handle doesn't shrink under a drag whose
  // pointer has run off it.
  set_seam_handle_hot(kConsoleHandleKey, s.hovered || s.dragged || p.console_open);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  paint_seam_handle(dl, rect, SeamHandleLook{hw.grow, s.hovered, s.dragged, p.console_open},
                    icon(kConsoleGlyph), 16.0f);
  // The badge comes in over the last part of the widening: at a grow of 0.35 it is invisible, at
  // 0.675 half faded in, at 1 solid.
  if (f.running > 0 && hw.grow > 0.35f) {
    console_count_badge(dl, f.running, (rect.x0 + rect.x1) * 0.5f, rect.y1 - 14.0f, hw.width - 4.0f,
                        (hw.grow - 0.35f) / 0.65f);
  }
  if (s.dragged) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
    dock_tooltip("Drag to move Console attach point");
  } else if (s.hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (p.console_open) {
      dock_tooltip("Close Console \xC2\xB7 Ctrl+` / Alt+T\nDrag to move attach point");
    } else if (f.running > 0) {
      dock_tooltip(fmt::format(
          "Open Console \xC2\xB7 {} task(s) \xC2\xB7 Ctrl+` / Alt+T\nDrag to move attach point", f.running));
    } else {
      dock_tooltip("Open Console (attached to agent) \xC2\xB7 Ctrl+` / Alt+T\nDrag to move attach point");
    }
  }
  end_dock_area();
  // State changes only after the area has ended, so the handle is painted from one consistent
  // state. A drag excludes a click, so moving the attach point never toggles the console.
  if (s.dragged) {
    set_dock_anchor_from_drag(p, f.seam.y0, f.seam.y1, s.pointer.y);
  } else if (s.clicked) {
    console_handle_clicked(p, f.running);
    request_dock_repaint();
  }
  // Replaces the full-size rectangle from docked_console with the one painted, which may be
  // narrower. It is set here even if the console is closed.
  p.launcher_rect_b = overlay_rect(rect);
}

void console_fab(ConsoleFrame& f) {
  TerminalPanel& p = f.app.terminal;
  const float side = console_fab_side(f.running);
  Rect fab = console_fab_rect(f);
  begin_dock_area("terminal_console_fab_v1", fab, DockLayer::Foreground);
  const SenseResponse s = sense_area("terminal_console_fab_v1", fab);
  probe_last_item("terminal_console_fab_v1");
  if (s.dragged) {
    // With a drag distance the button moves by it; without one it is centred under the pointer.
    // For a side of 48 and a pointer at (500, 300) the corner becomes (476, 276).
    const Point corner = s.drag_delta.x != 0 || s.drag_delta.y != 0
                             ? Point{fab.x0 + s.drag_delta.x, fab.y0 + s.drag_delta.y}
                             : Point{s.pointer.x - side / 2, s.pointer.y - side / 2};
    move_console_fab(p, f.screen, corner, side);
    // Read back from fab_pos instead of using `corner`, so that the painting and the checks below
    // use the position that was actually stored.
    fab = Rect{(*p.fab_pos)[0], (*p.fab_pos)[1], (*p.fab_pos)[0] + side, (*p.fab_pos)[1] + side};
  }
  // Without a seam the button is never near it, so it can't be docked while the agent panel is
  // hidden.
  const bool near = !f.seam.empty() && near_agent_seam(fab, f.seam);
  const DockColours c = dock_colours();
  const bool opening = p.console_open || p.floating_reveal;
  Rgba fill = c.panel_fill;
  Rgba stroke = scale_color(c.accent, 0.85f);
  float stroke_width = 1.0f;
  // The strongest state wins: about to dock, then dragged or hovered, then open, then the plain
  // look.
  if (s.dragged && near) {
    fill = lerp_color(c.panel_fill, c.accent, 0.38f), stroke = c.accent, stroke_width = 2.0f;
  } else if (s.dragged || s.hovered) {
    fill = lerp_color(c.panel_fill, c.accent, 0.22f), stroke = c.accent, stroke_width = 1.5f;
  } else if (opening) {
    fill = lerp_color(c.panel_fill, c.accent, 0.12f), stroke = c.accent, stroke_width = 1.5f;
  }
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  // The area was begun with the rectangle from before the drag, and the shadow reaches 1.5 points
  // below the button, so the clip is widened to keep both whole.
  dl.PushClipRectFullScreen();
  dl.AddRectFilled(ImVec2(fab.x0, fab.y0 + 1.5f), ImVec2(fab.x1, fab.y1 + 1.5f), im_colour(Rgba{0, 0, 0, 35}),
                   16.0f);
  dl.AddRectFilled(im_min(fab), im_max(fab), im_colour(fill), 16.0f);
  dl.AddRect(im_min(fab), im_max(fab), im_colour(stroke), 16.0f, 0, stroke_width);
  const ImVec2 mid = dock_centre_of(fab);
  // With tasks running the glyph moves up to make room for the badge at the bottom; otherwise it
  // sits in the middle.
  paint_text_centred(dl, nullptr, 18.0f, f.running > 0 ? ImVec2(mid.x, fab.y0 + 16.0f) : mid,
                     im_colour(c.accent), icon(kConsoleGlyph));
  if (f.running > 0) console_count_badge(dl, f.running, mid.x, fab.y1 - 12.0f, side, 1.0f);
  dl.PopClipRect();
  if (s.dragged) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    dock_tooltip(near ? "Release to dock Console on the agent seam"
                      : "Drag to place Console \xC2\xB7 near the agent seam to re-dock");
  } else if (s.hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (f.running > 0) {
      dock_tooltip(
          opening ? fmt::format("Collapse Console \xC2\xB7 {} task(s) \xC2\xB7 Ctrl+` / Alt+T\nDrag to move "
                                "(popper follows) \xC2\xB7 drag to agent seam to re-dock",
                                f.running)
                  : fmt::format(
                        "Open Console \xC2\xB7 {} task(s) \xC2\xB7 Ctrl+` / Alt+T\nDrag to place \xC2\xB7 "
                        "drag to agent seam to re-dock",
                        f.running));
    } else {
      dock_tooltip(
          opening
              ? "Collapse Console \xC2\xB7 Ctrl+` / Alt+T\nDrag to move (popper follows) \xC2\xB7 drag to "
                "agent seam to re-dock"
              : "Open Console \xC2\xB7 Ctrl+` / Alt+T\nDrag to place \xC2\xB7 drag to agent seam to re-dock");
    }
  }
  end_dock_area();
  if (s.dragged && near) paint_seam_snap_indicator(f.seam, (fab.y0 + fab.y1) * 0.5f);
  // A release is tested before a click, so the end of a drag places or docks the button and does
  // not also open the console.
  if (s.drag_released) {
    drop_console_fab(p, fab, f.seam, !f.seam.empty() && near_agent_seam(fab, f.seam));
    request_dock_repaint();
  } else if (s.clicked) {
    console_fab_clicked(p, f.running);
    request_dock_repaint();
  }
  // Corrects the rectangle floating_console recorded earlier in the frame, since the button may
  // have been dragged since.
  p.launcher_rect_a = overlay_rect(fab);
}

void tasks_chip(ConsoleFrame& f) {
  TerminalPanel& p = f.app.terminal;
  const DockColours c = dock_colours();
  const Rect r = tasks_chip_rect(f);
  begin_dock_area("terminal_tasks_chip", r, DockLayer::Foreground);
  const SenseResponse s = sense_area("terminal_tasks_chip", r);
  probe_last_item("terminal_tasks_chip");
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  dl.AddRectFilled(im_min(r), im_max(r), im_colour(c.panel_fill), 14.0f);
  if (s.hovered) dl.AddRectFilled(im_min(r), im_max(r), im_colour(scale_color(kTaskAmber, 0.12f)), 14.0f);
  // The half-point inset keeps the one-point line wholly inside the chip's rectangle.
  dl.AddRect(ImVec2(r.x0 + 0.5f, r.y0 + 0.5f), ImVec2(r.x1 - 0.5f, r.y1 - 0.5f), im_colour(kTaskAmber), 14.0f,
             0, 1.0f);
  // The inset of 10 and 6 points is the padding tasks_chip_rect counted in; change both together.
  ImGui::SetCursorScreenPos(ImVec2(r.x0 + 10.0f, r.y0 + 6.0f));
  show_console_task_count(kTaskAmber, f.running);
  if (s.hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    dock_tooltip("Open Console \xE2\x86\x92 Tasks (Ctrl+`)");
  }
  end_dock_area();
  // Once the console is open show_console_dock no longer draws the chip, and chip_console grows
  // the popper from this same corner.
  if (s.clicked) {
    console_tasks_chip_clicked(p);
    request_dock_repaint();
  }
}

// ---- the Dockables settings handle and popper --------------------------

void dockables_settings(ConsoleFrame& f, bool compact) {
  DockablesSettingsState& st = f.app.dockables_settings;
  // As with the console's handle, the hot state read here was set in the frame before.
  const HandleWidth hw =
      seam_handle_width(kSettingsHandleKey, seam_handle_is_hot(kSettingsHandleKey), compact);
  const Point o = seam_handle_origin(f.seam, dockables_handle_centre_y(f.seam), hw.width, kSeamHandleHeight);
  const Rect handle{o.x, o.y, o.x + hw.width, o.y + kSeamHandleHeight};
  const DockColours c = dock_colours();
  begin_dock_area(kSettingsHandleId, handle, DockLayer::Middle);
  const SenseResponse s = sense_area(kSettingsHandleId, handle);
  probe_last_item(kSettingsHandleId);
  set_seam_handle_hot(kSettingsHandleKey, s.hovered || st.open);
  if (s.hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    dock_tooltip("Dockables settings\nShow or hide Console, Performance, and other seam tools");
  }
  {
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    const bool lit = s.hovered || st.open;
    const float rounding = seam_handle_rounding(hw.grow);
    dl.AddRectFilled(im_min(handle), im_max(handle),
                     im_colour(lit ? lerp_color(c.panel_fill, c.accent, 0.22f) : c.panel_fill), rounding,
                     ImDrawFlags_RoundCornersLeft);
    dl.AddRect(im_min(handle), im_max(handle), im_colour(c.accent), rounding, ImDrawFlags_RoundCornersLeft,
               lit ? 1.5f : 1.0f);
    // The glyph never vanishes: its strength runs from 0.15 on a fully narrow handle to 1 on a
    // wide one.
    paint_text_centred(dl, nullptr, 14.0f, dock_centre_of(handle),
                       im_colour(scale_color(c.text, 0.85f * hw.grow + 0.15f)), icon(0xE272));
  }
  end_dock_area();
  // Toggled before the check below, so the popper appears or goes in the same frame as the click.
  if (s.clicked) {
    st.open = !st.open;
    request_dock_repaint();
  }
  st.handle_rect = handle;
  if (!st.open) {
    // Forgetting the rectangle also drops the measured height, so the next opening starts from the
    // 192 below.
    st.popper_rect.reset();
    return;
  }
  // The window sizes itself to its content, so its height is known only after it was drawn. The
  // place is worked out from the last frame's height, or 192 points in the first frame.
  const Rect placed =
      dockables_popper_rect(f.screen, f.seam, handle, st.popper_rect ? st.popper_rect->height() : 192.0f);
  DockablesPopover popover = dockables_popover_state(f.app, placed.width());
  ImGui::SetNextWindowPos(im_min(placed));
  // Equal least and greatest widths fix the width, while the height is free to follow the content
  // up to the screen's.
  ImGui::SetNextWindowSizeConstraints(ImVec2(placed.width(), 0), ImVec2(placed.width(), f.screen.height()));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12, 10));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 8.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::ColorConvertU32ToFloat4(im_colour(c.panel_fill)));
  ImGui::Begin("dockables_settings_popper_v1", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                   ImGuiWindowFlags_AlwaysAutoResize);
  // The window opens without taking focus, which would normally raise it, so it is brought to the
  // front by hand in each frame.
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  show_dockables_popover(popover);
  // Measured from the window itself, not from `placed`, whose height was only last frame's. The
  // tail, the outside-click check and the next frame's placing use it.
  const Rect popper =
      rect_of(ImGui::GetWindowPos(), ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowSize().x,
                                            ImGui::GetWindowPos().y + ImGui::GetWindowSize().y));
  paint_tail_right(*ImGui::GetWindowDrawList(), c.panel_fill, c.faint_stroke, 1.0f, popper.x1,
                   tail_centre((handle.y0 + handle.y1) * 0.5f, popper.y0, popper.y1), 10.0f);
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
  st.popper_rect = popper;
  // A toggle is only noted while the popover is drawn and is applied after End, so the docks'
  // settings don't change halfway through its rows.
  if (popover.pending) {
    apply_dockables_toggle(f.app, *popover.pending);
    request_dock_repaint();
  }
  // The handle's rectangle is passed along with the popper's because a click there is the toggle's
  // business and must not also count as a click outside.
  if (click_away_closes(st.open, false, f.click, overlay_rect(popper), std::nullopt, overlay_rect(handle))) {
    st.open = false;
    st.popper_rect.reset();
  }
}

// The result only points at its data: the cards are static, but the completed ids belong to
// `settings`, which must stay alive as long as the result is used.
LearningTours learning_tours_of(const App& app, const Settings& settings) {
  static const std::vector<LearningTourCard> cards = learning_tour_cards();
  LearningTours t;
  t.cards = &cards;
  t.completed = &settings.completed_tour_ids;
  t.active = app.tour.current;
  return t;
}

void draw_main_where(App& app, const FrameContext& ctx, const Rect& area) {
  // The open workspace comes first, then one still waiting to be opened, then the plain text.
  const std::string where = app.workspace_view.workspace_path ? app.workspace_view.workspace_path->string()
                            : app.workspace_to_open           ? app.workspace_to_open->string()
                                                              : std::string("No project open");
  paint_text_centred(*ImGui::GetWindowDrawList(), ctx.fonts ? ctx.fonts->text : nullptr, 14.0f,
                     ImVec2((area.x0 + area.x1) * 0.5f, (area.y0 + area.y1) * 0.5f),
                     im_colour(ctx.colours.weak_text), where);
}

const FrameContext& main_area_ctx() {
  // Used when no MainAreaScope is alive. It is static so that the returned reference stays valid.
  static const FrameContext empty;
  return g_main_ctx ? *g_main_ctx : empty;
}

}  // namespace

// Keeps the context's address, so the context must outlive the scope. The former values are saved
// and put back at the end, which lets scopes nest.
MainAreaScope::MainAreaScope(const FrameContext& ctx, const Rect& area)
    : previous_ctx_(g_main_ctx), previous_area_(g_main_area) {
  g_main_ctx = &ctx;
  g_main_area = area;
}

MainAreaScope::~MainAreaScope() {
  g_main_ctx = previous_ctx_;
  g_main_area = previous_area_;
}

// The projects page is excepted since it is drawn without any project open; otherwise the welcome
// screen would cover it.
bool shows_welcome(const App& app) {
  return !app.workspace_view.workspace_path && !app.workspace_to_open && app.main_view != MainView::Projects;
}

void draw_builtin_view(App& app, const FrameContext& ctx, const Rect& area, MainView view) {
  switch (view) {
    case MainView::ChangeReview:
      draw_change_review_area(app, area);
      return;
    case MainView::Editor:
      // A false result means the area had nothing to draw, and the project's path or notice fills
      // the space instead.
      if (!draw_editor_area(app, ctx, area)) draw_main_where(app, ctx, area);
      return;
    case MainView::MissionBoard:
      draw_board_area(app, ctx, area);
      return;
    case MainView::MemoryCentre:
      if (!draw_memory_centre_area(app, area)) draw_main_where(app, ctx, area);
      return;
    case MainView::Skills:
      draw_skills_area(app, area);
      return;
    case MainView::Projects:
      draw_projects_page(app, ctx);
      return;
    case MainView::Agents:
      draw_agents_page(app, area);
      return;
  }
  // Each case above returns, so this is reached only by a value with no case of its own; the area
  // then still shows something.
  draw_main_where(app, ctx, area);
}

void draw_main_view(App& app, const FrameContext& ctx, const Rect& area) {
  const auto index = static_cast<std::size_t>(app.main_view);
  // Called in each frame in which another view is in front, before the hooked view gets its chance
  // to return early.
  if (app.main_view != MainView::MemoryCentre && app.draw_hooks.take_brain_activity) {
    app.draw_hooks.take_brain_activity(app);
  }
  // The index is checked against the table first, and an unset slot falls through to the built-in
  // view.
  if (index < app.draw_hooks.main_views.size() && app.draw_hooks.main_views[index]) {
    app.draw_hooks.main_views[index](app, area);
    return;
  }
  draw_builtin_view(app, ctx, area, app.main_view);
}

// The order matters. Panels come before handles, so a click on a handle changes the panel from the
// next frame. The open docks are noted before anything is drawn and compared after the handles
// ran, so arbitration sees what this frame's clicks opened. The settings handle runs after that,
// then changed layouts are queued, and the main view is drawn last.
void show_console_dock(App& app, const FrameContext& ctx, const Rect& seam, bool reduced_effects,
                       const Rect& area) {
  // 1. Nothing open (and nothing about to open): the welcome screen alone.
  if (shows_welcome(app)) {
    run_welcome_step(app, ctx, area);
    return;
  }
  // The snapshot is held for the whole call, because `tours` points into it. Without a settings
  // store the defaults apply.
  const std::shared_ptr<const Settings> settings =
      app.settings ? app.settings->snapshot() : std::make_shared<Settings>();
  const bool compact = settings->dockable_tabs_compact;
  const bool learning = settings->learning_dockable_enabled;
  const bool performance = settings->performance_dockable_enabled;
  const bool console = settings->console_dockable_enabled;

  // Filled by position, so the values must keep the order of ConsoleFrame's fields. The jobs and
  // the running count follow just below, before any console code reads them.
  ConsoleFrame f{app, ctx, dock_viewport_rect(), seam, reduced_effects, {}, 0, primary_click_pos()};
  f.jobs = workspace_background_jobs(app.terminal, app.workspace_view.workspace_path);
  f.running =
      static_cast<std::size_t>(std::count_if(f.jobs.begin(), f.jobs.end(), [](const BackgroundJobSummary& j) {
        return j.state == JobState::Running;
      }));
  const LearningTours tours = learning_tours_of(app, *settings);

  // 2.
  if (apply_pending_attach_changes(app)) request_dock_repaint();
  // 3.
  const OpenDocksBefore before = note_open_docks(app);
  // 4.
  collect_extension_dockables(app);
  // The same hook runs twice per frame: here with false, among the panels, and in step 9 with
  // true, among the handles.
  if (app.dock_hooks.show_extension_dockable)
    app.dock_hooks.show_extension_dockable(app, seam, ExtDockPlacement::Attached, false, compact);
  // 5.
  if (learning && app.learning_center.attached) show_learning_center(app.learning_center, seam, tours);
  if (performance && app.perf_panel.attached) run_performance_host(app, seam);
  // 6.
  if (console) {
    // A floating console ignores the seam. A docked one needs it, and with an empty seam falls
    // back to the popper at the chip's corner.
    if (!app.terminal.attached) {
      floating_console(f);
    } else if (!seam.empty()) {
      docked_console(f);
    } else {
      chip_console(f);
    }
  } else if (app.terminal.console_open) {
    // Switching the console off in the settings while it is open also closes it, so it isn't left
    // marked open with nothing drawn.
    close_console(app.terminal);
  }
  // 7.
  if (learning && app.learning_center.attached) {
    show_learning_dock_handle(app.learning_center, seam, compact);
  } else if (!learning) {
    // With the feature off no handle or button is drawn, so their old rectangles are dropped. An
    // enabled but detached Learning Center keeps its own, since the floating layer draws it.
    app.learning_center.handle_rect.reset();
    app.learning_center.fab_rect.reset();
  }
  if (performance && app.perf_panel.attached && app.dock_hooks.show_performance_dock_handle) {
    app.dock_hooks.show_performance_dock_handle(app, seam, compact);
  }
  // 8.
  if (console) {
    // The same three-way choice as in step 6, now for what opens the console. The chip shows only
    // for a closed console with at least one running task.
    if (!app.terminal.attached) {
      console_fab(f);
    } else if (!seam.empty()) {
      console_handle(f, compact);
    } else if (!app.terminal.console_open && f.running > 0) {
      tasks_chip(f);
    }
  }
  // 9.
  if (app.dock_hooks.show_extension_dockable)
    app.dock_hooks.show_extension_dockable(app, seam, ExtDockPlacement::Attached, true, compact);
  // 10.
  arbitrate_docks(app, before);
  // 11.
  if (!seam.empty()) {
    dockables_settings(f, compact);
  } else {
    // The popper hangs from a handle on the seam. Without one it is closed, so it doesn't spring
    // open by itself when the agent panel returns.
    app.dockables_settings.open = false;
    app.dockables_settings.popper_rect.reset();
  }
  // 12. The pump writes them in its next run.
  if (queue_dock_layouts(app)) request_dock_repaint();
  // A task's "Open in chat" reaches the pump in the frame it was clicked.
  forward_open_in_chat(app);
  // 13. Clear of the handles hanging on the seam.
  draw_main_view(app, ctx, beside_seam_handles(area, seam));
}

void install_console_dock_view(App& app) {
  // Passes a bare pointer, so app.waker must be set before this runs and stay alive while the
  // dockables use it.
  set_dockable_services(&interface_clock(), app.waker.get());
  // This hook must be called inside a MainAreaScope; outside one it would draw with an empty
  // context and whatever area was last restored. The unnamed bool is ignored.
  app.draw_hooks.show_console_dock = [](App& a, const Rect& seam, bool, bool reduced_effects) {
    show_console_dock(a, main_area_ctx(), seam, reduced_effects, g_main_area);
  };
  for (std::size_t i = 0; i < app.draw_hooks.main_views.size(); ++i) {
    // Each slot goes straight to draw_builtin_view. Going through draw_main_view would look up
    // this same slot again and never end. `view` is captured by value because the loop variable is
    // gone when the hook runs.
    app.draw_hooks.main_views[i] = [view = static_cast<MainView>(i)](App& a, const Rect& area) {
      draw_builtin_view(a, main_area_ctx(), area, view);
    };
  }
  app.draw_hooks.take_brain_activity = trim_hidden_brain_activity;
  // The floating layer draws a detached Learning Center.
  app.dock_hooks.show_learning_center_panel = [](App& a, const Rect& dock,
                                                 const std::vector<std::string>& completed,
                                                 const std::optional<std::string>& running) {
    static const std::vector<LearningTourCard> cards = learning_tour_cards();
    // The temporary points at the caller's list of completed tours, which is enough as it is used
    // only during this call.
    show_learning_center(a.learning_center, dock, LearningTours{&cards, &completed, running});
  };
  app.dock_hooks.show_learning_dock_handle = [](App& a, const Rect& dock, bool compact) {
    show_learning_dock_handle(a.learning_center, dock, compact);
  };
}

}  // namespace mossvane
