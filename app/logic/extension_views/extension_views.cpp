/*
 * Loads MCP results for the lists, cards and tables of extension views and derives the rows,
 * texts, icons and status chips to draw. load_view_bindings queues requests or stores an error at
 * once; start_next_extension_mcp_call hands the front request to a spawned job, one at a time. The
 * job answers over a channel that apply_extension_mcp polls on each pass, storing the result under
 * the block's key before it starts the next. Row builders look results up by that same key.
 * ExtensionViewsState holds all of this, and jobs work on their own request, sharing only the
 * cancel flag with it.
 */
#include "extension_views/extension_views.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "catalog/names.hpp"
#include "extensions/data_context.hpp"
#include "mcp/config.hpp"
#include "widgets/widget_rules.hpp"

namespace mossvane {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kEndedWithoutResult = "MCP call ended without a result.";
constexpr std::string_view kFixtureFile = "fixture.json";

// Without a binding the call stays empty and `bound` is false, which lets load_view_bindings
// report the mistake in the block instead of dropping the request silently.
ExtMcpRequest binding_request(ExtBlockState key, ViewRefresh refresh,
                              const std::optional<McpBinding>& binding, const McpResultMap& map) {
  ExtMcpRequest request;
  request.key = std::move(key);
  request.refresh = refresh;
  request.map = map;
  request.bound = binding.has_value();
  if (binding) {
    request.call.server = binding->server;
    request.call.tool = binding->tool;
    request.call.arguments = binding->arguments;
  }
  return request;
}

// Looks only at waiting requests; the one already running has left the queue and is compared
// separately in should_load_binding.
bool same_key_waits(const ExtensionViewsState& state, const ExtBlockState& key) {
  return std::any_of(state.binding_queue.begin(), state.binding_queue.end(),
                     [&](const ExtMcpRequest& queued) { return queued.key == key; });
}

// Replaces the whole entry, so rows of an earlier load do not stay beside the error. The entry
// also counts as a result, so an unforced load will not try this key again.
void store_error(ExtensionViewsState& state, const ExtBlockState& key, std::string text) {
  McpResultEntry entry;
  entry.error = std::move(text);
  state.results[key] = std::move(entry);
}

// Characters, not bytes: a cut never splits one.
std::string first_characters(std::string_view text, std::size_t count, bool* cut) {
  std::size_t i = 0;
  std::size_t seen = 0;
  while (i < text.size() && seen < count) {
    // The shifts below need an unsigned byte; a negative char would never match the lead-byte
    // patterns.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte tells the length: 0xE2 >> 4 is 0xE, so three bytes. A stray continuation byte
    // matches no pattern and counts as one character, so the loop still moves on.
    const std::size_t len = c < 0x80           ? 1
                            : (c >> 5) == 0x6  ? 2
                            : (c >> 4) == 0xE  ? 3
                            : (c >> 3) == 0x1E ? 4
                                               : 1;
    // A sequence broken off at the end of the text would step past it, so the index stops at the
    // size.
    i = std::min(text.size(), i + len);
    ++seen;
  }
  *cut = i < text.size();
  return std::string(text.substr(0, i));
}

void drop_running_binding(ExtensionViewsState& state) {
  // The job holds the same flag through its own shared pointer, so it still sees the cancellation
  // after this side lets go.
  if (state.binding_cancel) state.binding_cancel->store(true);
  state.binding_cancel.reset();
  // With the receiver gone, a late reply has nowhere to arrive, and the slot is free for the next
  // call even if the old job is still winding down.
  state.binding_reply.reset();
  state.running_binding.reset();
}

}  // namespace

// ---- bindings ------------------------------------------------------------

std::optional<ExtMcpRequest> collect_list_binding(std::string_view extension_id, std::string_view view_id,
                                                  const ViewList& list) {
  // Other sources need no call: ext_list_rows fills them from the data context or the manifest.
  // The key built below must match the one ext_list_rows builds, or the result would never be
  // found.
  if (!is_mcp_result_source(list.source)) return std::nullopt;
  return binding_request(new_ext_list_state(extension_id, view_id, list), list.refresh, list.mcp, list.map);
}

