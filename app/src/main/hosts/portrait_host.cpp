/*
 * Loads portrait and roster pictures through jobs and uploads what has arrived into the window's
 * texture cache. A step starts the slot load, uploads its pictures, drops outdated icon loads and
 * then uploads the icons. The focused agent's picture is looked up through a loader over the same
 * icon state.
 */
#include "main/hosts/portrait_host.hpp"

#include "main/hosts/lend_services.hpp"
#include "portraits/agent_activity.hpp"

namespace mossvane {

namespace {
// Borrowed, and null until set; it must be reset before the cache it points to is destroyed.
TextureCache* g_frame_uploads = nullptr;
}  // namespace

void set_frame_uploads(TextureCache* uploads) { g_frame_uploads = uploads; }
TextureCache* frame_uploads() { return g_frame_uploads; }

void run_portrait_step(App& app, TextureCache& uploads) {
  // The cache's size limit goes to both loads, so pictures are prepared to fit a texture.
  const int max_side = uploads.max_side();
  app.avatar_loads.max_side = max_side;
  start_portrait_slot_load(app.portrait_slot_load,
                           lend_panel_jobs<PortraitSlotLoad>(
                               app, [](App& a) -> PortraitSlotLoad& { return a.portrait_slot_load; }),
                           app.settings_window.portrait_revision, max_side);
  upload_portrait_slots(uploads, app.portrait_slot_load, app.portrait_slots);
  // Icons read afresh: what was loaded from the old files is forgotten.
  if (app.avatar_loads.generation != app.agent_panel.avatar_generation)
    forget_avatar_loads(app.avatar_loads, app.agent_panel.avatar_generation);
  // Comes after the generation check, so icons loaded from the old files are forgotten before
  // anything is uploaded.
  upload_roster_icons(uploads, app.avatar_loads, app.agent_panel.avatar_images,
                      app.agent_panel.avatar_textures);
}

WindowAvatarLoader window_avatar_loader(App& app, TextureCache& uploads) {
  return WindowAvatarLoader(
      uploads, app.avatar_loads,
      lend_panel_jobs<AvatarLoads>(app, [](App& a) -> AvatarLoads& { return a.avatar_loads; }));
}

std::optional<TextureRef> focused_agent_picture(App& app, TextureCache& uploads) {
  const AgentPanel& panel = app.agent_panel;
  // The session's own root wins; the roster's is used only when the session has none, and may be
  // empty too.
  const std::optional<std::filesystem::path>& root =
      panel.session.brain_root ? panel.session.brain_root : panel.roster_cache_root;
  WindowAvatarLoader loader = window_avatar_loader(app, uploads);
  return focused_agent_avatar(app.agent_panel.portrait_textures, panel.session.pinned_agent, root,
                              current_agent_activity(panel.session), loader);
}

}  // namespace mossvane
