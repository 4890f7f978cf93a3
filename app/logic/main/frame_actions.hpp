// Window actions the chrome, the shortcuts and the palette share: showing
// or hiding the agent column, keeping the rail's tab in the settings, and
// the main-view fallback that keeps the main area in step with its tab.
//
// Interface thread. Settings saves go through the settings store (written
// off this thread); a failed save leaves the in-memory value changed.
#pragma once

#include "main/app.hpp"

namespace mossvane {

// Flips `agent_panel_visible`, saves the settings, requests a repaint.
void toggle_agent_panel(App& app);

// Copies the rail's tab into the setting "tab" when they differ (saved).
void persist_rail_tab(App& app);

// The main view that must follow the sidebar tab: views that belong to a
// tab fall back to the editor when another tab is selected.
MainView main_view_fallback(MainView view, SidebarTab tab);

}  // namespace mossvane
