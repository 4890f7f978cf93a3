/*
 * Exercises campaign drafts from validation to stored missions, mostly by comparing exact texts
 * and whole values. The early tests call the parser and the command inference without touching a
 * store. The later ones create a campaign in a temporary folder, then read its missions back
 * through the mission and quest store functions, so they check what was saved as well as what was
 * returned. Dependencies are zero-based positions in the draft, while the messages number missions
 * from one.
 */
#include "brain/campaign_draft.hpp"

#include <gtest/gtest.h>

#include "brain/campaign_advance.hpp"
#include "brain/mission_checks.hpp"
#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Builds a mission from the few parts a test cares about. The defaults leave it without
// dependencies, verify command or description, so a test passing just a name also covers the unset
// case.
CampaignDraftMission drafted(std::string name, std::vector<std::size_t> deps = {},
                             std::optional<std::string> verify = std::nullopt, std::string description = "") {
  CampaignDraftMission m;
  m.name = std::move(name);
  m.description = std::move(description);
  m.depends_on = std::move(deps);
  m.verify_command = std::move(verify);
  return m;
}

// Folds the parse result into one string, so a valid draft and a refused one can be compared the
// same way: "ok" or the full error text. Without a root, no file can supply a verify command.
std::string failure(std::vector<CampaignDraftMission> missions, std::optional<fs::path> root = std::nullopt) {
  Result<CampaignDraft> draft = parse_campaign_draft("goal", std::move(missions), root);
  return draft ? "ok" : draft.error().text();
}

TEST(CampaignDraftValidation, TextsInOrder) {
  EXPECT_EQ(failure({}), "CampaignDraft: 'missions' must be a non-empty array.");
  // The name of mission #1 is checked before the later mission's range.
  EXPECT_EQ(failure({drafted("   "), drafted("B", {7})}), "CampaignDraft: mission #1 has no name.");
  // Three missions occupy positions 0 to 2, so 3 is the first one out of range. The message names
  // the mission as #2, counted from one, but prints the dependency exactly as given.
  EXPECT_EQ(failure({drafted("A", {}, "true"), drafted("B", {3}, "true"), drafted("C", {}, "true")}),
            "CampaignDraft: mission #2 depends_on index 3 is out of range for 3 missions.");
  // B waits for position 2, which is C, a later mission. Forward references are valid as long as
  // they form no cycle.
  EXPECT_EQ(failure({drafted("A", {}, "true"), drafted("B", {2}, "true"), drafted("C", {}, "true")}), "ok");
  EXPECT_EQ(failure({drafted("A", {0}, "true")}), "CampaignDraft: dependency cycle detected: #1 A -> #1 A.");
  EXPECT_EQ(failure({drafted("A", {1}, "true"), drafted("B", {0}, "true")}),
            "CampaignDraft: dependency cycle detected: #1 A -> #2 B -> #1 A.");
  // A takes no part in the loop, so the reported path begins at #2, the first mission on the
  // cycle, and not at #1 where the list starts.
  EXPECT_EQ(failure({drafted("A", {}, "true"), drafted("B", {2}, "true"), drafted("C", {1}, "true")}),
            "CampaignDraft: dependency cycle detected: #2 B -> #3 C -> #2 B.");
  // A verify command of spaces counts as none. The wording marks the mission as code work but
  // names no tool, and there is no root to look in, so inference has nothing to offer.
  EXPECT_EQ(
      failure({drafted("Fix the parser", {}, "   ")}),
      "CampaignDraft: mission #1 (\"Fix the parser\") looks like code work but has no verify_command and "
      "none could be inferred. Pass an executable gate for THIS repo (e.g. cargo test, npm test, pytest, "
      "bash scripts/ci.sh --quick) \u2014 never empty-skip.");
}

