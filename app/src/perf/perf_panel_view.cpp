/*
 * Draws the performance panel and the control that opens it, either a handle on a seam or a
 * floating button. Both entry points work on one PerfDock: the open flag starts the panel's
 * animation, and the handle and button rectangles stored there feed the panel's click-away test.
 * The panel body is laid out from a model built for the frame and returns its clicks, which are
 * applied after the drawing area has ended. Positions and rendering choices reach the settings
 * store through save_settings.
 */
#include "perf/perf_panel_view.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "dockable_overlay/dock_geometry.hpp"
#include "dockable_overlay/dockable_frame.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/modal.hpp"
#include "widgets/paint.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

constexpr const char* kPerfHandleId = "performance_agent_dock_handle_v1";
constexpr const char* kPerfHandleHotId = "performance_agent_dock_handle_v1expand";
constexpr const char* kPerfFabId = "performance_dockable_fab_v1";
constexpr const char* kPerfPopperId = "performance_fab_popper_v1";
constexpr const char* kPerfAnchorId = "performance_agent_dock_anchor_v1";
constexpr Rgba kBadgeGreen = rgb(57, 217, 138);
constexpr float kPerfSmallText = 12.0f;

// Viewport position plus size gives corners in screen coordinates: a window at (100, 50) sized 800
// by 600 yields 100, 50, 900, 650.
Rect perf_screen_rect() {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  return Rect{vp->Pos.x, vp->Pos.y, vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y};
}

// Falls back to the current ImGui font when no mono font is loaded, so callers get a usable font
// but columns may not line up.
ImFont* perf_mono() { return widget_fonts().mono ? widget_fonts().mono : ImGui::GetFont(); }

// Dummy reserves the text's space and becomes the last item, which gives the paint position and
// lets callers probe or hover-test the text afterwards. Passing the end pointer means the view
// needs no terminator.
void perf_text(Rgba colour, std::string_view text, float size = kPerfSmallText, ImFont* font = nullptr) {
  ImFont* f = font ? font : ImGui::GetFont();
  const ImVec2 e = text_extent(f, size, text);
  ImGui::Dummy(e);
  ImGui::GetWindowDrawList()->AddText(f, size, ImGui::GetItemRectMin(), im_colour(colour), text.data(),
                                      text.data() + text.size());
}

void mono_line(std::string_view text) {
  perf_text(dock_colours().text, text, kPerfSmallText, perf_mono());
  probe_last_item(text);
}

void weak_line(std::string_view text) {
  perf_text(dock_colours().weak_text, text, 11.0f);
  probe_last_item(text);
}

// Without a settings store the edit is dropped silently; the dock's own state still changes for
// this run.
void save_settings(const PerfPanelServices& services, const std::function<void(Settings&)>& edit) {
  if (services.settings) services.settings->update(edit);
}

// What the body asked for this frame, carried out after the area.
struct PerfBodyClicks {
  HeaderButtonClicks header;
  bool copy = false;
  // Guards the field below: rendering holds plain defaults until this is true, so applying it
  // unasked would overwrite the user's choices.
  bool rendering_changed = false;
  Settings rendering;
};

void mode_badge(const PerfSnapshot& snapshot) {
  const std::string badge = perf_mode_badge(snapshot);
  perf_text(snapshot.trace_enabled ? kBadgeGreen : dock_colours().weak_text, badge, 11.0f, perf_mono());
  probe_last_item("badge:" + badge);
  // Tests the item that perf_text laid down, so no other widget may be placed between the badge
  // and this check.
  if (ImGui::IsItemHovered()) {
    dock_tooltip(
        "Debug builds sample every frame. MOSSVANE_PERF_TRACE=0 disables; =1 also prints a 5s stderr "
        "report.");
  }
}

