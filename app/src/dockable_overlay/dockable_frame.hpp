// The dockable tools' shared frame in the toolkit: the open and growth
// animations (by id, on the interface clock, asking for repaints only
// while they run), the seam handles' remembered hot flags, the areas the
// tools draw in (borderless fixed windows, brought to the front in layer
// order every frame, faded with the style's alpha), the painted handle,
// snap indicator, tails and shadows, the resize grips, the completed click
// of this frame and the three header buttons.
//
// Interface thread, inside an ImGui frame. The animation and hot-flag
// memory belongs to the ImGui context and goes with it. Never fails.
#pragma once

#include <imgui.h>

#include <optional>
#include <source_location>
#include <string_view>

#include "base/waker.hpp"
#include "dockable_overlay/dock_geometry.hpp"
#include "theme/colour.hpp"
#include "widgets/geometry.hpp"
#include "widgets/widget_rules.hpp"

namespace mossvane {

// The clock the animations run on and the waker they repaint through
// (null: the process's clock, no repaints). Installed by the window each
// frame; tests install their own.
void set_dockable_services(const InterfaceClock* clock, Waker* waker);
// Asks for one more frame (a click recorded a request for the next one).
void request_dock_repaint(std::source_location where = std::source_location::current());

// Linear open progress 0..1 of the animation under `id` moving toward
// `open` over 0.22 s; `replay` jumps it back to closed first.
float open_progress(std::string_view id, bool open, bool replay);
// The same machinery for any boolean: progress toward `value` over
// `seconds`.
float animate_bool(std::string_view id, bool value, double seconds);

bool seam_handle_is_hot(std::string_view handle_id);
void set_seam_handle_hot(std::string_view handle_id, bool hot);

struct HandleWidth {
  float width = kSeamHandleWidth;
  float grow = 1.0f;  // 0 thin .. 1 full width
};
// 28 and fully grown outside compact mode; in compact mode 14..28 by the
// eased growth toward `hot` over 0.16 s.
HandleWidth seam_handle_width(std::string_view handle_id, bool hot, bool compact);

enum class DockLayer : std::uint8_t { Middle, Foreground };

// A borderless fixed window at `rect` in the layer, faded to `alpha`, with
// no padding and no background of its own (the caller paints its frame).
// Always call `end_dock_area` after, whatever this returned.
bool begin_dock_area(std::string_view id, const Rect& rect, DockLayer layer, float alpha = 1.0f,
                     bool inputs = true);
void end_dock_area();

// The theme's colours in the dockables' roles.
struct DockColours {
  Rgba accent;
  Rgba panel_fill;
  Rgba window_fill;
  Rgba text;
  Rgba weak_text;
  Rgba faint_stroke;
  Rgba selection_fill;
  Rgba faint_fill;
  Rgba widget_stroke;
};
DockColours dock_colours();

// A translucent rounded shadow below `rect` (outside any clip).
void paint_dock_shadow(ImDrawList& dl, const Rect& rect, float rounding, float offset_y, float blur,
                       std::uint8_t alpha);

// A seam handle's face: fill and stroke by its state, `glyph` centred at
// `glyph_size` in the text colour faded in with its growth.
struct SeamHandleLook {
  float grow = 1.0f;
  bool hovered = false;
  bool dragged = false;
  bool open = false;
};
void paint_seam_handle(ImDrawList& dl, const Rect& rect, const SeamHandleLook& look, std::string_view glyph,
                       float glyph_size, ImFont* font = nullptr);

// The glow, seam line and ghost handle at the drop height, in the
// foreground; nothing for an empty seam.
void paint_seam_snap_indicator(const Rect& seam, float drop_y);

// A floating button's face, over every clip: its fill (tinted with the
// accent while dragged near the seam, lit while hovered, dragged or open),
// the accent border (thicker near the seam) and the centred label.
struct FabLook {
  bool near_seam = false;
  bool lit = false;
};
void paint_dockable_fab(const Rect& rect, const FabLook& look, std::string_view label, float text_size);

void paint_popper_tail(ImDrawList& dl, const Rect& popper, const Rect& fab, PopperSide side, Rgba fill,
                       Rgba stroke, float stroke_width, float length);
void paint_tail_right(ImDrawList& dl, Rgba fill, Rgba stroke, float stroke_width, float right_x,
                      float centre_y, float length);

struct GripResponse {
  bool hovered = false;
  bool dragged = false;
  bool released = false;  // the drag ended this frame
  ImVec2 drag_delta{0, 0};
  ImVec2 pointer{0, 0};
};
// A resize grip over `strip` in its own area: the cursor and an edge line
// (2 points in `hover` while hovered or dragged, else 1 in `idle`).
GripResponse edge_resize_grip(std::string_view id, DockLayer layer, const Rect& strip,
                              ImGuiMouseCursor cursor, std::string_view tooltip, Rgba hover, Rgba idle,
                              GripEdge edge);

// Where this frame's completed primary click landed (a release that did
// not end a drag).
std::optional<OverlayPoint> primary_click_pos();

struct HeaderButtonClicks {
  bool close = false;
  bool lock_toggled = false;
  std::optional<bool> attached;  // the new value when Dock was clicked
};
// Close, Lock and Dock, in that order, at the layout's cursor on one line.
HeaderButtonClicks dockable_header_buttons(bool attached, bool locked_open, std::string_view title);
// Their width, to right-align them.
float dockable_header_buttons_width();

// A fixed-size invisible control that senses clicks and drags.
struct SenseResponse {
  bool hovered = false;
  bool clicked = false;
  bool dragged = false;        // held past the drag threshold
  bool drag_started = false;   // dragging began this frame
  bool drag_released = false;  // a drag ended this frame
  ImVec2 drag_delta{0, 0};     // this frame's movement while dragged
  ImVec2 pointer{0, 0};
};
SenseResponse sense_area(std::string_view id, const Rect& rect);

// A tooltip while the last item is hovered or `force`.
void dock_tooltip(std::string_view text);

// A dockable's handle on the agent seam, centred at `centre_y`: it widens
// while hot (always while `open`), shows the move cursor while dragged and
// `tooltip` while hovered or dragged. The caller acts on the sense.
struct SeamHandleLayout {
  std::string_view id;       // the handle's area
  std::string_view hot_key;  // the memory of its widening
  std::string_view probe;    // its name for the test probe
  float centre_y = 0;
  bool open = false;
  bool compact = false;
  std::string_view glyph;
  float glyph_size = 0;
  std::string_view tooltip;
};
struct SeamHandleShown {
  Rect rect;
  SenseResponse sense;
};
SeamHandleShown show_seam_handle(const Rect& seam, const SeamHandleLayout& handle);

// A popper's frame in the current dock area: shadow, window fill, the
// accent outline over every clip and, once past a third of its growth, the
// tail toward the seam anchor (attached) or toward the floating button.
void paint_popper_frame(ImDrawList& dl, const Rect& shown, bool attached, float anchor_y, const Rect& fab,
                        PopperSide side, float growth);
// The grip on an attached popper's right edge at its anchor: the move
// cursor while dragged, the hand and `tooltip` while hovered. The caller
// moves the anchor.
SenseResponse show_attach_grip(std::string_view id, const Rect& shown, float anchor_y, std::string_view tooltip);

}  // namespace mossvane
