// The operator's preferences: the `Settings` record, its file
// "settings.json" in the per-user configuration folder, the strict reader
// with its repairs of older files, and the writer. The relay access key is
// never written to the file; it lives in the secret store under
// "remote:relay-key".
//
// Threads: `load_settings` runs once at start-up on the boot thread;
// `save_settings` talks to the secret store (D-Bus) and the disk, so it runs
// off the interface thread (see `SettingsStore`, which every other thread
// reads snapshots from). Failures: loading never fails (the defaults stand
// in, and a file that could not be read is reported in `SettingsLoad`);
// `save_settings` drops its error, `save_settings_at` returns it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace mossvane {

// Each enumeration is stored as its value's name, exactly as `to_string`
// gives it; `parse_*` accepts nothing else (case matters).
enum class SidebarTab {
  Files,
  Search,
  SourceControl,
  Memory,
  Artifacts,
  Skills,
  Agents,
  Missions,
  Extensions
};
enum class VexilSize { Full, Compact };
enum class PhoneTransport { Tailscale, CloudRelay };
enum class ChatFont { Sans, Monospace };
enum class PermissionMode { Plan, AcceptEdits, Bypass };
enum class BusySendMode { Queue, Steer };
enum class SandboxMode { Advisory, Off, Os };
enum class IndentStyle { Spaces, Tabs };
enum class CompletionTrigger { Automatic, ManualOnly };
enum class FormatterChoice { LanguageServer, Prettier };

std::string_view to_string(SidebarTab v);
std::string_view to_string(VexilSize v);
std::string_view to_string(PhoneTransport v);
std::string_view to_string(ChatFont v);
std::string_view to_string(PermissionMode v);
std::string_view to_string(BusySendMode v);
std::string_view to_string(SandboxMode v);
std::string_view to_string(IndentStyle v);
std::string_view to_string(CompletionTrigger v);
std::string_view to_string(FormatterChoice v);

std::optional<SidebarTab> parse_sidebar_tab(std::string_view text);
std::optional<VexilSize> parse_vexil_size(std::string_view text);
std::optional<PhoneTransport> parse_phone_transport(std::string_view text);
std::optional<ChatFont> parse_chat_font(std::string_view text);
std::optional<PermissionMode> parse_permission_mode(std::string_view text);
std::optional<BusySendMode> parse_busy_send_mode(std::string_view text);
std::optional<SandboxMode> parse_sandbox_mode(std::string_view text);
std::optional<IndentStyle> parse_indent_style(std::string_view text);
std::optional<CompletionTrigger> parse_completion_trigger(std::string_view text);
std::optional<FormatterChoice> parse_formatter_choice(std::string_view text);

inline constexpr std::string_view kDefaultThemeSlug = "hacker";
inline constexpr std::string_view kDefaultGrokModel = "grok-build";
inline constexpr std::string_view kDefaultTerminalShell = "zsh";
inline constexpr std::string_view kDefaultCopilotCliPath = "copilot";
inline constexpr std::string_view kRelayKeySecretName = "remote:relay-key";
// The sign-ins' built-in OAuth servers and callback ports.
inline constexpr std::string_view kDefaultXaiAuthBaseUrl = "https://auth.x.ai";
inline constexpr std::string_view kDefaultChatgptAuthBaseUrl = "https://auth.openai.com";
inline constexpr std::uint16_t kDefaultXaiCallbackPort = 56121;
inline constexpr std::uint16_t kDefaultChatgptCallbackPort = 1455;

std::string default_theme_slug();
std::string default_grok_model();
std::string default_terminal_shell();

// Which language servers may start.
struct EditorLspSettings {
  bool rust = true;
  bool typescript = true;
  bool python = true;
  bool go = true;
  bool clangd = true;

  bool operator==(const EditorLspSettings&) const = default;
};

struct EditorSettings {
  bool fuzzy_completion = false;
  bool auto_pairs = true;
  std::uint8_t indent_width = 4;
  IndentStyle indent_style = IndentStyle::Spaces;
  CompletionTrigger completion_trigger = CompletionTrigger::Automatic;
  EditorLspSettings lsp;
  bool format_on_save = false;
  bool format_on_paste = false;
  bool format_on_type = false;
  bool organize_imports_on_save = false;
  FormatterChoice formatter = FormatterChoice::LanguageServer;
  bool semantic_highlight = false;
  bool inlay_hints = false;

