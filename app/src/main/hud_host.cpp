#include "main/hud_host.hpp"

#include "computer_control_hud/hud_view.hpp"

namespace mossvane {

void draw_control_hud_host(App& app) {
  const HudFrame frame{
      .any_run_active = any_agent_run_active(app.agent_panel),
      .transcript = app.agent_panel.session.transcript,
      .reduced_effects = app.settings && app.settings->snapshot()->reduced_effects,
      .waker = app.waker.get(),
  };
  draw_control_hud(app.hud, frame);
}

}  // namespace mossvane
