/*
 * Checks how campaigns are stored, edited and driven: the exact JSON text of the campaign file,
 * how broken files are handled, which mission of a campaign comes next, and when work may continue
 * after a restart. Pure functions such as next_runnable_mission_of are fed values built in memory,
 * while the load, save and update calls work on files under a temporary directory made fresh in
 * each test that needs one. Two small builders supply the missions, and store_quests puts them on
 * disk for the calls that take a directory. Much of the checking is by tables, where neighbouring
 * rows differ in one detail to pin down a rule.
 */
#include "brain/campaign.hpp"

#include <gtest/gtest.h>

#include "brain/quest_store.hpp"
#include "stored_quests.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::store_quests;
using testing::TempDir;

// Ties the mission to campaign "c1", the id the directory-based tests ask for. A test that needs a
// mission of another campaign must overwrite campaign_id afterwards.
Quest campaign_mission(std::string id, QuestStatus status, std::vector<std::string> deps = {}) {
  Quest q;
  q.id = std::move(id);
  q.name = "Mission " + q.id;
  q.status = status;
  q.depends_on = std::move(deps);
  q.campaign_id = "c1";
  return q;
}

// Builds a mission whose log holds two blocked events with a checkpoint between them. The expected
// texts are those of the given summary, so a lookup that took the first blocked event would return
// "an older reason" and fail the table.
Quest blocked(std::string id, std::string summary, std::optional<std::string> next_action = std::nullopt) {
  Quest q = campaign_mission(std::move(id), QuestStatus::Blocked);
  q.event_log.push_back(MissionEvent{"t", "blocked", "an older reason", {}});
  q.event_log.push_back(MissionEvent{"t", "checkpoint", "later work", {}});
  q.event_log.push_back(MissionEvent{"t", "blocked", std::move(summary), {}});
  q.next_action = std::move(next_action);
  return q;
}

// Pins the file byte for byte, including key order and indentation. The bare campaign shows which
// unset fields are still written (planArtifact, reportArtifact and pausedReason as null) and which
// are left out: restartResumePending, approach and modelRoute.
TEST(CampaignFile, GoldenBytesWithTheOmissionRules) {
  Campaign bare;
  bare.id = "qst_1";
  bare.title = "T";
  Campaign full;
  full.id = "qst_2";
  // The quotes must come out escaped in the JSON, while the accented letter must stay as its own
  // bytes rather than turn into an escape sequence.
  full.title = "Ship \"uploads\" \u00e9";
  full.goal = "g";
  full.plan_artifact = "art_p";
  full.report_artifact = "art_r";
  full.status = CampaignState::ReadyForReview;
  full.auto_run = true;
  full.restart_resume_pending = true;
  full.approach = CampaignApproach::Isolated;
  full.paused_reason = "why";
  full.model_route = "codex:gpt-5";
  full.created_at = "2026-01-02T03:04:05.000Z";
  const std::string golden =
      "{\n"
      "  \"campaigns\": [\n"
      "    {\n"
      "      \"id\": \"qst_1\",\n"
      "      \"title\": \"T\",\n"
      "      \"goal\": \"\",\n"
      "      \"planArtifact\": null,\n"
      "      \"reportArtifact\": null,\n"
      "      \"status\": \"planning\",\n"
      "      \"autoRun\": false,\n"
      "      \"pausedReason\": null,\n"
      "      \"createdAt\": \"\"\n"
      "    },\n"
      "    {\n"
      "      \"id\": \"qst_2\",\n"
      "      \"title\": \"Ship \\\"uploads\\\" \u00e9\",\n"
      "      \"goal\": \"g\",\n"
      "      \"planArtifact\": \"art_p\",\n"
      "      \"reportArtifact\": \"art_r\",\n"
      "      \"status\": \"ready-for-review\",\n"
      "      \"autoRun\": true,\n"
      "      \"restartResumePending\": true,\n"
      "      \"approach\": \"isolated\",\n"
      "      \"pausedReason\": \"why\",\n"
      "      \"modelRoute\": \"codex:gpt-5\",\n"
      "      \"createdAt\": \"2026-01-02T03:04:05.000Z\"\n"
      "    }\n"
      "  ]\n"
      "}";
  EXPECT_EQ(write_campaigns_file({bare, full}), golden);
  // An empty list closes on the same line, with no line break between the brackets.
  EXPECT_EQ(write_campaigns_file({}), "{\n  \"campaigns\": []\n}");

  TempDir dir;
  // The saved bytes must equal the text from write_campaigns_file, and loading them must give back
  // equal campaigns in the same order, so omitted and null fields lose nothing.
  ASSERT_TRUE(save_campaigns(dir.path(), {bare, full}).has_value());
  EXPECT_EQ(dir.read(".mossvane/brain/campaigns.json"), golden);
  EXPECT_EQ(load_campaigns(dir.path()), (std::vector<Campaign>{bare, full}));
  // qst_2 is stored last but comes back first here, unlike in load_campaigns, which keeps file
  // order.
  EXPECT_EQ(load_campaigns_newest_first(dir.path()).front().id, "qst_2");
  EXPECT_EQ(find_campaign(dir.path(), "qst_2"), full);
  EXPECT_FALSE(find_campaign(dir.path(), "qst_").has_value());  // no prefix matching
}

