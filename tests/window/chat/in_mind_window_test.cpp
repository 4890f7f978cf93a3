// The memories a run holds in mind, in the real window: after a prompt
// that brings two of the workspace's memories to mind, resting the
// pointer (no click) on the header's brain readout lists both under the
// readout's tooltip, read off the screen.
#include <gtest/gtest.h>

#include <string>

#include "memory_fixture.hpp"
#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;

TEST(InMindWindow, RestingOnTheBrainReadoutListsTheMemoriesTheRunHeldInMind) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "tesseract", "git");
  WindowFixture window;
  ScriptedModelServer& server = window.model();
  for (int i = 0; i < 4; ++i)
    server.push(ChatStream().text("Run it with the fixtures.").finish("stop").done());

  window.initialized_project();
  ASSERT_TRUE(mossvane::save_project_memories(
      window.project_path(),
      {mossvane::testing::memory("mem_lantern", "Run the lantern check before committing lantern changes."),
       mossvane::testing::memory("mem_fixtures",
                                 "The lantern check needs the lantern fixtures installed.")}));
  window.connect_model();
  window.setting("permission_mode", "Bypass");
  window.setting("console_intro_seen", true);

  ASSERT_NO_FATAL_FAILURE(
      window.run("in_mind_window_script.sh", {"how do I run the lantern check with its fixtures"}))
      << server.requests_to(ScriptedModelServer::kChatPath).size() << " model requests";
}

}  // namespace
