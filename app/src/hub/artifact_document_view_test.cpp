// The artifact document view and the library's controls drawn by the view
// driver: hover texts by class and use count, the chunk line's colour as
// painted, the requests a tag chip and the body button leave, and the
// new-artifact form and index rebuild against a real temporary workspace
// with their jobs running on threads.
#include "hub/artifact_document_view.hpp"

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cmath>
#include <regex>
#include <thread>

#include "brain/index.hpp"
#include "hub/artifact_controls.hpp"
#include "memory/artifact_create.hpp"
#include "services/panel_jobs_test_support.hpp"
#include "temp_dir.hpp"
#include "view_driver.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"

namespace mossvane {
namespace {

using testing::ViewDriver;

ImVec2 centre(const ProbedItem& item) {
  return ImVec2((item.rect.x0 + item.rect.x1) / 2, (item.rect.y0 + item.rect.y1) / 2);
}

// Builds a manual-source artifact with fixed metadata. The id and slug are taken before the title
// is moved out, so that order matters: "Deploy" gives art_Deploy and slug-6. Titles of equal
// length share a slug, and with it their widget IDs if drawn together.
Artifact doc(std::string title, ArtifactKind kind, std::vector<std::string> tags = {}) {
  Artifact a;
  a.id = "art_" + title;
  a.slug = "slug-" + std::to_string(title.size());
  a.title = std::move(title);
  a.kind = kind;
  a.tags = std::move(tags);
  a.updated_at = "2024-01-01T00:00:00Z";
  a.source = ArtifactSource::manual();
  return a;
}

// Draws one document in an undecorated window at the origin. The closure reads the members on each
// frame, so a test changes artifact_, stats_ or tag_filter_ and draws again. request_ is handed in
// uncleared, so what a click left stays readable over later frames.
class ArtifactDocumentView : public ::testing::Test {
 protected:
  ViewDriver::Draw draw() {
    return [this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(420, 400));
      ImGui::Begin("doc", nullptr, ImGuiWindowFlags_NoDecoration);
      artifact_document_view(artifact_, rgb(90, 209, 230), stats_, tag_filter_, request_);
      ImGui::End();
    };
  }
  // The hover texts noted while the pointer rests on `label`.
  std::vector<std::string> hovers_over(const std::string& label) {
    // The first frame lays the item out so its place is known. The pointer then moves and two more
    // frames run, as ImGui resolves hover against windows laid out in an earlier frame.
    driver_.frame(draw());
    const auto item = driver_.find(label);
    // A missing item yields a text naming it, so the comparison fails with the label in its
    // message.
    if (!item) return {"<no item " + label + ">"};
    driver_.move_to(centre(*item));
    driver_.frames(2, draw());
    std::vector<std::string> out;
    for (const ProbedItem& p : driver_.items()) {
      if (p.label.rfind("hover: ", 0) == 0) out.push_back(p.label.substr(7));
    }
    return out;
  }
  // Whether any vertex painted inside the item's rectangle has the colour.
  bool painted_in(const std::string& label, Rgba colour) {
    // Needs a frame drawn beforehand, since it reads the item's rectangle and the window's vertex
    // buffer. A missing item or window also gives false, so an absence check means something only
    // next to a presence check on the same label.
    const auto item = driver_.find(label);
    ImGuiWindow* window = ImGui::FindWindowByName("doc");
    if (!item || !window) return false;
    const ImU32 want = IM_COL32(colour.r, colour.g, colour.b, colour.a);
    for (const ImDrawVert& v : window->DrawList->VtxBuffer) {
      if (v.pos.x >= item->rect.x0 && v.pos.x <= item->rect.x1 && v.pos.y >= item->rect.y0 &&
          v.pos.y <= item->rect.y1 && v.col == want)
        return true;
    }
    return false;
  }

