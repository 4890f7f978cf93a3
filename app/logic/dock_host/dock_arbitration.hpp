// Which dockable tools stay open when another one opens: at most one tool
// that is not kept open may be open at a time, and the one opened last
// wins. The four built-in tools are taken in a fixed order (Learning
// Center, debug panel, performance panel, terminal console); a same-frame
// tie among them goes to the later one.
//
// Interface thread; a pure rule over the flags the owners hand in. Nothing
// fails.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "extension_dockable/ext_dockable.hpp"

namespace mossvane {

enum class BuiltinDock : std::uint8_t { LearningCenter = 0, Debug = 1, Performance = 2, Console = 3 };
inline constexpr std::size_t kBuiltinDockCount = 4;

// The built-in tools' open and keep-open flags, in `BuiltinDock` order.
struct BuiltinDockFlags {
  std::array<bool, kBuiltinDockCount> open{};
  std::array<bool, kBuiltinDockCount> keep_open{};
};

// What was open before this frame's tools ran.
struct OpenDocksBefore {
  std::array<bool, kBuiltinDockCount> builtin{};
  std::vector<std::string> extension_keys;  // `open_dockable_keys`
};

// Closes the tools that give way (their open flags are cleared in
// `builtins` and `extensions`); returns which built-ins it closed, so the
// owners can finish closing them.
std::array<bool, kBuiltinDockCount> arbitrate_docks(BuiltinDockFlags& builtins,
                                                    std::vector<ExtDockableState>& extensions,
                                                    const OpenDocksBefore& before);

}  // namespace mossvane
