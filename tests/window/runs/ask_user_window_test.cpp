// Runs that wait on the operator in the real window: a risky command and
// the first file edit of a run each wait on the question card over the
// chat, and one click on the card's option lets the run go on.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "run_requests.hpp"
#include "scripted_model_server.hpp"
#include "window_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using mossvane::testing::any_request_holds;
using namespace mossvane::window_tests;

// The scripted model's Bash call that removes the project's scratch folder.
void push_scratch_removal(ScriptedModelServer& server) {
  server.push(ChatStream()
                  .tool_call(0, "call_rm", "Bash", R"({"command":"rm -rf ./build_tmp"})")
                  .finish("tool_calls")
                  .done());
}

// The model's Edit of calc.py from a difference to a sum (`new_line`).
void push_calc_edit(ScriptedModelServer& server, const std::string& new_line) {
  server.push(ChatStream()
                  .tool_call(0, "call_edit", "Edit",
                             R"({"file_path":"calc.py","old_string":"    return a - b\n",)"
                             R"("new_string":")" + new_line + R"(\n"})")
                  .finish("tool_calls")
                  .done());
}

TEST(AskUserWindow, ARiskyCommandAndAFirstEditEachWaitOnTheCardUntilOneClick) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "git");
  ScriptedModelServer server;
  server.set_models({"scripted"});
  // Run 1: the command, then the answer after it ran.
  push_scratch_removal(server);
  server.push(ChatStream().text("Removed the scratch folder.").finish("stop").done());
  // The command changed the workspace: the run's wrap-up request.
  server.push(ChatStream().text("Noted.").finish("stop").done());
  // Run 2: the write, then the answer and the wrap-up after an edit.
  server.push(ChatStream()
                  .tool_call(0, "call_write", "Write", R"({"file_path":"notes.txt","content":"hello\n"})")
                  .finish("tool_calls")
                  .done());
  for (int i = 0; i < 4; ++i) server.push(ChatStream().text("Wrote the notes.").finish("stop").done());
  WindowFixture window;
  window.project().write("build_tmp/scratch.o", "x");
  // The tool rows of the full timeline are what this test reads.
  window.setting("chat_focus_mode", false);
  window.connect_model(server);

  ASSERT_NO_FATAL_FAILURE(
      window.run("ask_user_script.sh", {"Clean the scratch build folder", "Write a notes file"}))
      << mossvane::testing::heard(server, 600);
  EXPECT_FALSE(fs::exists(window.project_path() / "build_tmp")) << window.log();
  EXPECT_EQ(file_contents(window.project_path() / "notes.txt"), "hello\n") << window.log();
  // The model heard the operator's choices as the calls' outcomes, not a
  // refusal.
  EXPECT_FALSE(any_request_holds(server, "[denied]") || any_request_holds(server, "[rejected]")) << window.log();
}

// The operator denies the command on the question card; the row the chat
// then shows is read from the screen and names the command whole, its
// dashes included, as denied.
TEST(AskUserWindow, ADeniedCommandsRowReadsTheWholeCommandAsDenied) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "git", "tesseract");
  ScriptedModelServer server;
  server.set_models({"scripted"});
  push_scratch_removal(server);
  for (int i = 0; i < 3; ++i) server.push(ChatStream().text("Left the folder as it is.").finish("stop").done());
  WindowFixture window;
  window.project().write("build_tmp/scratch.o", "x");
  // The chat as a new operator has it: the focus view.
  window.connect_model(server);

  ASSERT_NO_FATAL_FAILURE(window.run("denied_command_script.sh", {"Clean the scratch build folder"}));
  EXPECT_TRUE(fs::exists(window.project_path() / "build_tmp" / "scratch.o")) << window.log();
  // The model heard the refusal as the call's outcome.
  EXPECT_TRUE(any_request_holds(server, "denied")) << window.log();
}

TEST(AskUserWindow, AQuestionIsAnsweredFromTheBubbleUnderTheHeader) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "git");
  ScriptedModelServer server;
  server.set_models({"scripted"});
  server.push(ChatStream()
                  .tool_call(0, "call_ask", "AskUser",
                             R"({"question":"Which file should I change?","options":["calc.py","main.py"]})")
                  .finish("tool_calls")
                  .done());
  for (int i = 0; i < 3; ++i) server.push(ChatStream().text("Changing main.py as you chose.").finish("stop").done());
  WindowFixture window;
  window.setting("chat_focus_mode", false);
  window.connect_model(server);

  ASSERT_NO_FATAL_FAILURE(window.run("ask_user_bubble_script.sh",
                                     {"Pick the file to change", "main.py", "Changing main.py as you chose."}));
  // The model heard the click as the question's answer.
  EXPECT_TRUE(any_request_holds(server, "The operator answered: main.py")) << window.log();
}