TEST(CampaignDraftValidation, InferenceFromFilesAndWords) {
  TempDir dir;
  const CampaignDraftMission fix = drafted("Fix the upload bug");
  auto inferred = [&](const CampaignDraftMission& m, std::optional<fs::path> root) {
    return infer_verify_command(m, root).value_or("(none)");
  };
  // Files pile up in the same folder from here on, so each later expectation also shows that the
  // newly written file outranks those already there.
  EXPECT_EQ(inferred(fix, dir.path()), "(none)");
  dir.write("Makefile", "check:\n");
  EXPECT_EQ(inferred(fix, dir.path()), "make check");
  dir.write("pytest.ini", "");
  EXPECT_EQ(inferred(fix, dir.path()), "pytest");
  dir.write("package.json", "{}");
  // Written together with package.json, so the next expectation covers Cargo.toml winning over
  // both package.json and pytest.ini.
  dir.write("Cargo.toml", "");
  EXPECT_EQ(inferred(fix, dir.path()), "cargo test");
  dir.write("scripts/ci.sh", "");
  EXPECT_EQ(inferred(fix, dir.path()), "bash scripts/ci.sh --quick");
  fs::create_directories(dir.path() / "empty" / "Cargo.toml");  // a folder does not count
  EXPECT_EQ(inferred(fix, dir.path() / "empty"), "(none)");

  EXPECT_EQ(inferred(drafted("Test", {}, {}, "the python tool"), std::nullopt), "pytest");
  // With two tool words in one description, node is preferred although python is there too.
  EXPECT_EQ(inferred(drafted("Test", {}, {}, "node and python"), std::nullopt), "npm test");
  EXPECT_EQ(inferred(drafted("Build the crate"), std::nullopt), "cargo test");
  EXPECT_EQ(inferred(drafted("Patch ci.sh"), std::nullopt), "bash scripts/ci.sh --quick");

  // The remarks: an inferred command, and a documentation mission without one.
  Result<CampaignDraft> draft = parse_campaign_draft(
      "  ship it  ", {drafted("Fix the upload bug"), drafted("Write the guide", {0}, " ")}, dir.path());
  // The folder still holds scripts/ci.sh from the steps above, which is why the first mission gets
  // that command.
  ASSERT_TRUE(draft.has_value()) << draft.error().text();
  EXPECT_EQ(draft->goal, "ship it");
  EXPECT_EQ(draft->missions[0].verify_command, "bash scripts/ci.sh --quick");
  EXPECT_FALSE(draft->missions[1].verify_command.has_value());  // blank dropped
  const std::vector<std::string> notes = {
      "Mission #1 (\"Fix the upload bug\") had no verify_command; inferred `bash scripts/ci.sh --quick` for "
      "this code mission (never empty-skip).",
      "Mission #2 (\"Write the guide\") has no verify_command; add an executable gate before auto-running if "
      "the work becomes code."};
  // The draft's list gathers the remarks in mission order, and each mission also carries its own,
  // as the two checks after this one show.
  EXPECT_EQ(draft->notes, notes);
  EXPECT_EQ(draft->missions[0].notes, std::vector<std::string>{notes[0]});
  EXPECT_EQ(draft->missions[1].notes, std::vector<std::string>{notes[1]});
}

TEST(CampaignDraftDocument, WrittenCamelCaseAndReadBackByBothReaders) {
  CampaignDraft draft;
  draft.goal = "g";
  CampaignDraftMission m = drafted("A", {}, "make check", "d");
  m.model_route = "codex:gpt-5";
  m.model_rationale = "unknown quality, speed and cost";
  m.reasoning_effort = ReasoningEffort::High;
  m.notes = {"n"};
  // B leaves its verify command and model route unset, which the text checks below depend on: the
  // first is written as null, the second is left out altogether.
  draft.missions = {m, drafted("B", {0})};
  draft.notes = {"top"};
  const std::string text = campaign_draft_json_text(draft);
  EXPECT_NE(text.find("\n  \"missions\": [\n    {\n      \"name\": \"A\",\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"verifyCommand\": null"), std::string::npos);
  EXPECT_EQ(text.find("modelRoute\": null"), std::string::npos);
  Result<CampaignDraft> back = parse_campaign_draft_document(text);
  ASSERT_TRUE(back.has_value()) << back.error().text();
  // Compares every field through the defaulted equality, so a field added to the draft but not to
  // the writer or reader fails here once a test value is set for it.
  EXPECT_EQ(*back, draft);
  // The tools' lenient argument reader takes the document's missions too.
  const Json doc = Json::parse(text);
  Result<CampaignDraftMission> lenient = read_campaign_draft_mission("CampaignPlan", doc["missions"][0]);
  ASSERT_TRUE(lenient.has_value());
  CampaignDraftMission without_notes = m;  // notes are the document's, not the tools' arguments
  without_notes.notes.clear();
  EXPECT_EQ(*lenient, without_notes);

  // Three refusals in turn: no missions key, a key repeated within one mission, and a mission
  // without a name.
  EXPECT_FALSE(parse_campaign_draft_document(R"({"goal":"g"})").has_value());
  EXPECT_FALSE(parse_campaign_draft_document(R"({"missions":[{"name":"a","name":"b"}]})").has_value());
  EXPECT_FALSE(parse_campaign_draft_document(R"({"missions":[{"description":"x"}]})").has_value());
  auto nulls = parse_campaign_draft_document(
      R"({"missions":[{"name":"a","modelRoute":null,"reasoningEffort":null,"verifyCommand":null,"x":1}]})");
  ASSERT_TRUE(nulls.has_value());
  // Explicit nulls and the unknown key x must leave no trace, so the mission equals one built from
  // its name alone.
  EXPECT_EQ(nulls->missions.front(), drafted("a"));
}

