// Source control in the real window: on a fixture repository the status
// bar's branch chip names the branch and a file written from outside the
// program shows up in the changed-files chip; in the sidebar a row's Stage
// moves it to "Staged changes" and a typed message commits everything; with
// no folder open the pane says there is no repository.
#include <gtest/gtest.h>

#include <array>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;

TEST(ScmWindow, TheStatusBarFollowsAFileWrittenFromATerminal) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "git");
  WindowFixture window;
  const auto out = window.out();

  ASSERT_NO_FATAL_FAILURE(window.run("scm_window_script.sh"));
  const std::string probe = file_contents(out / "probe.txt");
  EXPECT_NE(probe.find("branch:main\t"), std::string::npos) << probe;
  const int before = std::stoi(file_contents(out / "before.txt"));
  EXPECT_NE(probe.find("changed files:" + std::to_string(before + 1) + "\t"), std::string::npos) << probe;
  std::cout << "changed-files chip after " << file_contents(out / "elapsed_ms.txt") << " ms\n";
}

TEST(ScmWindow, TheSidebarStagesARowAndCommitsATypedMessage) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "git");
  WindowFixture window;
  auto& repo = window.project();
  repo.write("a.txt", "a\n");
  repo.write("b.txt", "b\n");
  repo.commit_all("two files");
  repo.write("a.txt", "a changed\n");
  repo.write("b.txt", "b changed\n");
  // The program writes its MCP entry into the workspace on start; only the
  // two files are the test's changes. The program's own commit runs under
  // the test's empty home.
  window.commit_in_project_as("Window Test", "window-test@example.invalid");
  const auto out = window.out();

  ASSERT_NO_FATAL_FAILURE(window.run("scm_sidebar_script.sh"));
  const std::string staged = file_contents(out / "staged_probe.txt");
  EXPECT_NE(staged.find("Row staged a.txt\t"), std::string::npos) << staged;
  EXPECT_NE(staged.find("Row worktree b.txt\t"), std::string::npos) << staged;
  EXPECT_EQ(staged.find("Row worktree a.txt\t"), std::string::npos) << "a.txt left the Changes section";
  // The staged row's status letter is painted in the modified amber.
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  {
    const std::size_t at = staged.find("Row staged a.txt\t");
    ASSERT_NE(at, std::string::npos);
    std::istringstream fields(staged.substr(at + std::string("Row staged a.txt\t").size()));
    fields >> x0 >> y0 >> x1 >> y1;
  }
  mossvane::testing::Ppm shot;
  ASSERT_TRUE(mossvane::testing::read_ppm(out / "staged.ppm", shot));
  bool amber = false;
  for (int y = y0; y < y1 && !amber; ++y) {
    for (int x = x0; x < x0 + 20 && x < shot.width && !amber; ++x) {
      const auto p = shot.at(x, y);
      // Anti-aliased strokes of a small glyph: amber's hue, not its full value.
      amber = p[0] > 140 && p[1] > 100 && p[0] > p[1] && p[2] < 60;
    }
  }
  EXPECT_TRUE(amber) << "no amber M at the row's left end";

  // A click on the sidebar row shows the file in Change Review, its rows
  // with green and red fills.
  const std::string review = file_contents(out / "review_probe.txt");
  mossvane::testing::Ppm review_shot;
  ASSERT_TRUE(mossvane::testing::read_ppm(out / "review.ppm", review_shot));
  auto row_has = [&](const std::string& label, auto&& test) {
    const std::size_t at = review.find(label + "\t");
    if (at == std::string::npos) return false;
    int rx0 = 0, ry0 = 0, rx1 = 0, ry1 = 0;
    std::istringstream fields(review.substr(at + label.size() + 1));
    fields >> rx0 >> ry0 >> rx1 >> ry1;
    for (int y = ry0; y < ry1 && y < review_shot.height; ++y)
      for (int x = rx0; x < rx0 + 40 && x < review_shot.width; ++x)
        if (test(review_shot.at(x, y))) return true;
    return false;
  };
  EXPECT_TRUE(row_has("Added b changed", [](const auto& p) { return p[1] > p[0] + 40 && p[1] > p[2] + 30; }))
      << review;
  EXPECT_TRUE(row_has("Removed b", [](const auto& p) { return p[0] > p[1] + 50 && p[0] > p[2] + 50; })) << review;

  EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "Change both files\n");
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
  const std::string clean = file_contents(out / "clean_probe.txt");
  EXPECT_NE(clean.find("Working tree clean.\t"), std::string::npos) << clean;

  // The graph's card belongs to the commit just made, and stands to the
  // right of the sidebar's graph.
  const std::string graph = file_contents(out / "graph_probe.txt");
  EXPECT_NE(graph.find("Graph top commit Change both files\t"), std::string::npos) << graph;
  EXPECT_NE(graph.find("Card author Window Test\t"), std::string::npos) << graph;
  auto rect_of = [&](const std::string& label) {
    std::array<int, 4> r{};
    const std::size_t at = graph.find(label + "\t");
    if (at == std::string::npos) return r;
    std::istringstream fields(graph.substr(at + label.size() + 1));
    fields >> r[0] >> r[1] >> r[2] >> r[3];
    return r;
  };
  const auto row = rect_of("Graph commit Change both files");
  const auto card = rect_of("Commit hover card");
  EXPECT_GT(card[2] - card[0], 400) << graph;
  EXPECT_GE(card[0], row[2]) << "the card opens beside the graph";
  // HEAD's ringed dot is painted in the first lane's blue.
  const auto dot = rect_of("Graph head dot");
  mossvane::testing::Ppm graph_shot;
  ASSERT_TRUE(mossvane::testing::read_ppm(out / "graph.ppm", graph_shot));
  bool blue = false;
  for (int y = dot[1]; y < dot[3] && y < graph_shot.height && !blue; ++y)
    for (int x = dot[0]; x < dot[2] && x < graph_shot.width && !blue; ++x) {
      const auto p = graph_shot.at(x, y);
      blue = p[2] > p[0] + 60 && p[2] > 150;
    }
  EXPECT_TRUE(blue) << "no blue dot at " << dot[0] << "," << dot[1];
}

