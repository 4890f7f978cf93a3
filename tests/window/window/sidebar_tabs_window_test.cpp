// The Artifacts and Missions tabs in the real window, on a temporary git
// workspace holding two artifacts and a campaign: the Artifacts tab lists
// both cards, each with its recall chunks line inside a chunk box, and a
// typed filter leaves one; the Missions tab's campaign mode lists the
// campaign.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "brain/campaign.hpp"
#include "memory/artifact_create.hpp"
#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;

std::vector<std::string> lines(const std::filesystem::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(SidebarTabsWindow, ArtifactCardsFilterAndTheCampaignListShowsTheCampaign) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "git");
  WindowFixture window;
  auto& repo = window.project();
  ASSERT_TRUE(mossvane::create_artifact_locked(repo.path(), "Deploy guide", mossvane::ArtifactKind::Guide,
                                               "Ship with care", {"ops"}));
  ASSERT_TRUE(mossvane::create_artifact_locked(repo.path(), "Test checklist",
                                               mossvane::ArtifactKind::Checklist, "Run every suite", {"qa"}));
  mossvane::Campaign c;
  c.id = "qst_11111111-2222-4333-8444-555555555555";
  c.title = "Speed up the build";
  c.goal = "Builds under a minute";
  c.status = mossvane::CampaignState::Paused;
  c.created_at = "2024-05-01T10:00:00Z";
  ASSERT_TRUE(mossvane::save_campaigns(repo.path(), {c}));
  const auto out = window.out();

  ASSERT_NO_FATAL_FAILURE(window.run("sidebar_tabs_window_script.sh"));
  // Opening the workspace adds its own set-up artifact beside the two.
  const std::vector<std::string> before = lines(out / "cards_before.txt");
  for (const char* card : {"Artifact card Deploy guide", "Artifact card Test checklist"}) {
    EXPECT_NE(std::find(before.begin(), before.end(), card), before.end()) << card << "\n" << window.log();
  }
  // Each fixture card's chunk line stands inside one of the drawn chunk
  // boxes, 8 points in from its left and top.
  {
    struct Drawn {
      std::string label;
      double x0, y0, x1, y1;
    };
    std::vector<Drawn> drawn;
    for (const std::string& line : lines(out / "chunk_boxes.txt")) {
      std::istringstream fields(line);
      Drawn d;
      std::getline(fields, d.label, '\t');
      if (fields >> d.x0 >> d.y0 >> d.x1 >> d.y1) drawn.push_back(d);
    }
    for (const char* title : {"Deploy guide", "Test checklist"}) {
      const auto chunk = std::find_if(drawn.begin(), drawn.end(),
                                      [&](const Drawn& d) { return d.label == std::string("Chunks ") + title; });
      ASSERT_NE(chunk, drawn.end()) << title << "\n" << window.log();
      const bool boxed = std::any_of(drawn.begin(), drawn.end(), [&](const Drawn& box) {
        return box.label == "artifact chunk box" && chunk->x0 >= box.x0 + 7.5 && chunk->y0 >= box.y0 + 7.5 &&
               chunk->x1 <= box.x1 && chunk->y1 <= box.y1 - 7.5;
      });
      EXPECT_TRUE(boxed) << title << "'s chunk line is in no chunk box\n" << window.log();
    }
  }
  // The filter keeps the matching card and drops the other; the set-up
  // artifact (written by the open, possibly after the first listing) is
  // left out of the comparison.
  std::vector<std::string> after = lines(out / "cards_after.txt");
  std::erase_if(after, [](const std::string& card) { return card.starts_with("Artifact card Project setup"); });
  EXPECT_EQ(after, (std::vector<std::string>{"Artifact card Deploy guide"})) << window.log();
  EXPECT_EQ(lines(out / "campaigns.txt"), (std::vector<std::string>{"Campaign row Speed up the build"}))
      << window.log();
}

}  // namespace
