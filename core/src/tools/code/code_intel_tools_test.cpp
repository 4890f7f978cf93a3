/*
 * Checks the code-intelligence tools against a temporary workspace and an editor snapshot filled
 * by hand. Most calls go through `execute_tool`, so tool names and registration are covered too;
 * two call the tool function directly to get large answers past the result budget. Many
 * expectations compare the whole text, so a change to wording, spacing or JSON key order shows up
 * here. The limits are tested from outside their range, with a `max` of 0 or far above the top.
 */
#include "tools/code/code_intel_tools.hpp"

#include <gtest/gtest.h>

#include "temp_dir.hpp"
#include "tools/code/editor_intelligence.hpp"
#include "tools/code/repo_map.hpp"
#include "tools/mod.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

class CodeIntelTools : public ::testing::Test {
 protected:
  // Builds a new context for each call, while the editor object is shared. A snapshot replaced in
  // the middle of a test is therefore seen by the next run.
  ToolContext context(bool with_editor) {
    ToolContext context = headless_tool_context(dir_.path(), kSandboxOff);
    if (with_editor) context.editor_intelligence = editor_;
    return context;
  }
  // Through the gate (names, registration, the result budget).
  ToolResult run(std::string_view tool, const Json& arguments, bool with_editor = false) {
    return execute_tool(tool, arguments, context(with_editor));
  }
  TempDir dir_;
  // Starts without a snapshot; tests that need one fill it through `replace_editor_snapshot`.
  std::shared_ptr<EditorIntelligence> editor_ = std::make_shared<EditorIntelligence>();
};

// The three answers differ only in the reason and the list key. An empty argument object is
// enough, because the missing editor is noticed before any argument is read.
TEST_F(CodeIntelTools, SnapshotToolsWithoutAnEditorSaySo) {
  EXPECT_EQ(
      run("Diagnostics", Json::object()).text,
      "{\n  \"status\": \"unavailable\",\n  \"reason\": \"editor intelligence is unavailable in this context "
      "(the desktop editor has not provided an LSP/diagnostics snapshot)\",\n  \"diagnostics\": [],\n"
      "  \"truncated\": false\n}");
  EXPECT_EQ(
      run("DocumentSymbols", Json::object()).text,
      "{\n  \"status\": \"unavailable\",\n  \"reason\": \"editor intelligence is unavailable in this context "
      "(the desktop editor has not provided a document symbol snapshot)\",\n  \"symbols\": [],\n"
      "  \"truncated\": false\n}");
  EXPECT_EQ(
      run("WorkspaceSymbols", Json::object()).text,
      "{\n  \"status\": \"unavailable\",\n  \"reason\": \"editor intelligence is unavailable in this context "
      "(the desktop editor has not provided a workspace symbol snapshot)\",\n  \"symbols\": [],\n"
      "  \"truncated\": false\n}");
}

TEST_F(CodeIntelTools, SnapshotToolsPassArgumentsThrough) {
  EditorSnapshot snapshot;
  snapshot.ready = snapshot.diagnostics_ready = snapshot.symbols_ready = true;
  // 250 entries are more than the upper clamp of 200, so both ends of the `max` range can be seen.
  for (int i = 0; i < 250; ++i) {
    snapshot.diagnostics.push_back(CodeDiagnostic{"src/a.rs",
                                                  {{1, 1}, {1, 2}},
                                                  DiagnosticSeverity::warning,
                                                  "w" + std::to_string(i),
                                                  std::nullopt,
                                                  std::nullopt});
  }
  // Both names contain "parse" in different case and position, which the query further down relies
  // on.
  snapshot.symbols = {
      CodeSymbol{"src/a.rs", "parse_args", SymbolKind::function, {{1, 1}, {1, 2}}, true, "lsp"},
      CodeSymbol{"src/b.rs", "Reparse", SymbolKind::type, {{1, 1}, {1, 2}}, true, "lsp"}};
  replace_editor_snapshot(*editor_, snapshot);
  auto parse = [](const ToolResult& result) { return parse_json(result.text).value(); };
  // A `max` of 0 is raised to 1, so one entry comes back and not an empty list.
  EXPECT_EQ(parse(run("Diagnostics", Json{{"max", 0}}, true))["diagnostics"].size(), 1u);
  // The body itself: 200 diagnostics are more than the gate's result budget.
  Json many = parse(diagnostics_tool(Json{{"max", 500}}, context(true)));
  EXPECT_EQ(many["diagnostics"].size(), 200u);
  EXPECT_EQ(many["truncated"], true);
  // A blank path is dropped before the lookup and so filters nothing; both symbols return.
  EXPECT_EQ(parse(run("DocumentSymbols", Json{{"path", "   "}}, true))["symbols"].size(), 2u);
  // The partial path `b.rs` is enough to select the symbol of `src/b.rs`.
  EXPECT_EQ(parse(run("DocumentSymbols", Json{{"path", "b.rs"}}, true))["symbols"][0]["name"], "Reparse");
  EXPECT_EQ(parse(run("WorkspaceSymbols", Json{{"query", ""}}, true))["symbols"].size(), 2u);
  // `PARSE` finds `parse_args` and `Reparse`, so the match ignores case and may start inside a
  // name.
  Json found = parse(run("WorkspaceSymbols", Json{{"query", "PARSE"}, {"path", "src/a.rs"}}, true));
  EXPECT_EQ(found["symbols"].size(), 2u);  // WorkspaceSymbols never filters by path
  EXPECT_EQ(found["status"], "available");
  EXPECT_TRUE(found["reason"].is_null());
}

