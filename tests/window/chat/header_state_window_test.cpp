// The header of a new chat while the model answers, read from the real
// window on a new user's profile with one connected local account: the
// folded strip of the chat the window opens on, then of a chat opened from
// the tile rail at the window's least size, watched from the send to the
// run's ending card while the scripted model streams each reply over a few
// seconds. It never reads OFFLINE, and its drawn state word reads LIVE.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "scripted_model_server.hpp"
#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;

// A reply in eight pieces, 600 ms apart.
mossvane::testing::ModelTurn slow_reply(const std::string& words) {
  ChatStream stream;
  for (int i = 0; i < 8; ++i) stream.text(words + " " + std::to_string(i) + ". ").delay(std::chrono::milliseconds(600));
  return stream.finish("stop").usage(30, 16).done();
}

TEST(HeaderStateWindow, ANewChatsHeaderNeverReadsOfflineWhileTheModelAnswers) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "convert", "tesseract", "git");
  WindowFixture window;
  ScriptedModelServer& server = window.model();
  server.push(slow_reply("First answer"));
  server.push(slow_reply("Second answer"));
  for (int i = 0; i < 4; ++i) server.push(ChatStream().text("Spare answer.").finish("stop").done());
  // The strip folded, as the operator may keep it: its state is a word.
  window.setting("vexil_collapsed", true);
  window.connect_model();
  ASSERT_NO_FATAL_FAILURE(window.run("header_state_script.sh", {"Tell me a short story", "Tell me another one"}))
      << window.out_text("trace.txt");
  // Both replies were asked for and streamed.
  EXPECT_GE(server.requests_to(ScriptedModelServer::kChatPath).size(), 2u) << window.log();
  EXPECT_NE(window.out_text("chips.txt").find("LIVE"), std::string::npos) << window.out_text("chips.txt");
}

}  // namespace