// Cells fill left to right, so six calls make three rows of two. The padded formats keep digits in
// place as values change: 59.94 prints as " 59.9" under {:5.1f}.
void quick_stats(const PerfPanelModel& m) {
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8.0f, 1.5f));
  if (ImGui::BeginTable("performance_quick_stats", 2, ImGuiTableFlags_SizingStretchSame)) {
    const auto cell = [](const std::string& text) {
      ImGui::TableNextColumn();
      mono_line(text);
    };
    cell(fmt::format("FPS       {:5.1f}", m.fps));
    cell(fmt::format("frame     {:5.2f} ms", m.mean_frame_ms));
    cell(fmt::format("p95       {:5.1f} ms", m.frame_p95_ms));
    cell(fmt::format("UI build  {:5.2f} ms", m.ui_build_ms));
    cell(fmt::format("repaint   {}", m.repaint_pending ? "requested" : "idle"));
    cell(fmt::format("active    {}", m.active_run ? "run" : "none"));
    ImGui::EndTable();
  }
  // Popped outside the if because the push happened before BeginTable, which may return false;
  // EndTable, by contrast, belongs inside.
  ImGui::PopStyleVar();
}

// A collapsing section, named for the window tests.
bool perf_section(const char* title, ImGuiTreeNodeFlags flags = 0) {
  // The header is drawn and probed whether open or closed; callers return early on false, which
  // skips formatting the section's lines.
  const bool open = ImGui::CollapsingHeader(title, flags);
  probe_last_item(title);
  return open;
}

void why_waking(const PerfPanelModel& m) {
  if (!perf_section("Why waking", ImGuiTreeNodeFlags_DefaultOpen)) return;
  mono_line(fmt::format("frame/pass {} / {}", m.frame, m.pass));
  mono_line(fmt::format("focused={} minimized={} occluded={}", m.focused, m.minimized, m.occluded));
  mono_line(fmt::format("causes [{}]", m.repaint_causes));
  // Applies to the causes line just above, the last item drawn; a line inserted between them would
  // take over the tooltip.
  if (ImGui::IsItemHovered()) {
    dock_tooltip(
        "The places in the program that asked the window for this frame, shown as the source file's "
        "base name and line.");
  }
  const std::vector<std::string> wakes = perf_wake_lines(m.counters);
  // The hint stands in for an empty list, and the loop below then draws nothing.
  if (wakes.empty()) weak_line("No tagged wake sources yet \xE2\x80\x94 keep open ~1s while interacting.");
  for (const std::string& line : wakes) mono_line(line);
  weak_line("Typical idle wakes: vexil.cleanup (broom), vexil (live FX), status clock (1s).");
}

void hot_spans(const PerfPanelModel& m) {
  if (!perf_section("Hot spans", ImGuiTreeNodeFlags_DefaultOpen)) return;
  // Leaves before the trace figures, so an untraced session shows the notice instead of zeros that
  // look like measurements.
  if (!m.trace_enabled) {
    weak_line("Sampling starts when this panel opens\xE2\x80\xA6");
    return;
  }
  mono_line(fmt::format("window frames={} slow>16={} slow>33={}", m.trace_frames, m.slow_frames,
                        m.very_slow_frames));
  mono_line(fmt::format("trace p50/p95/p99 {:.1f}/{:.1f}/{:.1f} ms", m.trace_p50_ms, m.trace_p95_ms,
                        m.trace_p99_ms));
  const std::vector<std::string> spans = perf_span_lines(m.spans);
  if (spans.empty()) weak_line("Waiting for span samples\xE2\x80\xA6");
  for (const std::string& line : spans) mono_line(line);
}

void frame_percentiles(const PerfPanelModel& m) {
  if (!perf_section("Frame percentiles")) return;
  mono_line(
      fmt::format("p50/p95/p99 {:.1f}/{:.1f}/{:.1f} ms", m.frame_p50_ms, m.frame_p95_ms, m.frame_p99_ms));
  mono_line(fmt::format("worst {:.1f} ms", m.worst_frame_ms));
  mono_line(fmt::format("memory {}", format_bytes(m.memory_bytes)));
}

