/*
 * Compares the open flags after this frame's tools ran with those from before, and closes the
 * tools that must give way to a newly opened one. Built-ins are settled first and extension tools
 * second, both directly in the caller's flags.
 */
#include "dock_host/dock_arbitration.hpp"

#include <algorithm>
#include <optional>

#include "dock_host/extension_docks.hpp"

namespace mossvane {

std::array<bool, kBuiltinDockCount> arbitrate_docks(BuiltinDockFlags& builtins,
                                                    std::vector<ExtDockableState>& extensions,
                                                    const OpenDocksBefore& before) {
  std::array<bool, kBuiltinDockCount> closed{};
  auto close_builtin = [&](std::size_t i) {
    builtins.open[i] = false;
    closed[i] = true;
  };

  std::optional<std::size_t> winner;
  for (std::size_t i = 0; i < kBuiltinDockCount; ++i) {
    if (builtins.open[i] && !before.builtin[i]) winner = i;
  }
  if (winner) {
    for (std::size_t i = 0; i < kBuiltinDockCount; ++i) {
      if (i != *winner && builtins.open[i] && !builtins.keep_open[i]) close_builtin(i);
    }
    for (ExtDockableState& d : extensions) {
      if (d.open && !d.locked_open) d.open = false;
    }
  }

  std::optional<std::string> newest;
  // The keys are read after the built-in pass, so a tool closed there no longer counts as new.
  for (const std::string& key : open_dockable_keys(extensions)) {
    if (std::find(before.extension_keys.begin(), before.extension_keys.end(), key) ==
        before.extension_keys.end()) {
      newest = key;
    }
  }
  if (newest) {
    // This can also close the built-in that won above, when the new extension tool was locked open
    // and so survived the first pass.
    for (std::size_t i = 0; i < kBuiltinDockCount; ++i) {
      if (builtins.open[i] && !builtins.keep_open[i]) close_builtin(i);
    }
    for (ExtDockableState& d : extensions) {
      if (d.open && !d.locked_open && dockable_key(d.extension_id, d.view_id) != *newest) d.open = false;
    }
  }
  return closed;
}

}  // namespace mossvane