  ViewDriver driver_;
  Artifact artifact_ = doc("Deploy", ArtifactKind::Guide, {"ops", "qa"});
  ArtifactChunkStats stats_;
  std::optional<std::string> tag_filter_;
  ArtifactViewRequest request_;
};

TEST_F(ArtifactDocumentView, KindBadgeHoverFollowsTheDocumentClass) {
  struct Case {
    Artifact artifact;
    std::string hover_start;
  };
  // Both have the same title and kind; the tag "retrospective" alone turns the first into the
  // legacy class.
  Artifact legacy = doc("Retrospective: launch", ArtifactKind::Pattern, {"retrospective"});
  Artifact distilled = doc("Retrospective: launch", ArtifactKind::Pattern);
  const std::vector<Case> cases = {
      {legacy, "Legacy Pattern artifact classified as a retrospective"},
      {distilled, "Distilled pattern: reusable practice"},
      {doc("Guide", ArtifactKind::Guide), "guide artifact"},
  };
  for (const Case& c : cases) {
    artifact_ = c.artifact;
    // The pointer leaves the window between cases, so the next one's layout frame does not start
    // out hovering the old spot.
    driver_.move_to(ImVec2(-50, -50));
    const std::vector<std::string> hovers = hovers_over("Kind badge " + c.artifact.title);
    ASSERT_EQ(hovers.size(), 1u) << c.hover_start;
    EXPECT_EQ(hovers[0].rfind(c.hover_start, 0), 0u) << hovers[0];
  }
}

TEST_F(ArtifactDocumentView, VersionHoverCountsTimesWithThePlural) {
  // The escapes are the UTF-8 bytes of a middle dot. The space after them also ends the hex
  // escape, which would otherwise take in any hex digits that follow.
  for (const auto& [uses, text] : std::vector<std::pair<std::uint32_t, std::string>>{
           {1, "version 2 \xC2\xB7 recalled 1 time"}, {2, "version 2 \xC2\xB7 recalled 2 times"}}) {
    artifact_.version = 2;
    artifact_.usage_count = uses;
    driver_.move_to(ImVec2(-50, -50));
    const std::string label = "Version " + artifact_version_text(artifact_);
    EXPECT_EQ(hovers_over(label), std::vector<std::string>{text});
  }
}

TEST_F(ArtifactDocumentView, OneChunkPaintsAmberAndThreeCyan) {
  // A real body goes through the chunker here, so the amber case rests on its count of one; the
  // cyan case below uses hand-set stats with a total of 3.
  stats_ = artifact_chunk_stats("Deploy", "Short body.");
  ASSERT_EQ(stats_.total, 1u);
  driver_.frames(2, draw());
  EXPECT_TRUE(painted_in("Chunks Deploy", kArtifactAmber));
  EXPECT_FALSE(painted_in("Chunks Deploy", kArtifactCyan));
  stats_ = ArtifactChunkStats{3, 1, 2, 0, 400};
  driver_.frames(2, draw());
  EXPECT_TRUE(painted_in("Chunks Deploy", kArtifactCyan));
  EXPECT_FALSE(painted_in("Chunks Deploy", kArtifactAmber));
  EXPECT_EQ(hovers_over("Chunks Deploy").at(0).rfind("Body split into 3 chunks for recall (1 summary", 0),
            0u);
}

TEST_F(ArtifactDocumentView, TheChunkLineAndBodyButtonStandInTheChunkBox) {
  stats_ = ArtifactChunkStats{3, 1, 2, 0, 400};
  driver_.frames(2, draw());
  const std::optional<ProbedItem> box = driver_.find("artifact chunk box");
  const std::optional<ProbedItem> chunks = driver_.find("Chunks Deploy");
  const std::optional<ProbedItem> body = driver_.find("Open / edit body Deploy");
  const std::optional<ProbedItem> title = driver_.find("Title Deploy");
  ASSERT_TRUE(box && chunks && body && title);
  // The inset is 8 with half a point of tolerance: for a box starting at y 100 the chunk line must
  // begin at 107.5 or lower down.
  EXPECT_GE(chunks->rect.y0, box->rect.y0 + 8 - 0.5f);
  EXPECT_GE(chunks->rect.x0, box->rect.x0 + 8 - 0.5f);
  EXPECT_GE(body->rect.x0, box->rect.x0 + 8 - 0.5f);
  EXPECT_LE(body->rect.y1, box->rect.y1 - 8 + 0.5f);
  EXPECT_LE(title->rect.y1, box->rect.y0) << "the title stays above the box";
  // Its outline in the kind's colour at 45 %, and no fill.
  const Rgba stroke = scale_color(rgb(90, 209, 230), 0.45f);
  ImGuiWindow* window = ImGui::FindWindowByName("doc");
  ASSERT_NE(window, nullptr);
  const ImU32 outline = im_colour(stroke);
  int on_edge = 0;
  // Stroke vertices lie beside the edge rather than exactly on it, hence the 1.5 tolerance;
  // comparing the colour keeps other shapes near the edge out of the count.
  for (const ImDrawVert& v : window->DrawList->VtxBuffer) {
    if (v.col == outline && std::fabs(v.pos.x - box->rect.x0) < 1.5f) ++on_edge;
  }
  EXPECT_GT(on_edge, 0) << "no outline on the box's left edge";
}

TEST_F(ArtifactDocumentView, ASelectedTagStillAsksToFilterAndTheBodyButtonAsksToOpen) {
  // The filter already holds the tag about to be clicked, which shows that the view asks all the
  // same and leaves the repeat to its caller.
  tag_filter_ = "ops";
  driver_.frames(2, draw());
  ASSERT_TRUE(driver_.click("Doc tag Deploy ops", draw()));
  EXPECT_EQ(request_.kind, ArtifactViewRequestKind::FilterTag);
  EXPECT_EQ(request_.text, "ops");
  EXPECT_EQ(tag_filter_, "ops");  // the view never edits the filter itself
  // request_ outlives the click, so it is emptied to make sure the next kind comes from the second
  // one.
  request_ = {};
  ASSERT_TRUE(driver_.click("Open / edit body Deploy", draw()));
  EXPECT_EQ(request_.kind, ArtifactViewRequestKind::OpenBody);
}

TEST_F(ArtifactDocumentView, AMissionSourceAsksForItsMissionAndShowsItsProvenance) {
  ArtifactSource s;
  s.kind = ArtifactSourceKind::MissionRetrospective;
  s.mission_id = "q_7";
  s.campaign_id = "c_1";
  // The probe label is built from the title, not the source kind, so "Source Deploy" finds this
  // chip too; the mission kind is the one drawn as a clickable widget.
  artifact_.source = s;
  EXPECT_EQ(hovers_over("Source Deploy"),
            std::vector<std::string>{"Mission retrospective: q_7\nCampaign: c_1"});
  ASSERT_TRUE(driver_.click("Source Deploy", draw()));
  EXPECT_EQ(request_.kind, ArtifactViewRequestKind::OpenMission);
  EXPECT_EQ(request_.text, "q_7");
}

// Stands in for the tab: drain runs at the start of a frame, so job results are in state_ before
// the widgets read it. With no frame drawn nothing is drained, which is why waiting goes through
// frames_until.
class ArtifactControls : public ::testing::Test {
 protected:
  ViewDriver::Draw draw() {
    return [this] {
      jobs_.drain(state_);
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(420, 600));
      ImGui::Begin("controls", nullptr, ImGuiWindowFlags_NoDecoration);
      artifact_count_line(1, state_.artifacts, state_.tag_filter);
      artifacts_toolbar(state_, jobs_.jobs(), dir_.path());
      if (state_.show_form) new_artifact_form(state_, jobs_.jobs(), dir_.path());
      ImGui::End();
    };
  }
  bool frames_until(const std::function<bool()>& done) { return driver_.frames_until(done, draw()); }
  void type_into(const std::string& label, const std::string& text) {
    ASSERT_TRUE(driver_.click(label, draw())) << label;
    driver_.type(text, draw());
    driver_.frame(draw());
  }