  bool operator==(const EditorSettings&) const = default;
};

// A floating button's position in points, x then y.
using FabPos = std::array<float, 2>;

// Field order is the file's key order. The initialisers are the values of a
// fresh installation (`default_settings`); a file that lacks a key reads it
// as the same value except for `onboarding_done` (true) and the two
// migration flags (false), so older files count as onboarded and receive the
// one-time dockable migration.
struct Settings {
  std::optional<std::filesystem::path> last_workspace;
  std::string theme = std::string(kDefaultThemeSlug);
  VexilSize vexil_size = VexilSize::Full;
  bool vexil_collapsed = false;
  std::string remote_public_url;
  std::string remote_ntfy_topic;
  bool phone_companion_enabled = true;
  std::string remote_relay_url;
  std::string remote_relay_room;
  std::string remote_relay_key;
  PhoneTransport phone_transport = PhoneTransport::Tailscale;
  std::string phone_home_name;
  SidebarTab tab = SidebarTab::SourceControl;
  std::vector<std::filesystem::path> recents;
  bool vexil_muted = false;
  bool reduced_effects = false;
  bool scanlines = true;
  float scroll_speed = 100.0f;
  ChatFont chat_font = ChatFont::Sans;
  float chat_font_size = 12.0f;
  bool chat_focus_mode = true;
  std::string agent_model = std::string(kDefaultGrokModel);
  PermissionMode permission_mode = PermissionMode::AcceptEdits;
  bool agent_panel_visible = true;
  float agent_panel_ratio = 0.38f;
  bool mission_auto_continue = true;
  bool agent_handles_campaigns = true;
  bool agent_publishes_team_memory = true;
  BusySendMode busy_send_mode = BusySendMode::Queue;
  bool manual_agent_pick = false;
  bool worktree_isolation = false;
  std::uint64_t mission_concurrency = 1;
  std::uint32_t ask_timeout_secs = 0;
  bool console_intro_seen = false;
  bool onboarding_done = false;
  std::string last_seen_version;
  // The online changelog page the release notes link to.
  std::string changelog_url = "https://mossvane.dev/changelog";
  // The pages the account manager's "Check usage" and "Install GitHub CLI"
  // open (only https addresses are opened).
  std::string grok_usage_url = "https://grok.com/usage";
  std::string gh_cli_install_url = "https://cli.github.com/";
  bool auto_memory_tidy = true;
  bool auto_prune_build_cache = true;
  bool show_commit_avatars = false;
  // Scheme and host of the commit avatar service; only https is fetched.
  std::string commit_avatar_base_url = "https://www.gravatar.com";
  bool sandbox_enabled = false;
  SandboxMode sandbox_mode = SandboxMode::Advisory;
  std::vector<std::string> sandbox_grant_dirs;
  // Environment variables the OS-enforced sandbox passes in besides its own
  // short list (names; the run's model key is never passed).
  std::vector<std::string> sandbox_grant_env;
  bool command_approval = true;
  bool edit_review = false;
  bool review_first_edit = true;
  bool quality_gate = false;
  bool ci_auto_fix = false;
  bool auto_draft_pr_on_campaign_finish = false;
  std::vector<std::string> disabled_extensions;
  EditorSettings editor;
  float terminal_font_size = 13.0f;
  bool terminal_attached = true;
  float terminal_dock_width = 420.0f;
  float terminal_dock_height = 0.0f;
  float terminal_dock_anchor_y = 0.9f;
  std::optional<FabPos> terminal_fab_pos;
  bool performance_attached = true;
  float performance_dock_anchor_y = 0.72f;
  std::optional<FabPos> performance_fab_pos;
  bool debug_attached = true;
  float debug_dock_anchor_y = 0.55f;
  std::optional<FabPos> debug_fab_pos;
  bool learning_attached = true;
  float learning_dock_anchor_y = 0.4f;
  std::optional<FabPos> learning_fab_pos;
  bool console_dockable_enabled = true;
  bool performance_dockable_enabled = false;
  bool debug_dockable_enabled = false;
  bool learning_dockable_enabled = false;
  bool dockable_tabs_compact = false;
  bool dockable_tabs_extended_default_migrated = true;
  bool dockable_console_only_default_migrated = true;
  std::vector<std::string> completed_tour_ids;
  std::string terminal_default_shell = std::string(kDefaultTerminalShell);
  // The Copilot command-line agent: a command name looked up on PATH, or a path.
  std::string copilot_cli_path = std::string(kDefaultCopilotCliPath);
  // The sign-ins' OAuth clients: authorization servers, the application's
  // public client ids and the loopback callback ports. Applied to the
  // process's OAuth settings at start and on every change; no page edits
  // them.
  std::string oauth_xai_auth_base_url = std::string(kDefaultXaiAuthBaseUrl);
  std::string oauth_xai_client_id;
  std::string oauth_chatgpt_auth_base_url = std::string(kDefaultChatgptAuthBaseUrl);
  std::string oauth_chatgpt_client_id;
  std::uint16_t oauth_xai_callback_port = kDefaultXaiCallbackPort;
  std::uint16_t oauth_chatgpt_callback_port = kDefaultChatgptCallbackPort;

