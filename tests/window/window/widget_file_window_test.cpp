// The window's test probe file as the scripts read it: a first line
// "#frame<TAB>N" counting the frames drawn, then one line per labelled item,
// "label<TAB>x0<TAB>y0<TAB>x1<TAB>y1<TAB>enabled<TAB>focused", following
// what the operator does: the send button enabled once there is text, the
// prompt box focused once clicked, the frames counted up meanwhile.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;

struct StatedItem {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int enabled = -1, focused = -1;
};

struct StatedProbe {
  long frame = -1;
  std::map<std::string, StatedItem> items;
  bool well_formed = true;
};

StatedProbe read_stated_probe(const std::filesystem::path& path) {
  StatedProbe file;
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line) || line.rfind("#frame\t", 0) != 0) {
    file.well_formed = false;
    return file;
  }
  file.frame = std::stol(line.substr(7));
  while (std::getline(in, line)) {
    // "#wake" and other lines after the frame count name what asked for
    // frames; they are no items.
    if (!line.empty() && line[0] == '#') continue;
    std::istringstream fields(line);
    std::string label;
    std::getline(fields, label, '\t');
    StatedItem item;
    if (!(fields >> item.x0 >> item.y0 >> item.x1 >> item.y1 >> item.enabled >> item.focused)) {
      file.well_formed = false;
      continue;
    }
    file.items.emplace(label, item);
  }
  return file;
}

TEST(WidgetFileWindow, ListsItemsWithTheirStatesAndCountsFrames) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool");
  WindowFixture window;
  ASSERT_NO_FATAL_FAILURE(window.run("widget_file_window_script.sh"));
  const auto out = window.out();

  const StatedProbe start = read_stated_probe(out / "probe_start.txt");
  const StatedProbe focused = read_stated_probe(out / "probe_focused.txt");
  const StatedProbe typed = read_stated_probe(out / "probe_typed.txt");
  for (const StatedProbe* file : {&start, &focused, &typed}) EXPECT_TRUE(file->well_formed) << window.log();
  EXPECT_GT(focused.frame, start.frame);
  EXPECT_GT(typed.frame, focused.frame);

  ASSERT_TRUE(start.items.contains("prompt box") && start.items.contains("primary button")) << window.log();
  const StatedItem& box = start.items.at("prompt box");
  EXPECT_LT(box.x0, box.x1);
  EXPECT_LT(box.y0, box.y1);
  EXPECT_EQ(box.focused, 0);
  EXPECT_EQ(start.items.at("primary button").enabled, 0) << "nothing to send yet";

  ASSERT_TRUE(focused.items.contains("prompt box")) << window.log();
  EXPECT_EQ(focused.items.at("prompt box").focused, 1);
  EXPECT_EQ(focused.items.at("primary button").focused, 0);

  ASSERT_TRUE(typed.items.contains("primary button")) << window.log();
  EXPECT_EQ(typed.items.at("primary button").enabled, 1) << "the typed text can be sent";
  EXPECT_EQ(typed.items.at("prompt box").focused, 1);
}

}  // namespace
