// The release history shown as "What's new" after an update. Newest first;
// each section is headed "## [version] - date".
#include "update/update.hpp"

namespace mossvane {

std::string_view builtin_changelog() {
  static constexpr std::string_view kChangelog = R"md(# Changelog

## [0.2.10] - 2026-12-17

- The window opens at once with a splash while the application is built in the background.
- Settings from older versions are repaired on start, and the phone relay gets its room and key on first start.
- Settings and data of the former product name are carried over once; nothing is overwritten.
- Notification chimes mark the start, the first output and the end of an agent run.

## [0.2.9] - 2026-11-30

- Faster start of the agent panel.
- Fixes for the terminal and the source control panel.
)md";
  return kChangelog;
}

}  // namespace mossvane
