// One dockable tool per extension view placed as "dockable": its identity
// and texts, where the operator put it (on the agent seam or behind its
// floating button), its open flags, the rectangles drawn this frame, the
// action its contents were clicked for and a change of presentation asked
// for by its header or a drop, applied at the next pass. The window keeps
// the list in memory only; after a restart every tool starts again closed
// at its default place.
//
// Also the tool's rules that need no toolkit: the ids of its areas and
// animations, the button's label, the attach point's bounds, its sizes and
// places, and the texts of its tooltips.
//
// Interface thread. Plain values; nothing fails (a fraction that is not a
// number reads as 0.22).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "extensions/manifest.hpp"
#include "widgets/geometry.hpp"

namespace mossvane {

// Where a tool lives: behind its floating button, or on the agent seam.
enum class ExtDockPlacement : std::uint8_t { Detached = 0, Attached = 1 };

inline constexpr float kExtFabWidth = 56.0f;
inline constexpr float kExtFabHeight = 30.0f;
// The attach point stays within the upper half of the seam, clear of the
// console's and the Dockables settings' handles below it.
inline constexpr float kExtMinFraction = 0.12f;
inline constexpr float kExtMaxFraction = 0.5f;
inline constexpr float kExtDefaultFraction = 0.22f;

struct ExtDockableState {
  std::string extension_id;
  std::string view_id;
  std::string extension_name;
  std::string view_title;
  std::string icon_name;
  // Left by the panel's contents when a block, row or button was clicked;
  // taken and run at the end of the panels' pass.
  std::optional<ExtAction> clicked_action;
  // The floating button's top-left corner; none until it is first placed.
  std::optional<Point> fab_pos;
  // Written each frame the handle (or the docked panel) and the button (or
  // the popper) are placed.
  std::optional<Rect> handle_rect;
  std::optional<Rect> fab_rect;
  // The attach point along the seam, a fraction of its height.
  float attach_fraction = kExtDefaultFraction;
  bool attached = true;
  bool open = false;
  // Kept open when another tool opens or a click lands elsewhere.
  bool locked_open = false;
  std::optional<ExtDockPlacement> pending_placement;
  // The frame in which a pending placement was last applied: the click that
  // asked for it must not close the panel again in its new presentation.
  std::optional<int> placed_in_frame;
};

// A dockable view's manifest as a pass draws it: a copy, so a reload
// during the frame leaves the drawing alone.
struct ExtDockableView {
  std::string extension_id;
  ViewContribution view;
};

// An action a tool's contents were clicked for, with the tool's ids.
struct ExtTakenAction {
  std::string extension_id;
  std::string view_id;
  ExtAction action;
};

// The id of one of the tool's areas or animations: the extension id, the
// unit separator, the view id, the separator again and `suffix` ("handle",
// "handleexpand", "fab", "popper", "open_anim_dock", "open_anim_fab",
// "anchor"), so two tools never share one.
std::string extension_dockable_id(const ExtDockableState& state, std::string_view suffix);

// The floating button's label: the first three ASCII letters or digits of
// the title, letters upper-cased; "EXT" when it has none.
std::string ext_fab_label(std::string_view title);

// 0.12 .. 0.5; 0.22 when not finite.
float bounded_ext_fraction(float fraction);
// The fraction for a pointer at `pointer_y` on the seam from `top` to
// `bottom`, bounded; stored only when it moved by more than 0.002.
float set_ext_attach_fraction(ExtDockableState& state, float top, float bottom, float pointer_y);

// Applies a pending placement that differs from the current one (the tool
// opens there); the request is cleared either way. True when it changed.
bool apply_pending_placement(ExtDockableState& state);

// The attach point's height on the seam, and the handle's rectangle there
// as the docked panel records it (28 × 40, centred 14 points left of it).
float ext_anchor_y(const Rect& seam, float fraction);
Rect ext_docked_handle_rect(const Rect& seam, float fraction);

// The panel's full sizes: docked beside the seam, and the popper's wanted
// size (before the popper's own limits).
struct ExtPanelSize {
  float width = 0;
  float height = 0;
};
ExtPanelSize ext_docked_size(const Rect& screen, const Rect& seam);
ExtPanelSize ext_popper_size(const Rect& screen);
// The button's top-left corner: its stored place, or near the screen's
// bottom-right corner when it has none.
Point ext_fab_origin(const ExtDockableState& state, const Rect& screen);

// The header's Dock clicked for `attached`. Undocking a tool whose button
// was never placed puts it just left of the handle at the attach height.
// The change waits for the next pass.
void request_ext_placement(ExtDockableState& state, bool attached, const Rect& screen, const Rect& handle,
                           float anchor_y);
// The button released near the seam: the attach point follows its centre
// and docking waits for the next pass; its place stays stored.
void drop_ext_fab(ExtDockableState& state, const Rect& fab, const Rect& seam);

// Tooltips of the handle and of the button.
std::string ext_handle_tooltip(std::string_view title, bool open);
std::string ext_fab_tooltip(std::string_view title, bool dragged, bool near_seam, bool open);

}  // namespace mossvane
