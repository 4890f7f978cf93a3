/*
 * Pins down the tool catalogue as a model sees it: which definitions a build returns for each mix
 * of lazy loading and flags, their order, their schema keys and their wording. Two name lists and
 * a table of shapes hold the expected values, and lookups by tool name go through one map filled
 * on first use. Most builds get the lazy switch as an argument; one group sets the environment
 * variable instead. Text tests search for fixed phrases, so rewording a definition can fail here.
 * A new tool needs its name list, its shape row and the counts changed together.
 */
#include "catalog/defs.hpp"

#include <cctype>
#include <cstdlib>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalog/mission_tool_texts.hpp"
#include "catalog/names.hpp"
#include "scoped_env.hpp"

namespace mossvane {
namespace {

// The catalogue orders, as the model-facing contract fixes them.
const std::vector<std::string> kCoreOrder = {
    "Read",         "ReadExternal",    "ExternalGlob",
    "ReadImage",    "Write",           "Edit",
    "MultiEdit",    "Restore",         "Glob",
    "RepoMap",      "Definition",      "References",
    "Diagnostics",  "DocumentSymbols", "WorkspaceSymbols",
    "Callers",      "Callees",         "ChangeImpact",
    "Grep",         "CodeSearch",      "Symbols",
    "ReadSymbol",   "EditSymbol",      "Bash",
    "ApplyPatch",   "BashOutput",      "BashKill",
    "CiWatch",      "GitHubPrCreate",  "GitHubPrView",
    "GitHubPrList", "WebFetch",        "WebSearch",
    "Verify",       "Delegate",        "Handoff",
    "AskUser",      "ComputerControl", "Screenshot",
    "DescribeApp",  "RestartMossvane", "OpenPanel",
    "OpenProject",  "SetSetting",      "ShowCoachMark",
    "StartGuide",   "StartTour",       "DismissGuide",
};

// Follows the five product builders in turn, with 10, 16, 9, 11 and 7 names, 53 in all. The
// comparison is by position, so a name added here must stand where its builder appends it.
const std::vector<std::string> kProductOrder = {
    "MossvanePrepare",
    "CloneRepo",
    "Dispatch",
    "MemoryRecall",
    "MemoryList",
    "BrainSearch",
    "MemoryRemember",
    "NotesSet",
    "ProjectEvents",
    "WikiAppendLog",
    "SkillsList",
    "SkillRead",
    "SkillCreate",
    "SkillPromoteTeam",
    "MemoryReviewCandidates",
    "MemoryConsolidate",
    "MemoryScorecard",
    "MemoryArchive",
    "MemoryRestore",
    "MemoryPromoteGlobal",
    "MemoryPromoteTeam",
    "MemoryPublishTeam",
    "MemorySupersede",
    "MemoryMerge",
    "SkillDeprecate",
    "SkillPreview",
    "ExtCreate",
    "ExtInstall",
    "SkillInstall",
    "McpProbe",
    "McpAdd",
    "McpList",
    "McpEnable",
    "McpDisable",
    "McpRemove",
    "AutomationCreate",
    "AutomationList",
    "MissionScan",
    "MissionClaim",
    "MissionResume",
    "MissionCheckpoint",
    "MissionTodos",
    "MissionBlock",
    "MissionRelease",
    "MissionAbort",
    "MissionComplete",
    "PlanningModelCatalog",
    "CampaignDraft",
    "CampaignPlan",
    "CampaignStatus",
    "CampaignPromote",
    "CampaignReviewComplete",
    "CampaignAbort",
};

// An entry without a readable name is listed under a placeholder instead of being skipped. The
// result thus keeps the length and the positions of the catalogue, and a broken entry shows up in
// the comparison.
std::vector<std::string> names_of(const Json& catalogue) {
  std::vector<std::string> names;
  for (const auto& entry : catalogue) names.push_back(tool_definition_name(entry).value_or("<none>"));
  return names;
}

// Gives the 101 names of the uncut catalogue. LoadTools is not among them, because it appears only
// when tools have been held back; a test that may meet it adds it itself.
std::vector<std::string> all_names_in_order() {
  std::vector<std::string> all = kCoreOrder;
  all.insert(all.end(), kProductOrder.begin(), kProductOrder.end());
  return all;
}

// Compares names exactly, so a difference in case counts as absent.
bool has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Whether `sub` appears in `seq` in the same relative order.
bool is_subsequence(const std::vector<std::string>& sub, const std::vector<std::string>& seq) {
  // Index of the next name still to be found. For Read, Glob against Read, Write, Glob it goes 1,
  // 1, 2 and the answer is true; for Glob, Read it stops at 1 and the answer is false.
  std::size_t i = 0;
  for (const auto& s : seq) {
    // The bound is tested first because seq may go on after the last name of sub has been matched,
    // and sub[i] would then read past the end.
    if (i < sub.size() && sub[i] == s) ++i;
  }
  // An empty sub matches at once, since i starts at its size of 0.
  return i == sub.size();
}

// Every definition: the 48 core, the 53 product, and LoadTools.
std::vector<Json> every_definition() {
  // Starts from the full core list, not from a build with flags, so the tools that lazy loading
  // holds back are covered too. The total is 48 + 53 + 1 = 102.
  std::vector<Json> all = core_tool_definitions();
  for (auto& d : build_product_tool_definitions()) all.push_back(d);
  // Added by hand, as neither of the two lists contains it. The shape and envelope tests then
  // cover it like the others.
  all.push_back(load_tools_definition());
  return all;
}

// The map is filled on the first call and lives until the program ends, so the references returned
// here and by the helpers below stay valid across tests. An unknown name makes at() throw, which
// fails the calling test.
const Json& definition(const std::string& name) {
  static const std::map<std::string, Json> by_name = [] {
    std::map<std::string, Json> m;
    // With two definitions of the same name the later one would replace the earlier without
    // notice. Duplicates are caught elsewhere, by the set in the catalogue size test.
    for (auto& d : every_definition()) m[*tool_definition_name(d)] = d;
    return m;
  }();
  return by_name.at(name);
}

// Points into the shared map, so nothing is copied. The parameters object is the root that prop
// and at_path start from.
const Json& params(const std::string& name) { return definition(name)["function"]["parameters"]; }
// Reaches top-level properties only; nested ones need at_path. The property must exist, as the
// lookup is on a constant object and cannot add it.
const Json& prop(const std::string& name, const std::string& property) {
  return params(name)["properties"][property];
}
// Returns a copy as a string, unlike its neighbours, so that callers can search it and cut pieces
// from it.
std::string description(const std::string& name) {
  return definition(name)["function"]["description"].get<std::string>();
}

// Lists keys in the order the object iterates them. The key order tests depend on the Json type
// keeping insertion order; with sorted keys, description would come before type.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

using Keys = std::vector<std::string>;

// ------------------------------------------------------------------ sizes

struct CatalogueCase {
  // Becomes the last part of the generated test name, so it has to be unique and made of letters
  // and digits.
  std::string label;
  // Handed to the builder as its second argument. The one-argument form takes the setting from the
  // environment, which would make these rows depend on the machine.
  bool lazy;
  // The three values are, in order: the cut has been lifted, a mission is claimed, plan mode is
  // on.
  ToolCatalogueFlags flags;
  // Counts the whole returned list, including LoadTools where it is present.
  std::size_t size;
  // True in exactly those rows that are lazy and have the first flag off: once nothing is held
  // back, there is nothing left to load.
  bool load_tools;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const CatalogueCase& c, std::ostream* os) { *os << c.label; }

// Holds no state of its own; it exists so that the rows below can be bound to the one test body.
class CatalogueSize : public ::testing::TestWithParam<CatalogueCase> {};

// Runs once per row. The size alone could hide a swapped or repeated tool, so the body also checks
// for duplicates and for the order of what was kept.
TEST_P(CatalogueSize, CountsAndLoadTools) {
  const auto& c = GetParam();
  auto names = names_of(build_core_tool_definitions(c.flags, c.lazy));
  EXPECT_EQ(names.size(), c.size);
  EXPECT_EQ(has(names, "LoadTools"), c.load_tools);
  // The position is checked only where the entry is expected; in the other rows the last name is
  // an ordinary tool.
  if (c.load_tools) {
    EXPECT_EQ(names.back(), "LoadTools");
  }
  // A set drops repeats, so a smaller size than the list means some name occurs more than once.
  std::set<std::string> unique(names.begin(), names.end());
  EXPECT_EQ(unique.size(), names.size()) << "a tool appears twice";
  // Whatever was kept stays in catalogue order.
  auto expected = all_names_in_order();
  // Appended for every row, including those without LoadTools. That does no harm, because a
  // subsequence may leave names out.
  expected.push_back("LoadTools");
  EXPECT_TRUE(is_subsequence(names, expected));
}

// The sizes add up from parts. Lazy is 39 core + 18 product + LoadTools = 58, and a claimed
// mission adds 4 to make 62. Uncut is 48 + 53 = 101. In plan mode the uncut list is 101 - 15 - 34
// = 52 and the lazy one 58 - 13 - 9 = 36; the 4 mission tools are dropped as well, so the claimed
// lazy case is also 36.
INSTANTIATE_TEST_SUITE_P(
    Flags, CatalogueSize,
    ::testing::Values(CatalogueCase{"LazyDefault", true, {false, false, false}, 58, true},
                      CatalogueCase{"LazyMission", true, {false, true, false}, 62, true},
                      CatalogueCase{"LazyUnlocked", true, {true, false, false}, 101, false},
                      CatalogueCase{"LazyUnlockedMission", true, {true, true, false}, 101, false},
                      CatalogueCase{"Eager", false, {false, false, false}, 101, false},
                      CatalogueCase{"EagerMission", false, {false, true, false}, 101, false},
                      // Plan mode drops the mutating tools (15 core and 34 product without the cut,
                      // 13 core and 9 product with it); LoadTools is not mutating and stays.
                      CatalogueCase{"EagerPlan", false, {false, false, true}, 52, false},
                      CatalogueCase{"LazyPlan", true, {false, false, true}, 36, true},
                      CatalogueCase{"LazyMissionPlan", true, {false, true, true}, 36, true},
                      CatalogueCase{"LazyUnlockedPlan", true, {true, true, true}, 52, false}),
    [](const auto& info) { return info.param.label; });

// Reaches the full list in three ways: lazy loading off, lazy loading on but lifted by the first
// flag, and off with a mission claimed. The last shows that the mission flag changes nothing when
// there is no cut to make exceptions from.
TEST(Catalogue, WithoutTheCutEveryToolInOrder) {
  EXPECT_EQ(names_of(build_core_tool_definitions({}, false)), all_names_in_order());
  EXPECT_EQ(names_of(build_core_tool_definitions({true, false, false}, true)), all_names_in_order());
  EXPECT_EQ(names_of(build_core_tool_definitions({false, true, false}, false)), all_names_in_order());
}

// Looks at the places where the core part ends and the product part begins, because a wrong cut
// near a boundary could still give the right total.
TEST(Catalogue, DeferredCutPositions) {
  auto names = names_of(build_core_tool_definitions({}, true));
  // Has to stop the test on failure, since the lines below index up to 57.
  ASSERT_EQ(names.size(), 58u);
  EXPECT_EQ(names[0], "Read");
  EXPECT_EQ(names[38], "SetSetting");  // the 39th entry closes the core tools
  EXPECT_EQ(names[39], "MossvanePrepare");
  // CloneRepo stands between these two in the full order. It is held back, so Dispatch moves up
  // directly behind MossvanePrepare.
  EXPECT_EQ(names[40], "Dispatch");
  EXPECT_EQ(names[57], "LoadTools");
  // The first nine are all the core tools that are held back, 48 - 9 = 39. The last two are
  // samples from the product side.
  for (const char* cut :
       {"CiWatch", "GitHubPrCreate", "GitHubPrView", "GitHubPrList", "Restore", "ShowCoachMark", "StartGuide",
        "StartTour", "DismissGuide", "CloneRepo", "MissionClaim"}) {
    EXPECT_FALSE(has(names, cut)) << cut;
  }
  // 39 core, 18 product, LoadTools.
  std::vector<std::string> core(names.begin(), names.begin() + 39);
  // The end is moved back by one to leave out LoadTools, which belongs to neither group. Indexes
  // 39 to 56 remain, 18 names.
  std::vector<std::string> product(names.begin() + 39, names.end() - 1);
  for (const auto& n : core) EXPECT_TRUE(has(kCoreOrder, n)) << n;
  for (const auto& n : product) EXPECT_TRUE(is_eager_product_tool(n)) << n;
  // Together with the membership check above and the absence of duplicates, an equal size means
  // that every eager product tool is present.
  EXPECT_EQ(product.size(), eager_product_tool_names().size());
}

// With a mission claimed, four product tools escape the cut. The test also checks where they
// appear, since they must keep their catalogue places and not be added at the end.
TEST(Catalogue, MissionToolsStayWhenClaimed) {
  auto names = names_of(build_core_tool_definitions({false, true, false}, true));
  ASSERT_EQ(names.size(), 62u);
  auto at = std::find(names.begin(), names.end(), "ExtInstall");
  // Guards the iterator arithmetic below, which would run past the end if ExtInstall were missing.
  ASSERT_NE(at, names.end());
  // Takes the five names after ExtInstall. The skill, MCP and automation tools that follow it in
  // the full order are held back, so the mission tools come next, and PlanningModelCatalog shows
  // where the eager list resumes.
  std::vector<std::string> next(at + 1, at + 6);
  EXPECT_EQ(next, (std::vector<std::string>{"MissionCheckpoint", "MissionTodos", "MissionAbort",
                                            "MissionComplete", "PlanningModelCatalog"}));
  EXPECT_EQ(names.back(), "LoadTools");
  // The flag does not bring back all mission tools: claiming is done by then, and MissionClaim
  // stays behind LoadTools.
  EXPECT_FALSE(has(names, "MissionClaim"));
}

// Builds each list twice, with only the third flag different, and derives the expected plan list
// by filtering the full one. Both order and content are compared.
TEST(Catalogue, PlanModeDropsExactlyTheMutatingTools) {
  // Runs with and without the cut, because LoadTools and the two team memory tools differ between
  // them.
  for (bool lazy : {false, true}) {
    auto full = names_of(build_core_tool_definitions({false, true, false}, lazy));
    auto plan = names_of(build_core_tool_definitions({false, true, true}, lazy));
    std::vector<std::string> expected;
    for (const auto& n : full) {
      // The two team memory tools are kept whatever is_mutating_tool says of them. Dropping either
      // name from this condition, or from the matching exception in the catalogue, would make the
      // lists differ.
      if (!is_mutating_tool(n) || n == "MemoryPromoteTeam" || n == "MemoryPublishTeam") expected.push_back(n);
    }
    EXPECT_EQ(plan, expected);
    EXPECT_EQ(has(plan, "MemoryPromoteTeam"), !lazy);  // present only without the cut
    EXPECT_EQ(has(plan, "MemoryPublishTeam"), !lazy);
    // LoadTools follows the cut and not plan mode, so a lazy plan build must still offer it.
    EXPECT_EQ(has(plan, "LoadTools"), lazy);
    // The expected list above is computed with is_mutating_tool, so an error in that function
    // would go unseen there. These fixed names are an independent check of it.
    for (const char* gone : {"Write", "Bash", "AskUser", "OpenPanel", "SetSetting", "Verify", "NotesSet"}) {
      EXPECT_FALSE(has(plan, gone)) << gone;
    }
    EXPECT_TRUE(has(plan, "Read"));
    EXPECT_TRUE(has(plan, "CampaignDraft"));
  }
}

// Tests the decision for a single entry, apart from any build, so that malformed entries can be
// tried too.
TEST(PlanModeKeepsTool, Rows) {
  struct Row {
    std::string entry;
    bool keep;
  };
  // The first four rows have no usable name: a bare string, an empty object, a function that is no
  // object, and a name that is a number. Such entries are kept, as an entry is dropped only when
  // its name is recognised as mutating.
  const std::vector<Row> rows = {
      {R"("Read")", true},
      {R"({})", true},
      {R"({"function":"Edit"})", true},
      {R"({"function":{"name":5}})", true},
      {R"({"function":{"name":"Read"}})", true},
      {R"({"function":{"name":"LoadTools"}})", true},
      {R"({"function":{"name":"Edit"}})", false},
      {R"({"function":{"name":"edit_file"}})", false},  // canonicalised before the test
      {R"({"function":{"name":"Dispatch"}})", false},
      {R"({"function":{"name":"MemoryPromoteTeam"}})", true},
      {R"({"function":{"name":"MemoryPublishTeam"}})", true},
      {R"({"function":{"name":"mcp__fs__write"}})", true},  // MCP tools are filtered by their own catalogue
  };
  for (const auto& row : rows) {
    // Each row is parsed from text, and the raw text is printed on failure because it is the only
    // thing that tells the rows apart.
    EXPECT_EQ(plan_mode_keeps_tool(parse_json(row.entry).value()), row.keep) << row.entry;
  }
}

// ------------------------------------------------------------------ lazy loading

TEST(LazyTools, ValueRules) {
  struct Row {
    // An empty optional stands for a variable that is not set, which is not the same as one set to
    // an empty string. Both leave lazy loading on, but they are separate rows.
    std::optional<std::string> value;
    bool enabled;
  };
  // In these rows only 0 and the word false, in any mix of case, switch lazy loading off. Nothing
  // is trimmed, so false with a blank before or after it counts as on, and so do 00, off and no.
  // The last rows show that bytes outside ASCII are compared without failing.
  const std::vector<Row> rows = {
      {std::nullopt, true}, {"0", false},           {"false", false},
      {"FALSE", false},     {"False", false},       {"fAlSe", false},
      {"", true},           {"off", true},          {"no", true},
      {"00", true},         {" false", true},       {"false ", true},
      {"1", true},          {"true", true},         {"\xff", true},
      {"0\xff", true},      {"fals\xc3\xa9", true},
  };
  for (const auto& row : rows) {
    std::optional<std::string_view> v;
    // The view points into the row's own string, which outlives the call. Without a value it stays
    // empty, and the function sees the unset case.
    if (row.value) v = *row.value;
    EXPECT_EQ(lazy_tools_value_enabled(v), row.enabled) << (row.value ? *row.value : "<unset>");
  }
}

using testing::ScopedEnv;

// Changes the variable several times within one process and builds after each change. If the value
// were remembered from the first read, the blocks after the first would fail.
TEST(LazyTools, ReadFromTheEnvironmentOnEveryBuild) {
  {
    // A null pointer is used for the case without a value, and the result expected is the same as
    // in the unset row of the rules above.
    ScopedEnv env("MOSSVANE_LAZY_TOOLS", nullptr);
    EXPECT_TRUE(lazy_tools_enabled());
    // Called with the flags only, so this form has to fetch the lazy setting itself. The size of
    // 58 shows that the cut was applied.
    EXPECT_EQ(build_core_tool_definitions({}).size(), 58u);
  }
  // The complete name list is compared here, which proves both that the cut is gone and that the
  // order is the usual one.
  for (const char* off : {"0", "false", "FALSE"}) {
    ScopedEnv env("MOSSVANE_LAZY_TOOLS", off);
    EXPECT_FALSE(lazy_tools_enabled()) << off;
    auto names = names_of(build_core_tool_definitions({}));
    EXPECT_EQ(names, all_names_in_order()) << off;
  }
  // A sample of values that look like off but are not, taken from the value rules. It checks that
  // the build uses the same rule as the function tested there.
  for (const char* on : {"", "off", "no", " false"}) {
    ScopedEnv env("MOSSVANE_LAZY_TOOLS", on);
    EXPECT_EQ(build_core_tool_definitions({}).size(), 58u) << on;
  }
}

// ------------------------------------------------------------------ shapes

// Each tool's properties in order ('*' marks a required one; "required"
// lists them in property order). MemoryRecall alone carries an empty
// "required" array.
const std::vector<std::pair<std::string, std::string>> kShapes = {
    {"Read", "file_path* offset limit fresh"},
    {"ReadExternal", "file_path* offset limit"},
    {"ExternalGlob", "pattern* path*"},
    {"ReadImage", "path*"},
    {"Write", "file_path* content*"},
    {"Edit", "file_path* old_string* new_string* replace_all"},
    {"MultiEdit", "file_path* edits*"},
    {"Restore", "path seq"},
    {"Glob", "pattern* path"},
    {"RepoMap", "path max_files max_chars"},
    {"Definition", "path line column symbol max"},
    {"References", "path line column symbol max"},
    {"Diagnostics", "path max"},
    {"DocumentSymbols", "path max"},
    {"WorkspaceSymbols", "query max"},
    {"Callers", "symbol path line column max"},
    {"Callees", "symbol path line column max"},
    {"ChangeImpact", "base"},
    {"Grep", "pattern* path glob output_mode"},
    {"CodeSearch", "query* path max_results"},
    {"Symbols", "name* path limit"},
    {"ReadSymbol", "name* path"},
    {"EditSymbol", "name* replacement* path"},
    {"Bash", "command* timeout run_in_background readiness_url readiness_timeout_seconds"},
    {"ApplyPatch", "patch*"},
    {"BashOutput", "job_id* wait_seconds"},
    {"BashKill", "job_id*"},
    {"CiWatch", "commit"},
    {"GitHubPrCreate", "title body base head draft fill"},
    {"GitHubPrView", "selector number url branch"},
    {"GitHubPrList", "state limit base head search"},
    {"WebFetch", "url* max_chars"},
    {"WebSearch", "query* max_results"},
    {"Verify", "mission_id mode command"},
    {"Delegate", "agent task*"},
    {"Handoff", "agent reason"},
    {"AskUser", "question* options multi"},
    {"ComputerControl", "action* x y region width height text keys amount seconds"},
    {"Screenshot", "caption window region"},
    {"DescribeApp", "topic"},
    {"RestartMossvane", "rebuild resume_campaign_id"},
    {"OpenPanel", "panel*"},
    {"OpenProject", "path* prompt agent focus"},
    {"SetSetting", "key* value*"},
    {"ShowCoachMark", "title* body* target advance open_panel"},
    {"StartGuide", "title steps*"},
    {"StartTour", "id*"},
    {"DismissGuide", ""},
    {"MossvanePrepare", "task*"},
    {"CloneRepo", "url* dest*"},
    {"Dispatch", "specialist task*"},
    {"MemoryRecall", "query maxItems id origin"},
    {"MemoryList", "limit format scope"},
    {"BrainSearch", "query* limit"},
    {"MemoryRemember", "text* kind tags scope supersedes retire_on_completion"},
    {"NotesSet", "notes*"},
    {"ProjectEvents", "limit"},
    {"WikiAppendLog", "entry*"},
    {"SkillsList", ""},
    {"SkillRead", "name*"},
    {"SkillCreate", "slug* title* description* body*"},
    {"SkillPromoteTeam", "slug*"},
    {"MemoryReviewCandidates", ""},
    {"MemoryConsolidate", ""},
    {"MemoryScorecard", "query maxItems"},
    {"MemoryArchive", "id*"},
    {"MemoryRestore", "id*"},
    {"MemoryPromoteGlobal", "id*"},
    {"MemoryPromoteTeam", "id ids important preview confirm"},
    {"MemoryPublishTeam", "id ids push confirm"},
    {"MemorySupersede", "id*"},
    {"MemoryMerge", "keeper_id* loser_id* merged_text*"},
    {"SkillDeprecate", "slug*"},
    {"SkillPreview", "source*"},
    {"ExtCreate", "slug* name description scope"},
    {"ExtInstall", "source* scope"},
    {"SkillInstall", "source*"},
    {"McpProbe", "name* url command args env transport"},
    {"McpAdd", "name* url command args env transport"},
    {"McpList", ""},
    {"McpEnable", "name*"},
    {"McpDisable", "name*"},
    {"McpRemove", "name*"},
    {"AutomationCreate", "title* prompt* schedule*"},
    {"AutomationList", ""},
    {"MissionScan", "prompt"},
    {"MissionClaim", "mission_id* ttl_secs force"},
    {"MissionResume", "query mission_id"},
    {"MissionCheckpoint", "mission_id* summary* next_action evidence"},
    {"MissionTodos", "todos* title mission_id"},
    {"MissionBlock", "mission_id* reason* blocked_on"},
    {"MissionRelease", "mission_id* next_action summary"},
    {"MissionAbort", "mission_id* reason* force"},
    {"MissionComplete", "mission_id* evidence"},
    {"PlanningModelCatalog", ""},
    {"CampaignDraft", "goal* missions*"},
    {"CampaignPlan", "title* goal plan missions*"},
    {"CampaignStatus", "campaign_id"},
    {"CampaignPromote", "campaign_id* verify_command"},
    {"CampaignReviewComplete", "campaign_id* evidence"},
    {"CampaignAbort", "campaign_id* reason*"},
    {"LoadTools", ""},
};

// Turns each row of the table into two lists and compares them with the schema. Property order and
// the order within required both count.
TEST(ToolShapes, PropertiesAndRequiredOfEveryTool) {
  // 48 core, 53 product and LoadTools. The loop checks only tools that have a row, so without this
  // count a tool missing from the table would go unnoticed.
  ASSERT_EQ(kShapes.size(), 102u);
  for (const auto& [name, shape] : kShapes) {
    // Adds the tool's name to each failure inside the loop, as the checks themselves print only
    // key lists.
    SCOPED_TRACE(name);
    Keys props, required;
    std::istringstream in(shape);
    // Splits at blanks. An empty shape gives no words, so a tool without parameters ends up with
    // two empty lists.
    for (std::string word; in >> word;) {
      // Reading a word with the stream operator never yields an empty one here, so back() has a
      // character to look at.
      bool req = word.back() == '*';
      // The star is removed before the word is stored, as it is a mark of the table and not part
      // of the name. From the Glob row come the properties pattern and path, and pattern as the
      // only required one.
      if (req) word.pop_back();
      props.push_back(word);
      if (req) required.push_back(word);
    }
    const Json& p = params(name);
    EXPECT_EQ(keys_of(p["properties"]), props);
    // Handled before the general cases, because its starless row would otherwise lead to the
    // branch that expects no required key.
    if (name == "MemoryRecall") {
      EXPECT_EQ(keys_of(p), (Keys{"type", "properties", "required"}));
      EXPECT_EQ(p["required"], Json::array());
    } else if (required.empty()) {
      // When nothing is required the key has to be missing altogether; an empty list would fail
      // here.
      EXPECT_EQ(keys_of(p), (Keys{"type", "properties"}));
    } else {
      EXPECT_EQ(keys_of(p), (Keys{"type", "properties", "required"}));
      // Compared as a list, so the required names must be in the same order as the properties.
      EXPECT_EQ(p["required"].get<Keys>(), required);
    }
  }
}

// Checks the outer wrapper of each definition, whatever the tool, while the shape table looks only
// inside the parameters.
TEST(ToolShapes, EnvelopeKeyOrderAndNames) {
  // Names providers accept: ^[A-Za-z0-9_-]{1,64}$.
  auto provider_name_ok = [](const std::string& n) {
    // The length is checked separately because the loop below would accept an empty name without
    // looking at a character.
    if (n.empty() || n.size() > 64) return false;
    // Taken as unsigned because std::isalnum has undefined behaviour for negative values other
    // than EOF, which a plain char may produce for bytes above 127.
    for (unsigned char c : n) {
      if (!std::isalnum(c) && c != '_' && c != '-') return false;
    }
    return true;
  };
  for (const auto& d : every_definition()) {
    // Compares the keys in sequence, so an extra key in the wrapper fails just as a missing or
    // moved one does.
    EXPECT_EQ(keys_of(d), (Keys{"type", "function"}));
    EXPECT_EQ(d["type"], "function");
    EXPECT_EQ(keys_of(d["function"]), (Keys{"name", "description", "parameters"}));
    auto name = d["function"]["name"].get<std::string>();
    EXPECT_TRUE(provider_name_ok(name)) << name;
    EXPECT_FALSE(d["function"]["description"].get<std::string>().empty()) << name;
    EXPECT_EQ(d["function"]["parameters"]["type"], "object") << name;
    // Holds for tools without parameters too: they must have an empty object here, not null or a
    // missing key.
    EXPECT_TRUE(d["function"]["parameters"]["properties"].is_object()) << name;
  }
}

// Walks every property schema (nested items and objects included) with its
// path for messages.
void walk_properties(const Json& schema, const std::string& path,
                     const std::function<void(const Json&, const std::string&)>& visit) {
  // Visits a property first and then goes down into it. The schema passed in at the start is not
  // visited itself, so rules for the parameters root need their own checks.
  if (schema.contains("properties")) {
    for (auto it = schema["properties"].begin(); it != schema["properties"].end(); ++it) {
      // Builds paths such as MultiEdit.edits[].old_string, where the brackets mark the step from
      // an array to its element.
      std::string p = path + "." + it.key();
      visit(it.value(), p);
      walk_properties(it.value(), p, visit);
    }
  }
  // The element schema is visited under the array's path plus brackets. Both branches may be
  // skipped, and that is where the recursion ends for a plain string or number.
  if (schema.contains("items")) {
    visit(schema["items"], path + "[]");
    walk_properties(schema["items"], path + "[]", visit);
  }
}

// Applies one set of rules to every schema in the catalogue, nested ones included, and gathers two
// facts on the way that are checked after the loop.
TEST(ToolShapes, OnlyTheAllowedKeywordsTypeFirst) {
  // Has no keyword for ranges or patterns. Limits such as 1-200 can therefore be given only in the
  // description, and adding a keyword to a tool means widening this set on purpose.
  const std::set<std::string> allowed = {"type",       "description", "enum",   "items",
                                         "properties", "required",    "default"};
  const std::set<std::string> types = {"string", "number", "integer", "boolean", "array", "object"};
  // Counted over all tools, so it is declared outside the loop and changed through the lambda's
  // reference capture.
  int defaults = 0;
  std::vector<std::string> integers;
  for (const auto& d : every_definition()) {
    auto name = *tool_definition_name(d);
    walk_properties(d["function"]["parameters"], name, [&](const Json& s, const std::string& path) {
      // A failed assertion in here returns from the lambda only. The rest of this schema is
      // skipped, and the walk continues with the next one.
      ASSERT_TRUE(s.is_object()) << path;
      auto keys = keys_of(s);
      // Must come before the call to front() below, which is undefined on an empty list.
      ASSERT_FALSE(keys.empty()) << path;
      EXPECT_EQ(keys.front(), "type") << path;
      EXPECT_TRUE(types.count(s["type"].get<std::string>())) << path;
      for (const auto& k : keys) EXPECT_TRUE(allowed.count(k)) << path << " uses " << k;
      if (s.contains("default")) ++defaults;
      if (s["type"] == "integer") integers.push_back(path);
      if (s.contains("description")) {
        EXPECT_FALSE(s["description"].get<std::string>().empty()) << path;
      }
    });
  }
  EXPECT_EQ(defaults, 1);  // Verify.mode
  // Only the rectangle fields are integers; every other number is "number".
  std::vector<std::string> expected;
  // Produces eight paths, from ComputerControl.region.x to Screenshot.region.height. They are in
  // catalogue order and then field order, because the collected list is compared position by
  // position.
  for (const char* r : {"ComputerControl.region", "Screenshot.region"}) {
    for (const char* f : {".x", ".y", ".width", ".height"}) expected.push_back(std::string(r) + f);
  }
  EXPECT_EQ(integers, expected);
}

// One expectation about a single nested schema: where it is and which keys it has, in sequence.
struct KeyOrderRow {
  std::string tool;
  std::vector<std::string> path;  // property names, "[]" for items
  Keys keys;
};

// Follows a path downwards from the tool's parameters. An empty path gives the parameters
// themselves, and a step that does not exist must not be used, as nothing checks for it.
const Json& at_path(const std::string& tool, const std::vector<std::string>& path) {
  const Json* node = &params(tool);
  for (const auto& step : path) {
    // The brackets go to items and any other step goes into properties. The path edits, [],
    // old_string thus reads properties.edits.items.properties.old_string.
    node = step == "[]" ? &(*node)["items"] : &(*node)["properties"][step];
  }
  return *node;
}

// Covers places where the order differs between tools. In these rows, arrays of objects have
// description before items, and arrays of plain values have it after, so one helper cannot replace
// the other.
TEST(ToolShapes, PropertyKeyOrders) {
  const std::vector<KeyOrderRow> rows = {
      {"Verify", {"mode"}, {"type", "enum", "default", "description"}},
      {"AskUser", {"options"}, {"type", "items", "description"}},
      {"AskUser", {"options", "[]"}, {"type"}},
      {"MultiEdit", {"edits"}, {"type", "description", "items"}},
      {"MultiEdit", {"edits", "[]"}, {"type", "properties", "required"}},
      {"MultiEdit", {"edits", "[]", "old_string"}, {"type"}},
      {"Edit", {"file_path"}, {"type"}},
      {"Edit", {"new_string"}, {"type"}},
      {"Grep", {"pattern"}, {"type"}},
      {"Grep", {"glob"}, {"type"}},
      {"Bash", {"command"}, {"type"}},
      {"ComputerControl", {"action"}, {"type", "enum", "description"}},
      {"ComputerControl", {"region"}, {"type", "description", "properties", "required"}},
      {"ComputerControl", {"region", "x"}, {"type"}},
      {"Screenshot", {"region"}, {"type", "description", "properties", "required"}},
      {"GitHubPrList", {"state"}, {"type", "enum", "description"}},
      {"StartGuide", {"steps"}, {"type", "description", "items"}},
      {"StartGuide", {"steps", "[]"}, {"type", "properties", "required"}},
      {"StartGuide", {"steps", "[]", "advance"}, {"type", "enum", "description"}},
      {"MemoryRemember", {"tags"}, {"type", "items", "description"}},
      {"MemoryRemember", {"supersedes"}, {"type", "items", "description"}},
      {"McpAdd", {"env"}, {"type", "description"}},
      {"McpAdd", {"args"}, {"type", "items", "description"}},
      {"AutomationCreate", {"schedule"}, {"type", "description", "properties", "required"}},
      {"AutomationCreate", {"schedule", "kind"}, {"type", "enum"}},
      {"MissionCheckpoint", {"mission_id"}, {"type"}},
      {"MissionBlock", {"mission_id"}, {"type"}},
      {"MissionRelease", {"mission_id"}, {"type"}},
      {"MissionComplete", {"mission_id"}, {"type"}},
      {"MissionCheckpoint", {"evidence"}, {"type", "items", "description"}},
      {"MissionComplete", {"evidence"}, {"type", "items", "description"}},
      {"MissionTodos", {"todos"}, {"type", "description", "items"}},
      {"MissionTodos", {"todos", "[]"}, {"type", "properties", "required"}},
      {"MissionTodos", {"todos", "[]", "status"}, {"type", "enum", "description"}},
      {"CampaignDraft", {"missions"}, {"type", "description", "items"}},
      {"CampaignPlan", {"missions", "[]"}, {"type", "properties", "required"}},
      {"CampaignPlan", {"missions", "[]", "reasoning_effort"}, {"type", "enum", "description"}},
      {"CampaignPlan", {"missions", "[]", "depends_on"}, {"type", "items", "description"}},
      {"CampaignReviewComplete", {"evidence"}, {"type", "items", "description"}},
      {"SetSetting", {"key"}, {"type", "enum", "description"}},
  };
  for (const auto& row : rows) {
    const Json& node = at_path(row.tool, row.path);
    // The path is printed as well, since many rows share a tool name.
    EXPECT_EQ(keys_of(node), row.keys) << row.tool << " " << ::testing::PrintToString(row.path);
  }
  EXPECT_EQ(params("Verify")["properties"]["mode"]["default"], "run");
  // Compares the entire element schema, which shows that a dependency is a plain number with no
  // description of its own.
  EXPECT_EQ(at_path("CampaignPlan", {"missions", "[]", "depends_on", "[]"}),
            Json::parse(R"({"type":"number"})"));
  // The key order rows only prove that a required key exists in nested objects. This line and the
  // next ones check what it lists.
  EXPECT_EQ(at_path("MultiEdit", {"edits", "[]"})["required"], Json::parse(R"(["old_string","new_string"])"));
  EXPECT_EQ(at_path("ComputerControl", {"region"})["required"], Json::parse(R"(["x","y","width","height"])"));
  EXPECT_EQ(at_path("StartGuide", {"steps", "[]"})["required"], Json::parse(R"(["title","body"])"));
  EXPECT_EQ(at_path("MissionTodos", {"todos", "[]"})["required"], Json::parse(R"(["text"])"));
  EXPECT_EQ(at_path("CampaignDraft", {"missions", "[]"})["required"], Json::parse(R"(["name"])"));
  EXPECT_EQ(at_path("AutomationCreate", {"schedule"})["required"], Json::parse(R"(["kind"])"));
}

// The values are compared in order and completely, so adding, removing or moving one needs a
// change here.
TEST(ToolShapes, EnumLists) {
  auto list = [](const Json& j) { return j.get<Keys>(); };
  Keys panels = {"files",  "search",   "source-control", "editor",   "memory",         "skills",
                 "agents", "missions", "settings",       "projects", "account-manager"};
  // Derived from the list above, so a new panel is added once for all three uses.
  Keys coach_panels = panels;
  // The only difference between the two lists: the guide tools may open this panel, while
  // OpenPanel does not offer it. That makes 12 names against 11.
  coach_panels.push_back("learning-center");
  EXPECT_EQ(list(prop("OpenPanel", "panel")["enum"]), panels);
  EXPECT_EQ(list(prop("ShowCoachMark", "open_panel")["enum"]), coach_panels);
  EXPECT_EQ(list(at_path("StartGuide", {"steps", "[]", "open_panel"})["enum"]), coach_panels);
  EXPECT_EQ(list(prop("ShowCoachMark", "advance")["enum"]), (Keys{"next", "target", "either"}));
  EXPECT_EQ(list(prop("StartTour", "id")["enum"]), (Keys{"connect-model", "find-your-way", "memory-basics"}));
  // These nine keys are the settings the schema lets the model name. A new setting has to be added
  // here before the model can be offered it.
  EXPECT_EQ(list(prop("SetSetting", "key")["enum"]),
            (Keys{"theme", "reduced_effects", "show_commit_avatars", "permission_mode", "sandbox_mode",
                  "mission_auto_continue", "worktree_isolation", "agent_handles_campaigns",
                  "agent_publishes_team_memory"}));
  EXPECT_EQ(list(prop("ComputerControl", "action")["enum"]),
            (Keys{"screenshot", "zoom", "left_click", "right_click", "double_click", "move", "type", "key",
                  "scroll", "wait"}));
  EXPECT_EQ(list(prop("GitHubPrList", "state")["enum"]), (Keys{"open", "closed", "merged", "all"}));
  EXPECT_EQ(list(prop("Verify", "mode")["enum"]), (Keys{"run", "register"}));
  EXPECT_EQ(list(at_path("AutomationCreate", {"schedule", "kind"})["enum"]),
            (Keys{"every", "every-n-seconds", "daily-at", "once-at"}));
  EXPECT_EQ(list(at_path("MissionTodos", {"todos", "[]", "status"})["enum"]),
            (Keys{"pending", "in-progress", "done"}));
  EXPECT_EQ(list(at_path("CampaignPlan", {"missions", "[]", "reasoning_effort"})["enum"]),
            (Keys{"auto", "none", "minimal", "low", "medium", "high", "xhigh", "ultra"}));
}

// Texts that one constant serves in several places.
TEST(ToolTexts, SharedTextsAreEqual) {
  struct Pair {
    std::string tool_a, prop_a, tool_b, prop_b;
  };
  // Each row compares the complete property, type included. If the shared constant were replaced
  // by separate literals, the first difference between them would show up here.
  const std::vector<Pair> pairs = {
      {"Read", "offset", "ReadExternal", "offset"},
      {"Write", "file_path", "MultiEdit", "file_path"},
      {"Definition", "path", "References", "path"},
      {"Definition", "line", "References", "line"},
      {"Definition", "column", "References", "column"},
      {"DocumentSymbols", "max", "WorkspaceSymbols", "max"},
      {"Callers", "path", "Callees", "path"},
      {"Callers", "line", "Callees", "line"},
      {"Callers", "column", "Callees", "column"},
      {"Callers", "max", "Callees", "max"},
      {"BashOutput", "job_id", "BashKill", "job_id"},
      {"MemoryList", "limit", "ProjectEvents", "limit"},
      {"SkillPreview", "source", "SkillInstall", "source"},
      {"ExtCreate", "scope", "ExtInstall", "scope"},
      {"McpEnable", "name", "McpDisable", "name"},
      {"McpEnable", "name", "McpRemove", "name"},
      {"CampaignDraft", "goal", "CampaignPlan", "goal"},
      {"ComputerControl", "x", "ComputerControl", "y"},
  };
  for (const auto& p : pairs) {
    EXPECT_EQ(prop(p.tool_a, p.prop_a), prop(p.tool_b, p.prop_b)) << p.tool_a << "." << p.prop_a;
  }
  // Kept out of the table because one side is nested in an array element, which the simple lookup
  // cannot reach.
  EXPECT_EQ(prop("Edit", "replace_all"), at_path("MultiEdit", {"edits", "[]", "replace_all"}));
  // Probing and adding a server take the same arguments, so an entry that was probed can be added
  // unchanged. The next line ties both to the function that builds the schema.
  EXPECT_EQ(params("McpProbe"), params("McpAdd"));
  EXPECT_EQ(params("McpProbe"), mcp_server_entry_schema());
  EXPECT_EQ(at_path("CampaignDraft", {"missions", "[]"}), at_path("CampaignPlan", {"missions", "[]"}));
  // The elements are equal, but the arrays around them must be described differently. This stops
  // the shared text from being carried too far.
  EXPECT_NE(prop("CampaignDraft", "missions")["description"],
            prop("CampaignPlan", "missions")["description"]);
  // The opposite check to the pairs above: the two limits look alike in the shape table but are
  // meant to have texts of their own.
  EXPECT_NE(prop("Definition", "max"), prop("References", "max"));
}

TEST(ToolTexts, TextsSharedWithTheMcpServer) {
  using namespace mission_tool_texts;
  // The right-hand sides are the constants themselves, not copies of their text. Rewording a
  // constant passes, while a definition that stops using it and carries other words fails.
  EXPECT_EQ(description("MissionScan"), kMissionScanDescription);
  EXPECT_EQ(prop("MissionScan", "prompt")["description"], kMissionScanPrompt);
  EXPECT_EQ(description("MissionCheckpoint"), kMissionCheckpointDescription);
  EXPECT_EQ(prop("MissionCheckpoint", "summary")["description"], kMissionCheckpointSummary);
  EXPECT_EQ(prop("MissionCheckpoint", "next_action")["description"], kMissionCheckpointNextAction);
  EXPECT_EQ(prop("MissionCheckpoint", "evidence")["description"], kMissionCheckpointEvidence);
  EXPECT_EQ(description("MissionTodos"), kMissionTodosDescription);
  EXPECT_EQ(prop("MissionTodos", "todos")["description"], kMissionTodosTodos);
  EXPECT_EQ(prop("MissionTodos", "title")["description"], kMissionTodosTitle);
  EXPECT_EQ(prop("MissionTodos", "mission_id")["description"], kMissionTodosMissionId);
  EXPECT_EQ(at_path("MissionTodos", {"todos", "[]", "text"})["description"], kTodoItemText);
  EXPECT_EQ(at_path("MissionTodos", {"todos", "[]", "status"})["description"], kTodoItemStatus);
  EXPECT_EQ(description("MissionRelease"), kMissionReleaseDescription);
  EXPECT_EQ(prop("MissionRelease", "next_action")["description"], kMissionReleaseNextAction);
  EXPECT_EQ(prop("MissionRelease", "summary")["description"], kMissionReleaseSummary);
  EXPECT_EQ(description("CampaignStatus"), kCampaignStatusDescription);
  EXPECT_EQ(prop("CampaignStatus", "campaign_id")["description"], kCampaignStatusCampaignId);
}

// Takes the description apart again, because the model copies this example and a lost line feed or
// leading blank would teach it a wrong format.
TEST(ToolTexts, ApplyPatchDescriptionCarriesTheFormatLines) {
  std::string text = description("ApplyPatch");
  ASSERT_FALSE(text.empty());
  // Checked on the raw text, since getline swallows a final line feed and the count of lines below
  // would be the same with it.
  EXPECT_NE(text.back(), '\n');
  Keys lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Stops the test on a wrong count, as the lines below use fixed positions up to 11.
  ASSERT_EQ(lines.size(), 12u);
  // Seven is the length of the expected ending, so only the end of the opening sentence is
  // compared and the rest may be reworded.
  EXPECT_EQ(lines[0].substr(lines[0].size() - 7), "Format:");
  // Leaves out the opening and the closing line. The ten lines between them are compared exactly,
  // including the blank at the start of the context line.
  Keys example(lines.begin() + 1, lines.end() - 1);
  EXPECT_EQ(example,
            (Keys{"*** Begin Patch", "*** Update File: src/lib.rs", "@@ optional locator text",
                  " context line", "-removed line", "+added line", "*** Add File: src/new.rs",
                  "+entire content, each line prefixed +", "*** Delete File: old.txt", "*** End Patch"}));
  EXPECT_NE(lines[11].find("Edit"), std::string::npos);
}

// The sentence must be the very end of the text, not just occur in it.
TEST(ToolTexts, DeferredGuideToolsSayHowToLoadThem) {
  const std::string sentence = "DEFERRED — call LoadTools first if not listed.";
  for (const char* tool : {"ShowCoachMark", "StartGuide", "StartTour", "DismissGuide"}) {
    std::string text = description(tool);
    // Protects the subtraction below: the sizes are unsigned, so a text shorter than the sentence
    // would give a huge start position.
    ASSERT_GE(text.size(), sentence.size());
    EXPECT_EQ(text.substr(text.size() - sentence.size()), sentence) << tool;
  }
  // Being held back is not enough to earn the word. CiWatch and Restore are cut from the lazy list
  // too, and their texts must not contain it.
  for (const auto& d : every_definition()) {
    auto name = *tool_definition_name(d);
    if (name == "ShowCoachMark" || name == "StartGuide" || name == "StartTour" || name == "DismissGuide")
      continue;
    EXPECT_EQ(description(name).find("DEFERRED"), std::string::npos) << name;
  }
}

// Phrases the model must read exactly as written: quoted values, limits,
// typographic characters and stressed words. "" as property means the tool
// description.
TEST(ToolTexts, ExactPhrases) {
  struct Row {
    std::string tool, property, phrase;
  };
  // The search is for exact bytes, so similar characters are not interchangeable: the readiness
  // range 1–120 has an en dash, while 1-400 has a hyphen. A phrase may sit anywhere in the text,
  // and the words around it are free to change.
  const std::vector<Row> rows = {
      {"Read", "", "trh_…"},
      {"Read", "", "handle:trh_…"},
      {"Read", "", "not a workspace miss"},
      {"Read", "", "fresh=true"},
      {"Read", "fresh", "so the run cannot refill the window"},
      {"Read", "limit", "Default 2000."},
      {"ReadExternal", "", "network/UNC"},
      {"ReadExternal", "", "secret-shaped credential files"},
      {"ReadExternal", "limit", "capped at 2000"},
      {"ExternalGlob", "pattern", "docs/**/*.md"},
      {"ReadImage", "", "ONE vision part"},
      {"ReadImage", "", "NEXT turn"},
      {"MultiEdit", "", "all-or-nothing"},
      {"MultiEdit", "", "{old_string, new_string, replace_all?}"},
      {"Restore", "seq", "from the list"},
      {"Glob", "", "(up to 200)"},
      {"Glob", "pattern", "e.g. src/**/*.rs"},
      {"RepoMap", "", "PageRank-lite"},
      {"RepoMap", "max_files", "(1-400)"},
      {"RepoMap", "max_chars", "Default 12000."},
      {"Definition", "", "mode=semantic_lsp"},
      {"Definition", "max", "(1-200)"},
      {"Definition", "max", "Default 25."},
      {"Diagnostics", "", "status, reason, diagnostics, and truncated"},
      {"Diagnostics", "", "status=unavailable"},
      {"DocumentSymbols", "", "name, kind, file_path, range, is_definition, source"},
      {"Callers", "max", "(1-80)"},
      {"Callers", "path", "Default: workspace."},
      {"ChangeImpact", "", "go verify these"},
      {"ChangeImpact", "base", "HEAD~3"},
      {"Grep", "", "(up to 100 matches)"},
      {"Grep", "output_mode", "content | files_with_matches | count"},
      {"CodeSearch", "", "always advertised, not behind LoadTools"},
      {"CodeSearch", "", "Not a substitute for reading the span"},
      {"CodeSearch", "query", "session login middleware"},
      {"CodeSearch", "max_results", "(1-25)"},
      {"Symbols", "", "FIRST CHOICE"},
      {"Symbols", "", "fn, struct, enum, trait, impl, type, const, static, and macro_rules!"},
      {"Symbols", "", "relative/path.rs:LINE: <signature>"},
      {"Symbols", "", "clamped to 1..=200"},
      {"Symbols", "", ".rs"},
      {"ReadSymbol", "", "Rust item"},
      {"ReadSymbol", "path", "**/tools.rs"},
      {"EditSymbol", "", "drift-proof structural edit"},
      {"EditSymbol", "replacement", "fn execute_tool(…) -> … { … }"},
      {"Bash", "", "sh -c"},
      {"Bash", "", "Default timeout 120s."},
      {"Bash", "", "run_in_background:true"},
      {"Bash", "timeout", "Optional ms. Default 120000."},
      {"Bash", "run_in_background", "END YOUR TURN only for background jobs"},
      {"Bash", "readiness_url", "localhost, 127.0.0.1, or ::1"},
      {"Bash", "readiness_timeout_seconds", "1–120 seconds (default 60)"},
      {"ApplyPatch", "", "ATOMIC"},
      {"ApplyPatch", "patch", "including Begin/End markers"},
      {"BashOutput", "", "COLLECT"},
      {"BashOutput", "", "no time limit"},
      {"BashOutput", "wait_seconds", "default 0 = return immediately"},
      {"BashOutput", "wait_seconds", "(max 600)"},
      {"BashOutput", "wait_seconds", "status + output so far"},
      {"CiWatch", "", "gh run view <id> --log-failed"},
      {"GitHubPrList", "search", "gh pr list --search"},
      {"ShowCoachMark", "target", "profile-account-manager"},
      {"OpenProject", "", "\"This workspace\""},
      {"SetSetting", "", "plan|accept-edits|bypass"},
      {"SetSetting", "value", "off|advisory|os"},
      {"RestartMossvane", "rebuild", "target/mossvane-next"},
      {"StartTour", "", "connect-model, find-your-way, memory-basics"},
      {"CloneRepo", "", "OPEN"},
      {"CloneRepo", "", "ONLY"},
      {"CloneRepo", "", "NEW"},
      {"CloneRepo", "dest", "NEW"},
      {"CloneRepo", "url", "owner/repo.git"},
      {"MemoryList", "", "ALL"},
      {"MemoryList", "", "\"detailed\""},
      {"BrainSearch", "", "ALL the CONTENT"},
      {"MemoryRemember", "text", "{git-repo}:{path}"},
      {"MemoryRemember", "text", "~/…"},
      {"MemoryRemember", "text", "/Users/"},
      {"MemoryRemember", "supersedes", "mem_…"},
      {"MemoryRemember", "kind", "\"open-question\""},
      {"NotesSet", "", "FULL"},
      {"SkillRead", "", "BEFORE"},
      {"MemoryConsolidate", "", "ONE"},
      {"MemoryPromoteGlobal", "", "PROJECT"},
      {"MemoryPromoteTeam", "", "PROJECT"},
      {"MemoryPublishTeam", "id", "skill:"},
      {"SkillDeprecate", "", "_archived/"},
      {"SkillPreview", "", "WITHOUT"},
      {"McpProbe", "", "WITHOUT"},
      {"McpProbe", "env", "${secret:NAME}"},
      {"McpProbe", "env", "${env:VAR}"},
      {"McpProbe", "name", "mcp__<name>__<tool>"},
      {"McpAdd", "", "mcp__<name>__<tool>"},
      {"ExtInstall", "", "packs/hello.zip"},
      {"AutomationCreate", "", "RFC3339 instant"},
      {"AutomationList", "", "Read-only."},
      {"MissionScan", "", "continue work"},
      {"MissionScan", "prompt", "Omit to scan by status + recency."},
      {"MissionClaim", "", "force=true"},
      {"MissionClaim", "ttl_secs", "Default 3600."},
      {"MissionResume", "", "BY MEANING"},
      {"MissionResume", "", "continue that"},
      {"MissionTodos", "", "RE-SEND THE WHOLE LIST"},
      {"MissionTodos", "title", "the frontier LLM"},
      {"MissionBlock", "", "self-heal"},
      {"MissionRelease", "", "the derived handoff"},
      {"MissionAbort", "", "Does not count as a skill failure."},
      {"MissionAbort", "", "Does not require claiming first."},
      {"MissionComplete", "", "REQUIRES verification evidence"},
      {"MissionComplete", "", "mode:'register'"},
      {"PlanningModelCatalog", "", "Unknown metadata stays explicit"},
      {"CampaignDraft", "", "WITHOUT creating a campaign or any brain nodes"},
      {"CampaignStatus", "", "N/M missions verified Done"},
      {"CampaignStatus", "", "Stuck"},
      {"CampaignPromote", "", "do NOT call CampaignReviewComplete"},
      {"CampaignPromote", "", "--no-ff"},
      {"CampaignPromote", "verify_command", "make check, …"},
      {"CampaignPromote", "verify_command", "`scripts/ci.sh`"},
      {"CampaignReviewComplete", "", "worktree_find(campaign-<id>)"},
      {"CampaignReviewComplete", "", "Does not itself run git."},
      {"CampaignAbort", "campaign_id", "\"Open campaigns\""},
      {"LoadTools", "", "Handoff"},
      {"LoadTools", "", "WikiAppendLog"},
  };
  for (const auto& row : rows) {
    // An empty property name selects the tool's own description; any other must be a top-level
    // property that has one.
    std::string text = row.property.empty() ? description(row.tool)
                                            : prop(row.tool, row.property)["description"].get<std::string>();
    EXPECT_NE(text.find(row.phrase), std::string::npos)
        << row.tool << "." << row.property << " lacks " << row.phrase;
  }
  // The mission item writes the script path plainly.
  auto item_verify =
      at_path("CampaignPlan", {"missions", "[]", "verify_command"})["description"].get<std::string>();
  // Finding the path is not enough, because the search also succeeds when it stands in backticks.
  // The next line rules that form out, which the text of CampaignPromote does use.
  EXPECT_NE(item_verify.find("scripts/ci.sh"), std::string::npos);
  EXPECT_EQ(item_verify.find("`scripts/ci.sh`"), std::string::npos);
  // Em dashes where the texts carry them.
  for (const char* tool :
       {"MissionResume", "MissionTodos", "MissionBlock", "MissionRelease", "MissionAbort", "MissionComplete",
        "CampaignPlan", "CampaignStatus", "CampaignPromote", "CampaignReviewComplete", "CampaignAbort"}) {
    // Only asks for one such character somewhere in each text, to notice when it has been turned
    // into a hyphen.
    EXPECT_NE(description(tool).find("—"), std::string::npos) << tool;
  }
  // The counterpart of the first phrase row: the ellipsis must be the single character, and no
  // copy with three dots may remain.
  EXPECT_EQ(description("Read").find("trh_..."), std::string::npos);
  // MissionRelease's next action is not worded as optional although it is not required.
  EXPECT_NE(prop("MissionRelease", "next_action")["description"].get<std::string>().rfind("Optional", 0), 0u);
}

// Two builds must give equal results without sharing anything a caller could change.
TEST(ToolDefinitions, BuildsAreFreshAndIdentical) {
  auto a = build_product_tool_definitions();
  auto b = build_product_tool_definitions();
  ASSERT_EQ(a.size(), 53u);
  EXPECT_EQ(a, b);
  EXPECT_EQ(*tool_definition_name(a.back()), "CampaignAbort");
  EXPECT_EQ(core_tool_definitions().size(), 48u);
  // Compares the written JSON, so key order and spelling are included, not just the values.
  EXPECT_EQ(dump_json(build_core_tool_definitions({}, false)),
            dump_json(build_core_tool_definitions({}, false)));

  Json probe = mcp_server_entry_schema();
  Json add = mcp_server_entry_schema();
  // Alters one of two results to show that they are independent. The last check builds a third
  // time, which would reveal a change leaking into later builds.
  probe["properties"]["name"]["description"] = "changed";
  EXPECT_NE(probe, add);
  EXPECT_EQ(add, mcp_server_entry_schema());
}

TEST(ToolDefinitions, WrapperShape) {
  // In this test the local variable hides the helper function of the same name.
  Json params = Json::object();
  params["type"] = "object";
  params["properties"] = Json::object();
  // Uses an invented tool, so the result depends on the wrapper alone. The expected text fixes the
  // order type, function and then name, description, parameters.
  auto d = function_tool_definition("X", "does x", params);
  EXPECT_EQ(
      dump_json(d),
      R"({"type":"function","function":{"name":"X","description":"does x","parameters":{"type":"object","properties":{}}}})");
  // Without parameters the properties are written as an empty object, and no required key follows.
  EXPECT_EQ(dump_json(load_tools_definition()["function"]["parameters"]),
            R"({"type":"object","properties":{}})");
}

// These counts explain the catalogue sizes: 48 - 9 = 39 core tools stay, 18 product tools are
// eager, and 4 more are kept while a mission is claimed.
TEST(ToolDefinitions, NameSets) {
  EXPECT_EQ(deferred_core_tool_names().size(), 9u);
  EXPECT_EQ(eager_product_tool_names().size(), 18u);
  EXPECT_EQ(mission_product_tool_names().size(), 4u);
  // Catches a misspelt name in a set, which would match no tool and so hold nothing back.
  for (auto n : deferred_core_tool_names()) EXPECT_TRUE(has(kCoreOrder, std::string(n))) << n;
  for (auto n : eager_product_tool_names()) EXPECT_TRUE(has(kProductOrder, std::string(n))) << n;
  // Checked with the lifecycle function and not the order list, so that the two ways of naming
  // mission tools agree.
  for (auto n : mission_product_tool_names()) EXPECT_TRUE(is_mission_lifecycle_tool(n)) << n;
  // Restore itself is held back, so this shows that the lookup respects case.
  EXPECT_FALSE(is_deferred_core_tool("restore"));
  EXPECT_FALSE(is_eager_product_tool("MissionClaim"));
}

}  // namespace
}  // namespace mossvane
