// The runtime behind extension views, the part every host of one shares
// (the sidebar's extension view, the dockable panels, the status bar): the
// invoke-mcp call an action left for the pump, the queue of bound blocks'
// calls that run one at a time, the results they store (`McpResultCache`,
// read by the blocks), the text typed into forms, and the run-command that
// waits for the operator's consent.
//
// The workers own their request and the sending end of a one-message
// channel; everything else is touched on the interface thread only. The
// cache and queue belong to one workspace: a switch drops them, cancels the
// running call and ignores what it still sends.
//
// Nothing here fails: every refusal and failure is a text, for the notice
// line (actions) or in the block's cache entry (bindings).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.hpp"
#include "base/json.hpp"
#include "base/waker.hpp"
#include "extensions/mcp_results.hpp"
#include "extensions/registry.hpp"
#include "mcp/jobs.hpp"
#include "theme/colour.hpp"
#include "widgets/chrome_colours.hpp"

namespace mossvane {

// An invoke-mcp call accepted by an action and not yet started.
struct ExtActionCall {
  std::filesystem::path root;
  std::string server;  // trimmed
  std::string tool;    // trimmed
  Json arguments;      // an object when the action gave none
  std::string label;   // server "/" tool as the action wrote them
};

// One bound block's call waiting in the queue.
struct ExtMcpRequest {
  ExtBlockState key;
  McpResultMap map;
  ViewRefresh refresh = ViewRefresh::Manual;
  bool bound = false;  // the block has an `mcp` binding
  // A fixture call names "fixture.json" in the extension's folder; a tool
  // call has its arguments filled from the view's forms.
  McpCallRequest call;
};

// What a binding worker sends back.
struct ExtBindingReply {
  ExtBlockState key;
  McpResultMap map;
  McpOutcome outcome;
};

// A run-command of a project extension whose manifest this operator has not
// trusted for the project: nothing runs until they answer.
struct RunCommandConfirmation {
  std::string extension_id;
  std::string extension_name;
  std::filesystem::path folder;
  std::string manifest_sha256;
  std::string command;
};

struct ExtensionViewsState {
  std::optional<ExtActionCall> pending_action_call;
  std::optional<Receiver<McpOutcome>> action_reply;
  std::deque<ExtMcpRequest> binding_queue;
  std::optional<ExtBlockState> running_binding;
  std::optional<Receiver<ExtBindingReply>> binding_reply;
  std::shared_ptr<std::atomic<bool>> binding_cancel;
  McpResultCache results;
  // The text of every form block, by `form_input_key`.
  std::map<std::string, std::string> form_inputs;
  // The workspace the results and the queue were made for.
  std::optional<std::filesystem::path> bound_root;
  // The command waiting for the operator's answer, and whether the trust
  // check of a clicked command runs on a job.
  std::optional<RunCommandConfirmation> confirmation;
  bool trust_check_running = false;
};

// What the workers need of their host: where a job runs and who wakes the
// window when it ends.
struct ExtCallServices {
  std::function<bool(std::function<void()>)> spawn;
  std::shared_ptr<Waker> waker;
};

// ---- bindings ------------------------------------------------------------

// A bound block's candidate (or nothing when its source is not "mcp.result").
std::optional<ExtMcpRequest> collect_list_binding(std::string_view extension_id, std::string_view view_id,
                                                  const ViewList& list);
std::optional<ExtMcpRequest> collect_card_binding(std::string_view extension_id, std::string_view view_id,
                                                  const ViewCard& card);
std::optional<ExtMcpRequest> collect_table_binding(std::string_view extension_id, std::string_view view_id,
                                                   const ViewTable& table);
// A view's candidates: its lists, then cards, then tables (of `blocks` when
// it has any, else of the per-kind lists), each in manifest order.
std::vector<ExtMcpRequest> collect_view_bindings(std::string_view extension_id, const ViewContribution& view);

// Unforced: only on-open blocks without a stored result. Never one that
// runs or waits already.
bool should_load_binding(const ExtensionViewsState& state, bool forced, const ExtMcpRequest& request);

// Queues the view's bound blocks that may load (refusals are stored as the
// block's result). The check of the workspace's server list runs with the
// call, on its worker.
void load_view_bindings(ExtensionViewsState& state, const LoadedExtension& extension,
                        const ViewContribution& view, const std::optional<std::filesystem::path>& workspace,
                        bool forced);

// Starts the call at the front of the queue unless one runs.
void start_next_extension_mcp_call(ExtensionViewsState& state, const ExtCallServices& services);

// A binding worker's work: a fixture's text, or the workspace's server
// checked in "mcp.json" and then called.
McpOutcome run_binding_call(const McpCallRequest& call);

// The pump's part: starts the pending action call, shows its outcome in
// `notice`, stores a finished binding's result, then starts the next one.
void apply_extension_mcp(ExtensionViewsState& state, const ExtCallServices& services,
                         std::optional<std::string>& notice);

// Called every frame with the open workspace: a different one drops the
// results, the queue and the running call (whose answer is then ignored).
void follow_extension_workspace(ExtensionViewsState& state, const std::optional<std::filesystem::path>& root);

// ---- action texts --------------------------------------------------------

// "Row click filled " server "/" tool ": " compact arguments.
std::string fixture_row_click_notice(std::string_view server, std::string_view tool, const Json& arguments);
// An action call's result as the notice shows it: trimmed, cut after 800
// characters with "…".
std::string action_result_notice(std::string_view text);
// What a row's tooltip says its action does.
std::string_view ext_action_hint(const ExtAction& action);

// ---- icons and tones -----------------------------------------------------

char32_t dockable_icon_glyph(std::string_view name);
// The accent: the selection stroke, or the selection fill when the stroke
// is transparent.
Rgba extension_accent_color(const ChromeColours& colours);
Rgba extension_tone_color(const ChromeColours& colours, std::string_view tone);

// ---- status chips --------------------------------------------------------

struct ExtStatusChip {
  std::string extension_id;
  std::string extension_name;
  std::string label;  // the icon glyph, a space and the text, trimmed
  std::optional<ExtAction> action;
  // The view a chip without an action opens (none: the extension has none).
  std::optional<std::string> first_view;
};

// The enabled extensions' status items that have something to show, in
// list order, but those on the git sources the bar shows itself.
std::vector<ExtStatusChip> collect_extension_status_chips(const std::vector<LoadedExtension>& extensions,
                                                          const std::vector<std::string>& disabled,
                                                          const ExtDataContext& data);

}  // namespace mossvane

