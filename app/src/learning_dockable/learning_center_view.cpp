/*
 * Draws a panel of guided tours and the control that opens it, either attached to a seam or
 * floating beside a movable button. Both entry points work on one LearningDock:
 * show_learning_center places the panel, runs its body and then applies the header's clicks and
 * drags, while show_learning_dock_handle draws the handle or button and toggles the panel. The
 * rectangles they record in the dock let the panel tell an outside click from one on its own
 * controls. Choosing a tour leaves its id in the dock; it is not started here.
 */
#include "learning_dockable/learning_center_view.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <string>

#include "dockable_overlay/dock_geometry.hpp"
#include "dockable_overlay/dockable_frame.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/modal.hpp"
#include "widgets/paint.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

constexpr const char* kHandleId = "learning_agent_dock_handle_v1";
constexpr const char* kHandleKey = "learning_agent_dock_handle_v1expand";
constexpr Rgba kCompletedGreen = rgb(57, 217, 138);
constexpr float kSmallText = 12.0f;

Rect screen_rect() {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  return Rect{vp->Pos.x, vp->Pos.y, vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y};
}

// Reserves the text's extent with a Dummy and paints over it, so SameLine and probe_last_item
// treat the text as an ordinary item even at a size other than the current font's. It does not
// wrap.
void text_in(Rgba colour, std::string_view text, float size = kSmallText, ImFont* font = nullptr) {
  ImFont* f = font ? font : ImGui::GetFont();
  const ImVec2 e = text_extent(f, size, text);
  ImGui::Dummy(e);
  ImGui::GetWindowDrawList()->AddText(f, size, ImGui::GetItemRectMin(), im_colour(colour), text.data(),
                                      text.data() + text.size());
}

void wrapped_text(Rgba colour, std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(im_colour(colour)));
  // Zero wraps at the right edge of the window's content region, and it overrides any wrap
  // position the caller has pushed.
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

ImFont* mono_font() { return widget_fonts().mono ? widget_fonts().mono : ImGui::GetFont(); }

