// The extension views' runtime against real things: bound blocks loaded by
// real workers and polled as the pump does (a fixture file, server-everything
// over stdio, a python3 stdio server that echoes a form's text), the refusals
// stored instead of calls, a workspace switch dropping a late answer, and the
// icon, tone, chip and notice rules.
#include "extension_views/extension_views.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "eventually.hpp"
#include "extensions/data_context.hpp"
#include "mcp/config.hpp"
#include "mcp/mcp_client.hpp"
#include "mcp/trust.hpp"
#include "mcp_peers.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// Runs each job on a thread of its own, joined when the test ends.
struct TestWorkers {
  // A jthread joins in its destructor, so clearing or destroying this vector blocks until the jobs
  // in it have returned.
  std::vector<std::jthread> threads;
  // The returned spawn captures `this`, so the services must not outlive this object. The waker
  // stays null: these tests poll frame by frame and need nothing to wake them.
  ExtCallServices services() {
    ExtCallServices s;
    s.spawn = [this](std::function<void()> job) {
      // The vector itself has no lock, so spawn has to be called from the test's own thread. Jobs
      // run on the new threads and do not touch it.
      threads.emplace_back(std::move(job));
      return true;
    };
    return s;
  }
};

// Builds a loaded extension holding one view, so callers reach it as `manifest.views[0]`. The id
// doubles as the name, `dir` is the folder where a fixture call looks for "fixture.json", and the
// scope decides whether real server calls are accepted.
LoadedExtension extension_with(const std::string& id, ExtensionScope scope, const fs::path& dir,
                               ViewContribution view) {
  LoadedExtension e;
  e.manifest.id = id;
  e.manifest.name = id;
  e.manifest.views.push_back(std::move(view));
  e.dir = dir;
  e.scope = scope;
  return e;
}

// A list bound to a tool with null arguments. It refreshes on open by default, so an unforced load
// queues it; pass another refresh to get a block that waits for a forced one.
ViewList bound_list(const std::string& title, const std::string& server, const std::string& tool,
                    ViewRefresh refresh = ViewRefresh::OnOpen) {
  ViewList list;
  list.title = title;
  list.source = "mcp.result";
  list.refresh = refresh;
  list.mcp = McpBinding{server, tool, Json()};
  return list;
}

class ExtensionBindings : public ::testing::Test {
 protected:
  void TearDown() override {
    // Joining comes first: a worker may still be in the middle of a call through an MCP client,
    // and the clients are shut down only once no job can be using them.
    workers_.threads.clear();
    shutdown_mcp_clients();
  }

  // Polls as the pump does, frame after frame, until `key` has a result.
  const McpResultEntry* poll_until_stored(const ExtBlockState& key) {
    // Ends up pointing at the entry inside `state_.results`, so a caller has to finish with it
    // before erasing that key or switching workspace. It stays null when 30 seconds pass without a
    // result, which is why callers assert on it first.
    const McpResultEntry* stored = nullptr;
    (void)testing::eventually(
        [&] {
          std::optional<std::string> notice;
          // Each call both collects a finished answer and starts the next queued one. Waiting for
          // the second key of a queue therefore also carries the first one through, and an entry
          // already stored under `key` ends the wait on the first poll.
          apply_extension_mcp(state_, workers_.services(), notice);
          if (const auto it = state_.results.find(key); it != state_.results.end()) stored = &it->second;
          return stored != nullptr;
        },
        std::chrono::seconds(30));
    return stored;
  }

  // Declared before `config_home_`, which reads its path while being constructed. Each test gets a
  // fresh directory as XDG_CONFIG_HOME, so configuration kept there does not carry over from the
  // user or from another test.
  testing::TempDir config_;
  testing::ScopedEnv config_home_{"XDG_CONFIG_HOME", config_.path().c_str()};
  testing::TempDir work_;
  ExtensionViewsState state_;
  // Declared last and so destroyed first: should threads remain, they are joined before the state
  // and the temporary folders go away.
  TestWorkers workers_;
};