namespace mossvane {

// ---- what a view's blocks show -------------------------------------------

// Kv and card grids: two columns from 400 points of width, else one.
float ext_grid_column_width(float available);
// A table's column: an equal share of the width less 8, at least 48.
float ext_table_column_width(float width, std::size_t columns);

// Whether the view has anything to draw under its header.
bool ext_view_has_content(const ViewContribution& view);
// The view's trimmed body with its placeholders filled.
std::string ext_view_body_text(const ViewContribution& view, const ExtDataContext& data);
// The buttons under a view without blocks: titled, visible, at most 8.
std::vector<const ViewAction*> visible_view_actions(const ViewContribution& view, const ExtDataContext& data);

// Where a list's or table's rows come from, and what shows without rows.
enum class ExtRowsState : std::uint8_t { Static, Loading, Failed, Loaded };

struct ExtListRows {
  std::vector<MappedItem> rows;
  ExtRowsState state = ExtRowsState::Static;
  std::string error;
};
struct ExtTableRows {
  std::vector<TableRow> rows;
  ExtRowsState state = ExtRowsState::Static;
  std::string error;
};

// `results` is the view's store (none: bound blocks stay loading).
ExtListRows ext_list_rows(const ViewList& list, const ExtDataContext& data, const McpResultCache* results,
                          std::string_view extension_id, std::string_view view_id);
ExtTableRows ext_table_rows(const ViewTable& table, const McpResultCache* results,
                            std::string_view extension_id, std::string_view view_id);
// The text shown in place of rows: "Loading…", the error, the block's
// `empty` text or "Nothing here".
std::string ext_no_rows_text(ExtRowsState state, const std::string& error, std::string_view empty,
                             const ExtDataContext& data);

}  // namespace mossvane
