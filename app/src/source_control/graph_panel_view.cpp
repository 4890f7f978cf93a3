/*
 * Draws the commit graph's panel with immediate-mode calls and carries what must outlast a frame,
 * the dragged height and the hovered row, in the ImGui window's state storage. The caller asks for
 * the height first and then passes it back to the drawing call, both in the same window and ID
 * scope. Inside the panel the rows only fill a report; the hover card, the clicks and the resize
 * drag are handled after the scrolling child has closed. Loading the log, the line stats and links
 * goes through request and start calls, so the drawing shows whatever the state holds this frame.
 * Decoded avatars become textures in a separate pass.
 */
#include "source_control/graph_panel_view.hpp"

#include <imgui_internal.h>

#include <algorithm>

#include "source_control/commit_graph_view.hpp"
#include "source_control/graph_panel.hpp"
#include "source_control/scm_painters.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/widget_rules.hpp"

namespace mossvane {

namespace {

// Part of every storage key, so changing this string drops the remembered height and hover.
constexpr const char* kPanelId = "scm_graph_panel_v4";
constexpr float kHeaderHeight = 22.0f;

// The panel's memory in the sidebar window's storage.
struct PanelMemory {
  ImGuiStorage* storage;
  ImGuiID id;
  // Seeds the hash with the panel's ID, so short names such as "height" do not collide with other
  // entries in the window's storage.
  ImGuiID key(const char* what) const { return ImHashStr(what, 0, id); }
  std::optional<float> dragged() const {
    // Zero stands for "never dragged", because it is also the default for a missing entry. Whoever
    // stores a height must therefore keep it above zero.
    const float h = storage->GetFloat(key("height"), 0.0f);
    return h > 0 ? std::optional<float>(h) : std::nullopt;
  }
  void set_dragged(float h) { storage->SetFloat(key("height"), h); }
  GraphHover hover() const {
    GraphHover h;
    // The storage holds plain ints, so -1 encodes "no row" and any index from 0 up is a real one.
    const int index = storage->GetInt(key("hover_index"), -1);
    if (index >= 0) h.index = static_cast<std::size_t>(index);
    h.y = storage->GetFloat(key("hover_y"), 0.0f);
    h.linger = storage->GetInt(key("hover_linger"), 0);
    return h;
  }
  void set_hover(const GraphHover& h) {
    storage->SetInt(key("hover_index"), h.index ? static_cast<int>(*h.index) : -1);
    storage->SetFloat(key("hover_y"), h.y);
    storage->SetInt(key("hover_linger"), h.linger);
  }
};

// Both the storage and the ID come from the current window and ID stack. Calling this inside the
// body's child window would read and write a different memory than graph_panel_height_now does.
PanelMemory panel_memory() { return PanelMemory{ImGui::GetStateStorage(), ImGui::GetID(kPanelId)}; }

// Returns whether the pointer is over the card, which the caller needs to decide if the hover
// lives on. Requires state.graph_rows to be set and shown.index to hold a valid row, as both are
// dereferenced unchecked.
bool show_hover_card(SourceControlState& state, ScmServices& services, const GraphHover& shown,
                     float panel_right, const std::optional<std::string>& link, ImVec2 clip_min,
                     ImVec2 clip_max) {
  const GraphRow& row = (*state.graph_rows)[*shown.index];
  std::optional<CommitStat> stat;
  // Without a cached stat the card is drawn with an empty one; the caller requests the stat after
  // this call.
  if (auto it = state.shortstat_cache.find(row.commit.hash); it != state.shortstat_cache.end())
    stat = it->second;
  const ChromeColours& colours = widget_colours();
  // A row half scrolled out can have its y outside the body, so the card's anchor is held within
  // the visible part.
  const float y = std::clamp(shown.y, clip_min.y, clip_max.y);
  // The pivot (0, 0.5) puts the middle of the card's left edge at this point, so the card grows
  // evenly up and down around the row whatever its height.
  ImGui::SetNextWindowPos(ImVec2(panel_right + 2.0f, y), ImGuiCond_Always, ImVec2(0.0f, 0.5f));
  // The card paints its own frame, so the theme's shadow lies under its fill.
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 0));
  // Three style variables and one colour are pushed here; the pops after End must match these
  // counts.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, colours.window_rounding);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12, 10));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                 ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove;
  bool hovered = false;
  if (ImGui::Begin("scm_commit_hover_card", nullptr, flags)) {
    // Focusing another window raises it, and this card takes no focus when it appears, so it is
    // brought to the front on each frame it is drawn.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    {
      const ImVec2 wmin = ImGui::GetWindowPos();
      const ImVec2 wmax(wmin.x + ImGui::GetWindowWidth(), wmin.y + ImGui::GetWindowHeight());
      ImDrawList& frame = *ImGui::GetWindowDrawList();
      // The shadow reaches past the window's own rectangle and would be cut off by the window's
      // clip rectangle.
      frame.PushClipRectFullScreen();
      paint_soft_shadow(frame, wmin, wmax, colours.window_shadow, colours.window_rounding);
      frame.AddRectFilled(wmin, wmax, ImGui::GetColorU32(ImGuiCol_PopupBg), colours.window_rounding);
      frame.AddRect(wmin, wmax, im_colour(scale_color(colours.text, 0.45f)), colours.window_rounding, 0,
                    1.0f);
      frame.PopClipRect();
    }
    const HoverCardActions actions = show_commit_hover_card(row, state.avatar_cache, stat, link);
    if (actions.open_link && link) start_open_commit_link(state, services, *link);
    // The second flag keeps the card counted as hovered while a mouse button is held on an item,
    // which would otherwise block hovering.
    hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows |
                                     ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    // A new card measures itself in a first, hidden frame.
    if (item_probe_on() && !ImGui::GetCurrentWindow()->Hidden)
      probe_rect("Commit hover card", Rect{pos.x, pos.y, pos.x + size.x, pos.y + size.y});
    // The pointer on the card's left edge, aimed at the row.
    const float py = std::clamp(shown.y, pos.y + 8.0f, pos.y + size.y - 8.0f);
    ImDrawList& fg = *ImGui::GetForegroundDrawList();
    fg.AddTriangleFilled(ImVec2(pos.x + 1.0f, py - 6.0f), ImVec2(pos.x + 1.0f, py + 6.0f),
                         ImVec2(pos.x - 6.0f, py), ImGui::GetColorU32(ImGuiCol_WindowBg));
    fg.AddLine(ImVec2(pos.x - 6.0f, py), ImVec2(pos.x + 1.0f, py - 6.0f),
               im_colour(scale_color(colours.text, 0.45f)));
    fg.AddLine(ImVec2(pos.x - 6.0f, py), ImVec2(pos.x + 1.0f, py + 6.0f),
               im_colour(scale_color(colours.text, 0.45f)));
  }
  // ImGui wants End after every Begin, including one that returned false, so this stays outside
  // the if.
  ImGui::End();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor();
  return hovered;
}

}  // namespace

