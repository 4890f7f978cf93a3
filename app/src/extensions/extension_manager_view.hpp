// The Extensions manager's widgets: the header strip (Reload, Folder, New,
// Samples, Install zip) and one card per installed extension (its name,
// version, scope and enable box, author, description, a row per view, its
// status-bar item, commands and tools, and Share and Uninstall). They only
// record what was asked in the frame's `ExtensionManagerRequests`; the
// Extensions tab carries the requests out after the whole list is drawn.
//
// Interface thread, inside an ImGui window. Card texts are cut with an
// ellipsis at the card's edge rather than wrapped. Never fails.
#pragma once

#include "extensions/extension_manager_requests.hpp"
#include "extensions/registry.hpp"

namespace mossvane {

void show_extension_manager_actions(ExtensionManagerRequests& requests);

// The card's column, top to bottom; rows with nothing to show are left out.
void show_extension_card(const LoadedExtension& extension, bool enabled, ExtensionManagerRequests& requests);
// The first row: name, version, scope word and, at its right end, the box.
void extension_card_header(const LoadedExtension& extension, bool enabled,
                           ExtensionManagerRequests& requests);
// Drawn from a copy of `enabled`: a change is recorded, and the next frame
// draws the box from the updated disabled list.
void extension_enable_toggle(const LoadedExtension& extension, bool enabled,
                             ExtensionManagerRequests& requests);
// The last row: Share and Uninstall.
void extension_card_actions(const LoadedExtension& extension, ExtensionManagerRequests& requests);

}  // namespace mossvane