// The first edit of a run names its file and shows its change on the
// question before it is applied: the operator approves what they can see.
TEST(AskUserWindow, TheFirstEditQuestionShowsTheFileAndTheChangeBeforeItIsApplied) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "git", "tesseract", "convert", "python3");
  ScriptedModelServer server;
  server.set_models({"scripted"});
  push_calc_edit(server, "    return a + b  # sum of both");
  for (int i = 0; i < 4; ++i) server.push(ChatStream().text("Fixed the sum.").finish("stop").done());
  WindowFixture window;
  window.project().write("calc.py", "def add(a, b):\n    return a - b\n");
  window.setting("chat_focus_mode", false);
  window.connect_model(server);

  ASSERT_NO_FATAL_FAILURE(window.run("first_edit_script.sh",
                                     {"Make add return the sum", "calc.py", "return a + b  # sum of both"}));
  EXPECT_EQ(file_contents(window.project_path() / "calc.py"), "def add(a, b):\n    return a + b  # sum of both\n")
      << window.log();
  // The question stands opaque over the conversation at both sizes: its
  // margins, where it draws nothing of its own, are one colour, whatever of
  // the conversation lies under them.
  for (const char* size : {"", "-least"}) {
    const auto items = read_probe_boxes(window.out() / (std::string("question") + size + ".probe.txt"));
    ASSERT_TRUE(items.contains("ask_user_bubble_overlay")) << size << window.log();
    ASSERT_TRUE(items.contains("transcript area")) << size;
    const ProbeBox& bubble = items.at("ask_user_bubble_overlay");
    const ProbeBox& transcript = items.at("transcript area");
    // It lies over the conversation, not beside it.
    EXPECT_TRUE(bubble.y0 < transcript.y1 && bubble.y1 > transcript.y0) << size;
    Ppm shot;
    ASSERT_TRUE(read_ppm(window.out() / (std::string("question") + size + ".ppm"), shot)) << size;
    // The left margin (the content starts 11 points in) and the top one
    // (9 points), clear of the rounded corners and the stroke.
    const std::vector<ProbeBox> margins = {ProbeBox{bubble.x0 + 3, bubble.y0 + 12, bubble.x0 + 9, bubble.y1 - 12},
                                           ProbeBox{bubble.x0 + 12, bubble.y0 + 3, bubble.x1 - 12, bubble.y0 + 8}};
    const std::array<int, 3> fill = shot.at(bubble.x0 + 6, (bubble.y0 + bubble.y1) / 2);
    int off = 0;
    std::string where;
    for (const ProbeBox& m : margins) {
      for (int y = std::max(m.y0, 0); y < std::min(m.y1, shot.height); ++y) {
        for (int x = std::max(m.x0, 0); x < std::min(m.x1, shot.width); ++x) {
          const std::array<int, 3> c = shot.at(x, y);
          const int d = std::max({std::abs(c[0] - fill[0]), std::abs(c[1] - fill[1]), std::abs(c[2] - fill[2])});
          if (d > 3 && off++ == 0) where = std::to_string(x) + "," + std::to_string(y);
        }
      }
    }
    EXPECT_EQ(off, 0) << "the conversation shows through the question" << size << ", first at " << where;
  }
}

// An edit that cannot apply is not put to the operator as the first edit:
// its old text stands twice in the file, so the model hears the Edit's own
// error unasked and the file is left as it was.
TEST(AskUserWindow, AnEditThatCannotApplyGoesBackToTheModelUnasked) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "git");
  ScriptedModelServer server;
  server.set_models({"scripted"});
  push_calc_edit(server, "    return a + b");
  for (int i = 0; i < 3; ++i) server.push(ChatStream().text("The edit did not apply.").finish("stop").done());
  WindowFixture window;
  const std::string twice = "def add(a, b):\n    return a - b\n\ndef sub(a, b):\n    return a - b\n";
  window.project().write("calc.py", twice);
  window.setting("chat_focus_mode", false);
  window.connect_model(server);

  ASSERT_NO_FATAL_FAILURE(window.run("first_edit_unasked_script.sh", {"Make add return the sum"}));
  EXPECT_EQ(file_contents(window.project_path() / "calc.py"), twice);
  // The model was told why, in the tool's own words.
  const auto requests = server.requests_to(ScriptedModelServer::kChatPath);
  ASSERT_GE(requests.size(), 2u) << window.log();
  const std::string tool_result = mossvane::testing::tool_results(requests[1]);
  EXPECT_NE(tool_result.find("appears 2 times"), std::string::npos) << tool_result;
}

}  // namespace