// One card goes through three loads: a missing file stored as an error, an unforced load that
// skips the stored key, and a forced load that reads the file written in between.
TEST_F(ExtensionBindings, AGlobalFixtureLoadsWithoutAWorkspaceAndAMissingOneSaysWhere) {
  ViewContribution view;
  view.id = "v";
  ViewCard card;
  card.title = "Status";
  // The spaces around the source and the capitals in the server name below are deliberate: the
  // card must still be recognised as a bound block that reads a fixture.
  card.source = " mcp.result ";
  card.refresh = ViewRefresh::OnOpen;
  card.mcp = McpBinding{"FIXTURE", "anything", Json()};
  // The fixture is an object, so the mapping needs the path to the array inside it: `builds`
  // selects the one-element list.
  card.map.items = "builds";
  view.blocks.push_back(card);
  const fs::path dir = work_ / "global-ext";
  fs::create_directories(dir);
  const LoadedExtension ext = extension_with("g", ExtensionScope::Global, dir, view);
  const ExtBlockState key = new_ext_card_state("g", "v", card);

  // No workspace is given and the extension is global, yet the call is queued. A fixture needs
  // neither a workspace nor a project extension, unlike the tool calls refused in the next test.
  load_view_bindings(state_, ext, ext.manifest.views[0], std::nullopt, false);
  ASSERT_EQ(state_.binding_queue.size(), 1u);
  const McpResultEntry* missing = poll_until_stored(key);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->error, (dir / "fixture.json").string() + " is missing from the extension folder.");

  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before a worker can read it.
  std::ofstream(dir / "fixture.json") << R"({"builds": [{"name": "nightly", "description": "green"}]})";
  // Unforced, a stored key does not load again; a refresh does.
  load_view_bindings(state_, ext, ext.manifest.views[0], std::nullopt, false);
  // The stored entry is the error from the missing file. A failure counts as a stored result, so
  // reopening the view does not retry it.
  EXPECT_TRUE(state_.binding_queue.empty());
  load_view_bindings(state_, ext, ext.manifest.views[0], std::nullopt, true);
  ASSERT_EQ(state_.binding_queue.size(), 1u);
  // Without this the poll would find the old error at once and return it instead of the new
  // result. `missing` dangles from here on.
  state_.results.erase(key);
  const McpResultEntry* loaded = poll_until_stored(key);
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(loaded->error) << *loaded->error;
  // The summary joins the item's name and description with an em dash.
  EXPECT_EQ(loaded->summary, "nightly \u2014 green");
}

TEST_F(ExtensionBindings, RefusalsAreStoredInOrderAndNothingIsCalled) {
  struct Row {
    const char* what;
    ExtensionScope scope;
    bool workspace;
    std::optional<McpBinding> binding;
    std::string error;
  };
  // Each row breaks exactly one condition, so its text identifies the check that refused it. The
  // blank tool is two spaces, which shows that names are trimmed before the test for emptiness.
  const std::vector<Row> rows = {
      {"no binding", ExtensionScope::Project, true, std::nullopt, "mcp.result needs a server and tool name."},
      {"global", ExtensionScope::Global, true, McpBinding{"s", "t", Json()},
       "mcp.result is only allowed from project extensions (.mossvane/extensions)."},
      {"no workspace", ExtensionScope::Project, false, McpBinding{"s", "t", Json()},
       "Open a workspace before loading MCP results in an extension."},
      {"blank tool", ExtensionScope::Project, true, McpBinding{"s", "  ", Json()},
       "mcp.result needs a server and tool name."},
  };
  for (const Row& row : rows) {
    // A new state for each row, not the shared `state_`: the second and third rows bind the same
    // title, server and tool, and an entry left by one would stop the unforced load of the other.
    ExtensionViewsState state;
    ViewContribution view;
    view.id = "v";
    ViewTable table;
    table.title = "T";
    table.source = "mcp.result";
    table.refresh = ViewRefresh::OnOpen;
    table.mcp = row.binding;
    // The table goes into the per-kind list here, not into `blocks`; those lists are read only
    // when a view has no blocks.
    view.tables.push_back(table);
    const LoadedExtension ext = extension_with("e", row.scope, work_.path(), view);
    load_view_bindings(state, ext, ext.manifest.views[0],
                       row.workspace ? std::optional<fs::path>(work_.path()) : std::nullopt, false);
    // The refusal is stored by the load itself, so the entry is there without polling and without
    // a worker.
    EXPECT_TRUE(state.binding_queue.empty()) << row.what;
    const auto it = state.results.find(new_ext_table_state("e", "v", table));
    ASSERT_NE(it, state.results.end()) << row.what;
    EXPECT_EQ(it->second.error, row.error) << row.what;
    EXPECT_TRUE(it->second.items.empty());
  }
}

