// The app seam: the one slot through which agent tools ask the desktop
// window to act (`AppAction`), and the vocabulary those requests are checked
// against: the panel names, the coach-mark targets and their aliases, the
// advance modes, the built-in tours and the setting keys an agent may
// change (directly, or only after the operator approved it).
//
// A run with a window owns one `AppSeam`; a tool posts at most one pending
// action into it (a newer one replaces one not yet taken) and the run loop
// takes it after the tool call and forwards it as an `AppControl` event.
// The window applies it on a later frame; nothing here touches window state.
//
// Threads: any. The seam's lock is held only to swap the slot. The lists
// and helpers are pure. Nothing here fails.
#pragma once

#include <array>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "remote/app_action.hpp"

namespace mossvane {

class AppSeam {
 public:
  // Stores the action, discarding one still pending.
  void post(AppAction action);
  // Moves the pending action out, leaving the slot empty.
  std::optional<AppAction> take();
  // A copy of the pending action (for tests and diagnostics).
  std::optional<AppAction> pending() const;

 private:
  mutable std::mutex mutex_;
  std::optional<AppAction> pending_;
};

inline void post_app_action(AppSeam& seam, AppAction action) { seam.post(std::move(action)); }

// The panels a tool may open, in the order messages list them.
inline constexpr std::array<std::string_view, 12> kAppPanels = {
    "files",  "search",   "source-control", "editor",   "memory",          "skills",
    "agents", "missions", "settings",       "projects", "account-manager", "learning-center"};
// The canonical coach-mark targets, in message order.
inline constexpr std::array<std::string_view, 11> kCoachTargets = {
    "profile-button", "profile-account-manager", "account-manager-modal",  "settings-button", "sidebar-files",
    "sidebar-memory", "sidebar-missions",        "sidebar-source-control", "agent-composer",  "agent-panel",
    "learning-center"};
// Advance modes accepted after lower-casing; messages name only the first
// three the operator needs ("next, target, either").
inline constexpr std::array<std::string_view, 6> kCoachAdvanceModes = {
    "next", "click", "target", "either", "target-click", "target-or-next"};
// The built-in tours of the learning centre.
inline constexpr std::array<std::string_view, 3> kBuiltinTours = {"connect-model", "find-your-way",
                                                                  "memory-basics"};

// Setting keys an agent changes without a question.
inline constexpr std::array<std::string_view, 2> kDirectSettingKeys = {"theme", "reduced_effects"};
// Setting keys that change only after the operator approved the change.
// `show_commit_avatars` is among them: turning it on sends the commit
// authors' identities to an outside avatar service.
inline constexpr std::array<std::string_view, 8> kApprovalSettingKeys = {
    "show_commit_avatars",         "permission_mode",     "sandbox_mode",
    "mission_auto_continue",       "worktree_isolation",  "agent_handles_campaigns",
    "agent_publishes_team_memory", "agent_handles_memory"};

bool is_app_panel(std::string_view name);
bool is_direct_setting_key(std::string_view key);
bool is_approval_setting_key(std::string_view key);

// Why changing `key` needs the operator's approval (the clause after "This "
// in the approval question); none for keys that change without a question.
// Exact, case-sensitive key match.
std::optional<std::string_view> setting_approval_reason(std::string_view key);

// The panel list as messages show it: "files, search, ..., learning-center".
std::string app_panel_list_text();
// The coach targets joined with ", ".
std::string coach_target_list_text();

// Trims, lower-cases ASCII letters, turns "_" into "-" and drops one leading
// "tour-target-"; then an alias gives its canonical target and a canonical
// key gives itself. Anything else gives none.
std::optional<std::string> resolve_coach_target(std::string_view text);

// Whether two folder paths name the same folder: equal component by
// component, or the same canonical path (the path as given when it cannot
// be resolved), with an extended-length prefix removed. Letter case counts
// on case-sensitive file systems (Linux); it is folded only on Windows.
bool paths_equivalent(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace mossvane
