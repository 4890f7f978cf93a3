// A new agent made in the real window: the Agents tab, "New agent", a name
// and "Create agent" write the agent into the workspace's roster, and its
// card shows the engineer's colour in its badge.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "roster/roster.hpp"
#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;

TEST(AgentsTabWindow, ANewAgentIsWrittenToTheRosterAndItsCardShowsTheClassColour) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import");
  WindowFixture window;
  ASSERT_NO_FATAL_FAILURE(window.run("agents_tab_window_script.sh", {"Quillon"}));
  const std::string& log = window.log();
  const auto out = window.out();
  const auto& ws = window.project_path();

  bool found = false;
  for (const mossvane::Agent& a : mossvane::load_agent_roster(ws)) {
    if (a.display_name != "Quillon") continue;
    found = true;
    EXPECT_EQ(a.agent_class, mossvane::AgentClass::Engineer);
  }
  EXPECT_TRUE(found) << log;

  // The badge sits left of the card's name: some pixel there is the
  // engineer's #5ad1e6.
  const auto boxes = mossvane::testing::read_probe_boxes(out / "card_probe.txt");
  const auto card = boxes.find("Agent card Quillon");
  ASSERT_NE(card, boxes.end()) << log;
  const int x0 = card->second.x0, y0 = card->second.y0, y1 = card->second.y1;
  ASSERT_GE(x0, 0) << log;
  mossvane::testing::Ppm image;
  ASSERT_TRUE(mossvane::testing::read_ppm(out / "card.ppm", image)) << log;
  int teal = 0;
  for (int y = std::max(0, y0 - 10); y < std::min(image.height, y1 + 10); ++y) {
    for (int x = std::max(0, x0 - 40); x < x0; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 3;
      if (image.rgb[i] == 0x5a && image.rgb[i + 1] == 0xd1 && image.rgb[i + 2] == 0xe6) ++teal;
    }
  }
  EXPECT_GT(teal, 20) << log;
}

}  // namespace
