/*
 * Supplies the pieces that floating, dockable tools are built from: borderless transparent ImGui
 * windows, pointer sensing, timed animations and the painting of handles, tails and frames. An
 * interactive piece such as a grip or seam handle opens an area, senses the pointer over it,
 * paints from the result and closes the area again. Animation progress, hot flags and running
 * drags live in a memory kept per ImGui context, so these calls need a current context. The clock
 * and the waker are shared by all contexts and are set from outside.
 */
#include "dockable_overlay/dockable_frame.hpp"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "widgets/item_probe.hpp"
#include "widgets/modal.hpp"
#include "widgets/paint.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

// Progress from 0 to 1, with the clock reading in seconds at which it was last stepped.
struct AnimEntry {
  float value = 0;
  double last = 0;
};

// What the frame remembers per ImGui context: animations, hot flags and
// which sensed controls are being dragged. Dropped with the context.
struct DockMemory {
  std::unordered_map<ImGuiID, AnimEntry> anims;
  std::unordered_map<ImGuiID, bool> hot;
  // Holds an item's id from the frame its drag passes the threshold until the release has been
  // reported.
  std::unordered_set<ImGuiID> dragging;
};

std::unordered_map<ImGuiContext*, DockMemory>& memories() {
  static std::unordered_map<ImGuiContext*, DockMemory> all;
  return all;
}

// The first use in a context also registers a shutdown hook that erases the entry, so a later
// context at the same address starts fresh. References into an unordered_map survive rehashing, so
// the result stays valid until that erase.
DockMemory& memory() {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  auto [it, inserted] = memories().try_emplace(ctx);
  if (inserted) {
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_Shutdown;
    hook.Callback = [](ImGuiContext* c, ImGuiContextHook*) { memories().erase(c); };
    // ImGui copies the hook, so passing a local one is fine.
    ImGui::AddContextHook(ctx, &hook);
  }
  return it->second;
}

// Borrowed pointers, so both objects must outlive their use here or be replaced first. A null
// clock falls back to the interface clock, and a null waker means no repaint requests.
const InterfaceClock* g_clock = nullptr;
Waker* g_waker = nullptr;

double now_seconds() { return g_clock ? g_clock->now_seconds() : interface_clock().now_seconds(); }

// Hashes the text alone, without ImGui's window id stack, so an id names the same state from
// whichever window asks.
ImGuiID key_of(std::string_view id) { return ImHashStr(id.data(), id.size()); }

ImVec2 im(Point p) { return ImVec2(p.x, p.y); }

// Asks for another frame only strictly between the ends, so a finished animation lets the
// interface go idle.
void repaint_while_running(float value) {
  if (value > 0.0f && value < 1.0f && g_waker) g_waker->request_repaint();
}

// Moves linearly by elapsed time, not by frame count. With a duration of 0.2 and 0.05 seconds
// since the last call the step is 0.25, taking 0.5 to 0.75 when opening. An id seen for the first
// time starts at its target, so nothing animates on first appearance.
float step_animation(std::string_view id, bool value, double seconds) {
  const double now = now_seconds();
  const float target = value ? 1.0f : 0.0f;
  auto [it, inserted] = memory().anims.try_emplace(key_of(id), AnimEntry{target, now});
  AnimEntry& a = it->second;
  if (!inserted) {
    // A clock that steps backwards counts as no time passed. The entry ages while nobody calls, so
    // after a long gap the next call finishes the move at once.
    const double dt = std::max(0.0, now - a.last);
    a.last = now;
    // Snaps to the target, and also keeps a zero duration out of the division below.
    if (seconds <= 0.0) {
      a.value = target;
    } else {
      const float step = static_cast<float>(dt / seconds);
      a.value = target > a.value ? std::min(target, a.value + step) : std::max(target, a.value - step);
    }
  }
  repaint_while_running(a.value);
  return a.value;
}

}  // namespace

void set_dockable_services(const InterfaceClock* clock, Waker* waker) {
  g_clock = clock;
  g_waker = waker;
}

