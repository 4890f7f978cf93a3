// The host's half of the extension views over a real application record:
// the data snapshot from the git status and the board's missions, each
// action kind with its refusals, the consent before an untrusted project
// command runs (with the real per-user trust record), refreshes, and an
// invoke-mcp call carried through the pump's step to a python3 stdio server.
#include "main/hosts/extension_views_host.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "extensions/agent_tools.hpp"
#include "extensions/data_context.hpp"
#include "main/start/services_test_support.hpp"
#include "mcp/config.hpp"
#include "mcp/mcp_client.hpp"
#include "mcp/trust.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// Each test drives one application record through the public functions and the installed hooks,
// and reads the outcome from its state. No terminal or editor is attached: commands stay in their
// request slot and opened files are collected in `opened_`.
class ExtensionViewsHost : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.settings = std::make_shared<SettingsStore>(Settings{}, [](const Settings&) {});
    // Installs the real hooks; the editor's is then replaced by a recorder, so opening a file
    // leaves only its path.
    install_extension_views_host(app_);
    app_.pump_hooks.open_file_in_editor = [this](App&, const SidebarFileOpen& open) {
      opened_.push_back(open.path);
    };
  }
  void TearDown() override {
    // Jobs come first, because they may still use the application's queue and waker, which go with
    // the fixture's members.
    testing::stop_jobs(app_);
    shutdown_mcp_clients();
  }

  // The reference leads into a vector, so another call may invalidate it; tests that keep it add
  // no further extension.
  LoadedExtension& add_extension(const std::string& id, ExtensionScope scope) {
    LoadedExtension e;
    e.manifest.id = id;
    e.manifest.name = "Kit " + id;
    e.scope = scope;
    e.dir = work_ / ".mossvane/extensions" / id;
    // A fixed digest takes the place of hashing a manifest, so a test can imitate an edit by
    // changing this string.
    e.manifest_sha256 = std::string(64, 'a');
    // The folder has to exist for tests that put a fixture.json into it.
    fs::create_directories(e.dir);
    app_.extension_list.extensions.push_back(std::move(e));
    return app_.extension_list.extensions.back();
  }

  void open_workspace() { app_.workspace_view.workspace_path = work_.path(); }

  // The order of these members matters: the directory must exist before the variable points to it,
  // and the variable must be set before the application is built. This keeps the trust records
  // written here out of the operator's own configuration.
  testing::TempDir config_;
  testing::ScopedEnv config_home_{"XDG_CONFIG_HOME", config_.path().c_str()};
  testing::TempDir work_;
  App app_;
  std::vector<fs::path> opened_;
};

// Feeds more entries than the lists take, then compares the capped lists with the counts.
TEST_F(ExtensionViewsHost, TheSnapshotCapsItsListsButCountsEverything) {
  auto status = std::make_shared<GitStatusSnapshot>();
  status->branch = "main";
  // 40 conflicts alone overfill the 24 rows, so the staged file below must be missing from the
  // list but present in the count: 40 + 1 = 41.
  for (int i = 0; i < 40; ++i) status->conflicted.push_back(GitStatusEntry{"c" + std::to_string(i) + ".txt"});
  status->staged.push_back(GitStatusEntry{"staged.txt"});
  status->ahead = 2;
  app_.workspace_view.scm.status = status;
  open_workspace();
  for (int i = 0; i < 30; ++i) {
    Quest q;
    q.id = "qst_" + std::to_string(i);
    q.name = "Mission " + std::to_string(i);
    q.status = QuestStatus::Active;
    // A blank next action does not count, so the subtitle comes from the description: its first
    // line, trimmed to "Fix login".
    q.next_action = "  ";
    q.description = i == 0 ? "  Fix login  \nDetails" : "";
    app_.board.missions.push_back(q);
  }
  Quest done;
  done.status = QuestStatus::Completed;
  app_.board.missions.push_back(done);
  Quest failed;
  // Raises the total to 30 + 1 + 1 = 32 without adding to the open, blocked or done values.
  failed.status = QuestStatus::Failed;
  app_.board.missions.push_back(failed);

  const ExtDataContext data = build_ext_data_context(app_);
  EXPECT_EQ(data.workspace_name, work_.path().filename().string());
  EXPECT_EQ(data.changed_files.size(), 24u);
  for (const ViewListItem& row : data.changed_files) EXPECT_EQ(row.subtitle, "conflict");
  EXPECT_EQ(ext_data_value_text(data, "git.dirty", ""), "41");
  EXPECT_EQ(ext_data_value_text(data, "git.status", ""), "main \u00b7 41 dirty");
  // The open value follows the capped list, 24 of the 30 active missions, unlike the total below.
  EXPECT_EQ(ext_data_value_text(data, "missions.open", ""), "24");
  EXPECT_EQ(ext_data_value_text(data, "missions.blocked", ""), "0");
  EXPECT_EQ(ext_data_value_text(data, "missions.summary", ""), "24 open \u00b7 0 blocked");
  EXPECT_EQ(ext_data_value_text(data, "missions.total", ""), "32");
  EXPECT_EQ(ext_data_value_text(data, "missions.done", ""), "1");
  EXPECT_EQ(data.open_missions.front().subtitle, "Fix login");
  EXPECT_EQ(data.open_missions.front().action, ExtAction(FocusMissionAction{"qst_0"}));

  // Dropping the workspace view takes the name and the git status with it, so both fall back to
  // their defaults.
  app_.workspace_view = WorkspaceView{};
  const ExtDataContext none = build_ext_data_context(app_);
  EXPECT_EQ(none.workspace_name, "");
  EXPECT_EQ(none.git_dirty, 0u);
}

