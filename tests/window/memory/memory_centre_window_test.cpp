// The memory centre in the real window, on a temporary git workspace whose
// brain holds a lesson, a handoff and a fact: the Memory tab shows the
// graph on its dark background with discs in their tiers' colours, a click
// on a disc opens the detail drawer, and its Pin writes salience 2 to the
// store. Switched to 3D it shows the glowing star map, which a drag turns;
// on a GL 3.0 / GLSL 1.30 context the same choice falls back to the flat
// map and says why.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <string>

#include "memory/store.hpp"
#include "window_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace mossvane::window_tests;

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

// The project's brain: a lesson, a handoff and a fact, each used once.
void plant_centre_memories(WindowFixture& window) {
  ASSERT_TRUE(mossvane::save_project_memories(
                  window.project_path(),
                  {fixture_memory("lesson1", mossvane::MemoryKind::Lesson, "Run the linter first"),
                   fixture_memory("handoff1", mossvane::MemoryKind::Handoff, "Pick up the notes"),
                   fixture_memory("fact1", mossvane::MemoryKind::Fact, "CI has two cores")})
                  .has_value());
}

TEST(MemoryCentreWindow, TheGraphShowsTierColouredDiscsAndTheDrawersPinReachesTheStore) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "git");
  WindowFixture window;
  ASSERT_NO_FATAL_FAILURE(plant_centre_memories(window));

  ASSERT_NO_FATAL_FAILURE(window.run("memory_centre_window_script.sh"));

  const auto out = window.out();
  const std::map<std::string, Box> graph = boxes(out / "graph.txt");
  ASSERT_TRUE(graph.contains("memory graph")) << window.log();
  ASSERT_TRUE(graph.contains("graph node lesson1")) << window.log();
  ASSERT_TRUE(graph.contains("graph node handoff1")) << window.log();
  mossvane::testing::Ppm shot;
  ASSERT_TRUE(mossvane::testing::read_ppm(out / "shot.ppm", shot)) << window.log();
  // The graph's own background, just inside its top-left corner.
  const Box area = graph.at("memory graph");
  EXPECT_TRUE(colour_near(shot, area.x0 + 4, area.y0 + 4, 2, {7, 11, 10})) << window.log();
  // Discs in their tiers' colours: the lesson durable, the handoff working.
  const auto at_centre = [&](const std::string& label, std::array<int, 3> want) {
    const Box b = graph.at(label);
    return colour_near(shot, (b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2, 2, want);
  };
  EXPECT_TRUE(at_centre("graph node lesson1", {63, 174, 90})) << window.log();
  EXPECT_TRUE(at_centre("graph node handoff1", {90, 209, 230})) << window.log();

  std::optional<std::uint8_t> salience;
  for (const mossvane::MemoryRecord& m : mossvane::load_project_memories_or_empty(window.project_path())) {
    if (m.id == "lesson1") salience = m.salience;
  }
  EXPECT_EQ(salience, std::optional<std::uint8_t>(2)) << window.log();

  // The star map: mostly the scene's dark clear colour, with bright sprites.
  const std::map<std::string, Box> brain = boxes(out / "brain.txt");
  ASSERT_TRUE(brain.contains("brain view")) << window.log();
  ASSERT_TRUE(brain.contains("brain node lesson1")) << window.log();
  mossvane::testing::Ppm shot3d;
  ASSERT_TRUE(mossvane::testing::read_ppm(out / "shot3d.ppm", shot3d)) << window.log();
  const Box view = brain.at("brain view");
  int total = 0;
  int clear = 0;
  int bright = 0;
  for (int y = std::max(view.y0, 0); y < std::min(view.y1, shot3d.height); ++y) {
    for (int x = std::max(view.x0, 0); x < std::min(view.x1, shot3d.width); ++x) {
      const std::array<int, 3> p = shot3d.at(x, y);
      total += 1;
      if (p == std::array<int, 3>{2, 3, 6}) clear += 1;
      if (p[0] + p[1] + p[2] >= 400) bright += 1;
    }
  }
  EXPECT_GT(clear * 2, total) << clear << " of " << total << "\n" << window.log();
  EXPECT_GE(bright, 20) << window.log();
  const Box lesson = brain.at("brain node lesson1");
  // The memory's sprite glows where the probe says it is.
  int core = 0;
  for (int dy = -3; dy <= 3; ++dy) {
    for (int dx = -3; dx <= 3; ++dx) {
      const std::array<int, 3> p =
          shot3d.at((lesson.x0 + lesson.x1) / 2 + dx, (lesson.y0 + lesson.y1) / 2 + dy);
      core = std::max(core, p[0] + p[1] + p[2]);
    }
  }
  EXPECT_GE(core, 300) << window.log();

  // The same run on a GL 3.0 / GLSL 1.30 context.
  WindowFixture legacy;
  ASSERT_NO_FATAL_FAILURE(plant_centre_memories(legacy));
  legacy.env("MESA_GL_VERSION_OVERRIDE", "3.0");
  legacy.env("MESA_GLSL_VERSION_OVERRIDE", "130");
  ASSERT_NO_FATAL_FAILURE(legacy.run("memory_centre_window_script.sh", {"legacy"}));
  const auto legacy_out = legacy.out();
  std::ifstream lines(legacy_out / "legacy.txt");
  std::string line;
  bool said = false;
  while (std::getline(lines, line)) {
    said = said || line.rfind("Showing 2D map — 3D brain needs a modern GLSL interface (got 1.30", 0) == 0;
  }
  EXPECT_TRUE(said) << legacy.log();
  const std::map<std::string, Box> flat = boxes(legacy_out / "legacy.txt");
  ASSERT_TRUE(flat.contains("memory graph")) << legacy.log();
  mossvane::testing::Ppm legacy_shot;
  ASSERT_TRUE(mossvane::testing::read_ppm(legacy_out / "legacy.ppm", legacy_shot)) << legacy.log();
  const Box flat_area = flat.at("memory graph");
  EXPECT_TRUE(colour_near(legacy_shot, flat_area.x0 + 4, flat_area.y0 + 4, 2, {7, 11, 10})) << legacy.log();
}