TEST_F(CodeIntelTools, NavigationFromTheSnapshot) {
  dir_.write("src/x.rs", "fn main() {\n    run_it();\n}\n");
  EditorSnapshot snapshot;
  snapshot.ready = true;
  NavigationTarget target{"src/x.rs", {{2, 5}, {2, 10}}, "run_it", "lsp", {}, {}};
  for (int i = 0; i < 3; ++i) {
    target.references.push_back(CodeSymbol{
        "src/y.rs", "run_it", SymbolKind::function, {{std::uint64_t(i + 1), 1}, {1, 2}}, false, "lsp"});
  }
  snapshot.navigation = {target};
  replace_editor_snapshot(*editor_, snapshot);

  // Column 6 lies inside the target's range. The answer stays "available" with an empty
  // `definitions` list, which shows that an entry without definitions does not start the text
  // search.
  ToolResult none = run("Definition", Json{{"path", "src/x.rs"}, {"line", 2}, {"column", 6}}, true);
  EXPECT_EQ(
      none.text,
      "{\n  \"status\": \"available\",\n  \"mode\": \"semantic_lsp\",\n  \"reason\": null,\n  \"query\": {\n"
      "    \"file_path\": \"src/x.rs\",\n    \"range\": {\n      \"start\": {\n        \"line\": 2,\n"
      "        \"column\": 5\n      },\n      \"end\": {\n        \"line\": 2,\n        \"column\": 10\n"
      "      }\n    },\n    \"name\": \"run_it\",\n    \"source\": \"lsp\",\n    \"definitions\": [],\n"
      "    \"references\": [\n" +
          [&] {
            // The query object lists every reference of the entry.
            std::string refs;
            // The start line is the only part that varies, running from 1 to 3; the last object
            // has no comma after it.
            for (int i = 0; i < 3; ++i) {
              refs +=
                  "      {\n        \"file_path\": \"src/y.rs\",\n        \"name\": \"run_it\",\n"
                  "        \"kind\": \"function\",\n        \"range\": {\n          \"start\": {\n"
                  "            \"line\": " +
                  std::to_string(i + 1) +
                  ",\n            \"column\": 1\n          },\n          \"end\": {\n"
                  "            \"line\": 1,\n            \"column\": 2\n          }\n        },\n"
                  "        \"is_definition\": false,\n        \"source\": \"lsp\"\n      }" +
                  (i + 1 < 3 ? ",\n" : "\n");
            }
            return refs;
          }() +
          "    ]\n  },\n  \"definitions\": [],\n  \"truncated\": false\n}");
  // Two of the three references fit, so the tool's own list is cut and marked truncated.
  Json refs =
      parse_json(
          run("References", Json{{"path", "src/x.rs"}, {"line", 2}, {"column", 6}, {"max", 2}}, true).text)
          .value();
  EXPECT_EQ(refs["references"].size(), 2u);
  EXPECT_EQ(refs["truncated"], true);
  EXPECT_EQ(refs["query"]["references"].size(), 3u);  // the query object keeps them all
  // `max` above 200 asks for 200.
  for (int i = 3; i < 250; ++i) {
    snapshot.navigation[0].references.push_back(target.references[0]);
  }
  replace_editor_snapshot(*editor_, snapshot);
  // Calls the tool function directly, as 200 references would make a very long text for the gate.
  Json wide = parse_json(references_tool(Json{{"path", "src/x.rs"}, {"line", 2}, {"column", 6}, {"max", 300}},
                                         context(true))
                             .text)
                  .value();
  EXPECT_EQ(wide["references"].size(), 200u);
  EXPECT_EQ(wide["truncated"], true);

  // No entry at that position and no identifier there: the reply's reason.
  ToolResult blank = run("Definition", Json{{"path", "src/x.rs"}, {"line", 2}, {"column", 2}}, true);
  EXPECT_EQ(
      blank.text,
      "{\n  \"status\": \"unavailable\",\n  \"mode\": \"semantic_lsp\",\n  \"reason\": \"no LSP navigation "
      "result is available for that file position\",\n  \"definitions\": [],\n  \"truncated\": false,\n"
      "  \"fallback\": \"Provide `symbol` to use the identifier-level fallback search.\"\n}");
  // On an identifier the fallback answers instead.
  ToolResult on_main = run("Definition", Json{{"path", "src/x.rs"}, {"line", 1}, {"column", 5}}, true);
  EXPECT_EQ(
      on_main.text,
      "Definition fallback for `main` — 1 declaration site(s) (identifier-level; LSP semantic navigation was "
      "not used):\nsrc/x.rs:1  fn main() {");
}

