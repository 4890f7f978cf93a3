/*
 * Pins the answers of the call-graph tools and the behaviour of the index behind them. The fixture
 * tests write Rust sources into a temporary workspace, run Callers or Callees through execute_tool
 * and compare the text, so row order, positions and wording are all part of the expectation. The
 * index tests skip the tools and drive update_indexed_file, forget_call_graph_file and
 * add_call_edge directly, looking at entries, trees and returned flags.
 */
#include "tools/code/call_graph.hpp"

#include <gtest/gtest.h>

#include "syntax/languages.hpp"
#include "temp_dir.hpp"
#include "tools/mod.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr std::string_view kFixture =
    "fn main() {\n"
    "    helper();\n"
    "    let v = Vec::new();\n"
    "    v.push(1);\n"
    "    println!(\"{}\", 1);\n"
    "    let c = |x: u8| helper();\n"
    "    std::process::exit(0);\n"
    "}\n"
    "\n"
    "struct Bag { items: Vec<u8> }\n"
    "impl Bag {\n"
    "    fn add(&mut self, x: u8) {\n"
    "        self.items.push(x);\n"
    "        let f = || self.items.push(x);\n"
    "        helper(); helper();\n"
    "    }\n"
    "}\n"
    "\n"
    "const X: u8 = helper();\n"
    "\n"
    "fn helper() -> u8 { 0 }\n";

class CallGraph : public ::testing::Test {
 protected:
  ToolResult run(std::string_view tool, const Json& arguments) {
    return execute_tool(tool, arguments, headless_tool_context(dir_.path(), kSandboxOff));
  }
  TempDir dir_;
};

TEST_F(CallGraph, CallersAttributeCallsToFunctionsAndClosures) {
  dir_.write("src/lib.rs", std::string(kFixture));
  EXPECT_EQ(run("Callers", Json{{"symbol", "helper"}}).text,
            "Callers of `helper` — 3 functions that call `helper` (tree-sitter call edges; not dumped as a "
            "graph):\n"
            "src/lib.rs:2:5  main  helper();\n"
            "src/lib.rs:6:21  <closure>  let c = |x: u8| helper();\n"
            "src/lib.rs:15:9  add  helper(); helper();\n");
  // For a method call the column is that of the method name, not the receiver: in `    v.push(1);`
  // the name starts at column 7.
  EXPECT_EQ(
      run("Callers", Json{{"symbol", "push"}}).text,
      "Callers of `push` — 3 functions that call `push` (tree-sitter call edges; not dumped as a graph):\n"
      "src/lib.rs:4:7  main  v.push(1);\n"
      "src/lib.rs:13:20  add  self.items.push(x);\n"
      "src/lib.rs:14:31  <closure>  let f = || self.items.push(x);\n");
}

TEST_F(CallGraph, CalleesListCallsMethodsPathsAndMacros) {
  dir_.write("src/lib.rs", std::string(kFixture));
  EXPECT_EQ(run("Callees", Json{{"symbol", "main"}}).text,
            "Callees of `main` — 5 calls inside `main` (tree-sitter call edges; not dumped as a graph):\n"
            "src/lib.rs:2:5  helper  helper();\n"
            "src/lib.rs:3:18  new  let v = Vec::new();\n"
            "src/lib.rs:4:7  push  v.push(1);\n"
            "src/lib.rs:5:5  println  println!(\"{}\", 1);\n"
            "src/lib.rs:7:19  exit  std::process::exit(0);\n");
  EXPECT_EQ(run("Callees", Json{{"symbol", "nowhere"}}).text,
            "Callees of `nowhere` — no tree-sitter call edges found. This is a parse-tree call graph (not "
            "identifier-level References / ChangeImpact).");
}

