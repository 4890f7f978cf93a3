// The Extensions tab's frame in the sidebar: the manager's header strip
// (Reload, Folder, New, Samples, Install zip), the last load's errors with
// the warning glyph, then a card per extension in a scroll area or the
// empty state. The widgets only record what was asked; the host carries
// the requests out after the frame is drawn.
//
// Interface thread, inside the sidebar's window. Never fails.
#pragma once

#include <string>
#include <vector>

#include "extensions/extension_manager_requests.hpp"
#include "extensions/registry.hpp"

namespace mossvane {

ExtensionManagerRequests show_extensions_tab(const std::vector<LoadedExtension>& extensions,
                                             const std::vector<ExtensionLoadError>& errors,
                                             const std::vector<std::string>& disabled);

}  // namespace mossvane
