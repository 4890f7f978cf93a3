/*
 * Turns the clicks on the console's header, tab strip and toolbar into changes of a TerminalPanel.
 * Several clicks may arrive in one record and are applied in a fixed order, each step seeing the
 * result of those before it. Changes to the tabs are saved at once with save_terminal_sessions,
 * while the font size and the default shell are only left in pending fields. Stopping a session
 * keeps its tab in the list.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "terminal_panel/console_controls.hpp"
#include "terminal_panel/terminal_dock.hpp"

namespace mossvane {

namespace {

constexpr float kFontSizeEpsilon = 1.1920929e-7f;

// Ids come from a counter and not from the list, so a closed tab's id is not handed out again. At
// the maximum the counter stays put instead of wrapping to 0.
std::uint64_t take_next_tab_id(TerminalPanel& panel) {
  const std::uint64_t id = panel.next_id;
  if (panel.next_id != std::numeric_limits<std::uint64_t>::max()) ++panel.next_id;
  return id;
}

TerminalSession new_tab(TerminalPanel& panel, std::string name) {
  TerminalSession tab;
  tab.id = take_next_tab_id(panel);
  tab.name = std::move(name);
  tab.profile = panel.default_profile;
  return tab;
}

void show_terminal_with_focus(TerminalPanel& panel) {
  panel.tasks_tab_selected = false;
  panel.focus_request = true;
  panel.console_open = true;
}

}  // namespace

// ---- the header

void apply_console_header_clicks(TerminalPanel& panel, const ConsoleHeaderClicks& clicks) {
  if (clicks.terminal_tab) panel.tasks_tab_selected = false;
  if (clicks.tasks_tab) {
    panel.tasks_tab_selected = true;
    panel.console_open = true;
    panel.tasks_closed_by_operator = false;
  }
  if (clicks.collapse) {
    // Looks at the selection after the tab clicks above, so a collapse in the same record as a
    // TASKS click counts as closing TASKS.
    if (panel.tasks_tab_selected) panel.tasks_closed_by_operator = true;
    panel.console_open = false;
    panel.focus_request = false;
    if (!panel.attached) panel.floating_reveal = false;
  }
  if (clicks.toggle_lock) panel.lock_open = !panel.lock_open;
  if (clicks.attach && *clicks.attach != panel.attached) {
    panel.attached = *clicks.attach;
    panel.console_open = true;
    panel.floating_reveal = false;
    (void)sync_dock_geometry(panel);
  }
  if (clicks.restart) {
    refresh_shell_profiles(panel);
    // Without an active session there is nothing to stop, but the profiles are still refreshed and
    // the terminal shown.
    if (TerminalSession* active = panel.active_session()) stop_terminal_session(*active);
    show_terminal_with_focus(panel);
  }
}

bool console_reveal_shows_host(float reveal) { return reveal > 0.55f; }

// ---- Dockables

std::vector<DockableRow> dockables_rows(bool debug_build) {
  std::vector<DockableRow> rows;
  rows.push_back({"Console", "Terminal + Tasks", 0, false});
  rows.push_back({"Performance", "FPS and frame diagnostics", 1, false});
  if (debug_build) rows.push_back({"Debug", "Dev tools (debug builds)", 2, false});
  rows.push_back({"Learning", "Guided tours and walkthroughs", 3, false});
  rows.push_back({"Compact tabs", "Thin until hover; off keeps tabs extended", 4, true});
  return rows;
}

// ---- the tab strip

float terminal_tab_width(std::string_view label) {
  // Counts bytes, not characters, so "é" in UTF-8 adds 14 and not 7.
  return std::clamp(static_cast<float>(label.size()) * 7.0f + 28.0f, 56.0f, 160.0f);
}

void apply_tab_strip_clicks(TerminalPanel& panel, const TabStripClicks& clicks) {
  // 2. Commit.
  if (clicks.commit_rename) {
    // Takes the id and the text out of the panel first, so the rename is over even when the text
    // is blank or the tab is gone. A selection in the same record then works, since it is ignored
    // only during a rename.
    const std::optional<std::uint64_t> id = std::exchange(panel.renaming_session_id, std::nullopt);
    const std::string text(trim_unicode(std::exchange(panel.rename_text, std::string())));
    if (!text.empty() && id) {
      TerminalSession* s = panel.find_session(*id);
      if (s != nullptr && s->name != text) {
        s->name = text;
        s->custom_name = true;
        save_terminal_sessions(panel);
      }
    }
  }
  // 3. Cancel.
  if (clicks.cancel_rename) {
    panel.renaming_session_id.reset();
    panel.rename_text.clear();
  }
  // 4. Start renaming.
  if (clicks.start_rename) {
    if (const TerminalSession* s = panel.find_session(*clicks.start_rename)) {
      panel.renaming_session_id = s->id;
      panel.rename_text = s->name;
    }
  }
  // 5. Select.
  if (clicks.clicked && !panel.renaming_session_id) {
    if (panel.find_session(*clicks.clicked) != nullptr && panel.active_session_id != clicks.clicked) {
      panel.active_session_id = clicks.clicked;
      show_terminal_with_focus(panel);
      save_terminal_sessions(panel);
    }
  }
  // 6. Close.
  if (clicks.close) {
    const auto it = std::find_if(panel.sessions.begin(), panel.sessions.end(),
                                 [&](const TerminalSession& s) { return s.id == *clicks.close; });
    if (it != panel.sessions.end()) {
      // Both values are read before the erase, which makes the iterator invalid.
      const bool was_active = panel.active_session_id == it->id;
      const auto position = static_cast<std::size_t>(it - panel.sessions.begin());
      stop_terminal_session(*it);
      panel.sessions.erase(it);
      if (panel.renaming_session_id == clicks.close) {
        panel.renaming_session_id.reset();
        panel.rename_text.clear();
      }
      if (panel.sessions.empty()) {
        panel.sessions.push_back(new_tab(panel, "Terminal"));
        panel.active_session_id = panel.sessions.back().id;
      } else if (was_active) {
        // The tab that moved into the closed one's place becomes active. Closing position 2 of
        // three leaves two tabs, so min(2, 1) picks the new last one.
        panel.active_session_id = panel.sessions[std::min(position, panel.sessions.size() - 1)].id;
        panel.focus_request = true;
      }
      save_terminal_sessions(panel);
    }
  }
  // 7. New tab.
  if (clicks.new_tab) {
    // The number is the count of tabs plus one, not the id. With tabs 1 and 2 left after closing
    // 3, the next is "Terminal 3" with id 4. Names can repeat; the id identifies a tab.
    std::string name = panel.sessions.empty() ? std::string("Terminal")
                                              : fmt::format("Terminal {}", panel.sessions.size() + 1);
    panel.sessions.push_back(new_tab(panel, std::move(name)));
    panel.active_session_id = panel.sessions.back().id;
    show_terminal_with_focus(panel);
    save_terminal_sessions(panel);
  }
}

// ---- the toolbar

float stepped_font_size(float size, float step) {
  const float next = size + step;
  // Checked before the clamp, because std::clamp would hand a NaN back unchanged.
  if (!std::isfinite(next)) return 13.0f;
  return std::clamp(next, 9.0f, 28.0f);
}

void step_terminal_font(TerminalPanel& panel, float step) {
  // A step that the clamp undoes, such as 28 + 1, gives the old size again and leaves no save
  // pending.
  const float next = stepped_font_size(panel.font_size, step);
  // A size that is not a number differs from every size.
  if (!(std::fabs(next - panel.font_size) < kFontSizeEpsilon)) {
    panel.font_size = next;
    panel.pending_font_size_save = next;
  }
}

ShellProfile shown_shell_profile(const TerminalPanel& panel) {
  for (const TerminalSession& s : panel.sessions) {
    if (panel.active_session_id == s.id) return s.profile;
  }
  return panel.default_profile;
}

void choose_default_shell(TerminalPanel& panel, ShellProfile profile) {
  // Choosing the current default again must not leave a save pending. Open tabs keep their own
  // profile.
  if (profile == panel.default_profile) return;
  panel.default_profile = profile;
  panel.pending_default_shell = std::string(shell_profile_text(profile));
}

void choose_active_shell(TerminalPanel& panel, ShellProfile profile) {
  // Compares with the shown profile, which is the default when no tab is active. A different
  // choice without an active tab changes no profile and just brings the terminal forward.
  if (profile == shown_shell_profile(panel)) return;
  if (TerminalSession* active = panel.active_session(); active != nullptr && active->profile != profile) {
    active->profile = profile;
    // The running shell still has the old profile, so it is stopped for the tab to start again
    // with the new one.
    stop_terminal_session(*active);
    save_terminal_sessions(panel);
  }
  show_terminal_with_focus(panel);
}

}  // namespace mossvane