TEST_F(CallGraph, RowCapsAndTruncation) {
  // Each call gets its own line, otherwise deduplication by line would merge them and the caps
  // would not be reached.
  std::string text = "fn many() {\n";
  for (int i = 0; i < 85; ++i) text += "    target();\n";
  text += "}\n";
  dir_.write("m.rs", text);
  // Counts the lines after the heading, so a truncation line counts as a row too.
  auto rows = [](const std::string& answer) { return std::count(answer.begin(), answer.end(), '\n') - 1; };
  std::string forty = run("Callers", Json{{"symbol", "target"}, {"max", 40}}).text;
  EXPECT_EQ(rows(forty), 41);  // 40 rows and the truncation line
  EXPECT_NE(forty.find("\n…(truncated — raise `max` or narrow with `path`.)\n"), std::string::npos);
  // Asking for 500 still yields 80 rows out of the 85 calls, and no truncation line is added in
  // that case.
  std::string all = run("Callers", Json{{"symbol", "target"}, {"max", 500}}).text;
  EXPECT_EQ(rows(all), 80);
  EXPECT_EQ(all.find("truncated"), std::string::npos);
  EXPECT_NE(all.find("— 80 functions that call"), std::string::npos);
  // A negative `max` acts as 1: one row plus the truncation line make 2.
  std::string one = run("Callers", Json{{"symbol", "target"}, {"max", -3}}).text;
  EXPECT_EQ(rows(one), 2);
}

