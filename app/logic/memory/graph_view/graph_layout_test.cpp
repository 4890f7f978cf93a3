/*
 * Checks the layout physics step by step and then the background job around it. The step tests
 * work out small cases by hand or run the same nodes through the quadtree and the pairwise sum and
 * compare. The job tests give the gate a wait callback that returns at once, and use that callback
 * or after_step to raise the stop flag or free a place at a known moment. What the receiver sees
 * afterwards, a message or a closed channel, tells whether the job finished or was stopped.
 */
#include "memory/graph_view/graph_layout.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "base/activity.hpp"
#include "base/thread_name.hpp"
#include "fmt/format.h"

namespace mossvane {
namespace {

// Builds the same id to index map that the job builds for itself, the first index winning for a
// repeated id.
std::unordered_map<std::string, std::size_t> index_of(const std::vector<BrainGraphNode>& nodes) {
  std::unordered_map<std::string, std::size_t> out;
  for (std::size_t i = 0; i < nodes.size(); ++i) out.emplace(nodes[i].id, i);
  return out;
}

BrainGraphNode graph_node(std::string id) {
  BrainGraphNode n;
  n.id = std::move(id);
  return n;
}

// The force step reads only the two ends; the weight has no part in the layout.
BrainGraphLink graph_edge(std::string from, std::string to) {
  BrainGraphLink e;
  e.from = std::move(from);
  e.to = std::move(to);
  e.weight = 1;
  return e;
}

TEST(GraphLayout, CoincidentNodesArePushedApartAlongAFixedDirection) {
  std::vector<LayoutNode> nodes(2);
  const float energy = graph_force_step(nodes, {}, {}, false, 0);
  ASSERT_TRUE(std::isfinite(nodes[0].x) && std::isfinite(nodes[0].y));
  EXPECT_GT(nodes[0].x, 0);
  EXPECT_NEAR(nodes[0].y / nodes[0].x, 0.3f, 1e-5);
  EXPECT_FLOAT_EQ(nodes[1].x, -nodes[0].x);
  EXPECT_FLOAT_EQ(nodes[1].y, -nodes[0].y);
  EXPECT_GT(energy, 0);
}

TEST(GraphLayout, ALoneNodeDriftsHomeUnderGravityAlone) {
  std::vector<LayoutNode> nodes = {LayoutNode{100, -50, 1, 2, false}};
  float vx = 1;
  float vy = 2;
  float x = 100;
  float y = -50;
  for (int step = 0; step < 3; ++step) {
    const float energy = graph_force_step(nodes, {}, {}, false, 0);
    // Repeats the step's own order: gravity from the old position, then damping, then the move.
    // The first pass gives vx = (1 − 0.0016) × 0.85 = 0.84864.
    vx = (vx - 0.0008f * 0.02f * x) * 0.85f;
    vy = (vy - 0.0008f * 0.02f * y) * 0.85f;
    x += vx;
    y += vy;
    EXPECT_FLOAT_EQ(nodes[0].vx, vx);
    EXPECT_FLOAT_EQ(nodes[0].vy, vy);
    EXPECT_FLOAT_EQ(nodes[0].x, x);
    EXPECT_FLOAT_EQ(energy, vx * vx + vy * vy);
  }
  // The first step from rest at (100, −50): (−0.0016 × 0.85, 0.0008 × 0.85).
  std::vector<LayoutNode> still = {LayoutNode{100, -50, 0, 0, false}};
  (void)graph_force_step(still, {}, {}, false, 0);
  EXPECT_FLOAT_EQ(still[0].vx, -0.00136f);
  EXPECT_FLOAT_EQ(still[0].vy, 0.00068f);
}

TEST(GraphLayout, PinnedAndDraggedNodesHoldStillButStillPushAndPull) {
  const std::vector<BrainGraphNode> ids = {graph_node("a"), graph_node("b"), graph_node("c")};
  const std::vector<BrainGraphLink> edges = {graph_edge("a", "b")};
  // On b the spring pulls with 300² / 90 = 1000, while a and c push with only about 27 each, so b
  // must move left.
  std::vector<LayoutNode> nodes = {LayoutNode{0, 0, 0, 0, true}, LayoutNode{300, 0, 0, 0, false},
                                   LayoutNode{0, 40, 0, 0, false}};
  (void)graph_force_step(nodes, edges, index_of(ids), true, 2);
  EXPECT_EQ(nodes[0].x, 0);
  EXPECT_EQ(nodes[0].y, 0);
  EXPECT_EQ(nodes[2].x, 0);
  EXPECT_EQ(nodes[2].y, 40);
  // b is pulled towards the pinned a by the spring and pushed by c.
  EXPECT_LT(nodes[1].x, 300);
  // The same step without the drag moves c.
  (void)graph_force_step(nodes, edges, index_of(ids), false, 0);
  // With the drag off nothing holds c: a, 40 units below it, pushes it with 8100 / 40 = 202.5.
  EXPECT_NE(nodes[2].y, 40);
}

TEST(GraphLayout, NoNodeMovesMoreThanTwelveUnitsInAStep) {
  // The first two nodes are 0.02 apart, just outside the coincidence range. Their push of 8100 /
  // 0.02 = 405000 would mean a move of about 275 without the cap.
  std::vector<LayoutNode> nodes = {LayoutNode{0, 0, 0, 0, false}, LayoutNode{0.02f, 0, 0, 0, false},
                                   LayoutNode{5000, 5000, 0, 0, false}};
  const std::vector<LayoutNode> before = nodes;
  const float energy = graph_force_step(nodes, {}, {}, false, 0);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const float moved = std::hypot(nodes[i].x - before[i].x, nodes[i].y - before[i].y);
    EXPECT_LE(moved, 12.0f + 1e-4f) << i;
  }
  // Shows that the cap was really reached, since the loop above would also pass for nodes that
  // hardly moved.
  EXPECT_NEAR(std::hypot(nodes[0].vx, nodes[0].vy), 12.0f, 1e-4);
  // A capped node adds at most 12² = 144 to the energy.
  EXPECT_LE(energy, 3 * 144.0f + 1e-2f);
}

TEST(GraphLayout, EdgesWithAnUnknownEndAreSkipped) {
  const std::vector<BrainGraphNode> ids = {graph_node("a")};
  // A lone node feels only gravity, so a spring to the unknown end would show up as a difference
  // in x.
  std::vector<LayoutNode> with = {LayoutNode{10, 10, 0, 0, false}};
  std::vector<LayoutNode> without = with;
  (void)graph_force_step(with, {graph_edge("a", "ghost")}, index_of(ids), false, 0);
  (void)graph_force_step(without, {}, index_of(ids), false, 0);
  EXPECT_EQ(with[0].x, without[0].x);
}

// 121 nodes on a jittered grid, linked in a chain.
struct Grid {
  // The three run in step: layout[i] is the position of ids[i], and edge i − 1 links node i − 1 to
  // node i.
  std::vector<BrainGraphNode> ids;
  std::vector<BrainGraphLink> edges;
  std::vector<LayoutNode> layout;
};

// The jitter is worked out from i, between −5 and 5, so repeated calls give identical grids. Node
// 1 gets 37 % 11 − 5 = −1 and lands at (59, 1).
Grid grid121() {
  Grid g;
  for (int i = 0; i < 121; ++i) {
    g.ids.push_back(graph_node(fmt::format("n{}", i)));
    const float jitter = static_cast<float>((i * 37) % 11) - 5.0f;
    g.layout.push_back(LayoutNode{static_cast<float>(i % 11) * 60 + jitter,
                                  static_cast<float>(i / 11) * 60 - jitter, 0, 0, false});
    if (i > 0) g.edges.push_back(graph_edge(fmt::format("n{}", i - 1), fmt::format("n{}", i)));
  }
  return g;
}

// Root mean square distance from the mean position, so a drift of the whole graph does not count.
// Two nodes 200 apart give 100. The list must not be empty.
float spread(const std::vector<LayoutNode>& nodes) {
  float cx = 0;
  float cy = 0;
  for (const LayoutNode& n : nodes) {
    cx += n.x;
    cy += n.y;
  }
  cx /= static_cast<float>(nodes.size());
  cy /= static_cast<float>(nodes.size());
  float sum = 0;
  for (const LayoutNode& n : nodes) sum += (n.x - cx) * (n.x - cx) + (n.y - cy) * (n.y - cy);
  return std::sqrt(sum / static_cast<float>(nodes.size()));
}

TEST(GraphLayout, AboveOneHundredTwentyNodesTheQuadtreeStaysCloseToThePairwiseResult) {
  const auto index = index_of(grid121().ids);
  // One step: every node lands within a unit of the exact step (the grid's
  // spacing is 60).
  Grid tree = grid121();
  // Copied before the first step, so both methods start from the same positions.
  Grid pairs = tree;
  (void)graph_force_step(tree.layout, tree.edges, index, false, 0);  // Auto: the tree at 121
  (void)graph_force_step(pairs.layout, pairs.edges, index, false, 0, RepulsionMethod::Pairwise);
  float worst = 0;
  bool any_differs = false;
  for (std::size_t i = 0; i < tree.layout.size(); ++i) {
    worst = std::max(worst,
                     std::hypot(tree.layout[i].x - pairs.layout[i].x, tree.layout[i].y - pairs.layout[i].y));
    any_differs |= tree.layout[i].x != pairs.layout[i].x;
  }
  EXPECT_TRUE(any_differs);  // the tree really ran
  EXPECT_LT(worst, 1.0f);
  // A hundred steps on: the layouts spread alike.
  for (int step = 1; step < 100; ++step) {
    (void)graph_force_step(tree.layout, tree.edges, index, false, 0);
    (void)graph_force_step(pairs.layout, pairs.edges, index, false, 0, RepulsionMethod::Pairwise);
  }
  // After many steps single nodes may drift apart between the methods, so only the overall size is
  // compared, within 3 percent.
  EXPECT_NEAR(spread(tree.layout), spread(pairs.layout), spread(pairs.layout) * 0.03f);
  // Rules out a pass in which both layouts simply stayed where the grid put them.
  EXPECT_GT(spread(pairs.layout), spread(grid121().layout) * 1.5f);
  // At 120 nodes the step is the pairwise one exactly.
  Grid small = grid121();
  // Only the layout shrinks to 120; the index and the last edge still name node 120, which the
  // step has to skip as out of range.
  small.layout.pop_back();
  Grid small_pairs = small;
  (void)graph_force_step(small.layout, small.edges, index, false, 0);
  (void)graph_force_step(small_pairs.layout, small_pairs.edges, index, false, 0, RepulsionMethod::Pairwise);
  for (std::size_t i = 0; i < small.layout.size(); ++i) EXPECT_EQ(small.layout[i].x, small_pairs.layout[i].x);
}

TEST(GraphLayout, QuadtreeKeepsMassAndCentreAndNeverRecursesOnCoincidentPoints) {
  Quadtree tree;
  tree.reset(0, 0, 100);
  // The pile drives splits until the cell size falls from 100 to about 0.006 at depth 14; from
  // there the points share one leaf's list.
  for (std::size_t i = 0; i < 50; ++i) quadtree_insert(tree, i, 3.0f, 3.0f);
  quadtree_insert(tree, 50, -40.0f, 20.0f);
  EXPECT_EQ(tree.cells[0].mass, 51.0f);
  // The running mean rounds at each insertion, hence the tolerance around 110 / 51, about 2.157.
  EXPECT_NEAR(tree.cells[0].mx, (50 * 3.0f - 40.0f) / 51, 1e-4);
  std::size_t deepest = 0;
  for (const QuadCell& cell : tree.cells) deepest = std::max<std::size_t>(deepest, cell.depth);
  EXPECT_LE(deepest, 16u);
  const LayoutVec f = quadtree_force(tree, 50, -40.0f, 20.0f);
  EXPECT_TRUE(std::isfinite(f.x) && std::isfinite(f.y));
  EXPECT_LT(f.x, 0);  // pushed away from the pile at (3, 3)
}

// Takes both sides of each threshold, since the limits 120 and 400 belong to the larger budget.
TEST(GraphLayout, StepBudgetShrinksWithTheGraph) {
  EXPECT_EQ(graph_layout_step_budget(120), 360u);
  EXPECT_EQ(graph_layout_step_budget(121), 180u);
  EXPECT_EQ(graph_layout_step_budget(400), 180u);
  EXPECT_EQ(graph_layout_step_budget(401), 72u);
}

// A clock moved by hand, in milliseconds.
class HandClock final : public InterfaceClock {
 public:
  explicit HandClock(std::uint64_t ms) : ms_(ms) {}
  // A clock built with 10'000 reads 10.0 seconds.
  double now_seconds() const override { return static_cast<double>(ms_.load()) / 1000.0; }