TEST_F(ExtensionBindings, ServersMissingOrDisabledInMcpJsonAreRefusedByTheWorker) {
  McpServerConfig off;
  off.name = "off";
  off.command = "true";
  off.enabled = false;
  // The file has to exist before the calls start, since each worker looks its server up in the
  // workspace's "mcp.json" when it runs.
  ASSERT_TRUE(save_mcp_config(work_.path(), {off}));
  ViewContribution view;
  view.id = "v";
  // The spaces around `off` must be trimmed before the lookup: the expected text below is about a
  // disabled server named 'off', not about an absent one.
  view.lists = {bound_list("A", "absent", "x"), bound_list("B", " off ", "x")};
  const LoadedExtension ext = extension_with("p", ExtensionScope::Project, work_.path(), view);
  // Both calls are accepted into the queue here. The load does not read the server list, so these
  // refusals arrive through the workers, one after the other.
  load_view_bindings(state_, ext, ext.manifest.views[0], work_.path(), false);
  const McpResultEntry* absent = poll_until_stored(new_ext_list_state("p", "v", view.lists[0]));
  ASSERT_TRUE(absent);
  EXPECT_EQ(absent->error, "MCP server 'absent' is not in mcp.json.");
  const McpResultEntry* disabled = poll_until_stored(new_ext_list_state("p", "v", view.lists[1]));
  ASSERT_TRUE(disabled);
  EXPECT_EQ(disabled->error, "MCP server 'off' is disabled.");
}

TEST_F(ExtensionBindings, TwoBlocksOfOneKeyQueueOnceAndManualOnesWaitForARefresh) {
  ViewContribution view;
  view.id = "v";
  // The first two titles differ only in spaces and give the same key, so the second block finds
  // its call already waiting and is not queued again.
  view.blocks = {bound_list("Same", "fixture", "t"), bound_list(" Same ", "fixture", "t"),
                 bound_list("Manual", "fixture", "t", ViewRefresh::Manual),
                 bound_list("Later", "fixture", "t", ViewRefresh::OnAction)};
  const LoadedExtension ext = extension_with("e", ExtensionScope::Global, work_.path(), view);
  load_view_bindings(state_, ext, ext.manifest.views[0], std::nullopt, false);
  ASSERT_EQ(state_.binding_queue.size(), 1u);
  // The key is made of the block kind, the trimmed title, the server and the tool. Two blocks that
  // agree in all four share one result.
  EXPECT_EQ(state_.binding_queue.front().key.cache_key, "list:Same:fixture:t");

  // Running, the same key is not queued again, not even by a refresh; the
  // manual and on-action blocks load only then.
  start_next_extension_mcp_call(state_, ExtCallServices{});
  ASSERT_TRUE(state_.running_binding);
  load_view_bindings(state_, ext, ext.manifest.views[0], std::nullopt, true);
  std::vector<std::string> queued;
  for (const ExtMcpRequest& r : state_.binding_queue) queued.push_back(r.key.cache_key);
  // The forced load skips both `Same` blocks because their key is running, and queues the other
  // two in manifest order.
  EXPECT_EQ(queued, (std::vector<std::string>{"list:Manual:fixture:t", "list:Later:fixture:t"}));
}

