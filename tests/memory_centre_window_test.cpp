// The memory centre in the real window, on a temporary git workspace whose
// brain holds a lesson, a handoff and a fact: the Memory tab shows the
// graph on its dark background with discs in their tiers' colours, a click
// on a disc opens the detail drawer, and its Pin writes salience 2 to the
// store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "git_repo.hpp"
#include "memory/store.hpp"
#include "temp_dir.hpp"
#include "window_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using mossvane::testing::have;
using mossvane::testing::run_window_script;
using mossvane::testing::WindowRun;

mossvane::MemoryRecord fixture_memory(std::string id, mossvane::MemoryKind kind, std::string text) {
  mossvane::MemoryRecord m;
  m.id = std::move(id);
  m.kind = kind;
  m.text = m.summary = std::move(text);
  m.created_at = m.updated_at = m.valid_from = "2026-01-01T00:00:00.000Z";
  m.recall_count = 1;  // used: durable, not dormant
  return m;
}

using Box = mossvane::testing::ProbeBox;

std::map<std::string, Box> boxes(const fs::path& file) { return mossvane::testing::read_probe_boxes(file); }

// Whether a pixel of the colour lies within `r` of (x, y).
bool colour_near(const mossvane::testing::Ppm& shot, int x, int y, int r, std::array<int, 3> want) {
  for (int dy = -r; dy <= r; ++dy) {
    for (int dx = -r; dx <= r; ++dx) {
      const int px = x + dx;
      const int py = y + dy;
      if (px < 0 || py < 0 || px >= shot.width || py >= shot.height) continue;
      if (shot.at(px, py) == want) return true;
    }
  }
  return false;
}

TEST(MemoryCentreWindow, TheGraphShowsTierColouredDiscsAndTheDrawersPinReachesTheStore) {
  for (const char* tool : {"xvfb-run", "xdotool", "import", "git"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  mossvane::testing::GitTestRepo repo;
  ASSERT_TRUE(
      mossvane::save_project_memories(
          repo.path(), {fixture_memory("lesson1", mossvane::MemoryKind::Lesson, "Run the linter first"),
                        fixture_memory("handoff1", mossvane::MemoryKind::Handoff, "Pick up the notes"),
                        fixture_memory("fact1", mossvane::MemoryKind::Fact, "CI has two cores")})
          .has_value());
  mossvane::testing::TempDir dir;
  const auto out = dir / "out";
  for (const char* d : {"home", "config/mossvane", "data", "out"}) fs::create_directories(dir / d);
  std::ofstream(dir / "config" / "mossvane" / "settings.json") << R"({"onboarding_done": true})";

  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(run_window_script("memory_centre_window_script.sh",
                                            {repo.path().string(), out.string()}, dir.path(), out, {}, run));

  const std::map<std::string, Box> graph = boxes(out / "graph.txt");
  ASSERT_TRUE(graph.contains("memory graph")) << run.log;
  ASSERT_TRUE(graph.contains("graph node lesson1")) << run.log;
  ASSERT_TRUE(graph.contains("graph node handoff1")) << run.log;
  mossvane::testing::Ppm shot;
  ASSERT_TRUE(mossvane::testing::read_ppm(out / "shot.ppm", shot)) << run.log;
  // The graph's own background, just inside its top-left corner.
  const Box area = graph.at("memory graph");
  EXPECT_TRUE(colour_near(shot, area.x0 + 4, area.y0 + 4, 2, {7, 11, 10})) << run.log;
  // Discs in their tiers' colours: the lesson durable, the handoff working.
  const auto at_centre = [&](const std::string& label, std::array<int, 3> want) {
    const Box b = graph.at(label);
    return colour_near(shot, (b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2, 2, want);
  };
  EXPECT_TRUE(at_centre("graph node lesson1", {63, 174, 90})) << run.log;
  EXPECT_TRUE(at_centre("graph node handoff1", {90, 209, 230})) << run.log;

  std::optional<std::uint8_t> salience;
  for (const mossvane::MemoryRecord& m : mossvane::load_project_memories_or_empty(repo.path())) {
    if (m.id == "lesson1") salience = m.salience;
  }
  EXPECT_EQ(salience, std::optional<std::uint8_t>(2)) << run.log;
}

}  // namespace
