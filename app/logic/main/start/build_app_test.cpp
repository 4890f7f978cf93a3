/*
 * Exercises the construction of the application object and the smaller rules behind it, against a
 * sandboxed configuration folder and secret store. A test that builds an app creates its sandbox
 * first and writes the files the start should find, because the construction reads them there and
 * then. The result is checked through the settings snapshot, the agent panel, the theme or the
 * files on disk. Work the construction leaves for later is driven by hand: `app_logic` stands for
 * the window's logic pass, `agent_drain` takes the panel's results, and the message queue is
 * emptied by a loop. Rules that need no app are tested as tables of rows, with the row's name in
 * the failure trace.
 */
#include "main/start/build_app.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "agent_panel/drain.hpp"
#include "base/json.hpp"
#include "brain/open_jobs.hpp"
#include "config_sandbox.hpp"
#include "eventually.hpp"
#include "main/frame/frame_logic.hpp"
#include "main/frame/job_results.hpp"
#include "main/workspace/workspace_file_jobs.hpp"
#include "mcp/config.hpp"
#include "mcp/mcp_client.hpp"
#include "mcp/trust.hpp"
#include "mcp_peers.hpp"
#include "secrets/secrets.hpp"
#include "settings/settings.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// Options that keep a build away from the machine it runs on: no tone player, an environment in
// which no variable is set, and a folder that is chosen but not opened. The starters for the MCP
// server and the phone companion stay null, so neither runs. A test changes single fields
// afterwards for the part it is about.
AppBuildOptions quiet_options(std::vector<std::string> args = {}) {
  AppBuildOptions options;
  options.args = std::move(args);
  options.open_audio = [] { return std::unique_ptr<TonePlayer>(); };
  options.env = [](const char*) { return std::optional<std::string>(); };
  // "/" never opens by itself, so with no folder argument and no last workspace the app has none,
  // whatever folder the test program was started from.
  options.current_dir = [] { return std::optional<fs::path>("/"); };
  options.open_workspace = false;
  return options;
}

// Reads the saved file, not the settings in memory, so a change that is still pending does not
// show here.
Json settings_file(const testing::ConfigSandbox& sandbox) {
  return Json::parse(sandbox.tmp().read("xdg/mossvane/settings.json"));
}

