/*
 * Draws extension tools in two presentations, attached to a seam or floating behind a button, each
 * with a panel that can open. show_extension_dockable handles one presentation per call: without
 * second_pass it draws the panels, with it the handles or buttons that open them. The two kinds of
 * pass meet in ExtDockableState, which holds the open flag, the position and the rectangle of the
 * current anchor. A change of presentation is requested by the panel and applied at the start of a
 * later visit to that tool. Actions clicked in a panel travel through the state into the outcome.
 */
#include "extension_dockable/extension_dockable_view.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "dockable_overlay/dock_geometry.hpp"
#include "dockable_overlay/dockable_frame.hpp"
#include "extension_views/extension_view.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

constexpr float kTitleSize = 14.0f;
constexpr float kSmallSize = 12.0f;

// Adds the viewport's origin, so the edges are right even when the main window does not sit at
// zero.
Rect ext_screen_rect() {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  return Rect{vp->Pos.x, vp->Pos.y, vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y};
}

// What the probe calls a tool's parts: the kind and the two ids.
std::string ext_probe(std::string_view kind, const ExtDockableState& s) {
  std::string label = "ext dock ";
  label.append(kind).append(":").append(s.extension_id).append("/").append(s.view_id);
  return label;
}

// Both ids must match, as a view id alone may occur in several extensions. The pointer leads into
// the caller's vector and holds while that vector is unchanged; null means no list or no match.
const ViewContribution* find_view_copy(const std::vector<ExtDockableView>* views, const ExtDockableState& s) {
  if (!views) return nullptr;
  for (const ExtDockableView& v : *views) {
    if (v.extension_id == s.extension_id && v.view.id == s.view_id) return &v.view;
  }
  return nullptr;
}

// The header row: the title (cut with an ellipsis when the row is short),
// the word "extension", and the three buttons at the right end.
HeaderButtonClicks ext_dockable_header(const ExtDockableState& state) {
  const DockColours c = dock_colours();
  const float width = ImGui::GetContentRegionAvail().x;
  const ImVec2 row = ImGui::GetCursorScreenPos();
  const float buttons = dockable_header_buttons_width();
  ImFont* mono = widget_fonts().mono ? widget_fonts().mono : ImGui::GetFont();
  const ImVec2 word = text_extent(mono, kSmallSize, "extension");
  const float line = ImGui::GetFrameHeight();
  // The title gets what the buttons and the word leave over: 400 wide with buttons of 80 and a
  // word of 60 gives 400 - 80 - 60 - 12 = 248. The floor of 24 keeps a stub of it in a very narrow
  // panel.
  const float title_room = std::max(width - buttons - word.x - 12.0f, 24.0f);
  const ImVec2 title = ImGui::CalcTextSize(state.view_title.c_str());
  const float title_w = std::min(title.x, title_room);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImVec2 title_pos(row.x, row.y + (line - title.y) * 0.5f);
  const ImVec2 title_max(row.x + title_w, title_pos.y + title.y);
  ImGui::PushStyleColor(ImGuiCol_Text,
                        ImGui::ColorConvertU32ToFloat4(im_colour(widget_colours().strong_text)));
  // This call and the AddText below paint without moving the layout cursor, which is why the
  // cursor is set by hand for the buttons and again for the separator.
  ImGui::RenderTextEllipsis(&dl, title_pos, title_max, title_max.x, title_max.x, state.view_title.c_str(),
                            state.view_title.c_str() + state.view_title.size(), nullptr);
  ImGui::PopStyleColor();
  dl.AddText(mono, kSmallSize, ImVec2(row.x + title_w + 8.0f, row.y + (line - word.y) * 0.5f),
             im_colour(c.weak_text), "extension");
  ImGui::SetCursorScreenPos(ImVec2(row.x + width - buttons, row.y));
  const HeaderButtonClicks clicks =
      dockable_header_buttons(state.attached, state.locked_open, state.view_title);
  ImGui::SetCursorScreenPos(ImVec2(row.x, row.y + line + ImGui::GetStyle().ItemSpacing.y));
  ImGui::Separator();
  return clicks;
}

}  // namespace