// Each refused row passes the checks before the one it is meant to hit, so a changed order shows
// up as a different notice.
TEST_F(ExtensionViewsHost, RefusalsOfInvokeMcpAndRunCommandComeInTheirOrder) {
  add_extension("global", ExtensionScope::Global);
  add_extension("project", ExtensionScope::Project);
  const InvokeMcpAction call{"srv", "tool", Json()};
  struct Row {
    std::string extension;
    bool workspace;
    ExtAction action;
    std::string notice;
  };
  // The fixture row has neither a project extension nor a workspace and is still answered. Its
  // server matches despite blanks and capitals, yet the notice repeats it as written, hence the
  // two spaces after "filled".
  const std::vector<Row> rows = {
      {"global", true, call, "invoke-mcp is only allowed from project extensions (.mossvane/extensions)."},
      {"gone", true, call, "invoke-mcp is only allowed from project extensions (.mossvane/extensions)."},
      {"project", false, call, "Open a workspace before calling MCP from an extension."},
      {"project", true, InvokeMcpAction{" ", "tool", Json()}, "invoke-mcp needs a server and tool name."},
      {"global", false, InvokeMcpAction{" Fixture ", "pick", Json()}, "Row click filled  Fixture /pick: {}"},
      {"global", true, RunCommandAction{"make"},
       "Run command is only allowed from project extensions (.mossvane/extensions)."},
      {"gone", true, RunCommandAction{"make"},
       "Run command is only allowed from project extensions (.mossvane/extensions)."},
  };
  for (const Row& row : rows) {
    // Cleared for each row, so a notice left by the row before cannot satisfy the check.
    app_.hub.status_message.reset();
    app_.workspace_view.workspace_path = row.workspace ? std::optional<fs::path>(work_.path()) : std::nullopt;
    run_extension_action(app_, row.action, row.extension, std::nullopt);
    EXPECT_EQ(app_.hub.status_message, row.notice);
    EXPECT_FALSE(app_.extension_views.pending_action_call);
    EXPECT_FALSE(app_.hub.terminal_command_requests[1]);
  }
  open_workspace();
  // All conditions are met now, so the call is stored, with its null arguments turned into {}. No
  // pump step runs in between, so the second click finds it still pending and is refused.
  run_extension_action(app_, call, "project", std::nullopt);
  ASSERT_TRUE(app_.extension_views.pending_action_call);
  EXPECT_EQ(app_.extension_views.pending_action_call->arguments, Json::object());
  run_extension_action(app_, call, "project", std::nullopt);
  EXPECT_EQ(app_.hub.status_message, "An extension MCP call is already running.");
}