// Reading is lenient about what is absent or unknown, but strict about what is present and wrong.
TEST(CampaignFile, ReadingRulesAndRejects) {
  // A record of only id and title reads with every default.
  auto minimal = parse_campaigns_file(R"({"campaigns":[{"id":"a","title":"t","extra":1}],"other":true})");
  ASSERT_TRUE(minimal.has_value());
  Campaign expected;
  expected.id = "a";
  expected.title = "t";
  EXPECT_EQ(*minimal, std::vector<Campaign>{expected});
  // An object without a campaigns key counts as an empty list, and white space around it is
  // accepted.
  EXPECT_TRUE(parse_campaigns_file("  {}\n")->empty());
  auto null_approach = parse_campaigns_file(R"({"campaigns":[{"id":"a","title":"t","approach":null}]})");
  ASSERT_TRUE(null_approach.has_value());
  // An explicit null means the same as a missing approach, unlike an unknown word, which is
  // rejected below.
  EXPECT_FALSE(null_approach->front().approach.has_value());

  // One bad record or stray character rejects the entire text; no partial list is returned.
  for (const char* bad : {
           R"({"campaigns":[{"id":"a"}]})",                                    // no title
           R"({"campaigns":[{"id":"a","title":"t","status":"Running"}]})",     // capitalised status
           R"({"campaigns":[{"id":"a","title":"t","title":"u"}]})",            // repeated key
           R"({"campaigns":[{"id":"a","title":"t","approach":"parallel"}]})",  // unknown approach
           R"({"campaigns":[{"id":"a","title":"t","autoRun":"yes"}]})",        // wrong type
           R"({"campaigns":[]} x)",                                            // trailing text
           R"({"campaigns":{}})",                                              // not a list
           R"({"campaigns":[],"campaigns":[]})",                               // repeated list
       }) {
    EXPECT_FALSE(parse_campaigns_file(bad).has_value()) << bad;
  }
}

// The plain load hides a parse failure behind an empty list, while the checked calls report it.
// Code that must tell "no campaigns" from "cannot read them" needs the checked form.
TEST(CampaignFile, AnUnreadableFileReadsAsNoneAndIsKeptAsideBeforeAWrite) {
  TempDir dir;
  const std::string broken = R"({"campaigns":[{"id":"a","title":"t","status":"Running"}]})";
  dir.write(".mossvane/brain/campaigns.json", broken);
  EXPECT_TRUE(load_campaigns(dir.path()).empty());
  EXPECT_FALSE(load_campaigns_checked(dir.path()).has_value());
  EXPECT_FALSE(campaign_store_readable(dir.path()).has_value());
  EXPECT_FALSE(has_unfinished_campaign(dir.path()));

  Campaign c;
  c.id = "b";
  c.title = "new";
  // An error from this save does not mean the data was lost: the new list is on disk, and the
  // error text names the copy of the old file. A caller that retries or gives up on any error
  // would misread it.
  Status saved = save_campaigns(dir.path(), {c});
  ASSERT_FALSE(saved.has_value());  // written, and the kept copy reported
  EXPECT_NE(saved.error().text().find("campaigns.json.bad"), std::string::npos) << saved.error().text();
  EXPECT_EQ(dir.read(".mossvane/brain/campaigns.json.bad"), broken);
  EXPECT_EQ(load_campaigns(dir.path()), std::vector<Campaign>{c});
  EXPECT_TRUE(campaign_store_readable(dir.path()).has_value());
  // The new campaign keeps its default planning status, which counts as unfinished.
  EXPECT_TRUE(has_unfinished_campaign(dir.path()));
}