// Draws one open panel and then applies what was pressed in it. A seam means attached, none means
// floating. Returns the refusal text of a click, empty when there is none; an accepted action is
// left in the state instead.
std::string show_extension_dockable_panel(ExtDockableState& state, const std::optional<Rect>& seam,
                                          const ViewContribution& view, const ExtDataContext& data,
                                          const McpResultCache* results,
                                          std::map<std::string, std::string>* form_inputs) {
  const bool attached = seam.has_value();
  // Separate animation ids give each presentation its own opening progress.
  const float p = open_progress(extension_dockable_id(state, attached ? "open_anim_dock" : "open_anim_fab"),
                                state.open, false);
  // A closed panel leaves here, before any rectangle in the state is touched and before the
  // click-away test.
  if (p <= 0.001f) return {};
  const float e = ease_out_cubic(std::min(p, 1.0f));
  const Rect screen = ext_screen_rect();

  Rect shown;
  PopperSide side = PopperSide::Left;
  float anchor_y = 0;
  if (attached) {
    const float f = bounded_ext_fraction(state.attach_fraction);
    const ExtPanelSize size = ext_docked_size(screen, *seam);
    // Width grows from a floor of 48 and height from just over half: at e = 0.5 a 400 by 600 panel
    // measures 200 by 0.775 × 600 = 465.
    const float w = std::max(e * size.width, std::min(size.width, 48.0f));
    const float h = std::max((0.55f + 0.45f * e) * size.height, 80.0f);
    const DockTop top = dock_top_at_anchor(seam->y0, seam->y1, f, h);
    anchor_y = ext_anchor_y(*seam, f);
    // The right edge stays a fixed gap from the seam, so the panel unfolds to the left. If that
    // would pass the screen's left margin of 8, the margin wins and the panel reaches further
    // right.
    const float left = std::max(seam->x0 - w - kDockSeamGap, screen.x0 + 8.0f);
    shown = Rect{left, top.top, left + w, top.top + h};
    state.handle_rect = ext_docked_handle_rect(*seam, f);
    // One anchor rectangle is kept at a time; a stale button rectangle would still count in the
    // click-away test below.
    state.fab_rect.reset();
  } else {
    const Point o = ext_fab_origin(state, screen);
    const Rect fab{o.x, o.y, o.x + kExtFabWidth, o.y + kExtFabHeight};
    const ExtPanelSize want = ext_popper_size(screen);
    side = choose_popper_side(fab, screen, want.width, want.height);
    // Keeps 8 points free on each side where the screen allows: 1000 wide permits 984. The floors
    // of 240 and 220 hold even on a smaller screen.
    const Rect target =
        popper_rect(fab, screen, side, std::min(want.width, std::max(screen.width() - 16.0f, 240.0f)),
                    std::min(want.height, std::max(screen.height() - 16.0f, 220.0f)));
    state.fab_rect = fab;
    // Interpolates from the button to the full panel, so it seems to grow out of the button.
    shown = grow_rect(fab, target, e);
  }

  const DockColours c = dock_colours();
  const Rgba outline = scale_color(c.accent, 0.82f);
  HeaderButtonClicks clicks;
  ExtViewClick click;
  const std::string popper_id = extension_dockable_id(state, "popper");
  // Attached panels lie in the middle layer and floating ones in front. Opacity follows the
  // opening but starts at 0.15, so the first frames are not invisible.
  begin_dock_area(popper_id, shown, attached ? DockLayer::Middle : DockLayer::Foreground,
                  std::clamp(e, 0.15f, 1.0f));
  {
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    paint_dock_shadow(dl, shown, 8.0f, 4.0f, 18.0f, 90);
    dl.AddRectFilled(im_min(shown), im_max(shown), im_colour(c.window_fill), 8.0f);
    // Leaves 8 points inside each edge. The floor matters because ImGui reads a child size of zero
    // or less as relative to the space left, not as a size.
    const ImVec2 region(std::max(shown.width() - 16.0f, 32.0f), std::max(shown.height() - 16.0f, 32.0f));
    ImGui::SetCursorScreenPos(ImVec2(shown.x0 + 8.0f, shown.y0 + 8.0f));
    // Below this point the panel is too small for its rows and shows just the title, so the click
    // results keep their empty defaults.
    if (e > 0.55f) {
      ImGui::BeginChild("extension_dockable_content", region, false, ImGuiWindowFlags_NoScrollbar);
      clicks = ext_dockable_header(state);
      ExtViewContext ctx;
      ctx.view = &view;
      ctx.extension_id = state.extension_id;
      ctx.extension_name = state.extension_name;
      // The header row above already names the tool, so the rows leave theirs out.
      ctx.show_header = false;
      ctx.data = &data;
      ctx.results = results;
      ctx.form_inputs = form_inputs;
      click = show_extension_rows(ctx);
      ImGui::EndChild();
    } else {
      paint_text_centred(dl, nullptr, kTitleSize, ImVec2((shown.x0 + shown.x1) * 0.5f, shown.y0 + 16.0f),
                         im_colour(c.text), state.view_title);
    }
    // The outline lies half a point outside the panel and the tail reaches to the anchor, so both
    // would be cut by the area's own clip rectangle.
    dl.PushClipRectFullScreen();
    dl.AddRect(ImVec2(shown.x0 - 0.5f, shown.y0 - 0.5f), ImVec2(shown.x1 + 0.5f, shown.y1 + 0.5f),
               im_colour(outline), 8.0f, 0, 1.0f);
    // The tail points at whichever anchor this presentation set above, and waits until the panel
    // has some size.
    if (e > 0.35f) {
      if (attached && state.handle_rect) {
        paint_popper_tail(dl, shown, *state.handle_rect, PopperSide::Left, c.window_fill, outline, 1.0f,
                          12.0f);
      } else if (state.fab_rect) {
        paint_popper_tail(dl, shown, *state.fab_rect, side, c.window_fill, outline, 1.0f, 12.0f);
      }
    }
    dl.PopClipRect();
  }
  probe_rect(ext_probe("panel", state), shown);
  end_dock_area();
  // Stored because the return value is taken by the refusal; show_extension_dockable collects it
  // right after this call.
  if (click.action) state.clicked_action = std::move(click.action);

  // The drag grip appears once the panel has almost stopped growing. It straddles the right edge:
  // with that edge at 800 and the anchor at 300 it spans 794 to 814 across and 282 to 318 down.
  if (attached && e > 0.98f) {
    const Rect grip{shown.x1 - 6.0f, anchor_y - 18.0f, shown.x1 + 14.0f, anchor_y + 18.0f};
    const std::string grip_id = extension_dockable_id(state, "anchor");
    begin_dock_area(grip_id, grip, DockLayer::Middle);
    const SenseResponse s = sense_area(grip_id, grip);
    probe_last_item(ext_probe("anchor", state));
    if (s.hovered || s.dragged) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
      dock_tooltip("Drag to move " + state.view_title);
    }
    end_dock_area();
    // Uses the pointer's height on the seam, stored as a fraction, so the place survives a change
    // of seam length.
    if (s.dragged) set_ext_attach_fraction(state, seam->y0, seam->y1, s.pointer.y);
  }

  // Header presses are applied after the drawing, so this frame was still painted with the old
  // state.
  if (clicks.close) state.open = false;
  if (clicks.lock_toggled) state.locked_open = !state.locked_open;
  if (clicks.attached) {
    // This only files a request; apply_pending_placement carries it out at a later visit, and the
    // repaint makes sure that one comes. A floating panel passes an anchor height of 0.
    request_ext_placement(state, *clicks.attached, screen, state.handle_rect.value_or(Rect{}), anchor_y);
    request_dock_repaint();
  }
  // The click that moved the tool to this presentation lies outside its
  // new place; it must not close what it opened.
  const bool just_placed = state.placed_in_frame == ImGui::GetFrameCount();
  // The lock press was applied above, so locking the panel counts in this same frame. The test is
  // handed the panel and both possible anchors, as a press on the handle or button belongs to the
  // tool.
  if (!just_placed &&
      click_away_closes(state.open && !clicks.close, state.locked_open, primary_click_pos(),
                        overlay_rect(shown), overlay_rect(state.fab_rect), overlay_rect(state.handle_rect))) {
    state.open = false;
  }
  return click.refusal;
}