  bool operator==(const Settings&) const = default;
};

inline constexpr std::size_t kSettingsFieldCount = 86;

// Every field at the value of a fresh installation.
Settings default_settings();

// "settings.json" in the configuration folder; none without one.
std::optional<std::filesystem::path> settings_file_path();

// Reads a record from a parsed JSON value: an object (unknown keys skipped,
// absent keys at their file defaults) or an array of the fields in order.
// Types are strict and any error fails the whole record.
Result<Settings> deserialize_settings(const Json& value);

// The record as the file's JSON value, keys in declaration order, the relay
// key written as given. Fails with "path contains invalid UTF-8 characters"
// when `last_workspace` or a recent folder is not UTF-8.
Result<Json> settings_to_json(const Settings& settings);

// The exact bytes `save_settings` writes (relay key blanked).
Result<std::string> serialize_settings(const Settings& settings);

// The relay key last read from or written to the secret store, so a save
// only talks to the store when the key changed. One per settings file.
class RelayKeySync {
 public:
  std::optional<std::string> last() const;
  void remember(std::string key);
  void forget();

 private:
  mutable std::mutex mu_;
  std::optional<std::string> last_;
};

// The result of loading: the record and, when the file existed but could not
// be used, why (the defaults stood in; the file is kept as "settings.json.bad"
// at the next save).
struct SettingsLoad {
  Settings settings;
  std::optional<std::string> problem;
};

// Loads from an explicit file (none: the defaults, nothing else runs).
// Applies the legacy repairs, the range normalisation and the one-time
// dockable migration (which saves at once). It never reads the secret
// store, so a start-up is never held by a keyring prompt: the relay key
// comes later from `read_relay_key`, on a job.
SettingsLoad load_settings_at(const std::optional<std::filesystem::path>& file, RelayKeySync& relay);

// Writes the whole record to `file`: creates missing folders, moves the relay
// key into the secret store, keeps an existing file that does not read as a
// record as "<name>.bad", then replaces the file atomically. Nothing is
// written when serialisation fails.
Status save_settings_at(const std::optional<std::filesystem::path>& file, const Settings& settings,
                        RelayKeySync& relay);

// The sandbox mode `file` sets (with the legacy switch applied), read
// without the secret store and without writing anything; the default when
// the file is missing or cannot be read as a record. For programs that
// act for the operator without loading the whole settings (`mcp-serve`).
SandboxMode read_sandbox_setting(const std::optional<std::filesystem::path>& file);

// The process-wide pair over `settings_file_path`. `load_settings` never
// fails; `save_settings` reports nothing to its caller.
Settings load_settings();
void save_settings(const Settings& settings);
RelayKeySync& process_relay_key_sync();

// The relay key kept in the secret store (nullopt when none is), noted in
// `relay` so a later save does not write it back. Worker threads only: the
// store may wait up to its deadline.
std::optional<std::string> read_relay_key(RelayKeySync& relay);

// The stored relay key, or a new random one stored now: called when the
// feature that needs it is turned on, never at start-up. Worker threads
// only.
std::string ensure_relay_key(RelayKeySync& relay);

}  // namespace mossvane