// A memory chosen from the tab's list shows in the drawer under the graph,
// once: no floating detail window repeats it over the drawer and the chat.
TEST(MemoryCentreWindow, ACardChosenInTheListShowsOnceInTheDrawerUnderTheGraph) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "git");
  WindowFixture window;
  ASSERT_NO_FATAL_FAILURE(plant_centre_memories(window));

  ASSERT_NO_FATAL_FAILURE(window.run("memory_drawer_script.sh"));

  for (const char* size : {"default", "least"}) {
    const std::map<std::string, Box> kept = boxes(window.out() / (std::string(size) + "-drawer.probe.txt"));
    ASSERT_TRUE(kept.contains("memory graph")) << size << window.log();
    ASSERT_TRUE(kept.contains("drawer title")) << size << window.log();
    EXPECT_FALSE(kept.contains("Show in graph")) << size << window.log();
    const Box graph = kept.at("memory graph");
    const Box title = kept.at("drawer title");
    // In the graph's column, under it.
    EXPECT_GE(title.x0, graph.x0) << size;
    EXPECT_LE(title.x1, graph.x1) << size;
    EXPECT_GE(title.y0, graph.y1) << size;
    // The drawer's actions stand in the graph's column, clear of the
    // console's and the dockables' handles at the main area's right edge,
    // and the words of each show whole inside its button.
    ASSERT_TRUE(kept.contains("memory drawer")) << size << window.log();
    const Box drawer = kept.at("memory drawer");
    for (const char* action : {"Pin", "Preview move to team"}) {
      ASSERT_TRUE(kept.contains(action)) << action << " " << size << window.log();
      const Box b = kept.at(action);
      EXPECT_GE(b.x0, graph.x0) << action << " " << size;
      EXPECT_LE(b.x1, graph.x1) << action << " " << size;
      EXPECT_TRUE(b.x0 >= drawer.x0 && b.x1 <= drawer.x1 && b.y0 >= drawer.y0 && b.y1 <= drawer.y1)
          << action << " (" << b.x0 << ", " << b.y0 << ")-(" << b.x1 << ", " << b.y1 << ") runs out of the drawer ("
          << drawer.x0 << ", " << drawer.y0 << ")-(" << drawer.x1 << ", " << drawer.y1 << ") " << size;
      for (const char* handle : {"terminal_agent_dock_handle", "dockables_settings_handle_v1"}) {
        if (!kept.contains(handle)) continue;
        const Box h = kept.at(handle);
        EXPECT_TRUE(b.x1 <= h.x0 || h.x1 <= b.x0 || b.y1 <= h.y0 || h.y1 <= b.y0)
            << action << " (" << b.x0 << ", " << b.y0 << ")-(" << b.x1 << ", " << b.y1 << ") is under " << handle
            << " (" << h.x0 << ", " << h.y0 << ")-(" << h.x1 << ", " << h.y1 << ") " << size;
      }
    }
    const Box preview = kept.at("Preview move to team");
    std::string words;
    std::vector<mossvane::testing::ProbeText> in_button;
    for (const mossvane::testing::ProbeText& t :
         mossvane::testing::read_probe_texts(window.out() / (std::string(size) + "-drawer.probe.txt"))) {
      if (t.box.x0 < preview.x0 - 1 || t.box.x1 > preview.x1 + 1 || t.box.y0 < preview.y0 - 1 ||
          t.box.y1 > preview.y1 + 1)
        continue;
      words += t.words;
      in_button.push_back(t);
    }
    words.erase(std::remove(words.begin(), words.end(), ' '), words.end());
    EXPECT_EQ(words, "Previewmovetoteam") << size;
    for (const std::string& fault : mossvane::testing::probe_text_faults(in_button))
      ADD_FAILURE() << size << ": " << fault;
  }
}

}  // namespace
