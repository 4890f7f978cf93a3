/*
 * Checks labels through the public entry point, tool_call_label, with one table of calls and their
 * exact expected text. Each row names a tool, gives its arguments and states the label, so the
 * prefix, product and core routes are all exercised by the same loop. Exact comparison means that
 * trailing spaces, arrows and quotation marks in the expected strings are part of the contract,
 * and a change of wording has to be made in both places.
 */
#include "run/tool_labels.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/json.hpp"

namespace mossvane {
namespace {

// The text has to be valid JSON, since the result is unwrapped at once. It can also build
// arguments that are not an object, such as [1].
Json args(const char* text) { return parse_json(text).value(); }

TEST(ToolLabelsTest, Table) {
  const std::string long_command(200, 'x');
  // Each letter takes two bytes, so the 80-character limit must leave 160 bytes; a limit counted
  // in bytes would fail that row.
  std::string wide;
  for (int i = 0; i < 100; ++i) wide += "é";
  struct Row {
    std::string name;
    Json arguments;
    std::string expected;
  };
  // Many rows pin a fallback rather than the usual case: a mistyped value ("run_in_background" as
  // a string, "patch" as 5), a blank one (a state of spaces becomes "open"), or two keys that
  // compete ("seq" 3 over a path, an empty "edits" object over "changes"). When a new branch is
  // added to the labels, a row with its arguments missing shows what the default looks like.
  const Row rows[] = {
      {"mcp__github__create_issue", Json::object(), "github → create_issue"},
      {"mcp__github", Json::object(), "mcp__github"},
      {"ext__lint", Json::object(), "Ext lint"},
      {"web_fetch", args(R"({"href": "https://a.example"})"), "WebFetch https://a.example"},
      {"NoSuchTool", args(R"({"path": "x"})"), "NoSuchTool"},
      {"WebFetch", args("[1]"), "WebFetch "},
      {"Read", args(R"({"file_path": "", "path": "src/a.rs"})"), "Read src/a.rs"},
      {"Restore", args(R"({"seq": 3, "path": "a"})"), "Restore #3"},
      {"Restore", args(R"({"seq": 0})"), "Restore (list checkpoints)"},
      {"Restore", args(R"({"seq": -2, "file": "b"})"), "Restore b"},
      {"Bash", Json{{"command", "ls"}, {"run_in_background", "true"}}, "Bash ls"},
      {"Bash", Json{{"command", "ls"}, {"run_in_background", true}}, "Bash (background) ls"},
      {"Bash", Json{{"command", long_command}}, "Bash " + long_command.substr(0, 80)},
      {"Bash", Json{{"command", wide}}, "Bash " + wide.substr(0, 160)},
      {"MultiEdit", args(R"({"path": "a", "edits": {}, "changes": [1, 2, 3]})"), "MultiEdit a (0 edits)"},
      {"MultiEdit", args(R"({"path": "a", "changes": [1, 2, 3]})"), "MultiEdit a (3 edits)"},
      {"ApplyPatch",
       Json{{"patch", "*** Begin Patch\n*** Update File: a\r\n*** Add File: b\n*** Move to: c\n*** End Patch\n"}},
       "ApplyPatch (2 file(s))"},
      {"ApplyPatch", Json{{"diff", "*** Update File: a\n*** Add File: b\n"}}, "ApplyPatch (2 file(s))"},
      {"ApplyPatch", Json{{"patch", 5}, {"diff", "*** Add File: b"}}, "ApplyPatch (0 file(s))"},
      {"RestartMossvane", Json::object(), "Rebuild and restart Mossvane"},
      {"RestartMossvane", Json{{"rebuild", false}}, "Restart Mossvane"},
      {"GitHubPrView", Json{{"number", 42}}, "GitHubPrView 42"},
      {"GitHubPrView", Json{{"number", -1}, {"branch", "fix"}}, "GitHubPrView fix"},
      {"GitHubPrList", Json{{"state", "   "}}, "GitHubPrList state=open limit=30"},
      {"ComputerControl", Json{{"action", "click"}, {"x", 10}}, "ComputerControl click"},
      {"ComputerControl", Json{{"action", "click"}, {"x", 10}, {"y", 2.7}}, "ComputerControl click (10,2)"},
      {"ComputerControl", args(R"({"action": "zoom", "region": {"x": 1, "y": 2, "width": 3}})"),
       "ComputerControl zoom (1,2 3x-1)"},
      {"Grep", Json{{"pattern", "TODO"}, {"glob", "*.rs"}, {"path", "src"}}, "Grep TODO path=src glob=*.rs"},
      {"Callers", Json{{"symbol", "  "}}, "Callers"},
      {"Verify", Json{{"mode", "register"}, {"command", "make test"}}, "Register verification gate make test"},
      {"Verify", Json::object(), "Verify mission checks"},
      {"BashOutput", Json{{"job_id", 4}, {"wait_seconds", 10}}, "BashOutput job 4 (wait up to 10s)"},
      {"BashKill", Json::object(), "BashKill job 0"},
      {"CiWatch", Json{{"commit", "0123456789abcdef"}}, "CiWatch 0123456789ab"},
      {"Delegate", Json{{"task", "review"}}, "Delegate → best-fit: review"},
      {"Dispatch", Json{{"specialist", " "}, {"task", "t"}}, "Dispatch: t"},
      {"Dispatch", Json{{"specialist", " qa "}, {"task", "t"}}, "Dispatch →  qa : t"},
      {"MissionResume", Json{{"mission_id", "  "}, {"missionId", "m7"}}, "MissionResume m7"},
      {"MissionResume", Json{{"query", "login"}}, "MissionResume “login”"},
      {"McpAdd", Json::object(), "McpAdd "},
      {"LoadTools", Json{{"name", "x"}}, "LoadTools"},
      {"MissionTodos", args(R"({"todos": [1, 2], "title": "T"})"), "MissionTodos 2 step(s) · T"},
      {"StartGuide", args(R"({"steps": [1, 2, 3]})"), "Start guide (3 steps)"},
  };
  for (const Row& row : rows) {
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every wrong row. The name
    // and arguments are added to the message because all rows fail at this same line.
    EXPECT_EQ(tool_call_label(row.name, row.arguments), row.expected) << row.name << " " << dump_json(row.arguments);
  }
}

}  // namespace
}  // namespace mossvane