// One tour's card; a click on its button records the tour.
void tour_card(LearningDock& dock, const LearningTourCard& card, const LearningTours& tours) {
  // The card's height is known only once its wrapped text is laid out, so the content is drawn
  // first and the background and border afterwards, beneath it.
  const DockColours c = dock_colours();
  const bool active = tours.active && *tours.active == card.id;
  const bool completed = tours.completed && std::find(tours.completed->begin(), tours.completed->end(),
                                                      card.id) != tours.completed->end();
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImVec2 top_left = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  constexpr float kMargin = 10.0f;
  // Channel 1 takes the content and channel 0 the background; the merge at the end puts channel 0
  // underneath. Each split needs its merge before the next card splits the same draw list.
  dl.ChannelsSplit(2);
  dl.ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(top_left.x + kMargin, top_left.y + kMargin));
  ImGui::BeginGroup();
  const float inner = std::max(width - 2 * kMargin, 1.0f);
  // Cards can carry the same button label, so the tour's id keeps their buttons apart.
  ImGui::PushID(card.id.c_str());
  // The wrap position is relative to the window, hence GetCursorPosX here and not the screen
  // position used for placing.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + inner);
  // Title line, with the completed mark and the duration on the right.
  text_in(c.text, card.title);
  // The right side is placed from the edge inwards. With the card at x 0 and 300 wide, `right` is
  // 290; a duration 40 wide starts at 250, and a mark 12 wide starts at 232, leaving a gap of 6.
  const float right = top_left.x + width - kMargin;
  const ImVec2 dur = text_extent(mono_font(), kSmallText, card.duration);
  float x = right - dur.x;
  ImGui::SameLine();
  if (completed) {
    const std::string mark = icon(0xE184);
    const ImVec2 m = text_extent(ImGui::GetFont(), kSmallText, mark);
    ImGui::SetCursorScreenPos(ImVec2(x - m.x - 6.0f, ImGui::GetCursorScreenPos().y));
    text_in(kCompletedGreen, mark);
    probe_last_item(fmt::format("completed:{}", card.id));
    ImGui::SameLine();
  }
  ImGui::SetCursorScreenPos(ImVec2(x, ImGui::GetCursorScreenPos().y));
  text_in(c.weak_text, card.duration, kSmallText, mono_font());
  ImGui::Dummy(ImVec2(inner, 2));
  wrapped_text(c.weak_text, card.blurb);
  ImGui::Dummy(ImVec2(inner, 6));
  // The action line.
  const std::string label(learning_card_action(
      card, tours.completed ? *tours.completed : std::vector<std::string>{}, tours.active));
  if (active) ImGui::BeginDisabled();
  const bool clicked = ImGui::SmallButton(label.c_str());
  if (active) ImGui::EndDisabled();
  probe_last_item(fmt::format("tour:{}", card.id));
  if (item_probe_on()) probe_last_item(fmt::format("tour:{}:{}", card.id, label));
  // A disabled item normally reports no hover; the flag lets the tooltip explain why a running
  // tour's button does not answer.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    show_tooltip("%s", active ? "This tour is already running \xE2\x80\x94 finish or skip it first"
                                   : "Dim the app and walk through step by step");
    if (!active) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  if (clicked && !active) {
    // The id is only left for the dock's owner to pick up. A later click before then replaces it.
    dock.pending_tour = card.id;
    request_dock_repaint();
  }
  ImGui::SameLine();
  text_in(c.weak_text, fmt::format("{} steps", card.steps), kSmallText, mono_font());
  ImGui::PopTextWrapPos();
  ImGui::PopID();
  ImGui::EndGroup();
  // The group's rectangle covers everything drawn above, which finally gives the card's height.
  const float bottom = ImGui::GetItemRectMax().y + kMargin;
  dl.ChannelsSetCurrent(0);
  const ImVec2 br(top_left.x + width, bottom);
  dl.AddRectFilled(top_left, br, im_colour(c.faint_fill), 7.0f);
  dl.AddRect(top_left, br, im_colour(active ? c.accent : c.widget_stroke), 7.0f, 0, active ? 1.5f : 1.0f);
  dl.ChannelsMerge();
  // The content ended inside the margin, so the cursor is moved to the card's true bottom left.
  // The Dummy then registers the full width with the layout and leaves a gap before the next card.
  ImGui::SetCursorScreenPos(ImVec2(top_left.x, bottom));
  ImGui::Dummy(ImVec2(width, 6));
}

// Carries the header's input out of the child window, so that the caller acts on it after the
// panel is drawn. `title` keeps its defaults when the panel is attached.
struct HeaderOutcome {
  HeaderButtonClicks clicks;
  SenseResponse title;  // the title row as a handle (floating panel only)
};

