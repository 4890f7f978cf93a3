/*
 * Draws the main area's memory view anew each frame from the shared tab and centre state. A frame
 * first takes in finished results and sees to the graph job, and stops early while there is no
 * folder or the graph is loading. Otherwise it lays out the options, status labels, header, graph
 * and drawer from top to bottom, with the height left over split between the last two. Clicks on
 * options or the graph are applied once the part that reported them is drawn, so later steps of
 * the same frame see the new choice.
 */
#include "memory/memory_centre_view.hpp"

#include <SDL.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/perf.hpp"
#include "memory/brain_glow/brain_map_view.hpp"
#include "memory/brain_view/brain_pulses.hpp"
#include "memory/brain_view/brain_view.hpp"
#include "memory/graph_view/memory_graph_view.hpp"
#include "memory/memory_drawer_view.hpp"
#include "memory/memory_looks.hpp"
#include "widgets/item_probe.hpp"

namespace mossvane {

namespace {

using namespace memview;

ImU32 im_straight(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

// With no current GL window, as when drawing headless, this answers false, so the star map still
// drains its activity there.
bool window_minimised() {
  SDL_Window* window = SDL_GL_GetCurrentWindow();
  return window != nullptr && (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0;
}

// Indents by half the spare width, clamped at zero: 400 points of room and a 100-point text give
// 150, and a text wider than the room starts at the left edge.
void centred_weak_text(const char* text) {
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImVec2 size = ImGui::CalcTextSize(text);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(at.x + std::max((avail.x - size.x) * 0.5f, 0.0f), at.y + 12));
  colored_text(weak_colour(), text);
  probe_last_item(text);
}

// Gives the width draw_option will take, which both layouts of the options row need before
// drawing. The cases follow ImGui's own sizes: a checkbox is a square of the frame height, the
// inner spacing and the label.
float option_width(const GraphOptionItem& item) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float text = text_width(item.label);
  switch (item.kind) {
    case GraphOptionKind::Checkbox:
      return ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + text;
    case GraphOptionKind::Button:
      return text + style.FramePadding.x * 2;
    case GraphOptionKind::Selectable:
      break;
  }
  return text;
}

// Draws one option; true when clicked.
bool draw_option(const GraphOptionItem& item) {
  bool clicked = false;
  switch (item.kind) {
    case GraphOptionKind::Checkbox: {
      // ImGui flips this copy, not the state; the caller applies the reported click, and the next
      // frame's item carries the new value.
      bool on = item.on;
      clicked = ImGui::Checkbox(item.label.c_str(), &on);
      break;
    }
    case GraphOptionKind::Button:
      clicked = ImGui::Button(item.label.c_str());
      break;
    case GraphOptionKind::Selectable:
      // The explicit width matters: with zero, a Selectable fills the rest of the line and would
      // cover the options after it.
      clicked = ImGui::Selectable(item.label.c_str(), item.on, 0, ImVec2(text_width(item.label), 0));
      break;
  }
  probe_last_item(item.label);
  hover_text(item.hover.c_str());
  return clicked;
}

void status_line(const std::vector<StatusLabel>& labels) {
  WrapRow row(8);
  for (const StatusLabel& label : labels) {
    row.next(text_width(label.text));
    // A label wider than a narrow main area wraps rather than running off.
    ImGui::PushTextWrapPos(0.0f);
    colored_text(weak_colour(), label.text);
    ImGui::PopTextWrapPos();
    probe_last_item(label.text);
    hover_text(label.hover.c_str());
  }
}

}  // namespace

void legend_swatch(Rgba colour, std::string_view text) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The dummy reserves 10 by 12 points and the dot sits at its centre. With the 3-point gap below,
  // an entry is 13 points wider than its text, the figure the callers add.
  ImGui::Dummy(ImVec2(10, 12));
  ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(at.x + 5, at.y + 6), 3.5f, im_straight(colour), 12);
  ImGui::SameLine(0, 3);
  colored_text(weak_colour(), text);
  probe_last_item("legend " + std::string(text));
}

