/*
 * Runs mission creation, assignment, thread files, titles and the autonomy switch against real
 * files in temporary folders. The `MissionCreate` fixture owns one such folder; its helpers seed
 * the roster and the autonomy file before a call and read a mission's thread back after it. The
 * other tests make their own folder or call the parsing and text functions directly. File
 * contents, notes and error messages are largely compared literally, so a change in wording, key
 * order or indentation fails here and has to be made in both places.
 */
#include "brain/mission_create.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "roster/roster.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// The test framework builds a new fixture for each test, so every test starts with an empty
// folder: no roster, no quests and, unless `autonomy` is called, the paused default.
class MissionCreate : public ::testing::Test {
 protected:
  fs::path root() const { return tmp_.path(); }
  // `ASSERT_TRUE` can only be used in a function returning void, and a failure leaves this helper,
  // not the test that called it.
  void roster(const std::vector<Agent>& agents) { ASSERT_TRUE(save_agent_roster(root(), agents)); }
  void autonomy(const std::string& text) { tmp_.write(".mossvane/brain/autonomy.json", text); }
  Thread thread_of(const Quest& q) {
    auto path = thread_file_path(root(), q.thread_id.value_or(""));
    EXPECT_TRUE(path.has_value());
    // `read` takes a path relative to the temporary folder, while `thread_file_path` gives one
    // below `root()`, so it is converted first.
    auto parsed = parse_thread(tmp_.read(fs::relative(*path, root()).string()));
    EXPECT_TRUE(parsed.has_value());
    return parsed.value_or(Thread{});
  }
  testing::TempDir tmp_;
};

TEST_F(MissionCreate, QuestNamesAreTrimmedAndLogged) {
  // The refused call must leave nothing behind; the count of one quest further down confirms it.
  EXPECT_EQ(create_quest(root(), "   ", "", {}, 50, 1).error().text(), "Quest name must not be empty.");
  auto q = create_quest(root(), "  Build it ", "  the thing  ", {"deploy"}, 70, 2);
  ASSERT_TRUE(q.has_value());
  EXPECT_EQ(q->name, "Build it");
  EXPECT_EQ(q->description, "the thing");
  // `rfind` with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(q->id.rfind("qst_", 0), 0u);
  const QuestStoreFile store = load_quest_store(root());
  ASSERT_EQ(store.quests.size(), 1u);
  // Comparing the whole quest shows that the returned value is what was saved, including id and
  // creation time.
  EXPECT_EQ(store.quests[0], *q);
  EXPECT_EQ(store.log.back().message, "Quest started: Build it");
}

TEST_F(MissionCreate, EmptyRosterHails) {
  EXPECT_EQ(create_mission_from_prompt(root(), " \n ").error().text(), "Mission prompt must not be empty.");
  // Two lines with outer blanks: the name takes the first line, while the description keeps both
  // and loses only the blanks around them.
  auto created = create_mission_from_prompt(root(), "  Write the release notes\nwith details  ");
  ASSERT_TRUE(created.has_value());
  EXPECT_EQ(created->note, "No agents on the roster — hailing.");
  EXPECT_EQ(created->quest.name, "Write the release notes");
  EXPECT_EQ(created->quest.description, "Write the release notes\nwith details");
  EXPECT_EQ(created->quest.column, BoardColumn::Hailing);
  EXPECT_FALSE(created->quest.assigned_agent.has_value());
  const Thread thread = thread_of(created->quest);
  EXPECT_EQ(thread.mission_id, created->quest.id);
  // Exactly one message shows that the second save replaced the empty thread written first.
  ASSERT_EQ(thread.messages.size(), 1u);
  EXPECT_EQ(thread.messages[0].role, "operator");
  EXPECT_EQ(thread.messages[0].content, "Write the release notes\nwith details");
  // `create_mission_from_prompt` adds no log entry itself; this one comes from the calls it makes.
  EXPECT_EQ(load_quest_store(root()).log.back().message, "Mission started: Write the release notes");
}

TEST_F(MissionCreate, PausedAutonomyOnlyRecommends) {
  // No autonomy file is written, so the missing file alone must be enough to keep the agent from
  // being assigned.
  roster({new_agent("Ada", AgentClass::Engineer, {"deploy"})});
  auto created = create_mission_from_prompt(root(), "deploy the service");
  ASSERT_TRUE(created.has_value());
  // Read back from the roster because the expected note needs the agent's sigil.
  const Agent agent = load_agent_roster(root())[0];
  EXPECT_EQ(created->note, agent.sigil + " Ada recommended — autonomy paused, assign to dispatch");
  EXPECT_EQ(created->quest.column, BoardColumn::Hailing);
  EXPECT_TRUE(created->quest.skill_slugs.empty());
}

