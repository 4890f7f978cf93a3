/*
 * Checks the strict JSON form of the quest file: which texts parse, which defaults fill the gaps
 * and exactly which bytes the writer emits. Most tests parse a literal document, look at a few
 * fields and write it back, so reader and writer are held to the same format. A table of bad
 * quests shows that one wrong member fails the whole parse, with nothing salvaged. Since whole
 * texts are compared, a change to key order, null handling or number format shows up here.
 */
#include "brain/quest.hpp"

#include <gtest/gtest.h>

#include "memory/brain_file.hpp"

namespace mossvane {
namespace {

// Every key of a quest, with values of every shape, as the writer emits it.
const std::string kGoldenStore =
    R"({"schemaVersion":7,"quests":[{"id":"qst_1","name":"Ship \"it\" ✓","description":"line\nnext\ttab\u0001",)"
    R"("status":"active","skillSlugs":["deploy"],"xpReward":75,"progress":1,"target":3,"retroArtifact":null,)"
    R"("xpAwards":[{"slug":"deploy","gained":75,"leveledUp":false,"oldLevel":1,"newLevel":1,"newStrength":0.15}],)"
    R"("assignedAgent":"agt_lead","parentMission":null,"threadId":"thr_x","column":"in-progress",)"
    R"("createdAt":"2025-01-31T09:05:07.042Z","completedAt":null,"acceptanceCriteria":["tests pass"],)"
    R"("verificationPlan":[{"kind":"command","value":"make test"}],"nextAction":"write docs","dependsOn":["qst_0"],)"
    R"("campaignId":null,"modelRoute":"codex:gpt","modelRationale":"fast","reasoningEffort":"xhigh",)"
    R"("linkedMemories":["mem_a"],"recalledMemories":[],"claim":{"sessionId":"s1","agentId":"agt_lead",)"
    R"("agentName":"Lead","claimedAt":"2025-01-31T09:05:07.042Z","expiresAt":"2025-01-31T10:05:07.042Z"},)"
    R"("eventLog":[{"at":"2025-01-31T09:05:07.042Z","kind":"claimed","summary":"Claimed by Lead","evidence":[]}],)"
    R"("todos":[{"text":"step","status":"in-progress"}],"archived":false}],)"
    R"("log":[{"at":"2025-01-31T09:05:07.042Z","kind":"mission-started","message":"Mission started: x"}]})"
    "\n";

TEST(QuestFile, GoldenDocumentRoundTripsByteForByte) {
  auto store = parse_quest_store_file(kGoldenStore);
  ASSERT_TRUE(store.has_value()) << store.error().text();
  EXPECT_EQ(store->schema_version, 7u);
  ASSERT_EQ(store->quests.size(), 1u);
  const Quest& q = store->quests[0];
  EXPECT_EQ(q.name, "Ship \"it\" ✓");
  EXPECT_EQ(q.description, "line\nnext\ttab\x01");
  EXPECT_EQ(q.column, BoardColumn::InProgress);
  EXPECT_EQ(q.reasoning_effort, ReasoningEffort::XHigh);
  ASSERT_TRUE(q.claim.has_value());
  EXPECT_EQ(q.claim->agent_name, "Lead");
  EXPECT_EQ(q.todos[0].status, TodoStatus::InProgress);
  // 0.15 has no exact binary form, so the comparison allows for float rounding.
  EXPECT_FLOAT_EQ(q.xp_awards[0].new_strength, 0.15f);
  // Equality of the whole text fixes the key order, the unescaped "✓", the explicit nulls, the
  // short form 0.15 and the final newline. Version 7 is also kept and not reset to 1.
  EXPECT_EQ(write_quest_store_file(*store), kGoldenStore);
}

TEST(QuestFile, MinimalQuestTakesTheDefaultsAndWritesEveryAlwaysKey) {
  auto store = parse_quest_store_file(R"({"quests":[{"id":"q","name":"n","status":"blocked"}]})");
  ASSERT_TRUE(store.has_value()) << store.error().text();
  EXPECT_EQ(store->schema_version, 1u);
  const Quest& q = store->quests[0];
  // Built from the struct's own initial values, so the parser's defaults and those of `Quest`
  // cannot drift apart unnoticed.
  Quest expected;
  expected.id = "q";
  expected.name = "n";
  expected.status = QuestStatus::Blocked;
  EXPECT_EQ(q, expected);
  EXPECT_EQ(q.xp_reward, 50u);
  EXPECT_EQ(q.target, 1u);
  // Unset members follow two rules: modelRoute, modelRationale and reasoningEffort are left out,
  // while others such as column, claim and nextAction are written as null.
  const std::string text = quest_json_text(q);
  EXPECT_EQ(
      text,
      R"({"id":"q","name":"n","description":"","status":"blocked","skillSlugs":[],"xpReward":50,"progress":0,)"
      R"("target":1,"retroArtifact":null,"xpAwards":[],"assignedAgent":null,"parentMission":null,"threadId":null,)"
      R"("column":null,"createdAt":"","completedAt":null,"acceptanceCriteria":[],"verificationPlan":[],)"
      R"("nextAction":null,"dependsOn":[],"campaignId":null,"linkedMemories":[],"recalledMemories":[],)"
      R"("claim":null,"eventLog":[],"todos":[],"archived":false})");
}

// One row of the failure table; the label only appears in the message when a row parses against
// expectation.
struct BadQuestRow {
  const char* label;
  // A text that is not empty must begin with a comma, since it is appended directly behind the
  // name.
  const char* quest;  // the members after "id" and "name"
};

class QuestFails : public ::testing::TestWithParam<BadQuestRow> {};

// A single bad quest fails the document here, whereas `load_quest_store` drops such a quest and
// keeps the others.
TEST_P(QuestFails, TheRecordFails) {
  const std::string doc = std::string(R"({"quests":[{"id":"q","name":"n")") + GetParam().quest + "}]}";
  EXPECT_FALSE(parse_quest_store_file(doc).has_value()) << GetParam().label;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, QuestFails,
    ::testing::Values(
        BadQuestRow{"no status", ""}, BadQuestRow{"status done", R"(,"status":"done")"},
        BadQuestRow{"status cased", R"(,"status":"Active")"},
        BadQuestRow{"column underscore", R"(,"status":"active","column":"in_progress")"},
        BadQuestRow{"effort med", R"(,"status":"active","reasoningEffort":"med")"},
        BadQuestRow{"u32 fraction", R"(,"status":"active","xpReward":50.0)"},
        BadQuestRow{"u32 exponent", R"(,"status":"active","xpReward":5e1)"},
        BadQuestRow{"u32 negative", R"(,"status":"active","progress":-1)"},
        BadQuestRow{"u32 too big", R"(,"status":"active","target":4294967296)"},
        BadQuestRow{"duplicate key", R"(,"status":"active","status":"active")"},
        BadQuestRow{"null description", R"(,"status":"active","description":null)"},
        BadQuestRow{"null array", R"(,"status":"active","todos":null)"},
        BadQuestRow{"null route", R"(,"status":"active","modelRoute":null)"},
        BadQuestRow{"claim without expiry",
                    R"(,"status":"active","claim":{"sessionId":"s","agentId":"a","claimedAt":"t"})"},
        BadQuestRow{"todo without text", R"(,"status":"active","todos":[{"status":"done"}])"},
        BadQuestRow{"award without slug",
                    R"(,"status":"active","xpAwards":[{"gained":1,"leveledUp":false,"oldLevel":1,)"
                    R"("newLevel":1,"newStrength":0}])"}));

TEST(QuestFile, NullsAndDefaultsOfOptionalMembers) {
  // Null is accepted for reasoningEffort, unlike for modelRoute. "priority" is no known key: it
  // does not fail the quest, but it is not kept either.
  auto store = parse_quest_store_file(
      R"({"quests":[{"id":"q","name":"n","status":"active","reasoningEffort":null,"column":null,"priority":3,)"
      R"("todos":[{"text":"a"}],"claim":{"sessionId":"s","agentId":"a","claimedAt":"t","expiresAt":"u"},)"
      R"("eventLog":[{"at":"t","kind":"k","summary":"s"}]}]})");
  ASSERT_TRUE(store.has_value()) << store.error().text();
  const Quest& q = store->quests[0];
  EXPECT_FALSE(q.reasoning_effort.has_value());
  EXPECT_FALSE(q.column.has_value());
  EXPECT_EQ(q.todos[0].status, TodoStatus::Pending);
  EXPECT_EQ(q.claim->agent_name, "");
  EXPECT_TRUE(q.event_log[0].evidence.empty());
  const std::string text = write_quest_store_file(*store);
  // An effort read as null is the same as an absent one, so the key disappears on writing, while
  // column stays as an explicit null.
  EXPECT_EQ(text.find("reasoningEffort"), std::string::npos);
  EXPECT_EQ(text.find("priority"), std::string::npos);
  EXPECT_NE(text.find(R"("column":null)"), std::string::npos);
  // What the writer wrote reads back to the same bytes.
  auto again = parse_quest_store_file(text);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(write_quest_store_file(*again), text);
}

TEST(QuestFile, EmptyDocumentAndStrengthFormats) {
  // Blank space around the document is allowed; any other trailing text is not.
  auto empty = parse_quest_store_file("  {}  \n");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, QuestStoreFile{});
  EXPECT_EQ(write_quest_store_file(*empty), "{\"schemaVersion\":1,\"quests\":[],\"log\":[]}\n");

