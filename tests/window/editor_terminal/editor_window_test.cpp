// The editor in the real window: a project whose layout names a C++ file
// opens with that file shown and coloured by its keywords; a click, a typed
// line and Ctrl+F with a query find the typed text (the current match's
// outline shows in the window); a file opened from the file finder takes
// the keys without a click. And the tabs' file work: a save, a clean
// tab following the disk, the question under unsaved edits, and unsaved
// text brought back after the program was killed. And with clangd: F12 and
// Alt+Left, F2 renames a function in its open tab and, after the
// confirmation modal, in a closed file; with format on save, Ctrl+S writes
// the server's layout; a C++ file it answers for shows each kind of text in
// its colour and, with the setting on, its inlay hints. And the previews: a
// picture's tab, and markdown diagrams drawn or refused.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "hostile_diagrams.hpp"
#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;

constexpr const char* kWidgetSource =
    "namespace demo {\n"
    "class Widget {\n"
    " public:\n"
    "  auto size() const { return nullptr; }\n"
    "};\n"
    "}  // namespace demo\n";

constexpr const char* kFlowchart = "```mermaid\nflowchart TD\n  A[Start] --> B{Ready?}\n  B -->|yes| C[Ship]\n```\n";

// Pixels within `tolerance` of a colour, in the band [x0, x1) of the shot.
int editor_pixels_near(const Ppm& shot, std::array<int, 3> colour, int tolerance, int x0, int x1) {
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

// The rectangle of the one probed item a script noted in `file`.
bool noted_box(const std::filesystem::path& file, ProbeBox& box) {
  const auto boxes = mossvane::testing::read_probe_boxes(file);
  if (boxes.size() != 1) return false;
  box = boxes.begin()->second;
  return true;
}

class EditorWindow : public ::testing::Test {
 protected:
  // The tabs the project was left with, `active` in front.
  void restore_tabs(const std::vector<std::string>& files, const std::string& active) {
    const Json layout = {{"files", files}, {"active", active}, {"pinned", Json::array()},
                         {"preview_windows", Json::array()}};
    window_.project().write(".mossvane/workspace-ui.json", mossvane::dump_json(layout));
  }

  // A project clangd indexes: a header, a closed source file and the open
  // file `main_text` that calls into them.
  void clangd_project(const std::string& main_text) {
    auto& ws = window_.project();
    ws.write("src/helper.h", "int helper();\n");
    ws.write("src/helper.cpp", "#include \"helper.h\"\nint helper() { return 1; }\n");
    ws.write("src/main.cpp", main_text);
    const std::string src = (ws.path() / "src").string();
    ws.write("compile_commands.json", "[{\"directory\": \"" + src + "\", \"file\": \"" + src +
                                          "/main.cpp\", \"command\": \"c++ -c main.cpp\"}, {\"directory\": \"" +
                                          src + "\", \"file\": \"" + src +
                                          "/helper.cpp\", \"command\": \"c++ -c helper.cpp\"}]");
    restore_tabs({"src/main.cpp"}, "src/main.cpp");
  }

  std::string read(const std::string& relative) { return window_.project().read(relative); }

  // The white and the dark pixels inside the diagram frame the script
  // noted, in its picture "preview.ppm".
  void expect_diagram_drawn(const char* strokes) {
    Ppm preview;
    ASSERT_TRUE(read_ppm(window_.out() / "preview.ppm", preview)) << window_.log();
    ProbeBox frame;
    ASSERT_TRUE(noted_box(window_.out() / "frame.txt", frame)) << window_.log();
    int white = 0, dark = 0;
    for (int y = frame.y0 + 2; y < frame.y1 - 2 && y < preview.height; ++y) {
      for (int x = frame.x0 + 2; x < frame.x1 - 2 && x < preview.width; ++x) {
        const auto p = preview.at(x, y);
        if (p[0] > 245 && p[1] > 245 && p[2] > 245) ++white;
        if (p[0] < 90 && p[1] < 90 && p[2] < 90) ++dark;
      }
    }
    EXPECT_GT(white, (frame.x1 - frame.x0) * (frame.y1 - frame.y0) / 3)
        << "a white frame at " << frame.x0 << "," << frame.y0;
    EXPECT_GT(dark, 40) << strokes;
  }

  WindowFixture window_;
};

#define MOSSVANE_CLANGD()                                                                             \
  do {                                                                                                \
    if (!mossvane::testing::have("clangd"))                                                           \
      GTEST_SKIP() << "clangd is not installed (scripts/install-deps); window not checked";           \
  } while (false)

TEST_F(EditorWindow, TheRestoredFileIsColouredAndCtrlFFindsATypedLine) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "convert", "git");
  window_.project().write("src/main.cpp", kWidgetSource);
  // A second tracked file for the file finder to open.
  const std::string quick = "int quick() {\n  return 1;\n}\n";
  window_.project().write("src/quick.cpp", quick);
  window_.project().commit_all("the project's files");
  restore_tabs({"src/main.cpp"}, "src/main.cpp");

  ASSERT_NO_FATAL_FAILURE(window_.run("editor_window_script.sh"));
  // Opened from the finder, the file took the keys: Ctrl+End went to its
  // end and the typed line followed its last line, nothing else changed.
  EXPECT_EQ(file_contents(window_.project() / "src/quick.cpp"), quick + "// typed after quick open\n")
      << window_.log();

  Ppm coloured;
  ASSERT_TRUE(read_ppm(window_.out() / "coloured.ppm", coloured)) << window_.log();
  // The keywords ("namespace", "class", "auto") in the dark keyword blue,
  // left of the agent column.
  const int x1 = coloured.width * 3 / 4;
  EXPECT_GT(editor_pixels_near(coloured, {0x56, 0x9C, 0xD6}, 24, 40, x1), 20) << window_.log();

  Ppm found;
  ASSERT_TRUE(read_ppm(window_.out() / "found.ppm", found)) << window_.log();
  // The current match: its opaque amber outline.
  EXPECT_GT(editor_pixels_near(found, {255, 193, 7}, 40, 40, x1), 10) << window_.log();
  EXPECT_EQ(editor_pixels_near(coloured, {255, 193, 7}, 40, 40, x1), 0) << window_.log();
}