TEST_F(CodeIntelTools, NavigationWithoutAnEditor) {
  dir_.write("lib/util.rs", "pub fn helper() {}\n");
  dir_.write("app/main.rs", "fn main() {\n    helper();\n}\n");
  // In position mode the path names the file; the whole workspace is searched.
  ToolResult on_call = run("Definition", Json{{"path", "app/main.rs"}, {"line", 2}, {"column", 9}});
  EXPECT_EQ(
      on_call.text,
      "Definition fallback for `helper` — 1 declaration site(s) (identifier-level; LSP semantic navigation "
      "was not used):\nlib/util.rs:1  pub fn helper() {}");
  // Column 2 is blank space. With no editor and no name, the answer is the JSON with the provider
  // reason and not a failure.
  ToolResult on_space = run("References", Json{{"path", "app/main.rs"}, {"line", 2}, {"column", 2}});
  EXPECT_EQ(parse_json(on_space.text).value()["reason"],
            "editor intelligence is unavailable in this context (no LSP navigation provider)");
  // Not in position mode (no column): `path` is the search folder.
  ToolResult scoped = run("References", Json{{"path", "app"}, {"line", 2}, {"symbol", "helper"}});
  EXPECT_EQ(
      scoped.text,
      "References fallback for `helper` — 1 occurrence(s) across 1 file(s) (identifier-level; LSP semantic "
      "navigation was not used; [def] = a declaration):\napp/main.rs:2  helper();");
  for (const char* tool : {"Definition", "References"}) {
    ToolResult failed = run(tool, Json{{"path", "app/main.rs"}, {"line", 0}, {"column", 3}});
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.text,
              std::string(tool) +
                  " needs either `path`, `line`, and `column` for LSP navigation, or `symbol` for the "
                  "identifier-level fallback.");
  }
  // `rfind` at position 0 is a prefix test. A scope that leaves the workspace is refused before
  // any search.
  EXPECT_EQ(run("Definition", Json{{"symbol", "x"}, {"path", "../out"}}).text.rfind("Refused: ", 0), 0u);
}

TEST_F(CodeIntelTools, DefinitionFallbackStopsAtTwentyFive) {
  std::string text;
  for (int i = 0; i < 30; ++i) text += "const Limit: u8 = " + std::to_string(i) + ";\n";
  dir_.write("a.rs", text);
  ToolResult result = run("Definition", Json{{"symbol", "Limit"}});
  EXPECT_EQ(result.text.rfind("Definition fallback for `Limit` — 25 declaration site(s)", 0), 0u);
  EXPECT_NE(result.text.find("\na.rs:25  const Limit: u8 = 24;"), std::string::npos);
  EXPECT_EQ(result.text.find("a.rs:26"), std::string::npos);
  // The search is case-sensitive: `limit` does not find `Limit`.
  EXPECT_EQ(
      run("Definition", Json{{"symbol", "limit"}}).text,
      "Definition: no `<keyword> limit` declaration found in source files. It may be defined in a "
      "dependency, generated by a macro, or named differently — try References to see where it's used, or "
      "Grep.");
}

TEST_F(CodeIntelTools, ReferencesFallbackCountsLinesAndMarksDeclarations) {
  dir_.write("m.py",
             "let  Config = load()\r\n"
             "print(Config, Config, Config)\r\n"
             "config = 1\r\n"
             "ConfigX = 2\r\n");
  ToolResult result = run("References", Json{{"symbol", "Config"}});
  EXPECT_EQ(
      result.text,
      "References fallback for `Config` — 2 occurrence(s) across 1 file(s) (identifier-level; LSP semantic "
      "navigation was not used; [def] = a declaration):\n"
      "m.py:1 [def]  let  Config = load()\n"
      "m.py:2  print(Config, Config, Config)");
  // With `max` raised from 0 to 1 only one line is listed, yet the header still says 2 because
  // counting goes on past the limit.
  ToolResult one = run("References", Json{{"symbol", "Config"}, {"max", 0}});
  EXPECT_EQ(
      one.text,
      "References fallback for `Config` — 2 occurrence(s) across 1 file(s) (identifier-level; LSP semantic "
      "navigation was not used; [def] = a declaration):\n"
      "m.py:1 [def]  let  Config = load()\n…(truncated — raise `max` or narrow with `path`.)");
  EXPECT_EQ(run("References", Json{{"symbol", "Nothing"}}).text,
            "References: `Nothing` is not used in any source file under the search scope.");
}

