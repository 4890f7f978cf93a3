// The settings window's own state and rules, without drawing: its nine
// pages, where it stands (centred less (210, 180) until the operator drags
// its title bar; the dragged place is kept until its × closes it), how its
// rows lay out, and the value rules of its pages (ranges, inverted boxes,
// the question time-out, the sandbox folder list, the command allowlist
// read and written on jobs). The views in
// app/src/settings draw from this and write every change to the one
// `SettingsStore`, which publishes the new record at once and saves it.
// Work off the interface thread runs on the `PanelJobs` the host lends;
// what the window asks of other panels goes into a `SettingsRequests`.
//
// Interface thread; plain values. Nothing here fails.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/backup_status.hpp"
#include "commands/settings_requests.hpp"
#include "lsp/catalog.hpp"
#include "services/panel_jobs.hpp"
#include "settings/settings.hpp"
#include "update/update.hpp"
#include "widgets/modal_rules.hpp"

namespace mossvane {

enum class SettingsPage : std::uint8_t {
  General,
  AccountAndCloud,
  Phone,
  AgentsAndMissions,
  Safety,
  Editor,
  DataAndBackup,
  Help,
  About
};

struct SettingsPageInfo {
  SettingsPage page;
  char32_t icon;
  const char* title;
};
// The page list in its order, with icon glyphs and titles.
const std::array<SettingsPageInfo, 9>& settings_pages();
std::string_view settings_page_title(SettingsPage page);
// The page titled `title` exactly; none for any other text.
std::optional<SettingsPage> settings_page_named(std::string_view title);

struct SettingsWindowState {
  // Whether the window is drawn; the rail's gear, the status bar's phone
  // chip and `open_settings` open it.
  bool open = false;
  SettingsPage page = SettingsPage::General;
  // Where the window's top-left corner was dragged to; none: centred.
  std::optional<Point> remembered_position;
  // The Theme section's naming row, while open.
  std::optional<std::string> new_theme_name;
  // Safety: the result of "Revoke all sandbox grants".
  std::optional<std::string> sandbox_status;
  // Safety: the workspace's command allowlist as last read by a job.
  struct CommandAllowlist {
    std::filesystem::path root;
    std::vector<std::string> entries;
    // Bumped by each removal and by a change of workspace; a job's result
    // of an older generation is dropped.
    std::uint64_t generation = 0;
    int jobs_out = 0;
  } allowlist;
  // Editor: the language servers' installed flags, probed on a job (the
  // probe stats PATH and HOME folders) when the page shows and every 10 s
  // while it does; none before the first probe.
  std::shared_ptr<const std::vector<lsp::LspServerRow>> lsp_rows;
  std::optional<std::chrono::steady_clock::time_point> lsp_probe_at;
  bool lsp_probe_running = false;
  // Editor: whether the open workspace's own language tools may run (its
  // trust record, read on a job once per workspace); none until read.
  struct WorkspaceToolsTrust {
    std::filesystem::path workspace;
    bool trusted = false;
  };
  std::optional<WorkspaceToolsTrust> workspace_tools;
  bool workspace_tools_running = false;
  // The workspace whose record a revoke just took away; the host stops the
  // editor's servers that used its own programs and clears it.
  std::optional<std::filesystem::path> workspace_tools_revoked;
  // Maintenance.
  bool purge_confirming = false;
  std::optional<std::string> purge_message;
  // The purge's job is out; its result replaces `purge_message`.
  bool purge_running = false;
  // General: a portrait chooser and import running as a job; the count of
  // portrait changes (the call screen's wells reload on a change).
  bool portrait_busy = false;
  std::uint64_t portrait_revision = 0;
  // The toolkit frame the window was last drawn in (it takes the focus
  // when it appears).
  int last_drawn_frame = -10;
  // The page last drawn since the window opened; none while closed.
  std::optional<SettingsPage> page_drawn;
  // Text a job prepared for the clipboard; the view puts it there.
  std::optional<std::string> clipboard_text;

