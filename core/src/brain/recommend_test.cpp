/*
 * Tests the recommender in three steps: the confidence verdict on hand-made scores, the keyword
 * tests that say whether a text needs the shell or editing, and whole rankings over rosters saved
 * in a temporary directory. The first two touch no files. The fixture tests save a roster first
 * and then rank through the overloads taking a root, or against inputs read once from it.
 */
#include "brain/recommend.hpp"

#include <gtest/gtest.h>

#include "roster/roster.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// The verdict tests tell agents apart by id alone, so the other fields keep their defaults.
Agent scored_agent(const std::string& id) {
  Agent a;
  a.id = id;
  return a;
}

TEST(PickRecommendation, ConfidenceTable) {
  struct Row {
    std::vector<float> scores;
    bool confident;
    float margin;
  };
  // The rows are a lone agent (confident although 0.05 is under the 0.12 floor), a lead of 0.02
  // that is under 0.04, a good lead spoiled by a best score of 0.11, a pair that passes both
  // tests, and four agents, of which only three may come back as candidates.
  for (const Row& row : std::vector<Row>{{{0.05f}, true, 0.05f},
                                         {{0.30f, 0.28f}, false, 0.02f},
                                         {{0.11f, 0.01f}, false, 0.10f},
                                         {{0.20f, 0.10f}, true, 0.10f},
                                         {{0.5f, 0.4f, 0.3f, 0.2f}, true, 0.1f}}) {
    std::vector<ScoredAgent> ranked;
    // The scores of a row are listed best first, as picking expects a ranked list and agt_0 must
    // win.
    for (std::size_t i = 0; i < row.scores.size(); ++i)
      ranked.push_back(ScoredAgent{scored_agent("agt_" + std::to_string(i)), row.scores[i]});
    auto pick = pick_agent_recommendation(ranked);
    ASSERT_TRUE(pick.has_value());
    EXPECT_EQ(pick->confident, row.confident) << row.scores[0];
    // Float subtraction such as 0.30f - 0.28f does not give exactly 0.02f, hence the tolerance.
    EXPECT_NEAR(pick->margin, row.margin, 1e-6);
    EXPECT_EQ(pick->agent.id, "agt_0");
    EXPECT_EQ(pick->candidates.size(), std::min<std::size_t>(3, row.scores.size()));
  }
  EXPECT_FALSE(pick_agent_recommendation({}).has_value());
}

TEST(MissionNeeds, KeywordsAreSubstrings) {
  // The capitals show the lower-casing; "fix" asks for editing and "build" for the shell.
  EXPECT_EQ(classify_mission_needs("Fix and BUILD it"), (MissionNeeds{true, true}));
  EXPECT_EQ(classify_mission_needs("review the stage"), (MissionNeeds{true, false}));  // "tag"
  EXPECT_EQ(classify_mission_needs("read the makefile"), (MissionNeeds{true, false}));
  EXPECT_EQ(classify_mission_needs("explain the design"), (MissionNeeds{false, false}));
  EXPECT_EQ(classify_mission_needs("git status"), (MissionNeeds{true, false}));
  // "git status" matches and this does not, so the bare letters "git" cannot be a keyword.
  EXPECT_EQ(classify_mission_needs("gitk"), (MissionNeeds{false, false}));
  // A chat prompt that names a command to run needs the shell.
  EXPECT_EQ(classify_mission_needs("Run ls and tell me what is there"), (MissionNeeds{true, false}));
  EXPECT_EQ(classify_mission_needs("please execute ./setup.sh"), (MissionNeeds{true, false}));
  EXPECT_EQ(classify_mission_needs("use bash to count the files"), (MissionNeeds{true, false}));
  // "runner" contains "run", so a bare "run" cannot be a keyword either, though "Run ls" has to
  // match.
  EXPECT_EQ(classify_mission_needs("how does the runner work"), (MissionNeeds{false, false}));
}

class Recommend : public ::testing::Test {
 protected:
  fs::path root() const { return tmp_.path(); }
  // ASSERT_TRUE leaves only this helper: after a failed save the test is marked failed but still
  // runs on.
  void roster(const std::vector<Agent>& agents) { ASSERT_TRUE(save_agent_roster(root(), agents)); }
  testing::TempDir tmp_;
};

TEST_F(Recommend, EmptyAndSingleRosters) {
  // No roster has been saved at this point.
  EXPECT_FALSE(rank_agents_for_mission(root(), "anything").has_value());
  EXPECT_FALSE(recommend_campaign_agent(root(), "anything").has_value());
  roster({new_agent("Solo", AgentClass::Scribe, {})});
  // Nonsense words make a poor match, so the confidence must come from being the only agent and
  // not from the score.
  auto pick = rank_agents_for_mission(root(), "zzz qqq");
  ASSERT_TRUE(pick.has_value());
  EXPECT_TRUE(pick->confident);
  EXPECT_FLOAT_EQ(pick->margin, pick->score);
  EXPECT_EQ(pick->candidates.size(), 1u);
}

