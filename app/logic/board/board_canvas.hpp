// The blueprint canvas's behaviour as plain functions of `BoardState` and
// one frame's input: which placeholder shows instead of the canvas, the
// card under a point, the camera (wheel zoom about the pointer, fitting a
// rectangle), the gestures (a drag pans or moves one card, clicks select,
// a double click opens the detail, a right click picks the menu's card,
// header toggles collapse and expand campaigns), the one-shot focus
// requests, and the status memory that makes a changed card flash.
//
// The view turns the toolkit's response into `BlueprintInput`, hands the
// context menu in as a callback (it is drawn where the toolkit's last item
// is the canvas) and paints the returned camera and selection.
//
// Interface thread (plain computation on the record; nothing touches the
// disk). Nothing fails.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/hash.hpp"
#include "board/board_state.hpp"
#include "platform/frame_input.hpp"

namespace mossvane {

inline constexpr float kBlueprintMinZoom = 0.2f;
inline constexpr float kBlueprintMaxZoom = 3.0f;
inline constexpr float kBlueprintFitMaxZoom = 1.15f;
inline constexpr double kStatusFlashSeconds = 1.6;

// What one frame of the canvas's interaction reports.
struct BlueprintInput {
  BoardRect canvas;
  // The interaction's pointer position this frame, when it has one.
  std::optional<BoardPoint> pointer;
  // Where the pointer hovers, when it is over the window.
  std::optional<BoardPoint> hover;
  bool hovered = false;
  // A drag began this frame; `drag_origin` is where the button went down
  // (the pointer when absent).
  bool drag_started = false;
  std::optional<BoardPoint> drag_origin;
  // The pointer's movement this frame while a drag lasts.
  BoardPoint drag_delta;
  bool drag_stopped = false;
  bool clicked = false;  // primary click, the second of a double click included
  bool double_clicked = false;
  // A click the keyboard gave the focused canvas: it has no pointer
  // position of its own and lands where the pointer hovers, if it does.
  bool key_clicked = false;
  bool secondary_clicked = false;
  float zoom_delta = 1.0f;  // the pinch's zoom factor this frame, 1 without one
  float scroll_y = 0.0f;    // vertical scroll in points, up positive
  double now = 0;           // the interface clock, seconds
};

// Whether this frame's keys click the canvas that has the keyboard focus:
// Space or Enter (the keypad's as well) going down without a modifier,
// and not a held key repeating.
bool blueprint_key_click(const std::vector<FrameInputEvent>& events);

enum class BlueprintEmpty : std::uint8_t { None, NoMissions, NoMatch };
// No missions at all, or none of them on the canvas.
BlueprintEmpty blueprint_empty_state(const BoardState& board, const std::vector<std::size_t>& visible);

struct BlueprintPlaceholder {
  char32_t glyph = 0;
  std::string_view title;
  std::string_view hint;
};
BlueprintPlaceholder blueprint_placeholder(BlueprintEmpty empty);

// A blueprint point on screen and back.
BoardPoint blueprint_to_screen_point(const BoardRect& canvas, BoardPoint p, BoardPoint pan, float zoom);
BoardPoint screen_to_blueprint_point(const BoardRect& canvas, BoardPoint s, BoardPoint pan, float zoom);
// A card's blueprint rectangle around its centre.
BoardRect blueprint_card_rect(BoardPoint centre);

// The card under `point`: the visible missions from the last to the first
// (the one painted on top wins), missions without a position skipped,
// edges included.
std::optional<std::string> hit_test_blueprint_card(const std::vector<std::size_t>& visible,
                                                   const std::vector<Quest>& missions,
                                                   const std::map<std::string, BoardPoint>& card_positions,
                                                   const BoardRect& canvas, BoardPoint pan, float zoom,
                                                   BoardPoint point);

struct BlueprintCamera {
  BoardPoint pan;
  float zoom = 1.0f;
  bool operator==(const BlueprintCamera&) const = default;
};
// The camera that shows `bounds` over 0.78 of the canvas, centred, zoom
// within 0.2..1.15.
BlueprintCamera fit_blueprint_camera(const BoardRect& bounds, const BoardRect& canvas);
// Zoom by `factor` keeping the blueprint point under `anchor` in place;
// the zoom stays within 0.2..3.0.
BlueprintCamera zoom_blueprint_about(const BlueprintCamera& camera, const BoardRect& canvas,
                                     BoardPoint anchor, float factor);

// What the context menu gave this frame.
struct BlueprintMenuChoice {
  std::optional<BoardAction> action;
  bool open_details = false;
};
// Draws the context menu of the card's mission; called only while a card's
// menu may be open.
using BlueprintMenu = std::function<BlueprintMenuChoice(const Quest&)>;

// One frame's outcome: the camera and selection to paint with (already
// written back to the board), the action for the board to apply, and
// whether anything is painted (not when nothing can be fitted).
struct BlueprintFrame {
  // The missions on the canvas (the given list, or the new one after a
  // campaign was collapsed or expanded).
  std::vector<std::size_t> visible;
  // Their card centres as the frame left them (null: no card), pointing
  // into `card_positions` until the next rebuild of the layout.
  std::vector<const BoardPoint*> positions;
  BlueprintCamera camera;
  std::optional<std::string> selection;
  std::optional<BoardAction> action;
  bool paint = true;
};

// The canvas's frame after its placeholder check: the layout check, wheel
// zoom, group geometry, drags, clicks, the context menu, the fit and the
// focus requests, then the write-back. `visible` is this frame's
// `blueprint_visible_missions`.
// `missions_key`, when given, is this frame's `blueprint_missions_key`: the
// card positions are then looked up only when it or the layout changed.
BlueprintFrame blueprint_frame_step(BoardState& board, const std::vector<std::size_t>& visible,
                                    const BlueprintInput& input, const BlueprintMenu& menu,
                                    std::optional<std::uint64_t> missions_key = std::nullopt);

// A digest of what the canvas derives from the missions: their order, ids,
// statuses, columns as of now, archive flags, campaigns, parents and
// prerequisites. One pass over the store; equal digests mean the visible
// list, the positions, the links and the status memory need no new look.
std::uint64_t blueprint_missions_key(const BoardState& board);

// `blueprint_visible_missions`, kept in the board's cache and derived again
// only when the missions or the view settings differ (with a search typed it
// is always derived afresh, as it reads the missions' text).
const std::vector<std::size_t>& cached_blueprint_visible(BoardState& board, std::uint64_t missions_key);

// Each visible card's stored position (null: none), through the cache. True
// when the layout has exactly the visible cards.
bool blueprint_card_positions(BoardState& board, const std::vector<std::size_t>& visible,
                              std::vector<const BoardPoint*>& out,
                              std::optional<std::uint64_t> missions_key = std::nullopt);

// The links between the visible cards (parent links and prerequisites, in
// painting order) and the live flags, in the board's cache; `positions` is
// the frame's list for `visible`.
const BlueprintCache& blueprint_card_links(BoardState& board, const std::vector<std::size_t>& visible,
                                           const std::vector<const BoardPoint*>& positions,
                                           std::uint64_t missions_key);

// Remembers every mission's status, stamps the clock on a change (a first
// sighting is no change) and forgets stamps 1.6 s old. With this frame's
// `missions_key` the statuses are compared only when it changed.
void track_blueprint_status(BoardState& board, double now,
                            std::optional<std::uint64_t> missions_key = std::nullopt);
// The flash's fade for a mission: 1 when its status just changed, falling
// to 0 over 1.6 s; none without a recent change.
std::optional<float> blueprint_flash_fade(const BoardState& board, const std::string& mission_id, double now);

}  // namespace mossvane
