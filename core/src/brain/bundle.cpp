/*
 * Resolves the global brain folder from the environment, fixes it once for the process and lets a
 * thread put its own answer in front. A lookup tries the thread's override first and only then the
 * shared value.
 */
#include "brain/bundle.hpp"

#include <mutex>
#include <string>

#include "base/utf8.hpp"

namespace mossvane {

namespace {

// `set` is kept apart from `root` because an override may itself say that there is no global
// brain.
struct ThreadOverride {
  bool set = false;
  std::optional<std::filesystem::path> root;
};

thread_local ThreadOverride t_override;

std::once_flag g_fixed_once;
std::optional<std::filesystem::path> g_root;  // written once under g_fixed_once, read-only after

void fix_once() {
  std::call_once(g_fixed_once, [] { g_root = resolve_global_brain_root(); });
}

}  // namespace

std::optional<std::filesystem::path> resolve_global_brain_root(const PathEnvironment& env) {
  if (env.get_env) {
    if (auto value = env.get_env(kGlobalBrainEnvVar); value && utf8_is_valid(*value)) {
      const std::string_view trimmed = trim_unicode(*value);
      if (!trimmed.empty()) return std::filesystem::path(std::string(trimmed));
    }
  }
  if (auto config = app_config_dir(env)) return *config / kGlobalBrainDirName;
  return std::nullopt;
}

void fix_global_brain_root() { fix_once(); }

std::optional<std::filesystem::path> global_brain_root() {
  if (t_override.set) return t_override.root;
  fix_once();
  return g_root;
}

// The earlier state is saved before it is overwritten, so nested overrides unwind correctly when
// destroyed in reverse order on the same thread.
GlobalBrainRootOverride::GlobalBrainRootOverride(std::optional<std::filesystem::path> root)
    : had_previous_(t_override.set), previous_(t_override.root) {
  t_override.set = true;
  t_override.root = std::move(root);
}

GlobalBrainRootOverride::~GlobalBrainRootOverride() {
  t_override.set = had_previous_;
  t_override.root = std::move(previous_);
}

}  // namespace mossvane