void retained_state(const PerfPanelModel& m) {
  if (!perf_section("Retained state")) return;
  for (const std::string& line : m.retained_lines) mono_line(line);
}

// Widgets edit a local copy taken from the store each frame, and the copy is passed back just on a
// change. With no store the controls show defaults and save_settings later discards the edit.
void rendering_controls(const PerfPanelServices& services, PerfBodyClicks& clicks) {
  if (!perf_section("Rendering controls")) return;
  Settings s = services.settings ? *services.settings->snapshot() : Settings{};
  bool changed = false;
  // The |= operator evaluates its right side regardless of earlier results. Writing it with ||
  // would skip drawing the later controls in a frame where an earlier one changed.
  changed |= ImGui::Checkbox("Scanlines", &s.scanlines);
  probe_last_item("Scanlines");
  changed |= ImGui::Checkbox("Reduced effects", &s.reduced_effects);
  probe_last_item("Reduced effects");
  ImGui::TextUnformatted("Scroll speed");
  ImGui::SameLine();
  // ImGui lets a user type a value into a slider that lies outside its range, which is why the
  // value is clamped again when saved.
  changed |= ImGui::SliderFloat("##perf_scroll_speed", &s.scroll_speed, 20.0f, 240.0f, "%.0f");
  probe_last_item("Scroll speed");
  if (changed) {
    clicks.rendering_changed = true;
    clicks.rendering = s;
  }
}

// Lays out the title row, the figures and the scrolling sections, and changes no setting itself:
// requests travel back in the returned PerfBodyClicks.
PerfBodyClicks panel_body(PerfDock& dock, const PerfPanelModel& m, const PerfPanelServices& services,
                          float shown_height) {
  const DockColours c = dock_colours();
  PerfBodyClicks clicks;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 5.0f));
  // Width and row start are read before the title moves the cursor; the header buttons are aligned
  // from them further down.
  const float width = ImGui::GetContentRegionAvail().x;
  const ImVec2 row = ImGui::GetCursorScreenPos();
  perf_text(c.text, "PERFORMANCE", 14.0f);
  probe_last_item("PERFORMANCE");
  ImGui::SameLine();
  mode_badge(dock.snapshot);
  ImGui::SameLine();
  // Right-aligns the buttons: a row starting at x 100, 300 wide, with 60 of buttons places them at
  // 340, ending at 400.
  ImGui::SetCursorScreenPos(ImVec2(row.x + width - dockable_header_buttons_width(), row.y - 2.0f));
  clicks.header = dockable_header_buttons(dock.attached, dock.locked_open, "Performance");
  // Wider horizontal spacing for the stats alone; this nested push must be popped before the outer
  // one from the top of the body.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(16.0f, 3.0f));
  quick_stats(m);
  ImGui::PopStyleVar();
  const std::string copy = icon(0xE1CA) + "  Copy report";
  clicks.copy = ImGui::SmallButton(copy.c_str());
  probe_last_item("Copy report");
  if (ImGui::IsItemHovered()) dock_tooltip("Copy this compact performance report");
  ImGui::SameLine();
  perf_text(c.weak_text, "hot spans sample while this panel is open", 11.0f);
  ImGui::Separator();
  // Takes the height left after 142 pixels for the rest of the panel, but at least 120: a panel of
  // 500 gives 358, one of 240 gives 120 rather than 98.
  ImGui::BeginChild("performance_details_scroll", ImVec2(0, std::max(shown_height - 142.0f, 120.0f)), false);
  {
    // Where the sections show (the window tests scroll lines into it).
    const ImRect shown = ImGui::GetCurrentWindow()->InnerClipRect;
    probe_rect("performance details", Rect{shown.Min.x, shown.Min.y, shown.Max.x, shown.Max.y});
  }
  why_waking(m);
  hot_spans(m);
  frame_percentiles(m);
  retained_state(m);
  rendering_controls(services, clicks);
  // ImGui requires EndChild whatever BeginChild returned, so the sections are drawn without
  // testing its result.
  ImGui::EndChild();
  ImGui::PopStyleVar();
  return clicks;
}

}  // namespace