namespace {

// Draws the tool's handle on the seam; a drag moves it along the seam and a click opens or closes
// the panel.
void ext_seam_handle(ExtDockableState& state, const Rect& seam, bool compact) {
  const std::string id = extension_dockable_id(state, "handle");
  const std::string key = extension_dockable_id(state, "handleexpand");
  const std::string probe = ext_probe("handle", state);
  const std::string tooltip = ext_handle_tooltip(state.view_title, state.open);
  const auto [rect, s] = show_seam_handle(seam, {.id = id,
                                                 .hot_key = key,
                                                 .probe = probe,
                                                 .centre_y = ext_anchor_y(seam, state.attach_fraction),
                                                 .open = state.open,
                                                 .compact = compact,
                                                 .glyph = icon(dockable_icon_glyph(state.icon_name)),
                                                 .glyph_size = kTitleSize,
                                                 .tooltip = tooltip});
  // A drag is tested first, so a frame that reports both moves the handle without toggling the
  // panel.
  if (s.dragged) {
    set_ext_attach_fraction(state, seam.y0, seam.y1, s.pointer.y);
  } else if (s.clicked) {
    state.open = !state.open;
    request_dock_repaint();
  }
  // Remembers where the handle is for the panel's tail and click-away test, and drops the button's
  // rectangle, since an attached tool has none.
  state.handle_rect = rect;
  state.fab_rect.reset();
}

// Draws the floating button, which can be dragged over the screen, docked by dropping it near the
// seam, or clicked to toggle its panel.
void ext_fab(ExtDockableState& state, const Rect& seam) {
  const Rect screen = ext_screen_rect();
  const std::string id = extension_dockable_id(state, "fab");
  const Point o = ext_fab_origin(state, screen);
  Rect rect{o.x, o.y, o.x + kExtFabWidth, o.y + kExtFabHeight};
  begin_dock_area(id, rect, DockLayer::Foreground);
  const SenseResponse s = sense_area(id, rect);
  probe_last_item(ext_probe("fab", state));
  if (s.dragged) {
    // Clamped to the screen before it is stored, so the button cannot be dragged out of reach. The
    // rectangle is updated too, so painting and the seam test use the new place in this frame.
    const Point moved =
        clamp_panel_origin(screen, o.x + s.drag_delta.x, o.y + s.drag_delta.y, kExtFabWidth, kExtFabHeight);
    state.fab_pos = moved;
    rect = Rect{moved.x, moved.y, moved.x + kExtFabWidth, moved.y + kExtFabHeight};
  }
  // An empty seam means there is nowhere to dock, so the button never counts as near it.
  const bool near = !seam.empty() && near_agent_seam(rect, seam);
  if (s.dragged) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
  } else if (s.hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  const std::string label = ext_fab_label(state.view_title);
  paint_dockable_fab(rect, FabLook{s.dragged && near, s.hovered || s.dragged || state.open}, label, kSmallSize);
  // Tested first so the label string is not built when nobody is probing.
  if (item_probe_on()) probe_rect(ext_probe("fab label", state) + ":" + label, rect);
  if (s.hovered || s.dragged) dock_tooltip(ext_fab_tooltip(state.view_title, s.dragged, near, state.open));
  end_dock_area();
  // Painted after the button's own area is closed, at the height of the button's centre.
  if (s.dragged && near) paint_seam_snap_indicator(seam, (rect.y0 + rect.y1) * 0.5f);
  // The end of a drag is kept apart from a click, so dropping the button does not toggle the
  // panel. Dropped away from the seam, it stays where the last drag step put it.
  if (s.drag_released) {
    if (near) {
      drop_ext_fab(state, rect, seam);
      request_dock_repaint();
    }
  } else if (s.clicked) {
    state.open = !state.open;
    request_dock_repaint();
  }
  state.fab_rect = rect;
  state.handle_rect.reset();
}

}  // namespace

