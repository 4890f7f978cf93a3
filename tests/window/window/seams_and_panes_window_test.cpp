// The real window at its default size (1200 x 800) and at its least size
// (720 x 540), with the Learning Center ("L") and the performance panel
// ("P") hanging on the agent seam beside the console and the Dockables
// settings: no handle on the seam stands over a text of the panels beside
// it; Change Review keeps its files' names whole; the console opened on
// the seam leaves the activity rail whole; and a markdown preview takes a
// pane of its own beside (or under) its source, which it never covers, and
// follows the window's size when the window is made smaller.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "window_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace mossvane::window_tests;

std::string seams_box(const std::string& label, const ProbeBox& b) {
  std::ostringstream s;
  s << '"' << label << "\" (" << b.x0 << ", " << b.y0 << ")-(" << b.x1 << ", " << b.y1 << ")";
  return s.str();
}

bool seams_overlap(const ProbeBox& a, const ProbeBox& b) {
  const int w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
  const int h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
  return w > 1 && h > 1;
}

ProbeBox seams_shown(const ProbeText& t) {
  return ProbeBox{std::max(t.box.x0, t.clip.x0), std::max(t.box.y0, t.clip.y0), std::min(t.box.x1, t.clip.x1),
                  std::min(t.box.y1, t.clip.y1)};
}

// The window each probed item was drawn in (the probe line's last field).
std::map<std::string, std::string> seams_item_windows(const fs::path& file) {
  std::map<std::string, std::string> windows;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const auto tab = line.find('\t');
    const auto last = line.rfind('\t');
    if (tab == std::string::npos || last == tab) continue;
    windows.emplace(line.substr(0, tab), line.substr(last + 1));
  }
  return windows;
}

constexpr const char* kSeamHandles[] = {"learning_agent_dock_handle_v1", "performance_agent_dock_handle_v1",
                                        "terminal_agent_dock_handle", "dockables_settings_handle_v1"};

// No text drawn outside a handle's own window (a tooltip stands over
// everything by design) shows under a handle on the seam.
void seams_expect_handles_clear(const fs::path& file, const std::string& where) {
  const auto items = read_probe_boxes(file);
  const auto windows = seams_item_windows(file);
  const std::vector<ProbeText> texts = read_probe_texts(file);
  ASSERT_FALSE(texts.empty()) << where << ": the probe listed no texts";
  std::size_t handles = 0;
  for (const char* handle : kSeamHandles) {
    const auto it = items.find(handle);
    if (it == items.end()) continue;
    ++handles;
    const std::string own = windows.count(handle) ? windows.at(handle) : std::string();
    for (const ProbeText& t : texts) {
      if (t.layer == own || t.layer.rfind("##Tooltip", 0) == 0) continue;
      const ProbeBox shown = seams_shown(t);
      EXPECT_FALSE(seams_overlap(shown, it->second))
          << where << ": the handle " << seams_box(handle, it->second) << " stands over \""
          << t.words.substr(0, 60) << "\" " << seams_box("shown", shown) << " in " << t.layer;
    }
  }
  // The "L" and "P" handles, the console's and the settings'.
  EXPECT_EQ(handles, 4u) << where << ": not every handle hangs on the seam";
}

