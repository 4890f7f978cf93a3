/*
 * Draws the left panel in one pass: a body callback from `sidebar_hooks` fills a local set of
 * request slots, and the filled slots are then moved into the panel actions. A selected extension
 * view takes precedence over the tab, and the tab's switch of `main_view` is then skipped. The
 * body runs before that switch, so where a tab has a page of its own, the page wins over what the
 * body set. The notice line comes last.
 */
#include "main/hosts/sidebar.hpp"

#include <imgui.h>

#include <algorithm>

#include "command_palette/palette_action.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

void title_row(const std::string& title) {
  ImGui::TextUnformatted(title.c_str());
  probe_last_item("Sidebar title");
  ImGui::Separator();
}

}  // namespace

// The palette's names of the views, but Missions, which the sidebar draws
// without a title.
const char* sidebar_tab_title(SidebarTab tab) {
  if (tab == SidebarTab::Missions) return nullptr;
  // The names are literals, so the view's data ends in a terminator.
  return palette_view_title(tab).data();
}

void show_sidebar_tabs(App& app, SidebarRequests& requests) {
  // Labels are cut at the panel's edge, never wrapped.
  ImGui::PushTextWrapPos(-1.0f);
  ImGui::Dummy(ImVec2(0, 6));
  const SidebarHooks& hooks = app.sidebar_hooks;

  if (const std::optional<ExtensionViewId>& selected = app.frame.strip.selected_view) {
    const auto& views = app.frame.rail_views;
    const auto found = std::find_if(views.begin(), views.end(), [&](const RailExtensionView& v) {
      return v.extension_id == selected->extension_id && v.view_id == selected->view_id;
    });
    if (found != views.end()) {
      title_row(found->title);
      if (hooks.extension_view) hooks.extension_view(app, requests, found->extension_id, found->view_id);
    }
    // The early return needs its own pop, or the wrap position pushed above would stay on ImGui's
    // stack.
    ImGui::PopTextWrapPos();
    return;
  }

  const SidebarTab tab = app.sidebar_tab;
  if (const char* title = sidebar_tab_title(tab)) title_row(title);
  // The enum's value is the index, so `tabs` needs a slot for each tab that can be selected.
  const auto& body = hooks.tabs[static_cast<std::size_t>(tab)];
  if (body) body(app, requests);
  // Set again on each frame the tab is shown, so another main view chosen meanwhile lasts only
  // until the next pass here.
  switch (tab) {
    case SidebarTab::Missions:
      app.main_view = MainView::MissionBoard;
      break;
    case SidebarTab::Memory:
      app.main_view = MainView::MemoryCentre;
      break;
    case SidebarTab::Skills:
      app.main_view = MainView::Skills;
      break;
    case SidebarTab::Agents:
      app.main_view = MainView::Agents;
      break;
    default:
      break;
  }
  ImGui::PopTextWrapPos();
}

void draw_left_sidebar(App& app) {
  SidebarRequests requests;
  if (const EditorTab* tab = app.workspace_view.editor.active_tab()) requests.active_editor_path = tab->path;
  show_sidebar_tabs(app, requests);

  PanelActionSlots& actions = app.hub.actions;
  // Only filled slots are moved, so a frame without a request leaves an action that is still
  // waiting in place.
  if (requests.open_markdown) actions.sidebar_open_markdown = std::move(requests.open_markdown);
  if (requests.open_file) {
    SidebarFileOpen open;
    open.path = std::move(*requests.open_file);
    open.line = requests.open_line;
    open.highlight = std::move(requests.open_highlight);
    open.from_file_tree = requests.open_from_file_tree;
    actions.sidebar_open_file = std::move(open);
  }

  if (app.hub.status_message) {
    ImGui::Separator();
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().weak_text));
    // Zero wraps at the window's edge, where the -1 used for the tabs turns wrapping off.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(app.hub.status_message->c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::SameLine();
    if (small_close_button().clicked) app.hub.status_message.reset();
    probe_last_item("Dismiss sidebar notice");
  }
}

}  // namespace mossvane
