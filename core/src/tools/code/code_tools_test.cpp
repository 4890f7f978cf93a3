/*
 * Checks the code tools as a group: that the default registry has a body for each name, that a set
 * cancel flag ends a scan with one common message, and that the documents-only posture stops a
 * symbol edit. The last two work on real files in a temporary directory, so an unwanted write
 * shows up in the file's content.
 */
#include "tools/code/code_tools.hpp"

#include <gtest/gtest.h>

#include "temp_dir.hpp"
#include "tools/code/call_graph.hpp"
#include "tools/code/change_impact.hpp"
#include "tools/code/code_intel_tools.hpp"
#include "tools/code/repo_map.hpp"
#include "tools/code/symbol_tools.hpp"
#include "tools/mod.hpp"

namespace mossvane {
namespace {

using testing::TempDir;

TEST(CodeTools, EveryBodyIsRegisteredWithTheGate) {
  for (const char* name :
       {"Symbols", "ReadSymbol", "EditSymbol", "RepoMap", "Definition", "References", "Diagnostics",
        "DocumentSymbols", "WorkspaceSymbols", "Callers", "Callees", "ChangeImpact"}) {
    EXPECT_TRUE(default_tool_registry().body(name).has_value()) << name;
  }
}

// The gate refuses a call of a stopped run before any body runs; a run
// stopped while a body scans is noticed between files.
TEST(CodeTools, LongScansStopAtTheCancelFlag) {
  TempDir dir;
  dir.write("src/lib.rs", "fn helper() {}\nfn main() { helper(); }\n");
  ToolContext context = headless_tool_context(dir.path(), kSandboxOff);
  // Set before the first call, so a body meets the flag at its first check instead of depending on
  // timing.
  context.cancel_flag->store(true);
  const std::string cancelled = "cancelled: the operator stopped the run.";
  struct Call {
    const char* what;
    ToolResult result;
  };
  // The functions are called directly, not through `execute_tool`, because the gate's own refusal
  // would hide whether a body looks at the flag.
  const Call calls[] = {
      {"Symbols", symbols_tool(Json{{"name", "helper"}}, context)},
      {"ReadSymbol", read_symbol_tool(Json{{"name", "helper"}}, context)},
      {"EditSymbol",
       edit_symbol_tool(Json{{"name", "helper"}, {"replacement", "fn helper() { 1 }"}}, context)},
      {"RepoMap", repo_map_tool(Json::object(), context)},
      {"Definition", definition_tool(Json{{"symbol", "helper"}}, context)},
      {"References", references_tool(Json{{"symbol", "helper"}}, context)},
      {"Callers", run_call_graph_tool(Json{{"symbol", "helper"}}, context, CallGraphMode::Callers)},
      {"ChangeImpact", run_change_impact_tool(Json::object(), context)},
  };
  for (const Call& call : calls) {
    EXPECT_FALSE(call.result.ok) << call.what;
    EXPECT_EQ(call.result.text, cancelled) << call.what;
  }
  // The edit was among the calls, so unchanged content shows that it stopped before writing.
  EXPECT_EQ(dir.read("src/lib.rs"), "fn helper() {}\nfn main() { helper(); }\n");
}

TEST(CodeTools, EditSymbolHonoursTheDocumentsOnlyPosture) {
  TempDir dir;
  dir.write("src/lib.rs", "fn helper() {}\n");
  ToolContext context = headless_tool_context(dir.path(), kSandboxOff);
  context.tool_posture = ToolPosture::DocsOnly;
  // This call goes through the gate, since the posture has to be applied to the tool name and
  // context together.
  ToolResult result =
      execute_tool("EditSymbol", Json{{"name", "helper"}, {"replacement", "fn helper() { 1 }"}}, context);
  EXPECT_FALSE(result.ok);
  // Searching backwards from position 0 can match just at the start, which makes this a prefix
  // test.
  EXPECT_EQ(result.text.rfind("Refused: ", 0), 0u) << result.text;
  EXPECT_EQ(dir.read("src/lib.rs"), "fn helper() {}\n");
}

}  // namespace
}  // namespace mossvane
