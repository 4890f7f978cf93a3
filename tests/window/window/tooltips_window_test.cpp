// The hover texts of the real window's chrome and composer, read from
// the frames drawn with the pointer on each control, at the window's
// default and least size: one hover text per control (never two stacked
// in one box), every word of it inside its box (the box as wide as its
// wrapped text), and no two of its lines over each other.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;
namespace fs = std::filesystem;

std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Every box the probe lists under `label`.
std::vector<ProbeBox> boxes_named(const fs::path& probe, const std::string& label) {
  std::vector<ProbeBox> out;
  for (const std::string& line : lines_of(probe)) {
    if (!line.starts_with(label + "\t")) continue;
    std::istringstream fields(line.substr(label.size() + 1));
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (fields >> x0 >> y0 >> x1 >> y1)
      out.push_back({static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1), static_cast<int>(y1)});
  }
  return out;
}

TEST(TooltipsWindow, EveryControlShowsOneHoverTextAsWideAsItsWords) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "git");
  WindowFixture window;
  window.initialized_project();
  window.env("MOSSVANE_TEST_PROBE_TEXTS", "1");

  ASSERT_NO_FATAL_FAILURE(window.run("tooltips_window_script.sh"));

  for (const char* size : {"default", "least"}) {
    const std::vector<std::string> hovered = lines_of(window.out() / (std::string(size) + "-hovers.txt"));
    ASSERT_FALSE(hovered.empty()) << size << window.log();
    int shown = 0;
    for (std::size_t i = 0; i < hovered.size(); ++i) {
      const fs::path probe =
          window.out() / (std::string(size) + "-hover-" + std::to_string(i + 1) + ".probe.txt");
      const std::string where = std::string(size) + ", over " + hovered[i];
      const std::vector<ProbeBox> tips = boxes_named(probe, "hover text");
      EXPECT_LE(tips.size(), 1u) << where << ": two hover texts in one frame";
      if (tips.empty()) continue;
      ++shown;
      std::vector<ProbeText> words;
      for (const ProbeText& t : read_probe_texts(probe))
        if (t.layer.starts_with("##Tooltip")) words.push_back(t);
      EXPECT_FALSE(words.empty()) << where;
      const ProbeBox box = tips.front();
      for (const ProbeText& t : words) {
        EXPECT_GE(t.box.x0, box.x0 - 1) << where << ": \"" << t.words << "\" starts left of its box";
        EXPECT_LE(t.box.x1, box.x1 + 1) << where << ": \"" << t.words << "\" runs past its box";
      }
      for (const std::string& fault : mossvane::testing::probe_text_faults(words))
        ADD_FAILURE() << where << ": " << fault;
    }
    // The chrome names its controls: most of them have a hover text.
    EXPECT_GE(shown, 8) << size << window.log();
  }
}

}  // namespace
