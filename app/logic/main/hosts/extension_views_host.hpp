// The host's half of the extension views: running an action clicked in a
// view, a status chip or the palette; the data snapshot the views read;
// loading a view's bound blocks; the consent asked before a project
// extension's command runs for the first time; and the seams it fills (the
// pump's extension step, the rail's views and glyphs, the stale-view check).
//
// Interface thread only. Messages for the operator go to the sidebar's
// notice line (`hub.status_message`). The trust check and the trust record
// are read and written on jobs; their answers come back through the app's
// message queue.
#pragma once

#include <optional>
#include <string>

#include "main/app.hpp"

namespace mossvane {

ExtDataContext build_ext_data_context(const App& app);

void run_extension_action(App& app, const ExtAction& action, const std::string& extension_id,
                          const std::optional<std::string>& view_id);

// Queues the view's bound blocks that may load now (all of them when
// forced). A missing extension or view does nothing.
void load_mcp_result_fixture(App& app, const std::string& extension_id, const std::string& view_id,
                             bool forced);
void start_next_extension_mcp_call(App& app);

enum class RunCommandAnswer : std::uint8_t { Cancel, RunOnce, Trust };
// The operator's answer to the waiting command: nothing runs, it runs this
// once, or the extension's manifest is trusted for the project and it runs.
void answer_run_command(App& app, RunCommandAnswer answer);

// The extension's views in the sidebar (every enabled view, both
// placements), as the rail lists them.
std::vector<RailExtensionView> rail_extension_views(const App& app);

// Sets the seams: the pump's extension step, the rail's views and glyphs,
// the stale-view check after a load, the palette's extension commands.
void install_extension_views_host(App& app);

}  // namespace mossvane
