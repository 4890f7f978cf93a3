// The application's logic pass, run at the start of every frame before the
// drawing pass. It draws nothing and reads no input: it catches the window
// up with the world (theme and extension files, background results, timed
// checks, phone requests, the terminal's drain, the editor snapshot) in a
// fixed order of 25 steps. Steps whose work belongs to other subsystems call the seams in
// `App::logic_hooks`; an empty seam is skipped.
//
// Interface thread only; never blocks (channels are polled, flags taken in
// one exchange, files only stat'ed). Never fails.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "main/app.hpp"
#include "update/update.hpp"

namespace mossvane {

enum class LogicStep : std::uint8_t {
  OpenSpan = 1,
  ScrollSpeed,
  IdleTrace,
  ThemeReload,
  ExtensionRescan,
  AchievementCheck,
  CloneResult,
  RepositoryList,
  BackupExport,
  BackupRestore,
  TerminalDrain,
  UpdateDrain,
  StartupUpdateCheck,
  PhoneServer,
  RelayUpkeep,
  CloudAccount,
  CommitAvatars,
  ScmDrain,
  Reindex,
  PhoneGrokSignIn,
  FileIndex,
  RosterReload,
  CommitWatcher,
  EditorSnapshot,
  CloseSpan,
};

struct FrameLogicHooks {
  // Starts the start-up update check on a job thread (null: the app's job
  // runtime runs `run_startup_update_check`).
  std::function<void(App&)> start_update_check;
  // Pushes the wheel scroll speed (points per wheel step, at least 1) into
  // the GUI context.
  std::function<void(float)> set_scroll_speed;
  // Told of every step that ran its work (tests record the order).
  std::function<void(LogicStep)> on_step;
};

// `now` is the interface clock in seconds.
void app_logic(App& app, double now, const FrameLogicHooks& hooks = {});

// Takes every update status the check posted, keeping the last in
// `App::update_status` (the logic pass and the open settings window).
void drain_update_status(App& app);

}  // namespace mossvane
