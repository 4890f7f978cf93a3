#include "main/hud_host.hpp"

#include "agent_panel/prompt_queue.hpp"
#include "computer_control_hud/hud_header.hpp"
#include "computer_control_hud/hud_view.hpp"
#include "portraits/agent_activity.hpp"

namespace mossvane {

namespace {

// The HUD's header and steering reach the foreground conversation through
// the agent panel; bound once, they read it afresh every frame.
void bind_hud_seams(App& app) {
  if (!app.hud.header) {
    app.hud.header = [&app](const std::string& label, Rgba glow) {
      const HudAgentView agent{.short_name = short_agent_name(app.agent_panel.session.pinned_agent),
                               .portrait = std::nullopt};
      if (draw_hud_header(app.hud, label, glow, agent)) stop_running_agents(app.agent_panel);
    };
  }
  if (!app.hud.steer_box) {
    app.hud.steer_box = [&app] {
      if (draw_hud_steer_box(app.hud)) submit_hud_steering(app.hud, app.agent_panel.session);
    };
  }
}

}  // namespace

void draw_control_hud_host(App& app) {
  bind_hud_seams(app);
  const HudFrame frame{
      .any_run_active = any_agent_run_active(app.agent_panel),
      .transcript = app.agent_panel.session.transcript,
      .reduced_effects = app.settings && app.settings->snapshot()->reduced_effects,
      .waker = app.waker.get(),
  };
  draw_control_hud(app.hud, frame);
}

}  // namespace mossvane