  // The pages other subsystems draw whole (Account & Cloud, Phone); empty
  // until they land, when the page says it is not available yet. The
  // subsystem that installs one binds what it draws from.
  std::function<void()> account_and_cloud_panel;
  std::function<void()> phone_panel;
  // Whether the feedback and backup dialogs exist to serve this window's
  // requests; their buttons are drawn disabled until then.
  bool feedback_dialog_ready = false;
  bool backup_dialogs_ready = false;
  // Requests for the backup dialogs, taken by them.
  bool backup_export_requested = false;
  bool backup_restore_requested = false;
  // The backup outcome the page last scrolled into view: a new one is
  // scrolled to once, so it is seen below a short window's fold.
  std::optional<BackupStatus> backup_status_shown;
};

// Starts the language-server probe when none was taken or the last is
// 10 s old (and none is running).
// Reads the workspace's trust record for its own language tools when not
// read yet for it.
void refresh_workspace_tools_trust(SettingsWindowState& state, const PanelJobs<SettingsWindowState>& jobs,
                                   const std::filesystem::path& workspace);
// "Revoke": removes the record on a job (servers started later no longer
// take the workspace's own programs).
void revoke_workspace_tools(SettingsWindowState& state, const PanelJobs<SettingsWindowState>& jobs);
void refresh_settings_lsp_rows(SettingsWindowState& state, const PanelJobs<SettingsWindowState>& jobs,
                               std::chrono::steady_clock::time_point now);

// Opens the window, on `page` when given (else the page last shown).
void open_settings(SettingsWindowState& state, std::optional<SettingsPage> page = std::nullopt);

// The window's size on a screen: its default size, no taller than the
// screen allows.
Point settings_window_size(const Rect& screen);
// The window's top-left corner this frame: centred, or where it was
// dragged, kept so the whole window is on the screen (its top-left corner
// when the screen is smaller than the window).
Point settings_window_position(const SettingsWindowState& state, const Rect& screen);
// Applies a title-bar drag: the moved corner, kept so the whole window
// stays on the screen, becomes the remembered position. A zero drag
// changes nothing.
void settings_window_dragged(SettingsWindowState& state, Point delta, const Rect& screen);
// Whether the page is drawn from its top this frame: the first frame after
// the window opened and the first frame of another page. Records `page`.
bool settings_page_starts_at_top(SettingsWindowState& state, bool opened_this_frame);

enum class SettingsCloseBy { TitleCross, CloseButton, Escape };
// Closes the window; only the title bar's × forgets where it stood.
void close_settings(SettingsWindowState& state, SettingsCloseBy how);

// ---- rows ---------------------------------------------------------------

inline constexpr float kSettingRowWideFrom = 360;
inline constexpr float kSettingsBodyHeight = 452;
inline constexpr float kSettingsNavWidth = 164;
inline constexpr float kSettingsMaxContentWidth = 760;

// Label column width of a wide row.
float setting_row_label_width(float available);
bool setting_row_is_wide(float available);

// ---- value rules ----------------------------------------------------------

// The chat font size a slider value is stored as: 12 for a value that is
// not finite, else within 10..18.
float sanitize_chat_font_size(float value);
// The editor's indent width as saved: within 1..8.
std::uint8_t clamp_indent_width(std::uint8_t width);
// The concurrency slider's top (`worker_parallelism`) and the value it shows.
std::uint64_t mission_concurrency_max();
std::uint64_t mission_concurrency_shown(std::uint64_t stored, std::uint64_t max);
// Turning the question time-out on stores 120 s, off stores 0.
inline constexpr std::uint32_t kAskTimeoutOnSecs = 120;
std::uint32_t ask_timeout_after_toggle(bool on);
// Appends `folder` unless the list already holds exactly that text; true
// when it was appended.
bool add_sandbox_grant(std::vector<std::string>& grants, const std::string& folder);
// Turning every-edit review on also turns the first-edit review off.
void set_edit_review(Settings& settings, bool on);

// The command allowlist of the workspace at `root` as last read, starting
// the next read on a job unless one is out: the list follows the file (the
// agent's "Always allow" adds to it) without the frame ever reading it.
// Empty until the first read of this workspace comes back.
const std::vector<std::string>& shown_command_allowlist(SettingsWindowState& state,
                                                        const PanelJobs<SettingsWindowState>& jobs,
                                                        const std::filesystem::path& root);
// Drops the shown entry `index` at once and writes the rest back on a job;
// a failed write brings the entry back with the next read.
void remove_command_allowlist_entry(SettingsWindowState& state, const PanelJobs<SettingsWindowState>& jobs,
                                    std::size_t index);

// The service the source control panel fetches commit authors' portraits
// from, as the Privacy row names it.
inline constexpr std::string_view kCommitAvatarService = "Gravatar";

// ---- About ------------------------------------------------------------------

// The status line of an update state ("Checking…", "Update failed: …");
// empty while idle.
std::string update_status_text(const UpdateStatus& status);
// The check button is usable in these states only.
bool update_check_enabled(const UpdateStatus& status);
// "5a16eb9  ·  2026-09-14": the build's commit and date.
std::string build_stamp();

struct ShortcutRow {
  const char* keys;
  const char* description;
};
const std::array<ShortcutRow, 9>& keyboard_shortcuts();

// ---- Help -------------------------------------------------------------------

struct GettingStartedRow {
  const char* title;
  const char* description;
};
const std::array<GettingStartedRow, 4>& getting_started();
// The smallest useful file of each kind, as the Help page shows it.
inline constexpr const char* kHooksFileExample =
    "{\"hooks\": [\n"
    "  {\"name\": \"lint\", \"event\": \"PostToolUse\", \"matcher\": \"Edit|Write\",\n"
    "   \"paths\": [\"src/**\"], \"command\": \"make lint\"}\n"
    "]}";
inline constexpr const char* kMcpFileExample =
    "{\"servers\": [\n"
    "  {\"name\": \"files\", \"transport\": \"stdio\", \"command\": \"npx\",\n"
    "   \"args\": [\"-y\", \"@modelcontextprotocol/server-filesystem\", \".\"]},\n"
    "  {\"name\": \"docs\", \"transport\": \"http\", \"url\": \"https://mcp.example.com/mcp\",\n"
    "   \"headers\": {\"Authorization\": \"Bearer ${secret:DOCS_TOKEN}\"}}\n"
    "]}";

inline constexpr std::string_view kHelpStarterPrompt =
    "Help me get started with Mossvane. Ask what I am trying to do, then show me the relevant panel or "
    "settings.";
inline constexpr std::string_view kSupportEmail = "support@mossvane.dev";
inline constexpr std::string_view kWebsiteDomain = "mossvane.dev";
inline constexpr std::string_view kWebsiteUrl = "https://mossvane.dev";

// Copies the version report (built on a job: its first use runs git; the
// view puts `clipboard_text` on the clipboard).
void copy_diagnostics(const PanelJobs<SettingsWindowState>& jobs);
// Opens a web or mailto address, or a folder, with the desktop's handler
// on a job; a failure is dropped.
void open_with_desktop_job(const PanelJobs<SettingsWindowState>& jobs, std::string target);

// Asks for `prompt` in the composer (not sent), its focus and the agent
// panel shown, and closes the window.
void hand_prompt_to_agent(SettingsWindowState& state, SettingsRequests& requests, std::string prompt);
// The Help page's hand-over of its starter question.
void ask_for_help(SettingsWindowState& state, SettingsRequests& requests);

}  // namespace mossvane