TEST(SeamsAndPanesWindow, SeamHandlesTheReviewTheConsoleAndThePreviewStandApartAtBothSizes) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "git");
  WindowFixture window;
  window.setting("learning_dockable_enabled", true);
  window.setting("performance_dockable_enabled", true);
  window.setting("dockable_console_only_default_migrated", true);
  window.commit_in_project_as("Test", "test@example.com");
  // Two changed files and a new one, with names Change Review must keep.
  window.project().write("README.md", "# Demo\n\nFirst words.\n");
  window.project().write("guide.md", "# Guide\n\nThe first line of the guide.\n\n- one\n- two\n");
  window.project().git({"add", "-A"});
  window.project().git({"commit", "-q", "-m", "files"});
  window.project().write("README.md", "# Demo\n\nOther words.\n");
  window.project().write("guide.md", "# Guide\n\nThe first line of the guide, changed.\n\n- one\n- two\n");
  window.project().write("notes.txt", "a note\n");
  window.timeout(std::chrono::seconds(150));

  ASSERT_NO_FATAL_FAILURE(window.run("seams_and_panes_window_script.sh", {"guide.md"}));
  const std::string& log = window.log();
  const fs::path out = window.out();

  for (const std::string size : {"default", "least"}) {
    const std::string at = " at the " + size + " size";
    for (const char* moment : {"review", "console", "preview"}) {
      const fs::path file = out / (std::string(moment) + "-" + size + ".txt");
      seams_expect_handles_clear(file, std::string(moment) + at);
    }

    // Change Review: each card's file name is drawn whole.
    const fs::path review_file = out / ("review-" + size + ".txt");
    const auto review = read_probe_boxes(review_file);
    const std::vector<ProbeText> review_texts = read_probe_texts(review_file);
    for (const std::string name : {"README.md", "guide.md", "notes.txt"}) {
      const auto card = review.find("Card worktree " + name);
      ASSERT_NE(card, review.end()) << name << at << log;
      bool whole = false;
      for (const ProbeText& t : review_texts) {
        if (t.words != name) continue;
        const ProbeBox shown = seams_shown(t);
        whole = whole || (shown.x0 <= t.box.x0 + 1 && shown.x1 >= t.box.x1 - 1 && t.box.x0 >= card->second.x0 - 1 &&
                          t.box.x1 <= card->second.x1 + 1);
      }
      EXPECT_TRUE(whole) << "Change Review's card " << seams_box("Card worktree " + name, card->second)
                         << " does not show the name \"" << name << "\" whole" << at;
    }

    // The console on the seam leaves the activity rail whole.
    const auto console = read_probe_boxes(out / ("console-" + size + ".txt"));
    ASSERT_TRUE(console.contains("Console dock")) << at << log;
    ASSERT_TRUE(console.contains("Activity rail")) << at << log;
    const ProbeBox& dock = console.at("Console dock");
    const ProbeBox& rail = console.at("Activity rail");
    EXPECT_GE(dock.x0, rail.x1) << seams_box("Console dock", dock) << " covers "
                                << seams_box("Activity rail", rail) << at;

    // The preview beside its source: apart, inside the window.
    const auto preview = read_probe_boxes(out / ("preview-" + size + ".txt"));
    ASSERT_TRUE(preview.contains("md_preview_window")) << at << log;
    const ProbeBox& pane = preview.at("md_preview_window");
    bool source = false;
    for (const auto& [label, box] : preview) {
      if (label.rfind("editor text", 0) != 0) continue;
      source = true;
      EXPECT_FALSE(seams_overlap(pane, box))
          << seams_box("md_preview_window", pane) << " covers its source " << seams_box(label, box) << at;
    }
    EXPECT_TRUE(source) << "no source text beside the preview" << at;
    EXPECT_TRUE(pane.x0 >= rail.x1 && pane.y0 >= 0 && pane.x1 <= (size == "least" ? 720 : 1200) &&
                pane.y1 <= (size == "least" ? 540 : 800))
        << seams_box("md_preview_window", pane) << " runs past the window" << at;
  }

  // Made smaller, the preview open since the default size takes the pane
  // of the smaller window at once rather than keeping its old size.
  const auto before = read_probe_boxes(out / "preview-default.txt");
  const auto resized = read_probe_boxes(out / "resized-least.txt");
  ASSERT_TRUE(resized.contains("md_preview_window")) << log;
  const ProbeBox& old_pane = before.at("md_preview_window");
  const ProbeBox& new_pane = resized.at("md_preview_window");
  EXPECT_LE(new_pane.x1, 720) << seams_box("md_preview_window", new_pane);
  EXPECT_LE(new_pane.y1, 540) << seams_box("md_preview_window", new_pane);
  EXPECT_LT(new_pane.y1 - new_pane.y0, old_pane.y1 - old_pane.y0) << "the preview kept its height after the resize";
  const auto least = read_probe_boxes(out / "preview-least.txt");
  EXPECT_TRUE(least.at("md_preview_window").x0 == new_pane.x0 && least.at("md_preview_window").y1 == new_pane.y1);
  if (::testing::Test::HasFailure()) std::cout << log;
}

}  // namespace