// Draws the header, the search field and the tour list. Of the dock it changes the search text
// and, through a card, the pending tour; header clicks are returned and not applied here.
HeaderOutcome contents(LearningDock& dock, const LearningTours& tours, bool movable) {
  const DockColours c = dock_colours();
  HeaderOutcome out;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 5.0f));
  const float width = ImGui::GetContentRegionAvail().x;
  const ImVec2 row = ImGui::GetCursorScreenPos();
  if (movable) {
    // A floating panel moves by its title row, as a window does; the
    // header's buttons keep their own clicks.
    const float title_width = std::max(width - dockable_header_buttons_width() - 6.0f, 1.0f);
    // The handle stops short of the header's buttons: with a width of 300 and buttons of 60 it is
    // 234 wide.
    out.title =
        sense_area("learning_title_drag", Rect{row.x, row.y - 2.0f, row.x + title_width, row.y + 18.0f});
    probe_last_item("learning_title_drag");
    if (out.title.hovered || out.title.dragged) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
    // The cursor returns to the row's start so that the title is drawn over the handle and not
    // after it.
    ImGui::SetCursorScreenPos(row);
  }
  text_in(c.text, "LEARNING", 14.0f);
  probe_last_item("LEARNING");
  ImGui::SameLine();
  text_in(c.weak_text, "guided tours", kSmallText, mono_font());
  ImGui::SameLine();
  ImGui::SetCursorScreenPos(ImVec2(row.x + width - dockable_header_buttons_width(), row.y - 2.0f));
  out.clicks = dockable_header_buttons(dock.attached, dock.locked_open, "Learning");
  ImGui::Separator();
  ImGui::SetNextItemWidth(width);
  // ImGui edits the string's own buffer. The size counts the terminator, and resize_string
  // receives the string as user data to enlarge it when the text outgrows its capacity.
  ImGui::InputTextWithHint("##learning_search", "Search tours\xE2\x80\xA6", dock.search.data(),
                           dock.search.capacity() + 1, ImGuiInputTextFlags_CallbackResize, resize_string,
                           &dock.search);
  probe_last_item("Search tours");
  ImGui::Dummy(ImVec2(width, 4));
  ImGui::PushFont(ImGui::GetFont());
  wrapped_text(
      c.weak_text,
      "Interactive walkthroughs dim the app and point at the real controls. New features can ship a tour "
      "here without new UI code.");
  ImGui::PopFont();
  ImGui::Dummy(ImVec2(width, 8));
  ImGui::BeginChild("learning_tour_list", ImVec2(0, 0), false);
  // The list holds pointers to cards, not copies, so it is built anew each frame. Having no cards
  // at all gives the same message as a search without matches.
  const std::vector<const LearningTourCard*> listed =
      tours.cards ? filter_learning_tours(*tours.cards, dock.search) : std::vector<const LearningTourCard*>{};
  if (listed.empty()) {
    wrapped_text(c.weak_text, "No tours match.");
    probe_last_item("No tours match.");
  }
  for (const LearningListRow& r : learning_list_rows(listed)) {
    if (r.heading) {
      ImGui::Dummy(ImVec2(width, 6));
      text_in(c.weak_text, *r.heading, kSmallText, mono_font());
      probe_last_item(fmt::format("heading:{}", *r.heading));
      ImGui::Dummy(ImVec2(width, 2));
    }
    tour_card(dock, *r.card, tours);
  }
  ImGui::EndChild();
  ImGui::PopStyleVar();
  return out;
}

}  // namespace