  // Members are destroyed in reverse order, so jobs_ goes first, while the state and directory its
  // jobs work on still exist.
  testing::TempDir dir_;
  ViewDriver driver_;
  ArtifactsTabState state_;
  testing::PanelTestJobs<ArtifactsTabState> jobs_;
};

TEST_F(ArtifactControls, CreateWritesTheArtifactAndAnEmptyTitleKeepsTheFields) {
  state_.stamp_root = dir_.path();  // a loaded copy, to see the reload asked for
  driver_.frame(draw());
  ASSERT_TRUE(driver_.click("New artifact", draw()));
  ASSERT_TRUE(state_.show_form);
  // Split at commas this gives "ops", a blank, "deploy" and two empty pieces; the artifact saved
  // further down keeps just ops and deploy.
  type_into("tags, comma separated", "ops, ,deploy,,");
  type_into("##artifact_body", "Body text");
  ASSERT_TRUE(driver_.click("Create", draw()));
  ASSERT_TRUE(frames_until([&] { return state_.form_error.has_value(); }));
  EXPECT_EQ(*state_.form_error, "Artifact title must not be empty.");
  EXPECT_TRUE(driver_.find("Form error Artifact title must not be empty."));
  EXPECT_EQ(state_.form_tags, "ops, ,deploy,,");
  EXPECT_EQ(state_.form_body, "Body text");
  EXPECT_TRUE(state_.show_form);
  EXPECT_TRUE(load_artifacts(dir_.path()).empty());

  // The retry types the title alone, so the saved tags and body prove that the other fields
  // survived the refusal.
  type_into("Title", "Deploy guide");
  ASSERT_TRUE(driver_.click("Create", draw()));
  ASSERT_TRUE(frames_until([&] { return !state_.show_form; }));
  const std::vector<Artifact> saved = load_artifacts(dir_.path());
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].title, "Deploy guide");
  EXPECT_EQ(saved[0].tags, (std::vector<std::string>{"ops", "deploy"}));
  EXPECT_EQ(read_artifact_body(dir_.path(), saved[0].slug).value(), "Body text");
  EXPECT_TRUE(state_.form_title.empty() && state_.form_tags.empty() && state_.form_body.empty());
  EXPECT_FALSE(state_.form_error);
  EXPECT_FALSE(state_.stamp_root);  // the host reloads
}

