// The file procedure around the settings record: reading "settings.json"
// with the repairs of older files and the range normalisation, the relay key
// kept in the secret store, the one-time dockable migration, and the save
// that keeps an unreadable file before replacing it.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <system_error>

#include "base/log.hpp"
#include "base/record_reader.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "secrets/secrets.hpp"
#include "settings/json_record.hpp"
#include "settings/settings.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace jr = json_record;
namespace rj = record::json;

std::optional<std::filesystem::path> settings_file_path() { return config_file_path("settings.json"); }

namespace {

// ---- load steps --------------------------------------------------------------

// Files of earlier versions: `agent_handles_memory` became
// `agent_publishes_team_memory`, and only an explicit "no" carries over.
void repair_agent_handles_memory(Json& value) {
  if (!value.is_object()) return;
  auto old_it = value.find("agent_handles_memory");
  if (old_it == value.end()) return;
  Json old = *old_it;
  value.erase("agent_handles_memory");
  auto cur = value.find("agent_publishes_team_memory");
  bool cur_is_bool = cur != value.end() && cur->is_boolean();
  if (!old.is_boolean() && !cur_is_bool) return;
  bool publish = true;
  if (old.is_boolean() && !old.get<bool>()) {
    publish = false;
  } else if (cur_is_bool) {
    publish = cur->get<bool>();
  }
  value["agent_publishes_team_memory"] = publish;
}

// Files of earlier versions stored the agent panel's width in points.
void apply_legacy_panel_width(const Json& value, Settings& s) {
  if (!value.is_object() || value.contains("agent_panel_ratio")) return;
  auto it = value.find("agent_panel_width");
  if (it == value.end() || !it->is_number()) return;
  float width = 0;
  (void)rj::read_f32(&*it, "agent_panel_width", width);
  float ratio = width / 1200.0f;
  s.agent_panel_ratio = std::isfinite(ratio) ? std::clamp(ratio, 0.15f, 0.65f) : 0.38f;
}

void clamp_or_replace(float& v, float replacement, float lo, float hi) {
  v = std::isfinite(v) ? std::clamp(v, lo, hi) : replacement;
}

bool pos_is_finite(const std::optional<FabPos>& p) {
  return !p || (std::isfinite((*p)[0]) && std::isfinite((*p)[1]));
}

// The reader refuses null for a number, so a value that would be written as
// null must never reach the file: it would turn every setting back to its
// default at the next start.
void replace_non_finite(Settings& s) {
  const Settings d;
  auto fix = [](float& v, float fallback) {
    if (!std::isfinite(v)) v = fallback;
  };
  fix(s.scroll_speed, d.scroll_speed);
  fix(s.chat_font_size, d.chat_font_size);
  fix(s.agent_panel_ratio, d.agent_panel_ratio);
  fix(s.terminal_font_size, d.terminal_font_size);
  fix(s.terminal_dock_width, d.terminal_dock_width);
  fix(s.terminal_dock_height, d.terminal_dock_height);
  fix(s.terminal_dock_anchor_y, d.terminal_dock_anchor_y);
  fix(s.performance_dock_anchor_y, d.performance_dock_anchor_y);
  fix(s.debug_dock_anchor_y, d.debug_dock_anchor_y);
  fix(s.learning_dock_anchor_y, d.learning_dock_anchor_y);
  for (auto* pos : {&s.terminal_fab_pos, &s.performance_fab_pos, &s.debug_fab_pos, &s.learning_fab_pos}) {
    if (!pos_is_finite(*pos)) pos->reset();
  }
}

void normalize_numbers(Settings& s) {
  clamp_or_replace(s.terminal_font_size, 13.0f, 9.0f, 28.0f);
  clamp_or_replace(s.chat_font_size, 12.0f, 10.0f, 18.0f);
  clamp_or_replace(s.agent_panel_ratio, 0.38f, 0.15f, 0.65f);
  clamp_or_replace(s.terminal_dock_width, 420.0f, 280.0f, 900.0f);
  if (!std::isfinite(s.terminal_dock_height) || s.terminal_dock_height <= 0.0f) {
    s.terminal_dock_height = 0.0f;
  } else {
    s.terminal_dock_height = std::clamp(s.terminal_dock_height, 140.0f, 1200.0f);
  }
  clamp_or_replace(s.terminal_dock_anchor_y, 0.9f, 0.05f, 0.95f);
  clamp_or_replace(s.performance_dock_anchor_y, 0.72f, 0.05f, 0.95f);
  clamp_or_replace(s.debug_dock_anchor_y, 0.55f, 0.05f, 0.95f);
  for (auto* pos : {&s.terminal_fab_pos, &s.performance_fab_pos, &s.debug_fab_pos}) {
    if (!pos_is_finite(*pos)) pos->reset();
  }
  // An older default put the performance panel on the console's anchor.
  if (std::fabs(s.terminal_dock_anchor_y - 0.9f) < FLT_EPSILON &&
      std::fabs(s.performance_dock_anchor_y - 0.9f) < FLT_EPSILON) {
    s.performance_dock_anchor_y = 0.72f;
  }
  // Not clamped, but a non-finite value could not be saved and read back.
  replace_non_finite(s);
}

// Reads a file into a record, or says why it cannot be used. A missing file
// is no problem (and no record).
struct FileRead {
  std::optional<Json> value;
  std::optional<std::string> problem;
};

FileRead read_settings_json(const std::filesystem::path& file) {
  FileRead out;
  auto bytes = jr::read_file_bytes(file);
  if (!bytes) {
    if (!bytes.error().is(std::errc::no_such_file_or_directory)) out.problem = bytes.error().text();
    return out;
  }
  if (!utf8_is_valid(*bytes)) {
    out.problem = file.string() + ": not valid UTF-8";
    return out;
  }
  auto parsed = parse_json(*bytes);
  if (!parsed) {
    out.problem = file.string() + ": " + parsed.error().text();
    return out;
  }
  out.value = std::move(*parsed);
  return out;
}

// True when the file at `file` is missing or reads as a record; a save must
// not replace anything else without keeping it.
bool file_is_missing_or_record(const std::filesystem::path& file) {
  FileRead read = read_settings_json(file);
  if (read.problem) return false;
  if (!read.value) return true;
  repair_agent_handles_memory(*read.value);
  return deserialize_settings(*read.value).has_value();
}

}  // namespace

