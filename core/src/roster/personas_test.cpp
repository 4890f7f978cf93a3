/*
 * Runs the personas library against a configuration folder inside a temporary directory, so the
 * real user's file is not touched. The cases cover replacing by name, cleaning up duplicates
 * already in the file, having no configuration folder, and refusing to overwrite a library that
 * cannot be read.
 */
#include "roster/personas.hpp"

#include <fstream>
#include <map>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "file_contents.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

using testing::file_contents;

// A configuration home inside a temporary folder.
struct ConfigHome {
  // `env` looks variables up in `vars` at call time, so both must live as long as the environment
  // is in use.
  TempDir dir;
  std::map<std::string, std::string> vars;
  PathEnvironment env;

  ConfigHome() {
    vars["XDG_CONFIG_HOME"] = (dir.path() / "config").string();
    vars["HOME"] = dir.path().string();
    // Captures `this`: a copied or moved ConfigHome would carry a lookup that still points at the
    // first object, so the tests use each one in place.
    env = PathEnvironment{[this](const char* name) -> std::optional<std::string> {
                            auto it = vars.find(name);
                            if (it == vars.end()) return std::nullopt;
                            return it->second;
                          },
                          [] { return std::optional<std::string>(); }};
  }
  // Spells the expected path out rather than asking `personas_path`, so a change of location makes
  // the tests fail.
  fs::path file() const { return dir.path() / "config" / "mossvane" / "personas.json"; }
};

// The run count of 3 is set so that the tests can see it survive saving and loading.
Agent persona(const std::string& name, const std::string& expertise) {
  Agent agent = new_agent(name, AgentClass::Scout, {"recon"});
  agent.expertise = expertise;
  agent.runs = 3;
  return agent;
}

TEST(Personas, SavingTheSameNameReplacesItAtTheEnd) {
  ConfigHome home;
  EXPECT_TRUE(load_personas(home.env).empty());
  ASSERT_TRUE(save_persona(persona("Scout", "first"), home.env).has_value());
  ASSERT_TRUE(save_persona(persona("Builder", "b"), home.env).has_value());
  ASSERT_TRUE(save_persona(persona("Scout", "second"), home.env).has_value());
  // Differs only in case, so it must be added beside "Scout". The steps give: Scout; Scout,
  // Builder; Builder, Scout (second); Builder, Scout, scout.
  ASSERT_TRUE(save_persona(persona("scout", "lower"), home.env).has_value());
  std::vector<Agent> library = load_personas(home.env);
  ASSERT_EQ(library.size(), 3u);
  EXPECT_EQ(library[0].display_name, "Builder");
  EXPECT_EQ(library[1].display_name, "Scout");
  EXPECT_EQ(library[1].expertise, "second");
  EXPECT_EQ(library[1].runs, 3u);
  EXPECT_EQ(library[2].display_name, "scout");

  const std::string text = file_contents(home.file());
  // Searching backwards from position 0 can match only there, so this is a "starts with" check.
  EXPECT_EQ(text.rfind("{\n  \"schemaVersion\": 1,\n  \"agents\": [", 0), 0u);
  // Ending in the brace shows that no line feed follows the document.
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(text, agents_file_text(library, false));
}

TEST(Personas, EveryHandWrittenDuplicateIsRemoved) {
  ConfigHome home;
  Agent a = persona("Scout", "one");
  Agent b = persona("Other", "two");
  Agent c = persona("Scout", "three");
  fs::create_directories(home.file().parent_path());
  // Two personas named "Scout" are written directly, since `save_persona` would have removed the
  // first. The stream is a temporary that closes at the end of this statement, so the text is in
  // the file before the save reads it.
  std::ofstream(home.file(), std::ios::binary) << agents_file_text({a, b, c}, false);
  ASSERT_TRUE(save_persona(persona("Scout", "four"), home.env).has_value());
  std::vector<Agent> library = load_personas(home.env);
  ASSERT_EQ(library.size(), 2u);
  // The persona with another name must come through the rewrite equal as a whole, not just by
  // name.
  EXPECT_EQ(library[0], b);
  EXPECT_EQ(library[1].expertise, "four");
}

TEST(Personas, NoConfigurationFolder) {
  // Both lookups find nothing, so no folder can be derived.
  PathEnvironment nowhere{[](const char*) { return std::optional<std::string>(); },
                          [] { return std::optional<std::string>(); }};
  EXPECT_EQ(personas_path(nowhere), std::nullopt);
  EXPECT_TRUE(load_personas(nowhere).empty());
  Status saved = save_persona(persona("Scout", "x"), nowhere);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().text(), "No config dir available.");
}

TEST(Personas, AnUnreadableLibraryIsNotReplaced) {
  ConfigHome home;
  fs::create_directories(home.file().parent_path());
  // Well-formed JSON, but the agent has only an id and a name, so it is the record that fails and
  // not the syntax.
  const std::string broken = R"({"agents": [{"id": "agt_1", "displayName": "Lost"}]})";
  std::ofstream(home.file(), std::ios::binary) << broken;
  // Loading shows the same empty list as for a missing file; only the save below tells the two
  // apart.
  EXPECT_TRUE(load_personas(home.env).empty());
  Status saved = save_persona(persona("Scout", "x"), home.env);
  ASSERT_FALSE(saved.has_value());
  EXPECT_THAT(saved.error().text(), ::testing::HasSubstr("personas.json could not be read"));
  EXPECT_EQ(file_contents(home.file()), broken);
}

}  // namespace
}  // namespace mossvane