void graph_options_row(MemoryCentreState& centre, bool compact) {
  const std::vector<GraphOptionItem> items = graph_option_items(centre, compact);
  // A click is only noted in the loops and applied after them, so the state the items were built
  // from holds still while the row is drawn.
  std::optional<GraphOption> chosen;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, ImGui::GetStyle().ItemSpacing.y));
  if (compact) {
    WrapRow row(6);
    for (const GraphOptionItem& item : items) {
      row.next(option_width(item));
      if (draw_option(item)) chosen = item.option;
    }
  } else {
    // Right-aligned, the first item rightmost: lay the row out from the
    // right edge leftwards.
    float total = 0;
    // Each width brings a 6-point gap and the one too many comes off after: widths of 40, 60 and
    // 50 give 168, then 162.
    for (const GraphOptionItem& item : items) total += option_width(item) + 6;
    total -= 6;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float right = at.x + ImGui::GetContentRegionAvail().x;
    // With the right edge at 900 and a total of 162 the row starts at 738. A row too wide for the
    // area starts at its left edge and runs over on the right.
    float x = std::max(at.x, right - total);
    for (auto item = items.rbegin(); item != items.rend(); ++item) {
      if (item != items.rbegin()) ImGui::SameLine(0, 6);
      ImGui::SetCursorScreenPos(ImVec2(x, at.y));
      if (draw_option(*item)) chosen = item->option;
      x += option_width(*item) + 6;
    }
  }
  ImGui::PopStyleVar();
  if (chosen) apply_graph_option(centre, *chosen);
}

void memory_centre_header(const MemoryCentreHeaderInputs& in) {
  const ImU32 fill = scaled(ImGui::GetColorU32(ImGuiCol_FrameBg), 0.6f);
  const float spacing = in.compact ? 6.0f : 10.0f;
  framed_block(fill, ImGui::GetColorU32(ImGuiCol_Border), 8, 6, 5, [&] {
    WrapRow title(8);
    title.next(std::min(text_width(in.titles.title), room_left()));
    truncated_text(col(90, 209, 230), in.titles.title);
    probe_last_item(in.titles.title);
    title.next(std::min(text_width(in.titles.subtitle), room_left()));
    truncated_text(weak_colour(), in.titles.subtitle);
    probe_last_item(in.titles.subtitle);
    hover_text(in.titles.hover.c_str());

    WrapRow tiers(spacing);
    for (const LegendEntry& entry : tier_legend_entries(in.history, in.explore)) {
      tiers.next(13 + text_width(entry.label));
      legend_swatch(entry.colour, entry.label);
    }
    if (in.scene_active) {
      WrapRow scene(spacing);
      scene.next(text_width("3D scene"));
      colored_text(weak_colour(), "3D scene");
      scene.next(13 + text_width("memories"));
      legend_swatch(rgb(255, 180, 84), "memories");
      // The ID scope keeps this header's open state apart from any other item labelled legend in
      // the window.
      ImGui::PushID("memory-centre-scene-legend");
      if (ImGui::CollapsingHeader("legend")) {
        WrapRow body(spacing);
        for (const LegendEntry& entry : scene_legend_entries()) {
          body.next(13 + text_width(entry.label));
          legend_swatch(entry.colour, entry.label);
        }
      }
      ImGui::PopID();
    }
  });
}

