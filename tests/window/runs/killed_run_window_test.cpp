// A window killed in the middle of a reply, started again: every saved chat
// is listed and opens, the cut-off run reads as interrupted in the window
// and in its file, and the dead window's session lock is taken over.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "scripted_model_server.hpp"
#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;

TEST(KilledRunWindow, EveryChatComesBackAndTheCutOffRunSaysInterrupted) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "git");
  const std::string partial = "The slow answer begins here";
  ScriptedModelServer server;
  server.set_models({"scripted"});
  // The first chat's answer (a text reply asks for no wrap-up).
  server.push(ChatStream().text("The first answer.").finish("stop").done());
  // The second chat's reply: a first part, then nothing until the kill.
  server.push(ChatStream().text(partial).stall(std::chrono::seconds(120)).text(" and never ends.").hang());
  for (int i = 0; i < 4; ++i) server.push(ChatStream().text("Spare answer.").finish("stop").done());
  WindowFixture window;
  window.setting("chat_focus_mode", false);
  window.connect_model(server);

  ASSERT_NO_FATAL_FAILURE(
      window.run("killed_run_script.sh", {"First chat question", "Second chat question", partial}));
  // The cut-off chat is kept, and its file says the run was interrupted.
  std::string saved;
  for (const auto& entry : std::filesystem::directory_iterator(window.project_path() / ".mossvane" / "sessions")) {
    const std::string text = mossvane::testing::file_contents(entry.path());
    if (text.find("Second chat question") != std::string::npos && entry.path().filename() != "index.json")
      saved = text;
  }
  ASSERT_FALSE(saved.empty()) << window.log();
  EXPECT_NE(saved.find("interrupted"), std::string::npos) << saved;
}

}  // namespace