std::optional<ExtMcpRequest> collect_card_binding(std::string_view extension_id, std::string_view view_id,
                                                  const ViewCard& card) {
  if (!is_mcp_result_source(card.source)) return std::nullopt;
  return binding_request(new_ext_card_state(extension_id, view_id, card), card.refresh, card.mcp, card.map);
}

std::optional<ExtMcpRequest> collect_table_binding(std::string_view extension_id, std::string_view view_id,
                                                   const ViewTable& table) {
  if (!is_mcp_result_source(table.source)) return std::nullopt;
  // ext_table_rows builds its key with the same function and arguments, which is how a finished
  // call reaches its table.
  return binding_request(new_ext_table_state(extension_id, view_id, table), table.refresh, table.mcp,
                         table.map);
}

// The order is lists, then cards, then tables, even for blocks that are mixed in the view. It
// decides the order of the calls and which of two blocks with the same key is queued.
std::vector<ExtMcpRequest> collect_view_bindings(std::string_view extension_id,
                                                 const ViewContribution& view) {
  std::vector<ExtMcpRequest> out;
  const auto keep = [&](std::optional<ExtMcpRequest> request) {
    if (request) out.push_back(std::move(*request));
  };
  // A view with blocks is read from them alone; its separate lists, cards and tables are then
  // ignored.
  if (!view.blocks.empty()) {
    for (const ViewBlock& block : view.blocks)
      if (const auto* list = std::get_if<ViewList>(&block))
        keep(collect_list_binding(extension_id, view.id, *list));
    for (const ViewBlock& block : view.blocks)
      if (const auto* card = std::get_if<ViewCard>(&block))
        keep(collect_card_binding(extension_id, view.id, *card));
    for (const ViewBlock& block : view.blocks)
      if (const auto* table = std::get_if<ViewTable>(&block))
        keep(collect_table_binding(extension_id, view.id, *table));
    return out;
  }
  for (const ViewList& list : view.lists) keep(collect_list_binding(extension_id, view.id, list));
  for (const ViewCard& card : view.cards) keep(collect_card_binding(extension_id, view.id, card));
  for (const ViewTable& table : view.tables) keep(collect_table_binding(extension_id, view.id, table));
  return out;
}

// An unforced load takes only blocks that refresh on opening and have no stored entry, errors
// included. Forcing lifts those two conditions but not the last two: a key that is running or
// waiting is never queued a second time.
bool should_load_binding(const ExtensionViewsState& state, bool forced, const ExtMcpRequest& request) {
  if (!forced && (request.refresh != ViewRefresh::OnOpen || state.results.contains(request.key)))
    return false;
  if (state.running_binding && *state.running_binding == request.key) return false;
  return !same_key_waits(state, request.key);
}

