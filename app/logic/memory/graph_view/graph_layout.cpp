/*
 * Moves graph nodes under repulsion, edge springs, gravity and damping, and can run that motion to
 * rest on a background thread. graph_force_step gathers the forces from one set of positions
 * before it moves a node; for larger graphs it fills a quadtree with quadtree_insert and reads the
 * repulsion back with quadtree_force. The tree must be reset before its first insertion, because
 * insertion starts at cell 0. run_graph_layout_job repeats the step until the energy is low, the
 * budget is spent or the stop flag is raised, and start_graph_layout_job wraps it in a detached
 * thread.
 */
#include "memory/graph_view/graph_layout.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <thread>

#include "base/log.hpp"
#include "base/thread_name.hpp"

namespace mossvane {

LayoutVec repulsion_force(float px, float py, float qx, float qy, float m) {
  float dx = px - qx;
  float dy = py - qy;
  float d2 = dx * dx + dy * dy;
  // So close together the offset gives no usable direction and dividing by d2 could blow up, so a
  // fixed offset with d2 = 1.09 stands in. With m = 1 the push is then about (7431, 2229).
  if (d2 < kLayoutCoincidence * kLayoutCoincidence) {
    dx = 1.0f;
    dy = 0.3f;
    d2 = dx * dx + dy * dy;
  }
  // δ / d × k² / d × m needs no square root: δ × k² m / d².
  const float push = kLayoutIdealDistance * kLayoutIdealDistance * m / d2;
  return {dx * push, dy * push};
}

void Quadtree::reset(float cx, float cy, float h) {
  // clear() leaves the vectors' capacity in place, which lets a later rebuild of similar size go
  // without new allocations.
  cells.clear();
  points.clear();
  QuadCell root;
  root.cx = cx;
  root.cy = cy;
  root.h = h;
  cells.push_back(root);
}

namespace {

constexpr std::uint8_t kQuadMaxSplitDepth = 15;
constexpr float kQuadMinHalf = 0.01f;

// Bit 0 means x at or beyond the centre and bit 1 the same for y, matching the bits of k in the
// split. A point on a centre line goes to the higher side.
int quadrant_of(const QuadCell& cell, float x, float y) {
  return (y >= cell.cy ? 2 : 0) + (x >= cell.cx ? 1 : 0);
}

// Walks down from cell `at`, adding the point to the mass and centre of mass of the cells it
// passes, until a leaf takes it. A leaf that has to split becomes an inner cell, and the loop
// carries on into one of its children.
void insert_from(Quadtree& tree, std::int32_t at, std::size_t index, float x, float y) {
  for (;;) {
    {
      QuadCell& cell = tree.cells[static_cast<std::size_t>(at)];
      if (cell.mass != 0) {
        // Running mean: mass 2 at mx 3 plus a point at x 9 gives (6 + 9) / 3 = 5. The mass may
        // grow only after both coordinates are done.
        cell.mx = (cell.mx * cell.mass + x) / (cell.mass + 1);
        cell.my = (cell.my * cell.mass + y) / (cell.mass + 1);
      } else {
        cell.mx = x;
        cell.my = y;
      }
      cell.mass += 1;
      if (cell.first_child >= 0) {
        at = cell.first_child + quadrant_of(cell, x, y);
        continue;
      }
      // An occupied leaf takes another point only when it is too small or too deep to split, which
      // ends the descent for coincident points. From a root with h = 100 the size limit comes
      // first, at depth 14 with h about 0.006; from h = 1000 the depth limit does, at depth 16.
      if (cell.first_point < 0 || cell.h <= kQuadMinHalf || cell.depth > kQuadMaxSplitDepth) {
        tree.points.push_back(QuadPoint{index, x, y, cell.first_point});
        cell.first_point = static_cast<std::int32_t>(tree.points.size() - 1);
        return;
      }
    }
    // Split the leaf. Children sit a quarter of the half size off centre.
    const QuadCell parent = tree.cells[static_cast<std::size_t>(at)];
    // `parent` is a copy because push_back may move the arena; for the same reason the cell is
    // looked up again by index after the loop.
    const auto first = static_cast<std::int32_t>(tree.cells.size());
    for (int k = 0; k < 4; ++k) {
      QuadCell child;
      child.cx = parent.cx + ((k & 1) ? parent.h / 4 : -parent.h / 4);
      child.cy = parent.cy + ((k & 2) ? parent.h / 4 : -parent.h / 4);
      child.h = parent.h / 2;
      child.depth = static_cast<std::uint8_t>(parent.depth + 1);
      tree.cells.push_back(child);
    }
    tree.cells[static_cast<std::size_t>(at)].first_child = first;
    std::int32_t stored = parent.first_point;
    tree.cells[static_cast<std::size_t>(at)].first_point = -1;
    while (stored >= 0) {
      // Copied, because the insertion below appends to `points` and may move it.
      const QuadPoint p = tree.points[static_cast<std::size_t>(stored)];
      // The split cell's mass already counts the stored point, so it re-enters at a child. That
      // child is new and empty, so the recursion goes one level only; the old entry stays in
      // `points`, no longer linked.
      insert_from(tree, first + quadrant_of(parent, p.x, p.y), p.index, p.x, p.y);
      stored = p.next;
    }
    at = first + quadrant_of(parent, x, y);
  }
}

void add_force(const Quadtree& tree, std::size_t index, float x, float y, LayoutVec& sum) {
  // Depth-first over an explicit stack: a cell deeper than 15 levels never
  // splits, so 4 × 17 entries always suffice.
  std::int32_t stack[4 * 18];
  int top = 0;
  stack[top++] = 0;
  // Opening when 2h / max(d, 0.01) ≥ 0.7, compared squared.
  constexpr float kOpen = 1.0f / (kLayoutOpeningRatio * kLayoutOpeningRatio);
  while (top > 0) {
    const QuadCell& cell = tree.cells[static_cast<std::size_t>(stack[--top])];
    if (cell.mass == 0) continue;
    if (cell.first_child >= 0) {
      const float dx = x - cell.mx;
      const float dy = y - cell.my;
      const float d2 = std::max(dx * dx + dy * dy, kLayoutCoincidence * kLayoutCoincidence);
      const bool inside =
          x >= cell.cx - cell.h && x <= cell.cx + cell.h && y >= cell.cy - cell.h && y <= cell.cy + cell.h;
      // With h = 35 the bound is 4 × 1225 / 0.49 = 10000, so the cell is opened up to a distance
      // of 100 and acts as a single mass beyond it. A position within the cell's own square opens
      // it at any ratio.
      if (inside || 4 * cell.h * cell.h * kOpen >= d2) {
        for (int k = 3; k >= 0; --k) {
          const std::int32_t child = cell.first_child + k;
          if (tree.cells[static_cast<std::size_t>(child)].mass != 0) stack[top++] = child;
        }
      } else {
        const LayoutVec f = repulsion_force(x, y, cell.mx, cell.my, cell.mass);
        sum.x += f.x;
        sum.y += f.y;
      }
      continue;
    }
    if (cell.mass == 1) {
      // A leaf of one point: its centre of mass is that point.
      if (tree.points[static_cast<std::size_t>(cell.first_point)].index == index) continue;
      const LayoutVec f = repulsion_force(x, y, cell.mx, cell.my, 1);
      sum.x += f.x;
      sum.y += f.y;
      continue;
    }
    // A leaf that could not split is summed point by point, so that the node's own entry can be
    // left out.
    for (std::int32_t p = cell.first_point; p >= 0; p = tree.points[static_cast<std::size_t>(p)].next) {
      const QuadPoint& point = tree.points[static_cast<std::size_t>(p)];
      if (point.index == index) continue;
      const LayoutVec f = repulsion_force(x, y, point.x, point.y, 1);
      sum.x += f.x;
      sum.y += f.y;
    }
  }
}

}  // namespace

void quadtree_insert(Quadtree& tree, std::size_t index, float x, float y) {
  insert_from(tree, 0, index, x, y);
}

LayoutVec quadtree_force(const Quadtree& tree, std::size_t index, float x, float y) {
  LayoutVec sum;
  if (!tree.cells.empty()) add_force(tree, index, x, y, sum);
  return sum;
}

float graph_force_step(std::vector<LayoutNode>& nodes, const std::vector<BrainGraphLink>& edges,
                       const std::unordered_map<std::string, std::size_t>& id_index, bool dragging,
                       std::size_t dragged, RepulsionMethod method) {
  const std::size_t n = nodes.size();
  if (n == 0) return 0;
  std::vector<LayoutVec> force(n);
  const bool tree_wanted =
      method == RepulsionMethod::Quadtree || (method == RepulsionMethod::Auto && n > kLayoutBarnesHutAbove);
  if (!tree_wanted) {
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i + 1; j < n; ++j) {
        // One evaluation serves both nodes, so the two pushes are exactly opposite, for coincident
        // pairs too.
        const LayoutVec f = repulsion_force(nodes[i].x, nodes[i].y, nodes[j].x, nodes[j].y, 1);
        force[i].x += f.x;
        force[i].y += f.y;
        force[j].x -= f.x;
        force[j].y -= f.y;
      }
    }
  } else {
    float x0 = std::numeric_limits<float>::infinity();
    float y0 = x0;
    float x1 = -x0;
    float y1 = -x0;
    for (const LayoutNode& node : nodes) {
      x0 = std::min(x0, node.x);
      y0 = std::min(y0, node.y);
      x1 = std::max(x1, node.x);
      y1 = std::max(y1, node.y);
    }
    // One tree per thread, its arena reused by every step.
    thread_local Quadtree tree;
    // Half the longer side plus a margin of 90: nodes spanning 600 by 200 give 300 + 90 = 390.
    const float half = std::max(std::max(x1 - x0, y1 - y0) * 0.5f + kLayoutIdealDistance, 1.0f);
    tree.reset((x0 + x1) * 0.5f, (y0 + y1) * 0.5f, half);
    for (std::size_t i = 0; i < n; ++i) quadtree_insert(tree, i, nodes[i].x, nodes[i].y);
    for (std::size_t i = 0; i < n; ++i) force[i] = quadtree_force(tree, i, nodes[i].x, nodes[i].y);
  }
  for (const BrainGraphLink& edge : edges) {
    const auto a_at = id_index.find(edge.from);
    const auto b_at = id_index.find(edge.to);
    if (a_at == id_index.end() || b_at == id_index.end()) continue;
    const std::size_t a = a_at->second;
    const std::size_t b = b_at->second;
    // The index may name more nodes than the layout holds.
    if (a >= n || b >= n) continue;
    const float dx = nodes[a].x - nodes[b].x;
    const float dy = nodes[a].y - nodes[b].y;
    const float d = std::max(std::sqrt(dx * dx + dy * dy), kLayoutCoincidence);
    // Applied to the unnormalised offset, d / 90 gives a pull of d² / 90 against a repulsion of
    // 8100 / d. The two meet at d = 90, where both are 90. The floor on d keeps coincident ends
    // from dividing zero by zero.
    const float pull = d * d / kLayoutIdealDistance / d;
    force[a].x -= dx * pull;
    force[a].y -= dy * pull;
    force[b].x += dx * pull;
    force[b].y += dy * pull;
  }
  float energy = 0;
  for (std::size_t i = 0; i < n; ++i) {
    LayoutNode& node = nodes[i];
    // Held nodes drop out only here, after the forces are summed, so they still act on the others.
    // Their velocity stays as it was and adds nothing to the energy.
    if (node.pinned || (dragging && i == dragged)) continue;
    const float fx = force[i].x - kLayoutGravity * node.x;
    const float fy = force[i].y - kLayoutGravity * node.y;
    node.vx = (node.vx + fx * kLayoutStepSize) * kLayoutDamping;
    node.vy = (node.vy + fy * kLayoutStepSize) * kLayoutDamping;
    const float speed = std::sqrt(node.vx * node.vx + node.vy * node.vy);
    // Both components shrink by one factor, so the direction survives: a speed of 24 halves each.
    if (speed > kLayoutSpeedCap) {
      node.vx *= kLayoutSpeedCap / speed;
      node.vy *= kLayoutSpeedCap / speed;
    }
    node.x += node.vx;
    node.y += node.vy;
    energy += node.vx * node.vx + node.vy * node.vy;
  }
  return energy;
}