TEST_F(EditorWindow, TabsSaveFollowTheDiskAskBeforeLosingTextAndComeBackAfterACrash) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "convert", "git");
  window_.project().write("src/main.cpp", kWidgetSource);
  window_.project().write("README.md", "# Demo\n\nNotes.\n");
  window_.project().write("zz_notes.txt", "notes\n");
  restore_tabs({"README.md", "src/main.cpp"}, "src/main.cpp");

  ASSERT_NO_FATAL_FAILURE(window_.run("editor_tabs_window_script.sh"));
  const std::string saved = read("src/main.cpp");
  EXPECT_NE(saved.find("local_edit"), std::string::npos) << window_.log();
  EXPECT_EQ(saved.find("crash_marker"), std::string::npos) << window_.log();
  EXPECT_NE(read("zz_notes.txt").find("files_tab_marker"), std::string::npos);
  // Both restored tabs are still listed when the second run closes.
  const std::string layout = read(".mossvane/workspace-ui.json");
  EXPECT_NE(layout.find("README.md"), std::string::npos) << layout;
  EXPECT_NE(layout.find("src/main.cpp"), std::string::npos) << layout;
}

TEST_F(EditorWindow, F12OnACallOpensTheCalleeAltLeftReturnsAndProblemsCountTheError) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "git");
  MOSSVANE_CLANGD();
  window_.project().write("src/helper.h", "inline int helper() { return 1; }\n");
  window_.project().write("src/main.cpp",
                          "#include \"helper.h\"\n"
                          "int value = \"text\";\n"
                          "int main() {\n"
                          "helper();\n"
                          "return 0;\n"
                          "}\n");
  restore_tabs({"src/main.cpp"}, "src/main.cpp");

  ASSERT_NO_FATAL_FAILURE(window_.run("editor_lsp_window_script.sh"));
}

TEST_F(EditorWindow, F2RenamesAFunctionInItsOpenTabAndInAClosedFileAfterTheModal) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "git");
  MOSSVANE_CLANGD();
  clangd_project("#include \"helper.h\"\nint main() {\nhelper();\nreturn 0;\n}\n");

  ASSERT_NO_FATAL_FAILURE(window_.run("editor_refactor_window_script.sh", {"rename"}));
  EXPECT_EQ(read("src/helper.cpp"), "#include \"helper.h\"\nint assist() { return 1; }\n") << window_.log();
  EXPECT_EQ(read("src/main.cpp"), "#include \"helper.h\"\nint main() {\nassist();\nreturn 0;\n}\n")
      << window_.log();
}

TEST_F(EditorWindow, WithFormatOnSaveCtrlSWritesTheServersLayout) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "git");
  MOSSVANE_CLANGD();
  clangd_project("int main() {\n      int x = 0;\n      return x;\n}\n");
  window_.setting("editor", Json{{"format_on_save", true}});

  ASSERT_NO_FATAL_FAILURE(window_.run("editor_refactor_window_script.sh", {"format"}));
  EXPECT_EQ(read("src/main.cpp"), "int main() {\n  int x = 0;\n  return x;\n}\n") << window_.log();
}