void load_view_bindings(ExtensionViewsState& state, const LoadedExtension& extension,
                        const ViewContribution& view, const std::optional<fs::path>& workspace, bool forced) {
  std::vector<ExtMcpRequest> candidates = collect_view_bindings(extension.manifest.id, view);
  // This filter sees the queue as it was before the pass, which is why the loop below has to test
  // for waiting keys again.
  std::erase_if(candidates, [&](const ExtMcpRequest& r) { return !should_load_binding(state, forced, r); });
  if (candidates.empty()) return;
  const bool project = extension.scope == ExtensionScope::Project;
  // Read once, when the requests are queued, so all calls of this pass use the same form values
  // and later typing does not change them.
  const ValueMap forms = collect_form_values(extension.manifest.id, view.id, view, state.form_inputs);
  for (ExtMcpRequest& request : candidates) {
    // Two blocks of one key in this pass load once.
    if (same_key_waits(state, request.key)) continue;
    McpCallRequest& call = request.call;
    if (!request.bound) {
      store_error(state, request.key, "mcp.result needs a server and tool name.");
      continue;
    }
    // Comes before the checks of scope, workspace and tool name, so a fixture loads for extensions
    // of any scope and with no workspace open, where the root is an empty path. Its arguments are
    // passed on without form values filled in.
    if (is_fixture_server(call.server)) {
      call.root = workspace.value_or(fs::path());
      call.extension_dir = extension.dir;
      call.fixture = fs::path(kFixtureFile);
      state.binding_queue.push_back(std::move(request));
      continue;
    }
    // The checks run from here down and the first that fails leaves its text in the block: a user
    // extension with no workspace open hears about its scope, not about the workspace.
    if (!project) {
      store_error(state, request.key,
                  "mcp.result is only allowed from project extensions (.mossvane/extensions).");
      continue;
    }
    if (!workspace) {
      store_error(state, request.key, "Open a workspace before loading MCP results in an extension.");
      continue;
    }
    if (!mcp_tool_name(call.server, call.tool)) {
      store_error(state, request.key, "mcp.result needs a server and tool name.");
      continue;
    }
    call.root = *workspace;
    call.extension_dir = extension.dir;
    // Trimmed because run_binding_call compares the server's name exactly, and a stray space would
    // make it miss the configured one.
    call.server = std::string(trim_unicode(call.server));
    call.tool = std::string(trim_unicode(call.tool));
    // Missing arguments become an empty object, so the call carries {} and not null.
    call.arguments =
        call.arguments.is_null() ? Json::object() : interpolate_json_value(call.arguments, forms);
    state.binding_queue.push_back(std::move(request));
  }
}

// Runs inside the spawned job and touches no view state. A fixture call skips the server list
// altogether, so its server need not be configured.
McpOutcome run_binding_call(const McpCallRequest& call) {
  if (call.fixture) return extension_mcp_call(call);
  // The server list is read here, off the interface thread; an unreadable
  // file counts as a list without the server.
  Result<std::vector<McpServerConfig>> servers = load_mcp_config(call.root);
  // A named vector gives the reference below something to refer to until the function returns.
  const std::vector<McpServerConfig> none;
  const std::vector<McpServerConfig>& list = servers ? *servers : none;
  // Names must match exactly, and the first server with the name decides, even when it is
  // disabled.
  const auto found =
      std::find_if(list.begin(), list.end(), [&](const McpServerConfig& s) { return s.name == call.server; });
  if (found == list.end()) return McpOutcome::failure("MCP server '" + call.server + "' is not in mcp.json.");
  if (!found->enabled) return McpOutcome::failure("MCP server '" + call.server + "' is disabled.");
  return extension_mcp_call(call);
}

// The receiver in binding_reply doubles as the busy mark: while it is set nothing else starts, so
// binding calls run one after another in queue order.
void start_next_extension_mcp_call(ExtensionViewsState& state, const ExtCallServices& services) {
  if (state.binding_reply || state.binding_queue.empty()) return;
  ExtMcpRequest request = std::move(state.binding_queue.front());
  state.binding_queue.pop_front();
  // Copied before the request moves into the job, because a job that ends without a reply cannot
  // say which block it was for.
  state.running_binding = request.key;
  auto [tx, rx] = make_channel<ExtBindingReply>();
  state.binding_reply = std::move(rx);
  // Each call gets a fresh flag, so a cancellation of an earlier call cannot stop this one.
  state.binding_cancel = std::make_shared<std::atomic<bool>>(false);
  request.call.cancel = state.binding_cancel;
  // A job that cannot start drops its sender: the next poll reads that as a
  // call that ended without a result.
  if (!services.spawn) return;
  (void)services.spawn([request = std::move(request), tx = std::move(tx), waker = services.waker]() mutable {
    McpOutcome outcome;
    // An exception becomes a failed outcome, so its text reaches the block through the usual
    // reply.
    try {
      outcome = run_binding_call(request.call);
    } catch (const std::exception& e) {
      outcome = McpOutcome::failure(e.what());
    }
    // Sent before the repaint is asked for, so the pass it wakes finds the reply waiting.
    tx.send(ExtBindingReply{std::move(request.key), std::move(request.map), std::move(outcome)});
    if (waker) waker->request_repaint();
  });
}

