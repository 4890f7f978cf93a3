// The first chat end to end in the real window: a new user with one local
// Ollama account (as the Account Manager writes it: no base URL, one model
// listed and chosen) opens a git folder, types a prompt, presses Ctrl+Enter
// and the reply streamed by the scripted model server on Ollama's default
// address shows in the transcript and is saved with the chat.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "git_repo.hpp"
#include "scripted_model_server.hpp"
#include "temp_dir.hpp"
#include "window_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using mossvane::Json;
using mossvane::testing::file_contents;
using mossvane::testing::have;
using mossvane::testing::Ppm;
using mossvane::testing::read_ppm;
using mossvane::testing::ScriptedModelServer;
using mossvane::testing::WindowRun;

constexpr std::uint16_t kOllamaPort = 11434;
constexpr std::array<int, 3> kFinishedGreen{57, 217, 138};

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Whether the colour is painted anywhere in the right `fraction` of the
// picture below the title bar (the agent column; the title bar's status
// buttons are green while idle), left of the tab rail on the right edge
// (an idle chat's tile is green too): a pixel that is the colour laid at least
// 60% over one of the column's three commonest colours (its backgrounds). A
// small icon's anti-aliased strokes may never reach the full colour.
bool shows_colour(const Ppm& shot, std::array<int, 3> colour, double fraction) {
  const int from = static_cast<int>(shot.width * (1.0 - fraction));
  constexpr int kBelowTitleBar = 40;
  std::map<std::array<int, 3>, int> counts;
  constexpr int kTabRail = 56;
  const int to = std::max(from, shot.width - kTabRail);
  for (int y = kBelowTitleBar; y < shot.height; ++y) {
    for (int x = from; x < to; ++x) ++counts[shot.at(x, y)];
  }
  std::vector<std::pair<int, std::array<int, 3>>> common;
  for (const auto& [c, n] : counts) common.emplace_back(n, c);
  std::sort(common.rbegin(), common.rend());
  common.resize(std::min<std::size_t>(common.size(), 3));
  const auto painted_over = [&](const std::array<int, 3>& pixel, const std::array<int, 3>& under) {
    // The coverage that best explains the pixel, then every channel within 4.
    double num = 0, den = 0;
    for (int i = 0; i < 3; ++i) {
      num += double(pixel[i] - under[i]) * (colour[i] - under[i]);
      den += double(colour[i] - under[i]) * (colour[i] - under[i]);
    }
    if (den == 0) return false;
    const double alpha = num / den;
    if (alpha < 0.6 || alpha > 1.02) return false;
    for (int i = 0; i < 3; ++i) {
      if (std::abs(pixel[i] - (under[i] + alpha * (colour[i] - under[i]))) > 4) return false;
    }
    return true;
  };
  for (const auto& [pixel, n] : counts) {
    for (const auto& [m, under] : common) {
      if (painted_over(pixel, under)) return true;
    }
  }
  return false;
}

TEST(FirstChatWindow, APromptSentWithCtrlEnterStreamsItsReplyAndIsSaved) {
  for (const char* tool : {"xvfb-run", "xdotool", "import", "git"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  if (!mossvane::testing::loopback_port_free(kOllamaPort))
    GTEST_SKIP() << "127.0.0.1:" << kOllamaPort
                 << " is taken (a local model server?); the first chat is not checked";
  mossvane::testing::LoopbackHttpServer::Options options;
  options.port = kOllamaPort;
  ScriptedModelServer server(options);
  const std::string model = "llama3.2";
  const std::string prompt = "Say hello to the new project";
  const std::string reply = "Hello from the scripted model, welcome aboard!";
  server.set_models({model});
  server.push(mossvane::testing::ChatStream()
                  .text("Hello from ")
                  .text("the scripted model, ")
                  .text("welcome aboard!")
                  .finish("stop")
                  .usage(40, 9)
                  .done());

  mossvane::testing::GitTestRepo ws;
  mossvane::testing::TempDir dir;
  const fs::path config = dir / "config";
  const fs::path out = dir / "out";
  for (const fs::path& d : {dir / "home", config / "mossvane", dir / "data", out}) fs::create_directories(d);
  write(config / "mossvane" / "settings.json", R"({"onboarding_done": true})");
  write(config / "mossvane" / "accounts.json",
        R"({"accounts": [{"id": "ollama-1", "provider": "ollama", "mode": "Local", "label": "Ollama",)"
        R"( "base_url": null, "models": ["llama3.2"], "default_model": "llama3.2", "enabled": true}]})");
  write(config / "mossvane" / "selected-account.txt", "ollama-1\tllama3.2");

  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(mossvane::testing::run_window_script(
      "first_chat_script.sh", {ws.path().string(), out.string(), prompt, reply}, dir.path(), out, {}, run));
  const std::string& log = run.log;

  // The server heard the prompt.
  bool heard = false;
  for (const auto& request : server.requests_to(ScriptedModelServer::kChatPath)) {
    heard = heard || request.body.find(prompt) != std::string::npos;
  }
  EXPECT_TRUE(heard) << log;

  // The session file holds the user turn and one assistant turn with the
  // whole reply.
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(ws.path() / ".mossvane" / "sessions")) {
    if (entry.path().extension() == ".json" && entry.path().filename() != "index.json")
      files.push_back(entry.path());
  }
  ASSERT_EQ(files.size(), 1u) << log;
  const auto session = mossvane::parse_json(file_contents(files[0]));
  ASSERT_TRUE(session.has_value()) << log;
  const Json& turns = (*session)["turns"];
  ASSERT_TRUE(turns.is_array()) << log;
  std::vector<std::string> users;
  std::vector<std::string> answers;
  for (const Json& turn : turns) {
    if (turn["role"] == "user") users.push_back(turn["text"].get<std::string>());
    // Every answer turn counts: the empty item a run opens before its
    // first words must be the one the reply fills, not a second turn left
    // behind.
    if (turn["role"] == "assistant") answers.push_back(turn["text"].get<std::string>());
  }
  EXPECT_EQ(users, std::vector<std::string>{prompt}) << file_contents(files[0]);
  EXPECT_EQ(answers, std::vector<std::string>{reply}) << file_contents(files[0]);

  // The run status card's finished green shows only after the reply.
  Ppm before;
  Ppm after;
  ASSERT_TRUE(read_ppm(out / "before.ppm", before)) << log;
  ASSERT_TRUE(read_ppm(out / "after.ppm", after)) << log;
  EXPECT_FALSE(shows_colour(before, kFinishedGreen, 0.45)) << log;
  EXPECT_TRUE(shows_colour(after, kFinishedGreen, 0.45)) << log;
}

}  // namespace
