// Building the application object: settings loaded and repaired, the
// start-up fields of the settings filled (relay room and key, the last seen
// version), the theme, the folder watchers, the process's phone hub and
// event channel, the provider files and model lists, the agent panel's
// record, the phone companion's stores and server, the terminal shell, the
// audio output, the local MCP server's start report, the switches, and the
// workspace and conversation to open.
// Every file is read once, here.
//
// Threads: the boot thread (or the interface thread after a boot thread
// failure); it blocks on files, the secret store, the bounded wait for the
// MCP server and the phone companion's report. Never fails as a whole:
// every problem falls back.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.hpp"
#include "base/result.hpp"
#include "main/app.hpp"
#include "main/hosts/phone_companion_host.hpp"
#include "main/start/startup.hpp"

namespace mossvane {

// How the local MCP server thread reports: its bound port or the failure.
using McpStartReport = Result<std::uint16_t>;
// The operator's sandbox setting as it is now, for each of the server's
// tool calls.
using McpSandboxSetting = std::function<SandboxMode()>;
// Starts the server thread with the sending end of its report channel.
using McpServerStarter = std::function<void(Sender<McpStartReport>, McpSandboxSetting)>;

inline constexpr std::chrono::milliseconds kMcpBindWait{5000};

struct AppBuildOptions {
  std::vector<std::string> args;                                      // after the program name
  std::shared_ptr<Waker> waker;                                       // null: a NullWaker
  EnvLookup env;                                                      // null: the process environment
  std::function<std::optional<std::filesystem::path>()> current_dir;  // null: the real one
  std::function<std::unique_ptr<TonePlayer>()> open_audio;            // null: ALSA
  std::string_view changelog;                                         // empty: the built-in one
  McpServerStarter start_mcp_server;                                  // null: no local server yet
  std::chrono::milliseconds mcp_bind_wait = kMcpBindWait;
  // Tells the local MCP server which workspace is open (null: no server).
  std::function<void(const std::optional<std::filesystem::path>&)> set_mcp_workspace;
  std::function<void(App&)> load_extensions;  // null: `load_extensions`
  // How the agent panel's first connection check reaches gh and reads
  // sign-ins (null/unset: the real ones).
  std::optional<GhCli> gh_cli;
  std::optional<ConnectionProbe> connection_probe;
  // Screenshot mode's canned content (null: `add_screenshot_fixtures`).
  std::function<void(App&)> add_screenshot_fixtures;
  // Opens the chosen workspace (off: the folder is only chosen).
  bool open_workspace = true;
  // Starts the phone companion (when the settings enable it) and restarts
  // it for the window. Null: the stores are loaded but nothing is started.
  PhoneCompanionStarter start_phone_companion;
};

std::unique_ptr<App> build_app(AppBuildOptions options);

// ---- the steps' rules, for tests and reuse ----------------------------------

struct LastSeenOutcome {
  bool whats_new = false;  // show the release notes once
  bool save = false;       // `last_seen_version` changed
};
// Empty → the version, saved, no notice; equal → nothing; other → notice when
// the changelog has the version's notes (unchanged), else the version, saved.
LastSeenOutcome apply_last_seen_version(Settings& settings, std::string_view app_version,
                                        std::string_view changelog);

// A blank (after trimming) relay room becomes a new v4 UUID; true when it
// was made. The relay key is a secret: it is made only when the phone
// companion first needs it (`ensure_relay_key`, on a job).
bool fill_relay_room(Settings& settings);

// The first logic pass's reads of the secret store, each on a job whose
// result the frame applies: the stored relay key (then the phone companion
// starts when it is on) and the connection snapshot of the sign-ins.
void read_stored_secrets(App& app);

// Whether the working folder may open as the workspace when nothing else
// names one: a git work tree or a folder already holding `.mossvane/`, never
// the home folder or "/" (and no work tree whose root is one of them).
bool folder_opens_by_itself(const std::filesystem::path& folder,
                            const std::optional<std::filesystem::path>& home);

// The first argument naming an existing folder, else `last_workspace` when
// it is one, else the working folder when `folder_opens_by_itself`; else
// none, and the welcome and projects screen shows.
std::optional<std::filesystem::path> choose_workspace(
    const std::vector<std::string>& args, const std::optional<std::filesystem::path>& last_workspace,
    const std::optional<std::filesystem::path>& current_dir,
    const std::optional<std::filesystem::path>& home);

// What start-up tells the operator about folder arguments it could not
// open: each argument that is not an option (nor the value of "--session")
// and names no folder, by its absolute path, with why. None when every
// folder argument opens.
std::optional<std::string> missing_folder_notice(const std::vector<std::string>& args,
                                                 const std::optional<std::filesystem::path>& current_dir);

// The value after the last "--session" that is a valid session id (8 to 64
// hexadecimal digits or hyphens); anything else is ignored, so no argument
// can name a file outside the sessions folder.
std::optional<std::string> session_argument(const std::vector<std::string>& args);

// Waits at most `limit` for the server's report. A closed channel (the
// thread ended without reporting) and a timeout are failures.
LocalMcpServer wait_for_mcp_start(Receiver<McpStartReport>& reports, std::chrono::milliseconds limit);

// At exit: the workspaces' UI state, then the pending settings; then every
// running MCP client is stopped, so no server outlives the program.
void save_on_exit(App& app);

}  // namespace mossvane
