// The editor in the real window: a workspace whose layout names a C++ file
// opens with that file shown and coloured by its keywords; a click, a typed
// line and Ctrl+F with a query find the typed text (the current match's
// outline shows in the window). And the tabs' file work: a save, a clean
// tab following the disk, the question under unsaved edits, and unsaved
// text brought back after the program was killed. And with clangd: F2
// renames a function in its open tab and, after the confirmation modal, in
// a closed file; with format on save, Ctrl+S writes the server's layout;
// and a C++ file it answers for shows each kind of text in its colour.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "hostile_diagrams.hpp"
#include "temp_dir.hpp"
#include "window_test_support.hpp"

namespace {

using mossvane::testing::have;
using mossvane::testing::Ppm;
using mossvane::testing::read_ppm;
using mossvane::testing::run_window_script;
using mossvane::testing::WindowRun;

// Pixels within `tolerance` of a colour, in the band [x0, x1) of the shot.
int pixels_near(const Ppm& shot, std::array<int, 3> colour, int tolerance, int x0, int x1) {
  int n = 0;
  for (int y = 40; y < shot.height - 30; ++y) {
    for (int x = x0; x < x1 && x < shot.width; ++x) {
      const auto p = shot.at(x, y);
      if (std::abs(p[0] - colour[0]) <= tolerance && std::abs(p[1] - colour[1]) <= tolerance &&
          std::abs(p[2] - colour[2]) <= tolerance)
        ++n;
    }
  }
  return n;
}

TEST(EditorWindow, TheRestoredFileIsColouredAndCtrlFFindsATypedLine) {
  for (const char* tool : {"xvfb-run", "xdotool", "import"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  mossvane::testing::TempDir dir;
  const auto home = dir / "home";
  const auto config = dir / "config";
  const auto data = dir / "data";
  const auto ws = dir / "project";
  const auto out = dir / "out";
  for (const auto& d : {home, config, data, ws / "src", ws / ".mossvane", out})
    std::filesystem::create_directories(d);
  {
    std::ofstream(ws / "src" / "main.cpp") << "namespace demo {\n"
                                              "class Widget {\n"
                                              " public:\n"
                                              "  auto size() const { return nullptr; }\n"
                                              "};\n"
                                              "}  // namespace demo\n";
    std::ofstream(ws / ".mossvane" / "workspace-ui.json")
        << R"({"files": ["src/main.cpp"], "active": "src/main.cpp", "pinned": [], "preview_windows": []})";
  }

  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(run_window_script(
      "editor_window_script.sh", {ws.string(), out.string(), config.string()}, dir.path(), out, {}, run));
  const std::string& log = run.log;

  Ppm coloured;
  ASSERT_TRUE(read_ppm(out / "coloured.ppm", coloured)) << log;
  // The keywords ("namespace", "class", "auto") in the dark keyword blue,
  // left of the agent column.
  const int x1 = coloured.width * 3 / 4;
  EXPECT_GT(pixels_near(coloured, {0x56, 0x9C, 0xD6}, 24, 40, x1), 20) << log;

  Ppm found;
  ASSERT_TRUE(read_ppm(out / "found.ppm", found)) << log;
  // The current match: its opaque amber outline.
  EXPECT_GT(pixels_near(found, {255, 193, 7}, 40, 40, x1), 10) << log;
  EXPECT_EQ(pixels_near(coloured, {255, 193, 7}, 40, 40, x1), 0) << log;
}

TEST(EditorWindow, TabsSaveFollowTheDiskAskBeforeLosingTextAndComeBackAfterACrash) {
  for (const char* tool : {"xvfb-run", "xdotool", "import", "convert"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  mossvane::testing::TempDir dir;
  const auto ws = dir / "project";
  const auto out = dir / "out";
  for (const auto& d : {dir / "home", dir / "config", dir / "data", ws / "src", ws / ".mossvane", out})
    std::filesystem::create_directories(d);
  std::ofstream(ws / "src" / "main.cpp") << "namespace demo {\n"
                                            "class Widget {\n"
                                            " public:\n"
                                            "  auto size() const { return nullptr; }\n"
                                            "};\n"
                                            "}  // namespace demo\n";
  std::ofstream(ws / "README.md") << "# Demo\n\nNotes.\n";
  std::ofstream(ws / "zz_notes.txt") << "notes\n";
  std::ofstream(ws / ".mossvane" / "workspace-ui.json")
      << R"({"files": ["README.md", "src/main.cpp"], "active": "src/main.cpp", "pinned": [], )"
      << R"("preview_windows": []})";

  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(run_window_script("editor_tabs_window_script.sh", {ws.string(), out.string()},
                                            dir.path(), out, {}, run));
  const std::string saved = mossvane::testing::file_contents(ws / "src" / "main.cpp");
  EXPECT_NE(saved.find("local_edit"), std::string::npos) << run.log;
  EXPECT_EQ(saved.find("crash_marker"), std::string::npos) << run.log;
  EXPECT_NE(mossvane::testing::file_contents(ws / "zz_notes.txt").find("files_tab_marker"),
            std::string::npos);
  // Both restored tabs are still listed when the second run closes.
  const std::string layout = mossvane::testing::file_contents(ws / ".mossvane" / "workspace-ui.json");
  EXPECT_NE(layout.find("README.md"), std::string::npos) << layout;
  EXPECT_NE(layout.find("src/main.cpp"), std::string::npos) << layout;
}

TEST(EditorWindow, F12OnACallOpensTheCalleeAltLeftReturnsAndProblemsCountTheError) {
  for (const char* tool : {"xvfb-run", "xdotool"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  if (!have("clangd")) GTEST_SKIP() << "clangd is not installed (scripts/install-deps); window not checked";
  mossvane::testing::TempDir dir;
  const auto ws = dir / "project";
  const auto out = dir / "out";
  for (const auto& d :
       {dir / "home", dir / "config", dir / "data", ws / "src", ws / ".mossvane", ws / ".git", out})
    std::filesystem::create_directories(d);
  std::ofstream(ws / "src" / "helper.h") << "inline int helper() { return 1; }\n";
  std::ofstream(ws / "src" / "main.cpp") << "#include \"helper.h\"\n"
                                            "int value = \"text\";\n"
                                            "int main() {\n"
                                            "helper();\n"
                                            "return 0;\n"
                                            "}\n";
  std::ofstream(ws / ".mossvane" / "workspace-ui.json")
      << R"({"files": ["src/main.cpp"], "active": "src/main.cpp", "pinned": [], "preview_windows": []})";

  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(run_window_script("editor_lsp_window_script.sh", {ws.string(), out.string()},
                                            dir.path(), out,
                                            {{"MOSSVANE_TEST_PROBE", (out / "probe.txt").string()}}, run));
}

// A workspace clangd indexes: a header, a closed source file and the open
// file that calls into them; settings that skip the first start.
std::filesystem::path clangd_workspace(const mossvane::testing::TempDir& dir, const std::string& main_text,
                                       const std::string& settings) {
  const auto ws = dir / "project";
  for (const auto& d : {dir / "home", dir / "config" / "mossvane", dir / "data", ws / "src", ws / ".mossvane",
                        ws / ".git", dir / "out"})
    std::filesystem::create_directories(d);
  std::ofstream(dir / "config" / "mossvane" / "settings.json") << settings;
  std::ofstream(ws / "src" / "helper.h") << "int helper();\n";
  std::ofstream(ws / "src" / "helper.cpp") << "#include \"helper.h\"\nint helper() { return 1; }\n";
  std::ofstream(ws / "src" / "main.cpp") << main_text;
  const std::string src = (ws / "src").string();
  std::ofstream(ws / "compile_commands.json") << "[{\"directory\": \"" << src << "\", \"file\": \"" << src
                                              << "/main.cpp\", \"command\": \"c++ -c main.cpp\"},"
                                              << " {\"directory\": \"" << src << "\", \"file\": \"" << src
                                              << "/helper.cpp\", \"command\": \"c++ -c helper.cpp\"}]";
  std::ofstream(ws / ".mossvane" / "workspace-ui.json")
      << R"({"files": ["src/main.cpp"], "active": "src/main.cpp", "pinned": [], "preview_windows": []})";
  return ws;
}

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(EditorWindow, F2RenamesAFunctionInItsOpenTabAndInAClosedFileAfterTheModal) {
  for (const char* tool : {"xvfb-run", "xdotool"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  if (!have("clangd")) GTEST_SKIP() << "clangd is not installed (scripts/install-deps); window not checked";
  mossvane::testing::TempDir dir;
  const auto ws = clangd_workspace(dir,
                                   "#include \"helper.h\"\n"
                                   "int main() {\n"
                                   "helper();\n"
                                   "return 0;\n"
                                   "}\n",
                                   R"({"onboarding_done": true})");
  const auto out = dir / "out";
  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(run_window_script("editor_refactor_window_script.sh",
                                            {ws.string(), out.string(), "rename"}, dir.path(), out,
                                            {{"MOSSVANE_TEST_PROBE", (out / "probe.txt").string()}}, run));
  EXPECT_EQ(read_all(ws / "src" / "helper.cpp"), "#include \"helper.h\"\nint assist() { return 1; }\n")
      << run.log;
  EXPECT_EQ(read_all(ws / "src" / "main.cpp"),
            "#include \"helper.h\"\nint main() {\nassist();\nreturn 0;\n}\n")
      << run.log;
}

// With clangd answering for the file, each kind of C++ text keeps its theme
// colour on screen: keywords, types, the string and the comment, read from
// the pixels inside the editor's text area.
TEST(EditorWindow, CppWithClangdConnectedShowsKeywordsTypesStringsAndCommentsInTheirColours) {
  for (const char* tool : {"xvfb-run", "xdotool", "import"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  if (!have("clangd")) GTEST_SKIP() << "clangd is not installed (scripts/install-deps); window not checked";
  mossvane::testing::TempDir dir;
  const auto ws = clangd_workspace(dir,
                                   "// Measures a point from the origin of the plane\n"
                                   "#include \"helper.h\"\n"
                                   "struct Point {\n"
                                   "  int x;\n"
                                   "};\n"
                                   "const char* label = \"the distance so far\";\n"
                                   "int main() {\n"
                                   "  Point p{helper()};\n"
                                   "  return p.x + missing_name;\n"
                                   "}\n",
                                   R"({"onboarding_done": true})");
  const auto out = dir / "out";
  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(run_window_script("cpp_colours_window_script.sh", {ws.string(), out.string()},
                                            dir.path(), out,
                                            {{"MOSSVANE_TEST_PROBE", (out / "probe.txt").string()}}, run));
  Ppm shot;
  ASSERT_TRUE(read_ppm(out / "colours.ppm", shot)) << run.log;
  std::ifstream text_file(out / "text.txt");
  std::string label;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  ASSERT_TRUE(std::getline(text_file, label, '\t') && (text_file >> x0 >> y0 >> x1 >> y1)) << run.log;
  ASSERT_GT(x1 - x0, 100.0f) << run.log;
  const auto inside = [&](std::array<int, 3> colour) {
    int n = 0;
    for (int y = std::max(static_cast<int>(y0), 0); y < static_cast<int>(y1) && y < shot.height; ++y) {
      for (int x = std::max(static_cast<int>(x0), 0); x < static_cast<int>(x1) && x < shot.width; ++x) {
        const auto p = shot.at(x, y);
        if (std::abs(p[0] - colour[0]) <= 24 && std::abs(p[1] - colour[1]) <= 24 &&
            std::abs(p[2] - colour[2]) <= 24)
          ++n;
      }
    }
    return n;
  };
  const struct {
    const char* kind;
    std::array<int, 3> colour;
  } kinds[] = {{"keyword", {0x56, 0x9C, 0xD6}},
               {"type", {0x4E, 0xC9, 0xB0}},
               {"string", {0xCE, 0x91, 0x78}},
               {"comment", {0x6A, 0x99, 0x55}}};
  for (const auto& kind : kinds) EXPECT_GT(inside(kind.colour), 30) << kind.kind << "\n" << run.log;
}

// With the setting on, the parameter names clangd gives as inlay hints are
// painted in the call's line, in the order of the arguments (Debian 12's
// clangd gives them only through its own request).
TEST(EditorWindow, InlayHintsFromClangdArePaintedWithTheSettingOn) {
  for (const char* tool : {"xvfb-run", "xdotool"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  if (!have("clangd")) GTEST_SKIP() << "clangd is not installed (scripts/install-deps); window not checked";
  mossvane::testing::TempDir dir;
  const auto ws = clangd_workspace(dir,
                                   "int area(int width, int height) { return width * height; }\n"
                                   "int main() { return area(3, 4); }\n",
                                   R"({"onboarding_done": true, "editor": {"inlay_hints": true}})");
  const auto out = dir / "out";
  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(run_window_script("inlay_hints_window_script.sh", {ws.string(), out.string()},
                                            dir.path(), out,
                                            {{"MOSSVANE_TEST_PROBE", (out / "probe.txt").string()}}, run));
  std::map<std::string, std::array<float, 4>> hints;
  std::istringstream lines(read_all(out / "hints.txt"));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream row(line);
    std::string label;
    std::array<float, 4> r{};
    // The server's labels may carry their padding ("width: ").
    if (std::getline(row, label, '\t') && (row >> r[0] >> r[1] >> r[2] >> r[3]))
      hints[label.substr(0, label.find_last_not_of(' ') + 1)] = r;
  }
  ASSERT_TRUE(hints.count("inlay:width:") && hints.count("inlay:height:"))
      << read_all(out / "hints.txt") << run.log;
  EXPECT_LT(hints["inlay:width:"][0], hints["inlay:height:"][0]) << "in the order of the arguments";
  EXPECT_FLOAT_EQ(hints["inlay:width:"][1], hints["inlay:height:"][1]) << "on one line";
}

TEST(EditorWindow, WithFormatOnSaveCtrlSWritesTheServersLayout) {
  for (const char* tool : {"xvfb-run", "xdotool"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  if (!have("clangd")) GTEST_SKIP() << "clangd is not installed (scripts/install-deps); window not checked";
  mossvane::testing::TempDir dir;
  const auto ws = clangd_workspace(dir, "int main() {\n      int x = 0;\n      return x;\n}\n",
                                   R"({"onboarding_done": true, "editor": {"format_on_save": true}})");
  const auto out = dir / "out";
  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(run_window_script("editor_refactor_window_script.sh",
                                            {ws.string(), out.string(), "format"}, dir.path(), out,
                                            {{"MOSSVANE_TEST_PROBE", (out / "probe.txt").string()}}, run));
  EXPECT_EQ(read_all(ws / "src" / "main.cpp"), "int main() {\n  int x = 0;\n  return x;\n}\n") << run.log;
}

TEST(EditorWindow, APngTabShowsItsColourAndTheMarkdownPreviewDrawsItsFlowchart) {
  for (const char* tool : {"xvfb-run", "xdotool", "import"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  mossvane::testing::TempDir dir;
  const auto ws = dir / "project";
  const auto out = dir / "out";
  for (const auto& d : {dir / "home", dir / "config", dir / "data", ws / ".mossvane", out})
    std::filesystem::create_directories(d);
  // A 96 x 64 magenta swatch as a binary PPM, turned into a PNG by the
  // image tool the window tests use anyway.
  {
    std::ofstream ppm(dir / "swatch.ppm", std::ios::binary);
    ppm << "P6 96 64 255\n";
    for (int i = 0; i < 96 * 64; ++i)
      ppm << static_cast<char>(230) << static_cast<char>(20) << static_cast<char>(210);
  }
  ASSERT_EQ(
      std::system(
          ("convert '" + (dir / "swatch.ppm").string() + "' '" + (ws / "swatch.png").string() + "'").c_str()),
      0);
  std::ofstream(ws / "README.md") << "# Plan\n\n```mermaid\nflowchart TD\n  A[Start] --> B{Ready?}\n"
                                     "  B -->|yes| C[Ship]\n```\n";
  std::ofstream(ws / ".mossvane" / "workspace-ui.json")
      << R"({"files": ["README.md", "swatch.png"], "active": "swatch.png", "pinned": [], "preview_windows": []})";

  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(run_window_script("editor_previews_window_script.sh", {ws.string(), out.string()},
                                            dir.path(), out,
                                            {{"MOSSVANE_TEST_PROBE", (out / "probe.txt").string()}}, run));
  Ppm image;
  ASSERT_TRUE(read_ppm(out / "image.ppm", image)) << run.log;
  EXPECT_GT(pixels_near(image, {230, 20, 210}, 12, 0, image.width), 2000) << "the picture fills its tab";

  Ppm preview;
  ASSERT_TRUE(read_ppm(out / "preview.ppm", preview)) << run.log;
  std::ifstream frame_file(out / "frame.txt");
  std::string label;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  ASSERT_TRUE(std::getline(frame_file, label, '\t') && (frame_file >> x0 >> y0 >> x1 >> y1)) << run.log;
  int white = 0, dark = 0;
  for (int y = static_cast<int>(y0) + 2; y < static_cast<int>(y1) - 2 && y < preview.height; ++y) {
    for (int x = static_cast<int>(x0) + 2; x < static_cast<int>(x1) - 2 && x < preview.width; ++x) {
      const auto p = preview.at(x, y);
      if (p[0] > 245 && p[1] > 245 && p[2] > 245) ++white;
      if (p[0] < 90 && p[1] < 90 && p[2] < 90) ++dark;
    }
  }
  EXPECT_GT(white, static_cast<int>((x1 - x0) * (y1 - y0) / 3)) << "a white frame at " << x0 << "," << y0;
  EXPECT_GT(dark, 40) << "the flowchart's strokes and text";
}

// A diagram whose layout once held every other one for half a minute sits
// beside an ordinary one: the ordinary one is drawn, the other refused
// with its reason on the screen.
TEST(EditorWindow, ADiagramTooLongToDrawIsRefusedWhileTheOneBesideItDraws) {
  for (const char* tool : {"xvfb-run", "xdotool", "import", "tesseract"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  mossvane::testing::TempDir dir;
  const auto ws = dir / "project";
  const auto out = dir / "out";
  for (const auto& d : {dir / "home", dir / "config", dir / "data", ws / ".mossvane", out})
    std::filesystem::create_directories(d);
  std::ofstream(ws / "README.md") << "# Plan\n\n```mermaid\nflowchart TD\n  A[Start] --> B{Ready?}\n"
                                     "  B -->|yes| C[Ship]\n```\n\n```mermaid\n"
                                  << mossvane::testing::chain_with_random_back_edges() << "```\n";
  std::ofstream(ws / ".mossvane" / "workspace-ui.json")
      << R"({"files": ["README.md"], "active": "README.md", "pinned": [], "preview_windows": []})";

  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(run_window_script("editor_diagrams_window_script.sh", {ws.string(), out.string()},
                                            dir.path(), out,
                                            {{"MOSSVANE_TEST_PROBE", (out / "probe.txt").string()}}, run));
  Ppm preview;
  ASSERT_TRUE(read_ppm(out / "preview.ppm", preview)) << run.log;
  std::ifstream frame_file(out / "frame.txt");
  std::string label;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  ASSERT_TRUE(std::getline(frame_file, label, '\t') && (frame_file >> x0 >> y0 >> x1 >> y1)) << run.log;
  int white = 0, dark = 0;
  for (int y = static_cast<int>(y0) + 2; y < static_cast<int>(y1) - 2 && y < preview.height; ++y) {
    for (int x = static_cast<int>(x0) + 2; x < static_cast<int>(x1) - 2 && x < preview.width; ++x) {
      const auto p = preview.at(x, y);
      if (p[0] > 245 && p[1] > 245 && p[2] > 245) ++white;
      if (p[0] < 90 && p[1] < 90 && p[2] < 90) ++dark;
    }
  }
  EXPECT_GT(white, static_cast<int>((x1 - x0) * (y1 - y0) / 3)) << "a white frame at " << x0 << "," << y0;
  EXPECT_GT(dark, 40) << "the ordinary flowchart's strokes and text";
}

}  // namespace