TEST_F(ExtensionViewsHost, PathsOpenInTheEditorRelativeToTheWorkspaceWhenThereIsOne) {
  add_extension("p", ExtensionScope::Project);
  // The same relative path is opened without and with a workspace: first it stays as written, then
  // it is joined to the root.
  run_extension_action(app_, OpenPathAction{"docs/a.md"}, "p", std::nullopt);
  open_workspace();
  run_extension_action(app_, OpenPathAction{"docs/a.md"}, "p", std::nullopt);
  run_extension_action(app_, OpenPathAction{"/etc/hosts"}, "p", std::nullopt);
  // A program is never handed to the desktop: the editor shows it.
  run_extension_action(app_, OpenPathAction{"tool.exe"}, "p", std::nullopt);
  // The four paths appear in the order of the clicks, so a file given to the desktop instead would
  // leave a gap.
  EXPECT_EQ(opened_,
            (std::vector<fs::path>{"docs/a.md", work_ / "docs/a.md", "/etc/hosts", work_ / "tool.exe"}));
  EXPECT_EQ(app_.main_view, MainView::Editor);
}

// The selected view is set again before the second action, since the first has already cleared it.
TEST_F(ExtensionViewsHost, PanelsAndMissionsLeaveTheExtensionView) {
  add_extension("p", ExtensionScope::Project);
  app_.frame.strip.selected_view = ExtensionViewId{"p", "v"};
  run_extension_action(app_, ShowPanelAction{"memory"}, "p", "v");
  EXPECT_FALSE(app_.frame.strip.selected_view);
  EXPECT_EQ(app_.sidebar_tab, SidebarTab::Memory);

  app_.frame.strip.selected_view = ExtensionViewId{"p", "v"};
  std::vector<std::pair<bool, std::string>> focused;
  // With the hook set, the host must pass the mission on and not change the board itself.
  app_.pump_hooks.focus_board = [&](App&, bool mission, const std::string& id) {
    focused.emplace_back(mission, id);
  };
  run_extension_action(app_, FocusMissionAction{"qst_7"}, "p", "v");
  EXPECT_FALSE(app_.frame.strip.selected_view);
  EXPECT_EQ(app_.sidebar_tab, SidebarTab::Missions);
  EXPECT_EQ(app_.main_view, MainView::MissionBoard);
  EXPECT_EQ(app_.settings->snapshot()->tab, SidebarTab::Missions);
  EXPECT_EQ(focused, (std::vector<std::pair<bool, std::string>>{{true, "qst_7"}}));
}

// Takes the three answers in turn and checks after each what was queued and what the next click
// does.
TEST_F(ExtensionViewsHost, AnUntrustedCommandWaitsForConsentAndTrustLetsTheNextOneRun) {
  open_workspace();
  const LoadedExtension& ext = add_extension("kit", ExtensionScope::Project);
  run_extension_action(app_, RunCommandAction{"  touch ran.txt  "}, "kit", "v");
  // The message that lowers the flag also stores the question, so once the wait ends the
  // confirmation can be read.
  ASSERT_TRUE(testing::drain_until(app_, [&] { return !app_.extension_views.trust_check_running; }));
  ASSERT_TRUE(app_.extension_views.confirmation);
  EXPECT_EQ(app_.extension_views.confirmation->command, "touch ran.txt");
  EXPECT_EQ(app_.extension_views.confirmation->extension_name, "Kit kit");
  EXPECT_EQ(app_.extension_views.confirmation->folder, ext.dir);
  EXPECT_FALSE(app_.hub.terminal_command_requests[1]);

  answer_run_command(app_, RunCommandAnswer::Cancel);
  EXPECT_FALSE(app_.extension_views.confirmation);
  EXPECT_FALSE(app_.hub.terminal_command_requests[1]);

  // Cancelling recorded nothing, so the same command has to ask again.
  run_extension_action(app_, RunCommandAction{"touch ran.txt"}, "kit", "v");
  ASSERT_TRUE(testing::drain_until(app_, [&] { return app_.extension_views.confirmation.has_value(); }));
  answer_run_command(app_, RunCommandAnswer::RunOnce);
  EXPECT_EQ(app_.hub.terminal_command_requests[1], "touch ran.txt");
  // Emptied by hand, as nothing takes the command here; otherwise the check after the next answer
  // could pass on the old value.
  app_.hub.terminal_command_requests[1].reset();
  // Running once must leave no record, which is why the next click still asks.
  EXPECT_FALSE(extension_folder_trusted(work_.path(), ext.dir, ext.manifest_sha256));

  run_extension_action(app_, RunCommandAction{"touch ran.txt"}, "kit", "v");
  ASSERT_TRUE(testing::drain_until(app_, [&] { return app_.extension_views.confirmation.has_value(); }));
  answer_run_command(app_, RunCommandAnswer::Trust);
  EXPECT_EQ(app_.hub.terminal_command_requests[1], "touch ran.txt");
  app_.hub.terminal_command_requests[1].reset();
  // The command was queued at once, but the record is written by a job, so it has to be waited
  // for.
  ASSERT_TRUE(testing::drain_until(
      app_, [&] { return extension_folder_trusted(work_.path(), ext.dir, ext.manifest_sha256); }));

  // Trusted: the next click queues the command with no question; an edited
  // manifest asks again.
  run_extension_action(app_, RunCommandAction{"echo again"}, "kit", "v");
  ASSERT_TRUE(testing::drain_until(app_, [&] { return !app_.extension_views.trust_check_running; }));
  EXPECT_EQ(app_.hub.terminal_command_requests[1], "echo again");
  EXPECT_FALSE(app_.extension_views.confirmation);
  // The record is tied to the manifest's digest, so a new digest makes the same folder unknown
  // again.
  app_.extension_list.extensions.back().manifest_sha256 = std::string(64, 'b');
  run_extension_action(app_, RunCommandAction{"echo edited"}, "kit", "v");
  ASSERT_TRUE(testing::drain_until(app_, [&] { return !app_.extension_views.trust_check_running; }));
  ASSERT_TRUE(app_.extension_views.confirmation);
  EXPECT_EQ(app_.extension_views.confirmation->command, "echo edited");
}