// Computes the panel's rectangle for the current opening progress, draws it, then applies the
// input gathered while drawing. `attached` is read once at the start, so a request to attach or
// detach cannot change the layout halfway through the frame.
void show_learning_center(LearningDock& dock, const Rect& seam, const LearningTours& tours) {
  const Rect screen = screen_rect();
  const bool attached = dock.attached;
  if (attached && seam.empty()) return;
  // Each mode has its own animation key, so the attached and the floating panel do not share their
  // progress.
  const float p =
      open_progress(attached ? "learning_agent_dock_open_anim" : "learning_fab_open_anim", dock.open, false);
  // While the dock is shown but the panel closed, the code goes on far enough to record the
  // control's rectangle, and leaves at the second check of `p`.
  if (!dock.open && !dock.shown && p <= 0.001f) return;
  const float e = ease_out_cubic(p);

  Rect shown;
  Rect fab;
  PopperSide side = PopperSide::Left;
  float anchor_y = 0;
  if (attached) {
    const PanelSize size = learning_docked_size(screen, seam);
    // Opening starts from a visible sliver. For a panel 360 by 600, `e` at 0.1 gives a width of
    // 48, since 36 is under the floor, and a height of 357; at 1 both are full.
    const float w = std::max(e * size.width, std::min(size.width, 48.0f));
    const float h = std::max((0.55f + 0.45f * e) * size.height, 80.0f);
    const DockTop top = dock_top_at_anchor(seam.y0, seam.y1, dock.attach_fraction, h);
    anchor_y = top.anchor_y;
    // The panel stands left of the seam but at least 8 from the screen's left edge. It keeps its
    // width when held there, so on a narrow screen it can reach over the seam.
    const float left = std::max(seam.x0 - w - kDockSeamGap, screen.x0 + 8.0f);
    shown = Rect{left, top.top, left + w, top.top + h};
    // The handle and button rectangles exclude each other: the branch that sets one clears the
    // other or leaves it to the handle's own drawing.
    dock.handle_rect = Rect{seam.x0 - kSeamHandleWidth, anchor_y - kSeamHandleHeight / 2, seam.x0,
                            anchor_y + kSeamHandleHeight / 2};
    dock.fab_rect.reset();
  } else {
    const Point o = learning_fab_origin(dock, screen);
    fab = Rect{o.x, o.y, o.x + kLearningFabWidth, o.y + kLearningFabHeight};
    const PanelSize want = learning_popper_size(screen);
    side = choose_popper_side(fab, screen, want.width, want.height);
    // The size is capped at the screen less 16, though the cap itself never falls below 260 by
    // 240: a screen 800 wide allows 784, one 200 wide still allows 260.
    const Rect target =
        popper_rect(fab, screen, side, std::min(want.width, std::max(screen.width() - 16.0f, 260.0f)),
                    std::min(want.height, std::max(screen.height() - 16.0f, 240.0f)));
    shown = grow_rect(fab, target, e);
    dock.fab_rect = fab;
  }
  if (p <= 0.001f) return;

  const DockColours c = dock_colours();
  HeaderButtonClicks clicks;
  SenseResponse title;
  begin_dock_area("learning_dockable_popper_v1", shown, attached ? DockLayer::Middle : DockLayer::Foreground,
                  std::min(growing_opacity(e), 1.0f));
  {
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    paint_popper_frame(dl, shown, attached, anchor_y, fab, side, e);
    // Content is inset by 8 on each side, which is the 16 taken off here; the floor of 32 keeps
    // the child's size positive while the panel is small.
    const ImVec2 region(std::max(shown.width() - 16.0f, 32.0f), std::max(shown.height() - 16.0f, 32.0f));
    ImGui::SetCursorScreenPos(ImVec2(shown.x0 + 8.0f, shown.y0 + 8.0f));
    // Until the panel is a little over half open it shows just a word. The body does not run then,
    // so `clicks` and `title` stay at their defaults and nothing below acts on them.
    if (e > 0.55f) {
      ImGui::BeginChild("learning_contents", region, false, ImGuiWindowFlags_NoScrollbar);
      const HeaderOutcome out = contents(dock, tours, !attached);
      clicks = out.clicks;
      title = out.title;
      ImGui::EndChild();
    } else {
      paint_text_centred(dl, nullptr, 14.0f, ImVec2((shown.x0 + shown.x1) * 0.5f, shown.y0 + 16.0f),
                         im_colour(c.accent), "LEARN");
    }
  }
  end_dock_area();

  // The grip waits until the panel is practically at its final size, so it is not offered on a
  // moving edge.
  if (attached && e > 0.98f) {
    const SenseResponse s = show_attach_grip("learning_agent_dock_anchor_v1", shown, anchor_y,
                                             "Drag to move Learning attach point");
    // The fraction follows the pointer during the drag, while the layout is queued once, on
    // release.
    if (s.dragged) set_learning_attach_fraction(dock, seam.y0, seam.y1, s.pointer.y);
    if (s.drag_released) queue_learning_layout(dock);
  }

  if (title.dragged) {
    move_learning_popper(dock, screen, Point{title.drag_delta.x, title.drag_delta.y});
    request_dock_repaint();
  }
  if (title.drag_released) {
    end_learning_popper_move(dock);
    request_dock_repaint();
  }
  // The header's clicks come before the outside-click test, which therefore sees the new lock
  // state: locking the panel takes effect in the same frame.
  if (clicks.close) dock.open = false;
  if (clicks.lock_toggled) dock.locked_open = !dock.locked_open;
  // A click elsewhere does not close the panel while a tour is active; its Close button still
  // does.
  const bool active_tour = tours.active.has_value();
  if (!active_tour &&
      click_away_closes(dock.open && !clicks.close, dock.locked_open, primary_click_pos(),
                        overlay_rect(shown), overlay_rect(dock.fab_rect), overlay_rect(dock.handle_rect))) {
    dock.open = false;
  }
  if (clicks.attached) {
    // An attached panel hands over its present anchor, a floating one its vertical middle: a panel
    // from y 100 to 500 gives 300.
    request_learning_attach(dock, *clicks.attached, screen, seam,
                            attached ? anchor_y : (shown.y0 + shown.y1) * 0.5f);
    request_dock_repaint();
  }
}