TEST_F(ExtensionBindings, AJobThatNeverStartsEndsWithoutAResult) {
  ViewContribution view;
  view.id = "v";
  view.lists = {bound_list("L", "fixture", "t")};
  const LoadedExtension ext = extension_with("e", ExtensionScope::Global, work_.path(), view);
  load_view_bindings(state_, ext, ext.manifest.views[0], std::nullopt, false);
  ExtCallServices refusing;
  // Returning destroys the job, and with it the sending end of the reply channel. The receiver
  // then sees a closed channel, the only sign that no answer will come.
  refusing.spawn = [](std::function<void()>) { return false; };
  std::optional<std::string> notice;
  apply_extension_mcp(state_, refusing, notice);  // starts: the job is dropped
  apply_extension_mcp(state_, refusing, notice);  // reads the closed channel
  const auto it = state_.results.find(new_ext_list_state("e", "v", view.lists[0]));
  ASSERT_NE(it, state_.results.end());
  EXPECT_EQ(it->second.error, "MCP call ended without a result.");
  // The running mark must be cleared in this case too, or no later call in the queue could start.
  EXPECT_FALSE(state_.running_binding);
}

TEST_F(ExtensionBindings, ServerEverythingGetEnvMapsWithAnItemsPathAndRefusesWithoutOne) {
  ASSERT_TRUE(fs::exists(testing::everything_server_js())) << "run scripts/install-deps";
  // The process id keeps the marker distinct between test processes that run at the same time.
  const std::string marker = "mossvane-extviews-everything-" + std::to_string(::getpid());
  McpServerConfig server = testing::everything_stdio_config("everything", marker);
  // Set before the configuration is saved and trusted, so both steps see the same server
  // description.
  server.env["MOSSVANE_EXT_PROBE"] = "probe value";
  ASSERT_TRUE(save_mcp_config(work_.path(), {server}));
  ASSERT_TRUE(trust_mcp_server(work_.path(), server));

  ViewContribution view;
  view.id = "env";
  ViewList with_path = bound_list("Probe", "everything", "get-env");
  // The tool answers with an object of environment variables. This path picks a single string out
  // of it, and that string becomes one item with the value as its title.
  with_path.map.items = "MOSSVANE_EXT_PROBE";
  // Same server and tool as the first list; only the title keeps the two keys apart, so both are
  // queued. Without an items path the whole object is taken as the result, and it is refused for
  // not being an array.
  ViewList without = bound_list("All", "everything", "get-env");
  view.lists = {with_path, without};
  const LoadedExtension ext =
      extension_with("p", ExtensionScope::Project, work_ / ".mossvane/extensions/p", view);
  load_view_bindings(state_, ext, ext.manifest.views[0], work_.path(), false);
  ASSERT_EQ(state_.binding_queue.size(), 2u);

  const McpResultEntry* probe = poll_until_stored(new_ext_list_state("p", "env", with_path));
  ASSERT_TRUE(probe);
  ASSERT_FALSE(probe->error) << *probe->error;
  ASSERT_EQ(probe->items.size(), 1u);
  EXPECT_EQ(probe->items[0].title, "probe value");
  const McpResultEntry* all = poll_until_stored(new_ext_list_state("p", "env", without));
  ASSERT_TRUE(all);
  EXPECT_EQ(all->error, "MCP result is not an array (set map.items to an object path)");
}

// A minimal stdio server that reads one JSON-RPC message per line. Messages without an id are
// notifications and get no reply; an unknown method gets -32601, method not found. Replies are
// flushed because Python buffers output to a pipe, and the client would otherwise wait for them.
// The tool returns its rows as JSON text, with "?" standing in for an absent query.
constexpr const char* kEchoServer = R"PY(
import json, sys
for line in sys.stdin:
    line = line.strip()
    if not line:
        continue
    msg = json.loads(line)
    if "id" not in msg:
        continue
    method = msg.get("method")
    if method == "initialize":
        result = {"protocolVersion": "2024-11-05", "capabilities": {"tools": {}},
                  "serverInfo": {"name": "echo", "version": "1"}}
    elif method == "tools/list":
        result = {"tools": [{"name": "find", "description": "echo", "inputSchema": {"type": "object"}}]}
    elif method == "tools/call":
        args = msg["params"].get("arguments", {})
        rows = [{"title": "asked: " + args.get("query", "?"), "subtitle": args.get("fixed", "")}]
        result = {"content": [{"type": "text", "text": json.dumps(rows)}]}
    else:
        print(json.dumps({"jsonrpc": "2.0", "id": msg["id"], "error": {"code": -32601, "message": "no"}}), flush=True)
        continue
    print(json.dumps({"jsonrpc": "2.0", "id": msg["id"], "result": result}), flush=True)
)PY";