// One pass starts a pending action, polls the action's and the binding's replies without blocking,
// and then fills the free slot. Action outcomes go to the notice, binding outcomes to the results.
// An action does not wait for a running binding, since each has its own receiver.
void apply_extension_mcp(ExtensionViewsState& state, const ExtCallServices& services,
                         std::optional<std::string>& notice) {
  // The exchange clears the request, so later passes do not start the same action again.
  if (std::optional<ExtActionCall> call = std::exchange(state.pending_action_call, std::nullopt)) {
    auto [tx, rx] = make_channel<McpOutcome>();
    // Takes the place of any earlier receiver, so only the latest action's answer can still reach
    // the notice.
    state.action_reply = std::move(rx);
    notice = "Calling " + call->label + "\u2026";
    McpCallRequest request;
    request.root = call->root;
    request.server = call->server;
    request.tool = call->tool;
    request.arguments = call->arguments;
    // With no way to spawn, the sender dies at the end of this block, and the poll just below
    // replaces the "Calling" notice with the text for a call without a result.
    if (services.spawn) {
      (void)services.spawn(
          [request = std::move(request), tx = std::move(tx), waker = services.waker]() mutable {
            run_extension_mcp_call(request, std::move(tx), waker);
          });
    }
  }

  if (state.action_reply) {
    Received<McpOutcome> got = state.action_reply->try_recv();
    // Empty means the call is still running. Any other status is final, so the receiver is let go
    // before the outcome is read.
    if (got.status != RecvStatus::Empty) {
      state.action_reply.reset();
      if (got.status != RecvStatus::Message || !got.value) {
        notice = std::string(kEndedWithoutResult);
      } else if (!got.value->ok) {
        notice = got.value->text;
      } else {
        notice = action_result_notice(got.value->text);
      }
    }
  }

  if (state.binding_reply) {
    Received<ExtBindingReply> got = state.binding_reply->try_recv();
    if (got.status != RecvStatus::Empty) {
      // Kept aside while the state is cleared; it is needed only when the sender vanished and no
      // reply names the block.
      const std::optional<ExtBlockState> key = std::exchange(state.running_binding, std::nullopt);
      state.binding_reply.reset();
      state.binding_cancel.reset();
      if (got.status == RecvStatus::Message && got.value) {
        const McpOutcome& outcome = got.value->outcome;
        // Success and failure both go through mcp_result_entry_from_call, so a failed call also
        // leaves an entry and the block stops showing as loading.
        const Result<std::string> call =
            outcome.ok ? Result<std::string>(outcome.text) : Result<std::string>(fail_text(outcome.text));
        state.results[got.value->key] = mcp_result_entry_from_call(call, got.value->map);
      } else if (key) {
        store_error(state, *key, std::string(kEndedWithoutResult));
      }
    }
  }

  // Has to come last: the poll above may just have freed the slot, and the next request then
  // starts in the same pass.
  start_next_extension_mcp_call(state, services);
}

// Results belong to one workspace root, so opening, closing or switching a workspace drops them
// along with waiting requests and an open confirmation. With an unchanged root it returns at once,
// so it can be called on every pass.
void follow_extension_workspace(ExtensionViewsState& state, const std::optional<fs::path>& root) {
  if (state.bound_root == root) return;
  state.bound_root = root;
  state.results.clear();
  state.binding_queue.clear();
  // Otherwise the running call's reply, made for the old root, would be stored among the new
  // workspace's results.
  drop_running_binding(state);
  state.confirmation.reset();
}

// ---- action texts --------------------------------------------------------

std::string fixture_row_click_notice(std::string_view server, std::string_view tool, const Json& arguments) {
  return "Row click filled " + std::string(server) + "/" + std::string(tool) + ": " + arguments.dump();
}

std::string action_result_notice(std::string_view text) {
  bool cut = false;
  // The limit counts characters of the trimmed text. A text of exactly 800 stays whole; a longer
  // one keeps 800 and gains the ellipsis.
  std::string head = first_characters(trim_unicode(text), 800, &cut);
  if (cut) head += "\u2026";
  return head;
}

