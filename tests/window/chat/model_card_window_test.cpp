// The model menu's cards in the real window against a scripted model
// server on loopback, configured as a local account with two models: the
// second model's card, clicked, shows the check marker in the screenshot
// while the first shows none, and the next prompt's request names it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/json.hpp"
#include "git_repo.hpp"
#include "scripted_model_server.hpp"
#include "temp_dir.hpp"
#include "window_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using mossvane::Json;
using mossvane::testing::ChatStream;
using mossvane::testing::file_contents;
using mossvane::testing::have;
using mossvane::testing::ScriptedModelServer;
using mossvane::testing::WindowRun;

void put_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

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
  for (const char* tool : {"xvfb-run", "xdotool", "import", "git"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  const std::string first = "alpha-model";
  const std::string second = "beta-model";
  ScriptedModelServer server;
  server.set_models({first, second});
  for (int i = 0; i < 6; ++i) server.push(ChatStream().text("Hello back.").finish("stop").done());

  mossvane::testing::GitTestRepo ws;
  mossvane::testing::TempDir dir;
  const fs::path config = dir / "config";
  const fs::path out = dir / "out";
  for (const fs::path& d : {dir / "home", config / "mossvane", dir / "data", out}) fs::create_directories(d);
  put_file(config / "mossvane" / "settings.json", R"({"onboarding_done": true})");
  Json account = {{"id", "local-1"},
                  {"provider", "ollama"},
                  {"mode", "Local"},
                  {"label", "Local"},
                  {"base_url", server.chat_base_url()},
                  {"models", {first, second}},
                  {"default_model", first},
                  {"enabled", true}};
  put_file(config / "mossvane" / "accounts.json", Json{{"accounts", {account}}}.dump());
  put_file(config / "mossvane" / "selected-account.txt", "local-1\t" + first);

  const std::string prompt = "Say hello";
  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(mossvane::testing::run_window_script(
      "model_card_window_script.sh", {ws.path().string(), out.string(), first, second, prompt}, dir.path(),
      out, {}, run));
  const std::string& log = run.log;

  mossvane::testing::Ppm shot;
  ASSERT_TRUE(mossvane::testing::read_ppm(out / "shot.ppm", shot)) << log;
  const std::optional<Box> picked = probed(out / "probe_at_shot.txt", second);
  const std::optional<Box> other = probed(out / "probe_at_shot.txt", first);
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
