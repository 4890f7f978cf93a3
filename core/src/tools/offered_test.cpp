/*
 * Checks the offered catalogue against real registries and the text filters against a table of
 * inputs. The catalogue tests build definitions for a choice of flags, registry and lazy loading,
 * reduce them to names with `names_of`, and look for tools that must or must not appear. Expected
 * names are written out, so moving a tool between deferred and immediate, or giving a missing one
 * a body, means changing these lists. The text test needs no registry, as the filters take the
 * missing names as a plain list.
 */
#include "tools/offered.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "catalog/names.hpp"
#include "tools/app/app_tools.hpp"
#include "tools/mod.hpp"

namespace mossvane {
namespace {

std::vector<std::string> names_of(const Json& catalogue) {
  std::vector<std::string> out;
  for (const Json& entry : catalogue) out.push_back(tool_definition_name(entry).value_or(""));
  return out;
}

bool has(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Every "description" text anywhere in the value.
void descriptions(const Json& value, std::vector<std::string>& out) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it.key() == "description" && it->is_string()) {
        out.push_back(it->get<std::string>());
      } else {
        descriptions(*it, out);
      }
    }
  } else if (value.is_array()) {
    for (const Json& item : value) descriptions(item, out);
  }
}

ToolResult ok_body(const Json&, const ToolContext&) { return ToolResult::success("ok"); }

TEST(OfferedTools, OnlyToolsThisBuildCanRun) {
  const ToolRegistry& registry = default_tool_registry();
  // Both modes run because they offer different sets: the deferred tools must be absent when lazy
  // and present when not, while the tools in the first list must appear in both.
  for (bool lazy : {true, false}) {
    const Json offered = offered_tool_definitions(ToolCatalogueFlags{}, registry, lazy);
    const std::vector<std::string> names = names_of(offered);
    for (const std::string& name : names) {
      EXPECT_TRUE(is_run_loop_tool(name) || registry.body(name).has_value()) << name;
    }
    for (std::string_view name : {"Read", "Verify", "Delegate", "AskUser", "MemoryRemember", "Dispatch",
                                  "SkillRead"})
      EXPECT_TRUE(has(names, name)) << name;
    // LoadTools has its body, so with deferred loading the deferred tools
    // wait behind it.
    EXPECT_EQ(has(names, "LoadTools"), lazy);
    for (std::string_view name : {"CiWatch", "Restore", "StartGuide", "SkillInstall"})
      EXPECT_EQ(has(names, name), !lazy) << name;
    // The programs register MossvanePrepare beside these bodies; the core's
    // registry has none for it.
    EXPECT_FALSE(has(names, "MossvanePrepare"));

    const std::vector<std::string> missing = unoffered_tool_names(registry);
    // Fatal on purpose: with nothing missing, the description loop below would pass without
    // testing anything.
    ASSERT_TRUE(has(missing, "MossvanePrepare"));
    std::vector<std::string> texts;
    descriptions(offered, texts);
    for (const std::string& text : texts) EXPECT_FALSE(names_any_tool(text, missing)) << text;
  }
  // No description lost more than the sentences about missing tools.
  const Json offered = offered_tool_definitions(ToolCatalogueFlags{}, registry, true);
  for (const Json& entry : offered) {
    // Dereferencing is fine here, since `offered_tool_definitions` drops entries that have no
    // name.
    const std::string name = *tool_definition_name(entry);
    if (name == "Verify") {
      const std::string text = entry["function"]["description"].get<std::string>();
      EXPECT_TRUE(text.starts_with("Manage executable verification of missions.")) << text;
      // MissionComplete has a body, so the sentence naming it stays.
      EXPECT_NE(text.find("MissionComplete"), std::string::npos);
    }
  }
  // A build without a LoadTools body offers the deferred tools it can run
  // straight away, without the sentences sending the model to LoadTools.
  ToolRegistry windows;
  register_window_tool_bodies(windows);
  // Set once the entry is found; without it the loop would pass silently if StartGuide were not
  // offered at all. Lazy loading is on in this call, so its presence shows that the missing
  // LoadTools body unlocked it.
  bool start_guide = false;
  for (const Json& entry : offered_tool_definitions(ToolCatalogueFlags{}, windows, true)) {
    if (*tool_definition_name(entry) != "StartGuide") continue;
    start_guide = true;
    const std::string text = entry["function"]["description"].get<std::string>();
    EXPECT_EQ(text.find("DEFERRED"), std::string::npos) << text;
    EXPECT_FALSE(text.empty());
  }
  EXPECT_TRUE(start_guide);
}

