// The Capabilities tab's record: the lists the rail and the skills page show
// (skills with their statistics, MCP servers with their live state, secret
// names, the hooks under review), the section and selection, the
// add-capability wizard's fields, the running jobs and the requests the
// panes made this frame.
//
// Interface thread only. Plain values; nothing here fails. Jobs reach it
// only through the results they hand back.
#pragma once

#include <array>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "brain/skill_stats.hpp"
#include "mcp/config.hpp"
#include "services/file_stamp.hpp"
#include "skills/skill.hpp"
#include "tools/product/skill_install.hpp"

namespace mossvane {

// The watched paths' times, in the order the loader reads them: the two
// skills folders, "mcp.json", "hooks.json", then the brain's "skills.json"
// (a skill's use is counted there, and its page shows the count).
using CapabilitiesSignature = std::array<std::optional<FileStamp>, 5>;
inline constexpr std::size_t kSkillStatsStamp = 4;

// The sections, in the chips' order.
enum class CapabilitiesSection : std::uint8_t { Skills = 0, Mcp = 1, Secrets = 2, Envelope = 3 };

// One hook of the workspace hooks file, as the envelope lists it.
struct HookReviewRow {
  std::string id;  // "hook-" and the position from 0
  std::string label;
  std::string event;
  bool enabled = true;
  std::string command;
  bool operator==(const HookReviewRow&) const = default;
};

// One configured MCP server with what the process knows of it.
struct McpRuntimeRow {
  std::string name;
  std::string detail;  // http: the URL; stdio: command and arguments
  std::optional<std::uint32_t> pid;
  std::size_t tool_count = 0;
  bool enabled = true;
  McpTransport transport = McpTransport::Stdio;
  bool live = false;
  bool operator==(const McpRuntimeRow&) const = default;
};

// The outcome line of a kind of operation.
struct StatusLine {
  bool ok = true;
  std::optional<std::string> text;
};

// What the MCP pane asks of the page.
struct McpServerAction {
  enum class Kind : std::uint8_t { ToggleEnabled, Remove, Connect, SignOut };
  Kind kind = Kind::ToggleEnabled;
  std::string name;
  bool operator==(const McpServerAction&) const = default;
};

// What the secrets pane asks of the page.
struct SecretAction {
  enum class Kind : std::uint8_t { Save, Remove };
  Kind kind = Kind::Save;
  std::string name;
  std::string value;  // Save only
};

// A stdio server the operator was asked to trust before it starts.
struct McpTrustQuestion {
  std::string server;
  std::string launch;                  // command and arguments
  std::vector<std::string> env_names;  // never the values
  bool then_enable = false;            // asked by Enable, not Start
};

// The requests of one frame: at most one of each kind.
struct CapabilityRequests {
  std::optional<McpServerAction> mcp_action;
  std::optional<std::string> mcp_start_request;
  std::optional<std::string> mcp_stop_request;
  std::optional<SecretAction> secret_action;
  bool trust_answer_yes = false;
  bool trust_answer_no = false;
};

// Where the secrets live, for the pane's wording.
enum class SecretStoreKind : std::uint8_t { Keychain, LocalFile };

struct SkillsTabState {
  // The lists, from the last snapshot read on a job.
  std::vector<Skill> skills;
  std::vector<SkillStat> skill_stats;
  std::vector<McpServerConfig> mcp_servers;
  std::vector<std::string> secret_names;
  std::vector<HookReviewRow> hook_rows;
  // Why `.mossvane/hooks.json` or `.mossvane/mcp.json` could not be read
  // (the path and the parse error); none when it read or is missing.
  std::optional<std::string> hooks_file_error;
  std::optional<std::string> mcp_file_error;
  bool hooks_allowed = false;  // this user's trust covers the file's bytes
  // Per server: its Authorization header resolves to a token.
  std::map<std::string, bool> mcp_token_present;
  // Stdio servers that need this user's trust before they start.
  std::vector<std::string> mcp_untrusted;
  SecretStoreKind secret_store = SecretStoreKind::Keychain;
  std::vector<McpRuntimeRow> mcp_rows;
  std::optional<std::chrono::steady_clock::time_point> mcp_rows_built_at;
  std::optional<std::chrono::steady_clock::time_point> memory_sampled_at;
  std::map<std::uint32_t, std::uint64_t> mcp_memory;  // pid -> bytes
  std::optional<std::filesystem::path> loaded_workspace;
  CapabilitiesSignature disk_signature;
  bool loading = false;  // a snapshot read is on a job
  // Bumped whenever the lists are dropped, so a read that was already on
  // its way, and may have seen the disk half-written, fills the rail but
  // never counts as the current snapshot.
  std::uint64_t snapshot_generation = 0;
  void forget_snapshot() {
    loaded_workspace.reset();
    ++snapshot_generation;
  }
  bool sampling = false;  // a memory sample is on a job

  // Written by the host each frame.
  std::string sandbox_label;     // "advisory", "off" or "os"
  std::string permission_label;  // "Plan", "Accept edits" or "Full access"

  // Rail.
  std::string filter;
  std::uint8_t section = 0;  // `CapabilitiesSection`
  std::optional<std::string> selected_id;
  bool add_capability_requested = false;

  // Wizard.
  std::string source_text;
  std::string goal_text;
  bool workspace_trusted = false;
  std::optional<SkillPreview> preview;
  bool preview_running = false;
  bool install_running = false;
  StatusLine share_status;

  // MCP pane.
  bool mcp_sign_in_pending = false;
  std::shared_ptr<std::atomic<bool>> sign_in_cancel;
  StatusLine mcp_status;
  std::optional<McpTrustQuestion> trust_question;
  bool mcp_request_running = false;  // a config change or start on a job

  // Skill pane.
  std::optional<std::pair<std::string, std::string>> skill_body_cache;

  // Secrets pane.
  std::string secret_name_input;
  std::string secret_value_input;
  bool secret_request_running = false;
};

}  // namespace mossvane