TEST(CampaignFile, UpdateEditsOneCampaignAndWritesOnlyAChange) {
  TempDir dir;
  // Valid JSON, but on one line, unlike the writer's indented layout. Any rewrite, even of equal
  // data, would change the bytes and so be noticed.
  const std::string compact =
      R"({"campaigns":[{"id":"a","title":"A","status":"running","autoRun":false,"createdAt":""},)"
      R"({"id":"b","title":"B","status":"paused","autoRun":false,"createdAt":""}]})";
  dir.write(".mossvane/brain/campaigns.json", compact);

  // The edit runs but sets the title to the value it already has, so the call succeeds without
  // touching the file.
  EXPECT_TRUE(update_campaign(dir.path(), "b", [](Campaign& c) { c.title = "B"; }).has_value());
  EXPECT_EQ(dir.read(".mossvane/brain/campaigns.json"), compact);  // nothing changed, nothing written

  Status missing = update_campaign(dir.path(), "z", [](Campaign& c) { c.title = "Z"; });
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text(), kCampaignNotFound);

  // Only campaign b may change, and only in the edited field: a keeps auto_run off and b stays
  // paused.
  ASSERT_TRUE(update_campaign(dir.path(), "b", [](Campaign& c) { c.auto_run = true; }).has_value());
  const std::vector<Campaign> stored = load_campaigns(dir.path());
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_FALSE(stored[0].auto_run);
  EXPECT_TRUE(stored[1].auto_run);
  EXPECT_EQ(stored[1].status, CampaignState::Paused);

  dir.write(".mossvane/brain/campaigns.json", "{ not json");
  // An update needs the existing record, so it fails on an unreadable file and leaves it in place.
  // A save, by contrast, replaces such a file after keeping a copy.
  EXPECT_FALSE(update_campaign(dir.path(), "b", [](Campaign& c) { c.auto_run = false; }).has_value());
  EXPECT_EQ(dir.read(".mossvane/brain/campaigns.json"), "{ not json");  // an unreadable file stays
}

