/*
 * Runs the symbol tools by name through execute_tool on a temporary workspace and compares the
 * result text, and for edits the file bytes as well. Each test writes its own sources into the
 * fixture's directory and then calls run, which builds a new headless context with the sandbox
 * off. Many expectations are exact strings, so a change of wording, numbering or order in the
 * tools shows up here.
 */
#include "tools/code/symbol_tools.hpp"

#include <gtest/gtest.h>

#include "temp_dir.hpp"
#include "tools/mod.hpp"

namespace mossvane {
namespace {

using testing::TempDir;

// GoogleTest creates a new fixture object for each test, so files written by one test are not seen
// by another.
class SymbolTools : public ::testing::Test {
 protected:
  ToolResult run(std::string_view tool, const Json& arguments) {
    return execute_tool(tool, arguments, headless_tool_context(dir_.path(), kSandboxOff));
  }
  TempDir dir_;
};

TEST_F(SymbolTools, SymbolsRanksExactThenPrefixThenInfix) {
  dir_.write("src/b.rs", "impl Display for MyTool {\n}\nfn tool_name() {}\n");
  dir_.write("src/a.rs",
             "// pub struct Tool;\n"
             "    pub   struct   Tool;\n"
             "fn tool_name() {}\n");
  // Holds a matching definition, but must be ignored for its extension.
  dir_.write("src/notes.txt", "struct Tool;\n");
  // The spaces around the name are trimmed, and its capital T still finds tool_name.
  ToolResult result = run("Symbols", Json{{"name", " Tool "}});
  ASSERT_TRUE(result.ok) << result.text;
  EXPECT_EQ(result.text,
            "src/a.rs:2: pub struct Tool;\n"
            "src/a.rs:3: fn tool_name() {}\n"
            "src/b.rs:3: fn tool_name() {}\n"
            "src/b.rs:1: impl Display for MyTool {");
  // A limit of 0 is raised to 1, so one of the four hits is shown and three are counted.
  EXPECT_EQ(run("Symbols", Json{{"name", "tool"}, {"limit", 0}}).text,
            "src/a.rs:2: pub struct Tool;\n+3 more");
  EXPECT_EQ(run("Symbols", Json{{"name", "Nothing"}}).text,
            "Symbols: no Rust definitions found matching `Nothing`.");
  ToolResult missing = run("Symbols", Json{{"name", "  "}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text, "Symbols: missing required `name` query");
}

TEST_F(SymbolTools, SymbolsShowsAtMostTwoHundred) {
  std::string text;
  for (int i = 0; i < 250; ++i) text += "fn item_" + std::to_string(1000 + i) + "() {}\n";
  dir_.write("m.rs", text);
  ToolResult result = run("Symbols", Json{{"name", "item"}, {"limit", 500}});
  EXPECT_NE(result.text.find("m.rs:200: fn item_1199() {}\n+50 more"), std::string::npos);
}

TEST_F(SymbolTools, PathGlobSelectsByNameOrByWholePath) {
  dir_.write("core/src/x/mod.rs", "fn inner() {}\n");
  dir_.write("app/mod.rs", "fn inner() {}\n");
  dir_.write("app/lib.rs", "fn inner() {}\n");
  // Hits are separated by line breaks with none at the end, so the hit count is the number of
  // breaks plus one.
  auto lines = [&](const char* glob) {
    std::string text = run("Symbols", Json{{"name", "inner"}, {"path", glob}}).text;
    return std::count(text.begin(), text.end(), '\n') + 1;
  };
  // Without a slash the glob is compared with the file name, so both directories match.
  EXPECT_EQ(lines("mod.rs"), 2);
  EXPECT_EQ(lines("core/src/**/*.rs"), 1);
  EXPECT_EQ(lines("*.rs"), 3);
  EXPECT_EQ(lines("app\\lib.rs"), 1);  // backslashes read as '/'
}

TEST_F(SymbolTools, ReadSymbolShowsTheWholeItemWithItsDocs) {
  dir_.write("src/lib.rs",
             "use std::fmt;\n"
             "/// unrelated, a blank line follows\n"
             "\n"
             "/// Parses.\n"
             "/// Really.\n"
             "#[inline]\n"
             "pub fn parse(s: &str) -> u8 {\n"
             "    let b = \"}\";\n"
             "    0\n"
             "}\n"
             "impl fmt::Display for Name {\n"
             "}\n"
             "pub struct Name;\n"
             "impl<T> Gen<T> {\n"
             "}\n");
  EXPECT_EQ(run("ReadSymbol", Json{{"name", "parse"}}).text,
            "src/lib.rs:4-10 (7 lines) — symbol `parse`\n"
            "    4\t/// Parses.\n"
            "    5\t/// Really.\n"
            "    6\t#[inline]\n"
            "    7\tpub fn parse(s: &str) -> u8 {\n"
            "    8\t    let b = \"}\";\n"
            "    9\t    0\n"
            "   10\t}");
  // The impl line names the type after "for" and comes first.
  EXPECT_EQ(run("ReadSymbol", Json{{"name", "Name"}}).text,
            "src/lib.rs:11-12 (2 lines) — symbol `Name`\n   11\timpl fmt::Display for Name {\n   12\t}");
  // An impl of Gen<T> does not count as a definition of Gen, and the file has no other, so the
  // lookup fails.
  ToolResult generic = run("ReadSymbol", Json{{"name", "Gen"}});
  EXPECT_FALSE(generic.ok);
  EXPECT_EQ(
      generic.text,
      "ReadSymbol: no Rust definition named `Gen` found. Use Symbols to search by name, or Read the file "
      "directly.");
  EXPECT_EQ(run("ReadSymbol", Json{{"name", ""}}).text,
            "ReadSymbol: missing required `name` (the item to read).");
}

TEST_F(SymbolTools, ReadSymbolCutsLongItemsAndListsOtherFiles) {
  std::string body = "\nfn long() {\n";
  for (int i = 0; i < 998; ++i) body += "    x();\n";
  body += "}\n";
  dir_.write("long.rs", body);
  ToolResult result = run("ReadSymbol", Json{{"name", "long"}});
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(result.text.rfind("long.rs:2-1001 (1000 lines) — symbol `long`\n    2\tfn long() {\n", 0), 0u);
  EXPECT_NE(result.text.find("\n  401\t    x();\n…[symbol is 1000 lines; showed first 400. Read long.rs with "
                             "offset=402 for the rest]"),
            std::string::npos);
  EXPECT_EQ(result.text.find("  402\t"), std::string::npos);

  // Ten files define the name, but collecting stops at eight: one is printed and seven are listed.
  for (int i = 0; i < 10; ++i) dir_.write("d" + std::to_string(i) + "/lib.rs", "fn dup() {}\n");
  ToolResult dup = run("ReadSymbol", Json{{"name", "dup"}});
  EXPECT_NE(dup.text.find("\n\nOther definitions named this (pass `path` to disambiguate):"),
            std::string::npos);
  EXPECT_EQ(std::count(dup.text.begin(), dup.text.end(), '\n'),
            3 + 7);  // header, body, blank, heading, 7 others
}

TEST_F(SymbolTools, EditSymbolReplacesTheItemKeepingLineEndings) {
  // The file uses CR LF and has no final line break, while the replacement uses LF and ends in a
  // blank line, so both conversion and trimming are exercised.
  dir_.write("src/lib.rs",
             "use x;\r\n"
             "/// Old doc.\r\n"
             "#[inline]\r\n"
             "fn target() -> u8 {\r\n"
             "    1\r\n"
             "}\r\n"
             "fn after() {}");
  ToolResult result =
      run("EditSymbol",
          Json{{"name", "target"}, {"replacement", "/// New doc.\nfn target() -> u8 {\n    2\n}\n\n"}});
  ASSERT_TRUE(result.ok) << result.text;
  // The old doc comment and attribute belong to the item, so #[inline] disappears because the
  // replacement leaves it out.
  EXPECT_EQ(dir_.read("src/lib.rs"),
            "use x;\r\n"
            "/// New doc.\r\n"
            "fn target() -> u8 {\r\n"
            "    2\r\n"
            "}\r\n"
            "fn after() {}");
  // The old item covered five lines, 2 to 6, and the new one has four, because the trailing breaks
  // of the replacement are not counted.
  EXPECT_EQ(result.text,
            "Replaced symbol `target` in src/lib.rs (was lines 2-6, now 4 lines).\n"
            "\nPost-edit context (new file, lines 1-6 of 6 — no need to re-read to verify):\n"
            "    1\tuse x;\r\n"
            "    2\t/// New doc.\r\n"
            "    3\tfn target() -> u8 {\r\n"
            "    4\t    2\r\n"
            "    5\t}\r\n"
            "    6\tfn after() {}");
}

TEST_F(SymbolTools, EditSymbolRefusals) {
  dir_.write("a.rs", "fn one() {}\n");
  // The arguments are checked one after another, so each call here gets one step further than the
  // one before.
  EXPECT_EQ(run("EditSymbol", Json{{"replacement", "fn one() {}"}}).text,
            "EditSymbol: missing required `name` (the item to replace).");
  EXPECT_EQ(run("EditSymbol", Json{{"name", "one"}, {"replacement", " \n "}}).text,
            "EditSymbol: missing required `replacement` (the full new source of the item).");
  EXPECT_EQ(run("EditSymbol", Json{{"name", "one"}, {"replacement", "fn two() {}"}}).text,
            "EditSymbol: the `replacement` does not define `one`. Provide the FULL new source of the item "
            "(e.g. `fn "
            "one(…) { … }`), not just a body fragment.");
  // This replacement does define its name, so the refusal comes from the workspace search.
  EXPECT_EQ(run("EditSymbol", Json{{"name", "zero"}, {"replacement", "fn zero() {}"}}).text,
            "EditSymbol: no Rust definition named `zero` found. Use Symbols/ReadSymbol to locate it.");
  for (int i = 0; i < 10; ++i) dir_.write("d" + std::to_string(i) + "/lib.rs", "\nfn dup() {}\n");
  ToolResult dup = run("EditSymbol", Json{{"name", "dup"}, {"replacement", "fn dup() { 1 }"}});
  EXPECT_FALSE(dup.ok);
  EXPECT_EQ(dup.text.rfind("EditSymbol: `dup` is defined in 10 places — pass `path` to disambiguate:", 0),
            0u);
  // One line break stands before each listed location, and the heading adds none.
  EXPECT_EQ(std::count(dup.text.begin(), dup.text.end(), '\n'), 10);
  EXPECT_NE(dup.text.find("\n  d3/lib.rs:2"), std::string::npos);
  // A refused edit must leave every candidate file as it was.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(dir_.read("d" + std::to_string(i) + "/lib.rs"), "\nfn dup() {}\n");
}

TEST_F(SymbolTools, EditSymbolRefusesAnItemWithoutAVisibleEnd) {
  const std::string text = "fn open() {\n    let s = \"unterminated;\n}\n";
  dir_.write("b.rs", text);
  ToolResult result = run("EditSymbol", Json{{"name", "open"}, {"replacement", "fn open() {}"}});
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(
      result.text,
      "EditSymbol: cannot find where `open` ends in b.rs (the item starting at line 1 has no closing brace "
      "or "
      "`;` that the item scanner can see), so only part of it would be replaced. Nothing was written; use "
      "Edit or ApplyPatch for this change.");
  EXPECT_EQ(dir_.read("b.rs"), text);
}

TEST_F(SymbolTools, EditSymbolKeepsAMissingFinalNewlineAndLeavesOtherItems) {
  // The item is the last thing in the file and no line break follows it, so the replaced range
  // runs to the end of the text. The final break of the replacement must not be added to the file.
  dir_.write("c.rs", "struct Keep;\nfn swap() {\n    old();\n}");
  ToolResult result =
      run("EditSymbol", Json{{"name", "swap"}, {"replacement", "fn swap() {\n    new();\n}\n"}});
  ASSERT_TRUE(result.ok) << result.text;
  EXPECT_EQ(dir_.read("c.rs"), "struct Keep;\nfn swap() {\n    new();\n}");
  EXPECT_EQ(result.text.rfind("Replaced symbol `swap` in c.rs (was lines 2-4, now 3 lines).\n", 0), 0u);
}

}  // namespace
}  // namespace mossvane
