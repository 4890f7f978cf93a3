// The draft modal's rules: the dependency text of a plan row and when
// Draft plan, Approve & Run and Re-draft are offered.
#include "board/campaign_draft_rules.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace mossvane {
namespace {

// Builds a mission with just the fields these rules read; the dependencies are zero-based indices
// into the draft's mission list.
CampaignDraftMission named(std::string name, std::vector<std::size_t> deps = {}) {
  CampaignDraftMission m;
  m.name = std::move(name);
  m.depends_on = std::move(deps);
  return m;
}

TEST(CampaignDraftRules, DependencyTextIsSortedAsTexts) {
  struct Case {
    std::vector<std::size_t> deps;
    std::string text;
  };
  // Reversed pairs of indices expect the same text, so the order in which dependencies were stored
  // must not show. Index 0 reads "#1", as the text counts from one.
  const Case cases[] = {
      {{}, ""},
      {{2, 0}, "after #1, #3"},
      {{0, 2}, "after #1, #3"},
      {{3, 10}, "after #11, #4"},  // as texts, #11 before #4
      {{10, 3}, "after #11, #4"},
      {{1}, "after #2"},
  };
  for (const Case& c : cases) EXPECT_EQ(draft_dependency_text(named("m", c.deps)), c.text);
}

TEST(CampaignDraftRules, ButtonsWaitForAnIdleAgentAndACompletePlan) {
  EXPECT_TRUE(draft_plan_enabled("Add a toggle", false));
  EXPECT_FALSE(draft_plan_enabled("Add a toggle", true));
  // Spaces, a newline and a tab are trimmed away, so this goal is as good as empty.
  EXPECT_FALSE(draft_plan_enabled(" \n\t ", false));
  EXPECT_TRUE(draft_redraft_enabled(false));
  EXPECT_FALSE(draft_redraft_enabled(true));

  // A draft that passes every check; each case below then spoils at most one condition, so a
  // failure points to a single rule.
  CampaignDraftState draft;
  draft.title = "Dark mode";
  draft.missions = {named("Add setting"), named("Apply theme", {0})};
  struct Case {
    const char* what;
    std::function<void(CampaignDraftState&)> change;
    bool busy;
    bool enabled;
  };
  const Case cases[] = {
      {"complete and idle", [](CampaignDraftState&) {}, false, true},
      {"busy", [](CampaignDraftState&) {}, true, false},
      {"blank title", [](CampaignDraftState& d) { d.title = "   "; }, false, false},
      {"no missions", [](CampaignDraftState& d) { d.missions.clear(); }, false, false},
      {"second mission unnamed", [](CampaignDraftState& d) { d.missions[1].name = " "; }, false, false},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so one case's change does not reach the next.
    CampaignDraftState d = draft;
    c.change(d);
    // The case's description is printed on failure, as the two booleans alone would not tell which
    // case it was.
    EXPECT_EQ(draft_approve_enabled(d, c.busy), c.enabled) << c.what;
  }
}

}  // namespace
}  // namespace mossvane