// Follows a form's text the whole way: from `form_inputs` into the arguments, through the server,
// and back as a table row.
TEST_F(ExtensionBindings, AStdioServerReceivesTheFormTextInItsArguments) {
  work_.write("echo_server.py", kEchoServer);
  McpServerConfig server;
  server.name = "echo";
  server.command = "python3";
  server.args = {(work_ / "echo_server.py").string()};
  ASSERT_TRUE(save_mcp_config(work_.path(), {server}));
  ASSERT_TRUE(trust_mcp_server(work_.path(), server));

  ViewContribution view;
  view.id = "search";
  ViewForm form;
  // The id has spaces while the stored key and the placeholder use plain `q`, so form ids must be
  // trimmed before they are matched.
  form.id = " q ";
  view.blocks.push_back(form);
  ViewTable table;
  table.title = "Hits";
  table.source = "mcp.result";
  table.refresh = ViewRefresh::Manual;
  // `{q}` names a form in this view and is replaced by its text. `{unknown}` names none and has to
  // reach the server unchanged, which the echoed subtitle shows.
  table.mcp = McpBinding{"echo", "find", Json{{"query", "{q}"}, {"fixed", "{unknown}"}}};
  view.blocks.push_back(table);
  const LoadedExtension ext =
      extension_with("p", ExtensionScope::Project, work_ / ".mossvane/extensions/p", view);
  // Must be set before the load: the queued request carries arguments that are already filled, so
  // text typed later would not reach this call.
  state_.form_inputs[form_input_key("p", "search", "q")] = "login bug";

  load_view_bindings(state_, ext, ext.manifest.views[0], work_.path(), false);
  EXPECT_TRUE(state_.binding_queue.empty());  // manual: only a refresh loads it
  load_view_bindings(state_, ext, ext.manifest.views[0], work_.path(), true);
  const McpResultEntry* hits = poll_until_stored(new_ext_table_state("p", "search", table));
  ASSERT_TRUE(hits);
  ASSERT_FALSE(hits->error) << *hits->error;
  ASSERT_EQ(hits->items.size(), 1u);
  EXPECT_EQ(hits->items[0].title, "asked: login bug");
  EXPECT_EQ(hits->items[0].subtitle, "{unknown}");
}

// Plays out a race in a fixed order: a call is started and held back, the workspace changes, and
// only then does the held job run and answer.
TEST_F(ExtensionBindings, AWorkspaceSwitchDropsTheCacheAndTheLateAnswer) {
  const fs::path dir = work_ / "ext";
  fs::create_directories(dir);
  std::ofstream(dir / "fixture.json") << R"([{"title": "old workspace"}])";
  ViewContribution view;
  view.id = "v";
  view.lists = {bound_list("L", "fixture", "t"), bound_list("M", "fixture", "t")};
  const LoadedExtension ext = extension_with("e", ExtensionScope::Global, dir, view);
  follow_extension_workspace(state_, work_.path());
  // Planted after the first follow, which itself counts as a change of workspace and would drop
  // it. Its key belongs to neither list, so it does not keep them from loading.
  state_.results[ExtBlockState{"e", "v", "card:kept"}] = McpResultEntry{};

  load_view_bindings(state_, ext, ext.manifest.views[0], work_.path(), false);
  // The first call starts; its worker answers while the switch happens.
  std::optional<std::string> notice;
  std::vector<std::function<void()>> held;
  ExtCallServices holding;
  // Keeps the job instead of running it, and returns true so that the call counts as started.
  holding.spawn = [&](std::function<void()> job) {
    held.push_back(std::move(job));
    return true;
  };
  start_next_extension_mcp_call(state_, holding);
  // Two calls were queued but only one job was handed out, because calls run one at a time.
  ASSERT_EQ(held.size(), 1u);
  // A copy of the shared pointer, so the flag can still be read after the switch, whatever the
  // state then does with its own.
  std::shared_ptr<std::atomic<bool>> cancel = state_.binding_cancel;
  ASSERT_TRUE(cancel);

  testing::TempDir other;
  follow_extension_workspace(state_, other.path());
  EXPECT_TRUE(cancel->load());
  EXPECT_TRUE(state_.results.empty());
  EXPECT_TRUE(state_.binding_queue.empty());
  EXPECT_FALSE(state_.running_binding);
  // Runs on the test's thread. "fixture.json" exists and is valid, so there is a real result to
  // ignore; an empty cache below is not due to a failed read.
  held.front()();  // the late answer
  // Several frames give a late answer the chance to be stored. The queue is empty, so no new job
  // is handed to `holding`.
  for (int frame = 0; frame < 3; ++frame) apply_extension_mcp(state_, holding, notice);
  EXPECT_TRUE(state_.results.empty());
}