// Covers the choice of the next mission without touching the disk, since next_runnable_mission_of
// takes the missions directly.
TEST(NextRunnableMission, Table) {
  struct Row {
    // Printed when a check fails, to tell which row it was.
    const char* what;
    std::vector<Quest> missions;
    NextMission::Kind kind;
    std::string id;    // runnable or blocked mission
    std::string text;  // reason or message
  };
  // The stuck rows differ in who is waiting. With a failed and b active but dependent on a, the
  // text is kStuckOnAborted; with a failed and b completed, nobody waits on a and the text is
  // kStuckNothingRunnable. In the blocked rows a blank summary falls back to next_action, then to
  // a fixed text, and the chosen text keeps its outer spaces, as in " wait for CI".
  const std::vector<Row> rows = {
      {"no missions", {}, NextMission::Kind::NoMissions, "", ""},
      {"all done",
       {campaign_mission("a", QuestStatus::Completed), campaign_mission("b", QuestStatus::Completed)},
       NextMission::Kind::AllDone,
       "",
       ""},
      {"A active first",
       {campaign_mission("a", QuestStatus::Active), campaign_mission("b", QuestStatus::Active, {"a"})},
       NextMission::Kind::Runnable,
       "a",
       ""},
      {"A done, B next",
       {campaign_mission("a", QuestStatus::Completed), campaign_mission("b", QuestStatus::Active, {"a"})},
       NextMission::Kind::Runnable,
       "b",
       ""},
      {"dependency outside the campaign is ignored",
       {campaign_mission("b", QuestStatus::Active, {"elsewhere"})},
       NextMission::Kind::Runnable,
       "b",
       ""},
      {"A failed, B waits",
       {campaign_mission("a", QuestStatus::Failed), campaign_mission("b", QuestStatus::Active, {"a"})},
       NextMission::Kind::Stuck,
       "",
       kStuckOnAborted},
      {"only failed ones left",
       {campaign_mission("a", QuestStatus::Failed), campaign_mission("b", QuestStatus::Completed)},
       NextMission::Kind::Stuck,
       "",
       kStuckNothingRunnable},
      {"a cycle",
       {campaign_mission("a", QuestStatus::Active, {"b"}), campaign_mission("b", QuestStatus::Active, {"a"})},
       NextMission::Kind::Stuck,
       "",
       kStuckNothingRunnable},
      {"blank blocked reason without next action",
       {blocked("a", "  ")},
       NextMission::Kind::Blocked,
       "a",
       "mission is blocked"},
      {"blank blocked reason with next action",
       {blocked("a", "", std::string(" wait for CI"))},
       NextMission::Kind::Blocked,
       "a",
       " wait for CI"},
      {"the operator gate wins over an earlier blocker",
       {blocked("a", "tests are failing"), blocked("b", "Provider says: Not signed in")},
       NextMission::Kind::Blocked,
       "b",
       "Provider says: Not signed in"},
      {"no operator gate: the first blocked one",
       {blocked("a", "tests are failing "), blocked("b", "flaky build")},
       NextMission::Kind::Blocked,
       "a",
       "tests are failing "},
  };
  for (const Row& row : rows) {
    const NextMission next = next_runnable_mission_of(row.missions);
    EXPECT_EQ(next.kind, row.kind) << row.what;
    if (row.kind == NextMission::Kind::Runnable) {
      // The mission is optional, so it must be known to be set before its id is read.
      ASSERT_TRUE(next.mission.has_value()) << row.what;
      EXPECT_EQ(next.mission->id, row.id) << row.what;
    }
    if (row.kind == NextMission::Kind::Blocked) {
      EXPECT_EQ(next.mission_id, row.id) << row.what;
    }
    // Compared for all kinds, so runnable, done and empty results must leave the text empty.
    EXPECT_EQ(next.text, row.text) << row.what;
  }
}

TEST(NextRunnableMission, ReadsTheCampaignsMissionsFromTheQuestStore) {
  TempDir dir;
  Quest other = campaign_mission("x", QuestStatus::Active);
  other.campaign_id = "c2";
  // The mission of c2 sits between the two of c1, so the listing must filter by campaign and still
  // keep stored order: a, then b at index 1.
  store_quests(dir.path(), {campaign_mission("a", QuestStatus::Completed), other,
                            campaign_mission("b", QuestStatus::Active, {"a"})});
  const std::vector<Quest> listed = list_campaign_missions(dir.path(), "c1");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1].id, "b");
  const NextMission next = next_runnable_mission(dir.path(), "c1");
  ASSERT_EQ(next.kind, NextMission::Kind::Runnable);
  EXPECT_EQ(next.mission->id, "b");
  // "c" is only the start of "c1", so campaign ids must match in full.
  EXPECT_EQ(next_runnable_mission(dir.path(), "c").kind, NextMission::Kind::NoMissions);
}