// Visits the tools of one presentation and gathers what their panels report. Tools of the other
// presentation are skipped, so the caller makes a separate call for each.
ExtDockablePassOutcome show_extension_dockable(std::vector<ExtDockableState>& tools,
                                               const ExtDockablePass& pass) {
  ExtDockablePassOutcome out;
  const bool attached = pass.placement == ExtDockPlacement::Attached;
  for (ExtDockableState& state : tools) {
    if (state.attached != attached) continue;
    // A tool that moves to the other presentation is drawn there, by the
    // other caller's pass.
    if (apply_pending_placement(state)) {
      // Stamped before the presentation is checked again, so a tool handed to the other pass
      // carries the mark there and its panel ignores the click that moved it.
      state.placed_in_frame = ImGui::GetFrameCount();
      if (state.attached != attached) continue;
    }
    if (pass.second_pass) {
      if (attached) {
        // With no seam there is nothing to hang a handle on; the tool keeps its state and is not
        // drawn.
        if (!pass.seam.empty()) ext_seam_handle(state, pass.seam, pass.compact);
      } else {
        ext_fab(state, pass.seam);
      }
      continue;
    }
    const ViewContribution* view = find_view_copy(pass.views, state);
    // The panel needs both its view and the data. The check sits after the second-pass branch, so
    // a handle or button is drawn even when its view is absent.
    if (!view || !pass.data) continue;
    if (attached && pass.seam.empty()) continue;
    std::string refusal =
        show_extension_dockable_panel(state, attached ? std::optional<Rect>(pass.seam) : std::nullopt, *view,
                                      *pass.data, pass.results, pass.form_inputs);
    // One refusal is reported per pass; if several panels refuse, the last one stands.
    if (!refusal.empty()) out.refusal = std::move(refusal);
    // Taking the action empties the state's slot, so a click is reported once and not again in the
    // next frame.
    if (std::optional<ExtAction> action = std::exchange(state.clicked_action, std::nullopt)) {
      out.actions.push_back(ExtTakenAction{state.extension_id, state.view_id, std::move(*action)});
    }
  }
  return out;
}

}  // namespace mossvane