TEST_F(MissionCreate, ActiveAutonomyAssignsTheOnlyAgent) {
  roster({new_agent("Ada", AgentClass::Engineer, {"deploy", "docs"})});
  autonomy(R"({"paused": false})");
  auto created = create_mission_from_prompt(root(), "deploy the service");
  ASSERT_TRUE(created.has_value());
  const Agent agent = load_agent_roster(root())[0];
  // The score depends on the ranking, so the note is checked in pieces: its start, its last
  // character and the width of the number.
  EXPECT_EQ(created->note.rfind(agent.sigil + " Ada answers the call (fit ", 0), 0u) << created->note;
  EXPECT_EQ(created->note.back(), ')');
  // Adding 5 steps past the five characters of "(fit ", leaving the number and the closing
  // bracket.
  const std::string fit = created->note.substr(created->note.find("(fit ") + 5);
  EXPECT_EQ(fit.size(), 5u) << fit;  // "0.xx)"
  EXPECT_EQ(created->quest.column, BoardColumn::Assigned);
  EXPECT_EQ(created->quest.assigned_agent, agent.id);
  EXPECT_EQ(created->quest.skill_slugs, agent.loadout);
}

TEST_F(MissionCreate, CreateAndClaim) {
  // The roster is empty, so creation leaves the mission hailing; the claim alone brings in
  // "agt_me" and moves it to in progress.
  auto q = create_and_claim_mission(root(), "fix the flaky test", "session-1", "agt_me", "Me");
  ASSERT_TRUE(q.has_value()) << q.error().text();
  EXPECT_EQ(mission_board_column(*q), BoardColumn::InProgress);
  EXPECT_EQ(q->assigned_agent, "agt_me");
  ASSERT_TRUE(q->claim.has_value());
  EXPECT_EQ(q->event_log.back().kind, "claimed");
  EXPECT_EQ(thread_of(*q).messages.size(), 1u);
  EXPECT_TRUE(session_has_claimed_mission(root(), "session-1"));
  EXPECT_FALSE(session_has_claimed_mission(root(), "session-2"));
  // The prompt is both name and description here, so the mission's text is the compared text twice
  // over and must score high.
  EXPECT_GT(mission_prompt_similarity(root(), q->id, "fix the flaky test"), 0.5f);
  // An exact 0 can be expected because an unknown mission returns before any embedding.
  EXPECT_EQ(mission_prompt_similarity(root(), "qst_missing", "fix"), 0.0f);
}

TEST_F(MissionCreate, Assignment) {
  roster({new_agent("Ada", AgentClass::Engineer, {"deploy"})});
  const Agent agent = load_agent_roster(root())[0];
  auto hailing = create_quest(root(), "one", "", {}, 50, 1);
  auto review = create_quest(root(), "two", "", {}, 50, 1);
  ASSERT_TRUE(hailing && review);
  // Puts this mission past the assigned column, to show below that assigning an agent does not
  // pull it back.
  ASSERT_TRUE(set_mission_column(root(), review->id, BoardColumn::Review));
  // Both ids are unknown, so the error text reveals which is looked up first.
  EXPECT_EQ(assign_mission_to_agent(root(), "qst_none", "agt_none").error().text(), "Agent not found.");
  // The first eight characters of a real id: a prefix is not accepted here, unlike in
  // `find_mission`.
  EXPECT_EQ(assign_mission_to_agent(root(), hailing->id.substr(0, 8), agent.id).error().text(),
            "Mission not found.");
  ASSERT_TRUE(assign_mission_to_agent(root(), hailing->id, agent.id));
  ASSERT_TRUE(assign_mission_to_agent(root(), review->id, agent.id));
  auto a = find_mission(root(), hailing->id);
  auto b = find_mission(root(), review->id);
  EXPECT_EQ(mission_board_column(*a), BoardColumn::Assigned);
  EXPECT_EQ(a->skill_slugs, (std::vector<std::string>{"deploy"}));
  EXPECT_EQ(b->column, BoardColumn::Review);
  EXPECT_EQ(b->assigned_agent, agent.id);
}

TEST(Autonomy, Parsing) {
  struct Row {
    const char* text;
    AutonomyConfig expected;
  };
  const AutonomyConfig defaults;
  // The repeated key and the negative limit show that one bad entry discards the whole file: the
  // repeated "paused": false still ends up paused. The array row gives two of three places and
  // keeps the default depth of 3.
  for (const Row& row : std::vector<Row>{{R"({"paused": false})", {false, 20, 3}},
                                         {R"({"paused": false, "paused": false})", defaults},
                                         {R"({"paused": false, "maxDepth": 5, "other": 1})", {false, 20, 5}},
                                         {R"([false, 7])", {false, 7, 3}},
                                         {R"({"paused": "no"})", defaults},
                                         {R"({"maxOpenMissions": -1})", defaults},
                                         {"not json", defaults}}) {
    EXPECT_EQ(parse_autonomy_config(row.text), row.expected) << row.text;
  }
  testing::TempDir tmp;
  EXPECT_TRUE(load_autonomy_config(tmp.path()).paused);
}