std::size_t graph_layout_step_budget(std::size_t n) {
  if (n <= 120) return 360;
  if (n <= 400) return 180;
  return 72;
}

void run_graph_layout_job(GraphLayoutJob job, QuietPointGate& gate) {
  // The pass has to stay in scope until the function returns, since it is what holds the job's
  // place at the gate.
  const std::optional<QuietGatePass> pass = gate.enter(job.stop);
  if (!pass) return;
  std::vector<LayoutNode> layout;
  layout.reserve(job.start.size());
  for (const auto& [x, y] : job.start) layout.push_back(LayoutNode{x, y, 0, 0, false});
  std::unordered_map<std::string, std::size_t> id_index;
  // emplace keeps the first index when an id repeats, so edges attach to the first such node.
  for (std::size_t i = 0; i < job.nodes.size(); ++i) id_index.emplace(job.nodes[i].id, i);
  const std::size_t budget = graph_layout_step_budget(layout.size());
  for (std::size_t step = 0; step < budget; ++step) {
    if (job.stop->load()) return;
    const float energy = graph_force_step(layout, job.edges, id_index, false, 0);
    if (job.after_step) job.after_step(step);
    if (energy < kLayoutRestEnergy) break;
  }
  // The flag may have been raised during the last step, after the loop's own check. Returning here
  // closes the channel without a message.
  if (job.stop->load()) return;
  LayoutPositions positions;
  positions.reserve(layout.size());
  for (const LayoutNode& node : layout) positions.emplace_back(node.x, node.y);
  // A view that dropped its receiver no longer wants them; the send is lost.
  (void)job.results.send(std::move(positions));
}

bool start_graph_layout_job(GraphLayoutJob job, QuietPointGate& gate) {
  try {
    // The detached thread holds the gate by reference, so the gate must outlive the job.
    std::thread([job = std::move(job), &gate]() mutable {
      set_current_thread_name(kGraphLayoutThreadName);
      // An exception that left the thread function would end the process through std::terminate,
      // so it is logged here. The outer try covers only a thread that fails to start.
      try {
        run_graph_layout_job(std::move(job), gate);
      } catch (const std::exception& e) {
        logf(LogPrefix::Mossvane, "{}: the layout failed: {}", kGraphLayoutThreadName, e.what());
      } catch (...) {
        logf(LogPrefix::Mossvane, "{}: the layout failed", kGraphLayoutThreadName);
      }
    }).detach();
    return true;
  } catch (const std::exception& e) {
    logf(LogPrefix::Mossvane, "could not start {}: {}", kGraphLayoutThreadName, e.what());
    return false;
  }
}

}  // namespace mossvane