std::string_view ext_action_hint(const ExtAction& action) {
  // Indexed by the action's alternative, so the order must follow that of ExtAction's types; a
  // change there needs the same change here.
  static constexpr std::array<std::string_view, 7> kHints = {
      "Open in browser", "Open in editor", "Open panel", "Open on the board",
      "Run in terminal", "Call MCP tool",  "Refresh"};
  return kHints[action.index()];
}

// ---- icons and tones -----------------------------------------------------

char32_t dockable_icon_glyph(std::string_view name) {
  struct Entry {
    std::string_view name;
    char32_t glyph;
  };
  // The size must equal the number of entries. A larger one would add entries with empty names,
  // and a blank icon name would then match one and give glyph 0 instead of the puzzle piece.
  static constexpr std::array<Entry, 35> kIcons = {{
      {"ok", 0xE184},           {"check", 0xE184},         {"check-circle", 0xE184},
      {"git", 0xE278},          {"branch", 0xE278},        {"git-branch", 0xE278},
      {"bolt", 0xE2DE},         {"lightning", 0xE2DE},     {"star", 0xE6A2},
      {"sparkle", 0xE6A2},      {"flag", 0xE244},          {"missions", 0xE244},
      {"flag-banner", 0xE244},  {"warn", 0xE4E0},          {"warning", 0xE4E0},
      {"link", 0xE288},         {"globe", 0xE288},         {"brain", 0xE74E},
      {"memory", 0xE74E},       {"robot", 0xE762},         {"clock", 0xE19A},
      {"chart", 0xE150},        {"chart-bar", 0xE150},     {"pulse", 0xE2AC},
      {"heartbeat", 0xE2AC},    {"caret", 0xE13A},         {"chevron", 0xE13A},
      {"caret-right", 0xE13A},  {"chevron-right", 0xE13A}, {"circle", 0xE18A},
      {"folder", 0xE256},       {"compass", 0xE1C8},       {"puzzle", 0xE596},
      {"puzzle-piece", 0xE596}, {"puzzle_piece", 0xE596},
  }};
  // The table is written in lower case, so " Git " is trimmed and lowered before it is compared.
  const std::string lowered = ascii_lowered(trim_unicode(name));
  for (const Entry& e : kIcons)
    if (e.name == lowered) return e.glyph;
  return glyph::kPuzzlePiece;
}

Rgba extension_accent_color(const ChromeColours& colours) {
  // A fully transparent stroke would be invisible as an accent, so the fill is used instead.
  return colours.selection_stroke.a == 0 ? colours.selection_fill : colours.selection_stroke;
}

// Known tones have fixed colours whatever the theme; an empty or unknown tone takes the theme's
// accent.
Rgba extension_tone_color(const ChromeColours& colours, std::string_view tone) {
  const std::string t = ascii_lowered(trim_unicode(tone));
  if (t == "ok" || t == "green") return rgb(57, 217, 138);
  if (t == "red" || t == "err" || t == "error") return rgb(208, 87, 87);
  if (t == "warn" || t == "warning" || t == "amber") return rgb(216, 162, 0);
  if (t == "cyan" || t == "link") return rgb(90, 209, 230);
  if (t == "violet" || t == "purple") return rgb(157, 140, 255);
  return extension_accent_color(colours);
}

// ---- status chips --------------------------------------------------------

