#include "main/hub_views.hpp"

#include "main/memory_tab_host.hpp"
#include "main/pump.hpp"
#include "main/sidebar.hpp"

namespace mossvane {

void install_hub_views(App& app) {
  app.draw_hooks.draw_left_sidebar = [](App& a) { draw_left_sidebar(a); };
  install_memory_tab_view(app);
  app.draw_hooks.pump_job_results = [](App& a, bool, bool) {
    PumpFrame frame;
    frame.now = interface_clock().now_seconds();
    pump_job_results(a, frame);
  };
}

}  // namespace mossvane
