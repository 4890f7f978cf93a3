// The blueprint canvas in the real window, on a git workspace with two
// running campaigns (one a dependency chain) and two roster agents: the
// screenshot shows the canvas, its grid and the card bodies; a card dragged
// by the pointer is drawn where it was dropped; a hailing card's menu
// assigns the best agent in "quests.json"; the wheel zooms in and "Fit"
// brings every card back into view.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "base/json.hpp"
#include "base/time.hpp"
#include "brain/campaign.hpp"
#include "brain/quest_store.hpp"
#include "board_seed.hpp"
#include "roster/roster.hpp"
#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;
namespace board_seed = mossvane::testing::board_seed;

constexpr const char* kCardNames[] = {"Audit the login form", "Rewrite the validation",
                                      "Design the audit log", "Ship the audit log"};

// The share of the box's pixels that have exactly this colour.
double share_of(const Ppm& shot, const ProbeBox& b, std::array<int, 3> rgb) {
  long hits = 0, all = 0;
  for (int y = std::max(b.y0, 0); y < std::min(b.y1, shot.height); ++y) {
    for (int x = std::max(b.x0, 0); x < std::min(b.x1, shot.width); ++x) {
      ++all;
      if (shot.at(x, y) == rgb) ++hits;
    }
  }
  return all == 0 ? 0.0 : static_cast<double>(hits) / static_cast<double>(all);
}

// The share of pixels of the grid's colour, or of its blend with the
// canvas where a line falls between two pixel columns.
double grid_share(const Ppm& shot, const ProbeBox& b) {
  long hits = 0, all = 0;
  for (int y = std::max(b.y0, 0); y < std::min(b.y1, shot.height); ++y) {
    for (int x = std::max(b.x0, 0); x < std::min(b.x1, shot.width); ++x) {
      ++all;
      const auto [r, g, bl] = shot.at(x, y);
      if (r >= 20 && r <= 29 && g >= 30 && g <= 43 && bl >= 37 && bl <= 52) ++hits;
    }
  }
  return all == 0 ? 0.0 : static_cast<double>(hits) / static_cast<double>(all);
}

mossvane::Quest blueprint_mission(const std::string& id, const std::string& name, const std::string& campaign,
                                  std::vector<std::string> deps = {}) {
  return board_seed::mission(id, name, name + " end to end", campaign, {}, std::move(deps));
}

