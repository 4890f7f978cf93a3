/*
 * Draws extension content outside the dock: a view in the sidebar, the chips in the status bar and
 * the question asked before a command runs. Views and chips are drawn from a data snapshot built
 * for the call, and a click on either is passed to run_extension_action. The question stays in App
 * until answer_run_command is given a choice. The installer connects just the sidebar view; the
 * other two are called directly.
 */
#include "main/hosts/extension_views_view.hpp"

#include <imgui.h>

#include "base/utf8.hpp"
#include "extension_views/extension_view.hpp"
#include "main/frame/dock_frame.hpp"
#include "main/hosts/extension_views_host.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

// The pointer leads into the application's own list, so it holds only until that list changes. An
// unknown id gives null, and the caller then draws nothing.
const LoadedExtension* extension_by_id(const App& app, const std::string& id) {
  for (const LoadedExtension& e : app.extension_list.extensions)
    if (e.manifest.id == id) return &e;
  return nullptr;
}

}  // namespace

void draw_sidebar_extension_view(App& app, const std::string& extension_id, const std::string& view_id) {
  const LoadedExtension* extension = extension_by_id(app, extension_id);
  if (!extension) return;
  const ViewContribution* view = nullptr;
  for (const ViewContribution& v : extension->manifest.views)
    if (v.id == view_id) view = &v;
  if (!view) return;
  // A view shows counts of the board, the memories and the skills: they
  // are caught up first.
  reload_workspace_panels(app);
  load_mcp_result_fixture(app, extension_id, view_id, false);
  // Moves waiting calls along before the snapshot is built and the rows are drawn.
  start_next_extension_mcp_call(app);
  const ExtDataContext data = build_ext_data_context(app);
  ExtViewContext ctx;
  ctx.view = view;
  ctx.extension_id = extension_id;
  ctx.extension_name = extension->manifest.name;
  ctx.show_header = true;
  ctx.data = &data;
  ctx.results = &app.extension_views.results;
  ctx.form_inputs = &app.extension_views.form_inputs;
  const ExtViewClick click = show_extension_rows(ctx);
  if (!click.refusal.empty()) app.hub.status_message = click.refusal;
  if (click.action) {
    // Runs after the rows are drawn and names the view by its ids, not by the pointers found
    // above.
    run_extension_action(app, *click.action, extension_id, view_id);
    // The action may have queued a call; starting it here saves waiting for the next frame.
    start_next_extension_mcp_call(app);
  }
}

// Lays the chips out from x rightwards, centred on centre_y, and returns where the next item may
// start. A 40 point label at 100 gives 100 + 40 + 8 = 148, so the gap after the last chip is
// included. Without extensions x comes back unchanged.
float draw_extension_status_chips(App& app, const FrameContext& ctx, float x, float centre_y) {
  const std::vector<std::string> disabled =
      app.settings ? app.settings->snapshot()->disabled_extensions : std::vector<std::string>{};
  if (app.extension_list.extensions.empty()) return x;
  const ExtDataContext data = build_ext_data_context(app);
  const std::vector<ExtStatusChip> chips =
      collect_extension_status_chips(app.extension_list.extensions, disabled, data);
  ImFont* font = ctx.fonts ? ctx.fonts->text : ImGui::GetFont();
  for (std::size_t i = 0; i < chips.size(); ++i) {
    const ExtStatusChip& chip = chips[i];
    const ImVec2 e = text_extent(font, 11.5f, chip.label);
    ImGui::SetCursorScreenPos(ImVec2(x, centre_y - e.y * 0.5f));
    ImGui::PushID("ext_status_chip_v1");
    // The index keeps chips apart even when two have the same label.
    ImGui::PushID(static_cast<int>(i));
    // ImGui refuses an invisible button of zero size, so an empty label still gets one point each
    // way.
    const bool clicked = ImGui::InvisibleButton("##chip", ImVec2(std::max(e.x, 1.0f), std::max(e.y, 1.0f)));
    ImGui::PopID();
    ImGui::PopID();
    probe_last_item("ext chip:" + chip.extension_id);
    probe_last_item("ext chip label:" + chip.label);
    const bool hovered = ImGui::IsItemHovered();
    ImGui::GetWindowDrawList()->AddText(font, 11.5f, ImGui::GetItemRectMin(),
                                        im_colour(ctx.colours.status_bar_text), chip.label.c_str());
    if (hovered) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      show_tooltip("%s  \xC2\xB7  click to open", chip.extension_name.c_str());
    }
    if (clicked) {
      // A chip's own action comes before its view; a chip with neither ignores the click.
      if (chip.action) {
        run_extension_action(app, *chip.action, chip.extension_id, std::nullopt);
      } else if (chip.first_view) {
        app.frame.strip.selected_view = ExtensionViewId{chip.extension_id, *chip.first_view};
        app.frame.strip.sidebar_visible = true;
        // Asks for another frame so that the newly chosen view shows without further input.
        if (app.waker) app.waker->request_repaint();
      }
    }
    x += e.x + 8.0f;
  }
  return x;
}

void draw_run_command_confirmation(App& app) {
  const std::optional<RunCommandConfirmation>& ask = app.extension_views.confirmation;
  if (!ask) return;
  // With no choice made the question stays pending and is shown again on the next call.
  switch (show_run_command_confirmation(*ask)) {
    case RunCommandChoice::None:
      return;
    case RunCommandChoice::Cancel:
      answer_run_command(app, RunCommandAnswer::Cancel);
      return;
    case RunCommandChoice::RunOnce:
      answer_run_command(app, RunCommandAnswer::RunOnce);
      return;
    case RunCommandChoice::Trust:
      answer_run_command(app, RunCommandAnswer::Trust);
      return;
  }
}

void install_extension_views_view(App& app) {
  // The sidebar's request slots go unused, since a view's actions are run on the App directly.
  app.sidebar_hooks.extension_view = [](App& a, SidebarRequests&, const std::string& extension,
                                        const std::string& view) {
    draw_sidebar_extension_view(a, extension, view);
  };
}

}  // namespace mossvane
