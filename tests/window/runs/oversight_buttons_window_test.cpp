// The title bar's Agent Command Center button in the real window: while the
// scripted model server holds a reply back the button reads "1 Working" in
// the working cyan, and once the reply is in it reads "Idle" in green; two
// chats whose replies are held read "2 Working", and a chat behind that
// waits on the operator's approval while the other two stream reads
// "1 Needs input · 2 Working". The model server
// listens on a port of its own, so the test runs beside others.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <sstream>
#include <string>

#include "scripted_model_server.hpp"
#include "window_fixture.hpp"
#include "window_pixels.hpp"

namespace {

using namespace mossvane::window_tests;
using mossvane::testing::painted_over;

constexpr std::array<int, 3> kWorkingCyan{90, 209, 230};
constexpr std::array<int, 3> kIdleGreen{57, 217, 138};
constexpr std::array<int, 3> kNeedsInputAmber{255, 180, 84};

// The rectangle of the probe line "label<TAB>x0<TAB>y0<TAB>x1<TAB>y1".
bool probed_box(const std::string& line, ProbeBox& box) {
  const auto tab = line.find('\t');
  if (tab == std::string::npos) return false;
  std::istringstream in(line.substr(tab + 1));
  return static_cast<bool>(in >> box.x0 >> box.y0 >> box.x1 >> box.y1);
}

TEST(OversightButtonsWindow, TheCommandCenterButtonReadsWorkingWhileAReplyIsHeldThenIdle) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "git");
  ScriptedModelServer server;
  const std::string prompt = "Count the files in this project";
  const std::string reply = "There are three files here.";
  server.set_models({"scripted"});
  // The reply waits long enough for the script to see the working button.
  server.push(mossvane::testing::ChatStream()
                  .text("There are ")
                  .stall(std::chrono::seconds(8))
                  .text("three files here.")
                  .finish("stop")
                  .usage(30, 6)
                  .done());

  WindowFixture window;
  window.connect_model(server);

  ASSERT_NO_FATAL_FAILURE(window.run("oversight_buttons_script.sh", {prompt, reply}));
  const auto out = window.out();
  const std::string& log = window.log();

  ProbeBox working;
  ProbeBox idle;
  ASSERT_TRUE(probed_box(file_contents(out / "working.txt"), working)) << log;
  ASSERT_TRUE(probed_box(file_contents(out / "idle.txt"), idle)) << log;
  EXPECT_LT(working.y1, 40) << "in the title bar";
  Ppm during;
  Ppm after;
  ASSERT_TRUE(read_ppm(out / "working.ppm", during)) << log;
  ASSERT_TRUE(read_ppm(out / "idle.ppm", after)) << log;
  EXPECT_TRUE(painted_over(during, working, kWorkingCyan)) << log;
  EXPECT_FALSE(painted_over(during, working, kIdleGreen)) << log;
  EXPECT_TRUE(painted_over(after, idle, kIdleGreen)) << log;
  EXPECT_FALSE(painted_over(after, idle, kWorkingCyan)) << log;
}

// Every chat counts: two replies held back in two chats read "2 Working",
// and a third chat's first-edit question, waiting behind the chat in front
// while the two others still stream, reads "1 Needs input · 2 Working": the
// waiting chat never hides the working ones.
TEST(OversightButtonsWindow, ThePillCountsEveryChatThatRunsAndOneThatWaitsOnAnApproval) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "convert", "tesseract", "git");
  ScriptedModelServer server;
  server.set_models({"scripted"});
  // The first two replies begin, then wait well past the script's reading.
  for (const char* reply : {"Counting the files", "Reading the layout"}) {
    server.push(
        ChatStream().text(reply).stall(std::chrono::seconds(90)).text(" done.").finish("stop").done());
  }
  server.push(ChatStream()
                  .tool_call(0, "call_edit", "Edit",
                             R"({"file_path":"calc.py","old_string":"    return a - b\n",)"
                             R"("new_string":"    return a + b\n"})")
                  .finish("tool_calls")
                  .done());
  for (int i = 0; i < 4; ++i) server.push(ChatStream().text("Spare answer.").finish("stop").done());

  WindowFixture window;
  window.project().write("calc.py", "def add(a, b):\n    return a - b\n");
  window.connect_model(server);

  ASSERT_NO_FATAL_FAILURE(window.run(
      "oversight_pill_script.sh",
      {"Count the files in this project", "Describe the layout", "Make add in calc.py return the sum"}));
  const auto out = window.out();
  const std::string& log = window.log();

  // Each pill stands in the title bar in its state's colour; the question
  // was never answered.
  const struct {
    const char* shot;
    std::array<int, 3> colour;
  } pills[] = {
      {"one_working", kWorkingCyan}, {"two_working", kWorkingCyan}, {"needs_input", kNeedsInputAmber}};
  for (const auto& pill : pills) {
    SCOPED_TRACE(pill.shot);
    ProbeBox box;
    ASSERT_TRUE(probed_box(file_contents(out / (std::string(pill.shot) + ".txt")), box)) << log;
    EXPECT_LT(box.y1, 40);
    Ppm shot;
    ASSERT_TRUE(read_ppm(out / (std::string(pill.shot) + ".ppm"), shot)) << log;
    EXPECT_TRUE(painted_over(shot, box, pill.colour));
    EXPECT_FALSE(painted_over(shot, box, kIdleGreen));
  }
  // What is drawn says both states, not only the one that leads.
  const std::string line = file_contents(out / "needs_input_line.txt");
  const std::string read = file_contents(out / "screen.txt");
  EXPECT_NE(line.find("Needs input"), std::string::npos) << read << log;
  EXPECT_NE(line.find("Working"), std::string::npos) << line << read << log;
  EXPECT_EQ(window.project().read("calc.py"), "def add(a, b):\n    return a - b\n");
}

}  // namespace
