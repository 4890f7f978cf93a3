// A tour the agent starts, end to end in the real window: the scripted
// model answers a prompt with a StartTour call for "find-your-way"; the
// window dims its main area, opens the Explorer and shows the tour's card;
// clicking "Next" four times and "Finish" records the tour once in the
// settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <string>

#include "base/json.hpp"
#include "scripted_model_server.hpp"
#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;

// The mean of the three channels over a rectangle of the picture.
double brightness(const Ppm& shot, int x0, int y0, int x1, int y1) {
  double sum = 0;
  long n = 0;
  for (int y = std::max(y0, 0); y < std::min(y1, shot.height); ++y) {
    for (int x = std::max(x0, 0); x < std::min(x1, shot.width); ++x) {
      const auto p = shot.at(x, y);
      sum += p[0] + p[1] + p[2];
      n += 3;
    }
  }
  return n == 0 ? 0 : sum / static_cast<double>(n);
}

bool same_pixels(const Ppm& a, const Ppm& b, int x0, int y0, int x1, int y1) {
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      if (a.at(x, y) != b.at(x, y)) return false;
    }
  }
  return true;
}

TEST(TourWindow, AnAgentStartedTourRunsToItsFinishAndIsRecordedOnce) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "git");
  ScriptedModelServer server;
  const std::string prompt = "Show me around the window";
  server.set_models({"llama3.2"});
  server.push(mossvane::testing::ChatStream()
                  .tool_call(0, "call_tour", "StartTour", R"({"id":"find-your-way"})")
                  .finish("tool_calls")
                  .usage(40, 9)
                  .done());
  server.push(mossvane::testing::ChatStream().text("Enjoy the tour.").finish("stop").usage(60, 4).done());
  WindowFixture window;
  // A project already set up: no project start card over the composer.
  window.initialized_project();
  window.connect_model(server, "llama3.2");

  ASSERT_NO_FATAL_FAILURE(window.run("tour_window_script.sh", {prompt}));
  const std::string& log = window.log();
  const auto settings = window.profile() / "settings.json";
  const auto out = window.out();

  // Recorded once.
  const auto saved = mossvane::parse_json(file_contents(settings));
  ASSERT_TRUE(saved.has_value()) << log;
  EXPECT_EQ((*saved)["completed_tour_ids"], Json::array({"find-your-way"})) << file_contents(settings);
  // The last view the tour opened (its third step) is the saved tab.
  EXPECT_EQ((*saved)["tab"], "Memory") << file_contents(settings);

  // The picture while the tour showed its first step: the main area (the
  // middle of the window, between the sidebar and the agent column) is
  // dimmed; the Explorer tab, spotlit, is not, and it changed to selected.
  Ppm before;
  Ppm tour;
  ASSERT_TRUE(read_ppm(out / "before.ppm", before)) << log;
  ASSERT_TRUE(read_ppm(out / "tour.ppm", tour)) << log;
  const int w = tour.width;
  const int h = tour.height;
  const double main_before = brightness(before, w * 45 / 100, h * 30 / 100, w * 55 / 100, h * 70 / 100);
  const double main_tour = brightness(tour, w * 45 / 100, h * 30 / 100, w * 55 / 100, h * 70 / 100);
  EXPECT_LT(main_tour, main_before * 0.5 + 1.0) << main_before << " -> " << main_tour << "\n" << log;

  std::istringstream tab(file_contents(out / "files_tab.txt"));
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  ASSERT_TRUE(tab >> x0 >> y0 >> x1 >> y1) << log;
  const int tx0 = static_cast<int>(x0), ty0 = static_cast<int>(y0), tx1 = static_cast<int>(x1),
            ty1 = static_cast<int>(y1);
  const double tab_before = brightness(before, tx0, ty0, tx1, ty1);
  const double tab_tour = brightness(tour, tx0, ty0, tx1, ty1);
  EXPECT_GT(tab_tour, tab_before * 0.7) << tab_before << " -> " << tab_tour;
  EXPECT_FALSE(same_pixels(before, tour, tx0, ty0, tx1, ty1)) << "the Explorer tab did not become selected";
}

}  // namespace