// Verify is offered with default flags in the test above, so its absence here comes from the third
// flag and not from a missing body.
TEST(OfferedTools, PlanModeStillDropsMutatingTools) {
  const std::vector<std::string> names = names_of(
      offered_tool_definitions(ToolCatalogueFlags{false, false, true}, default_tool_registry(), true));
  EXPECT_TRUE(has(names, "Read"));
  for (std::string_view name : {"Verify", "Write", "Bash"}) EXPECT_FALSE(has(names, name)) << name;
}

TEST(OfferedTools, RegisteredBodiesComeBack) {
  // The first test shows that the default registry already has bodies for LoadTools and
  // MemoryRemember, so these assertions also expect registering an existing name again to succeed.
  ToolRegistry registry(default_tool_registry());
  ASSERT_TRUE(registry.register_body("LoadTools", ok_body));
  ASSERT_TRUE(registry.register_body("MissionTodos", ok_body));
  ASSERT_TRUE(registry.register_body("MemoryRemember", ok_body));

  // With LoadTools answerable the deferred cut applies again.
  std::vector<std::string> names = names_of(offered_tool_definitions(ToolCatalogueFlags{}, registry, true));
  EXPECT_TRUE(has(names, "LoadTools"));
  EXPECT_TRUE(has(names, "MemoryRemember"));
  EXPECT_FALSE(has(names, "CiWatch"));
  EXPECT_FALSE(has(names, "MissionTodos"));  // deferred until a mission is claimed
  // The second flag releases the mission tools alone: SkillInstall has a body too, yet still waits
  // behind LoadTools.
  names = names_of(offered_tool_definitions(ToolCatalogueFlags{false, true, false}, registry, true));
  EXPECT_TRUE(has(names, "MissionTodos"));
  EXPECT_TRUE(has(names, "MissionComplete"));
  EXPECT_FALSE(has(names, "SkillInstall"));
  // Being deferred is not being unoffered. MissionTodos was absent from the first list above, but
  // it has a body, so texts may name it.
  EXPECT_FALSE(has(unoffered_tool_names(registry), "MissionTodos"));
}

TEST(OfferedTexts, SentencesAndLinesNamingMissingTools) {
  const std::vector<std::string> missing = {"MissionTodos", "LoadTools"};
  struct Row {
    std::string in;
    std::string sentences;
    std::string mentions;
  };
  // The rows cover, in order: a sentence dropped from the middle, one dropped from the end, longer
  // words that only contain a name, an abbreviation's dot that ends no sentence, a heading whose
  // section empties, list items that go whole, and a line that loses its tail. In the heading row
  // "## Plan" and its sentence go, but the blank line after them stays, so the result starts with
  // a line feed.
  const std::vector<Row> rows = {
      {"Read files. Then call MissionTodos. Done.", "Read files. Done.", "Read files. Done."},
      {"Use it. DEFERRED — call LoadTools first if not listed.", "Use it.", "Use it."},
      {"Mission tools like MissionTodosX and xMissionTodos stay.",
       "Mission tools like MissionTodosX and xMissionTodos stay.",
       "Mission tools like MissionTodosX and xMissionTodos stay."},
      {"Call `MissionTodos` (e.g. once). Keep going.", "Keep going.", "Keep going."},
      {"## Plan\nCall MissionTodos now.\n\n## Next\nKeep going.\n", "## Plan\n\n## Next\nKeep going.\n",
       "\n## Next\nKeep going.\n"},
      {"## Finding code\n- Read first.\n- CodeSearch (not behind LoadTools). Cited.\n- Grep next.\n",
       "## Finding code\n- Read first.\n- Grep next.\n", "## Finding code\n- Read first.\n- Grep next.\n"},
      {"Intro.\n1. Ask once.\n2. Then MissionTodos. Fine.\n3. Ship.\n", "Intro.\n1. Ask once.\n3. Ship.\n",
       "Intro.\n1. Ask once.\n3. Ship.\n"},
      {"Keep this. But LoadTools here.\nNext line.", "Keep this. Next line.", "Keep this.\nNext line."},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(without_mentions_of(row.in, missing), row.mentions) << row.in;
    // `sentences` is compared only for inputs without a line feed; for the other rows `mentions`
    // alone counts.
    if (row.in.find('\n') == std::string::npos) {
      EXPECT_EQ(without_sentences_naming(row.in, missing), row.sentences) << row.in;
    }
  }
}

}  // namespace
}  // namespace mossvane
