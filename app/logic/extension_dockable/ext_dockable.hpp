// One dockable tool per extension view placed as "dockable": its identity
// and texts, where the operator put it, its animation and its open flags.
// The window keeps the list in memory only; after a restart every tool
// starts again closed at its default place.
//
// Interface thread only. Plain values.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace mossvane {

struct ExtDockableState {
  std::string extension_id;
  std::string view_id;
  std::string extension_name;
  std::string view_title;
  std::string icon_name;
  // Where the operator placed the tool's floating button (top-left corner);
  // none until it is first placed.
  std::optional<std::array<float, 2>> attach_position;
  // The open animation's progress and the handle's grow progress, 0 ... 1.
  float open_progress = 0.0f;
  float handle_progress = 0.0f;
  // The attach point along the agent seam, a fraction of its height.
  float anchor_y = 0.22f;
  bool open = false;
  // Kept open when another tool opens or a click lands elsewhere.
  bool keep_open = false;
};

}  // namespace mossvane