std::vector<ExtStatusChip> collect_extension_status_chips(const std::vector<LoadedExtension>& extensions,
                                                          const std::vector<std::string>& disabled,
                                                          const ExtDataContext& data) {
  // A status item fed by one of these sources gives no chip, even when it also has its own text.
  static constexpr std::array<std::string_view, 5> kGitSources = {"git.dirty", "git.ahead", "git.branch",
                                                                  "git.status", "git.behind"};
  std::vector<ExtStatusChip> out;
  for (const LoadedExtension& extension : extensions) {
    const Manifest& m = extension.manifest;
    if (!extension_enabled(m.id, disabled) || !m.status_bar) continue;
    const StatusBarContribution& item = *m.status_bar;
    if (!status_chip_has_content(item)) continue;
    const std::string_view source = trim_unicode(item.source);
    if (std::find(kGitSources.begin(), kGitSources.end(), source) != kGitSources.end()) continue;
    const std::string text = resolve_ext_text(data, item.source, item.text);
    // Trimming after joining removes the space behind the glyph when the text is empty.
    std::string label = std::string(trim_unicode(glyph_text(dockable_icon_glyph(item.icon)) + " " + text));
    if (label.empty()) continue;
    ExtStatusChip chip;
    chip.extension_id = m.id;
    chip.extension_name = m.name;
    chip.label = std::move(label);
    chip.action = item.action;
    // The chip names a view only if the extension has one, since front() on an empty list is
    // undefined.
    if (!m.views.empty()) chip.first_view = m.views.front().id;
    out.push_back(std::move(chip));
  }
  return out;
}

}  // namespace mossvane