// With clangd answering for the file, each kind of C++ text keeps its theme
// colour on screen: keywords, types, the string and the comment, read from
// the pixels inside the editor's text area.
TEST_F(EditorWindow, CppWithClangdConnectedShowsKeywordsTypesStringsAndCommentsInTheirColours) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "git");
  MOSSVANE_CLANGD();
  clangd_project(
      "// Measures a point from the origin of the plane\n"
      "#include \"helper.h\"\n"
      "struct Point {\n"
      "  int x;\n"
      "};\n"
      "const char* label = \"the distance so far\";\n"
      "int main() {\n"
      "  Point p{helper()};\n"
      "  return p.x + missing_name;\n"
      "}\n");

  ASSERT_NO_FATAL_FAILURE(window_.run("cpp_colours_window_script.sh"));
  Ppm shot;
  ASSERT_TRUE(read_ppm(window_.out() / "colours.ppm", shot)) << window_.log();
  ProbeBox text;
  ASSERT_TRUE(noted_box(window_.out() / "text.txt", text)) << window_.log();
  ASSERT_GT(text.x1 - text.x0, 100) << window_.log();
  const auto inside = [&](std::array<int, 3> colour) {
    int n = 0;
    for (int y = std::max(text.y0, 0); y < text.y1 && y < shot.height; ++y) {
      for (int x = std::max(text.x0, 0); x < text.x1 && x < shot.width; ++x) {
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
  for (const auto& kind : kinds) EXPECT_GT(inside(kind.colour), 30) << kind.kind << "\n" << window_.log();
}

// With the setting on, the parameter names clangd gives as inlay hints are
// painted in the call's line, in the order of the arguments (Debian 12's
// clangd gives them only through its own request).
TEST_F(EditorWindow, InlayHintsFromClangdArePaintedWithTheSettingOn) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "git");
  MOSSVANE_CLANGD();
  clangd_project(
      "int area(int width, int height) { return width * height; }\n"
      "int main() { return area(3, 4); }\n");
  window_.setting("editor", Json{{"inlay_hints", true}});

  ASSERT_NO_FATAL_FAILURE(window_.run("inlay_hints_window_script.sh"));
  const std::string noted = file_contents(window_.out() / "hints.txt");
  std::map<std::string, std::array<float, 4>> hints;
  std::istringstream lines(noted);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream row(line);
    std::string label;
    std::array<float, 4> r{};
    // The server's labels may carry their padding ("width: ").
    if (std::getline(row, label, '\t') && (row >> r[0] >> r[1] >> r[2] >> r[3]))
      hints[label.substr(0, label.find_last_not_of(' ') + 1)] = r;
  }
  ASSERT_TRUE(hints.count("inlay:width:") && hints.count("inlay:height:")) << noted << window_.log();
  EXPECT_LT(hints["inlay:width:"][0], hints["inlay:height:"][0]) << "in the order of the arguments";
  EXPECT_FLOAT_EQ(hints["inlay:width:"][1], hints["inlay:height:"][1]) << "on one line";
}

TEST_F(EditorWindow, APngTabShowsItsColourAndTheMarkdownPreviewDrawsItsFlowchart) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "convert", "git");
  // A 96 x 64 magenta swatch as a binary PPM, turned into a PNG by the
  // image tool the window tests use anyway.
  const auto swatch = window_.out() / "swatch.ppm";
  {
    std::ofstream ppm(swatch, std::ios::binary);
    ppm << "P6 96 64 255\n";
    for (int i = 0; i < 96 * 64; ++i)
      ppm << static_cast<char>(230) << static_cast<char>(20) << static_cast<char>(210);
  }
  ASSERT_EQ(std::system(("convert '" + swatch.string() + "' '" + (window_.project() / "swatch.png").string() + "'")
                            .c_str()),
            0);
  window_.project().write("README.md", std::string("# Plan\n\n") + kFlowchart);
  restore_tabs({"README.md", "swatch.png"}, "swatch.png");

  ASSERT_NO_FATAL_FAILURE(window_.run("editor_previews_window_script.sh"));
  Ppm image;
  ASSERT_TRUE(read_ppm(window_.out() / "image.ppm", image)) << window_.log();
  EXPECT_GT(editor_pixels_near(image, {230, 20, 210}, 12, 0, image.width), 2000) << "the picture fills its tab";
  expect_diagram_drawn("the flowchart's strokes and text");
}

// A diagram whose layout once held every other one for half a minute sits
// beside an ordinary one: the ordinary one is drawn, the other refused
// with its reason on the screen.
TEST_F(EditorWindow, ADiagramTooLongToDrawIsRefusedWhileTheOneBesideItDraws) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "tesseract", "git");
  window_.project().write("README.md", std::string("# Plan\n\n") + kFlowchart + "\n```mermaid\n" +
                                           mossvane::testing::chain_with_random_back_edges() + "```\n");
  restore_tabs({"README.md"}, "README.md");

  ASSERT_NO_FATAL_FAILURE(window_.run("editor_diagrams_window_script.sh"));
  expect_diagram_drawn("the ordinary flowchart's strokes and text");
}

}  // namespace
