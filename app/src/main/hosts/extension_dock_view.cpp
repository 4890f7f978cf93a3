/*
 * Draws the extension tools for one seam and placement, in two passes that share the dockables
 * kept in App. The first pass prepares the tools, gathers their data and views, draws, and then
 * carries out the actions that were clicked. The second needs the dockables and the pass settings
 * alone. The installer hooks both this drawing and the opening of a tool into the window.
 */
#include "main/hosts/extension_dock_view.hpp"

#include "extension_dockable/extension_dockable_view.hpp"
#include "main/frame/dock_frame.hpp"
#include "main/hosts/extension_dock_host.hpp"
#include "main/hosts/extension_views_host.hpp"

namespace mossvane {

void show_extension_dockables(App& app, const Rect& seam, ExtDockPlacement placement, bool second_pass,
                              bool compact) {
  if (app.extension_dockables.empty()) return;
  ExtDockablePass pass;
  pass.seam = seam;
  pass.placement = placement;
  pass.second_pass = second_pass;
  pass.compact = compact;
  if (second_pass) {
    show_extension_dockable(app.extension_dockables, pass);
    return;
  }
  prepare_extension_dockables(app);
  const ExtDataContext data = build_ext_data_context(app);
  const std::vector<ExtDockableView> views = extension_dockable_views(app);
  // The pass holds plain pointers to these locals, so both must outlive the call that draws.
  pass.views = &views;
  pass.data = &data;
  pass.results = &app.extension_views.results;
  pass.form_inputs = &app.extension_views.form_inputs;
  const ExtDockablePassOutcome outcome = show_extension_dockable(app.extension_dockables, pass);
  if (!outcome.refusal.empty()) app.hub.status_message = outcome.refusal;
  // Actions run once drawing is over, so they cannot change the tools while the pass is using
  // them.
  run_extension_dockable_actions(app, outcome.actions);
}

void install_extension_dock_view(App& app) {
  app.dock_hooks.show_extension_dockable = [](App& a, const Rect& seam, ExtDockPlacement placement,
                                              bool second_pass, bool compact) {
    show_extension_dockables(a, seam, placement, second_pass, compact);
  };
  app.sidebar_hooks.open_extension_dockable = [](App& a, const std::string& extension,
                                                 const std::string& view) {
    open_extension_dockable(a, extension, view);
  };
}

}  // namespace mossvane