 private:
  std::atomic<std::uint64_t> ms_;
};

// The nodes start 200 apart, where the spring pulls with about 444 against a push of 40.5. The
// first step's energy of about 0.15 is above the rest limit, so the job does not end at once.
GraphLayoutJob small_job(Sender<LayoutPositions> sender) {
  GraphLayoutJob job;
  job.results = std::move(sender);
  job.nodes = {graph_node("a"), graph_node("b")};
  job.edges = {graph_edge("a", "b")};
  job.start = {{0, 0}, {200, 0}};
  return job;
}

TEST(GraphLayoutJob, SettlesAndSendsThePositionsOnce) {
  HandClock clock(10'000);
  OperatorActivity activity(clock);
  QuietPointGate gate(activity, clock, [](std::chrono::milliseconds) {});
  auto [tx, rx] = make_channel<LayoutPositions>();
  run_graph_layout_job(small_job(std::move(tx)), gate);
  Received<LayoutPositions> got = rx.try_recv();
  ASSERT_TRUE(got.has_message());
  ASSERT_EQ(got.value->size(), 2u);
  // The spring and the repulsion balance near the ideal distance.
  const float apart = (*got.value)[1].first - (*got.value)[0].first;
  // The band is wide because the pass ends once motion is slow, somewhat before the exact balance
  // at 90.
  EXPECT_GT(apart, 60.0f);
  EXPECT_LT(apart, 120.0f);
  // The sender goes away with the job, so the single message is followed by a closed channel.
  EXPECT_TRUE(rx.try_recv().closed());
  EXPECT_EQ(gate.running(), 0u);
}

TEST(GraphLayoutJob, StoppedAtTheGateItTakesNoPlaceAndSendsNothing) {
  HandClock clock(10'000);
  OperatorActivity activity(clock);
  activity.note();  // the operator is busy: the gate holds
  auto [tx, rx] = make_channel<LayoutPositions>();
  GraphLayoutJob job = small_job(std::move(tx));
  // Taken before the job is moved away; both handles refer to one flag, so raising it here reaches
  // the job.
  const JobCancel stop = job.stop;
  int polls = 0;
  QuietPointGate gate(activity, clock, [&](std::chrono::milliseconds) {
    if (++polls == 3) stop->store(true);
  });
  run_graph_layout_job(std::move(job), gate);
  // An exact count, so the gate has to notice the flag straight after the third wait.
  EXPECT_EQ(polls, 3);
  EXPECT_EQ(gate.running(), 0u);
  EXPECT_TRUE(rx.try_recv().closed());
}

TEST(GraphLayoutJob, StoppedBetweenStepsItGivesItsPlaceBack) {
  HandClock clock(10'000);
  OperatorActivity activity(clock);
  QuietPointGate gate(activity, clock, [](std::chrono::milliseconds) {});
  auto [tx, rx] = make_channel<LayoutPositions>();
  GraphLayoutJob job = small_job(std::move(tx));
  const JobCancel stop = job.stop;
  std::uint64_t running_meanwhile = 0;
  std::size_t steps = 0;
  // Runs inside the step loop, while the job holds its place. The flag raised after the second
  // step is seen before a third begins.
  job.after_step = [&](std::size_t) {
    running_meanwhile = gate.running();
    ++steps;
    if (steps == 2) stop->store(true);
  };
  run_graph_layout_job(std::move(job), gate);
  EXPECT_EQ(steps, 2u);
  EXPECT_EQ(running_meanwhile, 1u);
  EXPECT_EQ(gate.running(), 0u);
  EXPECT_TRUE(rx.try_recv().closed());
}

TEST(GraphLayoutJob, AThirdJobWaitsUntilOneOfTwoRunningEnds) {
  HandClock clock(10'000);
  OperatorActivity activity(clock);
  std::vector<QuietGatePass> held;
  int polls = 0;
  // The first two entries fill the gate, and the job then has to wait until the fifth poll hands
  // one pass back.
  QuietPointGate gate(activity, clock, [&](std::chrono::milliseconds) {
    if (++polls == 5) held.pop_back();
  });
  held.push_back(*gate.enter(make_job_cancel()));
  held.push_back(*gate.enter(make_job_cancel()));
  auto [tx, rx] = make_channel<LayoutPositions>();
  run_graph_layout_job(small_job(std::move(tx)), gate);
  EXPECT_EQ(polls, 5);
  EXPECT_TRUE(rx.try_recv().has_message());
  EXPECT_EQ(gate.running(), 1u);  // the one still held
}

TEST(GraphLayoutJob, RunsOnItsNamedThread) {
  auto [tx, rx] = make_channel<LayoutPositions>();
  HandClock clock(10'000);
  OperatorActivity activity(clock);
  QuietPointGate gate(activity, clock, [](std::chrono::milliseconds) {});
  GraphLayoutJob job = small_job(std::move(tx));
  std::string name;
  std::atomic<bool> named{false};
  // Runs on the layout thread. `name` is a plain string, so it is written before the atomic
  // `named` and read only after `named` has been seen true.
  job.after_step = [&](std::size_t step) {
    if (step == 0) {
      name = current_thread_name();
      named = true;
    }
  };
  ASSERT_TRUE(start_graph_layout_job(std::move(job), gate));
  // Waits for the detached thread, which uses the gate and the locals captured above; the time
  // limit keeps a stuck job from hanging the test.
  const Received<LayoutPositions> got = rx.recv(std::chrono::seconds(30));
  EXPECT_TRUE(got.has_message());
  ASSERT_TRUE(named.load());
  EXPECT_EQ(name, "mossvane-graph-layout");
}

}  // namespace
}  // namespace mossvane
