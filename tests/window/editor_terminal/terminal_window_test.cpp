// The embedded terminal in the real window under a virtual X server, driven
// with xdotool: Ctrl+` opens the console with a shell in the workspace; its
// red background shows on screen; the shell's terminal size is the grid the
// console's area holds, before and after the window is resized; Control+Z
// stops a job; Control, Alt and function keys arrive as a shell expects; a
// program that turned on mouse reports receives the SGR report of a click
// at the cell clicked. The console adds and renames terminal tabs, opens
// the workspace in the desktop's terminal, and shows and kills the
// background job a run started.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "base/json.hpp"
#include "scripted_model_server.hpp"
#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;

struct ProbeRect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

std::map<std::string, ProbeRect> read_probe(const std::filesystem::path& path) {
  std::map<std::string, ProbeRect> items;
  std::istringstream in(file_contents(path));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string label;
    ProbeRect r;
    if (std::getline(fields, label, '\t') && fields >> r.x0 >> r.y0 >> r.x1 >> r.y1) items[label] = r;
  }
  return items;
}

// "rows columns" of the grid the probed canvas holds.
std::string grid_of(const std::map<std::string, ProbeRect>& probe) {
  const ProbeRect canvas = probe.at("terminal_canvas");
  const ProbeRect cells = probe.at("terminal_cell_x100");
  const double cell_w = (cells.x1 - cells.x0) / 100.0;
  const double cell_h = (cells.y1 - cells.y0) / 100.0;
  // The canvas leaves out the 10-point scrollbar; the columns are counted
  // on the area without it, the rows on its whole height.
  const auto columns = static_cast<int>(std::floor((canvas.x1 - canvas.x0) / cell_w));
  const auto rows = static_cast<int>(std::floor((canvas.y1 - canvas.y0) / cell_h));
  return std::to_string(std::max(rows, 4)) + " " + std::to_string(std::max(columns, 20)) + "\n";
}

constexpr const char* kMouseScript = R"(import os, sys, termios, tty
fd = sys.stdin.fileno()
old = termios.tcgetattr(fd)
tty.setraw(fd)
os.write(sys.stdout.fileno(), b"\x1b[?1000h\x1b[?1006h")
open("ready.txt", "w").write("ready\n")
got = b""
while got.count(b"m") < 1:
    got += os.read(fd, 64)
os.write(sys.stdout.fileno(), b"\x1b[?1006l\x1b[?1000l")
termios.tcsetattr(fd, termios.TCSADRAIN, old)
open("mouse.txt", "wb").write(got)
)";

// Records the bytes typed at it, raw, until a "q".
constexpr const char* kKeysScript = R"(import os, sys, termios, tty
fd = sys.stdin.fileno()
old = termios.tcgetattr(fd)
tty.setraw(fd)
open("keys-ready.txt", "w").write("ready\n")
got = b""
while not got.endswith(b"q"):
    got += os.read(fd, 64)
termios.tcsetattr(fd, termios.TCSADRAIN, old)
open("keys.txt", "wb").write(got)
)";

TEST(TerminalWindow, AShellInTheConsoleTypesPaintsResizesStopsJobsAndGetsClicks) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "bash", "python3", "git");
  WindowFixture window;
  window.project().write("mouse.py", kMouseScript);
  window.project().write("keys.py", kKeysScript);

  ASSERT_NO_FATAL_FAILURE(window.run("terminal_window_script.sh"));
  const std::string& log = window.log();
  const auto ws = window.project_path();
  const auto out = window.out();

  // The red background of two cells shows in the console's strip (the
  // lower third of the window).
  Ppm shot;
  ASSERT_TRUE(read_ppm(out / "shot.ppm", shot)) << log;
  const auto probe1 = read_probe(out / "probe1.txt");
  ASSERT_TRUE(probe1.count("terminal_canvas")) << log;
  const ProbeRect canvas = probe1.at("terminal_canvas");
  int red = 0;
  for (int y = static_cast<int>(canvas.y0); y < static_cast<int>(canvas.y1) && y < shot.height; ++y) {
    for (int x = static_cast<int>(canvas.x0); x < static_cast<int>(canvas.x1) && x < shot.width; ++x) {
      if (shot.at(x, y) == std::array<int, 3>{0xAC, 0x42, 0x42}) ++red;
    }
  }
  EXPECT_GT(red, 100) << "no red background in the console";
  EXPECT_GT(canvas.y0, shot.height / 2) << "the console is not a strip along the bottom";

  // The shell's size is the grid of the console's area, and follows it.
  const std::string size1 = file_contents(ws / "size.txt");
  EXPECT_EQ(size1, grid_of(probe1)) << log;
  const std::string size2 = file_contents(ws / "size2.txt");
  EXPECT_EQ(size2, grid_of(read_probe(out / "probe2.txt"))) << log;
  EXPECT_NE(size1, size2);

  // Control+Z stopped the job.
  EXPECT_NE(file_contents(ws / "jobs.txt").find("Stopped"), std::string::npos)
      << file_contents(ws / "jobs.txt");

  // Control+R, Alt+B (ESC b), F5 and Up, each once.
  EXPECT_EQ(file_contents(ws / "keys.txt"),
            "\x12\x1b"
            "b\x1b[15~\x1b[Aq");

  // The click's report names the cell under the pointer (1-based).
  const auto probe3 = read_probe(out / "probe3.txt");
  const ProbeRect c3 = probe3.at("terminal_canvas");
  const ProbeRect cells = probe3.at("terminal_cell_x100");
  int cx = 0, cy = 0;
  std::istringstream(file_contents(out / "click.txt")) >> cx >> cy;
  const int column = static_cast<int>(std::floor((cx - c3.x0) / ((cells.x1 - cells.x0) / 100.0))) + 1;
  const int line = static_cast<int>(std::floor((cy - c3.y0) / ((cells.y1 - cells.y0) / 100.0))) + 1;
  const std::string cell = std::to_string(column) + ";" + std::to_string(line);
  EXPECT_EQ(file_contents(ws / "mouse.txt"), "\x1b[<0;" + cell + "M\x1b[<0;" + cell + "m") << log;
}

