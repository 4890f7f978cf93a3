// The physics of the two-dimensional memory graph: nodes repel each other
// (pairwise up to 120 nodes, through a Barnes-Hut quadtree above), edges
// pull their ends together, a weak gravity holds the graph near the origin
// and damping brings it to rest. One step is `graph_force_step`; the first
// settling pass runs as `run_graph_layout_job` on a thread of its own behind
// the brain jobs' quiet-point gate and hands back the final positions once.
//
// Threads: the step is pure over its arguments (the interface thread runs
// it while the operator drags; the layout thread runs it on its copies).
// Nothing fails: edges with unknown ends are skipped, coincident points are
// pushed apart along a fixed direction.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/channel.hpp"
#include "brain/jobs.hpp"
#include "brain/view3d/graph_view_model.hpp"

namespace mossvane {

struct LayoutNode {
  float x = 0;
  float y = 0;
  float vx = 0;
  float vy = 0;
  // Dragged by the operator: the layout never moves it again.
  bool pinned = false;
};

inline constexpr float kLayoutIdealDistance = 90.0f;
inline constexpr float kLayoutCoincidence = 0.01f;
inline constexpr float kLayoutGravity = 0.02f;
inline constexpr float kLayoutStepSize = 0.0008f;
inline constexpr float kLayoutDamping = 0.85f;
inline constexpr float kLayoutSpeedCap = 12.0f;
inline constexpr std::size_t kLayoutBarnesHutAbove = 120;
inline constexpr float kLayoutOpeningRatio = 0.7f;
inline constexpr float kLayoutRestEnergy = 0.05f;

struct LayoutVec {
  float x = 0;
  float y = 0;
};

// The push on p from q with multiplier m: (p − q) / d × 8100 / d × m, with
// points closer than 0.01 taken as offset by (1, 0.3).
LayoutVec repulsion_force(float px, float py, float qx, float qy, float m);

// A Barnes-Hut tree over the node positions, its cells kept in one arena
// and reused from step to step.
struct QuadCell {
  float cx = 0;
  float cy = 0;
  float h = 0;
  float mx = 0;
  float my = 0;
  float mass = 0;
  std::uint8_t depth = 0;
  std::int32_t first_child = -1;  // four consecutive cells
  std::int32_t first_point = -1;  // list through `Quadtree::points`
};

struct QuadPoint {
  std::size_t index = 0;
  float x = 0;
  float y = 0;
  std::int32_t next = -1;
};

struct Quadtree {
  std::vector<QuadCell> cells;  // cells[0] is the root
  std::vector<QuadPoint> points;
  // Empties the tree to a root centred at (cx, cy) with half size h.
  void reset(float cx, float cy, float h);
};

void quadtree_insert(Quadtree& tree, std::size_t index, float x, float y);
// The repulsion on node `index` at (x, y) from the whole tree.
LayoutVec quadtree_force(const Quadtree& tree, std::size_t index, float x, float y);

enum class RepulsionMethod : std::uint8_t { Auto, Pairwise, Quadtree };

// One step over `nodes`: moves them in place and returns the kinetic energy
// of the moved nodes. The dragged node (when `dragging`) and pinned nodes
// hold still but still push and pull the others. `method` other than Auto
// forces one repulsion for comparisons.
float graph_force_step(std::vector<LayoutNode>& nodes, const std::vector<BrainGraphLink>& edges,
                       const std::unordered_map<std::string, std::size_t>& id_index, bool dragging,
                       std::size_t dragged, RepulsionMethod method = RepulsionMethod::Auto);

// Steps the layout thread may take for n nodes: 360 up to 120, 180 up to
// 400, 72 above.
std::size_t graph_layout_step_budget(std::size_t n);

using LayoutPositions = std::vector<std::pair<float, float>>;

struct GraphLayoutJob {
  Sender<LayoutPositions> results;
  JobCancel stop = make_job_cancel();
  std::vector<BrainGraphNode> nodes;
  std::vector<BrainGraphLink> edges;
  LayoutPositions start;
  // Called after each step (tests stop the job between steps with it).
  std::function<void(std::size_t step)> after_step;
};

// The thread's body: waits at `gate`, settles the copied layout and sends
// the positions once, unless stopped first. On the caller's thread.
void run_graph_layout_job(GraphLayoutJob job, QuietPointGate& gate = brain_job_gate());

// The same on a new thread named "mossvane-graph-layout"; false (with a
// log line) when the thread could not be started.
bool start_graph_layout_job(GraphLayoutJob job, QuietPointGate& gate = brain_job_gate());

inline constexpr const char* kGraphLayoutThreadName = "mossvane-graph-layout";

}  // namespace mossvane
