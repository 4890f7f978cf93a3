/*
 * Turns one Git status snapshot into the text, colours and capped row list of the changes drawer,
 * and turns clicks into request fields on the panel. The status lists are read in a fixed group
 * order that decides which entries get the limited rows and which are merely counted. The
 * resulting model keeps pointers into the snapshot instead of copies, so the snapshot has to stay
 * alive and unchanged while the model is in use. Click handlers open nothing themselves: they set
 * a file, diff or review request on the panel. The resume title and the start card's pulse depend
 * on their arguments alone.
 */
#include "agent_panel/composer_strips.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "widgets/panel_text.hpp"
#include "widgets/widget_rules.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// The row limit is spent in this order, so moving a kind forward gives it rows at the expense of
// those behind it.
constexpr ChangeGroupKind kDrawerOrder[] = {ChangeGroupKind::Conflict, ChangeGroupKind::Staged,
                                            ChangeGroupKind::Working, ChangeGroupKind::Untracked};

// Returns a reference into the snapshot, never a copy: the drawer model stores addresses of these
// elements, which would dangle if this returned by value.
const std::vector<GitStatusEntry>& group_list(const GitStatusSnapshot& s, ChangeGroupKind kind) {
  switch (kind) {
    case ChangeGroupKind::Conflict:
      return s.conflicted;
    case ChangeGroupKind::Staged:
      return s.staged;
    case ChangeGroupKind::Working:
      return s.unstaged;
    case ChangeGroupKind::Untracked:
      break;
  }
  return s.untracked;
}

// Clamps before narrowing; a plain cast would wrap 2^32 round to 0.
std::uint32_t saturate_u32(std::uint64_t v) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::uint32_t>::max()));
}

// A channel × f, rounded and kept in a byte.
std::uint8_t scaled_channel(std::uint8_t c, double f) {
  // Adding 0.5 before the truncating cast rounds to nearest: 87 × 0.65 = 56.55 becomes 57.05, then
  // 57. The clamp comes before the cast because converting an out-of-range double to a byte is
  // undefined.
  return static_cast<std::uint8_t>(std::clamp(c * f + 0.5, 0.0, 255.0));
}

// A backslash separates on every platform, so `docs\guide.md` splits the same way everywhere.
// Gives npos for a bare name, which callers must test.
std::size_t last_separator(std::string_view path) { return path.find_last_of("/\\"); }

}  // namespace