TEST_F(CallGraph, SymbolFromAPositionAndSearchFolderFromAFile) {
  dir_.write("src/lib.rs", std::string(kFixture));
  dir_.write("other/x.rs", "fn z() { helper(); }\n");
  // The identifier under line 21, column 5 is `helper`; a file path searches its folder.
  std::string answer =
      run("Callers", Json{{"path", "src/lib.rs"}, {"line", 21}, {"column", 5}, {"max", 1}}).text;
  // The row says lib.rs and not src/lib.rs because paths are relative to the folder searched.
  EXPECT_EQ(answer,
            "Callers of `helper` — 1 functions that call `helper` (tree-sitter call edges; not dumped as a "
            "graph):\n"
            "lib.rs:2:5  main  helper();\n…(truncated — raise `max` or narrow with `path`.)\n");
  // Columns start at 1, so column 0 names no identifier and the call fails with the hint on what
  // to pass.
  ToolResult missing = run("Callees", Json{{"path", "src/lib.rs"}, {"line", 21}, {"column", 0}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text,
            "Callers/Callees need `symbol`, or `path`+`line`+`column` so the identifier can be inferred.");
  ToolResult refused = run("Callers", Json{{"symbol", "x"}, {"path", "../up"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text.rfind("Refused: ", 0), 0u);
}

TEST_F(CallGraph, WalkSkipsHiddenAndBuildFoldersAndStopsAtEightyFiles) {
  // The file name skip.rs is what the check below looks for; the folder name `target` would not
  // do, since the heading quotes the same word as the symbol.
  for (const char* folder : {".git", "target", "node_modules", "dist", "build", ".hidden"}) {
    dir_.write(std::string(folder) + "/skip.rs", "fn s() { target(); }\n");
  }
  // The extension is compared with its case, so this file is not read.
  dir_.write("Lib.RS", "fn upper() { target(); }\n");
  // Both links lead out of the workspace; neither the linked folder nor the linked file may be
  // followed.
  TempDir outside;
  outside.write("ext.rs", "fn ext() { target(); }\n");
  fs::create_directory_symlink(outside.path(), dir_ / "linked");
  fs::create_symlink(outside / "ext.rs", dir_ / "linked_file.rs");
  // Zero padding makes name order equal number order, so the cut falls exactly between 79 and 80.
  for (int i = 0; i < 85; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f/%02d.rs", i);
    dir_.write(name, "fn c" + std::to_string(i) + "() { target(); }\n");
  }
  std::string answer = run("Callers", Json{{"symbol", "target"}, {"max", 100}}).text;
  EXPECT_NE(answer.find("f/00.rs:1:"), std::string::npos);
  EXPECT_NE(answer.find("f/79.rs:1:"), std::string::npos);
  EXPECT_EQ(answer.find("f/80.rs"), std::string::npos);
  for (const char* absent : {"skip.rs", "Lib.RS", "ext.rs", "linked"}) {
    EXPECT_EQ(answer.find(absent), std::string::npos) << absent;
  }
}

TEST(CallGraphIndex, UpdatesKeepReparseOrDropTrees) {
  auto made = new_call_graph_index();
  ASSERT_TRUE(made.has_value());
  CallGraphIndex index = std::move(*made);
  // The two-byte é sits after the later insertion, so byte offsets and character counts differ in
  // the part that moves.
  const std::string first = "fn a() { b(); }\nfn é() { c(); }\n";
  // The leading "./" is dropped and the backslash becomes a slash, so this and the plain spelling
  // share one entry.
  update_indexed_file(index, "./src\\x.rs", first);
  const IndexedSource* entry = index.find("src/x.rs");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->path, "src/x.rs");
  // Borrowed from the entry and kept only to compare addresses; it must not be read once the entry
  // has been re-parsed.
  const TSTree* tree = entry->tree.get();
  ASSERT_NE(tree, nullptr);
  update_indexed_file(index, "src/x.rs", first);
  EXPECT_EQ(index.find("src/x.rs")->tree.get(), tree);  // unchanged text keeps its tree

  // An incremental re-parse gives the tree a fresh parse gives.
  const std::string second = "fn a() { b(); d(1, 2); }\nfn è() { c(); }\n";
  update_indexed_file(index, "src/x.rs", second);
  TsTreePtr fresh = parse_text(language_by_name("rust"), second);
  EXPECT_EQ(syntax_tree_sexp(index.find("src/x.rs")->tree.get()), syntax_tree_sexp(fresh.get()));
  EXPECT_EQ(index.find("src/x.rs")->source, second);

  // Text over the size limit keeps its entry but loses its tree, so a lookup succeeds while the
  // tree is null.
  update_indexed_file(index, "src/x.rs", std::string(3'000'000, ' '));
  EXPECT_EQ(index.find("src/x.rs")->tree, nullptr);
  update_indexed_file(index, "src/x.rs", second);  // back under the limit: parsed from scratch
  EXPECT_EQ(syntax_tree_sexp(index.find("src/x.rs")->tree.get()), syntax_tree_sexp(fresh.get()));
  EXPECT_EQ(index.files().size(), 1u);
}

TEST(CallGraphIndex, ForgettingAFileTakesItsNormalisedEntryOnly) {
  auto made = new_call_graph_index();
  ASSERT_TRUE(made.has_value());
  CallGraphIndex index = std::move(*made);
  for (const char* path : {"src/a.rs", "src/b.rs", "src/c.rs"})
    update_indexed_file(index, path, "fn f() {}\n");
  // Repeated "." segments are stripped in either slash style before the lookup.
  forget_call_graph_file(index, "./.\\src\\a.rs");
  // An unknown path and one that differs only in case both leave the index as it is.
  forget_call_graph_file(index, "src/nope.rs");
  forget_call_graph_file(index, "SRC/b.rs");
  ASSERT_EQ(index.files().size(), 2u);
  EXPECT_EQ(index.find("src/a.rs"), nullptr);
  forget_call_graph_file(index, ".\\src/b.rs");
  ASSERT_EQ(index.files().size(), 1u);
  ASSERT_NE(index.find("src/c.rs"), nullptr);
  EXPECT_EQ(index.find("src/c.rs")->path, "src/c.rs");
  EXPECT_NE(index.find("src/c.rs")->tree, nullptr);
}

TEST(CallGraphIndex, EdgesAreDeduplicatedByPathLineAndName) {
  std::vector<CallEdge> edges;
  CallEdgeKeys seen;
  // The last argument is the edge limit; the result turns true when an added edge reaches it. The
  // second call differs only in column, so it adds nothing and column 5 stays.
  EXPECT_FALSE(add_call_edge(edges, seen, "a.rs", 3, 5, "f", "g", "g(); g();", 3));
  EXPECT_FALSE(add_call_edge(edges, seen, "a.rs", 3, 10, "f", "g", "g(); g();", 3));
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(edges[0].column, 5u);
  EXPECT_FALSE(add_call_edge(edges, seen, "a.rs", 4, 1, "f", "g", "g();", 3));
  EXPECT_TRUE(add_call_edge(edges, seen, "b.rs", 3, 1, "f", "g", "g();", 3));
  EXPECT_EQ(edges.size(), 3u);
}

}  // namespace
}  // namespace mossvane
