// The first chat end to end in the real window: a new user with one local
// Ollama account (as the Account Manager writes it: no base URL, one model
// listed and chosen) opens a git folder, types a prompt, presses Ctrl+Enter
// and the reply streamed by the scripted model server on Ollama's default
// address shows in the transcript and is saved with the chat.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "window_fixture.hpp"
#include "window_pixels.hpp"

namespace {

using namespace mossvane::window_tests;

constexpr std::uint16_t kOllamaPort = 11434;
constexpr std::array<int, 3> kFinishedGreen{57, 217, 138};

// Whether the colour is painted anywhere in the right 45 % of the picture
// below the title bar (the agent column; the title bar's status buttons are
// green while idle), left of the tab rail on the right edge (an idle chat's
// tile is green too), over one of the column's three commonest colours
// (its backgrounds).
bool agent_column_shows(const mossvane::testing::Ppm& shot, std::array<int, 3> colour) {
  constexpr int kBelowTitleBar = 40;
  constexpr int kTabRail = 56;
  const int from = static_cast<int>(shot.width * (1.0 - 0.45));
  const mossvane::testing::ProbeBox column{from, kBelowTitleBar, std::max(from, shot.width - kTabRail),
                                           shot.height};
  return mossvane::testing::painted_over(shot, column, colour, 3);
}

TEST(FirstChatWindow, APromptSentWithCtrlEnterStreamsItsReplyAndIsSaved) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "git");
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
  WindowFixture window;
  window.connect_model_at(nullptr, {model});

  ASSERT_NO_FATAL_FAILURE(window.run("first_chat_script.sh", {prompt, reply}));

  // The server heard the prompt.
  bool heard = false;
  for (const auto& request : server.requests_to(ScriptedModelServer::kChatPath)) {
    heard = heard || request.body.find(prompt) != std::string::npos;
  }
  EXPECT_TRUE(heard) << window.log();

  // One saved chat: the user turn and one assistant turn with the whole
  // reply. Every answer turn counts: the empty item a run opens before its
  // first words must be the one the reply fills, not a second turn left
  // behind.
  const std::vector<Json> chats = window.saved_chats();
  ASSERT_EQ(chats.size(), 1u) << window.log();
  ASSERT_TRUE(chats[0].is_object() && chats[0].contains("turns") && chats[0]["turns"].is_array())
      << window.log();
  EXPECT_EQ(window.saved_texts("user"), std::vector<std::string>{prompt}) << chats[0].dump(2);
  EXPECT_EQ(window.saved_texts("assistant"), std::vector<std::string>{reply}) << chats[0].dump(2);

  // The run status card's finished green shows only after the reply.
  mossvane::testing::Ppm before;
  mossvane::testing::Ppm after;
  ASSERT_TRUE(mossvane::testing::read_ppm(window.out() / "before.ppm", before)) << window.log();
  ASSERT_TRUE(mossvane::testing::read_ppm(window.out() / "after.ppm", after)) << window.log();
  EXPECT_FALSE(agent_column_shows(before, kFinishedGreen)) << window.log();
  EXPECT_TRUE(agent_column_shows(after, kFinishedGreen)) << window.log();
}

}  // namespace