// A seam means the panel is attached to it; no seam means it grows out of the floating button.
// Drawing goes on while a closed panel animates out, so dock.open may be false in the code below.
void show_performance_panel(PerfDock& dock, const PerfPanelInputs& inputs, const PerfPanelServices& services,
                            const std::optional<Rect>& seam) {
  const Rect screen = perf_screen_rect();
  const bool attached = seam.has_value();
  // Keeps the open state from the previous call and stores the current one. It runs ahead of the
  // early returns so that a skipped frame cannot leave the record stale.
  const bool was_open = std::exchange(dock.open_when_drawn, dock.open);
  if (attached && seam->empty()) return;
  // Separate keys give the attached and floating forms their own animation progress.
  const float p = open_progress(attached ? "performance_agent_dock_open_anim" : "performance_fab_open_anim",
                                dock.open, false);
  if (p <= 0.001f) return;
  const float e = ease_out_cubic(p);

  std::optional<PerfPanelModel> model;
  // Below this progress the model stays empty and a plain label is drawn, sparing the refresh work
  // at the small end of both opening and closing.
  if (e > kPerfModelProgress) {
    // The panel reports on the frames that come; it asks for none itself,
    // so an open panel never keeps an idle window drawing.
    perf_count("perf.panel");
    refresh_perf_snapshot(dock.snapshot);
    refresh_memory_reading(dock, std::chrono::steady_clock::now());
    // Built after both refreshes because it reads the dock they have just updated.
    model = build_perf_panel_model(dock, inputs);
  }

  Rect shown;
  Rect fab;
  PopperSide side = PopperSide::Left;
  float anchor_y = 0;
  if (attached) {
    const PerfDockedPlace place = perf_docked_place(screen, *seam, dock.attach_fraction, e);
    shown = place.rect;
    anchor_y = place.anchor_y;
    // A 28 by 40 box left of the seam, centred on the anchor: seam x 900 and anchor 300 give 872
    // to 900 across and 280 to 320 down.
    dock.handle_rect = Rect{seam->x0 - 28.0f, anchor_y - 20.0f, seam->x0, anchor_y + 20.0f};
  } else {
    const Point o = perf_fab_origin(dock, screen);
    fab = Rect{o.x, o.y, o.x + kPerfFabWidth, o.y + kPerfFabHeight};
    dock.fab_rect = fab;
    const PerfPanelSize want = perf_popper_size(screen);
    side = choose_popper_side(fab, screen, want.width, want.height);
    // Limits the wanted size to the screen less 16, with a floor of 260. A screen 300 wide allows
    // 284; under 276 the floor decides.
    const Rect target =
        popper_rect(fab, screen, side, std::min(want.width, std::max(screen.width() - 16.0f, 260.0f)),
                    std::min(want.height, std::max(screen.height() - 16.0f, 260.0f)));
    shown = grow_rect(fab, target, e);
  }

  const DockColours c = dock_colours();
  PerfBodyClicks clicks;
  begin_dock_area(kPerfPopperId, shown, attached ? DockLayer::Middle : DockLayer::Foreground,
                  std::min(growing_opacity(e), 1.0f));
  {
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    paint_popper_frame(dl, shown, attached, anchor_y, fab, side, e);
    // Leaves 8 pixels on each side. The floor of 32 keeps the size positive, since ImGui reads
    // zero or negative child sizes as relative to the space available.
    const ImVec2 region(std::max(shown.width() - 16.0f, 32.0f), std::max(shown.height() - 16.0f, 32.0f));
    ImGui::SetCursorScreenPos(ImVec2(shown.x0 + 8.0f, shown.y0 + 8.0f));
    if (model) {
      ImGui::BeginChild("performance_contents", region, false, ImGuiWindowFlags_NoScrollbar);
      clicks = panel_body(dock, *model, services, shown.height());
      ImGui::EndChild();
    } else {
      paint_text_centred(dl, nullptr, 14.0f,
                         ImVec2((shown.x0 + shown.x1) * 0.5f, (shown.y0 + shown.y1) * 0.5f),
                         im_colour(c.accent), "PERF");
      // Lays down a tiny item for the probe to name, as the label is painted through the draw
      // list.
      ImGui::Dummy(ImVec2(1, 1));
      probe_last_item("PERF");
    }
  }
  end_dock_area();

  // The grip waits until the panel has almost reached full size, so it cannot be dragged during
  // most of the animation.
  if (attached && e > 0.98f) {
    const SenseResponse s =
        show_attach_grip(kPerfAnchorId, shown, anchor_y, "Drag to move Performance attach point");
    if (s.dragged) drag_perf_attach_point(dock, *seam, s.pointer.y);
    // The fraction moves with the drag but is stored once, on release, which avoids a settings
    // update per frame.
    if (s.drag_released) {
      const float f = bounded_perf_fraction(dock.attach_fraction);
      save_settings(services, [f](Settings& st) { st.performance_dock_anchor_y = f; });
    }
  }

  // The end of the panel's frame.
  if (clicks.copy && model) ImGui::SetClipboardText(model->compact_report.c_str());
  if (clicks.rendering_changed) {
    const Settings r = clicks.rendering;
    // Copies three fields into the settings being updated rather than replacing the whole object,
    // so other settings keep their current values. A typed scroll speed of 300 is stored as 240.
    save_settings(services, [r](Settings& st) {
      st.scanlines = r.scanlines;
      st.reduced_effects = r.reduced_effects;
      st.scroll_speed = std::clamp(r.scroll_speed, 20.0f, 240.0f);
    });
  }
  if (clicks.header.close) dock.open = false;
  // Applied before the click-away test, so a lock pressed in this frame already counts there.
  if (clicks.header.lock_toggled) dock.locked_open = !dock.locked_open;
  // Needs the panel open both at the previous draw and now. The click that opened it therefore
  // cannot also close it, and a press on the close button is not handled twice.
  if (click_away_closes(was_open && dock.open && !clicks.header.close, dock.locked_open, primary_click_pos(),
                        overlay_rect(shown), overlay_rect(dock.fab_rect), overlay_rect(dock.handle_rect))) {
    dock.open = false;
  }
  if (clicks.header.attached) {
    // Passes the height at which to attach: the present anchor when docked, otherwise the panel's
    // middle, so a panel from 100 to 500 passes 300.
    request_perf_attach(dock, *clicks.header.attached, screen, dock.handle_rect,
                        attached ? anchor_y : (shown.y0 + shown.y1) * 0.5f);
    request_dock_repaint();
  }
}