// With no folder open the Source Control pane says there is no repository,
// and keeps saying so.
// A changed file deep in folders keeps its name whole in its sidebar row at
// the window's default size and at its least, where the sidebar leaves the
// name no room beside the row's buttons: the name is drawn first, all of
// it, inside the row, and no text of the row is cut at its frame.
TEST(ScmWindow, AChangeRowKeepsItsFileNameWholeAtBothSizes) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "git");
  WindowFixture window;
  auto& repo = window.project();
  const std::string path = "docs/guides/install_guide.md";
  repo.write(path, "a\n");
  repo.commit_all("a guide");
  repo.write(path, "a changed\n");
  window.commit_in_project_as("Window Test", "window-test@example.invalid");
  ASSERT_NO_FATAL_FAILURE(window.run("scm_rows_script.sh", {path}));
  for (const char* size : {"default", "least"}) {
    const auto file = window.out() / (std::string("rows-") + size + ".txt");
    const auto boxes = read_probe_boxes(file);
    const std::string label = "Row worktree " + path;
    ASSERT_TRUE(boxes.contains(label)) << size << window.log();
    const ProbeBox row = boxes.at(label);
    std::string words;
    std::vector<mossvane::testing::ProbeText> in_row;
    for (const mossvane::testing::ProbeText& t : read_probe_texts(file)) {
      if (t.box.x0 < row.x0 - 1 || t.box.x1 > row.x1 + 1 || t.box.y0 < row.y0 - 1 || t.box.y1 > row.y1 + 1)
        continue;
      words += t.words + "|";
      in_row.push_back(t);
    }
    EXPECT_NE(words.find("install_guide.md|"), std::string::npos) << size << ": " << words;
    for (const std::string& fault : mossvane::testing::probe_text_faults(in_row))
      ADD_FAILURE() << size << ": " << fault;
  }
}

TEST(ScmWindow, WithNoFolderOpenThePaneSaysThereIsNoRepository) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "convert", "tesseract");
  WindowFixture window;
  ASSERT_NO_FATAL_FAILURE(window.run("scm_no_folder_script.sh"));
}

}  // namespace
