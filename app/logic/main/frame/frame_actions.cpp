/*
 * Applies the window actions that touch more than one part of the state: settings, strip, rail tab
 * and main view. Showing source control updates the strip first and copies its tab to the app
 * before saving, because the save reads the app's tab.
 */
#include "main/frame/frame_actions.hpp"

namespace mossvane {

void toggle_agent_panel(App& app) {
  if (app.settings) app.settings->update([](Settings& s) { s.agent_panel_visible = !s.agent_panel_visible; });
  if (app.waker) app.waker->request_repaint();
}

void persist_rail_tab(App& app) {
  if (!app.settings) return;
  const SidebarTab tab = app.sidebar_tab;
  // An unchanged tab returns here, which spares a settings save.
  if (app.settings->snapshot()->tab == tab) return;
  app.settings->update([tab](Settings& s) { s.tab = tab; });
}

void apply_tab_click(App& app, const TabClickOutcome& outcome) {
  if (outcome.clear_change_review && app.draw_hooks.clear_change_review_selection) {
    app.draw_hooks.clear_change_review_selection(app);
  }
}

void show_source_control(App& app) {
  TabStripState& strip = app.frame.strip;
  apply_tab_click(app, select_rail_tab(strip, SidebarTab::SourceControl));
  app.sidebar_tab = strip.tab;
  persist_rail_tab(app);
  app.main_view = MainView::ChangeReview;
}

// With the Memory tab selected, the Skills view gives way to the editor, while a view tied to no
// tab, such as ChangeReview, stays.
MainView main_view_fallback(MainView view, SidebarTab tab) {
  switch (view) {
    case MainView::MemoryCentre:
      return tab == SidebarTab::Memory ? view : MainView::Editor;
    case MainView::MissionBoard:
      return tab == SidebarTab::Missions ? view : MainView::Editor;
    case MainView::Skills:
      return tab == SidebarTab::Skills ? view : MainView::Editor;
    case MainView::Agents:
      return tab == SidebarTab::Agents ? view : MainView::Editor;
    default:
      return view;
  }
}

}  // namespace mossvane
