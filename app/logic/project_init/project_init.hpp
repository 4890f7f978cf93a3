// The offer to set a workspace up for the agents: whether the folder looks
// new (then "Start this project") or holds a project already ("Initialize
// this project"), cached per owner until the folder's own modification time
// changes; the offer's wording; and the slow pulse of its button.
//
// Interface thread. `project_looks_new_cached` reads the folder's metadata
// on every call and lists it only when the cache misses; an unreadable
// folder counts as new. Nothing here fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/waker.hpp"

namespace mossvane {

struct ProjectStartCopy {
  const char* title;
  const char* subtitle;
  const char* short_label;
  const char* button_label;
  const char* hover;
  const char* description;
  const char* menu_label;
};

// A folder's modification time, to the nanosecond.
struct FolderModified {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  bool operator==(const FolderModified&) const = default;
};

// One per owner (the agent panel, the memory tab).
struct LooksNewCache {
  std::optional<std::filesystem::path> path;
  std::optional<FolderModified> modified;
  bool looks_new = false;
};

struct PulseState {
  bool active = false;
  float glow = 0;      // 0.12 to 0.28 when active
  float strength = 0;  // 0.35 to 0.85 when active
};

inline constexpr std::uint32_t kProjectInitPulseRepaintMs = 250;

std::optional<FolderModified> folder_modified(const std::filesystem::path& folder);

// True for a folder that looks new (no manifest, no source file at the top
// or one level down).
bool project_looks_new_cached(LooksNewCache& cache, const std::filesystem::path& workspace);

ProjectStartCopy project_start_copy(bool looks_new);

// The pulse at `time_seconds` (the interface clock); while active it asks
// `waker` for a frame in 250 ms so the pulse keeps moving.
PulseState project_init_pulse(double time_seconds, bool suppressed, bool enabled, Waker* waker);

}  // namespace mossvane
