// What the process entry settles before any window or thread exists: the
// environment switches, the one-time migration of the former product's
// per-user folders, and the window's options.
//
// Main thread, before the window. Nothing here fails: migration errors are
// silent by design (the start-up goes on), and a missing home folder skips
// the migration.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/paths.hpp"

namespace mossvane {

// The marker that makes the migration run once per configuration folder.
inline constexpr const char* kMigrationMarkerName = ".migrated-from-fernvale";

// Looks up an environment variable (none: unset).
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
// getenv.
EnvLookup process_env_lookup();

// Present in the environment counts, whatever the value (the empty one too).
bool env_switch_set(const EnvLookup& env, const char* name);

struct MigrationTally {
  std::uint64_t copied = 0;
  std::uint64_t skipped = 0;
  std::vector<std::filesystem::path> migrated_from;  // no duplicates
};

// Copies the former product's configuration and data folders into the
// current ones (nothing overwritten, links inside never followed), then
// writes the marker. Skipped entirely without a home folder or when the
// marker exists.
MigrationTally migrate_legacy_folders(const PathEnvironment& env = process_environment());

// The line start-up prints after a migration that met any file; none when
// nothing was copied or skipped.
std::optional<std::string> migration_notice(const MigrationTally& tally);

// The window's options, from the environment.
struct WindowPlan {
  std::string title = "Mossvane";
  int width = 1200;
  int height = 800;
  int min_width = 720;
  int min_height = 540;
  int icon_side = 256;
  bool native_chrome = false;  // MOSSVANE_NATIVE_CHROME set
  bool persist_state = false;  // MOSSVANE_PERSIST_WINDOW set
};
WindowPlan window_plan(const EnvLookup& env);

}  // namespace mossvane