// Checks the written form: 36 characters, hyphens at 8, 13, 18 and 23, the version digit 4 at
// index 14, and lower-case hexadecimal digits, so a UUID in capitals does not pass.
bool is_uuid_v4(const std::string& s) {
  // The length is compared first; a shorter string, such as an empty room, returns before any of
  // the fixed positions is indexed.
  if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-' || s[14] != '4')
    return false;
  for (char c : s) {
    if (c != '-' && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The construction (the splash's wait) never touches the secret store: a
// first start makes no relay key (a keyring prompt would hold the splash),
// and a stored key arrives from a job once the window's first logic pass
// has run.
TEST(BuildApp, AFirstStartFillsTheRoomAndVersionAndLeavesTheSecretStoreAlone) {
  testing::ConfigSandbox sandbox;
  auto app = build_app(quiet_options());
  const auto s = app->settings->snapshot();
  EXPECT_TRUE(is_uuid_v4(s->remote_relay_room)) << s->remote_relay_room;
  EXPECT_EQ(s->remote_relay_key, "");
  // An empty stored version becomes the running program's version, so this number and the ones
  // below must move along with the program's own.
  EXPECT_EQ(s->last_seen_version, "0.2.10");
  EXPECT_FALSE(app->whats_new);
  // Reads are counted as well as writes, because a lookup that finds nothing could already raise
  // the keyring prompt.
  EXPECT_EQ(sandbox.store().read_count(), 0u);
  EXPECT_EQ(sandbox.store().write_count(), 0u);
  EXPECT_FALSE(fs::exists(sandbox.file("account-secrets.enc")));

  // Saved: the room and version in the file; no key anywhere.
  const Json file = settings_file(sandbox);
  EXPECT_EQ(file["remote_relay_room"], s->remote_relay_room);
  EXPECT_EQ(file["last_seen_version"], "0.2.10");
  EXPECT_EQ(file["remote_relay_key"], "");

  // A second start keeps the room.
  auto again = build_app(quiet_options());
  // This build reads the file the first one saved. `fill_relay_room` replaces a blank room and
  // leaves any other alone, so an equal room shows both that it was saved and that it was kept.
  EXPECT_EQ(again->settings->snapshot()->remote_relay_room, s->remote_relay_room);
}

TEST(BuildApp, AStoredRelayKeyArrivesAfterTheFirstLogicPass) {
  testing::ConfigSandbox sandbox;
  // The key exists before the build, so the zero read count below means it was left alone, not
  // that there was nothing to find. `put` is not counted as a write, which the zero write count at
  // the end relies on.
  sandbox.store().put(kSecretService, "remote:relay-key", "stored-key");
  auto app = build_app(quiet_options());
  EXPECT_EQ(app->settings->snapshot()->remote_relay_key, "");
  EXPECT_EQ(sandbox.store().read_count(), 0u);

  // The first pass starts the job that reads the key, with the update check replaced by a no-op.
  // Further passes run during the wait because the frame applies a job's result; without them the
  // key would never reach the settings.
  app_logic(*app, 0.0, FrameLogicHooks{.start_update_check = [](App&) {}});
  (void)testing::eventually([&] { return !app->settings->snapshot()->remote_relay_key.empty(); },
                            [&] { app_logic(*app, 0.0); }, std::chrono::seconds(30));
  // The wait's own result is dropped on purpose: on a timeout this comparison fails and prints the
  // value that was there instead.
  EXPECT_EQ(app->settings->snapshot()->remote_relay_key, "stored-key");
  // Read once, never written back.
  app->settings->flush();
  EXPECT_EQ(sandbox.store().write_count(), 0u);
  // The snapshot now holds the key while the file's field stays empty: the secret lives in the
  // store and in memory, not in the settings file.
  EXPECT_EQ(settings_file(sandbox)["remote_relay_key"], "");
}

TEST(BuildApp, SettingsComeRepairedAndABlankRoomIsReplaced) {
  testing::ConfigSandbox sandbox;
  // Each value needs a different repair: 40 is above the largest chat font size and comes back as
  // 18, -5 is raised to 0, and a room of three spaces counts as blank after trimming.
  sandbox.tmp().write("xdg/mossvane/settings.json",
                      R"({"chat_font_size": 40, "terminal_dock_height": -5, "remote_relay_room": "   ",
                          "last_seen_version": "0.2.9", "onboarding_done": true})");
  auto options = quiet_options();
  // The stored 0.2.9 differs from 0.2.10 and this text has a 0.2.10 section, so the start asks for
  // the release notes. Without that section the version would simply be moved on.
  options.changelog = "# Changelog\n\n## [0.2.10] - 2026-12-17\n\n- new things\n";
  auto app = build_app(std::move(options));
  const auto s = app->settings->snapshot();
  EXPECT_EQ(s->chat_font_size, 18);
  EXPECT_EQ(s->terminal_dock_height, 0);
  EXPECT_TRUE(is_uuid_v4(s->remote_relay_room));
  EXPECT_TRUE(app->whats_new);
  EXPECT_EQ(s->last_seen_version, "0.2.9");  // kept until the notes were shown
  // Follows from `onboarding_done` in the file above.
  EXPECT_FALSE(app->show_first_run);
}

// Covers the four outcomes of the rule directly, without building an app. `save` must be true
// exactly when the stored version was changed, or the new value would be lost or the file written
// for nothing.
TEST(BuildApp, LastSeenVersionRows) {
  const std::string_view with_notes = "# Changelog\n\n## [0.2.10] - x\n\n- notes\n";
  const std::string_view without = "# Changelog\n\n## [0.2.9] - x\n\n- old\n";
  struct Row {
    const char* name;
    std::string stored;
    std::string_view changelog;
    std::string after;
    bool whats_new;
    bool save;
  };
  // With 0.2.9 stored, the changelog decides. A 0.2.10 heading gives the notice and leaves 0.2.9
  // in place, so there is nothing to save; a changelog that stops at 0.2.9 has nothing to show, so
  // 0.2.10 is stored and saved.
  const Row rows[] = {
      {"empty", "", with_notes, "0.2.10", false, true},
      {"equal", "0.2.10", with_notes, "0.2.10", false, false},
      {"other with notes", "0.2.9", with_notes, "0.2.9", true, false},
      {"other without notes", "0.2.9", without, "0.2.10", false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Settings s = default_settings();
    s.last_seen_version = row.stored;
    const LastSeenOutcome out = apply_last_seen_version(s, "0.2.10", row.changelog);
    EXPECT_EQ(s.last_seen_version, row.after);
    EXPECT_EQ(out.whats_new, row.whats_new);
    EXPECT_EQ(out.save, row.save);
  }
}

// Each row puts provider files on disk, builds an app and compares the panel. Missing or unknown
// values must fall back to the defaults in the first row, not stop the start.
TEST(BuildApp, ProviderFilesAreReadOnce) {
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    SubscriptionProvider provider;
    std::string codex_model;
    std::string copilot_model;
    ReasoningEffort effort;
    std::optional<AccountSelection> selection;
    // When not empty, this is the entire expected Grok list in order. When empty, the test asks
    // merely that the panel has some Grok models.
    std::vector<std::string> grok_first;
  };
  // The rows fix how forgiving each file is. " copilot\n" is trimmed and accepted, but "Copilot"
  // is not a known provider and gives Grok; "HIGH" is accepted in capitals, while the model
  // "GPT-5.6" falls back to "gpt-5.6-terra". A tab separates account and model in the selection.
  // The Grok list is trimmed, loses its blank entry and is sorted, so " grok-4 ", "" and "grok-3"
  // become "grok-3", "grok-4".
  const std::vector<Row> rows = {
      {"nothing on disk",
       {},
       SubscriptionProvider::Grok,
       "gpt-5.6-terra",
       "gpt-5.4",
       ReasoningEffort::Auto,
       std::nullopt,
       {}},
      {"copilot chosen",
       {{"active-provider.txt", " copilot\n"},
        {"copilot-model.txt", "claude-haiku-4.5"},
        {"reasoning-effort.txt", "HIGH"}},
       SubscriptionProvider::Copilot,
       "gpt-5.6-terra",
       "claude-haiku-4.5",
       ReasoningEffort::High,
       std::nullopt,
       {}},
      {"capital C is not copilot",
       {{"active-provider.txt", "Copilot"}, {"codex-model.txt", "GPT-5.6"}},
       SubscriptionProvider::Grok,
       "gpt-5.6-terra",
       "gpt-5.4",
       ReasoningEffort::Auto,
       std::nullopt,
       {}},
      {"codex with an account and a Grok list",
       {{"active-provider.txt", "codex"},
        {"codex-model.txt", "gpt-5.6-sol"},
        {"selected-account.txt", "acct_local\tllama3\n"},
        {"grok-models.json", R"([" grok-4 ", "", "grok-3"])"}},
       SubscriptionProvider::Codex,
       "gpt-5.6-sol",
       "gpt-5.4",
       ReasoningEffort::Auto,
       AccountSelection{"acct_local", "llama3"},
       {"grok-3", "grok-4"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new sandbox for each row; otherwise the files of one row would still be there for the
    // next.
    testing::ConfigSandbox sandbox;
    for (const auto& [name, text] : row.files) sandbox.tmp().write("xdg/mossvane/" + name, text);
    auto app = build_app(quiet_options());
    const AgentPanel& panel = app->agent_panel;
    EXPECT_EQ(panel.provider, row.provider);
    EXPECT_EQ(panel.codex_model, row.codex_model);
    EXPECT_EQ(panel.copilot_model, row.copilot_model);
    EXPECT_EQ(panel.reasoning_effort, row.effort);
    EXPECT_EQ(panel.selected_account, row.selection);
    // The sizes of the Codex and Copilot lists are the same in all rows, including the one with
    // nothing on disk, so a change to either list must be matched here.
    EXPECT_EQ(panel.codex_models.size(), 5u);
    EXPECT_EQ(panel.copilot_models.size(), 7u);
    EXPECT_FALSE(panel.grok_models.empty());
    if (!row.grok_first.empty()) {
      EXPECT_EQ(panel.grok_models, row.grok_first);
    }
    // One hub for the whole process, shared by the panel.
    ASSERT_NE(panel.remote_hub, nullptr);
    ASSERT_TRUE(panel.phone_events.has_value());
  }
}

// One table checks both readings of the arguments, the folder and the session id, since each has
// to skip what belongs to the other. The home folder is passed in, so the rows do not depend on
// the real one.
TEST(BuildApp, WorkspaceChoiceAndSessionArgument) {
  testing::TempDir tmp;
  fs::create_directories(tmp / "project");
  fs::create_directories(tmp / "last");
  const fs::path project = tmp / "project";
  const fs::path last = tmp / "last";
  // The working folder opens only when it is a project already: a work
  // tree (or inside one) or a folder holding `.mossvane/`.
  const fs::path home = tmp / "home";
  // The `.git` here makes the home folder a work tree, so the two home rows are refused by the
  // home rule and not for lack of a project.
  fs::create_directories(home / ".git");  // a dotfiles checkout at home
  fs::create_directories(home / "notes");
  // An empty `.git` folder is enough to count as a work tree for this rule; no repository has to
  // be initialised.
  fs::create_directories(tmp / "repo" / ".git");
  fs::create_directories(tmp / "repo" / "src");
  fs::create_directories(tmp / "seeded" / ".mossvane");
  fs::create_directories(tmp / "plain");
  // This folder could open by itself, so the rows that expect `last` or `project` also prove that
  // those come before the working folder.
  const std::optional<fs::path> cwd = tmp / "repo";
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::optional<fs::path> last_workspace;
    std::optional<fs::path> current;
    std::optional<fs::path> folder;
    std::optional<std::string> session;
  };
  // "--verbose" and a missing path name no folder, so `last` is taken; when that is gone too, the
  // working folder is next. "abc" is under the 8 characters a session id needs, and
  // "../../etc/passwd" has characters outside hexadecimal digits and hyphens. Home is refused as a
  // working folder but accepted as an argument, because there it was asked for. "../project" is
  // resolved against the row's `current`, not the test process's own folder.
  const std::vector<Row> rows = {
      {"folder argument", {project.string()}, last, cwd, project, std::nullopt},
      {"session then folder",
       {"--session", "0a1b2c3d-0000", project.string()},
       last,
       cwd,
       project,
       "0a1b2c3d-0000"},
      {"last workspace", {"--verbose", (tmp / "missing").string()}, last, cwd, last, std::nullopt},
      {"gone last workspace", {}, tmp / "gone", cwd, cwd, std::nullopt},
      {"no working folder", {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"later session replaces",
       {"--session", "aaaaaaaa", "--session", "bbbbbbbb"},
       last,
       cwd,
       last,
       "bbbbbbbb"},
      {"path-like session refused", {"--session", "../../etc/passwd"}, last, cwd, last, std::nullopt},
      {"short session refused", {"--session", "abc"}, last, cwd, last, std::nullopt},
      {"session without value", {"--session"}, last, cwd, last, std::nullopt},
      {"inside a work tree", {}, std::nullopt, tmp / "repo" / "src", tmp / "repo" / "src", std::nullopt},
      {"seeded folder", {}, std::nullopt, tmp / "seeded", tmp / "seeded", std::nullopt},
      {"plain folder", {}, std::nullopt, tmp / "plain", std::nullopt, std::nullopt},
      {"home folder", {}, std::nullopt, home, std::nullopt, std::nullopt},
      {"below a home checkout", {}, std::nullopt, home / "notes", std::nullopt, std::nullopt},
      {"the root", {}, std::nullopt, fs::path("/"), std::nullopt, std::nullopt},
      {"home as an argument", {home.string()}, std::nullopt, tmp / "plain", home, std::nullopt},
      // A folder named from where the program started is known by its
      // real path.
      {"the starting folder as \".\"", {"."}, last, project, project, std::nullopt},
      {"a relative folder", {"../project"}, last, tmp / "repo", project, std::nullopt},
      {"a folder through a link", {(tmp / "link").string()}, last, cwd, project, std::nullopt},
      {"a trailing slash and dots", {project.string() + "/./"}, last, cwd, project, std::nullopt},
  };
  // The rows hold plain paths, so the link may be made after them, but it must exist before the
  // loop resolves it to `project`.
  fs::create_directory_symlink(project, tmp / "link");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(choose_workspace(row.args, row.last_workspace, row.current, home), row.folder);
    EXPECT_EQ(session_argument(row.args), row.session);
  }

  testing::ConfigSandbox sandbox;
  // The same choice seen through a whole build: the session's value is not taken for a folder, and
  // both answers wait in the app because `open_workspace` is off.
  auto app = build_app(quiet_options({"--session", "0a1b2c3d", project.string()}));
  EXPECT_EQ(app->workspace_to_open, project);
  EXPECT_EQ(app->pending_session, "0a1b2c3d");
  EXPECT_FALSE(app->session.missing_folder_notice.has_value());
}

// A folder named on the command line that cannot be opened is named back,
// with why; options, the session's value and folders that open are not.
TEST(BuildApp, AFolderArgumentThatDoesNotOpenIsNamed) {
  testing::TempDir tmp;
  fs::create_directories(tmp / "project");
  { std::ofstream(tmp / "notes.txt") << "x"; }
  const std::string missing = (tmp / "NO_SUCH_FOLDER").string();
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> named;  // each must be in the notice; none: no notice
  };
  // The relative name is resolved against the folder handed in below, so its notice shows the same
  // absolute path as the full one. In the last row the missing folder is still reported although
  // the other argument opens.
  for (const Row& row : std::vector<Row>{
           {"an existing folder", {(tmp / "project").string()}, {}},
           {"no arguments", {}, {}},
           {"options and a session", {"--verbose", "--session", "0a1b2c3d"}, {}},
           {"a missing folder", {missing}, {"NO_SUCH_FOLDER does not exist: " + missing}},
           {"a relative missing folder", {"NO_SUCH_FOLDER"}, {"NO_SUCH_FOLDER does not exist: " + missing}},
           {"a file",
            {(tmp / "notes.txt").string()},
            {"notes.txt is not a folder: " + (tmp / "notes.txt").string()}},
           {"a missing one beside one that opens",
            {missing, (tmp / "project").string()},
            {"NO_SUCH_FOLDER does not exist: " + missing}},
       }) {
    SCOPED_TRACE(row.name);
    const std::optional<std::string> notice = missing_folder_notice(row.args, tmp.path());
    // An assertion, not an expectation: the loop below dereferences the notice, so the test has to
    // stop when a row that names something got none.
    ASSERT_EQ(notice.has_value(), !row.named.empty()) << notice.value_or("");
    for (const std::string& line : row.named) EXPECT_NE(notice->find(line), std::string::npos) << *notice;
  }

  testing::ConfigSandbox sandbox;
  auto app = build_app(quiet_options({missing}));
  // The missing argument is not replaced by anything: the sandbox has no last workspace and the
  // working folder is "/".
  EXPECT_FALSE(app->workspace_to_open.has_value());
  ASSERT_TRUE(app->session.missing_folder_notice.has_value());
  EXPECT_NE(app->session.missing_folder_notice->find(missing), std::string::npos);
}

// The first conversation is the one in front, and the connection snapshot
// the model pickers read is asked for at once and arrives through the
// panel's drain.
// The sign-ins' connection check reads stored secrets: it starts with the
// window's first logic pass, not during the construction.
TEST(BuildApp, TheFirstConversationIsInFrontAndConnectionsAreCheckedOnceTheWindowIsUp) {
  testing::ConfigSandbox sandbox;
  AppBuildOptions options = quiet_options();
  // No program exists at this path, which gives the `gh_installed` result below the same value on
  // machines with and without gh.
  options.gh_cli = GhCli{"/nonexistent/gh-for-this-test", "https://github.com"};
  // Canned answers take the place of the real sign-in checks. Grok and Codex differ, so swapped
  // fields would be noticed.
  ConnectionProbe probe;
  probe.grok_signed_in = [] { return true; };
  probe.codex_signed_in = [] { return false; };
  probe.account_ready = [](const Account&) { return true; };
  options.connection_probe = probe;
  auto app = build_app(std::move(options));
  AgentPanel& panel = app->agent_panel;
  EXPECT_TRUE(panel.session.foreground->load());
  // Checked before the first pass and again after it: the flag going from false to true is what
  // places the start of the check in the pass and not in the build.
  EXPECT_FALSE(panel.connections_checking);
  app_logic(*app, 0.0, FrameLogicHooks{.start_update_check = [](App&) {}});
  EXPECT_TRUE(panel.connections_checking);
  PanelGui gui;
  // The snapshot reaches the panel when `agent_drain` takes it on this thread, so the loop must
  // keep draining; sleeping alone would never fill `connections`. The deadline turns a lost result
  // into a failed assertion below, not a hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!panel.connections && std::chrono::steady_clock::now() < deadline) {
    agent_drain(panel, gui, std::nullopt);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(panel.connections.has_value());
  EXPECT_TRUE(panel.connections->grok_signed_in);
  EXPECT_FALSE(panel.connections->codex_signed_in);
  EXPECT_FALSE(panel.gh_installed);
  EXPECT_FALSE(panel.connections_checking);
}

TEST(BuildApp, TheMcpServerWaitIsBounded) {
  {
    auto [tx, rx] = make_channel<McpStartReport>();
    // The thread owns the sender and drops it on ending, which closes the channel. The wait
    // therefore gives the thread's own error, not the timeout text, and need not use up its 5
    // seconds.
    std::thread([tx = std::move(tx)] {}).join();  // ends without reporting
    const LocalMcpServer out = wait_for_mcp_start(rx, std::chrono::seconds(5));
    EXPECT_FALSE(out.url);
    EXPECT_EQ(out.error, "the local MCP server thread ended without reporting");
  }
  {
    auto [tx, rx] = make_channel<McpStartReport>();
    // Joining first puts the report in the channel before the wait begins. Port 7703 then becomes
    // the loopback address with the `/mcp` path.
    std::thread([tx = std::move(tx)]() mutable { tx.send(McpStartReport(std::uint16_t{7703})); }).join();
    EXPECT_EQ(wait_for_mcp_start(rx, std::chrono::seconds(5)).url, "http://127.0.0.1:7703/mcp");
  }
  {
    auto [tx, rx] = make_channel<McpStartReport>();
    // A reported failure is passed on word for word, so the operator reads the server's own
    // reason.
    tx.send(McpStartReport(fail_text("no free port from 7700 to 7719")));
    EXPECT_EQ(wait_for_mcp_start(rx, std::chrono::seconds(5)).error, "no free port from 7700 to 7719");
  }
  {
    // `tx` stays in scope, so the channel is open but empty and the limit alone ends the wait. The
    // 20 in the message is that limit in milliseconds.
    auto [tx, rx] = make_channel<McpStartReport>();  // alive but silent
    const LocalMcpServer out = wait_for_mcp_start(rx, std::chrono::milliseconds(20));
    EXPECT_EQ(out.error, "the local MCP server did not report its port within 20 ms");
  }

  testing::ConfigSandbox sandbox;
  auto options = quiet_options();
  McpSandboxSetting sandbox_setting;
  // The starter runs inside `build_app`, which then waits for the report; that is why the address
  // is already set when the build returns. The test keeps the setting function to call it later.
  // The detached thread owns its sender and touches none of the test's locals.
  options.start_mcp_server = [&sandbox_setting](Sender<McpStartReport> tx, McpSandboxSetting sandbox) {
    sandbox_setting = std::move(sandbox);
    std::thread([tx = std::move(tx)]() mutable { tx.send(McpStartReport(std::uint16_t{7700})); }).detach();
  };
  auto app = build_app(std::move(options));
  EXPECT_EQ(app->mcp_server.url, "http://127.0.0.1:7700/mcp");
  // The server's tools run under the operator's sandbox setting of the
  // moment, not the one at start-up.
  ASSERT_TRUE(sandbox_setting);
  // Two different modes in turn: at least one differs from the mode at start-up, so a function
  // that had stored the first value would fail.
  for (SandboxMode mode : {SandboxMode::Os, SandboxMode::Off}) {
    app->settings->update([mode](Settings& s) { s.sandbox_mode = mode; });
    EXPECT_EQ(sandbox_setting(), mode);
  }
}

TEST(BuildApp, TheThemesWatcherRaisesItsFlag) {
  testing::ConfigSandbox sandbox;
  auto app = build_app(quiet_options());
  ASSERT_NE(app->themes_watcher, nullptr);
  EXPECT_EQ(app->active_theme.slug, "hacker");
  // A new file, not the active theme, is enough to raise the flag: the folder as a whole is
  // watched.
  sandbox.tmp().write("xdg/mossvane/themes/mine.toml", "label = \"Mine\"\n");
  (void)testing::eventually([&] { return app->themes_changed->load(); });
  EXPECT_TRUE(app->themes_changed->load());
  // The watcher merely sets the flag; the logic pass acts on it and clears it, so one batch is not
  // handled again on the next pass.
  app_logic(*app, 1.0, FrameLogicHooks{[](App&) {}});
  EXPECT_FALSE(app->themes_changed->load());
}

// Waits (up to 5 s) for the themes watcher's batch, then runs one logic
// pass, as the window does on the repaint the watcher asks for.
bool reload_after_watcher(App& app) {
  (void)testing::eventually([&] { return app.themes_changed->load(); });
  // False lets the caller's assertion end the test here, before it compares a theme that was never
  // reloaded.
  if (!app.themes_changed->load()) return false;
  // This pass also clears the flag, so a second call waits for the next edit and does not return
  // on the earlier one.
  app_logic(app, 1.0, FrameLogicHooks{[](App&) {}});
  return true;
}

TEST(BuildApp, AThemeTooDeepToReadIsANoticeAtStartUp) {
  testing::ConfigSandbox sandbox;
  std::string header = "[a";
  for (int i = 0; i < 50'000; ++i) header += ".a";
  sandbox.tmp().write("xdg/mossvane/settings.json", "{\"theme\": \"deep\", \"onboarding_done\": true}");
  sandbox.tmp().write("xdg/mossvane/themes/deep.toml", header + "]\n");
  auto app = build_app(quiet_options());
  // The chosen theme cannot be read, yet the build succeeds with the built-in one and leaves the
  // reason in the notice.
  EXPECT_EQ(app->active_theme.slug, "hacker");
  ASSERT_TRUE(app->frame.theme_notice);
  EXPECT_EQ(*app->frame.theme_notice,
            "Theme `deep.toml` failed to parse: TOML nests deeper than 64 levels at line 1");
}

TEST(BuildApp, EditingTheActiveThemeFileReachesTheWindowAndABrokenFileFallsBack) {
  testing::ConfigSandbox sandbox;
  sandbox.tmp().write("xdg/mossvane/settings.json", "{\"theme\": \"mine\", \"onboarding_done\": true}");
  sandbox.tmp().write("xdg/mossvane/themes/mine.toml", "label = \"Mine\"\nbackground = \"#101010\"\n");
  auto app = build_app(quiet_options());
  ASSERT_NE(app->themes_watcher, nullptr);
  EXPECT_EQ(app->active_theme.background, "#101010");
  // The start-up seeded the built-in files next to it.
  EXPECT_TRUE(fs::exists(sandbox.config_dir() / "themes" / "vim.toml"));

  sandbox.tmp().write("xdg/mossvane/themes/mine.toml", "label = \"Mine\"\nbackground = \"#102030\"\n");
  ASSERT_TRUE(reload_after_watcher(*app));
  EXPECT_EQ(app->active_theme.slug, "mine");
  // Goes one step past the parsed text: "#102030" has to arrive as red 0x10, green 0x20 and blue
  // 0x30 in the colours the window draws with.
  EXPECT_EQ(theme_visuals(app->active_theme).panel_fill, rgb(0x10, 0x20, 0x30));
  EXPECT_FALSE(app->frame.theme_notice);

  // A key with no value is invalid TOML, so this edit fails to parse, unlike the previous one.
  sandbox.tmp().write("xdg/mossvane/themes/mine.toml", "label = \"Mine\"\nbackground = \n");
  ASSERT_TRUE(reload_after_watcher(*app));
  EXPECT_EQ(app->active_theme.slug, "hacker");
  ASSERT_TRUE(app->frame.theme_notice);
  // `rfind` with position 0 tests for a prefix, so the parser's own wording after it may change
  // without breaking the test.
  EXPECT_EQ(app->frame.theme_notice->rfind("Theme `mine.toml` failed to parse: ", 0), 0u);
  const auto& items = app->agent_panel.session.transcript;
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.back().text.rfind("Theme reload: Theme `mine.toml` failed to parse: ", 0), 0u);
  EXPECT_NE(items.back().text.find(". Active theme remains `mine`."), std::string::npos);
  // The window falls back to the built-in theme, but the operator's choice in the settings is left
  // as it was; the fallback must not be saved over it.
  EXPECT_EQ(app->settings->snapshot()->theme, "mine");
}

TEST(BuildApp, SaveOnExitFlushesTheSettings) {
  testing::ConfigSandbox sandbox;
  auto app = build_app(quiet_options());
  bool workspaces_saved = false;
  // Replaces the real workspace saving with a flag, which shows that the exit calls this hook
  // without needing an open workspace.
  app->save_workspaces = [&](App&) { workspaces_saved = true; };
  // Leaves a change that may still be pending; the exit must write it out at once, since no later
  // pass will.
  app->settings->update([](Settings& s) { s.chat_font_size = 15; });
  save_on_exit(*app);
  EXPECT_TRUE(workspaces_saved);
  EXPECT_FALSE(app->settings->has_pending());
  EXPECT_EQ(settings_file(sandbox)["chat_font_size"], 15);
}

// The exit stops the agent runtime (its runs) before the MCP clients, so no
// run is left to start a server afterwards.
TEST(BuildApp, SaveOnExitStopsTheAgentRuntimeFirst) {
  testing::ConfigSandbox sandbox;
  auto app = build_app(quiet_options());
  std::promise<void> started;
  std::promise<bool> stopped;
  auto running = started.get_future();
  auto seen = stopped.get_future();
  // The job ends when its stop token is set and not before, so `stopped` can be fulfilled only by
  // a shutdown that asks running jobs to stop. It refers to the promises on this stack, which
  // therefore have to outlive it.
  ASSERT_TRUE(ensure_agent_runtime(app->agent_panel).spawn([&started, &stopped](std::stop_token stop) {
    started.set_value();
    while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stopped.set_value(true);
  }));
  // A job still queued at shutdown is dropped, not stopped: wait until it runs.
  ASSERT_EQ(running.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  save_on_exit(*app);
  // A wait of zero seconds is the point: the job must already have finished when `save_on_exit`
  // returns, so asking it to stop without waiting would fail here.
  ASSERT_EQ(seen.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_TRUE(seen.get());
  // After the shutdown the runtime refuses new work, so no late run can start an MCP server once
  // the clients are stopped.
  EXPECT_FALSE(app->agent_panel.runtime->spawn([](std::stop_token) {}));
}

// The program's exit stops the MCP servers its runs started.
TEST(BuildApp, ExitStopsTheRunningMcpServers) {
  ASSERT_TRUE(fs::exists(testing::everything_server_js())) << "run scripts/install-deps";
  testing::ConfigSandbox sandbox;
  testing::TempDir workspace;
  // The process id makes the marker differ between test runs going on at the same time, so the
  // count finds this run's server alone.
  const std::string marker = "mossvane-exit-" + std::to_string(::getpid());
  const McpServerConfig config = testing::everything_stdio_config("everything", marker);
  ASSERT_TRUE(save_mcp_config(workspace.path(), {config}));
  ASSERT_TRUE(trust_mcp_server(workspace.path(), config));
  auto app = build_app(quiet_options());
  // The call is what starts the server process, from the configuration saved and trusted for this
  // workspace above. It is not given the app, yet `save_on_exit` must still end the server.
  const McpOutcome echo =
      call_mcp_tool(workspace.path(), "mcp__everything__echo", {{"message", "hi"}}, nullptr);
  ASSERT_TRUE(echo.ok) << echo.text;
  EXPECT_EQ(testing::count_processes_with_arg(marker), 1u);
  save_on_exit(*app);
  // Waits for the count to reach zero, because a stopped process may take a moment to leave the
  // process list.
  EXPECT_EQ(testing::wait_for_process_count(marker, 0), 0u);
}

}  // namespace
}  // namespace mossvane

namespace mossvane {
namespace {

TEST(BuildApp, TheChosenFolderOpensAndTheSessionStaysPending) {
  testing::ConfigSandbox sandbox;
  testing::TempDir tmp;
  const fs::path project = tmp / "project";
  fs::create_directories(project);
  AppBuildOptions options = quiet_options({"--session", "0a1b2c3d", project.string()});
  options.open_workspace = true;
  auto app = build_app(std::move(options));
  // The path is set as soon as the build returns, while the lock, the recent list and the brain
  // folder come from the later steps below.
  EXPECT_EQ(app->workspace_view.workspace_path, project);
  EXPECT_EQ(app->pending_session, "0a1b2c3d") << "an open at start-up keeps the pending conversation";
  // The open's file half runs as jobs; the first frame applies its answer.
  ASSERT_TRUE(wait_workspace_file_jobs(*app, std::chrono::seconds(30)));
  // Each message is a function to run on the app, as a frame would do. The wait above has to come
  // first: the loop ends at the first empty read and would miss an answer still on its way.
  for (auto got = app->message_rx.try_recv(); got.has_message(); got = app->message_rx.try_recv())
    (*got.value)(*app);
  EXPECT_TRUE(fs::exists(project / ".mossvane" / "session.lock"));
  EXPECT_TRUE(app->workspace_view.session_lock);
  EXPECT_EQ(app->settings->snapshot()->recents, std::vector<fs::path>{project});
  // That answer started the open job.
  ASSERT_TRUE(wait_open_jobs_idle(std::chrono::seconds(30)));
  EXPECT_TRUE(fs::exists(project / ".mossvane" / "brain")) << "the open job made the brain";

  // At exit the layout of the front workspace is written, then the settings.
  save_on_exit(*app);
  EXPECT_TRUE(fs::exists(project / ".mossvane" / "workspace-ui.json"));
  // The last workspace has to be in the file by now, as the next start without a folder argument
  // reads it from there.
  EXPECT_EQ(settings_file(sandbox)["last_workspace"], project.string());
}

}  // namespace
}  // namespace mossvane

namespace mossvane {
namespace {

// A change the repository watcher reports re-reads the tree's folders: a
// file made outside the program shows after the re-index.
TEST(BuildApp, AReindexDropsTheFileTreesCachedListings) {
  testing::ConfigSandbox sandbox;
  testing::TempDir workspace;
  workspace.write("a.txt", "");
  auto app = build_app(quiet_options());
  FileTreeState& tree = app->workspace_view.file_tree;
  // Sets the root directly in place of opening a workspace, so no watcher or open job can refresh
  // the tree behind the test's back.
  tree.root = workspace.path();
  // The first listing fills the cache with `a.txt`. The same call after `b.txt` is written still
  // gives one row, which proves there is a cached listing for the re-index to drop.
  ASSERT_EQ(file_tree_rows(tree, {}).rows->size(), 1u);
  workspace.write("b.txt", "");
  EXPECT_EQ(file_tree_rows(tree, {}).rows->size(), 1u);  // cached
  // Raises by hand the request a watcher's report leads to. `apply_reindex_request` takes it,
  // clears it and drops the listings, so the next call reads the folder again and finds two rows.
  app->workspace_view.scm.reindex = true;
  apply_reindex_request(*app);
  EXPECT_FALSE(app->workspace_view.scm.reindex);
  EXPECT_EQ(file_tree_rows(tree, {}).rows->size(), 2u);
}

}  // namespace
}  // namespace mossvane