// Draws one of two forms and clears the other's rectangle, so the click-away test does not see a
// control that is no longer on screen.
void show_performance_dock_handle(PerfDock& dock, const Rect& seam, bool compact,
                                  const PerfPanelServices& services) {
  if (!dock.open && !dock.shown) return;
  // A dialog stands over the whole window: the tag, drawn in front of
  // everything, would sit over its fields.
  if (modal_shown_last_frame()) {
    // Nothing is drawn under a dialog, so both rectangles are cleared rather than left at their
    // old places.
    dock.fab_rect.reset();
    dock.handle_rect.reset();
    return;
  }
  const Rect screen = perf_screen_rect();
  if (dock.attached) {
    dock.fab_rect.reset();
    // A seam without area has nowhere to put the handle; the dock stays attached and the handle
    // returns once the seam has a size.
    if (seam.width() <= 0 || seam.height() <= 0) {
      dock.handle_rect.reset();
      return;
    }
    // The centre is a fraction of the seam's height, capped at its end: 0.25 on a seam starting at
    // 100 and 400 tall gives 200.
    const auto [rect, s] = show_seam_handle(
        seam, {.id = kPerfHandleId,
               .hot_key = kPerfHandleHotId,
               .probe = kPerfHandleId,
               .centre_y = seam.y0 + std::min(bounded_perf_fraction(dock.attach_fraction), 1.0f) * seam.height(),
               .open = dock.open,
               .compact = compact,
               .glyph = "P",
               .glyph_size = kPerfSmallText,
               .tooltip = dock.open ? "Close Performance diagnostics\nDrag to move attach point"
                                    : "Open Performance diagnostics\nDrag to move attach point"});
    // A drag takes precedence over a click, so moving the handle does not also toggle the panel.
    if (s.dragged) {
      drag_perf_attach_point(dock, seam, s.pointer.y);
    } else if (s.clicked) {
      perf_handle_clicked(dock);
      request_dock_repaint();
    }
    if (s.drag_released) {
      const float f = bounded_perf_fraction(dock.attach_fraction);
      save_settings(services, [f](Settings& st) { st.performance_dock_anchor_y = f; });
    }
    dock.handle_rect = rect;
    return;
  }

  dock.handle_rect.reset();
  const Point o = perf_fab_origin(dock, screen);
  Rect rect{o.x, o.y, o.x + kPerfFabWidth, o.y + kPerfFabHeight};
  begin_dock_area(kPerfFabId, rect, DockLayer::Foreground);
  const SenseResponse s = sense_area(kPerfFabId, rect);
  probe_last_item(kPerfFabId);
  // The rectangle moves in the same frame as the drag, so the paint, the seam test and the drop
  // below use the new position, clamped to the screen.
  if (s.dragged) {
    const Point moved = clamp_fab_position(screen, o.x + s.drag_delta.x, o.y + s.drag_delta.y);
    dock.fab_pos = moved;
    rect = Rect{moved.x, moved.y, moved.x + kPerfFabWidth, moved.y + kPerfFabHeight};
  }
  // Measured from the moved rectangle. An empty seam can never be near, so the button then stays
  // floating wherever it is dropped.
  const bool near = !seam.empty() && near_agent_seam(rect, seam);
  if (s.dragged) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
  } else if (s.hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  paint_dockable_fab(rect, FabLook{s.dragged && near, s.hovered || s.dragged || dock.open}, "PERF", kPerfSmallText);
  if (s.dragged) {
    dock_tooltip(near ? "Release to dock Performance on the agent seam"
                      : "Drag Performance \xC2\xB7 near the agent seam to re-dock");
  } else if (s.hovered) {
    dock_tooltip(dock.open ? "Drag Performance; click to hide \xC2\xB7 drag to agent seam to re-dock"
                           : "Open Performance diagnostics \xC2\xB7 drag to agent seam to re-dock");
  }
  end_dock_area();
  if (s.dragged && near) paint_seam_snap_indicator(seam, (rect.y0 + rect.y1) * 0.5f);
  if (s.drag_released) {
    // A true result means the drop was taken by the seam, and no floating position is saved.
    // Otherwise the stored position is saved, or this frame's origin if none was ever set.
    if (!drop_perf_fab(dock, rect, seam, near)) {
      const Point pos = dock.fab_pos.value_or(o);
      save_settings(services, [pos](Settings& st) { st.performance_fab_pos = FabPos{pos.x, pos.y}; });
    }
    request_dock_repaint();
  } else if (s.clicked) {
    dock.open = !dock.open;
    request_dock_repaint();
  }
  // Written last so the dock holds the button's place after any drag, not the one it had at the
  // start of the frame.
  dock.fab_rect = rect;
}

}  // namespace mossvane