TEST(ExtensionActionTexts, NoticesOfCallsAndFixtureClicks) {
  // The server name is shown as the action wrote it, not trimmed, hence the two spaces after
  // "filled" and the one before the slash.
  EXPECT_EQ(fixture_row_click_notice(" Fixture ", "t", Json::object()), "Row click filled  Fixture /t: {}");
  // One character in two UTF-8 bytes. The 801 characters below take 1602 bytes, so a limit counted
  // in bytes would cut after 400 characters and fail the test.
  const std::string e_acute = "\xC3\xA9";
  std::string long_text;
  for (int i = 0; i < 801; ++i) long_text += e_acute;
  std::string shown;
  for (int i = 0; i < 800; ++i) shown += e_acute;
  EXPECT_EQ(action_result_notice("  " + long_text + "\n"), shown + "\u2026");
  // Exactly 800 characters is still within the limit: nothing is cut and no ellipsis is added.
  EXPECT_EQ(action_result_notice(shown), shown);
  EXPECT_EQ(ext_action_hint(ExtAction(FocusMissionAction{"x"})), "Open on the board");
  EXPECT_EQ(ext_action_hint(ExtAction(RefreshViewAction{})), "Refresh");
}

TEST(ExtensionLayout, GridsAndTableColumns) {
  // Two columns share the width less a gap of 8: (400 - 8) / 2 = 196, and for 1000 it is 496. Just
  // under 400 the single column takes the full width.
  EXPECT_FLOAT_EQ(ext_grid_column_width(400.0f), 196.0f);
  EXPECT_FLOAT_EQ(ext_grid_column_width(399.9f), 399.9f);
  EXPECT_FLOAT_EQ(ext_grid_column_width(1000.0f), 496.0f);
  // An equal share would be (200 - 8) / 5 = 38.4, which is raised to the minimum of 48. With 808
  // and four columns the share is 800 / 4 = 200.
  EXPECT_FLOAT_EQ(ext_table_column_width(200.0f, 5), 48.0f);
  EXPECT_FLOAT_EQ(ext_table_column_width(808.0f, 4), 200.0f);
}

