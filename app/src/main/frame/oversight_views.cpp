/*
 * Fills in the drawing callbacks held in the application's oversight hooks, for two windows and
 * their two header chips. The window callbacks copy the caller's io state into a body struct, call
 * the matching view, and let results flow back through io. None of the lambdas captures anything,
 * so they work on whatever App and io they are handed at call time.
 */
#include "main/frame/oversight_views.hpp"

#include <imgui.h>

#include "board/board_loading.hpp"
#include "main/app.hpp"
#include "main/frame/oversight_buttons.hpp"
#include "main/hosts/account_manager_host.hpp"
#include "main/hosts/portrait_host.hpp"
#include "portraits/avatar_uploads.hpp"
#include "review_queue/command_center_view.hpp"
#include "review_queue/oversight_rules.hpp"
#include "review_queue/oversight_widgets.hpp"
#include "review_queue/review_queue_view.hpp"

namespace mossvane {

void install_oversight_views(App& app) {
  OversightHooks& hooks = app.oversight_hooks;
  hooks.command_center_contents = [](App& a, CommandCenterWindow& io) {
    // The collector hook is looked up on each call, so it may be set after this installer has run;
    // while it is unset the window gets an empty list.
    const std::vector<AttentionItem> items =
        a.oversight_hooks.collect_session_cards
            ? a.oversight_hooks.collect_session_cards(*io.panel, io.workspace, ImGui::GetTime())
            : std::vector<AttentionItem>{};
    CommandCenterBody body;
    body.open = &io.keep_open;
    body.drag = &io.drag;
    body.panel = io.panel;
    body.workspace = io.workspace;
    body.window_height = io.size.height;
    body.missions = &a.board.missions;
    // Points at the local list, so the body must not be kept beyond this call.
    body.items = &items;
    // The pictures as the uploads hold them now: one read afresh (a level
    // up, a new portrait) frees the texture before it, and the board's
    // copy is renewed only where the board draws, which need not be on
    // screen while this window is.
    if (TextureCache* uploads = frame_uploads(); uploads && a.workspace_view.workspace_path) {
      WindowAvatarLoader loader = window_avatar_loader(a, *uploads);
      ensure_roster_avatars(a.board, loader, *a.workspace_view.workspace_path);
    }
    // Without an upload cache or a workspace path the refresh is skipped, and the textures go in
    // as the board last left them.
    body.avatars = &a.board.avatar_textures;
    show_command_center(body, app_panel_gui(a));
  };
  hooks.review_queue_contents = [](App&, ReviewQueueWindow& io) {
    // Static, so the reference below has an empty list to bind to that outlives the call.
    static const std::vector<AttentionItem> kNone;
    const std::vector<AttentionItem>& items = io.cards ? *io.cards : kNone;
    ReviewQueueBody body;
    body.open = &io.keep_open;
    body.drag = &io.drag;
    body.command_center_open = io.command_center_open;
    body.notice = io.notice;
    body.show_all = io.show_all;
    body.window_height = io.size.height;
    std::optional<std::size_t> picked;
    show_review_queue(body, items, picked);
    // The pick is an index into this call's items: with three cards, 2 sets a jump and 3 is
    // ignored. With no valid pick, io.jump keeps its earlier value.
    if (picked && *picked < items.size()) io.jump = review_jump_for(items[*picked]);
  };
  hooks.review_queue_chip = [](const std::string& label, Rgba colour, std::uint64_t cards) {
    review_queue_chip(label, colour, cards);
  };
  hooks.review_queue_chip_width = [](const std::string& label, std::uint64_t cards) {
    return review_queue_chip_width(label, cards);
  };
  hooks.command_center_chip = [](const std::string& label, Rgba colour, std::uint64_t needs_input) {
    command_center_chip(label, colour, needs_input, kOversightAmber);
  };
  // Width depends on label and count alone, so pass the same pair as to the drawing hook.
  hooks.command_center_chip_width = [](const std::string& label, std::uint64_t needs_input) {
    return command_center_chip_width(label, needs_input);
  };
}

}  // namespace mossvane
