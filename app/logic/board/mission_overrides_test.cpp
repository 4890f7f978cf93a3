// The overrides block and the route picker's rows, from boards shaped like
// a real workspace: a route of only spaces inherits (from the campaign,
// the agent or the app), a saved route no longer offered shows as
// unavailable and stays, a deleted campaign says so, the reset buttons
// appear only for a real override, "Auto" differs from inheriting, and the
// choices group by provider and store their route texts.
#include "board/mission_overrides.hpp"

#include <gtest/gtest.h>

#include "board/mission_effort.hpp"
#include "providers/model_routes.hpp"
#include "roster/roster.hpp"

namespace mossvane {
namespace {

// Two options share a provider and two providers have one option each, which covers both a group
// of several rows and a change of heading.
const std::vector<ModelOption> kOptions = {
    {"grok", "Grok", "grok-4", true},
    {"grok", "Grok", "grok-4-fast", true},
    {"codex", "Codex", "gpt-5", true},
    {"acc_team", "Team OpenRouter", "anthropic/claude-sonnet", false},
};

// The mission is not placed on any board. The model reads the mission it is given, so a test can
// change this copy and ask again without storing it.
Quest mission_in(std::optional<std::string> campaign) {
  Quest q;
  q.id = "qst_4e1b7d90-1c2a-4f3e-8b5d-0a9c6e2f7b14";
  q.name = "Fix login";
  q.created_at = "2026-03-02T09:15:00.000Z";
  q.campaign_id = std::move(campaign);
  return q;
}

// A board with one running campaign and one agent. The agent's initializer has run before the
// constructor body, so its id can already serve as the roster key there. The goal is padded with
// spaces to show that it gets trimmed.
struct Board {
  BoardState state;
  Agent agent = new_agent("Forge", AgentClass::Engineer, {});
  Board() {
    Campaign c;
    c.id = "cmp_51a0c3d2-7e4b-4f1a-9c8d-2b6e0f3a9d57";
    c.title = "Auth hardening";
    c.goal = "  Make sign-in safe against guessing.  ";
    c.status = CampaignState::Running;
    c.created_at = "2026-03-01T09:00:00.000Z";
    state.campaigns = {c};
    state.roster[agent.id] = agent;
    state.model_options = kOptions;
  }
  Campaign& campaign() { return state.campaigns[0]; }
};

TEST(MissionOverrides, ARouteOfOnlySpacesInheritsFromCampaignAgentOrApp) {
  Board b;
  Quest q = mission_in(b.campaign().id);
  // Not empty, so a check for a missing value alone would take it for a real override.
  q.model_route = "   ";
  q.assigned_agent = b.agent.id;
  b.campaign().model_route = "codex:gpt-5";
  // Changes the roster's entry; the `agent` member is a separate copy and serves here only for its
  // id.
  b.state.roster[b.agent.id].model = "grok:grok-4";

  MissionOverridesModel m = mission_overrides_model(b.state, q);
  EXPECT_EQ(route_picker_closed_text(q.model_route, m.route_inherit), "Inherit campaign / agent / app");
  EXPECT_FALSE(m.route_reset) << "a blank route is no override";
  // Campaign and agent both have a route at this point, so this also shows that the campaign comes
  // before the agent.
  EXPECT_EQ(m.route_effective, "effective: Codex \xC2\xB7 gpt-5 \xC2\xB7 campaign");
  const std::vector<RoutePickerEntry> entries =
      route_picker_entries(q.model_route, m.route_inherit, kOptions);
  EXPECT_TRUE(entries[0].selected) << "inherit is the current choice";

  // The sources are removed one at a time, so each result shows the next one in line: campaign,
  // then agent, then app.
  b.campaign().model_route.reset();
  m = mission_overrides_model(b.state, q);
  EXPECT_EQ(m.route_effective, "effective: Grok \xC2\xB7 grok-4 \xC2\xB7 agent");

  b.state.roster[b.agent.id].model.reset();
  m = mission_overrides_model(b.state, q);
  EXPECT_EQ(m.route_effective, "effective: app selection \xC2\xB7 app");

  // The mission's own route wins over both, and offers the reset.
  q.model_route = "grok:grok-4-fast";
  // Put back so that the mission's route has a rival to win against.
  b.campaign().model_route = "codex:gpt-5";
  m = mission_overrides_model(b.state, q);
  EXPECT_EQ(m.route_effective, "effective: Grok \xC2\xB7 grok-4-fast \xC2\xB7 mission");
  EXPECT_TRUE(m.route_reset);
  EXPECT_EQ(m.route_reset_hover, "Clear this mission overlay so it inherits campaign, then agent, then app.");
}

TEST(MissionOverrides, AStandaloneMissionInheritsFromTheAgentOnTheRosterOnly) {
  Board b;
  Quest q = mission_in(std::nullopt);
  // The id leads to no roster entry, so there is no agent route to inherit and the result falls
  // through to the app.
  q.assigned_agent = "agt_not_on_roster";
  MissionOverridesModel m = mission_overrides_model(b.state, q);
  EXPECT_EQ(m.campaign.kind, DetailCampaignKind::Standalone);
  EXPECT_EQ(m.route_inherit, "Inherit assigned agent / app");
  EXPECT_EQ(m.route_reset_hover,
            "Clear this mission overlay so it inherits the assigned agent, then the app.");
  EXPECT_EQ(m.route_effective, "effective: app selection \xC2\xB7 app");
}

TEST(MissionOverrides, ASavedRouteNoLongerOfferedShowsAsUnavailableAndStays) {
  // The provider is still offered but this model is not, so the row has to come from comparing
  // whole routes, not providers.
  const std::optional<std::string> saved = "grok:grok-3-retired";
  const std::vector<RoutePickerEntry> entries =
      route_picker_entries(saved, "Inherit campaign / agent / app", kOptions);
  ASSERT_GE(entries.size(), 3u);
  EXPECT_EQ(entries[0].kind, RouteEntryKind::Inherit);
  // Inherit must not look chosen here, as a route is still stored.
  EXPECT_FALSE(entries[0].selected);
  EXPECT_EQ(entries[1].kind, RouteEntryKind::Separator);
  EXPECT_EQ(entries[2].kind, RouteEntryKind::Unavailable);
  EXPECT_EQ(entries[2].text, "Saved route unavailable: Grok \xC2\xB7 grok-3-retired");
  EXPECT_FALSE(route_entry_choice(entries[2])) << "the line cannot be chosen";
  // No row is marked, neither inherit nor an option: choosing any of them would change what is
  // stored.
  for (const RoutePickerEntry& e : entries) EXPECT_FALSE(e.selected) << e.text;
  EXPECT_EQ(route_picker_closed_text(saved, "Inherit"), "Grok \xC2\xB7 grok-3-retired");

  // An offered route: no unavailable line, its option selected.
  const std::vector<RoutePickerEntry> offered = route_picker_entries("  codex:gpt-5 ", "Inherit", kOptions);
  // Counted over all rows, so a second selected row, such as inherit, would fail the check at the
  // end.
  int selected = 0;
  for (const RoutePickerEntry& e : offered) {
    EXPECT_NE(e.kind, RouteEntryKind::Unavailable);
    if (e.selected) {
      ++selected;
      EXPECT_EQ(e.text, "gpt-5");
    }
  }
  // The padded route matched its option only because it was trimmed before the comparison.
  EXPECT_EQ(selected, 1);
}

TEST(MissionOverrides, ChoicesGroupByProviderAndStoreTheirRouteTexts) {
  const std::vector<RoutePickerEntry> entries = route_picker_entries(std::nullopt, "Inherit", kOptions);
  // Flattens the rows into one list of texts, with "-" for a separator and brackets for a heading,
  // so that order and grouping are compared in one go.
  std::vector<std::string> shape;
  for (const RoutePickerEntry& e : entries) {
    switch (e.kind) {
      case RouteEntryKind::Separator:
        shape.push_back("-");
        break;
      case RouteEntryKind::Heading:
        shape.push_back("[" + e.text + "]");
        break;
      default:
        shape.push_back(e.text);
    }
  }
  EXPECT_EQ(shape,
            (std::vector<std::string>{"Inherit", "-", "[Grok]", "grok-4", "grok-4-fast", "-", "[Codex]",
                                      "gpt-5", "-", "[Team OpenRouter]", "anthropic/claude-sonnet"}));
  // The expected value is an outer optional holding an empty one. A plain nullopt would stand for
  // "cannot be chosen" and would not equal it.
  EXPECT_EQ(route_entry_choice(entries[0]),
            std::optional<std::optional<std::string>>(std::optional<std::string>()));
  // Index 3 is the first option, after inherit, a separator and the Grok heading. Its row shows
  // "grok-4" while the choice stores the provider as well.
  EXPECT_EQ(route_entry_choice(entries[3]), std::optional<std::optional<std::string>>("grok:grok-4"));
  // Index 10 is the last row; the model's own name contains a slash, and the expected text comes
  // from the function that builds option routes.
  EXPECT_EQ(route_entry_choice(entries[10]),
            std::optional<std::optional<std::string>>(model_option_route(kOptions[3])));
  EXPECT_FALSE(route_entry_choice(entries[2])) << "a heading cannot be chosen";
}

TEST(MissionOverrides, ADeletedCampaignIsNamedMissing) {
  Board b;
  // The board has a campaign, but not under this id.
  Quest q = mission_in("cmp_deleted_since");
  const MissionOverridesModel m = mission_overrides_model(b.state, q);
  EXPECT_EQ(m.campaign.kind, DetailCampaignKind::Missing);
  // The short id is the first ten characters of the full one, which stays available beside it.
  EXPECT_EQ(m.campaign.short_id, "cmp_delete");
  EXPECT_EQ(m.campaign.id, "cmp_deleted_since");
  EXPECT_FALSE(m.campaign.goal);
  // The inherit text depends on the mission naming a campaign, not on that campaign being found.
  EXPECT_EQ(m.route_inherit, "Inherit campaign / agent / app");
}

TEST(MissionOverrides, AFoundCampaignShowsItsStateCountsAndGoal) {
  Board b;
  Quest q = mission_in(b.campaign().id);
  // Both are copies of q, so they carry the same campaign id and count towards it.
  Quest done = q, blocked = q;
  done.id = "qst_done";
  done.status = QuestStatus::Completed;
  blocked.id = "qst_blocked";
  blocked.status = QuestStatus::Blocked;
  b.state.missions = {q, done, blocked};
  MissionOverridesModel m = mission_overrides_model(b.state, q);
  EXPECT_EQ(m.campaign.kind, DetailCampaignKind::Found);
  EXPECT_EQ(m.campaign.title, "Auth hardening");
  // The stored state is Running, yet the chip says "ready" because none of the missions is live.
  EXPECT_EQ(m.campaign.status, "ready");
  // Three missions in total: q itself, the completed one and the blocked one.
  EXPECT_EQ(m.campaign.counts, "1/3, 1 blocked");
  EXPECT_EQ(m.campaign.goal, "Make sign-in safe against guessing.");
  EXPECT_EQ(m.campaign.short_id, "cmp_51a0c3");

  b.state.live_mission_ids = {q.id};
  // The blocked mission is dropped too, so the counts lose their second part and read "1/2".
  b.state.missions = {q, done};
  m = mission_overrides_model(b.state, q);
  EXPECT_EQ(m.campaign.status, "running") << "an agent drives one of its missions";
  EXPECT_EQ(m.campaign.counts, "1/2");
}

TEST(MissionOverrides, TimesShowLocallyOrAsStored) {
  const DetailTime parsed = detail_time("2026-03-02T09:15:00.000Z");
  EXPECT_EQ(parsed.hover, "2026-03-02T09:15:00.000Z");
  // Only the length is checked, because the local hour depends on the time zone of the machine:
  // ten characters of date, a space and five of time.
  EXPECT_EQ(parsed.text.size(), 16u) << parsed.text;  // "%Y-%m-%d %H:%M"
  EXPECT_EQ(detail_time("last tuesday").text, "last tuesday");
  EXPECT_FALSE(detail_time("last tuesday").hover);
  EXPECT_EQ(detail_time("  ").text, "not recorded");

  Board b;
  Quest q = mission_in(std::nullopt);
  // A blank completion time counts as not completed, unlike a blank creation time, which reads
  // "not recorded".
  q.completed_at = " ";
  EXPECT_FALSE(mission_overrides_model(b.state, q).completed);
  q.completed_at = "2026-03-03T10:00:00.000Z";
  EXPECT_TRUE(mission_overrides_model(b.state, q).completed);
}

TEST(MissionOverrides, AutoIsStoredWhileInheritStoresNothing) {
  Board b;
  Quest q = mission_in(std::nullopt);
  MissionOverridesModel m = mission_overrides_model(b.state, q);
  EXPECT_EQ(m.effort_value, kEffortInherit);
  EXPECT_FALSE(m.effort_reset);
  EXPECT_EQ(m.effort_effective, "effective: inherits app Run Settings");

  EXPECT_FALSE(mission_effort_choice(kEffortNotPicked)) << "nothing picked: no change";
  // Here in_place builds an outer optional that holds an empty effort. Passing nullopt would give
  // an empty outer one, which is the "nothing picked" result checked just above.
  EXPECT_EQ(mission_effort_choice(kEffortInherit),
            std::optional<std::optional<ReasoningEffort>>(std::in_place));
  EXPECT_EQ(mission_effort_choice(0), std::optional<std::optional<ReasoningEffort>>(ReasoningEffort::Auto));
  EXPECT_EQ(mission_effort_choice(6), std::optional<std::optional<ReasoningEffort>>(ReasoningEffort::XHigh));

  // Auto has the value 0 but is a stored choice, so it must not be taken for "not set": the reset
  // is offered and the source is the mission.
  q.reasoning_effort = ReasoningEffort::Auto;
  m = mission_overrides_model(b.state, q);
  EXPECT_EQ(m.effort_value, 0);
  EXPECT_TRUE(m.effort_reset);
  EXPECT_EQ(m.effort_effective, "effective: Auto \xC2\xB7 mission");
  q.reasoning_effort = ReasoningEffort::Low;
  // The enumerator is Low while the text shown is "Light", so the label has to come from the table
  // and not from the name.
  EXPECT_EQ(mission_overrides_model(b.state, q).effort_effective, "effective: Light \xC2\xB7 mission");
}

}  // namespace
}  // namespace mossvane
