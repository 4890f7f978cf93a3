/*
 * Holds the settings window's fixed tables and the rules behind its pages: where the window sits,
 * the ranges its values are kept in, and the slow work sent off the interface thread. The
 * allowlist, tools trust and language server reads share one path: a flag or counter marks the job
 * as out, the job works on captured copies, and its handed-back result writes the state and clears
 * the mark. No job touches the state directly.
 */
#include "settings/settings_window.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/desktop_open.hpp"
#include "diagnostics/version_report.hpp"
#include "lsp/workspace_trust.hpp"
#include "run/delegation.hpp"
#include "tools/shell/command_risk.hpp"

namespace mossvane {

namespace {

// General has to stay first, since `settings_page_title` falls back to the first row. The titles
// are also the keys `settings_page_named` matches, so rewording one changes the name a page is
// found by.
constexpr std::array<SettingsPageInfo, 9> kPages{{
    {SettingsPage::General, 0xE6C8, "General"},
    {SettingsPage::AccountAndCloud, 0xE4C4, "Account & Cloud"},
    {SettingsPage::Phone, 0xE1E0, "Phone"},
    {SettingsPage::AgentsAndMissions, 0xE762, "Agents & Missions"},
    {SettingsPage::Safety, 0xE40C, "Safety"},
    {SettingsPage::Editor, 0xE1BC, "Editor"},
    {SettingsPage::DataAndBackup, 0xE2A0, "Data & Backup"},
    {SettingsPage::Help, 0xE3E8, "Help"},
    {SettingsPage::About, 0xE2CE, "About"},
}};

constexpr std::array<ShortcutRow, 9> kShortcuts{{
    {"Ctrl + P", "Go to file (fuzzy finder)"},
    {"Ctrl + Shift + P", "Command palette"},
    {"Ctrl + Enter", "Send your message to the agent"},
    {"Alt + A", "Show / hide the agent chat panel"},
    {"Ctrl + ` / Alt + T", "Show / hide the terminal console"},
    {"Esc", "Close a dialog, dismiss a menu, or stop"},
    {"Up / Down + Enter", "Navigate lists and the command palette"},
    {"PageUp / PageDown", "Scroll the terminal (Ctrl+Home / End jump to ends)"},
    {"Ctrl + Shift + S", "Save a PNG screenshot of the window"},
}};

constexpr std::array<GettingStartedRow, 4> kGettingStarted{{
    {"Connect a model",
     "Use the model chip beside the chat composer to add an API key, sign in to a supported subscription, or "
     "connect a local model. Mossvane does not include a model."},
    {"Open a project",
     "From the welcome screen or command palette, open an existing folder or clone a repository. Mossvane "
     "stores "
     "project state in that project's .mossvane folder."},
    {"Start safely",
     "Begin in Plan or Accept edits mode. Review permission mode and sandbox options in Settings > Safety "
     "before "
     "letting an agent run shell commands."},
    {"Use the assistant",
     "Once a model is connected, ask the agent how to use any Mossvane feature. It can look up the app "
     "reference "
     "and open the relevant panel for you."},
}};

}  // namespace

const std::array<SettingsPageInfo, 9>& settings_pages() { return kPages; }

std::string_view settings_page_title(SettingsPage page) {
  for (const SettingsPageInfo& p : kPages) {
    if (p.page == page) return p.title;
  }
  return kPages.front().title;
}

// The match is exact, case included: "Safety" finds its page, "safety" gives none.
std::optional<SettingsPage> settings_page_named(std::string_view title) {
  for (const SettingsPageInfo& p : kPages) {
    if (title == p.title) return p.page;
  }
  return std::nullopt;
}

// Without a page the window opens on the one it last showed.
void open_settings(SettingsWindowState& state, std::optional<SettingsPage> page) {
  if (page) state.page = *page;
  state.open = true;
}

Point settings_window_size(const Rect& screen) {
  const ModalSizeLimits limits = settings_window_limits(screen.height());
  return Point{limits.default_width, std::min(limits.default_height, limits.max_height)};
}

namespace {

// The corner that keeps a window of `size` whole on the screen.
Point kept_on_screen(Point at, Point size, const Rect& screen) {
  // The inner `max` keeps the upper bound from falling below the lower one, which `std::clamp`
  // does not allow. On a screen from 0 to 800, a window 300 wide may start anywhere from 0 to 500;
  // one 1000 wide would get an upper bound of -200, so it is pinned at 0 instead.
  return Point{std::clamp(at.x, screen.x0, std::max(screen.x0, screen.x1 - size.x)),
               std::clamp(at.y, screen.y0, std::max(screen.y0, screen.y1 - size.y))};
}

}  // namespace

// The remembered corner is fitted to the screen on each call but not written back, so a window
// pushed inward by a smaller screen returns to its place when the screen grows again.
Point settings_window_position(const SettingsWindowState& state, const Rect& screen) {
  const Point size = settings_window_size(screen);
  const Point centred{(screen.x0 + screen.x1 - size.x) * 0.5f, (screen.y0 + screen.y1 - size.y) * 0.5f};
  return kept_on_screen(state.remembered_position.value_or(centred), size, screen);
}

void settings_window_dragged(SettingsWindowState& state, Point delta, const Rect& screen) {
  // A drag of nothing must not store a position, or a window that was never moved would stop
  // following the centre of the screen.
  if (delta.x == 0 && delta.y == 0) return;
  // Starts from the corner as shown, not as remembered, so the window moves from where the user
  // sees it.
  const Point at = settings_window_position(state, screen);
  state.remembered_position =
      kept_on_screen(Point{at.x + delta.x, at.y + delta.y}, settings_window_size(screen), screen);
}

// True once for each page change or opening. The call records the page as drawn, so a second call
// in the same frame would miss the change.
bool settings_page_starts_at_top(SettingsWindowState& state, bool opened_this_frame) {
  const bool fresh = opened_this_frame || state.page_drawn != state.page;
  state.page_drawn = state.page;
  return fresh;
}

void close_settings(SettingsWindowState& state, SettingsCloseBy how) {
  state.open = false;
  state.page_drawn.reset();
  // The title bar's cross forgets the dragged position, and the next opening is centred; the other
  // ways of closing keep it.
  if (how == SettingsCloseBy::TitleCross) state.remembered_position.reset();
}

// The label takes 58% of the row but at least 160: a row of 400 gives 232, a row of 200 gives 160.
float setting_row_label_width(float available) { return std::max(0.58f * available, 160.0f); }
bool setting_row_is_wide(float available) { return available >= kSettingRowWideFrom; }

float sanitize_chat_font_size(float value) {
  // Tested before the clamp because NaN compares false with both bounds and would pass through it.
  // Infinities also become 12 here.
  if (!std::isfinite(value)) return 12.0f;
  return std::clamp(value, 10.0f, 18.0f);
}

std::uint8_t clamp_indent_width(std::uint8_t width) { return std::clamp<std::uint8_t>(width, 1, 8); }

std::uint64_t mission_concurrency_max() { return worker_parallelism(); }

// Limits only the number shown. With a `max` of 8, a stored 12 shows as 8 and a stored 0 as 1; a
// `max` of 0 counts as 1 so that the clamp's bounds stay in order.
std::uint64_t mission_concurrency_shown(std::uint64_t stored, std::uint64_t max) {
  return std::clamp<std::uint64_t>(stored, 1, std::max<std::uint64_t>(max, 1));
}

std::uint32_t ask_timeout_after_toggle(bool on) { return on ? kAskTimeoutOnSecs : 0; }

bool add_sandbox_grant(std::vector<std::string>& grants, const std::string& folder) {
  if (std::find(grants.begin(), grants.end(), folder) != grants.end()) return false;
  grants.push_back(folder);
  return true;
}

void set_edit_review(Settings& settings, bool on) {
  settings.edit_review = on;
  // Switching review on ends the first-edit setting; switching it off leaves that setting as it
  // was.
  if (on) settings.review_first_edit = false;
}

namespace {

// Writes `rewrite` first when given, then reads the list back; the result
// counts only for the generation it was started in.
void start_allowlist_job(SettingsWindowState& state, const PanelJobs<SettingsWindowState>& jobs,
                         std::optional<std::vector<std::string>> rewrite) {
  SettingsWindowState::CommandAllowlist& list = state.allowlist;
  // Raised before the start, so `shown_command_allowlist` begins no further read while this job is
  // out. It is lowered by the result, or below when the job could not start.
  ++list.jobs_out;
  auto job = [root = list.root, generation = list.generation, shown = list.entries,
              rewrite = std::move(rewrite), jobs]() mutable {
    if (rewrite) (void)save_command_allowlist(root, *rewrite);
    std::vector<std::string> entries = load_command_allowlist(root);
    // Only a list that differs needs a frame: a read that changes nothing
    // must not keep an idle window drawing.
    const bool changed = entries != shown;
    // Handed back even when nothing changed, because only the result lowers `jobs_out`.
    jobs.hand_back([root = std::move(root), generation, entries = std::move(entries),
                    waker = jobs.waker](SettingsWindowState& s) mutable {
      SettingsWindowState::CommandAllowlist& l = s.allowlist;
      --l.jobs_out;
      // The root alone is not enough: after a removal, or after switching to another workspace and
      // back, the root is the same but the entries read are out of date. A read started in
      // generation 3 is dropped once a removal has made it 4.
      if (l.root == root && l.generation == generation) {
        l.entries = std::move(entries);
      } else {
        // The read the frame is waiting for starts only with the next frame.
        waker->request_repaint();
      }
    });
    if (changed) jobs.waker->request_repaint();
  };
  if (!jobs.start(std::move(job))) --list.jobs_out;
}

}  // namespace

// Meant to be called on every frame: it returns at once with the entries known so far, and starts
// a new read whenever no job is out. After a change of root the list is empty until a read for
// that root lands.
const std::vector<std::string>& shown_command_allowlist(SettingsWindowState& state,
                                                        const PanelJobs<SettingsWindowState>& jobs,
                                                        const std::filesystem::path& root) {
  SettingsWindowState::CommandAllowlist& list = state.allowlist;
  if (list.root != root) {
    list.root = root;
    list.entries.clear();
    ++list.generation;
  }
  if (list.jobs_out == 0) start_allowlist_job(state, jobs, std::nullopt);
  return list.entries;
}

void remove_command_allowlist_entry(SettingsWindowState& state, const PanelJobs<SettingsWindowState>& jobs,
                                    std::size_t index) {
  SettingsWindowState::CommandAllowlist& list = state.allowlist;
  if (index >= list.entries.size()) return;
  list.entries.erase(list.entries.begin() + static_cast<std::ptrdiff_t>(index));
  // Raised before the job is started, so the job carries the new number and its result is
  // accepted, while a read already out, which may still hold the removed entry, is ignored.
  ++list.generation;
  start_allowlist_job(state, jobs, list.entries);
}

std::string update_status_text(const UpdateStatus& status) {
  switch (status.state) {
    case UpdateState::Idle:
      return {};
    case UpdateState::Checking:
      return "Checking\xE2\x80\xA6";
    case UpdateState::UpToDate:
      return "Up to date.";
    case UpdateState::Available:
      return "Update available.";
    case UpdateState::Downloading:
      return "Downloading\xE2\x80\xA6";
    case UpdateState::Ready:
      return "Installing\xE2\x80\xA6";
    case UpdateState::Failed:
      return "Update failed: " + status.error;
  }
  return {};
}

// Off while checking, downloading or installing; a failed update can be checked again.
bool update_check_enabled(const UpdateStatus& status) {
  return status.state == UpdateState::Idle || status.state == UpdateState::UpToDate ||
         status.state == UpdateState::Available || status.state == UpdateState::Failed;
}

std::string build_stamp() { return fmt::format("{}  \xC2\xB7  {}", kBuildCommit, kBuildDate); }

const std::array<ShortcutRow, 9>& keyboard_shortcuts() { return kShortcuts; }
const std::array<GettingStartedRow, 4>& getting_started() { return kGettingStarted; }

// The report is built in the job, and the text reaches the clipboard field with the handed-back
// result. If the job cannot start, the field keeps its value.
void copy_diagnostics(const PanelJobs<SettingsWindowState>& jobs) {
  (void)jobs.start([jobs] {
    std::string report = build_version_report();
    jobs.hand_back([report = std::move(report)](SettingsWindowState& s) { s.clipboard_text = report; });
    jobs.waker->request_repaint();
  });
}

void open_with_desktop_job(const PanelJobs<SettingsWindowState>& jobs, std::string target) {
  (void)jobs.start([target = std::move(target)] { (void)open_with_desktop_now(target); });
}

void hand_prompt_to_agent(SettingsWindowState& state, SettingsRequests& requests, std::string prompt) {
  requests.agent_prompt = std::move(prompt);
  state.open = false;
}

void ask_for_help(SettingsWindowState& state, SettingsRequests& requests) {
  hand_prompt_to_agent(state, requests, std::string(kHelpStarterPrompt));
}

void refresh_workspace_tools_trust(SettingsWindowState& state, const PanelJobs<SettingsWindowState>& jobs,
                                   const std::filesystem::path& workspace) {
  if (state.workspace_tools_running) return;
  // One answer is kept together with the workspace it belongs to. A result that lands after the
  // workspace has changed fails this comparison on the next call, which then reads again.
  if (state.workspace_tools && state.workspace_tools->workspace == workspace) return;
  // The flag takes the outcome of the start, so a refused job leaves it false and a later call can
  // try again.
  state.workspace_tools_running = jobs.start([workspace, post = jobs.post, waker = jobs.waker] {
    const bool trusted = lsp::lsp_workspace_binaries_trusted(workspace);
    if (post) {
      post([workspace, trusted](SettingsWindowState& s) {
        s.workspace_tools_running = false;
        s.workspace_tools = SettingsWindowState::WorkspaceToolsTrust{workspace, trusted};
      });
    }
    if (waker) waker->request_repaint();
  });
}

// Shares the running flag with the refresh above, so the two jobs do not overlap; a call made
// while either is out does nothing.
void revoke_workspace_tools(SettingsWindowState& state, const PanelJobs<SettingsWindowState>& jobs) {
  if (!state.workspace_tools || state.workspace_tools_running) return;
  const std::filesystem::path workspace = state.workspace_tools->workspace;
  state.workspace_tools_running = jobs.start([workspace, post = jobs.post, waker = jobs.waker] {
    (void)lsp::revoke_lsp_workspace_binaries(workspace);
    // Trust is read again instead of being assumed gone, and the workspace is recorded as revoked
    // only when this read says it is no longer trusted.
    const bool trusted = lsp::lsp_workspace_binaries_trusted(workspace);
    if (post) {
      post([workspace, trusted](SettingsWindowState& s) {
        s.workspace_tools_running = false;
        s.workspace_tools = SettingsWindowState::WorkspaceToolsTrust{workspace, trusted};
        if (!trusted) s.workspace_tools_revoked = workspace;
      });
    }
    if (waker) waker->request_repaint();
  });
}

void refresh_settings_lsp_rows(SettingsWindowState& state, const PanelJobs<SettingsWindowState>& jobs,
                               std::chrono::steady_clock::time_point now) {
  if (state.lsp_probe_running) return;
  // At most one probe every ten seconds: after one at second 100, a call at 109 returns and one at
  // 110 probes again.
  if (state.lsp_probe_at && now - *state.lsp_probe_at < std::chrono::seconds(10)) return;
  // Stamped before the start, so a refused job also waits out the ten seconds.
  state.lsp_probe_at = now;
  state.lsp_probe_running = jobs.start([post = jobs.post, waker = jobs.waker] {
    lsp::reset_lsp_installed_cache();
    // Shared and read-only, so the result and the state pass on a pointer instead of copying the
    // rows.
    auto rows = std::make_shared<const std::vector<lsp::LspServerRow>>(lsp::lsp_server_table());
    if (post) {
      post([rows](SettingsWindowState& s) {
        s.lsp_probe_running = false;
        s.lsp_rows = rows;
      });
    }
    if (waker) waker->request_repaint();
  });
}

}  // namespace mossvane