TEST(ExtensionRows, SourcesStatesAndFilledActions) {
  ExtDataContext data;
  for (const char* path : {"a.txt", "b.txt", "c.txt"})
    data.changed_files.push_back(changed_file_item(ChangedFileKind::Modified, path));
  ViewList changes;
  changes.title = "Changes";
  changes.source = " git.changes ";
  const ExtListRows changed = ext_list_rows(changes, data, nullptr, "e", "v");
  ASSERT_EQ(changed.rows.size(), 3u);
  // A changed file's row gets an action that opens its own path, although the list declares none.
  EXPECT_EQ(changed.rows[1].action, ExtAction(OpenPathAction{"b.txt"}));

  // The list's own action wins over a row's, filled from that row.
  ViewList links;
  // Three items give two rows, since the one with a blank title is dropped. Alpha's own command
  // must lose to the list's action; rows are only built here, so no command runs.
  links.items = {ViewListItem{"Alpha", "", "", "", RunCommandAction{"rm -rf /"}},
                 ViewListItem{" ", "", "", "", {}}, ViewListItem{"Beta", "", "", "", {}}};
  links.action = OpenUrlAction{"https://x.invalid/{title}"};
  const ExtListRows linked = ext_list_rows(links, data, nullptr, "e", "v");
  ASSERT_EQ(linked.rows.size(), 2u);
  EXPECT_EQ(linked.rows[0].action, ExtAction(OpenUrlAction{"https://x.invalid/Alpha"}));
  EXPECT_EQ(linked.rows[1].action, ExtAction(OpenUrlAction{"https://x.invalid/Beta"}));

  // A bound list: loading without a store or an entry, then every stored row.
  ViewList bound = bound_list("Issues", "gh", "list");
  bound.empty = "No issues";
  EXPECT_EQ(ext_list_rows(bound, data, nullptr, "e", "v").state, ExtRowsState::Loading);
  McpResultCache cache;
  EXPECT_EQ(ext_list_rows(bound, data, &cache, "e", "v").state, ExtRowsState::Loading);
  // An entry with neither items nor an error means the call succeeded and returned nothing. That
  // is Loaded, not Loading, so the block's own text for no rows is shown.
  cache[new_ext_list_state("e", "v", bound)] = McpResultEntry{};
  const ExtListRows none = ext_list_rows(bound, data, &cache, "e", "v");
  EXPECT_EQ(none.state, ExtRowsState::Loaded);
  EXPECT_EQ(ext_no_rows_text(none.state, none.error, bound.empty, data), "No issues");
  // A text of spaces counts as not given, so the general wording takes its place.
  EXPECT_EQ(ext_no_rows_text(none.state, none.error, "  ", data), "Nothing here");
  EXPECT_EQ(ext_no_rows_text(ExtRowsState::Loading, "", "x", data), "Loading\u2026");
  McpResultEntry forty;
  for (int i = 0; i < 40; ++i)
    forty.items.push_back(MappedItem{"row " + std::to_string(i), "", "", "", {}, {}, {}});
  cache[new_ext_list_state("e", "v", bound)] = forty;
  // All 40 rows come back: the list does not shorten what the store holds.
  EXPECT_EQ(ext_list_rows(bound, data, &cache, "e", "v").rows.size(), 40u);

  // Literal table cells in their JSON text; the row action filled from them.
  ViewTable table;
  // The second column leaves its first field blank and is found by the other one, so its cell
  // appears under `n`. The last column has no value in the row and must still yield an empty cell.
  table.columns = {ViewTableColumn{"s", ""}, ViewTableColumn{"", "n"},   ViewTableColumn{"b", ""},
                   ViewTableColumn{"z", ""}, ViewTableColumn{"arr", ""}, ViewTableColumn{"missing", ""}};
  ViewTableRow row;
  // Strings lose their quotes, numbers and booleans keep their JSON spelling, null becomes empty
  // and an array becomes compact JSON.
  row.cell_values = {{"s", Json("text")},
                     {"n", Json(2.5)},
                     {"b", Json(false)},
                     {"z", Json()},
                     {"arr", Json::array({1, "x"})}};
  // Filled from the converted cell texts, not the raw values: `s` gives "text" and the boolean `b`
  // gives "false", so the id becomes "text-false".
  row.action = FocusMissionAction{"{s}-{b}"};
  table.items = {row};
  const ExtTableRows literal = ext_table_rows(table, nullptr, "e", "v");
  ASSERT_EQ(literal.rows.size(), 1u);
  EXPECT_EQ(
      literal.rows[0].cells,
      (ValueMap{
          {"s", "text"}, {"n", "2.5"}, {"b", "false"}, {"z", ""}, {"arr", "[1,\"x\"]"}, {"missing", ""}}));
  EXPECT_EQ(literal.rows[0].action, ExtAction(FocusMissionAction{"text-false"}));
}

