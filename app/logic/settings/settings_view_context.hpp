// What the settings window's views are given instead of the whole
// application: the window's own state, the settings store its pages edit,
// the jobs lent to it, the theme choice it works on, the few values of
// other parts it shows (the open workspace, the update state, the last
// backup), and the record of what it asks of other panels. The host
// builds one each frame from its own state; a test builds one from plain
// values.
//
// Interface thread; references only, valid for the frame. Nothing fails.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "commands/backup_status.hpp"
#include "commands/settings_requests.hpp"
#include "services/panel_jobs.hpp"
#include "settings/settings_store.hpp"
#include "settings/settings_window.hpp"
#include "theme/theme_choice.hpp"
#include "update/update.hpp"

namespace mossvane {

struct SettingsViewContext {
  SettingsWindowState& state;
  // The shared record the pages edit; null: they draw the defaults and
  // save nothing.
  std::shared_ptr<SettingsStore> settings;
  PanelJobs<SettingsWindowState> jobs;
  ThemeSelection theme;
  const std::optional<std::filesystem::path>& workspace_path;
  const UpdateStatus& update_status;
  // Data & Backup: whether a backup or restore job runs, the outcome of the
  // last one (its Dismiss clears it), the folder it wrote and whether
  // imported settings wait for a restart.
  bool backup_running = false;
  std::optional<BackupStatus>& backup_status;
  const std::optional<std::filesystem::path>& last_backup_folder;
  bool restart_needed = false;
  SettingsRequests& requests;
};

}  // namespace mossvane
