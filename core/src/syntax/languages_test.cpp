/*
 * Tests the grammar table together with the query code built on it. Every grammar must load and
 * parse a sample, names and paths must select the expected grammar, and both the shipped queries
 * and the query files of the grammar packages must compile. The later tests run small queries over
 * Rust text to check predicates, properties, error messages and Unicode matching. Most go the same
 * way: find a language by name, compile a query, parse a text and compare the captured pieces.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "syntax/languages.hpp"
#include "syntax/query.hpp"
#include "syntax/shipped_queries.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// A grammar's name as the table spells it, and a text to parse with it.
struct Sample {
  std::string_view grammar;
  std::string_view text;
};

// A small, valid text of every grammar: it must load and parse cleanly.
const Sample kSamples[] = {
    {"bash", "for f in *.txt; do echo \"$f\" | wc -l; done\n"},
    {"c", "#include <stdio.h>\nint main(void) { printf(\"hi\\n\"); return 0; }\n"},
    {"cpp", "template <typename T> struct Box { T value; auto get() const -> T { return value; } };\n"},
    {"css", "a:hover > .x { color: #fff; margin: 0 auto; }\n"},
    {"go", "package main\n\nfunc main() { println(\"hi\") }\n"},
    {"html", "<!DOCTYPE html><html><body><p class=\"a\">hi</p><script>let x = 1;</script></body></html>\n"},
    {"javascript", "export const f = async (a) => { await g(a?.b ?? 1); return <div>{a}</div>; };\n"},
    {"json", "{\"a\": [1, 2.5, true, null], \"b\": {\"c\": \"d\"}}\n"},
    {"markdown", "# Title\n\nSome *text* and `code`.\n\n```rust\nfn main() {}\n```\n"},
    {"markdown_inline", "Some *emphasis*, **strong**, `code` and [a link](http://x).\n"},
    {"python", "class A:\n    async def f(self, x: int) -> int:\n        return [i for i in range(x)]\n"},
    {"rust", "pub fn main() { let v: Vec<u8> = vec![1, 2]; println!(\"{:?}\", v); }\n"},
    {"toml", "[package]\nname = \"x\"\nversion = \"0.1.0\"\n[dependencies]\nserde = { version = \"1\" }\n"},
    {"tsx", "const A = (p: { n: number }) => <span>{p.n}</span>;\n"},
    {"typescript",
     "interface P { n: number }\nexport function f<T extends P>(x: T): number { return x.n; }\n"},
    {"yaml", "a: 1\nb:\n  - x\n  - {c: d}\n"},
};

TEST(Languages, EveryGrammarLoadsAndParsesItsSample) {
  // A grammar added to the table without a sample fails here, before the loop could pass it over.
  ASSERT_EQ(builtin_grammars().size(), std::size(kSamples));
  for (const Sample& sample : kSamples) {
    // Adds the grammar's name to any failure in this round of the loop.
    SCOPED_TRACE(std::string(sample.grammar));
    const TSLanguage* language = language_by_name(sample.grammar);
    ASSERT_NE(language, nullptr);
    EXPECT_GE(language_abi_version(language), 13u);
    EXPECT_LE(language_abi_version(language), 15u);
    // The version range above is a number check; this one asks the runtime itself to take the
    // grammar.
    EXPECT_TRUE(language_loads(language));
    TsTreePtr tree = parse_text(language, sample.text);
    ASSERT_NE(tree, nullptr);
    // On failure the tree is printed as an expression, which shows where the error node sits.
    EXPECT_FALSE(syntax_tree_has_error(tree.get())) << syntax_tree_sexp(tree.get());
  }
}

// Tree-sitter recovers from bad syntax: the parse still returns a tree, and the problem shows as
// an error inside it. A caller that tests for null alone would take broken text for good.
TEST(Languages, BrokenTextParsesWithAnErrorNode) {
  TsTreePtr tree = parse_text(language_by_name("rust"), "fn main( { let = ; }");
  ASSERT_NE(tree, nullptr);
  EXPECT_TRUE(syntax_tree_has_error(tree.get()));
}

TEST(Languages, NamesAndPathsSelectGrammars) {
  struct Row {
    std::string_view path;
    std::optional<std::string_view> grammar;
  };
  // Covers upper-case extensions, both path separators, a whole-name match in a folder, and three
  // ways to find nothing: no dot, a dot at the end, and an extension that no grammar lists.
  const Row rows[] = {
      {"src/main.rs", "rust"},    {"a/b.TSX", "tsx"},       {"x.ts", "typescript"},
      {"x.mjs", "javascript"},    {"x.hpp", "cpp"},         {"x.h", "c"},
      {"README.md", "markdown"},  {"ci.yml", "yaml"},       {"Cargo.toml", "toml"},
      {"home/.bashrc", "bash"},   {"run.sh", "bash"},       {"a\\b\\c.py", "python"},
      {"Makefile", std::nullopt}, {"notes.", std::nullopt}, {"x.unknown", std::nullopt},
      {"index.HTML", "html"},     {"style.css", "css"},     {"go.go", "go"},
      {"package.json", "json"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(language_name_for_path(row.path), row.grammar) << row.path;
  }
  // The comparison is of pointers, so an alias must lead to the very same language record as the
  // full name.
  EXPECT_EQ(language_by_name("JS"), language_by_name("javascript"));
  EXPECT_EQ(language_by_name("c++"), language_by_name("cpp"));
  EXPECT_EQ(language_by_name("yml"), language_by_name("yaml"));
  EXPECT_EQ(language_by_name("cobol"), nullptr);
  EXPECT_EQ(language_for_path("lib.rs"), language_by_name("rust"));
}

// Each query is compiled against the grammar it names, and must also be found again by its own
// name.
TEST(Languages, EveryShippedQueryCompiles) {
  ASSERT_FALSE(shipped_queries().empty());
  for (const ShippedQuery& query : shipped_queries()) {
    SCOPED_TRACE(std::string(query.name));
    auto compiled = SyntaxQuery::compile(language_by_name(query.language), query.source);
    ASSERT_TRUE(compiled.has_value()) << compiled.error().message;
    EXPECT_NE(shipped_query(query.name), nullptr);
  }
  EXPECT_EQ(shipped_query("no-such-query"), nullptr);
  // Every grammar's highlights query, five injections queries and eight tags
  // queries (tsx shares TypeScript's), beside the hand-written one.
  EXPECT_EQ(shipped_queries().size(), 1u + 16u + 5u + 8u);
}

// Compares the built-in query texts with the files on disk. TypeScript and TSX get JavaScript's
// highlights followed by TypeScript's, and C++ gets C's followed by its own, joined by one line
// break; order and separator are both part of the expected text.
TEST(Languages, HighlightQueriesAreThePackagesFiles) {
  fs::path base = grammar_packages_dir();
  // A file that cannot be opened gives an empty text instead of an error.
  auto file = [&](std::string_view rel) {
    std::ifstream in(base / rel, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  };
  std::string js = file("tree-sitter-javascript/queries/highlights.scm");
  std::string ts = file("tree-sitter-typescript/queries/highlights.scm");
  // Stops a wrong packages folder from going on with empty texts on the expected side.
  ASSERT_FALSE(js.empty());
  EXPECT_EQ(grammar_highlights_query("typescript"), js + "\n" + ts);
  EXPECT_EQ(grammar_highlights_query("tsx"), js + "\n" + ts);
  EXPECT_EQ(grammar_highlights_query("cpp"), file("tree-sitter-c/queries/highlights.scm") + "\n" +
                                                 file("tree-sitter-cpp/queries/highlights.scm"));
  EXPECT_EQ(grammar_injections_query("cpp"), "");
  EXPECT_EQ(grammar_injections_query("typescript"), "");
  EXPECT_EQ(grammar_tags_query("tsx"), file("tree-sitter-typescript/queries/tags.scm"));
  EXPECT_EQ(grammar_injections_query("html"), file("tree-sitter-html/queries/injections.scm"));
  EXPECT_EQ(grammar_tags_query("json"), "");
}

// Opened in binary mode so that the text reaches the query compiler byte for byte.
std::string read_query_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The grammar packages' own query files (highlights, injections, locals,
// tags) are what the editor's highlighting builds on: each must compile
// against the grammar built here, predicates included.
TEST(Languages, EveryPackageQueryFileCompiles) {
  // A query folder under the packages folder, with the grammars its files must compile against.
  // The TypeScript folder lists two, since its files serve both typescript and tsx.
  struct Folder {
    std::string_view dir;
    std::vector<std::string_view> grammars;
  };
  const Folder folders[] = {
      {"@tree-sitter-grammars/tree-sitter-markdown/tree-sitter-markdown/queries", {"markdown"}},
      {"@tree-sitter-grammars/tree-sitter-markdown/tree-sitter-markdown-inline/queries", {"markdown_inline"}},
      {"@tree-sitter-grammars/tree-sitter-toml/queries", {"toml"}},
      {"@tree-sitter-grammars/tree-sitter-yaml/queries", {"yaml"}},
      {"tree-sitter-bash/queries", {"bash"}},
      {"tree-sitter-c/queries", {"c"}},
      {"tree-sitter-cpp/queries", {"cpp"}},
      {"tree-sitter-css/queries", {"css"}},
      {"tree-sitter-go/queries", {"go"}},
      {"tree-sitter-html/queries", {"html"}},
      {"tree-sitter-javascript/queries", {"javascript"}},
      {"tree-sitter-json/queries", {"json"}},
      {"tree-sitter-python/queries", {"python"}},
      {"tree-sitter-rust/queries", {"rust"}},
      {"tree-sitter-typescript/queries", {"typescript", "tsx"}},
  };
  fs::path base = grammar_packages_dir();
  ASSERT_TRUE(fs::is_directory(base)) << base;
  // Counts compilations, not files: one file in the TypeScript folder adds two.
  int compiled = 0;
  for (const Folder& folder : folders) {
    fs::path dir = base / folder.dir;
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    for (const auto& entry : fs::directory_iterator(dir)) {
      // Other files in the folder are passed over.
      if (entry.path().extension() != ".scm") continue;
      std::string source = read_query_file(entry.path());
      for (std::string_view grammar : folder.grammars) {
        auto query = SyntaxQuery::compile(language_by_name(grammar), source);
        // A failure here does not end the test, so one run reports every file that does not
        // compile.
        EXPECT_TRUE(query.has_value())
            << entry.path() << " for " << grammar << ": " << (query.has_value() ? "" : query.error().message);
        ++compiled;
      }
    }
  }
  // Without a lower bound, folders that hold no query files would let the test pass with nothing
  // compiled.
  EXPECT_GE(compiled, 30);
}

// One captured piece of source and the name of its capture. Both are copied into strings, so a hit
// does not depend on the tree or the source.
struct Hit {
  std::string capture;
  std::string text;
};

// Parses the source as Rust, runs the query and lists the captures of all matches in the order
// they are reported. The tree is held in a local variable because the matches are computed from
// it.
std::vector<Hit> hits_of(const SyntaxQuery& query, std::string_view source) {
  TsTreePtr tree = parse_text(language_by_name("rust"), source);
  std::vector<Hit> out;
  for (const QueryMatchHit& match : query_matches(query, tree.get(), source)) {
    for (const QueryCaptureHit& capture : match.captures) {
      // Offsets are in bytes and the end is exclusive, so end minus start is the length.
      out.push_back({std::string(query.capture_name(capture.capture_id)),
                     std::string(source.substr(capture.start_byte, capture.end_byte - capture.start_byte))});
    }
  }
  return out;
}

// Keeps order and repeats, so the expected lists must have both right.
std::vector<std::string> texts(const std::vector<Hit>& hits) {
  std::vector<std::string> out;
  for (const Hit& hit : hits) out.push_back(hit.text);
  return out;
}

// Runs each predicate over the same five functions, so a row's expected list shows exactly which
// names the predicate let through, in source order. "Gamma" is the one with a capital, and "delta"
// the one that calls itself.
TEST(SyntaxQuery, TextPredicatesFilterMatches) {
  const std::string_view source =
      "fn alpha() {}\nfn beta() {}\nfn Gamma() {}\nfn alpha_two() {}\nfn delta() { delta(); }\n";
  struct Row {
    std::string_view query;
    std::vector<std::string> expected;
  };
  // For "^alpha" both "alpha" and "alpha_two" pass, as the pattern is not tied to the end of the
  // name. The row with two captures yields "delta" twice: once for the function's name and once
  // for the name it calls.
  const Row rows[] = {
      {"(function_item name: (identifier) @n (#eq? @n \"beta\"))", {"beta"}},
      {"(function_item name: (identifier) @n (#not-eq? @n \"beta\"))",
       {"alpha", "Gamma", "alpha_two", "delta"}},
      {"(function_item name: (identifier) @n (#match? @n \"^alpha\"))", {"alpha", "alpha_two"}},
      {"(function_item name: (identifier) @n (#not-match? @n \"^[a-z]\"))", {"Gamma"}},
      {"(function_item name: (identifier) @n (#any-of? @n \"beta\" \"delta\" \"zeta\"))", {"beta", "delta"}},
      {"(function_item name: (identifier) @n (#not-any-of? @n \"alpha\" \"alpha_two\" \"delta\"))",
       {"beta", "Gamma"}},
      // Two captures compared with each other: the function that calls itself.
      {"(function_item name: (identifier) @n body: (block (expression_statement (call_expression "
       "function: (identifier) @c))) (#eq? @n @c))",
       {"delta", "delta"}},
      // Directives and scope predicates never filter.
      {"((function_item name: (identifier) @n) (#set! kind \"fn\") (#is-not? local))",
       {"alpha", "beta", "Gamma", "alpha_two", "delta"}},
  };
  for (const Row& row : rows) {
    auto query = SyntaxQuery::compile(language_by_name("rust"), row.query);
    // Ends the test on a query that does not compile, since the next line needs its value.
    ASSERT_TRUE(query.has_value()) << row.query << ": " << query.error().message;
    EXPECT_EQ(texts(hits_of(query.value(), source)), row.expected) << row.query;
  }
}

TEST(SyntaxQuery, SetDirectivesBecomePatternProperties) {
  auto query = SyntaxQuery::compile(language_by_name("rust"),
                                    "((line_comment) @c (#set! injection.language \"markdown\"))");
  ASSERT_TRUE(query.has_value());
  // Index 0 is the query's first pattern, and the only one here; its single #set! gives one
  // property.
  ASSERT_EQ(query.value().pattern_properties(0).size(), 1u);
  EXPECT_EQ(query.value().pattern_properties(0)[0].key, "injection.language");
  EXPECT_EQ(query.value().pattern_properties(0)[0].value, "markdown");
  // Capture ids count from 0 in order of appearance, and an unknown name gives no id.
  EXPECT_EQ(query.value().capture_id("c"), 0u);
  EXPECT_EQ(query.value().capture_id("zz"), std::nullopt);
}

TEST(SyntaxQuery, CompileFailuresSayWhatAndWhere) {
  struct Row {
    std::string_view query;
    std::string_view message;
  };
  const Row rows[] = {
      {"(function_item", "query error at line 1, column 15: invalid syntax"},
      {"(function_item)\n(no_such_node)", "query error at line 2, column 2: unknown node type"},
      {"(function_item nme: (identifier))", "unknown field"},
      {"((identifier) @x (#frobnicate? @x))", "unknown query predicate #frobnicate?"},
      {"((identifier) @x (#match? @x \"(unclosed\"))", "does not compile"},
      {"((identifier) @x (#eq? @x))", "takes two arguments"},
  };
  for (const Row& row : rows) {
    auto query = SyntaxQuery::compile(language_by_name("rust"), row.query);
    ASSERT_FALSE(query.has_value()) << row.query;
    // Looks for the expected words anywhere in the message, so a row may give just the part that
    // matters.
    EXPECT_NE(query.error().message.find(row.message), std::string::npos)
        << row.query << " -> " << query.error().message;
  }
  // A null language, which is what an unknown name gives, must end in an error too.
  EXPECT_FALSE(SyntaxQuery::compile(nullptr, "(x)").has_value());
}

// The backslashes are unescaped twice, by C++ and by the query string, so the regex is
// "^\p{Lu}\w+$". "Ä" takes two bytes in UTF-8 and must count as one upper-case letter; "f" and "b"
// are lower case and drop out, which leaves the two uses of "Ärger".
TEST(SyntaxQuery, RegexUsesUnicodeClasses) {
  auto query =
      SyntaxQuery::compile(language_by_name("rust"), "((identifier) @x (#match? @x \"^\\\\p{Lu}\\\\w+$\"))");
  ASSERT_TRUE(query.has_value()) << query.error().message;
  EXPECT_EQ(texts(hits_of(query.value(), "fn f() { let Ärger = 1; let b = Ärger; }")),
            (std::vector<std::string>{"Ärger", "Ärger"}));
}

}  // namespace
}  // namespace mossvane
