/*
 * Lends the HUD the agent panel's state for one frame and turns presses in its header and steering
 * box into calls on that panel. The two callbacks are bound before the first drawing and kept from
 * then on, while run state, transcript, effects setting and waker are gathered anew on each call.
 */
#include "main/hosts/hud_host.hpp"

#include "agent_panel/prompt_queue.hpp"
#include "computer_control_hud/hud_header.hpp"
#include "computer_control_hud/hud_view.hpp"
#include "main/hosts/portrait_host.hpp"
#include "portraits/agent_activity.hpp"
#include "portraits/avatar_uploads.hpp"

namespace mossvane {

namespace {

// The HUD's header and steering reach the foreground conversation through
// the agent panel; bound once, they read it afresh every frame.
void bind_hud_seams(App& app, TextureCache* uploads) {
  // Bound only while empty, so the cache pointer of the first call is the one kept, even if null.
  // Both the app and that cache must outlive the callback.
  if (!app.hud.header) {
    app.hud.header = [&app, uploads](const std::string& label, Rgba glow) {
      std::optional<CachedTexture> portrait;
      if (uploads) {
        if (auto picture = focused_agent_picture(app, *uploads))
          portrait = CachedTexture{texture_id(*picture), picture->width, picture->height};
      }
      const HudAgentView agent{.short_name = short_agent_name(app.agent_panel.session.pinned_agent),
                               .portrait = portrait};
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

void draw_control_hud_host(App& app, TextureCache* uploads) {
  bind_hud_seams(app, uploads);
  // Without a settings store, reduced_effects is false.
  const HudFrame frame{
      .any_run_active = any_agent_run_active(app.agent_panel),
      .transcript = app.agent_panel.session.transcript,
      .reduced_effects = app.settings && app.settings->snapshot()->reduced_effects,
      .waker = app.waker.get(),
  };
  draw_control_hud(app.hud, frame);
}

}  // namespace mossvane
