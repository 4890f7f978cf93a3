// The Artifacts tab's copy of a real temporary library: it reloads on a job
// only when "artifacts.json" changes, and the list keeps the filter's rules
// (the source text, the two modes against a legacy retrospective pattern,
// the top twelve tags, equal times in file order, the two empty texts).
#include "hub/artifacts_tab.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "eventually.hpp"
#include "memory/artifact_create.hpp"
#include "services/panel_jobs_test_support.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

Artifact make(std::string id, std::string title, ArtifactKind kind, std::vector<std::string> tags,
              std::string updated, std::optional<ArtifactSource> source = std::nullopt) {
  Artifact a;
  a.id = id;
  a.slug = id;
  a.title = std::move(title);
  a.kind = kind;
  a.tags = std::move(tags);
  a.updated_at = std::move(updated);
  a.created_at = a.updated_at;
  a.source = std::move(source);
  return a;
}

std::vector<std::string> listed_titles(const ArtifactsTabState& state) {
  std::vector<std::string> out;
  for (std::size_t i : filter_artifacts(state)) out.push_back(state.artifacts[i].title);
  return out;
}

class ArtifactsTab : public ::testing::Test {
 protected:
  // Frames until the copy is current for the workspace.
  void load() {
    ASSERT_TRUE(testing::eventually([&] {
      jobs_.drain(state_);
      return ensure_artifacts_loaded(state_, jobs_.jobs(), dir_.path());
    })) << "the library never loaded";
  }

  testing::TempDir dir_;
  ArtifactsTabState state_;
  testing::PanelTestJobs<ArtifactsTabState> jobs_;
};

TEST_F(ArtifactsTab, ABodyEditAloneKeepsTheCopyUntilTheLibraryFileChanges) {
  ASSERT_TRUE(create_artifact_locked(dir_.path(), "Deploy guide", ArtifactKind::Guide, "Use blue", {"ops"}));
  load();
  ASSERT_EQ(state_.artifacts.size(), 1u);
  const std::string slug = state_.artifacts[0].slug;
  EXPECT_NE(state_.stats.at(slug).body_lower.find("use blue"), std::string::npos);
  EXPECT_GE(state_.stats.at(slug).chunks.total, 1u);

  const fs::path body = *artifact_body_path(dir_.path(), slug);
  {
    std::ofstream out(body, std::ios::trunc);
    out << "Use GREEN now";
  }
  EXPECT_TRUE(ensure_artifacts_loaded(state_, jobs_.jobs(), dir_.path()));
  EXPECT_NE(state_.stats.at(slug).body_lower.find("use blue"), std::string::npos);

  // The reload button forgets the stamp: the next frames read the body again.
  request_artifacts_reload(state_);
  load();
  EXPECT_NE(state_.stats.at(slug).body_lower.find("use green now"), std::string::npos);

  // A second artifact changes the library file, which reloads by itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(create_artifact_locked(dir_.path(), "Runbook", ArtifactKind::Runbook, "Steps", {}));
  EXPECT_FALSE(ensure_artifacts_loaded(state_, jobs_.jobs(), dir_.path()));
  EXPECT_EQ(state_.artifacts.size(), 1u);  // the last copy stays until the job answers
  load();
  EXPECT_EQ(state_.artifacts.size(), 2u);
}

TEST_F(ArtifactsTab, AMissingLibraryIsAnEmptyListWithTheFirstEmptyText) {
  load();
  EXPECT_TRUE(state_.artifacts.empty());
  EXPECT_EQ(artifacts_empty_text(state_), "No artifacts yet. Create one with \"New artifact\".");
  state_.artifacts.push_back(make("a", "A", ArtifactKind::Guide, {}, "2024-01-01T00:00:00Z"));
  state_.filter = "zzz";
  EXPECT_TRUE(filter_artifacts(state_).empty());
  EXPECT_EQ(artifacts_empty_text(state_), "No artifacts match the filter.");
}