namespace mossvane {

// From 400 points up there are two columns with a gap of 8: 400 gives floor(392 / 2) = 196, while
// 399 stays a single column of 399. Rounding down keeps the pair within the width.
float ext_grid_column_width(float available) {
  return available >= 400.0f ? std::floor((available - 8.0f) * 0.5f) : available;
}

// 308 points for three columns gives 100 each. At 100 points the share would be about 31, so the
// minimum of 48 applies and the columns together are wider than the space given. No columns also
// gives 48, which avoids a division by zero.
float ext_table_column_width(float width, std::size_t columns) {
  if (columns == 0) return 48.0f;
  return std::max((width - 8.0f) / static_cast<float>(columns), 48.0f);
}

// Cards and key-value rows count only with a title or label that is not blank, whereas one meter,
// table, form, tree or action is enough by its presence. The body text is not considered.
bool ext_view_has_content(const ViewContribution& view) {
  if (!view.blocks.empty()) return true;
  if (std::any_of(view.cards.begin(), view.cards.end(),
                  [](const ViewCard& c) { return !is_blank_text(c.title); }))
    return true;
  if (std::any_of(view.kv.begin(), view.kv.end(), [](const ViewKv& k) { return !is_blank_text(k.label); }))
    return true;
  if (!view.meters.empty()) return true;
  if (std::any_of(view.lists.begin(), view.lists.end(), [](const ViewList& l) {
        // A source alone is enough, because its rows may still be loading or be empty at the
        // moment.
        return !is_blank_text(l.title) || !is_blank_text(l.source) || !l.items.empty();
      }))
    return true;
  return !view.tables.empty() || !view.forms.empty() || !view.trees.empty() || !view.actions.empty();
}

std::string ext_view_body_text(const ViewContribution& view, const ExtDataContext& data) {
  // Trimmed before the placeholders are filled, so spaces that come from a filled-in value are
  // kept.
  return interpolate_ext_placeholders(data, trim_unicode(view.body));
}

std::vector<const ViewAction*> visible_view_actions(const ViewContribution& view,
                                                    const ExtDataContext& data) {
  // The pointers refer into view.actions, so the view must outlive the result and its actions must
  // not be changed meanwhile.
  std::vector<const ViewAction*> out;
  if (!view.blocks.empty()) return out;
  for (const ViewAction& action : view.actions) {
    // Counts the actions kept so far, so hidden or untitled ones do not use up any of the eight
    // places.
    if (out.size() >= 8) break;
    if (is_blank_text(action.title) || !ext_when_visible(data, action.when, action.hide_when)) continue;
    out.push_back(&action);
  }
  return out;
}

ExtListRows ext_list_rows(const ViewList& list, const ExtDataContext& data, const McpResultCache* results,
                          std::string_view extension_id, std::string_view view_id) {
  ExtListRows out;
  const std::string_view source = trim_unicode(list.source);
  if (is_mcp_result_source(source)) {
    // Stays so when there is no cache or no entry for the key yet; an entry then settles it as
    // failed or loaded.
    out.state = ExtRowsState::Loading;
    if (!results) return out;
    const auto it = results->find(new_ext_list_state(extension_id, view_id, list));
    if (it == results->end()) return out;
    if (it->second.error) {
      out.state = ExtRowsState::Failed;
      out.error = *it->second.error;
      return out;
    }
    out.state = ExtRowsState::Loaded;
    // Each item is copied on purpose: finish_mapped_item alters it, and the cached one must serve
    // later frames unchanged.
    for (MappedItem item : it->second.items) {
      finish_mapped_item(item, list.action);
      out.rows.push_back(std::move(item));
    }
    return out;
  }
  // Points at a list inside the data context without copying it; a source that is not one of these
  // three falls back to the items written in the manifest.
  const std::vector<ViewListItem>* snapshot = source == "git.changes"        ? &data.changed_files
                                              : source == "missions.open"    ? &data.open_missions
                                              : source == "missions.blocked" ? &data.blocked_missions
                                                                             : nullptr;
  if (!snapshot) {
    out.rows = manifest_list_items(list);
    return out;
  }
  for (std::size_t i = 0; i < snapshot->size() && i < kExtDataListMax; ++i) {
    const ViewListItem& own = (*snapshot)[i];
    // The two empty braces fill the members of a mapped item that a snapshot's item has no values
    // for.
    MappedItem item{own.title, own.subtitle, own.icon, own.tone, own.action, {}, {}};
    finish_mapped_item(item, list.action);
    out.rows.push_back(std::move(item));
  }
  return out;
}

ExtTableRows ext_table_rows(const ViewTable& table, const McpResultCache* results,
                            std::string_view extension_id, std::string_view view_id) {
  ExtTableRows out;
  if (is_mcp_result_source(table.source)) {
    out.state = ExtRowsState::Loading;
    if (!results) return out;
    // The key is needed twice, to find the entry and again for table_rows_from_cache, which looks
    // the rows up itself.
    const ExtBlockState key = new_ext_table_state(extension_id, view_id, table);
    const auto it = results->find(key);
    if (it == results->end()) return out;
    if (it->second.error) {
      out.state = ExtRowsState::Failed;
      out.error = *it->second.error;
      return out;
    }
    out.state = ExtRowsState::Loaded;
    out.rows = table_rows_from_cache(*results, key, table).rows;
    return out;
  }
  const std::vector<const ViewTableColumn*> columns = table_columns(table);
  // Rows written in the manifest are cut at the same constant, kMcpItemsMax, however many the
  // table lists.
  for (std::size_t i = 0; i < table.items.size() && i < kMcpItemsMax; ++i) {
    const ViewTableRow& own = table.items[i];
    TableRow row;
    row.tone = own.tone;
    row.action = own.action;
    for (const auto& [name, value] : own.cell_values) {
      if (is_blank_text(name)) continue;
      row.fields[name] = json_value_text(value);
    }
    // Each column gets a cell, an empty string when the row has no value for it, so drawing can
    // look up any column. Values without a column stay in the row's fields.
    for (const ViewTableColumn* column : columns) {
      const std::string key = ext_item_label(*column);
      const auto found = row.fields.find(key);
      row.cells[key] = found != row.fields.end() ? found->second : std::string();
    }
    finish_table_row(row, table.action);
    out.rows.push_back(std::move(row));
  }
  return out;
}

// The table's or list's own text for an empty state is used only when nothing is loading or
// failed, so a broken call never reads as an empty result. Error texts are returned as they stand,
// without filling placeholders.
std::string ext_no_rows_text(ExtRowsState state, const std::string& error, std::string_view empty,
                             const ExtDataContext& data) {
  if (state == ExtRowsState::Loading) return "Loading\u2026";
  if (state == ExtRowsState::Failed) return error;
  if (!is_blank_text(empty)) return interpolate_ext_placeholders(data, trim_unicode(empty));
  return "Nothing here";
}

}  // namespace mossvane
