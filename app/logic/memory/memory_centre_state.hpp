// The memory centre's record (the main area's view of the workspace brain):
// the graph job's bookkeeping, the whole brain graph of the last accepted
// job, the cached overview, the graph options, the two views' states and
// the detail drawer's switch and animation. It lives inside the Memory
// tab's record, which owns the lists, filters and the selected memory.
//
// Interface thread only; the graph job talks back through `graph_results`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/channel.hpp"
#include "brain/jobs.hpp"
#include "brain/view3d/graph_view_model.hpp"
#include "memory/brain_view/brain_view_state.hpp"
#include "memory/graph_view/graph_view_state.hpp"
#include "theme/colour.hpp"

namespace mossvane {

// What the overview was built from, compared field by field each frame.
struct OverviewKey {
  std::string search;  // trimmed
  std::array<bool, 8> kinds{};
  std::uint64_t data_version = 0;
  bool whole_brain = false;
  bool similarity = false;
  bool history = false;
  bool explore = false;
  bool project = true;
  bool team = true;
  bool personal = true;
  bool operator==(const OverviewKey&) const = default;
};

// The filtered (and, in Operational mode, bounded) part of the brain graph
// the centre draws.
struct MemoryOverview {
  OverviewKey key;
  std::vector<BrainGraphNode> candidate_nodes;
  std::vector<BrainGraphLink> candidate_edges;
  std::vector<BrainGraphNode> shown_nodes;
  std::vector<BrainGraphLink> shown_edges;
  std::unordered_map<std::string, Rgba> tier_colours;
};

inline constexpr std::size_t kOverviewNodeCap = 400;

enum class GraphViewMode : std::uint8_t { TwoD, ThreeD };

struct MemoryCentreState {
  Channel<GraphRefreshResult> graph_results = make_channel<GraphRefreshResult>();
  std::uint64_t graph_generation = 0;
  JobCancel graph_cancel = make_job_cancel();
  std::optional<std::filesystem::path> graph_pending;
  std::optional<std::filesystem::path> graph_key;
  BrainGraphSnapshot graph_model;
  std::uint64_t data_version = 0;
  std::optional<MemoryOverview> overview;
  std::uint64_t overview_hits = 0;
  std::uint64_t overview_misses = 0;
  bool explore = false;
  bool whole_brain = false;
  bool similarity = false;
  GraphViewMode view_mode = GraphViewMode::TwoD;
  RendererStatus renderer_status;
  BrainViewState brain_view;
  std::shared_ptr<GlowRenderer> glow_renderer = std::make_shared<GlowRenderer>();
  GraphViewState graph_view;
  bool drawer_open = false;
  bool selection_changed = false;
  // The live activity log's counters as last read, the events kept this
  // frame and the queued records drained.
  ActivityTally activity_counters;
  std::size_t activity_live = 0;
  std::size_t activity_drained = 0;
  // The activity log's key for the workspace it was made for (making it
  // reads the disk, so once per workspace).
  std::filesystem::path activity_key_for;
  std::string activity_key;
  // The interface frame the centre was last drawn in.
  int drawn_frame = -1;
  // The drawer's open fraction (0..1) and the clock time it was last moved.
  float drawer_fraction = 0;
  std::optional<double> drawer_fraction_at;
  // Why the last graph job did not start, for the empty state.
  bool graph_job_failed = false;
};

}  // namespace mossvane
