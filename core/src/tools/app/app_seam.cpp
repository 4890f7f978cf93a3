/*
 * Passes one pending action from the poster to the taker, and checks names, setting keys and
 * folder paths for the tools. The slot is the only changing state here, and its three methods lock
 * the same mutex. The name and key lookups scan constant tables and need no lock. Comparing paths
 * is the one job that may ask the file system.
 */
#include "tools/app/app_seam.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "tools/files/read_guards.hpp"

namespace mossvane {

namespace {

#ifdef _WIN32
constexpr bool kFoldPathCase = true;
#else
constexpr bool kFoldPathCase = false;
#endif

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

template <std::size_t N>
std::string join(const std::array<std::string_view, N>& list) {
  std::string out;
  for (std::string_view item : list) {
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

// An alias must be written in lower case with "-", because resolve_coach_target compares it after
// folding the input to that form.
struct CoachAlias {
  std::string_view alias;
  std::string_view target;
};

// Each target must also stand in kCoachTargets, since an alias hit is returned without that check.
// The size must equal the number of rows: a spare row would have an empty alias, and blank text
// would then resolve.
constexpr std::array<CoachAlias, 18> kCoachAliases = {{
    {"scm", "sidebar-source-control"},
    {"source-control", "sidebar-source-control"},
    {"chat", "agent-panel"},
    {"agent", "agent-panel"},
    {"files", "sidebar-files"},
    {"board", "sidebar-missions"},
    {"missions", "sidebar-missions"},
    {"tours", "learning-center"},
    {"learning", "learning-center"},
    {"avatar", "profile-button"},
    {"profile", "profile-button"},
    {"memory", "sidebar-memory"},
    {"settings", "settings-button"},
    {"settings-gear", "settings-button"},
    {"composer", "agent-composer"},
    {"chat-input", "agent-composer"},
    {"account-manager", "account-manager-modal"},
    {"account-manager-row", "profile-account-manager"},
}};

struct SettingReason {
  std::string_view key;
  std::string_view reason;
};

// Holds the same keys as kApprovalSettingKeys. A key added there without a row here would give no
// reason.
constexpr std::array<SettingReason, 8> kSettingReasons = {{
    {"sandbox_mode", "changes how shell commands are confined"},
    {"permission_mode", "changes how much the agent can do without asking you"},
    {"worktree_isolation", "changes how parallel work is isolated"},
    {"mission_auto_continue", "lets a claimed mission keep going until it is done"},
    {"agent_handles_campaigns", "turns the human-review blockage on or off (off = you review before ship)"},
    {"agent_handles_memory",
     "changes standing authority for external team-memory publication; local curation stays autonomous"},
    {"agent_publishes_team_memory",
     "changes standing authority for external team-memory publication; local curation stays autonomous"},
    {"show_commit_avatars", "sends the e-mail addresses of commit authors to an outside avatar service"},
}};

// Resolves links and ".." where the path exists, so a folder and a link to it get the same key. If
// resolving fails, the text as given is used: with no "/y" on disk, "/x/../y" and "/y" stay
// different.
std::string path_key(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::canonical(path, ec);
  std::string key = display_path(ec ? path : canonical);
  if (kFoldPathCase) {
    // On Windows both separators and ASCII case are folded, so "C:/Work" and "c:\work" give one
    // key.
    std::replace(key.begin(), key.end(), '/', '\\');
    key = ascii_lowered(key);
  }
  return key;
}

}  // namespace

void AppSeam::post(AppAction action) {
  std::lock_guard lock(mutex_);
  pending_ = std::move(action);
}

std::optional<AppAction> AppSeam::take() {
  std::lock_guard lock(mutex_);
  // Moving out of an optional leaves it holding a moved-from value, so the slot is reset
  // explicitly; otherwise the next take would return a hollow action.
  return std::exchange(pending_, std::nullopt);
}

std::optional<AppAction> AppSeam::pending() const {
  std::lock_guard lock(mutex_);
  return pending_;
}

bool is_app_panel(std::string_view name) { return contains(kAppPanels, name); }
bool is_direct_setting_key(std::string_view key) { return contains(kDirectSettingKeys, key); }
bool is_approval_setting_key(std::string_view key) { return contains(kApprovalSettingKeys, key); }

std::optional<std::string_view> setting_approval_reason(std::string_view key) {
  for (const auto& row : kSettingReasons) {
    // The view points at a string literal, so it stays valid for the whole run.
    if (row.key == key) return row.reason;
  }
  return std::nullopt;
}

std::string app_panel_list_text() { return join(kAppPanels); }
std::string coach_target_list_text() { return join(kCoachTargets); }

std::optional<std::string> resolve_coach_target(std::string_view text) {
  std::string key = ascii_lowered(trim_unicode(text));
  // Must come before the prefix test, so that underscores in the prefix work too: "
  // Tour_Target_SCM " becomes "tour-target-scm", then "scm", and the alias gives
  // "sidebar-source-control".
  std::replace(key.begin(), key.end(), '_', '-');
  constexpr std::string_view kTourPrefix = "tour-target-";
  if (key.compare(0, kTourPrefix.size(), kTourPrefix) == 0) key.erase(0, kTourPrefix.size());
  for (const auto& row : kCoachAliases) {
    if (row.alias == key) return std::string(row.target);
  }
  if (contains(kCoachTargets, key)) return key;
  return std::nullopt;
}

bool paths_equivalent(const std::filesystem::path& a, const std::filesystem::path& b) {
  // Equal paths are settled here without touching the disk.
  if (a == b) return true;
  return path_key(a) == path_key(b);
}

}  // namespace mossvane
