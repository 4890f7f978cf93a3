#include "main/hosts/tour_host.hpp"

#include <algorithm>
#include <utility>

#include "main/hosts/account_manager_host.hpp"
#include "main/frame/frame_actions.hpp"
#include "settings/settings_window.hpp"

namespace mossvane {
namespace {

void show_tour_tab(App& app, SidebarTab tab) {
  apply_tab_click(app, select_rail_tab(app.frame.strip, tab));
  app.sidebar_tab = app.frame.strip.tab;
}

}  // namespace

void open_view_by_name(App& app, std::string_view name) {
  app.frame.strip.sidebar_visible = true;
  if (const std::optional<NamedView> view = parse_view_name(name)) {
    switch (*view) {
      case NamedView::Files:
        show_tour_tab(app, SidebarTab::Files);
        break;
      case NamedView::Search:
        show_tour_tab(app, SidebarTab::Search);
        break;
      case NamedView::SourceControl:
        show_source_control(app);
        break;
      case NamedView::Memory:
        show_tour_tab(app, SidebarTab::Memory);
        break;
      case NamedView::Skills:
        show_tour_tab(app, SidebarTab::Skills);
        break;
      case NamedView::Agents:
        show_tour_tab(app, SidebarTab::Agents);
        app.main_view = MainView::Agents;
        break;
      case NamedView::Missions:
        show_tour_tab(app, SidebarTab::Missions);
        app.main_view = MainView::MissionBoard;
        break;
      case NamedView::Editor:
        app.main_view = MainView::Editor;
        break;
      case NamedView::Projects:
        app.main_view = MainView::Projects;
        break;
      case NamedView::Settings:
        open_settings(app.settings_window);
        break;
      case NamedView::AccountManager:
        open_account_manager(app);
        break;
      case NamedView::LearningCenter:
        open_learning_center(app.learning_center);
        break;
    }
  }
  if (app.settings) {
    const SidebarTab tab = app.sidebar_tab;
    app.settings->update([tab](Settings& s) { s.tab = tab; });
  }
}

void open_queued_views(App& app) {
  for (const std::string& name : std::exchange(app.tour.queued_views, {})) open_view_by_name(app, name);
}

void start_guided_tour(App& app, const std::string& id) {
  if (!start_guided_tour(app.tour, id)) return;
  app.learning_center.open = false;
  open_queued_views(app);
}

void install_tour_hooks(App& app) {
  app.pump_hooks.start_guided_tour = [](App& a, const std::string& id) { start_guided_tour(a, id); };
}

void register_window_tour_targets(App& app, const Rect& agent_column) {
  TourState& tour = app.tour;
  if (!tour.current) return;
  const AgentPanel& panel = app.agent_panel;
  if (!agent_column.empty()) note_tour_target_rect(tour, TourTarget::AgentPanel, agent_column);
  if (panel.composer_rect)
    note_tour_target_rect(tour, TourTarget::AgentComposer, rect_from(*panel.composer_rect));
  if (panel.account_manager_item_rect) {
    note_tour_target_rect(tour, TourTarget::ProfileAccountManager,
                          rect_from(*panel.account_manager_item_rect));
  }
  if (app.account_manager.open && app.account_manager.screen_rect) {
    note_tour_target_rect(tour, TourTarget::AccountManagerModal, rect_from(*app.account_manager.screen_rect));
  }
  if (app.learning_center.handle_rect) {
    note_tour_target_rect(tour, TourTarget::LearningCenter, *app.learning_center.handle_rect);
  } else if (app.learning_center.fab_rect) {
    note_tour_target_rect(tour, TourTarget::LearningCenter, *app.learning_center.fab_rect);
  }
  if (panel.profile_button_rect) {
    note_tour_target_rect(tour, TourTarget::ProfileButton, rect_from(*panel.profile_button_rect));
  }
}

void forget_tour_targets(App& app) {
  if (!app.tour.current) return;
  app.tour.target_rects.clear();
  app.agent_panel.account_manager_item_rect.reset();
}

bool advance_tour_after_account_manager(App& app) {
  if (!app.account_manager.closed_this_frame || !app.tour.current) return false;
  if (current_step_target(app.tour) != TourTarget::AccountManagerModal) return false;
  if (current_step_advance(app.tour) == TourAdvance::Next) return false;
  advance_tour(app.tour);
  open_queued_views(app);
  if (app.waker) app.waker->request_repaint();
  return true;
}

bool finish_tour_frame(App& app) {
  open_queued_views(app);
  std::optional<EndedTour> ended = std::exchange(app.tour.ended, std::nullopt);
  if (!ended) return false;
  if (ended->completed && ended->catalogue && app.settings) {
    const std::string id = ended->id;
    const std::shared_ptr<const Settings> now = app.settings->snapshot();
    const std::vector<std::string>& done = now->completed_tour_ids;
    if (std::find(done.begin(), done.end(), id) == done.end()) {
      app.settings->update([&id](Settings& s) {
        if (std::find(s.completed_tour_ids.begin(), s.completed_tour_ids.end(), id) ==
            s.completed_tour_ids.end())
          s.completed_tour_ids.push_back(id);
      });
    }
  }
  if (app.waker) app.waker->request_repaint();
  return true;
}

}  // namespace mossvane
