// The settings window: a 680 × 540 floating window over the main window
// (640 to 760 wide, at most the screen less 16 points high, never limited
// below 400), with its drawn title bar (dragging it moves the window within
// the screen), the page list on the left, the current page in a scroll
// area on the right and a "Close" footer. Escape and "Close" keep where
// the window stood; its × forgets it. Every control writes the shared
// settings record at once (the store saves it); what reaches other panels
// goes into the context's requests, which the host carries out after the
// window.
//
// Interface thread, inside the drawing pass. Never fails.
#pragma once

#include "settings/settings_view_context.hpp"

namespace mossvane {

// Called every frame; draws the window while it is open.
void show_settings_modal(const SettingsViewContext& ctx);

// The page list; writes the clicked page.
void show_settings_nav(SettingsPage& page);

// The current page's sections and follow-up actions.
void show_settings_window(const SettingsViewContext& ctx);

// Page bodies, each given the record copy the page edits.
void show_general_page(const SettingsViewContext& ctx, Settings& s);
void show_theme_section(const SettingsViewContext& ctx);
void show_agents_page(Settings& s);
void show_safety_page(const SettingsViewContext& ctx, Settings& s);
void show_editor_page(const SettingsViewContext& ctx, Settings& s);
void show_help_page(const SettingsViewContext& ctx);
void show_about_page(const SettingsViewContext& ctx, Settings& s);
void show_data_page(const SettingsViewContext& ctx);
void show_maintenance_section(const SettingsViewContext& ctx, Settings& s);

}  // namespace mossvane