TEST(TerminalWindow, TheConsoleRenamesTabsOpensTheDesktopTerminalAndKillsABackgroundTask) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "bash", "ps", "git");
  // The launcher tries gnome-terminal first: a real one would open instead.
  if (mossvane::testing::have("gnome-terminal"))
    GTEST_SKIP() << "gnome-terminal is installed; the launcher would start it";
  ScriptedModelServer server;
  server.set_models({"scripted"});
  server.push(ChatStream()
                  .tool_call(0, "call_bg", "Bash", R"({"command":"sleep 30","run_in_background":true})")
                  .finish("tool_calls")
                  .done());
  for (int i = 0; i < 6; ++i)
    server.push(ChatStream().text("It runs in the background.").finish("stop").done());
  WindowFixture window;
  window.connect_model(server);
  // A desktop terminal that only writes down how it was started.
  const auto bin = window.home() / "bin";
  const auto args = window.out() / "konsole.args";
  mossvane::testing::write_test_file(bin / "konsole", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + args.string() +
                                                          ".tmp'\nmv '" + args.string() + ".tmp' '" + args.string() +
                                                          "'\n");
  std::filesystem::permissions(bin / "konsole", std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  window.env("PATH", bin.string() + ":" + (path != nullptr ? path : ""));

  ASSERT_NO_FATAL_FAILURE(window.run("console_window_script.sh", {"Start the dev server"}));

  // The tab's new name is on disk.
  const std::string text = file_contents(window.project_path() / ".mossvane" / "terminal-sessions.json");
  const mossvane::Json sessions = mossvane::Json::parse(text, nullptr, false);
  ASSERT_TRUE(sessions.contains("sessions")) << text;
  ASSERT_EQ(sessions["sessions"].size(), 2u) << text;
  EXPECT_EQ(sessions["sessions"][1].value("name", ""), "build") << text;
  EXPECT_EQ(sessions["sessions"][1].value("custom_name", false), true) << text;
  EXPECT_EQ(sessions.value("active_id", 0), 2) << text;
  // The launcher named the folder after konsole's own option.
  EXPECT_EQ(file_contents(args), "--workdir\n" + window.project_path().string() + "\n");
  // TASKS showed the job's card while it ran.
  const auto tasks = read_probe(window.out() / "probe-tasks.txt");
  EXPECT_TRUE(tasks.count("1 task")) << window.log();
  EXPECT_TRUE(tasks.count("Open in chat — focus the tool card that started this job"));
}

// Keys go where the operator clicked, and a hidden terminal keeps its lines:
// after a click in calc.py, Alt+T and one click in the terminal's body, the
// typed lines reach the shell and calc.py is unchanged; hidden by a click
// in the file and shown again, the terminal's earlier output reads whole.
TEST(TerminalWindow, OneClickInTheBodyTakesTheKeysAndHidingKeepsTheLines) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "convert", "tesseract", "bash", "git");
  WindowFixture window;
  const std::string calc = "def add(a, b):\n    return a + b\n";
  window.project().write("calc.py", calc);
  window.project().write(".mossvane/workspace-ui.json",
                         R"({"files": ["calc.py"], "active": "calc.py", "pinned": [], "preview_windows": []})");
  window.env("MOSSVANE_TERMINAL_SHELL", "bash");

  ASSERT_NO_FATAL_FAILURE(window.run("editor_terminal_window_script.sh"));
  EXPECT_EQ(file_contents(window.project_path() / "calc.py"), calc) << window.log();
  EXPECT_EQ(file_contents(window.project_path() / "typed.txt"), "copymeabc\n") << window.log();
}

}  // namespace