TEST_F(Recommend, ExpertiseDecidesAndPostureFilters) {
  Agent docs = new_agent("Docs", AgentClass::Scribe, {});
  // Docs shares the word "parser" with the text below, but Reader shares all three words and has
  // to come out ahead.
  docs.expertise = "documentation writing release notes changelog parser";
  Agent reader = new_agent("Reader", AgentClass::Scout, {});
  // "fix build" makes Reader a still better match for the second text, so that only its posture
  // can keep it from winning there.
  reader.expertise = "parser grammar tokens fix build";
  reader.posture_override = ToolPosture::ReadOnly;
  Agent coder = new_agent("Coder", AgentClass::Engineer, {});
  coder.expertise = "databases";
  coder.posture_override = ToolPosture::Full;
  roster({docs, reader, coder});

  const auto ranked = score_agents_for_text(root(), "parser grammar tokens");
  ASSERT_EQ(ranked.size(), 3u);
  EXPECT_EQ(ranked[0].agent.display_name, "Reader");
  EXPECT_GE(ranked[0].score, ranked[1].score);

  // Reading only: the read-only agent may take it.
  EXPECT_EQ(rank_agents_for_mission(root(), "parser grammar tokens")->agent.display_name, "Reader");
  // A fix that needs a build passes the read-only agent over.
  auto fix = rank_agents_for_mission(root(), "fix and build the parser grammar tokens");
  ASSERT_TRUE(fix.has_value());
  EXPECT_NE(fix->agent.display_name, "Reader");
  // The agent passed over must be missing among the runners-up as well, not only from first place.
  for (const ScoredAgent& c : fix->candidates) EXPECT_NE(c.agent.display_name, "Reader");
  // A campaign mission goes to an agent that can edit and run commands.
  auto campaign = recommend_campaign_agent(root(), "parser grammar tokens");
  // The text names neither an edit nor a command, and the plain ranking above gave it to Reader.
  // The demand for both comes from the campaign call itself.
  ASSERT_TRUE(campaign.has_value());
  EXPECT_NE(campaign->agent.display_name, "Reader");
}

// The team a fresh workspace starts with: whatever the prompt asks for, the
// agent chosen may do it, and one that only reads still goes to whoever
// fits best.
TEST_F(Recommend, TheDefaultTeamGivesEachPromptAnAgentWhosePostureAdmitsIt) {
  ASSERT_TRUE(ensure_default_roster(root()));
  const RankingInputs inputs = read_ranking_inputs(root());
  ASSERT_GE(inputs.agents.size(), 2u);
  struct Row {
    std::string_view prompt;
    bool shell;
    bool edit;
  };
  for (const Row& row : std::vector<Row>{
           {"Run echo hello in the shell and show me the output", true, false},
           {"Run ls and tell me what files are here", true, false},
           {"Please execute the test script", true, false},
           {"Investigate how the code reads its settings", false, false},
           {"Fix the typo in README.md", false, true},
           {"Fix the failing build", true, true},
       }) {
    // The posture checks below use the row's own flags, so the classifier has to agree with them.
    EXPECT_EQ(classify_mission_needs(row.prompt), (MissionNeeds{row.shell, row.edit})) << row.prompt;
    const std::optional<AgentRecommendation> pick = rank_agents_for_mission(inputs, row.prompt);
    ASSERT_TRUE(pick.has_value()) << row.prompt;
    ToolPosture posture = ToolPosture::Full;
    for (const RankingAgent& a : inputs.agents) {
      if (a.agent.id == pick->agent.id) posture = a.posture;
    }
    EXPECT_TRUE(posture_allows_bash_or_edit(row.shell, row.edit, posture))
        << row.prompt << " went to " << pick->agent.display_name;
    // The runners-up are offered as alternatives, so each must admit the work just as the winner
    // does.
    for (const ScoredAgent& c : pick->candidates) {
      for (const RankingAgent& a : inputs.agents) {
        if (a.agent.id != c.agent.id) continue;
        EXPECT_TRUE(posture_allows_bash_or_edit(row.shell, row.edit, a.posture))
            << row.prompt << " offered " << c.agent.display_name;
      }
    }
  }
}

// The posture filter counts only while it leaves somebody: here the one agent is read-only and the
// text needs both shell and edit, yet Reader is still returned.
TEST_F(Recommend, WithNoAllowedAgentTheBestOfAllIsRecommended) {
  Agent reader = new_agent("Reader", AgentClass::Scout, {"parsing"});
  reader.expertise = "parser";
  reader.posture_override = ToolPosture::ReadOnly;
  roster({reader});
  auto pick = rank_agents_for_mission(root(), "fix and build the parser");
  ASSERT_TRUE(pick.has_value());
  EXPECT_EQ(pick->agent.display_name, "Reader");
}

TEST_F(Recommend, EqualScoresKeepRosterOrderAndBlankExpertiseUsesTheClassDefault) {
  Agent first = new_agent("First", AgentClass::Engineer, {});
  Agent second = new_agent("Second", AgentClass::Engineer, {});
  // Blanks instead of an empty string, so the expertise must be trimmed before it is judged
  // missing.
  first.expertise = "   ";
  second.expertise = "   ";
  roster({first, second});
  // Both agents have the same class and expertise and the text is only filler words, so the scores
  // tie and roster order alone puts First ahead.
  const auto ranked = score_agents_for_text(root(), "the and of");
  ASSERT_EQ(ranked.size(), 2u);
  EXPECT_EQ(ranked[0].agent.display_name, "First");
  EXPECT_FLOAT_EQ(ranked[0].score, ranked[1].score);
  // Scored on the class's default expertise rather than on nothing.
  const auto on_default =
      score_agents_for_text(root(), builtin_class_info(AgentClass::Engineer).default_expertise);
  // The text is the class's default expertise itself, so an agent scored on that default matches
  // it closely, while one scored on blanks would share no words with it.
  EXPECT_GT(on_default[0].score, 0.3f);
}

}  // namespace
}  // namespace mossvane
