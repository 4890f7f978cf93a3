/*
 * Pins down the tool vocabulary: alias mapping, name sets, posture rules, write targets, MCP names
 * and argument helpers. Expected values are mostly written out here, and the catalogue's own
 * definitions supply real names to run through the rules, so the implementation's lists are
 * checked against a second source. Tables of single rows cover the edges. The tests share only
 * constant data and a small JSON helper, so they can run in any order. Adding a tool or an alias
 * usually means changing the fixed counts along with the tables.
 */
#include "catalog/names.hpp"

#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "catalog/defs.hpp"

namespace mossvane {
namespace {

// The alias table as the model-facing contract lists it, kept here
// independently of the implementation's copy so a slip in either shows.
const std::vector<std::pair<std::string, std::vector<std::string>>> kExpectedAliases = {
    {"Read", {"cat", "getfile", "openfile", "read", "readfile", "showfile", "view", "viewfile"}},
    {"ReadImage", {"loadimage", "openimage", "readimage", "showimage", "viewimage"}},
    {"Write",
     {"create", "createfile", "filewrite", "newfile", "putfile", "savefile", "write", "writefile",
      "writetofile"}},
    {"Edit",
     {"applyedit", "edit", "editfile", "editstring", "findreplace", "replaceinfile", "replacestring",
      "searchreplace", "stringreplace", "strreplace", "strreplaceeditor"}},
    {"MultiEdit",
     {"applyedits", "batchedit", "editmultiple", "multiedit", "multiedits", "multiedittool",
      "multiplestredit"}},
    {"ApplyPatch", {"applydiff", "applypatch", "applyunifieddiff", "diffapply", "patch", "patchfile"}},
    {"Restore", {"restore", "restorefile", "revert", "rewind", "rollback", "undo", "undoedit"}},
    {"Glob", {"findfiles", "glob", "globfiles", "globsearch", "listfiles", "lsfiles"}},
    {"Grep",
     {"findinfiles", "grep", "grepsearch", "rg", "ripgrep", "searchcode", "searchfiles", "searchtext"}},
    {"CodeSearch",
     {"codeembed", "codesearch", "embedsearch", "nnsearch", "searchsemantic", "semantic",
      "semanticcodesearch", "semanticsearch", "vectorsearch"}},
    {"Symbols", {"rustsymbols", "sourcesymbols", "symbols"}},
    {"ReadSymbol", {"readsym", "readsymbol", "symbolsource", "zoom"}},
    {"EditSymbol", {"editsymbol", "replacesymbol", "rewritesymbol"}},
    {"RepoMap", {"codebasemap", "codemap", "mapcodebase", "maprepo", "outline", "repomap", "repooutline"}},
    {"Definition",
     {"definition", "definitionof", "defof", "finddefinition", "godef", "gotodef", "gotodefinition",
      "jumptodefinition", "whereisdefined"}},
    {"References", {"findreferences", "findrefs", "findusages", "references", "refs", "usages", "whouses"}},
    {"Diagnostics", {"diagnostics", "editordiagnostics", "errors", "lspdiagnostics", "problems"}},
    {"DocumentSymbols", {"documentoutline", "documentsymbol", "documentsymbols", "outlinesymbols"}},
    {"WorkspaceSymbols",
     {"editorsymbols", "lspsymbols", "symbolsearch", "treesittersymbols", "workspacesymbol",
      "workspacesymbols"}},
    {"Callers", {"callers", "findcallers", "incomingcalls", "whocalls"}},
    {"Callees", {"calledby", "callees", "findcallees", "outgoingcalls"}},
    {"ChangeImpact", {"affectedby", "blastradius", "changeimpact", "impact", "impactofchange"}},
    {"Verify",
     {"checkmission", "runcheck", "runtest", "runtests", "runverification", "verify", "verifymission"}},
    {"Bash",
     {"bash", "executecommand", "runbash", "runcommand", "runshell", "sh", "shell", "shellcommand",
      "terminal"}},
    {"BashOutput", {"bashoutput", "checkjob", "joboutput", "jobstatus", "polljob", "taskoutput"}},
    {"BashKill", {"bashkill", "canceljob", "killjob", "stopjob", "taskstop"}},
    {"WebFetch",
     {"browse", "browseurl", "fetch", "fetchpage", "fetchurl", "geturl", "httpget", "loadurl", "openpage",
      "openurl", "readurl", "visiturl", "webfetch"}},
    {"WebSearch",
     {"bing", "ddg", "duckduckgo", "google", "googlesearch", "internetsearch", "search", "searchengine",
      "searchinternet", "searchweb", "webquery", "websearch"}},
    {"CiWatch",
     {"ciwait", "ciwatch", "ghwatch", "waitci", "watchactions", "watchbuild", "watchci", "watchcicd",
      "watchrun", "watchworkflow"}},
    {"GitHubPrCreate",
     {"createpr", "ghprcreate", "githubprcreate", "githubpullrequestcreate", "openpr", "prcreate",
      "pullrequestcreate"}},
    {"GitHubPrView",
     {"ghprview", "githubprview", "githubpullrequestview", "prview", "pullrequestview", "showpr", "viewpr"}},
    {"GitHubPrList",
     {"ghprlist", "githubprlist", "githubprs", "githubpullrequestlist", "listpr", "listprs", "prlist",
      "pullrequestlist"}},
};

// Checks that each expected key maps to its name, then compares totals to reveal keys that only
// the implementation has. The set insert fails on a key written twice in the expected table, so
// its size counts distinct keys.
TEST(CanonicalToolName, EveryAliasKeyLeadsToItsName) {
  std::set<std::string> keys;
  for (const auto& [canonical, group] : kExpectedAliases) {
    for (const auto& key : group) {
      EXPECT_TRUE(keys.insert(key).second) << "duplicate key " << key;
      EXPECT_EQ(canonical_tool_name(key), canonical) << key;
    }
  }
  EXPECT_EQ(keys.size(), 221u);
  EXPECT_EQ(kExpectedAliases.size(), 32u);
  auto size = alias_table_size();
  // Counted from the implementation's finished map, where a repeated key takes one slot. An extra
  // alias missing from the table above passes the loop and is caught only here.
  EXPECT_EQ(size.keys, 221u);
  EXPECT_EQ(size.canonical_names, 32u);
}

struct AliasRow {
  std::string input;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup when it shows a parameter in its output.
// Without it the struct would be printed as raw bytes, which hold pointers and may differ from run
// to run.
void PrintTo(const AliasRow& row, std::ostream* os) { *os << ::testing::PrintToString(row.input); }

class CanonicalToolNameEdges : public ::testing::TestWithParam<AliasRow> {};

TEST_P(CanonicalToolNameEdges, Maps) {
  EXPECT_EQ(canonical_tool_name(GetParam().input), GetParam().expected);
}

// Each row runs as a test of its own, so one wrong mapping does not hide the rest. In
// "g\xC3\xA9rep" the two bytes of the accented letter drop out and leave "grep"; the full-width
// letters further down lose every byte, so the key is empty and the name comes back unchanged.
// "mcp__fs__read" reduces to "mcpfsread", which is no key.
INSTANTIATE_TEST_SUITE_P(
    Rows, CanonicalToolNameEdges,
    ::testing::Values(
        // Separators and case are dropped before the table lookup.
        AliasRow{"read_file", "Read"}, AliasRow{"Read-File", "Read"}, AliasRow{"READFILE", "Read"},
        AliasRow{"read file", "Read"}, AliasRow{"ReadFile", "Read"}, AliasRow{"read.file", "Read"},
        // Canonical spellings come back unchanged; lower-case ones go through the table.
        AliasRow{"Read", "Read"}, AliasRow{"Write", "Write"}, AliasRow{"read", "Read"},
        AliasRow{"write", "Write"},
        // Two-letter keys exist; shorter names and the empty name stay as they are.
        AliasRow{"sh", "Bash"}, AliasRow{"rg", "Grep"}, AliasRow{"s", "s"}, AliasRow{"r", "r"},
        AliasRow{"", ""},
        // Names without a key keep the model's spelling (the gate then reports them unknown).
        AliasRow{"Read_External", "Read_External"}, AliasRow{"readexternal", "readexternal"},
        AliasRow{"READEXTERNAL", "READEXTERNAL"}, AliasRow{"ReadExternal", "ReadExternal"},
        // Keys that lead somewhere surprising.
        AliasRow{"calledby", "Callees"}, AliasRow{"create", "Write"}, AliasRow{"search", "WebSearch"},
        AliasRow{"errors", "Diagnostics"}, AliasRow{"outline", "RepoMap"}, AliasRow{"view", "Read"},
        AliasRow{"zoom", "ReadSymbol"},
        // Punctuation only gives an empty key: unchanged.
        AliasRow{"__", "__"}, AliasRow{"-.-", "-.-"},
        // Non-ASCII characters are dropped from the key, not folded.
        AliasRow{"g\xC3\xA9rep", "Grep"},
        AliasRow{"\xEF\xBC\xB2\xEF\xBC\xA5\xEF\xBC\xA1\xEF\xBC\xA4",
                 "\xEF\xBC\xB2\xEF\xBC\xA5\xEF\xBC\xA1\xEF\xBC\xA4"},
        // Keys reach the names outside the fast path.
        AliasRow{"edit_symbol", "EditSymbol"}, AliasRow{"change-impact", "ChangeImpact"},
        AliasRow{"Symbols", "Symbols"},
        // MCP and extension names never match a key by accident of their length.
        AliasRow{"mcp__fs__read", "mcp__fs__read"}, AliasRow{"ext__x__grep", "ext__x__grep"}));

TEST(CanonicalToolName, EveryCatalogueNameIsCanonical) {
  // A catalogue name that an alias key mapped elsewhere would be unreachable.
  std::vector<std::string> names;
  // Each definition has to carry a name, as the result is dereferenced without a test.
  for (const auto& d : core_tool_definitions()) names.push_back(*tool_definition_name(d));
  for (const auto& d : build_product_tool_definitions()) names.push_back(*tool_definition_name(d));
  names.push_back("LoadTools");
  // Stops here if the catalogue shrinks or grows, because a loop over a short or empty list would
  // pass without proving much.
  ASSERT_EQ(names.size(), 102u);
  for (const auto& name : names) EXPECT_EQ(canonical_tool_name(name), name);
}

// The sizes tie in with each other: 36 mutating product tools and 15 core ones make the 51, and
// with 19 read-only ones the 36 make the 55.
TEST(ToolSets, SizesAndMembership) {
  EXPECT_EQ(mutating_tool_names().size(), 51u);
  EXPECT_EQ(product_tool_names().size(), 55u);
  EXPECT_EQ(mutating_product_tool_names().size(), 36u);
  EXPECT_EQ(mission_lifecycle_tool_names().size(), 13u);
  EXPECT_EQ(edit_review_tool_names().size(), 5u);

  std::set<std::string_view> product(product_tool_names().begin(), product_tool_names().end());
  // product_tool_names joins two lists without removing repeats, so the size test above cannot
  // tell a repeated name from a new one; the set can.
  EXPECT_EQ(product.size(), 55u) << "duplicate product names";
  for (auto n : mutating_product_tool_names()) EXPECT_TRUE(product.count(n)) << n;
  // Lifecycle tools have to be product tools, though not all are mutating: CampaignStatus is in
  // the read-only half.
  for (auto n : mission_lifecycle_tool_names()) {
    EXPECT_TRUE(product.count(n)) << n;
  }
  // Every product definition, LoadTools and the former briefing name are product tools.
  for (const auto& d : build_product_tool_definitions())
    EXPECT_TRUE(is_product_tool(*tool_definition_name(d)));
  EXPECT_TRUE(is_product_tool("LoadTools"));
  EXPECT_TRUE(is_product_tool("FernvalePrepare"));
  EXPECT_FALSE(is_product_tool("Read"));
}

// Contrasts the predicate that canonicalises with the exact ones: "edit_file" and "shell" pass the
// first, while "memoryrecall", "notesset" and "missionclaim" fail the others merely for their
// case.
TEST(ToolSets, Predicates) {
  EXPECT_TRUE(is_mutating_tool("edit_file"));  // canonicalised to Edit
  EXPECT_TRUE(is_mutating_tool("shell"));
  EXPECT_TRUE(is_mutating_tool("AskUser"));
  EXPECT_TRUE(is_mutating_tool("MissionTodos"));
  EXPECT_FALSE(is_mutating_tool("Read"));
  EXPECT_FALSE(is_mutating_tool("BashOutput"));
  EXPECT_FALSE(is_mutating_tool("LoadTools"));
  EXPECT_FALSE(is_mutating_tool("mcp__fs__write_file"));  // MCP tools are judged by their verbs instead
  EXPECT_FALSE(is_product_tool("memoryrecall"));          // exact test only
  EXPECT_TRUE(is_mutating_product_tool("NotesSet"));
  EXPECT_FALSE(is_mutating_product_tool("Write"));
  EXPECT_FALSE(is_mutating_product_tool("notesset"));
  EXPECT_TRUE(is_mission_lifecycle_tool("MissionCheckpoint"));
  EXPECT_TRUE(is_mission_lifecycle_tool("CampaignReviewComplete"));
  EXPECT_TRUE(is_mission_workflow_tool("CampaignStatus"));
  EXPECT_FALSE(is_mission_lifecycle_tool("missionclaim"));
  EXPECT_FALSE(is_mission_lifecycle_tool("MissionScan"));
  EXPECT_FALSE(is_mission_lifecycle_tool("CampaignDraft"));
  // Dispatch is a mutating product tool yet no lifecycle tool, so a restricted posture does not
  // admit it by that route.
  EXPECT_FALSE(is_mission_lifecycle_tool("Dispatch"));
}

struct ReviewRow {
  EditReviewFlags flags;
  std::string name;
  bool expected;
};

// The flag triples follow the order of the members: always, follows the switch, switch value. They
// show that always wins alone and that a switch left on has no effect on a run that does not
// follow it.
TEST(EditReview, RequiredOnlyForEditToolsAndFollowsFlags) {
  const EditReviewFlags off{};
  const EditReviewFlags always{true, false, false};
  const EditReviewFlags switch_on{false, true, true};
  const EditReviewFlags switch_off{false, true, false};
  const EditReviewFlags switch_not_followed{false, false, true};
  // Aliases appear next to canonical names because the function canonicalises first: "apply_patch"
  // becomes ApplyPatch. Restore stays false even with always set, as it is outside the edit review
  // list.
  const std::vector<ReviewRow> rows = {
      {off, "Edit", false},
      {always, "Edit", true},
      {always, "edit_file", true},
      {always, "EditSymbol", true},
      {always, "apply_patch", true},
      {always, "Read", false},
      {always, "Bash", false},
      {always, "Restore", false},
      {switch_on, "Write", true},
      {switch_off, "Write", false},
      {switch_not_followed, "Write", false},
  };
  for (const auto& row : rows) EXPECT_EQ(edit_review_required(row.flags, row.name), row.expected) << row.name;
}

// Round trip: the stored form has to parse back to the same posture. The message form differs for
// ReadWeb alone.
TEST(ToolPostureText, StoredAndMessageForms) {
  struct Row {
    ToolPosture posture;
    std::string stored;
    std::string message;
  };
  for (const auto& row : std::vector<Row>{{ToolPosture::Full, "full", "full"},
                                          {ToolPosture::DocsOnly, "docs-only", "docs-only"},
                                          {ToolPosture::ReadOnly, "read-only", "read-only"},
                                          {ToolPosture::ReadWeb, "read-web", "read+web"}}) {
    EXPECT_EQ(to_string(row.posture), row.stored);
    EXPECT_EQ(posture_message_form(row.posture), row.message);
    auto parsed = parse_tool_posture(row.stored);
    // Asserted, not expected, because the next line dereferences the result.
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, row.posture);
  }
  // Near misses that have to fail, since parsing neither folds case nor trims. "read+web" is the
  // message form, and a stored posture may not use it.
  for (const char* bad : {"Full", "read+web", "readonly", "", " full"}) {
    auto parsed = parse_tool_posture(bad);
    ASSERT_FALSE(parsed.has_value()) << bad;
    EXPECT_NE(parsed.error().text().find("unknown variant"), std::string::npos);
  }
}

// The posture table: tools each posture refuses. Names not listed are admitted.
TEST(PostureAllowsTool, Table) {
  // Written out separately from the implementation's lists, so moving a tool between postures has
  // to be done in both places.
  const std::vector<std::string> refused_docs = {"Bash",   "BashOutput", "BashKill",
                                                 "Verify", "WebFetch",   "WebSearch"};
  const std::vector<std::string> refused_read_web = {
      "Edit", "Write",    "MultiEdit", "ApplyPatch",     "EditSymbol",     "Restore",
      "Bash", "BashKill", "Verify",    "GitHubPrCreate", "ComputerControl"};
  // Read-only is read+web with the two web tools refused as well, 11 names plus 2.
  std::vector<std::string> refused_read_only = refused_read_web;
  refused_read_only.push_back("WebFetch");
  refused_read_only.push_back("WebSearch");

  std::vector<std::string> names;
  for (const auto& d : core_tool_definitions()) names.push_back(*tool_definition_name(d));
  for (const auto& d : build_product_tool_definitions()) names.push_back(*tool_definition_name(d));
  // None of these names is in a refusal list, so each posture has to admit them. "bash" and
  // "edit_file" are here to show that the match is exact.
  names.insert(names.end(), {"LoadTools", "mcp__gh__create_issue", "ext__x__deploy", "edit_file", "bash"});

  auto in = [](const std::vector<std::string>& list, const std::string& n) {
    return std::find(list.begin(), list.end(), n) != list.end();
  };
  for (const auto& name : names) {
    EXPECT_TRUE(posture_allows_tool(ToolPosture::Full, name)) << name;
    EXPECT_EQ(posture_allows_tool(ToolPosture::DocsOnly, name), !in(refused_docs, name)) << name;
    EXPECT_EQ(posture_allows_tool(ToolPosture::ReadOnly, name), !in(refused_read_only, name)) << name;
    EXPECT_EQ(posture_allows_tool(ToolPosture::ReadWeb, name), !in(refused_read_web, name)) << name;
  }
  // Spot rows that matter to callers.
  EXPECT_TRUE(posture_allows_tool(ToolPosture::ReadOnly, "BashOutput"));
  EXPECT_TRUE(posture_allows_tool(ToolPosture::DocsOnly, "Edit"));  // path-limited by the gate instead
  EXPECT_FALSE(posture_allows_tool(ToolPosture::ReadOnly, "EditSymbol"));
  EXPECT_FALSE(posture_allows_tool(ToolPosture::ReadWeb, "EditSymbol"));
  EXPECT_TRUE(posture_allows_tool(ToolPosture::ReadWeb, "WebFetch"));
  // The test is exact: an alias is not canonicalised here.
  EXPECT_TRUE(posture_allows_tool(ToolPosture::ReadOnly, "edit_file"));
}

// The expectation is built from two rules, mission tools everywhere and two extra names for
// docs-only, and is then applied to each mutating product tool. A new one is covered as soon as it
// is in the list.
TEST(PostureAllowsProductChange, Table) {
  for (auto name : mutating_product_tool_names()) {
    bool mission = is_mission_lifecycle_tool(name);
    bool docs_extra = name == "MemoryRemember" || name == "WikiAppendLog";
    EXPECT_TRUE(posture_allows_product_change(ToolPosture::Full, name)) << name;
    EXPECT_EQ(posture_allows_product_change(ToolPosture::DocsOnly, name), mission || docs_extra) << name;
    EXPECT_EQ(posture_allows_product_change(ToolPosture::ReadOnly, name), mission) << name;
    EXPECT_EQ(posture_allows_product_change(ToolPosture::ReadWeb, name), mission) << name;
  }
  // Outside the loop because CampaignStatus is not in the mutating list; the lifecycle test comes
  // first and admits it all the same.
  EXPECT_TRUE(posture_allows_product_change(ToolPosture::ReadOnly, "CampaignStatus"));
  EXPECT_FALSE(posture_allows_product_change(ToolPosture::ReadWeb, "NotesSet"));
  EXPECT_FALSE(posture_allows_product_change(ToolPosture::DocsOnly, "SkillCreate"));
}

TEST(DocsOnlyPosture, LimitsEveryWritingTool) {
  for (const char* name : {"Write", "Edit", "MultiEdit", "ApplyPatch", "EditSymbol", "Restore"}) {
    EXPECT_TRUE(posture_limits_writes_to_docs(ToolPosture::DocsOnly, name)) << name;
    EXPECT_FALSE(posture_limits_writes_to_docs(ToolPosture::Full, name)) << name;
    // Read-only refuses these tools outright, so there is no path limit to apply.
    EXPECT_FALSE(posture_limits_writes_to_docs(ToolPosture::ReadOnly, name)) << name;
  }
  // These stay false for different reasons: Bash is refused under docs-only, NotesSet falls to the
  // product rule, and MemoryRemember is admitted there without naming a file.
  for (const char* name : {"Read", "Bash", "NotesSet", "MemoryRemember", "mcp__fs__write"}) {
    EXPECT_FALSE(posture_limits_writes_to_docs(ToolPosture::DocsOnly, name)) << name;
  }
}

// Takes the value without looking at the result first, so it is meant for literals that are valid
// JSON.
Json parse(const std::string& text) { return parse_json(text).value(); }

TEST(ToolWriteTargets, FileToolsReadTheFirstNonEmptyPathName) {
  // The empty "file_path" is skipped and "path" is tried next, so "x" is returned before
  // "filePath" is reached. The order of members in the JSON plays no part.
  auto t = tool_write_targets("Write", parse(R"({"file_path":"","filePath":"docs/a.md","path":"x"})"));
  EXPECT_EQ(t.paths, std::vector<std::string>{"x"});  // "path" comes before "filePath"
  t = tool_write_targets("MultiEdit", parse(R"({"filename":"notes.txt","edits":[]})"));
  EXPECT_EQ(t.paths, std::vector<std::string>{"notes.txt"});
  EXPECT_FALSE(t.decided_by_body);
  // A number does not count as a string, and the other five names are absent, so no path is found.
  t = tool_write_targets("Edit", parse(R"({"file_path":7})"));
  EXPECT_TRUE(t.paths.empty());  // the body reports the missing path
  EXPECT_FALSE(t.decided_by_body);
}

TEST(ToolWriteTargets, PatchNamesEveryOperationIncludingDeletes) {
  Json args = Json::object();
  // Only lines starting with a header count. The carriage return after guide.md and the extra
  // spaces around new.md are trimmed, the "+" line is body text, and the delete after the end
  // marker is ignored. That leaves three paths, in patch order.
  args["patch"] =
      "```diff\n"
      "*** Begin Patch\n"
      "*** Update File: docs/guide.md\r\n"
      "@@\n"
      "-old\n"
      "+*** Add File: not/a/header.rs\n"
      "*** Add File:   docs/new.md  \n"
      "+hello\n"
      "*** Delete File: src/main.rs\n"
      "*** End Patch\n"
      "*** Delete File: after/end.rs\n"
      "```\n";
  auto t = tool_write_targets("ApplyPatch", args);
  EXPECT_EQ(t.paths, (std::vector<std::string>{"docs/guide.md", "docs/new.md", "src/main.rs"}));
  EXPECT_FALSE(t.decided_by_body);

  // The body reads `input` when there is no `patch`; the first present key decides.
  t = tool_write_targets("ApplyPatch",
                         parse(R"({"input":"*** Begin Patch\n*** Delete File: a.rs\n*** End Patch"})"));
  EXPECT_EQ(t.paths, std::vector<std::string>{"a.rs"});
  // The number under "patch" is present and therefore decides, giving empty text; a fallback to
  // "input" would report a.rs.
  t = tool_write_targets(
      "ApplyPatch", parse(R"({"patch":5,"input":"*** Begin Patch\n*** Delete File: a.rs\n*** End Patch"})"));
  EXPECT_TRUE(t.paths.empty());
}

TEST(ToolWriteTargets, TargetsOnlyTheBodyCanResolve) {
  // A path is given, yet the target stays undecided: EditSymbol finds its file by symbol search,
  // so the pattern must not be reported as the file written.
  EXPECT_TRUE(tool_write_targets("EditSymbol", parse(R"({"name":"f","path":"docs/*.md"})")).decided_by_body);
  auto t = tool_write_targets("Restore", parse(R"({"seq":3})"));
  EXPECT_TRUE(t.decided_by_body);
  t = tool_write_targets("Restore", parse(R"({"seq":2.9,"path":"docs/a.md"})"));
  EXPECT_TRUE(t.decided_by_body);  // seq wins over path
  t = tool_write_targets("Restore", parse(R"({"seq":"3","path":"docs/a.md"})"));
  EXPECT_FALSE(t.decided_by_body);  // a string seq counts as absent
  EXPECT_EQ(t.paths, std::vector<std::string>{"docs/a.md"});
  t = tool_write_targets("Restore", parse(R"({})"));
  EXPECT_FALSE(t.decided_by_body);  // the listing writes nothing
  EXPECT_TRUE(t.paths.empty());
  // A path argument alone makes no target; the tool has to be one that writes.
  t = tool_write_targets("Read", parse(R"({"file_path":"a"})"));
  EXPECT_TRUE(t.paths.empty());
}

TEST(McpToolName, TrimsAndRefusesBlanks) {
  EXPECT_EQ(mcp_tool_name("  fs ", " read  "), std::optional<std::string>("mcp__fs__read"));
  EXPECT_EQ(mcp_tool_name("   ", "x"), std::nullopt);
  EXPECT_EQ(mcp_tool_name("fs", ""), std::nullopt);
  // Unicode white space (no-break space, ideographic space, line separator) is trimmed too.
  EXPECT_EQ(mcp_tool_name("\xC2\xA0"
                          "fs\xE3\x80\x80",
                          "\xE2\x80\xA8read\t"),
            std::optional<std::string>("mcp__fs__read"));
  // A lone no-break space is blank after trimming, so the server part counts as missing.
  EXPECT_EQ(mcp_tool_name("\xC2\xA0", "read"), std::nullopt);
  // Inner spaces stay.
  EXPECT_EQ(mcp_tool_name("my server", "a b"), std::optional<std::string>("mcp__my server__a b"));
}

TEST(McpToolLooksReadOnly, Rows) {
  struct Row {
    std::string name;
    std::string hint;
    bool expected;
  };
  // For example, "mcp__x__y__get" loses the prefix and then "x__", leaving "y__get", which holds
  // "get". "set_value" is judged mutating before its hint is looked at, whereas "ping" has no verb
  // and depends on the hint.
  const std::vector<Row> rows = {
      {"mcp__a__fetch_and_update", "", false},  // update wins over fetch
      {"mcp__a__status", "", true},
      {"mcp__a__ping", "Read-only health check", true},
      {"mcp__a__ping", "READONLY", true},
      {"mcp__a__ping", "", false},
      {"mcp__a", "", false},            // no second separator: the whole name is tested
      {"mcp__a__get_type", "", false},  // contains "type"
      {"mcp__a__settings", "", false},  // "settings" holds neither "set_" nor a read verb
      {"mcp__a__set_value", "read-only", false},
      {"mcp__gh__create_issue", "", false},
      {"mcp__gh__list_issues", "", true},
      {"mcp__gh__do_things", "", false},
      {"mcp__srv__LIST_Files", "", true},  // lower-cased first
      {"mcp__x__y__get", "", true},        // tool part is everything after the first separator
      {"list_things", "", true},           // not an mcp__ name: the whole name is the tool part
  };
  for (const auto& row : rows)
    EXPECT_EQ(mcp_tool_looks_read_only(row.name, row.hint), row.expected) << row.name;
}

TEST(ArgStrAny, FirstNonEmptyString) {
  const auto& names = path_argument_names();
  // Fixes the length only; the order shows in the rows below, where "filepath" beats "file".
  ASSERT_EQ(names.size(), 6u);
  EXPECT_EQ(arg_str_any(parse(R"({"file":"f","filepath":"g"})"), names), "g");
  // Null, a number and an empty string are passed over in turn. The single space is not empty, and
  // since nothing is trimmed it becomes the answer.
  EXPECT_EQ(arg_str_any(parse(R"({"file_path":null,"path":3,"filePath":"","file":" "})"), names), " ");
  // An array that contains the text "file_path" has no member of that name.
  EXPECT_EQ(arg_str_any(parse(R"(["file_path"])"), names), "");
  EXPECT_EQ(arg_str_any(parse(R"({})"), names), "");
}

TEST(CopyToolArguments, DeepCopyCarryingTheCaller) {
  Json args = parse(R"({"command":"ls","nested":{"a":[1,2]}})");
  Json copy = copy_tool_arguments(args);
  // Appends to the copy; the original keeping its two elements proves that nested values are not
  // shared.
  copy["nested"]["a"].push_back(3);
  EXPECT_EQ(args["nested"]["a"].size(), 2u);

  Json source = parse(R"({"caller":{"type":"code_execution"}})");
  // The old caller is replaced as a whole: its "old" member is gone, not merged with "type".
  Json with_caller = copy_tool_arguments(parse(R"({"command":"ls","caller":{"old":true}})"), &source);
  EXPECT_EQ(dump_json(with_caller), R"({"command":"ls","caller":{"type":"code_execution"}})");

  with_caller = copy_tool_arguments(parse(R"({"command":"ls"})"), &source);
  EXPECT_EQ(dump_json(with_caller), R"({"command":"ls","caller":{"type":"code_execution"}})");

  // Each of these sources has no object under "caller", or is no object itself, so the copy has to
  // equal the arguments.
  for (const char* not_carried : {R"({"caller":"x"})", R"({"caller":null})", R"(["caller"])", R"({})"}) {
    Json s = parse(not_carried);
    EXPECT_EQ(dump_json(copy_tool_arguments(parse(R"({"command":"ls"})"), &s)), R"({"command":"ls"})")
        << not_carried;
  }
}

}  // namespace
}  // namespace mossvane
