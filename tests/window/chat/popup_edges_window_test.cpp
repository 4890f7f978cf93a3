// The composer's popups in the real window, at its default size and at its
// least size: the run settings popup (its list-size toggle, Done and the
// Mode tab at its right) and the chat display popup (the font size value
// and the type choices) open inside the window's right and bottom edges,
// and their right-most labels are read whole from the screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;

// The window's size a kept probe was taken at (its "#size" line).
bool kept_probe_size(const std::filesystem::path& probe, int& width, int& height) {
  std::istringstream lines(file_contents(probe));
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("#size\t"))
      return static_cast<bool>(std::istringstream(line.substr(6)) >> width >> height);
  }
  return false;
}

// Every rectangle a kept probe lists for `label` (one line each).
std::vector<ProbeBox> kept_probe_boxes(const std::filesystem::path& probe, const std::string& label) {
  std::vector<ProbeBox> boxes;
  std::istringstream lines(file_contents(probe));
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(label + "\t")) continue;
    std::istringstream fields(line.substr(label.size() + 1));
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (fields >> x0 >> y0 >> x1 >> y1)
      boxes.push_back(
          {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1), static_cast<int>(y1)});
  }
  return boxes;
}

TEST(PopupEdgesWindow, TheComposersPopupsStayInsideTheWindowAtItsDefaultAndLeastSize) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "git", "tesseract");
  WindowFixture window;
  // A local model with a long name, so the chip and the Model tab are full;
  // nothing answers at its address.
  window.connect_model_at("http://127.0.0.1:9/v1", {"qwen2.5-coder:7b-instruct", "llama3.1:8b"});

  ASSERT_NO_FATAL_FAILURE(window.run("popup_edges_window_script.sh"));

  const std::map<std::string, std::vector<std::string>> popups = {
      {"settings", {"Compact/Tall", "Done", "Mode"}}, {"display", {"font size slider", "font:Monospace"}}};
  for (const char* size : {"default", "least"}) {
    for (const auto& [popup, labels] : popups) {
      const auto kept = window.out() / (std::string(size) + "-" + popup + ".probe.txt");
      int width = 0, height = 0;
      ASSERT_TRUE(kept_probe_size(kept, width, height)) << kept << window.log();
      if (std::string(size) == "least") {
        EXPECT_EQ(width, 720);
        EXPECT_EQ(height, 540);
      }
      for (const std::string& label : labels) {
        const std::vector<ProbeBox> boxes = kept_probe_boxes(kept, label);
        EXPECT_FALSE(boxes.empty()) << size << " " << label << window.log();
        for (const ProbeBox& b : boxes) {
          const std::string line = std::string(size) + " " + label;
          EXPECT_GE(b.x0, 0) << line;
          EXPECT_GE(b.y0, 0) << line;
          EXPECT_LE(b.x1, width - 4) << "past the window's right edge: " << line << window.log();
          EXPECT_LE(b.y1, height - 4) << "past the window's bottom edge: " << line << window.log();
        }
      }
    }
  }
}

}  // namespace