TEST(Threads, FileFormAndSafePaths) {
  testing::TempDir tmp;
  const std::string id = "thr_123e4567-e89b-42d3-a456-426614174000";
  // No mission id, so the expected text also covers the explicit null.
  Thread t{id, std::nullopt, {ThreadMessage{"operator", "hi", "2025-01-01T00:00:00.000Z"}}};
  EXPECT_EQ(thread_file_text(t), "{\n  \"id\": \"" + id +
                                     "\",\n  \"missionId\": null,\n  \"messages\": [\n    {\n      \"role\": "
                                     "\"operator\",\n      \"content\": \"hi\",\n      \"at\": "
                                     "\"2025-01-01T00:00:00.000Z\"\n    }\n  ]\n}\n");
  ASSERT_TRUE(save_thread(tmp.path(), t));
  // The mask leaves only the permission bits, which must be read and write for the owner and
  // nothing for anyone else.
  EXPECT_EQ(
      fs::status(tmp.path() / ".mossvane/brain/threads" / (id + ".json")).permissions() & fs::perms::all,
      fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(parse_thread(tmp.read(".mossvane/brain/threads/" + id + ".json")).value_or(Thread{}), t);
  // The first id has the right prefix but no UUID after it, the second lacks the prefix, so each
  // fails a different check.
  EXPECT_FALSE(thread_file_path(tmp.path(), "thr_../../../etc/passwd").has_value());
  EXPECT_FALSE(thread_file_path(tmp.path(), "../x").has_value());
  EXPECT_FALSE(parse_thread(R"({"id":"a","id":"b"})").has_value());
  EXPECT_FALSE(parse_thread(R"({"missionId":null})").has_value());
}

TEST(Threads, ReadingErrorsNameTheFieldAndPlace) {
  struct Row {
    std::string text, error;
  };
  // Columns count from 1. A repeated key is reported at its opening quote: in the first row the
  // brace, "id", the colon, "a" and the comma fill columns 1 to 10, so the second "id" starts at
  // 11. A missing field is reported at the closing brace of its object, and a wrong type at the
  // first character of the value.
  const Row rows[] = {
      {R"({"id":"a","id":"b"})", "duplicate field `id` at line 1 column 11"},
      {R"({"missionId":null})", "missing field `id` at line 1 column 18"},
      {R"({"id":"a","messages":{}})", "invalid type: map, expected a sequence at line 1 column 22"},
      {R"({"id":"a","messages":[{"role":"operator","at":"t"}]})",
       "missing field `content` at line 1 column 50"},
      {R"({"id":"a","messages":[{"role":"a","role":"b","content":"c","at":"t"}]})",
       "duplicate field `role` at line 1 column 35"},
      {R"({"id":"a","messages":[{"role":1,"content":"c","at":"t"}]})",
       "invalid type: integer `1`, expected a string at line 1 column 31"},
      {R"({"id":"a","messages":[[]]})",
       "invalid type: sequence, expected struct ThreadMessage at line 1 column 23"},
      {R"(["a"])", "invalid type: sequence, expected struct Thread at line 1 column 1"},
  };
  for (const Row& row : rows) {
    // Adds the row's text to any failure message, since the checks below do not name the row.
    SCOPED_TRACE(row.text);
    auto thread = parse_thread(row.text);
    ASSERT_FALSE(thread.has_value());
    EXPECT_EQ(thread.error().text(), row.error);
  }
  // Unknown keys at both levels are skipped, and a message's keys may come in any order.
  auto thread =
      parse_thread(R"({"id":"a","extra":1,"messages":[{"at":"t","content":"c","role":"r","x":0}]})");
  ASSERT_TRUE(thread.has_value()) << thread.error().text();
  EXPECT_EQ(*thread, (Thread{"a", std::nullopt, {ThreadMessage{"r", "c", "t"}}}));
}

TEST(Texts, TitlesAndOptionalText) {
  EXPECT_EQ(mission_title_from_prompt("  Short title \r\nbody"), "Short title");
  // 69 characters, with a gap placed so that the cut at 58 ends on a space, which must not remain
  // before the dots.
  const std::string long_line = std::string(57, 'a') + "  " + std::string(10, 'b');
  EXPECT_EQ(mission_title_from_prompt(long_line), std::string(57, 'a') + "..");
  // Exactly 60 characters is still within the limit and stays whole.
  EXPECT_EQ(mission_title_from_prompt(std::string(60, 'x')), std::string(60, 'x'));
  EXPECT_FALSE(optional_nonblank_text(std::string("   ")).has_value());
  EXPECT_EQ(optional_nonblank_text(std::string(" a ")), " a ");
  EXPECT_FALSE(optional_nonblank_text(std::nullopt).has_value());
}

}  // namespace
}  // namespace mossvane

