/*
 * Exercises roster storage in temporary folders and compares the stored bytes as well as the
 * agents read back. The golden text fixes key order, indentation, the null and empty-array forms
 * and the final line feed, so a change in the written format shows as a byte difference. Tests
 * that need an old, edited or sparse file prepare it first, call the function, then read the
 * result through the lenient loader. Two tests touch no files and check only how new agents are
 * made.
 */
#include "roster/roster.hpp"

#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/uuid.hpp"
#include "file_contents.hpp"
#include "roster/agent_classes.hpp"
#include "store/paths.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

using testing::file_contents;
using testing::write_file_contents;

// Every key of both agents, in file order; the second agent has the values
// a record gets when its optional keys are left out.
constexpr const char* kGoldenRoster = R"({
  "schemaVersion": 1,
  "agents": [
    {
      "id": "agt_scout",
      "displayName": "Scout \"Ranger\"",
      "class": "scout",
      "color": "#e06ad1",
      "sigil": "➳",
      "expertise": "reading the web — and the code",
      "loadout": [
        "start-feature",
        "fix-test"
      ],
      "model": "anthropic/claude",
      "runs": 4294967295,
      "postureOverride": "read-web"
    },
    {
      "id": "agt_7",
      "displayName": "Seven",
      "class": "auditor",
      "color": "#39d98a",
      "sigil": "✓",
      "expertise": "",
      "loadout": [],
      "model": null,
      "runs": 0,
      "postureOverride": null
    }
  ]
}
)";

// The golden values sit at the edges: escaped quotes, a sigil and a dash outside ASCII that must
// be written unescaped, and a run count of 4294967295, the largest unsigned 32-bit value, which a
// signed or narrower counter would not carry through.
TEST(AgentRoster, GoldenFileRoundTripsByteForByte) {
  TempDir dir;
  write_file_contents(agents_file_path(dir.path()), kGoldenRoster);
  std::vector<Agent> agents = load_agent_roster(dir.path());
  ASSERT_EQ(agents.size(), 2u);
  EXPECT_EQ(agents[0].display_name, "Scout \"Ranger\"");
  EXPECT_EQ(agents[0].agent_class, AgentClass::Scout);
  EXPECT_EQ(agents[0].runs, 4294967295u);
  EXPECT_EQ(agents[0].posture_override, ToolPosture::ReadWeb);
  EXPECT_EQ(agents[0].model, "anthropic/claude");
  EXPECT_EQ(agents[1].posture_override, std::nullopt);

  // With the file gone, the save has to build it from the agents alone, so the bytes compared
  // below cannot be left over from the input.
  fs::remove(agents_file_path(dir.path()));
  ASSERT_TRUE(save_agent_roster(dir.path(), agents).has_value());
  EXPECT_EQ(file_contents(agents_file_path(dir.path())), kGoldenRoster);
}

