// Three campaigns in a row in one window session, as an operator runs them
// on their own branch: each planned by the agent in the chat through the
// scripted model, run and shipped, one serial on a clean checkout, one
// serial beside the operator's own uncommitted edit and untracked file, and
// one in worktrees (the chat card's tick) beside the same files, the last
// two at the window's least size. After each ship git's log and status are
// read: each ship's commits hold only its missions' files, and the
// operator's files stay theirs, uncommitted and as they were. At the least
// size the Campaigns list's row and the chat's card keep their buttons
// apart and inside the window, their texts whole, and a refused ship says
// why on both.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "brain/campaign.hpp"
#include "campaign_seed.hpp"
#include "file_contents.hpp"
#include "scripted_model_server.hpp"
#include "window_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace mossvane::window_tests;
using mossvane::testing::ProbeBox;
namespace seed = mossvane::testing::campaign_seed;

// The helpers of this file, apart from those of its neighbours.
namespace three_campaigns {

constexpr int kLeastWidth = 720;
constexpr int kLeastHeight = 540;

// The patch of a new file `file` holding the mission's line.
std::string new_file_patch(const std::string& file) {
  return "diff --git a/" + file + " b/" + file + "\nnew file mode 100644\n--- /dev/null\n+++ b/" + file +
         "\n@@ -0,0 +1 @@\n+" + file + " from the mission\n";
}

std::string describe(const std::string& name, const ProbeBox& b) {
  std::ostringstream s;
  s << '"' << name << "\" (" << b.x0 << ", " << b.y0 << ")-(" << b.x1 << ", " << b.y1 << ")";
  return s.str();
}

bool overlap(const ProbeBox& a, const ProbeBox& b) {
  return a.x0 < b.x1 - 1 && b.x0 < a.x1 - 1 && a.y0 < b.y1 - 1 && b.y0 < a.y1 - 1;
}

// Whether `inner` stands inside `outer`; one taller than `outer` (a long
// failure in a list that scrolls) where it starts, the rest scrolled to.
bool within(const ProbeBox& inner, const ProbeBox& outer) {
  const bool across = inner.x0 >= outer.x0 - 1 && inner.x1 <= outer.x1 + 1;
  if (inner.y1 - inner.y0 > outer.y1 - outer.y0)
    return across && inner.y0 >= outer.y0 - 1 && inner.y0 < outer.y1;
  return across && inner.y0 >= outer.y0 - 1 && inner.y1 <= outer.y1 + 1;
}

const ProbeBox kLeastWindow{0, 0, kLeastWidth, kLeastHeight};

// The items of `boxes` whose names begin with `prefix`.
std::map<std::string, ProbeBox> starting_with(const std::map<std::string, ProbeBox>& boxes,
                                              const std::string& prefix) {
  std::map<std::string, ProbeBox> out;
  for (const auto& [name, box] : boxes) {
    if (name.starts_with(prefix)) out.emplace(name, box);
  }
  return out;
}

// At `moment`: every item named in `names` (and every item whose name
// ends with `row_suffix`, the buttons of one campaign's row) stands inside
// the window and inside `frame` when given, and no two of them overlap.
void expect_apart_inside(const fs::path& out, const std::string& moment, std::vector<std::string> names,
                         const std::string& row_suffix = {}, const std::string& frame = {}) {
  const auto boxes = read_probe_boxes(out / (moment + ".txt"));
  ASSERT_FALSE(boxes.empty()) << moment << ": no probe kept";
  if (!row_suffix.empty()) {
    for (const auto& [name, box] : boxes) {
      if (name.ends_with(row_suffix) && name.find(" campaign ") != std::string::npos) names.push_back(name);
    }
  }
  std::optional<ProbeBox> framed;
  if (!frame.empty()) {
    ASSERT_TRUE(boxes.contains(frame)) << moment << ": no " << frame;
    framed = boxes.at(frame);
    EXPECT_TRUE(within(*framed, kLeastWindow))
        << moment << ": " << describe(frame, *framed) << " runs out of the 720x540 window";
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto found = boxes.find(names[i]);
    if (found == boxes.end()) {
      ADD_FAILURE() << moment << ": " << names[i] << " is not drawn";
      continue;
    }
    const ProbeBox& a = found->second;
    EXPECT_TRUE(within(a, kLeastWindow))
        << moment << ": " << describe(names[i], a) << " runs out of the window";
    if (framed) {
      EXPECT_TRUE(within(a, *framed))
          << moment << ": " << describe(names[i], a) << " runs out of " << describe(frame, *framed);
    }
    for (std::size_t j = i + 1; j < names.size(); ++j) {
      const auto other = boxes.find(names[j]);
      if (other != boxes.end() && overlap(a, other->second))
        ADD_FAILURE() << moment << ": " << describe(names[i], a) << " lies over "
                      << describe(names[j], other->second);
    }
  }
}

// At `moment`: no text drawn inside `region` stands over another or is cut
// at its frame.
void expect_texts_whole(const fs::path& out, const std::string& moment, const ProbeBox& region) {
  std::vector<mossvane::testing::ProbeText> inside;
  for (const auto& text : read_probe_texts(out / (moment + ".txt"))) {
    const int cx = (text.box.x0 + text.box.x1) / 2;
    const int cy = (text.box.y0 + text.box.y1) / 2;
    if (cx >= region.x0 && cx <= region.x1 && cy >= region.y0 && cy <= region.y1) inside.push_back(text);
  }
  EXPECT_FALSE(inside.empty()) << moment << ": the probe listed no texts in " << describe("region", region);
  for (const std::string& fault : probe_text_faults(inside)) ADD_FAILURE() << moment << ": " << fault;
}

// The box of the probed item `name` at `moment` (the window when absent,
// with a failure).
ProbeBox box_at(const fs::path& out, const std::string& moment, const std::string& name) {
  const auto boxes = read_probe_boxes(out / (moment + ".txt"));
  const auto found = boxes.find(name);
  if (found == boxes.end()) {
    ADD_FAILURE() << moment << ": no " << name;
    return kLeastWindow;
  }
  return found->second;
}

// The one item whose name begins with `prefix` at `moment`, by name.
std::string item_named(const fs::path& out, const std::string& moment, const std::string& prefix) {
  const auto found = starting_with(read_probe_boxes(out / (moment + ".txt")), prefix);
  if (found.empty()) {
    ADD_FAILURE() << moment << ": nothing drawn named " << prefix << "...";
    return prefix;
  }
  return found.begin()->first;
}

}  // namespace three_campaigns