ChangeGroupLook change_group_look(ChangeGroupKind kind) {
  switch (kind) {
    case ChangeGroupKind::Conflict:
      return {"Conflicts", 0xE4E2, rgb(208, 87, 87)};
    case ChangeGroupKind::Staged:
      return {"Staged", 0xE184, rgb(57, 217, 138)};
    case ChangeGroupKind::Working:
      return {"Working tree", 0xE34C, rgb(255, 180, 84)};
    case ChangeGroupKind::Untracked:
      break;
  }
  // Untracked leaves the switch to land here, so a value outside the enum also gets a defined
  // look.
  return {"Untracked", 0xE3D4, rgb(90, 209, 230)};
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> drawer_line_totals(const GitStatusSnapshot& snapshot) {
  std::uint64_t added = 0;
  std::uint64_t deleted = 0;
  bool any = false;
  for (ChangeGroupKind kind : kDrawerOrder) {
    for (const GitStatusEntry& e : group_list(snapshot, kind)) {
      // An entry missing either count is skipped whole, so both sums cover the same files. The
      // test is for presence, not value: a known 0 and 0 still makes the totals known.
      if (!e.additions || !e.deletions) continue;
      any = true;
      // Each sum stops at the 32-bit limit; 64 bits cannot overflow on the
      // way there (at most 2^32 entries of at most 2^32 lines each would).
      added = std::min<std::uint64_t>(added + *e.additions, std::numeric_limits<std::uint32_t>::max());
      deleted = std::min<std::uint64_t>(deleted + *e.deletions, std::numeric_limits<std::uint32_t>::max());
    }
  }
  if (!any) return std::nullopt;
  return std::make_pair(saturate_u32(added), saturate_u32(deleted));
}

DrawerModel git_drawer_model(const GitStatusSnapshot* snapshot) {
  DrawerModel m;
  // The default model already means Loading, with no total and an empty branch.
  if (snapshot == nullptr) return m;
  std::size_t total = 0;
  // Counts the full lists, before the row limit, because the remainder is taken from this sum.
  for (ChangeGroupKind kind : kDrawerOrder) total += group_list(*snapshot, kind).size();
  m.total = total;
  m.branch = snapshot->branch && !snapshot->branch->empty() ? *snapshot->branch : "HEAD";
  m.line_totals = drawer_line_totals(*snapshot);
  // Comes after total, branch and line totals are filled, so a folder that is no repository still
  // reports 0 and "HEAD".
  if (!snapshot->is_repo) {
    m.body = DrawerBody::NotRepo;
    return m;
  }
  if (total == 0) {
    m.body = DrawerBody::Clean;
    return m;
  }
  m.body = DrawerBody::Groups;
  std::size_t shown = 0;
  for (ChangeGroupKind kind : kDrawerOrder) {
    const std::vector<GitStatusEntry>& list = group_list(*snapshot, kind);
    // Once the limit is reached, later groups are dropped entirely; without this test they would
    // be added as headings with no rows.
    if (list.empty() || shown >= kDrawerMaxRows) continue;
    // With 5 staged and 5 working files, staged takes 5 rows and working gets min(5, 8 - 5) = 3.
    // `shown` can therefore never pass the limit, and the subtraction cannot wrap.
    const std::size_t n = std::min(list.size(), kDrawerMaxRows - shown);
    DrawerGroup g;
    g.kind = kind;
    g.length = list.size();
    for (std::size_t i = 0; i < n; ++i) g.rows.push_back(&list[i]);
    m.groups.push_back(std::move(g));
    shown += n;
  }
  // Covers both the cut part of a shown group and whole groups left out. `shown` counts a subset
  // of `total`, so this cannot go below zero.
  m.remainder = total - shown;
  return m;
}

std::string drawer_files_pill(std::size_t total) {
  return fmt::format("{} {}", total, total == 1 ? "file" : "files");
}

std::string drawer_project_label(const fs::path& root) {
  std::string name = root.filename().string();
  if (name.empty()) name = root.parent_path().filename().string();  // a root given with a trailing "/"
  // For "/" both earlier attempts are empty, so the root is shown as given.
  if (name.empty()) name = root.string();
  return glyph_text(0xE256) + " " + ellipsize_middle(name, 22);
}

std::string drawer_branch_label(std::string_view branch) {
  return glyph_text(0xE278) + " " + ellipsize_middle(branch, 28);
}

std::string drawer_remainder_text(std::size_t n) {
  return fmt::format("{} {} more in Source Control", glyph_text(0xE06C), n);
}

char drawer_status_letter(ChangeGroupKind kind, const GitStatusEntry& entry) {
  switch (kind) {
    case ChangeGroupKind::Conflict:
      return '!';
    case ChangeGroupKind::Staged:
      return entry.index_status;
    case ChangeGroupKind::Working:
      return entry.worktree_status == '?' ? 'U' : entry.worktree_status;
    case ChangeGroupKind::Untracked:
      break;
  }
  return 'U';
}

Rgba drawer_letter_colour(char letter) {
  switch (letter) {
    case 'D':
    case '!':
      return rgb(208, 87, 87);
    case 'A':
    case 'U':
      return rgb(63, 174, 90);
    case 'C':
    case 'R':
      return rgb(74, 158, 214);
    case 'M':
      return rgb(216, 162, 0);
    default:
      return rgb(160, 160, 160);
  }
}

Rgba drawer_badge_fill(Rgba c) {
  // Alpha follows the same factor as the channels: 0.14 × 255 rounds to 36, and for the stroke
  // 0.65 × 255 rounds to 166. Change factor and alpha together.
  return Rgba{scaled_channel(c.r, 0.14), scaled_channel(c.g, 0.14), scaled_channel(c.b, 0.14), 36};
}

Rgba drawer_badge_stroke(Rgba c) {
  return Rgba{scaled_channel(c.r, 0.65), scaled_channel(c.g, 0.65), scaled_channel(c.b, 0.65), 166};
}

DrawerRowText drawer_row_text(ChangeGroupKind kind, const GitStatusEntry& entry) {
  DrawerRowText t;
  const std::string_view path = entry.path;
  const std::size_t sep = last_separator(path);
  t.name = std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
  // A path ending in a separator, such as "docs/", has nothing after it; the whole path then
  // stands in for the name.
  if (t.name.empty()) t.name = entry.path;
  // `sep > 0` excludes "/a", whose folder part would be an empty string.
  if (sep != std::string_view::npos && sep > 0) t.folder = ellipsize_middle(path.substr(0, sep), 72);
  t.hover = entry.orig_path ? fmt::format("{} (from {})", entry.path, *entry.orig_path) : entry.path;
  t.button = kind == ChangeGroupKind::Untracked ? "Preview" : "Diff";
  t.button_hover = "Open " + entry.path;
  // A pure rename has known counts of 0 and 0 and gets no chips, so it keeps the narrower right
  // column.
  if (entry.additions && entry.deletions && (*entry.additions != 0 || *entry.deletions != 0)) {
    t.chips = std::make_pair("+" + std::to_string(*entry.additions), "-" + std::to_string(*entry.deletions));
    t.right_width = 116;
  }
  return t;
}

namespace {

// Where a status entry's file lies: below the repository's top folder, or
// the workspace's when the status did not say where the top is.
fs::path status_entry_file(const GitStatusSnapshot& snapshot, const fs::path& workspace,
                           const GitStatusEntry& entry) {
  return snapshot.repo_root.empty() ? workspace / entry.path : status_entry_path(snapshot, entry.path);
}

}  // namespace

void drawer_row_clicked(AgentPanel& panel, ChangeGroupKind kind, const GitStatusEntry& entry,
                        const std::optional<fs::path>& root, const GitStatusSnapshot& snapshot) {
  // Decided before the workspace test, so a diff can be requested even without a workspace. The
  // letter depends on the kind: a staged row is judged by its index side, a working-tree row by
  // its working side.
  if (kind == ChangeGroupKind::Conflict || drawer_status_letter(kind, entry) == 'D') {
    drawer_diff_clicked(panel, kind, entry);
    return;
  }
  if (!root) return;
  panel.open_file_request = status_entry_file(snapshot, *root, entry);
}

void drawer_diff_clicked(AgentPanel& panel, ChangeGroupKind kind, const GitStatusEntry& entry) {
  // Overwrites an earlier request that has not been taken yet.
  panel.diff_preview_request = AgentPanel::DiffPreviewRequest{entry.path, kind == ChangeGroupKind::Staged};
}

void touched_file_diff_clicked(AgentPanel& panel, const std::string& path,
                               const std::optional<fs::path>& workspace, const GitStatusSnapshot* snapshot) {
  fs::path file(path);
  if (file.is_relative() && workspace) file = *workspace / file;
  // Collapses "." and ".." in the text alone, so "../fresh.txt" from workspace "sub" equals the
  // top folder's "fresh.txt". Symbolic links are not resolved, so both sides must spell the root
  // alike.
  file = file.lexically_normal();
  // A path still relative here had no workspace to be joined to and cannot be matched with the
  // snapshot's files.
  if (snapshot && file.is_absolute()) {
    const auto listed = [&](const GitStatusEntry& e) {
      return status_entry_file(*snapshot, workspace.value_or(fs::path()), e).lexically_normal() == file;
    };
    // The first match wins: a file staged and then edited again shows its working diff. Conflicted
    // entries are not searched, so such a file leads to the whole review.
    const std::pair<const std::vector<GitStatusEntry>*, ChangeGroupKind> groups[] = {
        {&snapshot->unstaged, ChangeGroupKind::Working},
        {&snapshot->untracked, ChangeGroupKind::Untracked},
        {&snapshot->staged, ChangeGroupKind::Staged},
    };
    for (const auto& [entries, kind] : groups) {
      const auto it = std::find_if(entries->begin(), entries->end(), listed);
      if (it != entries->end()) {
        drawer_diff_clicked(panel, kind, *it);
        return;
      }
    }
  }
  panel.review_changes_requested = true;
}

std::string resume_row_title(std::string_view name) { return ellipsize_middle(name, 26); }

std::optional<StartPulse> project_start_pulse(bool suppress, bool idle, double seconds) {
  if (suppress || !idle) return std::nullopt;
  // Maps the sine to 0..1, with one cycle in 2π / 1.4, about 4.5 seconds. Fill then moves between
  // 0.12 and 0.28, stroke between 0.35 and 0.85.
  const double u = 0.5 + 0.5 * std::sin(1.4 * seconds);
  return StartPulse{static_cast<float>(0.12 + 0.16 * u), static_cast<float>(0.35 + 0.5 * u)};
}

float project_start_button_fill(const std::optional<StartPulse>& pulse) {
  // Runs from 0.818 to 0.958 while pulsing, so the button is at its fullest when there is no
  // pulse.
  return pulse ? 0.72f + 0.28f * pulse->stroke : 1.0f;
}

}  // namespace mossvane