TEST(BlueprintWindow, CardsArePaintedDraggedActedOnZoomedAndFitted) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "git");
  WindowFixture window;
  mossvane::testing::GitTestRepo& repo = window.project();
  std::vector<mossvane::Campaign> campaigns;
  for (const auto& [id, title] :
       {std::pair{"qst_cmp_login", "Login overhaul"}, {"qst_cmp_audit", "Audit log"}})
    campaigns.push_back(board_seed::running_campaign(id, title, title));
  ASSERT_TRUE(mossvane::save_campaigns(repo.path(), campaigns));
  mossvane::QuestStoreFile store;
  store.quests = {blueprint_mission("qst_audit_form", kCardNames[0], "qst_cmp_login"),
                  blueprint_mission("qst_rewrite", kCardNames[1], "qst_cmp_login", {"qst_audit_form"}),
                  blueprint_mission("qst_design_log", kCardNames[2], "qst_cmp_audit"),
                  blueprint_mission("qst_ship_log", kCardNames[3], "qst_cmp_audit", {"qst_design_log"})};
  ASSERT_TRUE(mossvane::save_quest_store(repo.path(), store));
  const auto [engineer, scribe] = board_seed::two_agents(repo, "login forms, validation, audits");
  ASSERT_FALSE(HasFailure());

  ASSERT_NO_FATAL_FAILURE(window.run("blueprint_window_script.sh"));
  const std::string& log = window.log();
  const auto out = window.out();

  // The first picture, a little zoomed in: canvas, grid and the bodies of
  // the cards in view.
  Ppm first;
  ASSERT_TRUE(read_ppm(out / "first.ppm", first)) << log;
  auto fitted_first = read_probe_boxes(out / "probe-first.txt");
  auto boxes = read_probe_boxes(out / "probe-grid.txt");
  ASSERT_TRUE(boxes.contains("Blueprint canvas")) << log;
  const ProbeBox canvas = boxes["Blueprint canvas"];
  EXPECT_GT(share_of(first, canvas, {17, 25, 33}), 0.3) << log;
  EXPECT_GT(grid_share(first, canvas), 0.01) << "no grid lines";
  int in_view = 0;
  for (const char* name : kCardNames) {
    const std::string label = std::string("Blueprint card ") + name;
    ASSERT_TRUE(fitted_first.contains(label)) << label << "\n" << log;
    if (!boxes.contains(label)) continue;
    const ProbeBox b = boxes[label];
    EXPECT_GT(b.x1 - b.x0, fitted_first[label].x1 - fitted_first[label].x0) << "the wheel zoomed in";
    if (b.x0 < canvas.x0 || b.x1 > canvas.x1 || b.y0 < canvas.y0 || b.y1 > canvas.y1) continue;
    ++in_view;
    EXPECT_GT(share_of(first, b, {27, 38, 48}), 0.3) << label;
  }
  EXPECT_GE(in_view, 2) << log;

  // The dragged card: its centre moved with the pointer and its body is
  // painted there.
  const ProbeBox was = boxes["Blueprint card Rewrite the validation"];
  auto dragged_boxes = read_probe_boxes(out / "probe-dragged.txt");
  const ProbeBox now = dragged_boxes["Blueprint card Rewrite the validation"];
  EXPECT_NEAR((now.x0 + now.x1) / 2 - (was.x0 + was.x1) / 2, 120, 3) << log;
  EXPECT_NEAR((now.y0 + now.y1) / 2 - (was.y0 + was.y1) / 2, 60, 3) << log;
  Ppm dragged;
  ASSERT_TRUE(read_ppm(out / "dragged.ppm", dragged)) << log;
  EXPECT_GT(share_of(dragged, now, {27, 38, 48}), 0.3);
  const ProbeBox vacated{was.x0, was.y0, std::min(was.x1, now.x0), std::min(was.y1, now.y0)};
  EXPECT_LT(share_of(dragged, vacated, {27, 38, 48}), 0.05) << "the card still shows where it was";

  // "Assign best" from the hailing card's menu.
  const mossvane::Json after = mossvane::Json::parse(std::ifstream(out / "quests.json"));
  bool assigned = false;
  for (const mossvane::Json& q : after["quests"]) {
    if (q["id"] == "qst_audit_form" && q.contains("assignedAgent") && q["assignedAgent"].is_string()) {
      const std::string agent = q["assignedAgent"];
      assigned = agent == engineer.id || agent == scribe.id;
    }
  }
  EXPECT_TRUE(assigned) << after.dump();

  // Zoomed in further some card reaches past the canvas; after "Fit"
  // every card is inside it.
  auto zoomed = read_probe_boxes(out / "probe-zoomed.txt");
  auto fitted = read_probe_boxes(out / "probe-fitted.txt");
  const ProbeBox fitted_canvas = fitted["Blueprint canvas"];
  const auto inside = [](const ProbeBox& b, const ProbeBox& c) {
    return b.x0 >= c.x0 && b.x1 <= c.x1 && b.y0 >= c.y0 && b.y1 <= c.y1;
  };
  int outside_zoomed = 0;
  for (const char* name : kCardNames) {
    const std::string label = std::string("Blueprint card ") + name;
    if (!zoomed.contains(label) || !inside(zoomed[label], zoomed["Blueprint canvas"])) ++outside_zoomed;
    ASSERT_TRUE(fitted.contains(label)) << label << "\n" << log;
    EXPECT_TRUE(inside(fitted[label], fitted_canvas)) << label << " lies outside the canvas after Fit";
  }
  EXPECT_GT(outside_zoomed, 0) << "zoomed in, every card was still in view";
}

}  // namespace
