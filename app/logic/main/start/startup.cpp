/*
 * Turns the process environment into start-up choices and carries files from former per-user
 * folders into the current ones. The migration resolves the current folders, stops if the marker
 * is present, then copies each legacy folder in turn and sums the results in one tally, from which
 * the notice line is built. The marker is written after the copying, so a start that ends midway
 * copies again next time. The window plan depends only on whether its variables are present.
 */
#include "main/start/startup.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "store/tree_copy.hpp"

namespace mossvane {

namespace fs = std::filesystem;

EnvLookup process_env_lookup() {
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

// An empty `std::function` would throw when called, so an unset lookup counts as every switch
// being off.
bool env_switch_set(const EnvLookup& env, const char* name) { return env && env(name).has_value(); }

namespace {

// Canonical paths resolve links, so a legacy name that links to the current folder compares equal.
// When either path can't be resolved, such as a folder not created yet, the spelling decides.
bool same_folder(const fs::path& a, const fs::path& b) {
  std::error_code ea;
  std::error_code eb;
  const fs::path ca = fs::canonical(a, ea);
  const fs::path cb = fs::canonical(b, eb);
  if (!ea && !eb) return ca == cb;
  return a == b;  // component by component, as written
}

void migrate_pair(const fs::path& legacy, const fs::path& current, MigrationTally& tally) {
  std::error_code ec;
  if (!fs::is_directory(legacy, ec)) return;
  if (same_folder(legacy, current)) return;
  CopyCounts counts;
  const Status copied = copy_tree_missing(legacy, current, counts);
  // Counts are added even when the copy failed partway, while the folder is listed only after a
  // successful copy.
  tally.copied += counts.copied;
  tally.skipped += counts.skipped;
  if (copied && std::find(tally.migrated_from.begin(), tally.migrated_from.end(), legacy) ==
                    tally.migrated_from.end()) {
    tally.migrated_from.push_back(legacy);
  }
}

// A path as a double-quoted text with quotes and backslashes escaped.
std::string quoted(const fs::path& p) {
  std::string out = "\"";
  for (char c : p.string()) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

MigrationTally migrate_legacy_folders(const PathEnvironment& env) {
  MigrationTally tally;
  const auto config = app_config_dir(env);
  const auto data = app_data_dir(env);
  if (!config || !data) return tally;
  std::error_code ec;
  // `symlink_status` looks at the marker itself, so even a dangling link of that name stops the
  // migration.
  if (fs::exists(fs::symlink_status(*config / kMigrationMarkerName, ec))) return tally;

  const auto legacy_config = legacy_config_dirs(env);
  const auto legacy_data = legacy_data_dirs(env);
  // Per former name: its configuration folder, then its data folder.
  const std::size_t names = std::max(legacy_config.size(), legacy_data.size());
  // The order settles conflicts: nothing is overwritten, so a file from an earlier name wins over
  // the same file from a later one.
  for (std::size_t i = 0; i < names; ++i) {
    if (i < legacy_config.size()) migrate_pair(legacy_config[i], *config, tally);
    if (i < legacy_data.size()) migrate_pair(legacy_data[i], *data, tally);
  }
  fs::create_directories(*config, ec);
  std::ofstream(*config / kMigrationMarkerName, std::ios::binary | std::ios::trunc);
  return tally;
}

std::optional<std::string> migration_notice(const MigrationTally& tally) {
  if (tally.copied == 0 && tally.skipped == 0) return std::nullopt;
  std::string list = "[";
  for (std::size_t i = 0; i < tally.migrated_from.size(); ++i) {
    if (i > 0) list += ", ";
    list += quoted(tally.migrated_from[i]);
  }
  list += "]";
  return fmt::format(
      "[mossvane] migrated {} file(s) from the previous Mossvane config ({} already present); originals left "
      "untouched at {}\n",
      tally.copied, tally.skipped, list);
}

WindowPlan window_plan(const EnvLookup& env) {
  WindowPlan plan;
  plan.native_chrome = env_switch_set(env, "MOSSVANE_NATIVE_CHROME");
  plan.persist_state = env_switch_set(env, "MOSSVANE_PERSIST_WINDOW");
  return plan;
}

}  // namespace mossvane