// Draws the seam handle or the floating button, whichever the dock's mode calls for, and stores
// its rectangle while clearing the other's. show_learning_center uses these so that a click on the
// control counts as inside.
void show_learning_dock_handle(LearningDock& dock, const Rect& seam, bool compact) {
  if (!dock.open && !dock.shown) return;
  // A dialog stands over the whole window: the tag, drawn in front of
  // everything, would sit over its fields.
  if (modal_shown_last_frame()) {
    dock.fab_rect.reset();
    dock.handle_rect.reset();
    return;
  }
  const Rect screen = screen_rect();
  if (dock.attached) {
    if (seam.empty()) {
      dock.handle_rect.reset();
      return;
    }
    // The fraction runs along the seam from its top: on a seam from y 100 to 500, 0.25 centres the
    // handle at 200.
    const auto [rect, s] = show_seam_handle(
        seam, {.id = kHandleId,
               .hot_key = kHandleKey,
               .probe = kHandleId,
               .centre_y =
                   seam.y0 + std::min(bounded_learning_fraction(dock.attach_fraction), 1.0f) * seam.height(),
               .open = dock.open,
               .compact = compact,
               .glyph = "L",
               .glyph_size = kSmallText,
               .tooltip = dock.open ? "Close Learning Center\nDrag to move attach point"
                                    : "Open Learning Center\nDrag to move attach point"});
    // Dragging is tested before clicking, so moving the handle does not also toggle the panel.
    if (s.dragged) {
      set_learning_attach_fraction(dock, seam.y0, seam.y1, s.pointer.y);
    } else if (s.clicked) {
      toggle_learning_center(dock);
      request_dock_repaint();
    }
    if (s.drag_released) queue_learning_layout(dock);
    dock.handle_rect = rect;
    dock.fab_rect.reset();
    return;
  }

  const Point o = learning_fab_origin(dock, screen);
  Rect rect{o.x, o.y, o.x + kLearningFabWidth, o.y + kLearningFabHeight};
  begin_dock_area("learning_dockable_fab", rect, DockLayer::Foreground);
  const SenseResponse s = sense_area("learning_dockable_fab", rect);
  probe_last_item("learning_dockable_fab");
  // `rect` is moved together with the stored position, so the seam test, the painting and the drop
  // below use this frame's place and not the one in `o`.
  if (s.dragged) {
    const Point moved = clamp_panel_origin(screen, o.x + s.drag_delta.x, o.y + s.drag_delta.y,
                                           kLearningFabWidth, kLearningFabHeight);
    dock.fab_pos = moved;
    rect = Rect{moved.x, moved.y, moved.x + kLearningFabWidth, moved.y + kLearningFabHeight};
  }
  const bool near = !seam.empty() && near_agent_seam(rect, seam);
  if (s.hovered || s.dragged) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  paint_dockable_fab(rect, FabLook{s.dragged && near, s.hovered || s.dragged || dock.open}, "LRN",
                     kSmallText);
  if (s.dragged) {
    dock_tooltip(near ? "Release to dock Learning on the agent seam"
                      : "Drag Learning \xC2\xB7 near the agent seam to re-dock");
  } else if (s.hovered) {
    dock_tooltip(dock.open ? "Drag Learning; click to hide \xC2\xB7 drag to agent seam to re-dock"
                           : "Open Learning Center \xC2\xB7 drag to agent seam to re-dock");
  }
  end_dock_area();
  // The mark on the seam uses the button's vertical middle, so it follows the drag up and down.
  if (s.dragged && near) paint_seam_snap_indicator(seam, (rect.y0 + rect.y1) * 0.5f);
  // A release is handled before a click, so letting go of a dragged button drops it without
  // toggling the panel.
  if (s.drag_released) {
    drop_learning_fab(dock, rect, seam, !seam.empty() && near_agent_seam(rect, seam));
    request_dock_repaint();
  } else if (s.clicked) {
    toggle_learning_center(dock);
    request_dock_repaint();
  }
  // Stored last, after any move.
  dock.fab_rect = rect;
  dock.handle_rect.reset();
}

}  // namespace mossvane