TEST(ArtifactFilter, TheQueryModesAndOrderFollowTheRules) {
  ArtifactSource mission;
  mission.kind = ArtifactSourceKind::MissionRetrospective;
  mission.mission_id = "q_42";
  ArtifactSource promoted;
  promoted.kind = ArtifactSourceKind::MemoryPromotion;
  promoted.memory_id = "m_1";
  ArtifactsTabState s;
  s.artifacts = {
      make("a", "Manual guide", ArtifactKind::Guide, {}, "2024-01-02T00:00:00Z", ArtifactSource::manual()),
      make("b", "Retrospective: old", ArtifactKind::Pattern, {"retrospective"}, "2024-01-03T00:00:00Z"),
      make("c", "Real pattern", ArtifactKind::Pattern, {}, "2024-01-02T00:00:00Z", promoted),
      make("d", "From a mission", ArtifactKind::Reference, {}, "2024-01-01T00:00:00Z", mission),
      make("e", "No source", ArtifactKind::Checklist, {}, "2024-01-02T00:00:00Z"),
  };
  struct Case {
    std::string query;
    std::uint8_t mode;
    std::vector<std::string> titles;
  };
  const std::vector<Case> cases = {
      // Newest first; the three equal times keep the file's order.
      {"", 0, {"Retrospective: old", "Manual guide", "Real pattern", "No source", "From a mission"}},
      // Records without a source read as manual ones.
      {"  MANUAL ", 0, {"Retrospective: old", "Manual guide", "No source"}},
      {"memory promotion m_1", 0, {"Real pattern"}},
      {"mission retrospective q_42", 0, {"From a mission"}},
      {"", 1, {"Retrospective: old", "From a mission"}},
      {"", 2, {"Real pattern"}},
      {"checklist", 0, {"No source"}},
  };
  for (const Case& c : cases) {
    s.filter = c.query;
    s.mode = c.mode;
    EXPECT_EQ(listed_titles(s), c.titles) << "query '" << c.query << "' mode " << int(c.mode);
  }
  s.filter.clear();
  s.mode = 0;
  s.kind_shown[static_cast<std::size_t>(ArtifactKind::Pattern)] = false;
  s.tag_filter = "retrospective";
  EXPECT_TRUE(listed_titles(s).empty());
  s.kind_shown.fill(true);
  EXPECT_EQ(listed_titles(s), std::vector<std::string>{"Retrospective: old"});
}

TEST(ArtifactFilter, ThirteenTagsShowTheFirstTwelveAndCountsComeFirst) {
  std::vector<Artifact> all;
  for (char c = 'm'; c >= 'a'; --c)
    all.push_back(make(std::string(1, c), "x", ArtifactKind::Guide, {std::string(1, c)}, ""));
  auto top = top_artifact_tags(all);
  ASSERT_EQ(top.size(), 12u);
  EXPECT_EQ(top.front().first, "a");
  EXPECT_EQ(top.back().first, "l");
  all.push_back(make("z2", "x", ArtifactKind::Guide, {"m"}, ""));
  top = top_artifact_tags(all);
  EXPECT_EQ(top.front(), (std::pair<std::string, std::uint32_t>{"m", 2}));
  EXPECT_EQ(top.back().first, "k");
}

TEST(ArtifactFilter, AccentsFollowTheKindAndRetrospectivesTakeTheirOwn) {
  EXPECT_EQ(artifact_accent(make("a", "x", ArtifactKind::Guide, {}, "")), rgb(0x5a, 0xd1, 0xe6));
  EXPECT_EQ(artifact_accent(make("a", "x", ArtifactKind::Checklist, {}, "")), rgb(0xd8, 0xa2, 0x00));
  EXPECT_EQ(artifact_accent(make("a", "Retrospective: y", ArtifactKind::Pattern, {"retrospective"}, "")),
            rgb(0xe8, 0x8a, 0x6f));
  EXPECT_EQ(artifact_accent(make("a", "y", ArtifactKind::Pattern, {}, "")), rgb(0xc6, 0x78, 0xdd));
}

}  // namespace
}  // namespace mossvane

namespace mossvane {
namespace {

TEST(ArtifactJobs, AnAnswerForAnotherWorkspaceIsDropped) {
  testing::TempDir first;
  testing::TempDir second;
  ArtifactsTabState state;
  testing::PanelTestJobs<ArtifactsTabState> jobs;
  state.show_form = true;
  state.form_title = "Kept title";
  create_artifact_from_form(state, jobs.jobs(), first.path());
  rebuild_artifact_index(state, jobs.jobs(), first.path());
  ASSERT_TRUE(state.creating_root && state.rebuilding_root);
  // A second click while the jobs run starts nothing more.
  create_artifact_from_form(state, jobs.jobs(), first.path());
  forget_artifact_jobs_of_other_roots(state, second.path());
  EXPECT_FALSE(state.creating_root);
  EXPECT_FALSE(state.rebuilding_root);
  std::size_t answers = 0;
  (void)testing::eventually([&] { return answers >= 2; }, [&] { answers += jobs.drain(state); });
  ASSERT_EQ(answers, 2u);
  // The first workspace got its artifact, but the form now shown is the
  // second workspace's: it stays open with its text, and no report lands.
  EXPECT_EQ(load_artifacts(first.path()).size(), 1u);
  EXPECT_TRUE(state.show_form);
  EXPECT_EQ(state.form_title, "Kept title");
  EXPECT_FALSE(state.status);
}

}  // namespace
}  // namespace mossvane