TEST(CreateCampaignFromDraft, StartOffLeavesPlanningAndUnclaimed) {
  TempDir dir;
  // The title and goal carry spaces to show trimming, and the second mission lists position 0
  // twice to show that a repeated dependency is stored once.
  Result<CreatedCampaign> created = create_campaign_from_draft(
      dir.path(), "  Uploads ", " resumable ",
      {drafted("Write the design notes"), drafted("Fix the upload bug", {0, 0}, "make check")}, false,
      "art_plan");
  ASSERT_TRUE(created.has_value()) << created.error().text();
  const Campaign& c = created->campaign;
  EXPECT_EQ(c.title, "Uploads");
  EXPECT_EQ(c.goal, "resumable");
  EXPECT_EQ(c.plan_artifact, "art_plan");
  EXPECT_EQ(c.status, CampaignState::Planning);
  EXPECT_FALSE(c.auto_run);
  ASSERT_EQ(created->mission_ids.size(), 2u);
  const std::vector<Quest> missions = list_campaign_missions(dir.path(), c.id);
  ASSERT_EQ(missions.size(), 2u);
  // The stored missions come back in draft order, which lets position 0 in the draft be matched
  // with the first returned id.
  EXPECT_EQ(missions[0].id, created->mission_ids[0]);
  EXPECT_EQ(missions[0].status, QuestStatus::Active);
  EXPECT_FALSE(missions[0].claim.has_value());
  EXPECT_EQ(missions[1].depends_on, std::vector<std::string>{created->mission_ids[0]});  // once
  EXPECT_EQ(mission_verify_commands(missions[1]), std::vector<std::string>{"make check"});
  EXPECT_TRUE(mission_verify_commands(missions[0]).empty());
  EXPECT_EQ(missions[1].xp_reward, 50u);

  // The title is a single space, so it is judged after trimming.
  EXPECT_EQ(
      create_campaign_from_draft(dir.path(), " ", "", {drafted("a")}, false, std::nullopt).error().text(),
      "Campaign title must not be empty.");
}

// A started campaign is the conductor's to run: until a mission's run
// starts, nothing reads as running or claimed (the board would otherwise
// show a mission in progress that no run works).
TEST(CreateCampaignFromDraft, StartLeavesTheMissionsUnclaimedUntilTheirRunsStart) {
  TempDir dir;
  Result<CreatedCampaign> created = create_campaign_from_draft(
      dir.path(), "Uploads", "g", {drafted("Write the design notes"), drafted("Write the guide", {0})}, true,
      std::nullopt);
  ASSERT_TRUE(created.has_value()) << created.error().text();
  // Starting sets the auto-run flag alone; the campaign's status is still Planning, as with start
  // off.
  EXPECT_TRUE(created->campaign.auto_run);
  EXPECT_EQ(created->campaign.status, CampaignState::Planning);
  for (const std::string& id : created->mission_ids) {
    Result<Quest> mission = find_mission(dir.path(), id);
    ASSERT_TRUE(mission.has_value());
    EXPECT_FALSE(mission->claim.has_value()) << id;
    EXPECT_EQ(mission->status, QuestStatus::Active) << id;
  }
}

TEST(ReopenStalledMissions, FailedAndBlockedBecomeActive) {
  TempDir dir;
  Result<CreatedCampaign> created =
      create_campaign_from_draft(dir.path(), "C", "", {drafted("a"), drafted("b"), drafted("c")}, false, {});
  ASSERT_TRUE(created.has_value());
  // Edits the store directly to set up states that creation does not produce. The positions 0 to 2
  // rely on the store keeping the missions in the order they were created.
  QuestStoreFile store = load_quest_store(dir.path());
  store.quests[0].status = QuestStatus::Failed;
  store.quests[0].column = BoardColumn::Aborted;
  store.quests[1].status = QuestStatus::Blocked;
  store.quests[2].status = QuestStatus::Completed;
  ASSERT_TRUE(save_quest_store(dir.path(), store).has_value());
  reopen_stalled_campaign_missions(dir.path(), created->campaign.id);
  const std::vector<Quest> missions = list_campaign_missions(dir.path(), created->campaign.id);
  EXPECT_EQ(missions[0].status, QuestStatus::Active);
  EXPECT_FALSE(missions[0].column.has_value());
  EXPECT_EQ(missions[1].status, QuestStatus::Active);
  // A completed mission must survive the reopening, or finished work would be run again.
  EXPECT_EQ(missions[2].status, QuestStatus::Completed);
}

}  // namespace
}  // namespace mossvane
