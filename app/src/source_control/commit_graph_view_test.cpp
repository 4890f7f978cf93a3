// The commit graph through the view driver: lane geometry of a merge, the
// HEAD dot, the compact badges, the hover card and its hash copy, and the
// panel's clicks and card over a real repository's history.
#include "source_control/commit_graph_view.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>

#include "git_repo.hpp"
#include "source_control/graph_panel_view.hpp"
#include "source_control/scm_painters.hpp"
#include "source_control/scm_test_support.hpp"
#include "view_driver.hpp"
#include "widgets/paint.hpp"

namespace mossvane {
namespace {

using testing::GitTestRepo;
using testing::ScmPanel;

// Builds a commit for `build_commit_graph` with fixed author and date texts, so nothing here
// depends on the clock. The subject is derived from the hash: record "c3" is found later as "Graph
// commit Subject of c3".
CommitRecord record(std::string hash, std::vector<std::string> parents, std::vector<std::string> refs = {},
                    std::string body = {}) {
  CommitRecord c;
  c.hash = std::move(hash);
  c.parents = std::move(parents);
  c.refs = std::move(refs);
  c.author_name = "Ada Lovelace";
  c.author_email = "ada@example.com";
  c.date_text = "Mar 5, 2026 at 3:07 PM";
  c.relative_age = "2 days ago";
  // Reads `c.hash`, since the parameter `hash` was moved from above.
  c.subject = "Subject of " + c.hash;
  c.body = std::move(body);
  return c;
}

// A point of the quadratic curve from `a` to `b`, pulled towards `c`; the control point is the
// middle argument. `t` 0 gives `a` and 1 gives `b`. It is worked out here separately so the view's
// curve is checked against the formula and not against itself.
ImVec2 bezier(ImVec2 a, ImVec2 c, ImVec2 b, float t) {
  const float u = 1 - t;
  return ImVec2(u * u * a.x + 2 * u * t * c.x + t * t * b.x, u * u * a.y + 2 * u * t * c.y + t * t * b.y);
}

// Feeds a small diamond, m merging b and c which both descend from a, and checks the points of
// single edges without drawing a frame.
TEST(CommitGraphGeometry, AMergeRowBendsItsSecondParentIntoItsLane) {
  const std::string a(40, 'a'), b(40, 'b'), c(40, 'c'), m(40, 'm');
  const CommitGraph graph =
      build_commit_graph({record(m, {b, c}), record(b, {a}), record(c, {a}), record(a, {})});
  const GraphRow& merge = graph.rows.front();
  // The first parent continues in lane 0, so the edge to the second parent is the one that ends in
  // lane 1.
  const auto second = std::find_if(merge.edges.begin(), merge.edges.end(), [](const GraphEdge& e) {
    return e.kind == GraphEdgeKind::to_parent && e.to_lane == 1;
  });
  ASSERT_NE(second, merge.edges.end());
  // A row of 26 points, as in the row pitch, with its dot at half height: 10 + 13 = 23.
  const float left = 100, top = 10, cy = 23, bottom = 36;
  const std::vector<ImVec2> p = graph_edge_points(*second, left, top, cy, bottom);
  ASSERT_EQ(p.size(), 9u) << "dot, the straight run, six curve points, the lane";
  // Lane centres are 7 points in and 11 apart: lane 0 at 107, lane 1 at 118, and lane 2 at 129 for
  // the shifting lane below.
  const float xf = left + 7, xt = left + 18;
  EXPECT_EQ(p[0].x, xf);
  EXPECT_EQ(p[1].x, xt - 5);
  EXPECT_EQ(p[1].y, cy);
  // `p[1]` is the curve's start at `t` 0, so samples 1 to 6 sit at indices 2 to 7. The last one
  // lands on (118, 28), and `p[8]` carries the line down to 36.
  for (int i = 1; i <= 6; ++i) {
    const ImVec2 want =
        bezier(ImVec2(xt - 5, cy), ImVec2(xt, cy), ImVec2(xt, cy + 5), static_cast<float>(i) / 6);
    EXPECT_FLOAT_EQ(p[1 + i].x, want.x) << i;
    EXPECT_FLOAT_EQ(p[1 + i].y, want.y) << i;
  }
  EXPECT_EQ(p.back().x, xt);
  EXPECT_EQ(p.back().y, bottom);

  // A straight first-parent line and a lane shifting left while passing.
  const std::vector<ImVec2> down =
      graph_edge_points(GraphEdge{0, 0, 0, GraphEdgeKind::to_parent}, left, top, cy, bottom);
  EXPECT_EQ(down.size(), 2u);
  const std::vector<ImVec2> shift =
      graph_edge_points(GraphEdge{2, 1, 0, GraphEdgeKind::pass_through}, left, top, cy, bottom);
  ASSERT_EQ(shift.size(), 16u);
  // Index 2 is the first sample after the bend's start. With the control point straight below the
  // start, x is 129 - 5t², so `t` = 1/6 gives about 128.86. A bend to the right would give more
  // than 129.
  EXPECT_EQ(shift[2].x, left + 29 - 5 * (1.0f / 6) * (1.0f / 6)) << "bending towards the left";
}

// Draws the whole graph panel through the driver and looks items up by their probe labels. Tests
// fill `p_.state` directly or through a real repository, draw a frame, and only then ask what is
// on screen.
class CommitGraphView : public ::testing::Test {
 protected:
  // Puts a laid-out history straight into the state, so a test needs neither a repository nor a
  // background load. The lane count must come from the same graph as the rows.
  void load(std::vector<CommitRecord> commits) {
    CommitGraph graph = build_commit_graph(commits);
    p_.state.graph_rows = std::move(graph.rows);
    p_.state.graph_lane_count = graph.lane_count;
  }
  // The returned closure draws one frame's window and captures the fixture, so state changed
  // between frames shows in the next one.
  testing::ViewDriver::Draw panel() {
    return [this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(380, 600));
      ImGui::Begin("##sidebar", nullptr, ImGuiWindowFlags_NoDecoration);
      show_graph_panel(p_.state, p_.services, graph_panel_height_now(560));
      ImGui::End();
    };
  }
  bool has(std::string_view label) const { return driver_.find(label).has_value(); }
  // Counts every item with the label, for checks that something is drawn exactly once, which `has`
  // can't tell.
  int count(std::string_view label) const {
    int n = 0;
    for (const ProbedItem& item : driver_.items()) n += item.label == label;
    return n;
  }
  // `value()` throws when the label was not drawn, so a missing row fails the test instead of
  // sending the pointer to a made-up place.
  ImVec2 centre(std::string_view label) const {
    const Rect r = driver_.find(label).value().rect;
    return ImVec2((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
  }

  testing::ViewDriver driver_;
  ScmPanel p_;
};

TEST_F(CommitGraphView, AMergeRowsDrawnLanesFollowTheCurve) {
  const std::string a(40, 'a'), b(40, 'b'), c(40, 'c'), m(40, 'm');
  load({record(m, {b, c}), record(b, {a}), record(c, {a}), record(a, {})});
  driver_.frame(panel());
  const Rect row = driver_.find("Graph commit Subject of " + m).value().rect;
  const GraphRow& merge = p_.state.graph_rows->front();
  const auto second = std::find_if(merge.edges.begin(), merge.edges.end(), [](const GraphEdge& e) {
    return e.kind == GraphEdgeKind::to_parent && e.to_lane == 1;
  });
  ASSERT_NE(second, merge.edges.end());
  // The expected points are computed from the row's probed rectangle, which ties the drawn lanes
  // to where the row really landed in the window.
  const std::vector<ImVec2> points =
      graph_edge_points(*second, row.x0, row.y0, (row.y0 + row.y1) / 2, row.y1);
  // A 1.5-point polyline puts its vertices within a point of each point it
  // passes through.
  const ImDrawData* data = ImGui::GetDrawData();
  // ImGui's draw data holds only until the next frame begins, so it is read before anything else
  // is drawn.
  ASSERT_NE(data, nullptr);
  for (const ImVec2& p : points) {
    bool near = false;
    for (int l = 0; l < data->CmdListsCount && !near; ++l) {
      for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
        if (std::fabs(v.pos.x - p.x) <= 1.0f && std::fabs(v.pos.y - p.y) <= 1.0f) {
          near = true;
          break;
        }
      }
    }
    EXPECT_TRUE(near) << "no lane vertex near " << p.x << "," << p.y;
  }
}

TEST_F(CommitGraphView, HeadRingAndCompactBadges) {
  load({record("c3", {"c2"}, {"HEAD -> main", "origin/main", "origin/HEAD", "tag: release"}),
        record("c2", {"c1"}), record("c1", {})});
  driver_.frame(panel());
  // Three commits but one head dot: only c3 carries a HEAD ref.
  EXPECT_EQ(count("Graph head dot"), 1);
  EXPECT_TRUE(has("Graph badge HEAD -> main"));
  EXPECT_TRUE(has("Graph badge origin/main"));
  // Of four refs the remote HEAD is not counted; two of the remaining three have badges, which
  // leaves +1 for the tag.
  EXPECT_TRUE(has("Graph badge +1"));
  EXPECT_FALSE(has("Graph badge tag: release"));
  EXPECT_FALSE(has("Graph badge origin/HEAD"));
  // Badges sit left of the subject, inside the commit's row.
  const Rect row = driver_.find("Graph commit Subject of c3").value().rect;
  const Rect badge = driver_.find("Graph badge HEAD -> main").value().rect;
  EXPECT_GE(badge.y0, row.y0);
  EXPECT_LE(badge.y1, row.y1);
  // The history is a single line, so the badges start after one lane width of 15 and 6 more
  // points, with half a point for rounding.
  EXPECT_GE(badge.x0, row.x0 + 15 + 6 - 0.5f);
}

TEST_F(CommitGraphView, TheCardsBadgesWrapByTheirMeasuredWidths) {
  const std::vector<std::string> refs = {"HEAD -> main", "tag: v1.0.0-a-long-release-name", "origin/feature/a-long-branch",
                                         "tag: v2", "origin/x", "tag: another-long-tag-name-here", "origin/y"};
  load({record("c1", {}, refs)});
  driver_.frame(panel());
  driver_.move_to(centre("Graph commit Subject of c1"));
  driver_.frames(2, panel());
  ASSERT_TRUE(has("Commit hover card"));
  std::vector<Rect> badges;
  for (const std::string& ref : refs) {
    const std::optional<ProbedItem> badge = driver_.find("Card badge " + ref);
    if (!badge) continue;  // a remote HEAD or the like is not shown
    badges.push_back(badge->rect);
    // The wrapping is decided from measured widths, so a badge painted wider or narrower than
    // measured would overlap its neighbour or leave a gap.
    EXPECT_FLOAT_EQ(badge->rect.x1 - badge->rect.x0, ref_badge_width(ref, false)) << ref;
  }
  // Badges not found were skipped above; this keeps the checks below from passing on an almost
  // empty list.
  ASSERT_GE(badges.size(), 5u);
  const float left = badges.front().x0;
  int rows = 1;
  for (std::size_t i = 0; i < badges.size(); ++i) {
    EXPECT_LE(badges[i].x1, left + 440.0f + 0.5f) << "badge " << i << " runs past the card";
    if (i == 0) continue;
    // A badge more than a point lower than the one before it starts a new row; otherwise it must
    // follow 4 points to the right.
    if (badges[i].y0 > badges[i - 1].y0 + 1) {
      ++rows;
      EXPECT_NEAR(badges[i].x0, left, 0.5f);
      // A new row only when the badge would not have fitted beside the last.
      EXPECT_GT(badges[i - 1].x1 + 4.0f + (badges[i].x1 - badges[i].x0) - left, 440.0f) << "badge " << i;
    } else {
      EXPECT_NEAR(badges[i].x0, badges[i - 1].x1 + 4.0f, 0.5f);
    }
  }
  // Without a second row the wrapping branch would never have been checked.
  EXPECT_GE(rows, 2);
}

TEST_F(CommitGraphView, TheCardShowsTheCoAuthorAndCopiesTheHash) {
  const std::string hash = "0123456789abcdef0123456789abcdef01234567";
  load({record(hash, {"p1", "p2"}, {"HEAD -> main", "tag: v2"},
               "Pairing work.\n\nCo-authored-by: Sam Roe <sam@example.com>"),
        record("p1", {}), record("p2", {})});
  p_.state.remote_web_url = "https://github.com/owner/repo";
  driver_.frame(panel());
  driver_.move_to(centre("Graph commit Subject of " + hash));
  driver_.frames(2, panel());
  ASSERT_TRUE(has("Commit hover card"));
  EXPECT_TRUE(has("Card author Ada Lovelace"));
  EXPECT_TRUE(has("Card avatar AL"));
  EXPECT_TRUE(has("Card co-author Sam Roe"));
  EXPECT_TRUE(has("Card avatar SR")) << "initials while no picture exists";
  EXPECT_TRUE(has("Card badge HEAD -> main"));
  EXPECT_TRUE(has("Card badge tag: v2"));
  EXPECT_TRUE(has("Card parents p1  p2"));
  EXPECT_TRUE(has("Open on GitHub"));
  EXPECT_TRUE(p_.state.shortstat_cache.empty()) << "no workspace: no statistics job";

  // Onto the card: it stays, and its hash goes to the clipboard.
  ASSERT_TRUE(driver_.click("Copy commit hash", panel()));
  driver_.frame(panel());
  EXPECT_TRUE(has("Commit hover card"));
  // The clipboard must hold all 40 characters, not a shortened hash.
  EXPECT_EQ(std::string(ImGui::GetClipboardText()), hash);

  // Off both: ten frames later it is gone.
  driver_.move_to(ImVec2(1000, 700));
  // Nine frames keep the card and eleven lose it, which brackets the delay; changing the delay
  // means changing both counts.
  driver_.frames(9, panel());
  EXPECT_TRUE(has("Commit hover card"));
  driver_.frames(2, panel());
  EXPECT_FALSE(has("Commit hover card"));
}

TEST_F(CommitGraphView, ARealHistoryExpandsAndOpensAFile) {
  GitTestRepo repo;
  repo.write("notes.txt", "one\ntwo\n");
  repo.commit_all("Add notes");
  lend_commit_graph(p_.services);
  std::vector<bool> diffs;
  // Stands in for the real diff request and records only the `force` flag, so the test can count
  // the requests without running a diff.
  p_.services.request_file_diff = [&](SourceControlState&, bool force) { diffs.push_back(force); };
  point_source_control_at(p_.state, repo.path());
  driver_.frame(panel());
  EXPECT_TRUE(has("Graph Loading"));
  EXPECT_TRUE(p_.state.log_loading) << "the first sight loads the history";
  ASSERT_TRUE(p_.apply_through<scm::LogLoaded>());
  driver_.frame(panel());
  ASSERT_TRUE(has("Graph commit Add notes"));
  EXPECT_LT(driver_.find("Graph commit Add notes")->rect.y0, driver_.find("Graph commit first")->rect.y0)
      << "newest first";

  ASSERT_TRUE(driver_.click("Graph commit Add notes", panel()));
  ASSERT_TRUE(p_.state.expanded_commit);
  // The file list arrives as a separate result after the click, and a further frame must draw its
  // rows before one can be clicked.
  ASSERT_TRUE(p_.apply_through<scm::CommitFilesLoaded>());
  driver_.frame(panel());
  ASSERT_TRUE(driver_.click("Graph file notes.txt", panel()));
  ASSERT_TRUE(p_.state.focus);
  EXPECT_EQ(p_.state.focus->path, "notes.txt");
  EXPECT_EQ(p_.state.focus->commit, p_.state.expanded_commit);
  // The base is the commit's parent; `substr` drops the newline git prints after the 40-digit
  // hash.
  EXPECT_EQ(p_.state.focus->base,
            std::optional<std::string>(repo.git({"rev-parse", "HEAD~1"}).substr(0, 40)));
  EXPECT_EQ(diffs, std::vector<bool>{true});
  EXPECT_TRUE(p_.state.review_open_request);

  ASSERT_TRUE(driver_.click("Graph commit Add notes", panel()));
  EXPECT_FALSE(p_.state.expanded_commit) << "a second click collapses";
  driver_.frame(panel());
  EXPECT_FALSE(has("Graph file notes.txt"));
}

TEST_F(CommitGraphView, ANewRepositoryLoadsOnceAndSaysItHasNoCommits) {
  GitTestRepo repo(true);
  lend_commit_graph(p_.services);
  point_source_control_at(p_.state, repo.path());
  driver_.frame(panel());
  // `git log` fails in a repository without commits, so a failed load is the normal outcome here
  // and the panel words it as an empty history.
  ASSERT_TRUE(p_.apply_through<scm::LogFailed>());
  ASSERT_TRUE(p_.state.error);
  // Taken after the failure, so any job started by the next three frames would raise the count.
  const int started = p_.started();
  driver_.frames(3, panel());
  EXPECT_TRUE(has("Graph No commits."));
  EXPECT_EQ(p_.started(), started) << "the failed load is not started again every frame";
  EXPECT_FALSE(p_.state.log_loading);
}

TEST_F(CommitGraphView, AnEmptyHistorySaysSo) {
  // A list that is present but empty means a loaded history without commits, unlike one not loaded
  // yet.
  p_.state.graph_rows = std::vector<GraphRow>{};
  driver_.frame(panel());
  EXPECT_TRUE(has("Graph No commits."));
  EXPECT_TRUE(has("Refresh graph"));
}

// In a sidebar without padding, as the window lays it out, the header's
// rules reach the column's edges and stop there: nothing of them shows in
// the next column.
TEST_F(CommitGraphView, TheHeaderRulesEndAtTheColumnsEdges) {
  load({record(std::string(40, 'a'), {})});
  constexpr float kLeft = 46, kWidth = 134;
  const auto draw = [this] {
    ImGui::SetNextWindowPos(ImVec2(kLeft, 0));
    ImGui::SetNextWindowSize(ImVec2(kWidth, 600));
    // ImGui reads the window padding in `Begin`, so it is pushed before and popped straight after,
    // which keeps it from windows opened inside.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("##bare_sidebar", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::PopStyleVar();
    ImGui::Dummy(ImVec2(0, 200));
    show_graph_panel(p_.state, p_.services, 300);
    ImGui::End();
  };
  driver_.frame(draw);
  // The rules are recognised in the draw data by their colour alone.
  const ImU32 rule = im_colour(widget_colours().separator);
  // Starting values the wrong way round: if no vertex matches, left stays above right and the
  // `ASSERT_LT` below fails.
  float seen_left = 1e9f, seen_right = -1e9f;
  const ImDrawData* data = ImGui::GetDrawData();
  ASSERT_NE(data, nullptr);
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList& list = *data->CmdLists[l];
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      for (unsigned i = cmd.IdxOffset; i < cmd.IdxOffset + cmd.ElemCount; ++i) {
        const ImDrawVert& v = list.VtxBuffer[list.IdxBuffer[static_cast<int>(i)]];
        if (v.col != rule) continue;
        // Each vertex is limited to its command's clip rectangle, as only that part shows. A rule
        // running to 200 but clipped at 180 counts as ending at 180.
        seen_left = std::min(seen_left, std::max(v.pos.x, cmd.ClipRect.x));
        seen_right = std::max(seen_right, std::min(v.pos.x, cmd.ClipRect.z));
      }
    }
  }
  ASSERT_LT(seen_left, seen_right) << "no rule drawn";
  EXPECT_GE(seen_left, kLeft);
  EXPECT_LE(seen_right, kLeft + kWidth);
  // The column spans 46 to 180, so the rule's visible right end must lie between 179 and 180.
  EXPECT_GE(seen_right, kLeft + kWidth - 1) << "the rule stops short of the edge";
}

}  // namespace
}  // namespace mossvane