namespace mossvane {
namespace {

// Opened in binary so that line ends are compared exactly as written.
std::string autonomy_bytes(const std::filesystem::path& root) {
  std::ifstream in(autonomy_config_path(root), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_autonomy(const std::filesystem::path& root, const std::string& text) {
  std::filesystem::create_directories(autonomy_config_path(root).parent_path());
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // caller can read the file at once.
  std::ofstream(autonomy_config_path(root), std::ios::binary) << text;
}

// Picks out the entries of this one kind, so other log entries would not disturb the comparisons.
std::vector<std::string> autonomy_log(const std::filesystem::path& root) {
  std::vector<std::string> out;
  for (const AdventureEvent& e : load_quest_store(root).log)
    if (e.kind == "autonomy") out.push_back(e.message);
  return out;
}

TEST(AutonomySwitch, WithoutAFileResumingWritesTheDefaultsAndLogsIt) {
  testing::TempDir tmp;
  // Nothing is on disk yet, so this is the built-in default, which the next call has to turn off.
  EXPECT_TRUE(load_autonomy_config(tmp.path()).paused);
  ASSERT_EQ(save_autonomy_config(tmp.path(), false).value(), "Autonomy resumed");
  EXPECT_EQ(autonomy_bytes(tmp.path()),
            "{\n  \"paused\": false,\n  \"maxOpenMissions\": 20,\n  \"maxDepth\": 3\n}\n");
  EXPECT_EQ(autonomy_log(tmp.path()), (std::vector<std::string>{"Autonomy resumed"}));
  EXPECT_FALSE(load_autonomy_config(tmp.path()).paused);
  ASSERT_EQ(save_autonomy_config(tmp.path(), true).value(), "Autonomy paused (kill switch)");
  EXPECT_TRUE(load_autonomy_config(tmp.path()).paused);
  EXPECT_EQ(autonomy_log(tmp.path()).back(), "Autonomy paused (kill switch)");
}

TEST(AutonomySwitch, CustomLimitsAndUnknownKeysAreKept) {
  testing::TempDir tmp;
  // The keys are deliberately out of order: the three known ones must move to the front in a fixed
  // order and "note" must follow them.
  write_autonomy(tmp.path(), R"({"note": "mine", "maxDepth": 7, "paused": true, "maxOpenMissions": 4})");
  ASSERT_TRUE(save_autonomy_config(tmp.path(), false));
  EXPECT_EQ(
      autonomy_bytes(tmp.path()),
      "{\n  \"paused\": false,\n  \"maxOpenMissions\": 4,\n  \"maxDepth\": 7,\n  \"note\": \"mine\"\n}\n");
  // A readable file must not leave a set-aside copy.
  EXPECT_FALSE(std::filesystem::exists(autonomy_config_path(tmp.path()).string() + ".bad"));
}

TEST(AutonomySwitch, AFileThatDoesNotReadIsKeptAsideFirst) {
  for (const std::string& bad :
       {std::string("{not json"), std::string(R"({"maxDepth": "deep"})"), std::string(R"([true, -1])")}) {
    testing::TempDir tmp;
    write_autonomy(tmp.path(), bad);
    ASSERT_TRUE(save_autonomy_config(tmp.path(), false)) << bad;
    std::ifstream aside(autonomy_config_path(tmp.path()).string() + ".bad", std::ios::binary);
    // The copy must hold the original bytes, not a reformatted version.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), bad);
    EXPECT_EQ(autonomy_bytes(tmp.path()),
              "{\n  \"paused\": false,\n  \"maxOpenMissions\": 20,\n  \"maxDepth\": 3\n}\n")
        << bad;
  }
}

TEST(AutonomySwitch, AnUnwritableBrainFolderIsAnErrorAndLogsNothing) {
  testing::TempDir tmp;
  // The brain folder's place is taken by a file: neither the lock nor the
  // configuration can be made.
  std::filesystem::create_directories(tmp.path() / ".mossvane");
  // The parent of the configuration path is the brain folder itself, so this creates a plain file
  // under the folder's name.
  std::ofstream(autonomy_config_path(tmp.path()).parent_path()) << "in the way";
  const Result<std::string> saved = save_autonomy_config(tmp.path(), false);
  ASSERT_FALSE(saved);
  EXPECT_FALSE(saved.error().text().empty());
  // Reading still works in this state: it falls back to the paused default instead of failing.
  EXPECT_TRUE(load_autonomy_config(tmp.path()).paused);
  EXPECT_TRUE(autonomy_log(tmp.path()).empty());
}

}  // namespace
}  // namespace mossvane