  XpAward award{"s", 1, true, 1, 2, 1.0f};
  // A whole number keeps its ".0". The closing brace in the searched text pins the end of the
  // number, so 0.15 could not pass as the start of 0.1500001.
  EXPECT_NE(xp_award_json_text(award).find(R"("newStrength":1.0})"), std::string::npos);
  award.new_strength = 0.15f;
  EXPECT_NE(xp_award_json_text(award).find(R"("newStrength":0.15})"), std::string::npos);
  // A non-finite strength is written as null and reads back instead of
  // failing the quest that holds it.
  award.new_strength = std::numeric_limits<float>::infinity();
  const std::string text = xp_award_json_text(award);
  EXPECT_NE(text.find(R"("newStrength":null})"), std::string::npos);
  auto node = brain_file::parse(text);
  ASSERT_TRUE(node.has_value());
  EXPECT_TRUE(read_xp_award(*node).has_value());
}

// "{}" parses on its own, so it is the text behind it that fails both documents.
TEST(QuestFile, TrailingTextFailsTheStrictParse) {
  EXPECT_FALSE(parse_quest_store_file("{} {}").has_value());
  EXPECT_FALSE(parse_quest_store_file("{}x").has_value());
}

TEST(QuestEnums, SpellingsRoundTrip) {
  // The effort is read exactly: the catalogue's aliases are not stored forms.
  for (const char* alias : {"med", "Medium", " high", "extra-high"}) {
    const std::string doc =
        std::string(R"({"quests":[{"id":"q","name":"n","status":"active","reasoningEffort":")") + alias +
        "\"}]}";
    EXPECT_FALSE(parse_quest_store_file(doc).has_value()) << alias;
  }
  // The bound is a plain number and does not follow the enum: a column with a value of 7 or more
  // would go untested until it is raised.
  for (int i = 0; i < 7; ++i) {
    auto c = static_cast<BoardColumn>(i);
    // A spelling that the parser does not know gives no column at all and so cannot equal `c`.
    EXPECT_EQ(parse_board_column(to_string(c)), c);
  }
  EXPECT_EQ(to_string(TodoStatus::InProgress), "in-progress");
  EXPECT_FALSE(parse_todo_status("Done").has_value());
}

}  // namespace
}  // namespace mossvane