// No workspace is opened: the extension is global and its server is a fixture.
TEST_F(ExtensionViewsHost, RefreshViewReloadsManualBindingsOfTheActiveViewOrEveryView) {
  LoadedExtension& ext = add_extension("g", ExtensionScope::Global);
  for (const char* id : {"one", "two"}) {
    ViewContribution view;
    view.id = id;
    view.title = id;
    ViewList list;
    list.title = "Manual";
    list.source = "mcp.result";
    // The binding asks for no automatic loading, so the unforced load below must leave the queue
    // empty and only a refresh fills it.
    list.mcp = McpBinding{"fixture", "t", Json()};
    view.lists.push_back(list);
    ext.manifest.views.push_back(view);
  }
  std::ofstream(ext.dir / "fixture.json") << R"([{"title": "row"}])";
  load_mcp_result_fixture(app_, "g", "one", false);
  EXPECT_TRUE(app_.extension_views.binding_queue.empty());

  // Returns the queued view ids and empties the queue, so each check sees only the requests of its
  // own refresh.
  const auto queued = [&] {
    std::vector<std::string> out;
    for (const ExtMcpRequest& r : app_.extension_views.binding_queue) out.push_back(r.key.view_id);
    app_.extension_views.binding_queue.clear();
    return out;
  };
  // The three calls cover the choice of target: a named view, then the selected one, then every
  // view in manifest order.
  run_extension_action(app_, RefreshViewAction{}, "g", std::string("two"));
  EXPECT_EQ(queued(), std::vector<std::string>{"two"});
  app_.frame.strip.selected_view = ExtensionViewId{"g", "one"};
  run_extension_action(app_, RefreshViewAction{}, "g", std::nullopt);
  EXPECT_EQ(queued(), std::vector<std::string>{"one"});
  app_.frame.strip.selected_view.reset();
  run_extension_action(app_, RefreshViewAction{}, "g", std::nullopt);
  EXPECT_EQ(queued(), (std::vector<std::string>{"one", "two"}));

  // Loaded through the pump's step, the entry is replaced by a refresh even
  // when it exists.
  run_extension_action(app_, RefreshViewAction{}, "g", std::string("one"));
  // Results are stored under the view and its list, so the key is built from the same list that
  // was queued.
  const ExtBlockState key = new_ext_list_state("g", "one", ext.manifest.views[0].lists[0]);
  ASSERT_TRUE(testing::drain_until(app_, [&] {
    // One step starts the call and a later one collects its result, so the hook runs on every
    // poll.
    app_.pump_hooks.extension_mcp(app_);
    return app_.extension_views.results.contains(key);
  }));
  EXPECT_EQ(app_.extension_views.results[key].summary, "row");
}