TEST_F(ArtifactControls, RebuildRunsOffTheFrameAndReportsTheItems) {
  // The seeded artifact gives the index something to hold, so the count check at the end cannot be
  // met by an empty rebuild.
  ASSERT_TRUE(create_artifact_locked(dir_.path(), "Guide", ArtifactKind::Guide, "Use care.", {}));
  driver_.frame(draw());
  ASSERT_TRUE(driver_.click("Rebuild index", draw()));
  // The click's frame returned with the job still to answer: the button waits.
  EXPECT_TRUE(state_.rebuilding_root);
  driver_.frame(draw());
  ASSERT_TRUE(frames_until([&] { return !state_.rebuilding_root; }));
  ASSERT_TRUE(state_.status);
  std::smatch m;
  // smatch holds iterators into *state_.status, so no frame that could change that text may run
  // before m is read for the last time.
  ASSERT_TRUE(std::regex_match(*state_.status, m, std::regex(R"(Rebuilt recall index: (\d+) items\.)")))
      << *state_.status;
  EXPECT_EQ(std::stoul(m[1]), build_brain_index(dir_.path(), false).docs.size());
  EXPECT_GE(std::stoul(m[1]), 1u);
}

TEST_F(ArtifactControls, TheCountLineAndClearTagChip) {
  Artifact a;
  a.title = "one";
  state_.artifacts = {a};
  state_.tag_filter = "ops";
  driver_.frame(draw());
  EXPECT_TRUE(driver_.find("Count 1 of 1 artifact"));
  ASSERT_TRUE(driver_.click("clear tag", draw()));
  EXPECT_FALSE(state_.tag_filter);
  // One more frame is drawn with the filter already empty, so the lookup sees the row without its
  // chip.
  driver_.frame(draw());
  EXPECT_FALSE(driver_.find("clear tag"));
}

// Locals captured by reference serve as the state, so a click in one frame is seen by the next.
// From "ops", a click on ops empties the filter and one on qa then sets it to "qa".
TEST(ArtifactFilterRow, TheSelectedChipClearsTheFilterAndAnotherSetsIt) {
  ViewDriver driver;
  std::optional<std::string> tag_filter = "ops";
  const std::vector<std::pair<std::string, std::uint32_t>> counts{{"ops", 2}, {"qa", 1}};
  const auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(420, 200));
    ImGui::Begin("tags", nullptr, ImGuiWindowFlags_NoDecoration);
    artifact_tag_filter_row(counts, tag_filter);
    ImGui::End();
  };
  driver.frame(draw);
  ASSERT_TRUE(driver.click("Tag ops", draw));
  EXPECT_FALSE(tag_filter);
  ASSERT_TRUE(driver.click("Tag qa", draw));
  EXPECT_EQ(tag_filter, "qa");
}

}  // namespace
}  // namespace mossvane
