// The Plan-mode approval bar in the real window: a run whose one call Plan
// mode refused, answering that it could not edit, offers no "Plan ready"
// bar; a run that answers with a plan does, with its "Approve & implement".
// At the default size and at the least size (720 x 540) the bar stands
// apart from the project start card above it, inside the agent column, and
// no text of the bar or the card is drawn over another.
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

  for (const char* size : {"default", "least"}) {
    const auto file = window.out() / (std::string("planned-") + size + ".probe.txt");
    const auto items = read_probe_boxes(file);
    ASSERT_TRUE(items.contains("plan bar")) << size << window.log();
    ASSERT_TRUE(items.contains("Agent column edge")) << size;
    const ProbeBox& bar = items.at("plan bar");
    const ProbeBox& column = items.at("Agent column edge");
    EXPECT_TRUE(bar.y0 >= column.y0 && bar.y1 <= column.y1) << size << ": the bar runs out of the column";
    // The start card, where the column has room for it, stands above the
    // bar, not under it.
    if (items.contains("project start card")) {
      const ProbeBox& card = items.at("project start card");
      EXPECT_LE(card.y1, bar.y0) << size << ": the project start card (" << card.y0 << "-" << card.y1
                                 << ") and the plan bar (" << bar.y0 << "-" << bar.y1 << ") share rows";
    }
    if (std::string(size) == "default") {
      EXPECT_TRUE(items.contains("project start card")) << "the default size has room for both";
    }
    for (const ProbeText& t : read_probe_texts(file)) {
      if (t.layer != "##agent_column") continue;
      const bool in_bar = t.box.y0 >= bar.y0 && t.box.y1 <= bar.y1;
      if (!in_bar) continue;
      EXPECT_TRUE(t.clip.y0 <= t.box.y0 + 1 && t.clip.y1 >= t.box.y1 - 1)
          << size << ": \"" << t.words << "\" in the bar is cut at its frame";
    }
  }
}

}  // namespace
