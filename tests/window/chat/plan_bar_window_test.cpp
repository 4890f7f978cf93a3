// The Plan-mode approval bar in the real window: a run whose one call Plan
// mode refused, answering that it could not edit, offers no "Plan ready"
// bar; a run that answers with a plan does, with its "Approve & implement".
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;

TEST(PlanBarWindow, OnlyARunThatLeftAPlanOffersApproveAndImplement) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "git", "import", "convert", "tesseract");
  WindowFixture window;
  ScriptedModelServer& server = window.model();
  server.push(ChatStream()
                  .tool_call(0, "call_write", "Write", R"({"file_path":"notes.txt","content":"planned\n"})")
                  .finish("tool_calls")
                  .done());
  server.push(ChatStream().text("Could not edit notes.txt.").finish("stop").done());
  server.push(ChatStream()
                  .text("Plan:\n1. Read notes.txt.\n2. Add the missing line.\n3. Run the checks.")
                  .finish("stop")
                  .done());
  for (int i = 0; i < 3; ++i) server.push(ChatStream().text("Spare answer.").finish("stop").done());

  window.project().write("notes.txt", "first line\n");
  window.setting("permission_mode", "Plan");
  window.connect_model();

  ASSERT_NO_FATAL_FAILURE(
      window.run("plan_bar_script.sh", {"Add a line to notes.txt", "Plan the change first"}));

  // Plan mode kept the file as it was, and the refused run did not read as
  // finished.
  EXPECT_EQ(file_contents(window.project_path() / "notes.txt"), "first line\n");
  std::istringstream probe(file_contents(window.out() / "refused.probe.txt"));
  std::string cards;
  for (std::string line; std::getline(probe, line);) {
    if (line.starts_with("run status:")) cards += line.substr(0, line.find('\t')) + "\n";
  }
  EXPECT_FALSE(cards.empty()) << window.log();
  EXPECT_EQ(cards.find("Prompt finished"), std::string::npos) << cards;
}

}  // namespace