// The input also has schema version 7 and the unknown keys "extra" and "mood". Reading tolerates
// all three; writing drops the unknown keys and puts version 1 back.
TEST(AgentRoster, MissingOptionalKeysReadAsDefaultsAndAreWrittenBack) {
  TempDir dir;
  write_file_contents(
      agents_file_path(dir.path()),
      R"({"schemaVersion": 7, "extra": true, "agents": [{"id": "agt_7", "displayName": "Seven",)"
      R"( "class": "auditor", "color": "#39d98a", "sigil": "✓", "mood": "calm"}]})");
  std::vector<Agent> agents = load_agent_roster(dir.path());
  ASSERT_EQ(agents.size(), 1u);
  EXPECT_EQ(agents[0].expertise, "");
  EXPECT_TRUE(agents[0].loadout.empty());
  EXPECT_EQ(agents[0].model, std::nullopt);
  EXPECT_EQ(agents[0].runs, 0u);
  ASSERT_TRUE(save_agent_roster(dir.path(), agents).has_value());
  // The written file holds all ten keys and schema version 1.
  std::string golden = kGoldenRoster;
  // Both searches depend on the golden text's exact indentation. The cut runs from the first
  // agent's opening brace line to the second's, so it takes the separating comma along and leaves
  // a valid array of one agent.
  const std::size_t first = golden.find("    {\n      \"id\": \"agt_scout\"");
  const std::size_t second = golden.find("    {\n      \"id\": \"agt_7\"");
  golden.erase(first, second - first);
  EXPECT_EQ(file_contents(agents_file_path(dir.path())), golden);
}

TEST(AgentRoster, OpeningAWorkspaceSeedsTheDefaultTeam) {
  TempDir dir;
  // Shows that a missing file reads as empty, so the six agents found afterwards must come from
  // the seeding.
  EXPECT_TRUE(load_agent_roster(dir.path()).empty());
  ASSERT_TRUE(ensure_default_roster(dir.path()).has_value());
  std::vector<Agent> agents = load_agent_roster(dir.path());
  ASSERT_EQ(agents.size(), 6u);
  const std::vector<std::string> names = {"Lead", "Architect", "Engineer", "Reviewer", "Scribe", "Scout"};
  // Listed in the order of kDefaultAgentIds. Lead and Engineer share the Engineer class and
  // therefore its colour; their ids, names and loadouts tell them apart.
  const std::vector<AgentClass> classes = {AgentClass::Engineer, AgentClass::Architect, AgentClass::Engineer,
                                           AgentClass::Auditor,  AgentClass::Scribe,    AgentClass::Scout};
  for (std::size_t k = 0; k < agents.size(); ++k) {
    EXPECT_EQ(agents[k].id, kDefaultAgentIds[k]);
    EXPECT_EQ(agents[k].display_name, names[k]);
    EXPECT_EQ(agents[k].agent_class, classes[k]);
    EXPECT_EQ(agents[k].color, builtin_class_info(classes[k]).color);
    EXPECT_EQ(agents[k].model, std::nullopt);
    EXPECT_EQ(agents[k].posture_override, std::nullopt);
  }
  EXPECT_EQ(agents[0].loadout, (std::vector<std::string>{"start-feature", "finish-pr"}));
  EXPECT_EQ(agents[2].loadout, (std::vector<std::string>{"start-feature", "fix-test"}));
  EXPECT_TRUE(agents[5].loadout.empty());
  EXPECT_THAT(agents[0].expertise,
              ::testing::StartsWith("team lead + orchestrator \u2014 the default agent"));
  // The file ends with one line feed and reads back to the same bytes.
  const std::string text = file_contents(agents_file_path(dir.path()));
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(agents_file_text(agents, true), text);

  // A second opening changes nothing.
  ASSERT_TRUE(ensure_default_roster(dir.path()).has_value());
  EXPECT_EQ(file_contents(agents_file_path(dir.path())), text);
}

// A readable file without agents is treated like a missing one, unlike a broken file, which the
// seeding reports and leaves alone.
TEST(AgentRoster, AnEmptyRosterFileIsSeeded) {
  TempDir dir;
  write_file_contents(agents_file_path(dir.path()), R"({"schemaVersion": 1, "agents": []})");
  ASSERT_TRUE(ensure_default_roster(dir.path()).has_value());
  EXPECT_EQ(load_agent_roster(dir.path()).size(), 6u);
}

TEST(AgentRoster, OldDefaultExpertiseIsUpgradedButEditsAreKept) {
  TempDir dir;
  std::vector<Agent> team = default_team();
  const std::string old_scribe(*superseded_default_expertise("agt_scribe"));
  const std::string old_architect(*superseded_default_expertise("agt_architect"));
  // The default team has the scribe at index 4 and the architect at index 1. Outer white space
  // alone does not make an edit, so this text must still be upgraded.
  team[4].expertise = "  " + old_scribe + "\n";
  std::string edited = old_architect;
  // One changed letter is enough to make the text the operator's own. This works as long as the
  // old text begins with some other letter.
  edited[0] = 'S';
  team[1].expertise = edited;
  // Saving into a folder without a roster file succeeds, because the strict read gives none for a
  // missing file and not an error.
  ASSERT_TRUE(save_agent_roster(dir.path(), team).has_value());

  ASSERT_TRUE(ensure_default_roster(dir.path()).has_value());
  std::vector<Agent> agents = load_agent_roster(dir.path());
  ASSERT_EQ(agents.size(), 6u);
  EXPECT_EQ(agents[4].expertise, *default_team_expertise("agt_scribe"));
  EXPECT_EQ(agents[1].expertise, edited);
}

// The name ends with a no-break space, which trimming of ASCII white space alone would leave in
// place.
TEST(AgentRoster, NewAgentTrimsTheNameAndTakesTheClassRow) {
  Agent agent = new_agent(" \t Nova\u00A0 ", AgentClass::Scout, {"recon"});
  EXPECT_EQ(agent.display_name, "Nova");
  EXPECT_EQ(agent.color, "#e06ad1");
  EXPECT_EQ(agent.sigil, "\u27B3");
  EXPECT_EQ(agent.expertise,
            "exploring the codebase, research, finding things, investigating how code works");
  EXPECT_EQ(agent.loadout, std::vector<std::string>{"recon"});
  // An assertion, not an expectation: the substr(4) below throws when the id is shorter than four
  // characters.
  ASSERT_EQ(agent.id.substr(0, 4), "agt_");
  EXPECT_TRUE(looks_like_uuid(agent.id.substr(4)));
  EXPECT_EQ(agent.id, std::string("agt_") + agent.id.substr(4));
  // The same name and class must still give another id, so ids cannot be derived from either.
  EXPECT_NE(new_agent("Nova", AgentClass::Scout, {}).id, agent.id);
}

TEST(AgentRoster, PremadeSpecialistsHaveFreshIdsAndClassExpertise) {
  std::vector<Agent> agents = premade_specialists();
  ASSERT_EQ(agents.size(), 5u);
  const std::vector<std::pair<std::string, AgentClass>> expected = {{"Architect", AgentClass::Architect},
                                                                    {"Engineer", AgentClass::Engineer},
                                                                    {"Reviewer", AgentClass::Auditor},
                                                                    {"Scribe", AgentClass::Scribe},
                                                                    {"Scout", AgentClass::Scout}};
  for (std::size_t k = 0; k < agents.size(); ++k) {
    EXPECT_EQ(agents[k].display_name, expected[k].first);
    EXPECT_EQ(agents[k].agent_class, expected[k].second);
    EXPECT_TRUE(agents[k].loadout.empty());
    // Each pass makes a second set and compares the same position, so fixed ids would fail here.
    EXPECT_NE(agents[k].id, premade_specialists()[k].id);
    // Index 2 is the Reviewer, whose expertise is its own text and not the Auditor class default;
    // it is checked after the loop.
    if (k != 2) {
      EXPECT_EQ(agents[k].expertise, builtin_class_info(expected[k].second).default_expertise);
    }
  }
  EXPECT_EQ(agents[2].expertise,
            "code review, finding bugs, security analysis, correctness, edge cases, regressions");
}

TEST(AgentRoster, AddRosterAgentUsesTheWorkspaceClassConfiguration) {
  TempDir dir;
  ASSERT_TRUE(ensure_default_roster(dir.path()).has_value());
  // Starts from the built-in row so that the other fields stay valid. The three changed values
  // differ from the built-in ones, so finding them in the new agent shows that the saved
  // configuration was used.
  AgentClassConfig scout = builtin_agent_class_config(AgentClass::Scout);
  scout.color = "#123456";
  scout.sigil = "S";
  scout.default_expertise = "maps";
  // Must come before the agent is added, since the class configuration is looked up during that
  // call and later changes would not reach the stored agent.
  ASSERT_TRUE(save_agent_classes(dir.path(), {scout}).has_value());

  auto added = add_roster_agent(dir.path(), "  Pathfinder ", AgentClass::Scout, {"recon"});
  ASSERT_TRUE(added.has_value()) << added.error().text();
  EXPECT_EQ(added->display_name, "Pathfinder");
  EXPECT_EQ(added->color, "#123456");
  EXPECT_EQ(added->sigil, "S");
  EXPECT_EQ(added->expertise, "maps");
  std::vector<Agent> agents = load_agent_roster(dir.path());
  ASSERT_EQ(agents.size(), 7u);
  // Compares whole agents: the returned value has to equal the record in the file, which is
  // appended last, after the six seeded ones.
  EXPECT_EQ(agents.back(), *added);
}

TEST(AgentRoster, AddRosterAgentRefusesABlankName) {
  TempDir dir;
  ASSERT_TRUE(ensure_default_roster(dir.path()).has_value());
  const std::string before = file_contents(agents_file_path(dir.path()));
  // Mixes ASCII white space with the ideographic space U+3000, so the blank check has to know
  // Unicode white space too.
  auto added = add_roster_agent(dir.path(), " \u3000\t", AgentClass::Scout, {"recon"});
  ASSERT_FALSE(added.has_value());
  EXPECT_EQ(added.error().text(), "Agent name must not be empty.");
  // The byte comparison shows that the refusal wrote nothing at all, which a count of agents would
  // not prove.
  EXPECT_EQ(file_contents(agents_file_path(dir.path())), before);
}

}  // namespace
}  // namespace mossvane
