// Where the operator's personal global brain lives: one folder outside every
// workspace, used like a workspace root by the memory store (its memories
// are ".mossvane/brain/memories.json" inside it, guarded by its own brain
// write lock).
//
// The folder is fixed once per process: `main` calls `fix_global_brain_root`
// before any brain work starts; a process that never calls it (a test, a
// tool) gets the same value fixed by the first `global_brain_root` call. The
// value never changes afterwards. A thread may put an override in front of
// it for its own calls (tests point brain code at a temporary folder that
// way).
//
// Threads: any; no lock is taken after the value is fixed. Nothing fails:
// without `MOSSVANE_GLOBAL_BRAIN` and without a configuration folder there
// is no global brain (none).
#pragma once

#include <filesystem>
#include <optional>

#include "store/paths.hpp"

namespace mossvane {

inline constexpr const char* kGlobalBrainEnvVar = "MOSSVANE_GLOBAL_BRAIN";

// The folder the rules give for this environment: `MOSSVANE_GLOBAL_BRAIN`
// when set, valid UTF-8 and not blank (trimmed of white space), else the
// configuration folder's "global-brain", else none.
std::optional<std::filesystem::path> resolve_global_brain_root(
    const PathEnvironment& env = process_environment());

// Fixes the process-wide value from the real environment. Only the first
// call (of this or `global_brain_root`) decides; later calls change nothing.
void fix_global_brain_root();

// The calling thread's override when one is set, else the process-wide
// value (fixed now when nothing fixed it yet); none when there is none.
std::optional<std::filesystem::path> global_brain_root();

// Makes `global_brain_root` answer `root` (none: no global brain) on this
// thread while the object lives; restores the previous override after.
class GlobalBrainRootOverride {
 public:
  explicit GlobalBrainRootOverride(std::optional<std::filesystem::path> root);
  ~GlobalBrainRootOverride();
  GlobalBrainRootOverride(const GlobalBrainRootOverride&) = delete;
  GlobalBrainRootOverride& operator=(const GlobalBrainRootOverride&) = delete;

 private:
  bool had_previous_;
  std::optional<std::filesystem::path> previous_;
};

}  // namespace mossvane
