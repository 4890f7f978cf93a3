// Window actions the chrome, the shortcuts and the palette share: showing
// or hiding the agent column, keeping the rail's tab in the settings, and
// the main-view fallback that keeps the main area in step with its tab.
//
// Interface thread. Settings saves go through the settings store (written
// off this thread); a failed save leaves the in-memory value changed.
#pragma once

#include "main/app.hpp"
#include "main/frame/tab_strip.hpp"

namespace mossvane {

// Flips `agent_panel_visible`, saves the settings, requests a repaint.
void toggle_agent_panel(App& app);

// Copies the rail's tab into the setting "tab" when they differ (saved).
void persist_rail_tab(App& app);

// Carries out what a tab click asks of other panels: clearing the Change
// Review selection goes through the source control panel's hook
// (`FrameDrawHooks::clear_change_review_selection`).
void apply_tab_click(App& app, const TabClickOutcome& outcome);

// The branch chip's action: Source Control shown (never collapsed) and
// saved as the tab, the Change Review selection cleared, the Change Review
// pane in the main area.
void show_source_control(App& app);

// The main view that must follow the sidebar tab: views that belong to a
// tab fall back to the editor when another tab is selected.
MainView main_view_fallback(MainView view, SidebarTab tab);

}  // namespace mossvane