// Reads the stored drag, so a drag made while drawing one frame changes the height on the next.
float graph_panel_height_now(float available) {
  return graph_panel_height(panel_memory().dragged(), available);
}

// Draws in a fixed order: background, header, rows, hover card, clicks, resize edge. The cursor
// ends at the panel's bottom left.
void show_graph_panel(SourceControlState& state, ScmServices& services, float height) {
  const ChromeColours& colours = widget_colours();
  PanelMemory memory = panel_memory();
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  const ImVec2 max(min.x + width, min.y + height);
  // Inset by one point at the top and bottom, which leaves the separator line along the top edge
  // uncovered.
  dl.AddRectFilled(ImVec2(min.x, min.y + 1), ImVec2(max.x, max.y - 1), im_colour(colours.panel_fill));

  // The header.
  paint_full_width_rule(dl, 1.0f, colours.separator, min.x, max.x, min.y);
  paint_full_width_rule(dl, 1.0f, colours.separator, min.x, max.x, min.y + kHeaderHeight - 0.5f);
  ImGui::SetCursorScreenPos(ImVec2(min.x + 6.0f, min.y + 2.0f));
  const bool refresh =
      scm_icon_button("##scm_graph_refresh", scm_icon::kArrowsClockwise, "Refresh graph", 18.0f);
  probe_last_item("Refresh graph");
  ImGui::SameLine(0, 4.0f);
  const ImVec2 caption = text_extent(scm_text_font(), 11.0f, "GRAPH");
  const ImVec2 cursor = ImGui::GetCursorScreenPos();
  paint_clipped_text(dl, scm_text_font(), 11.0f, ImVec2(cursor.x, min.y + (kHeaderHeight - caption.y) / 2),
                     colours.weak_text, "GRAPH", max.x - 6.0f);
  if (refresh) request_commit_log(state, services);
  // The first load starts by itself once a workspace is open. log_loading holds back a repeat on
  // the following frames while that load runs.
  if (!state.graph_rows && !state.log_loading && state.workspace_root) request_commit_log(state, services);

  // The body.
  const ImVec2 body_min(min.x, min.y + kHeaderHeight);
  const ImVec2 body_size(width, std::max(1.0f, height - kHeaderHeight - 1.0f));
  ImGui::SetCursorScreenPos(body_min);
  // Filled by the rows and read after the child closes, so no click changes the state while the
  // clipper still walks the items built from it.
  GraphRowsReport report;
  std::optional<GraphHover> shown;
  const GraphHover remembered = memory.hover();
  // Fallback for a child that is clipped away entirely, when the block that reads its real
  // rectangle does not run.
  ImVec2 clip_min = body_min;
  ImVec2 clip_max(body_min.x + body_size.x, body_min.y + body_size.y);
  // Transparent, so the panel fill painted earlier shows through the child.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
  if (ImGui::BeginChild("##scm_graph_body", body_size, false)) {
    if (!state.graph_rows) {
      ImGui::SetCursorPos(ImVec2(8, 6));
      ImGui::TextUnformatted("Loading\xE2\x80\xA6");
      probe_last_item("Graph Loading");
    } else if (state.graph_rows->empty()) {
      ImGui::SetCursorPos(ImVec2(8, 6));
      ImGui::TextUnformatted("No commits.");
      probe_last_item("Graph No commits.");
    } else {
      const std::vector<GraphListItem> items = build_graph_list(state);
      GraphRowsInput in;
      in.items = &items;
      // Points into the state, so graph_rows must not be replaced until the clipper loop is done.
      in.rows = &*state.graph_rows;
      in.lane_width = graph_lane_column_width(state.graph_lane_count);
      in.panel_fill = colours.panel_fill;
      in.expanded_commit = state.expanded_commit;
      // A focus without a commit marks no row in the graph.
      if (state.focus && state.focus->commit) {
        in.focus_commit = state.focus->commit;
        in.focus_path = state.focus->path;
      }
      ImGuiListClipper clipper;
      // The clipper works out the visible range from one height, so every item must be exactly one
      // pitch high. With a pitch of 20, for example, a scroll of 200 would begin at about item 10.
      clipper.Begin(static_cast<int>(items.size()), graph_row_pitch());
      // Step can hand out several ranges in one frame; they all add to the same report.
      while (clipper.Step()) {
        show_graph_rows(static_cast<std::size_t>(clipper.DisplayStart),
                        static_cast<std::size_t>(clipper.DisplayEnd), in, report);
      }
      clipper.End();
    }
    // Must be read before EndChild, while the current window is still the child.
    clip_min = ImGui::GetWindowPos();
    clip_max = ImVec2(clip_min.x + ImGui::GetWindowSize().x, clip_min.y + ImGui::GetWindowSize().y);
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();

  // The hover card.
  if (state.graph_rows) shown = graph_hover_to_show(remembered, report.hovered, state.graph_rows->size());
  if (shown) {
    // A copy, so the stat request after the card does not depend on the row still being there.
    const std::string hash = (*state.graph_rows)[*shown->index].commit.hash;
    const bool card_hovered =
        show_hover_card(state, services, *shown, max.x, commit_web_link(state, hash), clip_min, clip_max);
    const GraphHover next = graph_hover_after_card(*shown, report.hovered.has_value(), card_hovered);
    memory.set_hover(next);
    // A resting pointer produces no input and so perhaps no new frame; asking for one lets the
    // remembered hover move on while it lasts.
    if (next.index && services.jobs.waker) services.jobs.waker->request_repaint();
    request_commit_stat(state, services, hash);
  } else {
    // Storing an empty hover keeps an old row from coming back on the next frame.
    memory.set_hover(GraphHover{});
  }

  // The clicks.
  if (report.clicked_commit) click_graph_commit(state, services, *report.clicked_commit);
  if (report.clicked_file)
    click_graph_file(state, services, report.clicked_file->first, report.clicked_file->second);

  // The resize edge along the top.
  ImGui::SetCursorScreenPos(ImVec2(min.x, min.y - 3.0f));
  // The grab strip is 6 points high and centred on the top edge: with the edge at y 500 it covers
  // 497 to 503.
  ImGui::InvisibleButton("##scm_graph_resize", ImVec2(width, 6.0f));
  const bool active = ImGui::IsItemActive();
  const bool hovered = ImGui::IsItemHovered();
  probe_last_item("Graph resize edge");
  // The panel grows upward, so the delta is subtracted: at height 200 a move of -15 stores 215.
  // The floor of 1 keeps the value from reading as "never dragged".
  if (active && ImGui::GetIO().MouseDelta.y != 0)
    memory.set_dragged(std::max(1.0f, height - ImGui::GetIO().MouseDelta.y));
  const Rgba edge = active ? colours.selection_stroke : hovered ? colours.widget_fill : colours.separator;
  // Painted over the header's separator at the same y, so the highlight replaces it.
  paint_full_width_rule(dl, 1.0f, edge, min.x, max.x, min.y);
  if (active || hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
  ImGui::SetCursorScreenPos(ImVec2(min.x, max.y));
  // ImGui extends a window's content only by submitted items, so moving the cursor alone would not
  // count the panel's height.
  ImGui::Dummy(ImVec2(0, 0));
}

// Changes the cache entries in place and can run every frame, since finished entries are skipped.
void upload_commit_avatars(SourceControlState& state, TextureCache& cache) {
  for (auto& [email, avatar] : state.avatar_cache) {
    if (avatar.kind != AvatarState::Kind::Ready || avatar.texture || !avatar.image) continue;
    // Several entries can share one texture name, so a texture uploaded for one is reused by the
    // next.
    std::optional<CachedTexture> texture = cache.find(avatar.texture_name);
    if (!texture)
      texture =
          cache.upload(avatar.texture_name, avatar.image->width, avatar.image->height, avatar.image->pixels);
    if (!texture) {
      // No longer Ready, so a failed upload is not tried again on the next pass.
      avatar.kind = AvatarState::Kind::Missing;
    } else {
      avatar.texture = std::make_shared<AvatarImage>(
          AvatarImage{texture->id, static_cast<float>(texture->width), static_cast<float>(texture->height)});
    }
    // The decoded pixels are dropped after success and failure alike; from here on only the
    // texture is needed.
    avatar.image.reset();
  }
}

}  // namespace mossvane