// When several refusals apply, the text returned shows which check comes first, so reordering the
// checks would break these expectations.
TEST(RestartContinuation, TheFiveTextsInOrder) {
  TempDir dir;
  Campaign c;
  c.id = "c1";
  c.title = "t";
  c.auto_run = true;
  c.status = CampaignState::Running;
  Campaign first;
  first.id = "c0";
  first.title = "other";
  // Puts another campaign ahead of the one under test, so success yields the position of c1 in the
  // list, "1", and not merely zero. Errors come back as their text, so both outcomes compare as
  // strings.
  auto check = [&](const Campaign& campaign) {
    Result<std::size_t> r = check_restart_continuation(dir.path(), {first, campaign}, "c1");
    return r ? std::to_string(*r) : r.error().text();
  };
  EXPECT_EQ(check_restart_continuation(dir.path(), {first}, "c1").error().text(), "Campaign not found.");
  Campaign manual = c;
  // This campaign is both manual and paused; getting the agent-owned text proves that auto_run is
  // checked before the status.
  manual.auto_run = false;
  manual.status = CampaignState::Paused;
  EXPECT_EQ(check(manual), "Restart continuation requires an agent-owned campaign.");
  Campaign paused = c;
  paused.status = CampaignState::Paused;  // refused before the missions are looked at
  EXPECT_EQ(check(paused), "Restart continuation requires an active, non-paused campaign.");
  // No missions are stored yet, and that gives the same refusal as having only completed ones.
  EXPECT_EQ(check(c), "Restart continuation requires unfinished campaign work.");
  store_quests(dir.path(), {campaign_mission("a", QuestStatus::Completed)});
  EXPECT_EQ(check(c), "Restart continuation requires unfinished campaign work.");
  // The active mission a would be enough to continue, but one blocked mission beside it still
  // refuses.
  store_quests(dir.path(), {campaign_mission("a", QuestStatus::Active), blocked("b", "stuck")});
  EXPECT_EQ(check(c), "Restart continuation will not override a blocked mission.");
  // A failed mission does not refuse the way a blocked one does, as long as a is still active.
  store_quests(dir.path(),
               {campaign_mission("a", QuestStatus::Active), campaign_mission("b", QuestStatus::Failed)});
  EXPECT_EQ(check(c), "1");
  Campaign planning = c;
  // Planning passes as well as running, so "active" in the message is wider than the running
  // state.
  planning.status = CampaignState::Planning;
  EXPECT_EQ(check(planning), "1");
}

// Neighbouring rows mark the limits: a bare HTTP 403 is not a gate, but it becomes one next to a
// missing credential or an OAuth refresh. Likewise "model route" needs "unavailable" rather than
// "changed". Letter case does not matter.
TEST(OperatorGate, Phrases) {
  const std::vector<std::pair<std::string, bool>> rows = {
      {"Codex: NOT SIGNED IN", true},
      {"HTTP 401 from the provider", true},
      {"the key could not be validated", true},
      {"http 403 forbidden: missing credential", true},
      {"http 403 forbidden", false},
      {"OAuth token refresh failed with HTTP 403", true},
      {"model_not_found: gpt-9", true},
      {"Your account does not have access to the model", true},
      {"model route grok is unavailable", true},
      {"model route changed", false},
      {"This is a product decision", true},
      {"it would spend money on the cloud", true},
      {"asks to push to origin", true},
      {"would overwrite important files", true},
      {"tests are failing", false},
      {"cargo fmt complains", false},
      {"", false},
  };
  for (const auto& [reason, gate] : rows) {
    EXPECT_EQ(is_operator_gate_reason(reason), gate) << reason;
    // Both functions must give the same answer on these texts, so a phrase added to one alone can
    // break this table.
    EXPECT_EQ(classify_model_route_error(reason), gate) << reason;
  }
}

// Each state has two spellings: the stored one, which must survive a round trip through the
// parser, and a separate name that campaign_status_name returns.
TEST(CampaignState, NamesAndSpellings) {
  const std::vector<std::tuple<CampaignState, std::string, std::string>> rows = {
      {CampaignState::Planning, "planning", "Planning"},
      {CampaignState::Running, "running", "Running"},
      {CampaignState::Paused, "paused", "Paused"},
      {CampaignState::ReadyForReview, "ready-for-review", "ReadyForReview"},
      {CampaignState::Promoting, "promoting", "Promoting"},
      {CampaignState::Done, "done", "Done"},
      {CampaignState::Aborted, "aborted", "Aborted"}};
  for (const auto& [state, stored, name] : rows) {
    EXPECT_EQ(to_string(state), stored);
    EXPECT_EQ(parse_campaign_state(stored), state);
    EXPECT_EQ(campaign_status_name(state), name);
  }
  // Only the stored spelling parses, and letter case counts, so a name from campaign_status_name
  // must not be written to the file.
  EXPECT_FALSE(parse_campaign_state("ReadyForReview").has_value());
  EXPECT_EQ(parse_campaign_approach("serial"), CampaignApproach::Serial);
  EXPECT_FALSE(parse_campaign_approach("Serial").has_value());
}

}  // namespace
}  // namespace mossvane