TEST_F(ExtensionViewsHost, AnInvokedToolAnswersOnTheNoticeLineThroughThePump) {
  // The script answers one JSON message per line and skips those without an id, which expect no
  // reply. Any method other than the two named ones is treated as the tool call, and its text is
  // padded with blanks to show that the notice is trimmed.
  work_.write("answer.py", R"PY(
import json, sys
for line in sys.stdin:
    msg = json.loads(line)
    if "id" not in msg:
        continue
    if msg["method"] == "initialize":
        result = {"protocolVersion": "2024-11-05", "capabilities": {"tools": {}}, "serverInfo": {"name": "a", "version": "1"}}
    elif msg["method"] == "tools/list":
        result = {"tools": [{"name": "greet", "inputSchema": {"type": "object"}}]}
    else:
        result = {"content": [{"type": "text", "text": "  hello " + msg["params"]["arguments"]["who"] + "  "}]}
    print(json.dumps({"jsonrpc": "2.0", "id": msg["id"], "result": result}), flush=True)
)PY");
  McpServerConfig server;
  server.name = "answer";
  server.command = "python3";
  server.args = {(work_ / "answer.py").string()};
  // The server has to be both configured and trusted for this workspace before the call is made.
  ASSERT_TRUE(save_mcp_config(work_.path(), {server}));
  ASSERT_TRUE(trust_mcp_server(work_.path(), server));
  open_workspace();
  add_extension("p", ExtensionScope::Project);

  run_extension_action(app_, InvokeMcpAction{"answer", "greet", Json{{"who", "operator"}}}, "p", "v");
  // The action only stored the call; this step starts it and sets the "Calling" notice.
  app_.pump_hooks.extension_mcp(app_);
  EXPECT_EQ(app_.hub.status_message, "Calling answer/greet\u2026");
  ASSERT_TRUE(testing::drain_until(app_, [&] {
    app_.pump_hooks.extension_mcp(app_);
    // The reply is held until the answer has been applied, so its absence marks the end of the
    // call.
    return !app_.extension_views.action_reply;
  }));
  EXPECT_EQ(app_.hub.status_message, "hello operator");
}

TEST_F(ExtensionViewsHost, PaletteCommandsRunTheirActionAndAGoneViewCloses) {
  LoadedExtension& ext = add_extension("kit", ExtensionScope::Global);
  ViewContribution view;
  view.id = "main";
  view.title = "Main";
  ext.manifest.views.push_back(view);
  PaletteAction command;
  command.kind = PaletteAction::Kind::ExtensionCommand;
  command.id = "kit";
  // A fixture server answers with a notice at once, so the command can be checked without a pump
  // step or a workspace.
  command.extension_action = InvokeMcpAction{"fixture", "pick", Json{{"n", 1}}};
  app_.draw_hooks.run_owned_palette_action(app_, command);
  EXPECT_EQ(app_.hub.status_message, "Row click filled fixture/pick: {\"n\":1}");

  const std::vector<RailExtensionView> rail = app_.draw_hooks.enabled_extension_views(app_);
  ASSERT_EQ(rail.size(), 1u);
  EXPECT_EQ(rail[0].title, "Main");
  // Blanks and capitals in an icon's name must not matter.
  EXPECT_EQ(app_.draw_hooks.dockable_icon_glyph(" Bolt "), char32_t{0xE2DE});
  app_.frame.strip.selected_view = ExtensionViewId{"kit", "main"};
  // First run with the view present, to show that the check keeps a valid selection; after
  // disabling the extension the same call must clear it.
  app_.logic_hooks.clear_stale_extension_view(app_);
  EXPECT_TRUE(app_.frame.strip.selected_view);
  app_.settings->update([](Settings& s) { s.disabled_extensions = {"kit"}; });
  app_.logic_hooks.clear_stale_extension_view(app_);
  EXPECT_FALSE(app_.frame.strip.selected_view);
}

}  // namespace
}  // namespace mossvane