void show_memory_centre(MemoryTabState& tab, const MemoryTabJobs& jobs,
                        const std::optional<std::filesystem::path>& workspace, bool still_pulses,
                        const MemoryCentreHost& host) {
  const PerfSpan span("memory.center");
  if (!workspace) {
    colored_text(weak_colour(), "No folder open.");
    probe_last_item("No folder open.");
    return;
  }
  ensure_memories_loaded(tab, jobs, *workspace);
  take_scan_results(tab);
  MemoryCentreState& centre = tab.centre;
  // Finished results are taken in before ensure_graph_job runs, so it decides from the current
  // graph state and not last frame's.
  take_graph_results(centre);
  ensure_graph_job(centre, *workspace, jobs.waker, host.start_graph_job);
  if (memory_graph_loading(centre)) {
    centred_weak_text("Loading memory graph...");
    // The result is looked for only when a frame is drawn, so one is asked for within 100 ms even
    // if no input arrives.
    jobs.waker->request_repaint_after(100);
    return;
  }

  const float width = ImGui::GetContentRegionAvail().x;
  const bool compact = memory_centre_compact(width);
  graph_options_row(centre, compact);

  const MemoryOverview& overview = memory_overview(tab);
  copy_glow_status(centre);
  const bool scene = scene_active(centre);
  centre.drawn_frame = ImGui::GetFrameCount();
  if (centre.activity_key_for != *workspace) {
    centre.activity_key = brain_activity_key(*workspace);
    centre.activity_key_for = *workspace;
  }
  // Activity is drained only while the star map can be seen; the flat map and a minimised window
  // take the idle path. This comes before the labels so that they count this frame's activity.
  if (scene && !window_minimised()) {
    drain_brain_activity(tab, centre.activity_key, brain_activity_now());
  } else {
    idle_brain_activity(centre, centre.activity_key, brain_activity_now());
  }
  std::vector<StatusLabel> labels = memory_status_labels(
      overview_counts(overview, centre.graph_model, scene ? centre.brain_view.live_reserved : 0,
                      scene ? centre.brain_view.additional : 0),
      centre.explore);
  if (std::optional<ActivityLabel> activity = activity_label(centre)) {
    labels.push_back({std::move(activity->text), std::move(activity->hover)});
  }
  status_line(labels);

  MemoryCentreHeaderInputs header;
  header.titles = memory_centre_titles(centre.explore, tab.history, centre.similarity);
  header.compact = compact;
  header.history = tab.history;
  header.explore = centre.explore;
  header.scene_active = scene;
  memory_centre_header(header);
  if (const std::optional<std::string> fallback = renderer_fallback_line(centre)) {
    colored_text(weak_colour(), *fallback);
    probe_last_item(*fallback);
  }

  // Runs before the selection is read below, so the drawer's target and geometry follow the synced
  // selection.
  sync_graph_selection(tab);

  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const bool selected = tab.selected_memory_id.has_value();
  bool moving = false;
  // The fraction heads for open only with both a selection and an open drawer. While it moves,
  // each frame asks for the next, or the animation would wait for some other event.
  const float t =
      step_drawer_fraction(centre, selected && centre.drawer_open, interface_clock().now_seconds(), moving);
  if (moving) jobs.waker->request_repaint();
  const DrawerGeometry geometry = memory_drawer_geometry(avail.y, t, selected);

  const std::vector<BrainGraphNode>& nodes = centre.explore ? overview.candidate_nodes : overview.shown_nodes;
  const std::vector<BrainGraphLink>& edges = centre.explore ? overview.candidate_edges : overview.shown_edges;
  // The graph and the drawer share the height exactly: no gap between them.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  // ImGui wants EndChild after every BeginChild, whatever it returned, so the result is not
  // tested.
  ImGui::BeginChild("##memory_graph_area", ImVec2(avail.x, geometry.graph), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  std::optional<std::string> clicked;
  bool background = false;
  if (scene) {
    const BrainMapResult result = show_brain_map(centre, overview, still_pulses, jobs.waker);
    clicked = result.clicked_id;
    background = result.background_clicked;
  } else {
    const GraphViewResult result = show_memory_graph(centre.graph_view, nodes, edges, overview.tier_colours,
                                                     centre.explore, jobs.waker, host.zoom_delta, host.start_layout);
    clicked = result.clicked_id;
    background = result.background_clicked;
  }
  ImGui::EndChild();
  ImGui::PopStyleVar();
  // The selection changes only after the views have finished reading the overview.
  apply_graph_click(tab, clicked, background);

  // Tested again since the click may just have cleared the selection. The height still dates from
  // before the click.
  if (tab.selected_memory_id && geometry.drawer > 0) {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::BeginChild("##memory_drawer_area", ImVec2(avail.x, geometry.drawer), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    show_memory_detail_drawer(tab, jobs, *workspace);
    ImGui::EndChild();
    ImGui::PopStyleVar();
  }
  ImGui::PopStyleVar();
}

}  // namespace mossvane