TEST(ThreeCampaignsWindow, EachShipCommitsOnlyItsMissionsFilesAndTheOperatorsFilesStayTheirs) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "git", "tesseract");
  ScriptedModelServer server(mossvane::testing::LoopbackHttpServer::Options{});
  server.set_models({"scripted-model"});
  // Each campaign: its plan and the answer after it, then its one
  // mission's run, which completes the mission it holds.
  const std::vector<std::pair<std::string, std::string>> campaigns = {
      {"Add alpha", "alpha.txt"}, {"Add beta", "beta.txt"}, {"Add gamma", "gamma.txt"}};
  for (const auto& [title, file] : campaigns) {
    seed::script_plan(server, title, "Add " + file, {{"Write " + file, file}});
    seed::script_completion(server, "", file, file + " is in place.");
  }

  WindowFixture window;
  mossvane::testing::GitTestRepo& ws = window.project();
  ws.write(".gitignore", ".mossvane/\n");
  ws.write("README.md", "hello\n");
  ws.commit_all("readme");
  ws.git({"checkout", "-q", "-b", "feature-x"});
  const std::string base = ws.head();
  seed::connect(window, server);
  window.initialized_project();
  window.setting("worktree_isolation", false);
  window.timeout(std::chrono::seconds(300));

  window.run("three_campaigns_script.sh");
  ASSERT_FALSE(HasFatalFailure()) << seed::heard(server, 3000);
  const fs::path out = window.out();
  using namespace three_campaigns;

  // After each ship: the commits since the one before hold the campaign's
  // own file and nothing else, and git's status is the operator's alone.
  const std::string head1 = window.out_text("head-1.txt");
  const std::string head2 = window.out_text("head-2.txt");
  const std::string head3 = window.out_text("head-3.txt");
  EXPECT_EQ(window.out_text("status-1.txt"), "");
  const std::string operators = " M README.md\n?? notes.txt";
  EXPECT_EQ(window.out_text("status-2.txt"), operators);
  EXPECT_EQ(window.out_text("status-3.txt"), operators);
  EXPECT_EQ(ws.git({"log", "--format=%s", base + ".." + head1}), "campaign(Add alpha): Write alpha.txt\n");
  EXPECT_EQ(seed::without_index_lines(ws.git({"log", "-p", "--format=", base + ".." + head1})),
            new_file_patch("alpha.txt"));
  EXPECT_EQ(ws.git({"log", "--format=%s", head1 + ".." + head2}), "campaign(Add beta): Write beta.txt\n");
  EXPECT_EQ(seed::without_index_lines(ws.git({"log", "-p", "--format=", head1 + ".." + head2})),
            new_file_patch("beta.txt"));
  const std::string subjects = ws.git({"log", "--format=%s", "--reverse", head2 + ".." + head3});
  for (const char* subject : {"campaign mission: Write gamma.txt",
                              "campaign: merge mission \"Write gamma.txt\"", "Promote campaign: Add gamma"})
    EXPECT_NE(subjects.find(subject), std::string::npos) << subject << " in\n" << subjects;
  EXPECT_EQ(
      seed::without_index_lines(ws.git({"log", "-p", "--format=", "--no-merges", head2 + ".." + head3})),
      new_file_patch("gamma.txt"));
  EXPECT_EQ(ws.git({"diff", "--name-only", head2, head3}), "gamma.txt\n");
  // What the script read from git right after the last ship is the
  // history as it stands: nothing was committed after it.
  EXPECT_EQ(ws.head(), head3);
  EXPECT_NE(file_contents(out / "log-3.txt").find("commit Promote campaign: Add gamma"), std::string::npos);

  // The operator's files as they were, on their branch, never stashed.
  EXPECT_EQ(ws.read("README.md"), "hello\nthe operator's own edit\n");
  EXPECT_EQ(ws.read("notes.txt"), "the operator's notes\n");
  EXPECT_EQ(ws.git({"rev-parse", "--abbrev-ref", "HEAD"}), "feature-x\n");
  EXPECT_EQ(ws.git({"stash", "list"}), "");
  EXPECT_EQ(ws.git({"status", "--porcelain", "--untracked-files=all"}), operators + "\n");

  // Each campaign done, the last in worktrees by its card's tick.
  std::map<std::string, mossvane::Campaign> by_title;
  for (const mossvane::Campaign& c : mossvane::load_campaigns(ws.path())) by_title[c.title] = c;
  ASSERT_EQ(by_title.size(), 3u);
  for (const auto& [title, file] : campaigns)
    EXPECT_EQ(by_title[title].status, mossvane::CampaignState::Done);
  EXPECT_EQ(by_title["Add alpha"].approach, mossvane::CampaignApproach::Serial);
  EXPECT_EQ(by_title["Add beta"].approach, mossvane::CampaignApproach::Serial);
  EXPECT_EQ(by_title["Add gamma"].approach, mossvane::CampaignApproach::Isolated);
  // Three plans and three runs, two turns each: nothing was asked twice.
  EXPECT_EQ(server.requests_to(ScriptedModelServer::kChatPath).size(), 12u) << seed::heard(server);

  // At 720x540: the row's buttons before and after Start, the failure on
  // the row and once it is gone, each inside the row and the window.
  for (const char* moment : {"list-planned", "list-started", "list-failed", "list-done"}) {
    const std::string title = std::string(moment) == "list-planned" || std::string(moment) == "list-started"
                                  ? "Add beta"
                                  : "Add gamma";
    std::vector<std::string> names = {"Campaign row " + title};
    if (std::string(moment) == "list-failed")
      names.push_back(item_named(out, moment, "Campaign ship failed " + title + ": "));
    expect_apart_inside(out, moment, names, " campaign " + title, "Campaign card " + title);
    expect_texts_whole(out, moment, box_at(out, moment, "Campaign card " + title));
  }
  // The chat's card: the tick, the line under it and Start; then the
  // failure of the ship pressed in the list.
  expect_apart_inside(out, "card-ticked",
                      {"Parallel agents [on]", item_named(out, "card-ticked", "campaign runs in:"),
                       "\xee\x8f\x90 Start campaign"});
  {
    const ProbeBox caption = box_at(out, "card-ticked", item_named(out, "card-ticked", "campaign caption:"));
    const ProbeBox start = box_at(out, "card-ticked", "\xee\x8f\x90 Start campaign");
    expect_texts_whole(out, "card-ticked", ProbeBox{caption.x0, caption.y0, kLeastWidth, start.y1});
  }
  const std::string card_failure = item_named(out, "card-failed", "campaign ship failed:");
  EXPECT_NE(card_failure.find("gamma.txt"), std::string::npos) << card_failure;
  expect_apart_inside(out, "card-failed", {card_failure});
  expect_texts_whole(out, "card-failed", box_at(out, "card-failed", card_failure));
}

}  // namespace
