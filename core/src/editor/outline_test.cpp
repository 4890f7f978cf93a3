/*
 * Runs the outline extraction over short sources in Rust, TypeScript, TSX, JavaScript, Go and
 * Python and compares names, positions and kinds with expected lists. The full symbols are first
 * reduced to a small printable record, so a failed comparison shows readable entries. The last
 * test needs no parsing: it calls the kind and position helpers directly.
 */
#include "editor/outline.hpp"

#include <gtest/gtest.h>

namespace mossvane::editor {
namespace {

// Leaves out path, source and end position; the Rust test checks those on its first symbol alone.
struct Brief {
  std::string name;
  std::uint32_t line;
  std::uint32_t column;
  bool is_definition;
  EditorSymbolKind kind;
  friend bool operator==(const Brief&, const Brief&) = default;
  // GoogleTest prints values through this operator, so a mismatch reads like "norm@9:8 def"
  // followed by the kind's number.
  friend std::ostream& operator<<(std::ostream& out, const Brief& b) {
    return out << b.name << "@" << b.line << ":" << b.column << (b.is_definition ? " def " : " ref ")
               << static_cast<int>(b.kind);
  }
};

std::vector<Brief> briefs(const std::vector<OutlineSymbol>& symbols) {
  std::vector<Brief> out;
  for (const OutlineSymbol& s : symbols) out.push_back({s.name, s.line, s.column, s.is_definition, s.kind});
  return out;
}

using K = EditorSymbolKind;

// The expected list follows the source order and mixes definitions with references. The `impl`
// line and the method call give references, while the type names in the signatures and in the
// struct literal give none.
TEST(Outline, RustStructImplMethodsAndCall) {
  const std::string text =
      "struct Point {\n"
      "    x: i32,\n"
      "}\n"
      "\n"
      "impl Point {\n"
      "    fn new() -> Point {\n"
      "        Point { x: 0 }\n"
      "    }\n"
      "    fn norm(&self) -> i32 {\n"
      "        self.x\n"
      "    }\n"
      "}\n"
      "\n"
      "fn run(p: Point) -> i32 {\n"
      "    p.norm()\n"
      "}\n";
  auto symbols = extract_outline_symbols("rs", "src/point.rs", text, 80);
  EXPECT_EQ(briefs(symbols), (std::vector<Brief>{
                                 {"Point", 1, 8, true, K::Type},
                                 {"Point", 5, 6, false, K::Variable},
                                 {"new", 6, 8, true, K::Function},
                                 {"norm", 9, 8, true, K::Function},
                                 {"run", 14, 4, true, K::Function},
                                 {"norm", 15, 7, false, K::Variable},
                             }));
  // Stops the test here on an empty list, since the lines below index the first symbol.
  ASSERT_FALSE(symbols.empty());
  EXPECT_EQ(symbols[0].path, "src/point.rs");
  EXPECT_EQ(symbols[0].source, "tree-sitter");
  EXPECT_EQ(symbols[0].end_line, 1u);
  // The end column is exclusive: "Point" starts at column 8 and has 5 characters, so it ends at
  // 13.
  EXPECT_EQ(symbols[0].end_column, 13u);
  // "RS" is "rs"; "rs " is nothing.
  EXPECT_EQ(briefs(extract_outline_symbols("RS", "x", text, 80)), briefs(symbols));
  EXPECT_TRUE(extract_outline_symbols("rs ", "x", text, 80).empty());
}

TEST(Outline, TypeScriptQueryCoversSignaturesNotFunctions) {
  // A function with a body yields nothing, and neither does the type of its parameter.
  EXPECT_TRUE(extract_outline_symbols("ts", "a.ts", "function plain(a: number) { return a; }\n", 80).empty());
  EXPECT_EQ(briefs(extract_outline_symbols("ts", "a.ts", "interface Shape { area(): number }\n", 80)),
            (std::vector<Brief>{{"Shape", 1, 11, true, K::Type}, {"area", 1, 19, true, K::Function}}));
  // TSX files use the TypeScript query with the TSX grammar.
  EXPECT_EQ(briefs(extract_outline_symbols("tsx", "a.tsx", "interface Props { n: number }\n", 80)),
            (std::vector<Brief>{{"Props", 1, 11, true, K::Type}}));
}

TEST(Outline, JavaScriptSkipsConstructorsAndOneLetterNames) {
  const std::string text =
      "class Shape {\n"
      "  constructor(w) { this.w = w; }\n"
      "  area() { return f(this.w); }\n"
      "}\n"
      "function f(x) { return x; }\n";
  // Both the call of `f` and its declaration fall to the two-character minimum for names.
  // "constructor" is long enough for that, so its absence shows a separate exclusion.
  EXPECT_EQ(briefs(extract_outline_symbols("js", "a.js", text, 80)),
            (std::vector<Brief>{{"Shape", 1, 7, true, K::Type}, {"area", 3, 3, true, K::Function}}));
}

TEST(Outline, AReferenceAtADefinitionsPlaceBecomesTheDefinition) {
  // In Go every type identifier is a type reference, and the name a type declaration introduces
  // is a type definition: the same name at the same place is listed once.
  const std::string text = "package main\n\ntype Celsius float64\n\nfunc (c Celsius) Warm() {}\n";
  auto symbols = briefs(extract_outline_symbols("go", "a.go", text, 80));
  ASSERT_FALSE(symbols.empty());
  EXPECT_EQ(symbols[0], (Brief{"Celsius", 3, 6, true, K::Type}));
  EXPECT_EQ(std::count_if(symbols.begin(), symbols.end(),
                          [](const Brief& b) { return b.name == "Celsius" && b.line == 3; }),
            1);
}

TEST(Outline, MaxAndSizeLimits) {
  std::string text;
  // 200 functions against a limit of 80: the first and last names checked below show that the
  // earliest symbols are kept, fn_0 to fn_79.
  for (int i = 0; i < 200; ++i) text += "def fn_" + std::to_string(i) + "():\n    pass\n";
  auto symbols = extract_outline_symbols("py", "a.py", text, 80);
  ASSERT_EQ(symbols.size(), 80u);
  EXPECT_EQ(symbols.front().name, "fn_0");
  EXPECT_EQ(symbols.back().name, "fn_79");
  // A limit of 0 is raised to 1 instead of giving an empty list.
  EXPECT_EQ(extract_outline_symbols("py", "a.py", text, 0).size(), 1u);

  std::string big = "def main():\n    pass\n";
  // Padding with spaces keeps the source valid Python, so at 2,000,001 bytes the size alone
  // empties the list. One byte less, below, is still accepted and `main` is found.
  big.resize(kMaxTagsTextSize + 1, ' ');
  EXPECT_TRUE(extract_outline_symbols("py", "a.py", big, 80).empty());
  big.resize(kMaxTagsTextSize);
  EXPECT_EQ(extract_outline_symbols("py", "a.py", big, 80).size(), 1u);
  EXPECT_TRUE(extract_outline_symbols("json", "a.json", "{\"a\": 1}", 80).empty());
}

TEST(Outline, KindsAndPositions) {
  struct Row {
    std::string_view suffix;
    CompletionKind kind;
  };
  // Several suffixes share one kind. "constant", "call" and the empty suffix all give Variable,
  // which is also the kind a capture record starts with.
  const Row rows[] = {
      {"function", CompletionKind::Function}, {"macro", CompletionKind::Function},
      {"trait", CompletionKind::Type},        {"interface", CompletionKind::Type},
      {"member", CompletionKind::Field},      {"package", CompletionKind::Module},
      {"constant", CompletionKind::Variable}, {"call", CompletionKind::Variable},
      {"", CompletionKind::Variable},
  };
  for (const Row& row : rows) EXPECT_EQ(tag_completion_kind(row.suffix), row.kind) << row.suffix;
  // Row 1 is "xé y", where é takes bytes 1 and 2. Byte 3 therefore has two characters before it,
  // which makes column 3.
  EXPECT_EQ(tag_position("ab\nxé y\n", 1, 3), (TagPosition{2, 3}));
  EXPECT_EQ(tag_position("ab\nxé y\n", 1, 2), (TagPosition{2, 2})) << "inside é: back to its start";
  // A byte column past the end of the row stops at the row's end: four characters, so column 5.
  EXPECT_EQ(tag_position("ab\nxé y\n", 1, 50), (TagPosition{2, 5}));
  // A row the text does not have still gives row + 1 as the line, with column 1.
  EXPECT_EQ(tag_position("ab\n", 7, 3), (TagPosition{8, 1}));
}

}  // namespace
}  // namespace mossvane::editor
