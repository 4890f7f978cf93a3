// The memory centre's controller: the graph job (started once per
// workspace, its result taken only when it is the newest job's and for the
// open workspace), the overview cached under its key with the status
// line's texts, the options row's and the header's texts and transitions,
// the selection shared with the Memory tab, the drawer's geometry and its
// open animation, and what the detail drawer shows of a memory.
//
// Interface thread only. The graph job runs on its own thread; nothing
// here reads a store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/waker.hpp"
#include "memory/memory_tab.hpp"

namespace mossvane {

// Starts the graph job: (workspace, tag, cancel flag, sender) → whether it
// started. Empty: `run_graph_refresh_job` behind the brain jobs' gate.
using GraphJobStarter =
    std::function<bool(const std::filesystem::path&, std::uint64_t, JobCancel, Sender<GraphRefreshResult>)>;

// Drops every cache derived from the graph model: the overview, the
// three-dimensional view model and the two-dimensional layout.
void reset_memory_centre_caches(MemoryCentreState& centre);

// Takes a result when it is the newest job's and for the pending path;
// true when taken.
bool accept_graph_result(MemoryCentreState& centre, GraphRefreshResult result);
// Drains the channel without waiting.
void take_graph_results(MemoryCentreState& centre);
// Starts a job when the workspace is neither the cached nor the pending one.
// A job that cannot start leaves nothing pending (and is logged).
void ensure_graph_job(MemoryCentreState& centre, const std::filesystem::path& workspace,
                      const std::shared_ptr<Waker>& waker, const GraphJobStarter& start = {});
// A job runs and there is no graph to show meanwhile.
bool memory_graph_loading(const MemoryCentreState& centre);

// ---- the overview ---------------------------------------------------------

OverviewKey memory_overview_key(const MemoryTabState& tab);
MemoryOverview build_memory_overview(const MemoryTabState& tab, const OverviewKey& key);
// The cached overview when its key still holds, else a fresh one (counted
// in the hits and misses).
const MemoryOverview& memory_overview(MemoryTabState& tab);

Rgba memory_tier_colour(MemoryLifecycleTier tier);

struct MemoryOverviewCounts {
  std::size_t matching = 0;
  std::size_t shown = 0;
  std::size_t omitted = 0;
  std::size_t matching_edges = 0;
  std::size_t raw_nodes = 0;
  std::size_t raw_edges = 0;
  std::size_t live_reserved = 0;
  std::size_t additional = 0;
};
MemoryOverviewCounts overview_counts(const MemoryOverview& overview, const BrainGraphSnapshot& model,
                                     std::size_t live_reserved, std::size_t additional);

struct StatusLabel {
  std::string text;
  std::string hover;
};
// The counts label, then in Explore mode the raw and showing labels.
std::vector<StatusLabel> memory_status_labels(const MemoryOverviewCounts& counts, bool explore);

// ---- options row and header -----------------------------------------------

enum class GraphOptionKind : std::uint8_t { Checkbox, Button, Selectable };
enum class GraphOption : std::uint8_t { Similarity, WholeBrain, Operational, Explore, TwoD, ThreeD };

struct GraphOptionItem {
  GraphOption option;
  GraphOptionKind kind;
  std::string label;
  std::string hover;
  bool on = false;  // checked or selected
};
// In the order the row adds them.
std::vector<GraphOptionItem> graph_option_items(const MemoryCentreState& centre, bool compact);
// What a click on an item does.
void apply_graph_option(MemoryCentreState& centre, GraphOption option);
// The view actually drawn is the three-dimensional one.
bool scene_active(const MemoryCentreState& centre);

struct MemoryCentreTitles {
  std::string title;
  std::string subtitle;
  std::string hover;
};
MemoryCentreTitles memory_centre_titles(bool explore, bool history, bool similarity);

struct LegendEntry {
  std::string label;
  Rgba colour;
};
std::vector<LegendEntry> tier_legend_entries(bool history, bool explore);
std::vector<LegendEntry> scene_legend_entries();
// "Showing 2D map — {}" when a 3D choice falls back, else none.
std::optional<std::string> renderer_fallback_line(const MemoryCentreState& centre);

// ---- selection and the drawer's place -------------------------------------

// Follows a selection made in the Memory tab: focuses (and centres) the node
// in the 2D view, copies it to the 3D view, clears the flag.
void sync_graph_selection(MemoryTabState& tab);
// What a click in a graph view chose.
void apply_graph_click(MemoryTabState& tab, const std::optional<std::string>& clicked, bool background);

inline constexpr float kDrawerCollapsed = 76.0f;
inline constexpr double kDrawerAnimationSeconds = 0.22;

struct DrawerGeometry {
  float drawer = 0;
  float graph = 0;
};
// The drawer's and the graph's heights for an area H high, an open fraction
// t and whether a memory is selected.
DrawerGeometry memory_drawer_geometry(float height, float t, bool selected);
// Moves the open fraction toward its target at 1 / 0.22 s on the interface
// clock and returns it; `moving` says the drawer is still between ends.
float step_drawer_fraction(MemoryCentreState& centre, bool target, double now, bool& moving);

// ---- the drawer's data ------------------------------------------------------

struct MemoryDrawerData {
  MemoryRecord record;
  float strength = 0;
  std::optional<std::string> superseded_by;
  bool pinned = false;
};
// None when no memory is selected or it is not a project memory.
std::optional<MemoryDrawerData> memory_drawer_data(const MemoryTabState& tab);
// The strength every view shows for a memory: the weight of its node in the
// centre's graph model, 0 until the model holds it.
float memory_strength(const MemoryTabState& tab, std::string_view id);
std::string drawer_proof_text(std::uint32_t outcome_count, std::uint32_t recall_count);
std::string drawer_stats_line(float strength, std::uint32_t recall_count, std::uint32_t outcome_count,
                              std::string_view updated_at);
inline constexpr const char* kDrawerStatsHover =
    "recalled = times surfaced into context; outcome = clean successes while valid";
// The scroll area's limit for a drawer H high.
float drawer_body_max_height(float height);

}  // namespace mossvane

namespace mossvane {
// Below this width the options row and legends take their compact form.
inline constexpr float kMemoryCentreCompactBelow = 560.0f;
inline bool memory_centre_compact(float width) { return width < kMemoryCentreCompactBelow; }
}  // namespace mossvane
