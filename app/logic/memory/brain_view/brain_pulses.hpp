// Live activity pulses: each frame the memory centre trims and drains the
// open workspace's entry of the brain activity log into its retained
// events, keeps those naming memories the centre's filters show, and turns
// them into per-memory glow, travelling sparks and trails on the star map.
// While the star map is not driven (the flat map is shown, the window is
// minimised, or the centre is not on screen) the log is only trimmed, so it
// never grows without bound. Pulses show observed lifecycle stages only.
//
// Interface thread only. The log's lock is held only to trim, drain and
// copy; filtering and geometry run on the copy. Nothing fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "memory/memory_tab_state.hpp"

namespace mossvane {

struct BrainActivityRegistry;

// Whether the memory a pulse names is shown under the centre's filters:
// exactly one switched-on scope list holds it as present, and that list's
// scope is the pulse's.
bool activity_event_visible(const MemoryTabState& tab, const PulseEnd& memory);

// Trims the log and keeps its counters; the pulses and counts are cleared.
void idle_brain_activity(MemoryCentreState& centre, const std::string& workspace_key, std::uint64_t now_ms,
                         BrainActivityRegistry& registry);
void idle_brain_activity(MemoryCentreState& centre, const std::string& workspace_key, std::uint64_t now_ms);

// Drains the log into the retained events and keeps the visible ones and
// their focus ids in the centre's view state.
void drain_brain_activity(MemoryTabState& tab, const std::string& workspace_key, std::uint64_t now_ms,
                          BrainActivityRegistry& registry);
void drain_brain_activity(MemoryTabState& tab, const std::string& workspace_key, std::uint64_t now_ms);

// The spark and trail colour of a pulse kind (brief, recall, evidence,
// completion); kind 0 and unknown kinds glow without travelling.
std::array<float, 3> pulse_kind_colour(std::uint8_t kind);

// Intensities, sparks and trails from the kept events over the built scene;
// sets whether pulses are still running.
void build_pulse_visuals(BrainViewState& view, std::uint64_t now_ms, bool still);

struct ActivityLabel {
  std::string text;
  std::string hover;
};
// The status line's activity label, when the log shows traffic.
std::optional<ActivityLabel> activity_label(const MemoryCentreState& centre);

// The log's key for a workspace folder.
std::string brain_activity_key(const std::filesystem::path& workspace);
std::uint64_t brain_activity_now();

}  // namespace mossvane