std::optional<std::string> RelayKeySync::last() const {
  std::lock_guard lock(mu_);
  return last_;
}

void RelayKeySync::remember(std::string key) {
  std::lock_guard lock(mu_);
  last_ = std::move(key);
}

void RelayKeySync::forget() {
  std::lock_guard lock(mu_);
  last_.reset();
}

SettingsLoad load_settings_at(const std::optional<std::filesystem::path>& file, RelayKeySync& relay) {
  SettingsLoad out{default_settings(), std::nullopt};
  if (!file) return out;
  Settings& s = out.settings;

  FileRead read = read_settings_json(*file);
  out.problem = read.problem;
  if (read.value) {
    repair_agent_handles_memory(*read.value);
    auto record = deserialize_settings(*read.value);
    if (record) {
      s = std::move(*record);
    } else {
      out.problem = file->string() + ": " + record.error().text();
    }
    apply_legacy_panel_width(*read.value, s);
  }

  if (s.sandbox_mode == SandboxMode::Off && s.sandbox_enabled) s.sandbox_mode = SandboxMode::Advisory;
  if (s.agent_model == "grok-composer-2.5") s.agent_model = "grok-composer-2.5-fast";
  normalize_numbers(s);

  bool migrated = false;
  if (!s.dockable_tabs_extended_default_migrated) {
    s.dockable_tabs_compact = false;
    s.dockable_tabs_extended_default_migrated = true;
    migrated = true;
  }
  if (!s.dockable_console_only_default_migrated) {
    s.console_dockable_enabled = true;
    s.performance_dockable_enabled = false;
    s.debug_dockable_enabled = false;
    s.learning_dockable_enabled = false;
    s.dockable_console_only_default_migrated = true;
    migrated = true;
  }
  if (migrated) (void)save_settings_at(file, s, relay);
  return out;
}

Status save_settings_at(const std::optional<std::filesystem::path>& file, const Settings& settings,
                        RelayKeySync& relay) {
  if (!file) return ok();
  std::error_code ec;
  if (file->has_parent_path()) std::filesystem::create_directories(file->parent_path(), ec);

  // The key never goes to the file. An empty key is not stored: it would
  // overwrite a key the store merely failed to hand out at start-up.
  Status relay_status;
  const std::string& key = settings.remote_relay_key;
  if (!key.empty() && relay.last() != key) {
    relay_status = write_secret(std::string(kRelayKeySecretName), key);
    if (relay_status) relay.remember(key);
  }

  Settings copy = settings;
  replace_non_finite(copy);
  auto text = serialize_settings(copy);
  if (!text) return text.error();

  if (!file_is_missing_or_record(*file)) {
    auto kept = set_aside_as_bad(*file);
    if (!kept) return std::move(kept).error();
    logf(LogPrefix::Mossvane, "{} could not be read; it was kept as {}", file->string(),
         kept->filename().string());
  }
  // Replaced through a temporary file and a rename, so an interrupted save
  // never leaves half a file; a refused write is not retried (the next
  // change saves again).
  AtomicWriteOptions options;
  options.attempts = 1;
  Status written = write_file_atomic_with(*file, *text, options);
  if (!written) return written;
  return relay_status;
}

SandboxMode read_sandbox_setting(const std::optional<std::filesystem::path>& file) {
  Settings s = default_settings();
  if (file) {
    FileRead read = read_settings_json(*file);
    if (read.value) {
      repair_agent_handles_memory(*read.value);
      if (auto record = deserialize_settings(*read.value)) s = std::move(*record);
    }
  }
  if (s.sandbox_mode == SandboxMode::Off && s.sandbox_enabled) s.sandbox_mode = SandboxMode::Advisory;
  return s.sandbox_mode;
}

std::optional<std::string> read_relay_key(RelayKeySync& relay) {
  std::optional<std::string> stored = read_secret(std::string(kRelayKeySecretName));
  if (stored && stored->empty()) stored.reset();
  if (stored) relay.remember(*stored);
  return stored;
}

std::string ensure_relay_key(RelayKeySync& relay) {
  if (std::optional<std::string> stored = read_relay_key(relay)) return *stored;
  std::string key = new_uuid_v4();
  // A key the store refuses still serves this session; the next enable
  // makes another.
  if (write_secret(std::string(kRelayKeySecretName), key)) relay.remember(key);
  return key;
}

RelayKeySync& process_relay_key_sync() {
  static RelayKeySync sync;
  return sync;
}

Settings load_settings() { return load_settings_at(settings_file_path(), process_relay_key_sync()).settings; }

void save_settings(const Settings& settings) {
  (void)save_settings_at(settings_file_path(), settings, process_relay_key_sync());
}

}  // namespace mossvane