TEST(ExtensionIcons, NamesMapToTheirGlyphs) {
  struct Row {
    const char* name;
    char32_t glyph;
  };
  // Names are trimmed and matched without regard to case, but an underscore is not a hyphen:
  // `chart-bar` has its glyph while `chart_bar` gets 0xE596, the fallback for unknown and empty
  // names.
  const std::vector<Row> rows = {{"  GIT-BRANCH ", 0xE278}, {"OK", 0xE184},        {"", 0xE596},
                                 {"nope", 0xE596},          {"chart_bar", 0xE596}, {"chart-bar", 0xE150},
                                 {"puzzle_piece", 0xE596},  {"heartbeat", 0xE2AC}, {"compass", 0xE1C8},
                                 {"Chevron-Right", 0xE13A}, {"memory", 0xE74E},    {"globe", 0xE288},
                                 {"flag-banner", 0xE244},   {"clock", 0xE19A},     {"robot", 0xE762},
                                 {"sparkle", 0xE6A2},       {"lightning", 0xE2DE}, {"circle", 0xE18A},
                                 {"folder", 0xE256},        {"warn", 0xE4E0}};
  for (const Row& row : rows) EXPECT_EQ(dockable_icon_glyph(row.name), row.glyph) << row.name;
}

TEST(ExtensionIcons, TonesFallBackToTheAccent) {
  ChromeColours colours{};
  // Stroke and fill get different colours so that the checks can tell which of the two served as
  // the accent.
  colours.selection_stroke = rgb(1, 2, 3);
  colours.selection_fill = rgb(9, 9, 9);
  EXPECT_EQ(extension_tone_color(colours, "Warning "), rgb(216, 162, 0));
  EXPECT_EQ(extension_tone_color(colours, "ERR"), rgb(208, 87, 87));
  EXPECT_EQ(extension_tone_color(colours, "purple"), rgb(157, 140, 255));
  EXPECT_EQ(extension_tone_color(colours, "link"), rgb(90, 209, 230));
  EXPECT_EQ(extension_tone_color(colours, "ok"), rgb(57, 217, 138));
  EXPECT_EQ(extension_tone_color(colours, "orange"), rgb(1, 2, 3));
  EXPECT_EQ(extension_tone_color(colours, ""), rgb(1, 2, 3));
  // Only the alpha changes. A fully transparent stroke would make the accent invisible, so the
  // same unknown tone now gives the fill, 9, 9, 9.
  colours.selection_stroke.a = 0;
  EXPECT_EQ(extension_tone_color(colours, "orange"), rgb(9, 9, 9));
}

TEST(ExtensionStatusChips, GitSourcesAndDisabledExtensionsAreLeftOut) {
  std::vector<LoadedExtension> extensions;
  const auto add = [&](const std::string& id, const std::string& source, const std::string& text) {
    LoadedExtension e;
    e.manifest.id = id;
    e.manifest.name = "Name " + id;
    StatusBarContribution item;
    item.source = source;
    item.text = text;
    item.icon = "flag";
    e.manifest.status_bar = item;
    extensions.push_back(std::move(e));
  };
  for (const char* git : {"git.dirty", " git.ahead", "git.branch ", "git.status", "git.behind"})
    add(git, git, "x");
  // With no text of its own, this item's label must come from its source: the counts of open and
  // blocked missions.
  add("missions", "missions.summary", "");
  add("off", "missions.open", "");
  // The reverse case: no source, only a text whose placeholder is filled from the data.
  add("plain", "", "Hello {workspace.name}");
  ExtensionViewsState none;
  ExtDataContext data;
  data.workspace_name = "demo";
  // Two default missions, neither of them blocked, give the "2 open" and "0 blocked" in the
  // expected label.
  data.open_missions.resize(2);
  const std::vector<ExtStatusChip> chips = collect_extension_status_chips(extensions, {"off"}, data);
  ASSERT_EQ(chips.size(), 2u);
  EXPECT_EQ(chips[0].extension_id, "missions");
  // The first three bytes are U+E244 in UTF-8, the glyph for the icon `flag`, followed by a space
  // and the text. The later pair of bytes is a middle dot.
  EXPECT_EQ(chips[0].label, "\xEE\x89\x84 2 open \xC2\xB7 0 blocked");
  EXPECT_EQ(chips[1].label, "\xEE\x89\x84 Hello demo");
  // This extension has no views and its chip no action, so there is nothing for a click to open.
  EXPECT_FALSE(chips[1].first_view);
}

}  // namespace
}  // namespace mossvane
