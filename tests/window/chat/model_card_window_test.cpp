// The model menu's cards in the real window against a scripted model
// server on loopback, configured as a local account with two models: the
// second model's card, clicked, shows the check marker in the screenshot
// while the first shows none, and the next prompt's request names it.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;
namespace fs = std::filesystem;

using Box = mossvane::testing::ProbeBox;

std::optional<Box> probed(const fs::path& probe, const std::string& label) {
  const std::map<std::string, Box> all = mossvane::testing::read_probe_boxes(probe);
  const auto it = all.find(label);
  if (it == all.end()) return std::nullopt;
  return it->second;
}

// Pixels of the card's marker place (its left margin to where the label
// starts) that differ from the card's own background there (the dark
// interface's black check on the selection fill is a faint contrast).
int marker_pixels(const mossvane::testing::Ppm& shot, const Box& card) {
  const std::array<int, 3> bg = shot.at(card.x0 + 3, (card.y0 + card.y1) / 2);
  int count = 0;
  for (int y = card.y0 + 3; y < card.y1 - 3; ++y) {
    for (int x = card.x0 + 6; x < card.x0 + 17; ++x) {
      const std::array<int, 3> p = shot.at(x, y);
      if (std::abs(p[0] - bg[0]) + std::abs(p[1] - bg[1]) + std::abs(p[2] - bg[2]) > 30) ++count;
    }
  }
  return count;
}

TEST(ModelCardWindow, TheSecondModelsCardPickedShowsItsCheckAndTheNextRequestNamesIt) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "git");
  const std::string first = "alpha-model";
  const std::string second = "beta-model";
  ScriptedModelServer server;
  server.set_models({first, second});
  for (int i = 0; i < 6; ++i) server.push(ChatStream().text("Hello back.").finish("stop").done());

  WindowFixture window;
  window.connect_model(server, std::vector<std::string>{first, second});

  const std::string prompt = "Say hello";
  ASSERT_NO_FATAL_FAILURE(window.run("model_card_window_script.sh", {first, second, prompt}));
  const std::string& log = window.log();

  mossvane::testing::Ppm shot;
  ASSERT_TRUE(mossvane::testing::read_ppm(window.out() / "shot.ppm", shot)) << log;
  const std::optional<Box> picked = probed(window.out() / "shot.probe.txt", second);
  const std::optional<Box> other = probed(window.out() / "shot.probe.txt", first);
  ASSERT_TRUE(picked && other) << log;
  EXPECT_EQ(picked->x1 - picked->x0, 326) << log;
  EXPECT_GT(marker_pixels(shot, *picked), 8) << "no check marker on the picked card";
  EXPECT_EQ(marker_pixels(shot, *other), 0) << "a marker on the card not picked";

  std::string model;
  for (const auto& request : server.requests()) {
    const Json body = request.json();
    if (body.is_object() && body.contains("messages") && body.contains("model"))
      model = body["model"].get<std::string>();
  }
  EXPECT_EQ(model, second) << log;
}

}  // namespace