TEST_F(CodeIntelTools, ReferencesFallbackListsAtMostFourHundred) {
  std::string text;
  for (int i = 0; i < 450; ++i) text += "use_it(Widget);\n";
  dir_.write("w.go", text);
  ToolResult result = run("References", Json{{"symbol", "Widget"}, {"max", 1000}});
  EXPECT_EQ(result.text.rfind("References fallback for `Widget` — 450 occurrence(s) across 1 file(s)", 0),
            0u);
  EXPECT_NE(result.text.find("w.go:400  use_it(Widget);\n…(truncated"), std::string::npos);
  EXPECT_EQ(result.text.find("w.go:401"), std::string::npos);
}

TEST_F(CodeIntelTools, SymbolsAreMatchedLiterallyAndSnippetsCutByCharacters) {
  dir_.write("a.js", "function a.b() {}\nfunction axb() {}\nvar total. = 1;\n");
  EXPECT_EQ(run("Definition", Json{{"symbol", "a.b"}}).text,
            "Definition fallback for `a.b` — 1 declaration site(s) (identifier-level; LSP semantic "
            "navigation was not "
            "used):\na.js:1  function a.b() {}");
  // The closing word boundary needs a word character after a trailing dot.
  EXPECT_EQ(run("References", Json{{"symbol", "total."}}).text,
            "References: `total.` is not used in any source file under the search scope.");
  // Each accent takes two bytes in UTF-8, so a cut by bytes would give a shorter snippet than a
  // cut by characters.
  std::string accents;
  for (int i = 0; i < 300; ++i) accents += "é";
  dir_.write("wide.rs", "fn   wide() { \"" + accents + "\" }\n");
  // The scope here is a single file, not a folder.
  ToolResult def = run("Definition", Json{{"symbol", "wide"}, {"path", "wide.rs"}});
  std::string expected_def = "wide.rs:1  fn wide() { \"";
  // The prefix takes 13 characters once its spaces are collapsed, which leaves 127 accents.
  std::size_t room = 140 - std::string("fn wide() { \"").size();
  for (std::size_t i = 0; i < room; ++i) expected_def += "é";
  EXPECT_NE(def.text.find("\n" + expected_def), std::string::npos) << def.text;
  // Nothing may follow the cut text, so a shortened snippet carries no ellipsis.
  EXPECT_EQ(def.text.size(), def.text.find("\n" + expected_def) + 1 + expected_def.size());
  ToolResult refs = run("References", Json{{"symbol", "wide"}, {"path", "wide.rs"}});
  std::string expected_ref = "wide.rs:1 [def]  fn   wide() { \"";
  // The reference entry keeps all three spaces, so its prefix takes 15 of the 120 characters and
  // 105 accents fit. The path, line number and marker are not part of that limit.
  room = 120 - std::string("fn   wide() { \"").size();
  for (std::size_t i = 0; i < room; ++i) expected_ref += "é";
  EXPECT_EQ(refs.text.substr(refs.text.find('\n') + 1), expected_ref);
}

// The 4001 files are empty and cannot match; their number alone makes the walk reach its cap and
// puts the note after the usual text.
TEST_F(CodeIntelTools, CapNoteOnlyWhenNothingIsFound) {
  for (int i = 0; i < 4001; ++i) dir_.write("big/f" + std::to_string(i) + ".rs", "");
  EXPECT_EQ(
      run("Definition", Json{{"symbol", "Ghost"}, {"path", "big"}}).text,
      "Definition: no `<keyword> Ghost` declaration found in source files. It may be defined in a "
      "dependency, generated by a macro, or named differently — try References to see where it's used, or "
      "Grep." +
          std::string(kWalkCapNote));
}

// The characters with a meaning in patterns get a backslash, while the underscore, the digit and
// the bytes of `ö` and `ß` pass unchanged.
TEST(CodeIntelHelpers, RegexEscapeKeepsEveryCharacterLiteral) {
  EXPECT_EQ(regex_escape("a.b*c"), "a\\.b\\*c");
  EXPECT_EQ(regex_escape("größe_1"), "größe_1");
  EXPECT_EQ(regex_escape("(x|y)"), "\\(x\\|y\\)");
}

}  // namespace
}  // namespace mossvane