void request_dock_repaint(std::source_location where) {
  if (g_waker) g_waker->request_repaint(where);
}

float animate_bool(std::string_view id, bool value, double seconds) {
  return step_animation(id, value, seconds);
}

float open_progress(std::string_view id, bool open, bool replay) {
  // A replay resets the stored progress to 0. Once the flag is dropped, the next call with open
  // set grows from there.
  if (replay) return step_animation(id, false, 0.0);
  return step_animation(id, open, kOpenAnimSeconds);
}

bool seam_handle_is_hot(std::string_view handle_id) {
  // Uses find because operator[] would add an entry for every handle merely asked about.
  const auto& hot = memory().hot;
  const auto it = hot.find(key_of(std::string(handle_id) + "hot"));
  return it != hot.end() && it->second;
}

void set_seam_handle_hot(std::string_view handle_id, bool hot) {
  memory().hot[key_of(std::string(handle_id) + "hot")] = hot;
}

// Only compact handles animate. The eased progress is returned next to the width so that the
// painter can fade the glyph in step with it.
HandleWidth seam_handle_width(std::string_view handle_id, bool hot, bool compact) {
  if (!compact) return HandleWidth{kSeamHandleWidth, 1.0f};
  const float p = step_animation(handle_id, hot, kHandleGrowSeconds);
  const float eased = ease_out_cubic(p);
  return HandleWidth{compact_handle_width(eased), eased};
}

