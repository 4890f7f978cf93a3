// What the strips above the prompt box decide before they draw: the Git
// changes drawer's groups, remainder, header totals, status letters and
// what a click on one of its rows asks for; the mission resume row's title;
// and the project start card's pulse.
//
// The drawer reads the workspace's latest `GitStatusSnapshot`, which may be
// absent while the first status read is on its way: the header then shows
// no counts and the drawer no rows.
//
// Threads: the interface thread (pure values, except the click decisions,
// which write the panel's request fields). Nothing fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "git/status.hpp"
#include "theme/colour.hpp"

namespace mossvane {

// ---- Git changes drawer ------------------------------------------------------------

// At most this many file rows are drawn; the rest is counted in the
// remainder line.
inline constexpr std::size_t kDrawerMaxRows = 8;
// The drawer's open flag in the toolkit's per-id memory.
inline constexpr const char* kGitDrawerOpenKey = "agent_git_changes_drawer_v2";

enum class ChangeGroupKind { Conflict, Staged, Working, Untracked };

struct ChangeGroupLook {
  std::string_view label;
  char32_t glyph = 0;
  Rgba colour;
};
ChangeGroupLook change_group_look(ChangeGroupKind kind);

struct DrawerGroup {
  ChangeGroupKind kind = ChangeGroupKind::Conflict;
  std::size_t length = 0;                   // the whole list's length
  std::vector<const GitStatusEntry*> rows;  // the shown entries (into the snapshot)
};

enum class DrawerBody { Loading, NotRepo, Clean, Groups };

struct DrawerModel {
  // None without a snapshot: the header shows no counts.
  std::optional<std::size_t> total;
  // The snapshot's branch, "HEAD" when it names none; empty without a
  // snapshot.
  std::string branch;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> line_totals;
  DrawerBody body = DrawerBody::Loading;
  // In drawing order: conflicts, staged, working tree, untracked; empty
  // lists and lists past the row limit left out.
  std::vector<DrawerGroup> groups;
  // Changed files not drawn as rows.
  std::size_t remainder = 0;
};

// The model points into `snapshot`, which must outlive it.
DrawerModel git_drawer_model(const GitStatusSnapshot* snapshot);

// Over the entries that know both counts, the added and deleted sums, each
// saturating at the largest 32-bit value; none when no entry knows both.
std::optional<std::pair<std::uint32_t, std::uint32_t>> drawer_line_totals(const GitStatusSnapshot& snapshot);

// "<n> files", "1 file".
std::string drawer_files_pill(std::size_t total);
// The folder icon and the root's last component, cut in the middle to 22
// characters.
std::string drawer_project_label(const std::filesystem::path& root);
// The branch icon and the branch, cut in the middle to 28 characters.
std::string drawer_branch_label(std::string_view branch);
// "<arrow> <n> more in Source Control".
std::string drawer_remainder_text(std::size_t n);

// The letter a row's badge shows: the index side for staged entries, the
// working side for working-tree entries ("?" read as "U"), "U" for
// untracked and "!" for conflicts.
char drawer_status_letter(ChangeGroupKind kind, const GitStatusEntry& entry);
Rgba drawer_letter_colour(char letter);
// The badge frame's fill and stroke for a letter colour.
Rgba drawer_badge_fill(Rgba letter);
Rgba drawer_badge_stroke(Rgba letter);

struct DrawerRowText {
  std::string name;                   // after the last "/" or "\"
  std::optional<std::string> folder;  // before it, cut to 72; none for a bare name or "/a"
  std::string hover;                  // "<path> (from <orig>)" for a rename
  std::string button;                 // "Diff", "Preview" for an untracked file
  std::string button_hover;           // "Open <path>"
  // The "+<added>" and "-<deleted>" chips, when both counts are known and
  // not both 0.
  std::optional<std::pair<std::string, std::string>> chips;
  float right_width = 52;  // 116 with chips
};
DrawerRowText drawer_row_text(ChangeGroupKind kind, const GitStatusEntry& entry);

// A click on a row outside its buttons: a conflicted or deleted file shows
// its diff; any other opens the file (the snapshot's paths are relative to
// the repository's top folder, which may lie above the workspace), and
// nothing happens without a workspace.
void drawer_row_clicked(AgentPanel& panel, ChangeGroupKind kind, const GitStatusEntry& entry,
                        const std::optional<std::filesystem::path>& root, const GitStatusSnapshot& snapshot);
// The row's Diff or Preview button, or one of its count chips.
void drawer_diff_clicked(AgentPanel& panel, ChangeGroupKind kind, const GitStatusEntry& entry);
// The files-touched card's diff button for `path` (as the run's edit named
// it, relative to the workspace or whole): that file's diff in the change
// review when the status lists it among the working, untracked or staged
// changes, in that order; otherwise, or before the first status, the whole
// review. Paths are compared as written, never looked up on disk.
void touched_file_diff_clicked(AgentPanel& panel, const std::string& path,
                               const std::optional<std::filesystem::path>& workspace,
                               const GitStatusSnapshot* snapshot);

// ---- mission resume and project start ------------------------------------------------

// The mission title as the resume row shows it: cut in the middle to 26
// characters.
std::string resume_row_title(std::string_view name);

struct StartPulse {
  float fill = 0.14f;    // a: the card's fill factor of the accent
  float stroke = 0.45f;  // b: the card's (and the button's) stroke factor
  bool operator==(const StartPulse&) const = default;
};
// None unless idle and not suppressed; else, with u = 0.5 + 0.5 sin(1.4 t),
// (0.12 + 0.16 u, 0.35 + 0.5 u).
std::optional<StartPulse> project_start_pulse(bool suppress, bool idle, double seconds);
// The start button's fill factor of the accent: 0.72 + 0.28 b while
// pulsing, 1 without.
float project_start_button_fill(const std::optional<StartPulse>& pulse);

}  // namespace mossvane