// Pushes five style variables and one colour that stay in force for the content, so end_dock_area
// must follow even when this returns false. The zero padding lets content reach the rectangle's
// edges.
bool begin_dock_area(std::string_view id, const Rect& rect, DockLayer layer, float alpha, bool inputs) {
  ImGui::SetNextWindowPos(im_min(rect));
  ImGui::SetNextWindowSize(ImVec2(std::max(rect.width(), 1.0f), std::max(rect.height(), 1.0f)));
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, std::clamp(alpha, 0.0f, 1.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  // ImGui's default minimum window size would enlarge thin strips such as resize grips.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                           ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                           ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoScrollWithMouse;
  // The middle layer sits above the main area and the agent column (which
  // never come forward; a window made after them stands in front) and
  // under windows opened later; the foreground comes to the front every
  // frame, except while a dialog is open.
  if (!inputs) flags |= ImGuiWindowFlags_NoInputs;
  const std::string name(id);
  const bool visible = ImGui::Begin(name.c_str(), nullptr, flags);
  // Never over a dialog: while one stands open the floating tools keep their
  // place behind it.
  if (layer == DockLayer::Foreground) {
    if (modal_shown_last_frame())
      keep_behind_dialogs();
    else
      ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  }
  return visible;
}

void end_dock_area() {
  ImGui::End();
  ImGui::PopStyleColor();
  // The count must match the style variables pushed in begin_dock_area.
  ImGui::PopStyleVar(5);
}

DockColours dock_colours() {
  const ChromeColours& c = widget_colours();
  DockColours d;
  d.accent = c.accent;
  d.panel_fill = c.panel_fill;
  // A card colour with zero alpha counts as unset, so the panel fill is used instead.
  d.window_fill = c.card.a != 0 ? c.card : c.panel_fill;
  d.text = c.text;
  d.weak_text = c.weak_text;
  d.faint_stroke = c.separator;
  d.selection_fill = c.selection_fill;
  d.faint_fill = c.widget_weak_fill;
  d.widget_stroke = c.separator;
  return d;
}

void paint_dock_shadow(ImDrawList& dl, const Rect& rect, float rounding, float offset_y, float blur,
                       std::uint8_t alpha) {
  // A few widening translucent layers stand in for a blurred shadow.
  constexpr int kLayers = 4;
  // The layers reach beyond the window that owns this draw list, whose own clip would cut them
  // off.
  dl.PushClipRectFullScreen();
  for (int i = kLayers; i >= 1; --i) {
    // A blur of 18 gives spreads of 9, 6.75, 4.5 and 2.25, from the widest layer inwards. An alpha
    // of 90 becomes 18 per layer, and the layers add up where they overlap, so the shadow darkens
    // towards the middle. The division is in whole numbers, so an alpha below 5 paints nothing.
    const float spread = blur * static_cast<float>(i) / kLayers * 0.5f;
    const auto a = static_cast<std::uint8_t>(alpha / (kLayers + 1));
    dl.AddRectFilled(ImVec2(rect.x0 - spread, rect.y0 + offset_y - spread),
                     ImVec2(rect.x1 + spread, rect.y1 + offset_y + spread), im_colour(Rgba{0, 0, 0, a}),
                     rounding + spread);
  }
  dl.PopClipRect();
}

void paint_seam_handle(ImDrawList& dl, const Rect& rect, const SeamHandleLook& look, std::string_view glyph,
                       float glyph_size, ImFont* font) {
  const DockColours c = dock_colours();
  // Open takes precedence over hovered. A drag without either keeps the plain fill and shows only
  // in the stronger outline.
  const Rgba fill = look.open      ? lerp_color(c.panel_fill, c.accent, 0.28f)
                    : look.hovered ? lerp_color(c.panel_fill, c.accent, 0.22f)
                                   : c.panel_fill;
  const float rounding = seam_handle_rounding(look.grow);
  dl.AddRectFilled(im_min(rect), im_max(rect), im_colour(fill), rounding, ImDrawFlags_RoundCornersLeft);
  const bool strong = look.hovered || look.dragged || look.open;
  dl.AddRect(im_min(rect), im_max(rect), im_colour(strong ? c.accent : scale_color(c.accent, 0.85f)),
             rounding, ImDrawFlags_RoundCornersLeft, strong ? 1.5f : 1.0f);
  // The glyph's colour factor runs from 0.15 at grow 0 to 1 at grow 1, so a shrunken handle shows
  // it only faintly.
  paint_text_centred(dl, font, glyph_size, ImVec2((rect.x0 + rect.x1) * 0.5f, (rect.y0 + rect.y1) * 0.5f),
                     im_colour(scale_color(c.text, 0.85f * look.grow + 0.15f)), glyph);
}

void paint_seam_snap_indicator(const Rect& seam, float drop_y) {
  if (seam.empty()) return;
  const DockColours c = dock_colours();
  // std::clamp needs its low bound no greater than its high one, which a short seam would break.
  // For a seam from 100 to 130 both bounds become 120, so the handle is shown there.
  const float y = std::clamp(drop_y, seam.y0 + 20.0f, std::max(seam.y0 + 20.0f, seam.y1 - 20.0f));
  const Rect area{seam.x0 - 40.0f, seam.y0, seam.x0 + 8.0f, seam.y1};
  // Takes no input, so the indicator cannot steal the pointer from the drag it illustrates.
  begin_dock_area("dockable_seam_snap_indicator_v1", area, DockLayer::Foreground, 1.0f, false);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  dl.PushClipRectFullScreen();
  dl.AddRectFilled(ImVec2(seam.x0 - 2.5f, seam.y0 + 6.0f), ImVec2(seam.x0 + 2.5f, seam.y1 - 6.0f),
                   im_colour(scale_color(c.accent, 0.28f)), 3.0f);
  dl.AddLine(ImVec2(seam.x0, seam.y0 + 6.0f), ImVec2(seam.x0, seam.y1 - 6.0f),
             im_colour(scale_color(c.accent, 0.75f)), 1.5f);
  // The same placement function serves the real handle in show_seam_handle, so the preview matches
  // where a full-width handle would sit.
  const Point o = attach_handle_origin(seam, y, kSeamHandleWidth, kSeamHandleHeight);
  const Rect ghost{o.x, o.y, o.x + kSeamHandleWidth, o.y + kSeamHandleHeight};
  dl.AddRectFilled(ImVec2(ghost.x0 - 3, ghost.y0 - 3), ImVec2(ghost.x1 + 3, ghost.y1 + 3),
                   im_colour(scale_color(c.accent, 0.18f)), 10.0f);
  dl.AddRectFilled(im_min(ghost), im_max(ghost), im_colour(scale_color(c.accent, 0.32f)), 8.0f,
                   ImDrawFlags_RoundCornersLeft);
  dl.AddRect(im_min(ghost), im_max(ghost), im_colour(c.accent), 8.0f, ImDrawFlags_RoundCornersLeft, 1.75f);
  dl.PopClipRect();
  end_dock_area();
}

namespace {

// The order matters: a thick line in the fill colour first wipes out the frame's outline where the
// tail joins, 4 points wide for a stroke of 1. The triangle and its two slanted edges follow. The
// base gets no stroke, so tail and frame read as one shape.
void paint_tail(ImDrawList& dl, const Tail& t, Rgba fill, Rgba stroke, float stroke_width) {
  dl.PushClipRectFullScreen();
  dl.AddLine(im(t.cover_a), im(t.cover_b), im_colour(fill), (std::max(stroke_width, 1.5f) + 0.5f) * 2.0f);
  dl.AddTriangleFilled(im(t.base_a), im(t.tip), im(t.base_b), im_colour(fill));
  dl.AddLine(im(t.base_a), im(t.tip), im_colour(stroke), stroke_width);
  dl.AddLine(im(t.tip), im(t.base_b), im_colour(stroke), stroke_width);
  dl.PopClipRect();
}

}  // namespace

void paint_popper_tail(ImDrawList& dl, const Rect& popper, const Rect& fab, PopperSide side, Rgba fill,
                       Rgba stroke, float stroke_width, float length) {
  paint_tail(dl, popper_tail(popper, fab, side, length), fill, stroke, stroke_width);
}

void paint_tail_right(ImDrawList& dl, Rgba fill, Rgba stroke, float stroke_width, float right_x,
                      float centre_y, float length) {
  paint_tail(dl, tail_right(right_x, centre_y, length), fill, stroke, stroke_width);
}

// The caller applies the returned delta, which covers this frame's movement only. Nothing is
// resized here.
GripResponse edge_resize_grip(std::string_view id, DockLayer layer, const Rect& strip,
                              ImGuiMouseCursor cursor, std::string_view tooltip, Rgba hover, Rgba idle,
                              GripEdge edge) {
  GripResponse r;
  begin_dock_area(id, strip, layer);
  const SenseResponse s = sense_area(id, strip);
  probe_last_item(id);
  r.hovered = s.hovered;
  r.dragged = s.dragged;
  r.released = s.drag_released;
  r.drag_delta = s.drag_delta;
  r.pointer = s.pointer;
  // Counting the drag as well keeps the highlight and cursor when the pointer outruns the narrow
  // strip.
  const bool hot = s.hovered || s.dragged;
  if (hot) ImGui::SetMouseCursor(cursor);
  const Segment line = grip_line(strip, edge);
  ImGui::GetWindowDrawList()->AddLine(im(line.a), im(line.b), im_colour(hot ? hover : idle),
                                      hot ? 2.0f : 1.0f);
  if (s.hovered && !s.dragged) dock_tooltip(tooltip);
  end_dock_area();
  return r;
}

std::optional<OverlayPoint> primary_click_pos() {
  const ImGuiIO& io = ImGui::GetIO();
  const float threshold = io.MouseDragThreshold;
  // Both sides of the comparison are squared, so a threshold of 6 is tested as 36. The distance is
  // the farthest the pointer got since the press, so wandering off and coming back still counts as
  // a drag.
  return primary_click_pos(PrimaryButtonFrame{io.MouseReleased[0],
                                              io.MouseDragMaxDistanceSqr[0] >= threshold * threshold,
                                              {io.MousePos.x, io.MousePos.y}});
}

HeaderButtonClicks dockable_header_buttons(bool attached, bool locked_open, std::string_view title) {
  HeaderButtonClicks clicks;
  const std::string close = fmt::format("Close {}", title);
  clicks.close = frameless_icon_button(0xE4F6, close.c_str());
  ImGui::SameLine();
  const std::string lock = locked_open
                               ? fmt::format("Unlock — click outside {} to dismiss", title)
                               : fmt::format("Lock open — keep {} expanded when clicking away", title);
  clicks.lock_toggled = frameless_icon_button(locked_open ? 0xE308 : 0xE30A, lock.c_str());
  ImGui::SameLine();
  const std::string dock = attached ? fmt::format("Undock {} into a movable FAB", title)
                                    : fmt::format("Dock {} to the AI agent panel", title);
  // Set only on a click, and then to the wanted state, not the current one.
  if (frameless_icon_button(attached ? 0xE5DE : 0xEAB6, dock.c_str())) clicks.attached = !attached;
  return clicks;
}

// Must follow dockable_header_buttons: three buttons, two gaps. Only one glyph of each toggle pair
// is measured, so its counterpart is taken to be equally wide. Call it under the font and style
// the buttons will use.
float dockable_header_buttons_width() {
  const ImGuiStyle& style = ImGui::GetStyle();
  float width = 0;
  for (char32_t g : {char32_t{0xE4F6}, char32_t{0xE30A}, char32_t{0xE5DE}}) {
    width += ImGui::CalcTextSize(icon(g).c_str()).x + style.FramePadding.x * 2.0f;
  }
  return width + style.ItemSpacing.x * 2.0f;
}

// Turns an invisible button into hover, click and drag reports. A press becomes a drag once it
// passes ImGui's threshold, and from then on it can no longer end as a click. The remembered set
// is what tells the first drag frame from later ones and lets the release be reported once.
SenseResponse sense_area(std::string_view id, const Rect& rect) {
  SenseResponse r;
  const std::string name(id);
  ImGui::SetCursorScreenPos(im_min(rect));
  const bool released_on = ImGui::InvisibleButton(
      name.c_str(), ImVec2(std::max(rect.width(), 1.0f), std::max(rect.height(), 1.0f)));
  const ImGuiID item = ImGui::GetItemID();
  const ImGuiIO& io = ImGui::GetIO();
  r.hovered = ImGui::IsItemHovered();
  r.pointer = io.MousePos;
  auto& dragging = memory().dragging;
  const bool was_dragging = dragging.count(item) != 0;
  const bool moved = io.MouseDragMaxDistanceSqr[0] >= io.MouseDragThreshold * io.MouseDragThreshold;
  // The distance keeps its value after the button is released, so the item must also still be
  // active.
  if (ImGui::IsItemActive() && moved) {
    r.dragged = true;
    r.drag_started = !was_dragging;
    // Movement since the last frame only. Callers add it up, and frames before the threshold was
    // crossed are not included.
    r.drag_delta = io.MouseDelta;
    dragging.insert(item);
  } else if (was_dragging) {
    dragging.erase(item);
    r.drag_released = true;
  }
  r.clicked = released_on && !moved && !was_dragging;
  return r;
}

void dock_tooltip(std::string_view text) {
  const std::string s(text);
  // Passing the text as an argument keeps percent signs in it from being read as formats.
  show_tooltip("%s", s.c_str());
}

void paint_dockable_fab(const Rect& rect, const FabLook& look, std::string_view label, float text_size) {
  const DockColours c = dock_colours();
  // Being near the seam outranks being lit, so the docking hint shows throughout a drag.
  const Rgba base = look.near_seam ? lerp_color(c.panel_fill, c.accent, 0.38f)
                    : look.lit     ? c.selection_fill
                                   : c.faint_fill;
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  dl.PushClipRectFullScreen();
  dl.AddRectFilled(im_min(rect), im_max(rect), im_colour(scale_color(base, 0.92f)), 7.0f);
  const float stroke = look.near_seam ? 2.0f : 1.0f;
  // Strokes are centred on their path, so an inset of half the width, 1 point for a stroke of 2,
  // keeps the outline inside the rectangle.
  dl.AddRect(ImVec2(rect.x0 + stroke / 2, rect.y0 + stroke / 2), ImVec2(rect.x1 - stroke / 2, rect.y1 - stroke / 2),
             im_colour(c.accent), 7.0f, 0, stroke);
  paint_text_centred(dl, nullptr, text_size, ImVec2((rect.x0 + rect.x1) * 0.5f, (rect.y0 + rect.y1) * 0.5f),
                     im_colour(c.text), label);
  dl.PopClipRect();
}

SeamHandleShown show_seam_handle(const Rect& seam, const SeamHandleLayout& handle) {
  // The width has to be known before the pointer can be sensed, so it comes from the hot flag
  // stored in the previous frame. An open handle takes the full width and leaves its animation
  // unstepped.
  const HandleWidth hw = handle.open ? HandleWidth{kSeamHandleWidth, 1.0f}
                                   : seam_handle_width(handle.hot_key, seam_handle_is_hot(handle.hot_key), handle.compact);
  const Point o = attach_handle_origin(seam, handle.centre_y, hw.width, kSeamHandleHeight);
  const Rect rect{o.x, o.y, o.x + hw.width, o.y + kSeamHandleHeight};
  begin_dock_area(handle.id, rect, DockLayer::Middle);
  const SenseResponse s = sense_area(handle.id, rect);
  probe_last_item(handle.probe);
  // Stored for the next frame. Counting open as hot keeps a compact handle from shrinking in the
  // first frame after it closes.
  set_seam_handle_hot(handle.hot_key, s.hovered || s.dragged || handle.open);
  if (s.dragged) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
  } else if (s.hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  paint_seam_handle(*ImGui::GetWindowDrawList(), rect, SeamHandleLook{hw.grow, s.hovered, s.dragged, handle.open},
                    handle.glyph, handle.glyph_size);
  if (s.hovered || s.dragged) dock_tooltip(handle.tooltip);
  end_dock_area();
  return {rect, s};
}

// Paints the shadow, fill and outline before the tail, because the tail has to cover the outline
// where it joins.
void paint_popper_frame(ImDrawList& dl, const Rect& shown, bool attached, float anchor_y, const Rect& fab,
                        PopperSide side, float growth) {
  const DockColours c = dock_colours();
  const Rgba outline = scale_color(c.accent, 0.82f);
  paint_dock_shadow(dl, shown, 8.0f, 4.0f, 18.0f, 90);
  dl.AddRectFilled(im_min(shown), im_max(shown), im_colour(c.window_fill), 8.0f);
  dl.PushClipRectFullScreen();
  dl.AddRect(ImVec2(shown.x0 - 0.5f, shown.y0 - 0.5f), ImVec2(shown.x1 + 0.5f, shown.y1 + 0.5f),
             im_colour(outline), 8.0f, 0, 1.0f);
  dl.PopClipRect();
  // Early in the opening there is no tail yet. After that it points right at the anchor when
  // attached, and otherwise towards the floating button.
  if (growth <= 0.35f) return;
  if (attached) {
    paint_tail_right(dl, c.window_fill, outline, 1.0f, shown.x1, tail_centre(anchor_y, shown.y0, shown.y1),
                     12.0f);
  } else {
    paint_popper_tail(dl, shown, fab, side, c.window_fill, outline, 1.0f, 12.0f);
  }
}

SenseResponse show_attach_grip(std::string_view id, const Rect& shown, float anchor_y, std::string_view tooltip) {
  // Straddles the right edge, 6 points inside and 14 outside. With that edge at 400 and the anchor
  // at 300 it covers 394 to 414 by 282 to 318.
  const Rect grip{shown.x1 - 6.0f, anchor_y - 18.0f, shown.x1 + 14.0f, anchor_y + 18.0f};
  begin_dock_area(id, grip, DockLayer::Middle);
  const SenseResponse s = sense_area(id, grip);
  probe_last_item(id);
  // Checked before hover, so the resize cursor holds during a drag and the tooltip stays away.
  if (s.dragged) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
  } else if (s.hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    dock_tooltip(tooltip);
  }
  end_dock_area();
  return s;
}

}  // namespace mossvane
