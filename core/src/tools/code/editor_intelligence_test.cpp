/*
 * Pins down the JSON spelling of the records and the behaviour of the snapshot's read methods. Two
 * small builders make records with fixed ranges; the tests fill an `EditorSnapshot`, set the flags
 * the method under test needs, swap it in and compare the answers. The rows and counts are chosen
 * to sit on the edges: limits of 0 and 200, paths that match only in part, and positions just
 * inside and just outside a range.
 */
#include "tools/code/editor_intelligence.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

// The range, definition flag and provider are fixed because the tests vary just file, name and
// kind; the expected JSON below repeats these values.
CodeSymbol symbol(std::string file, std::string name, SymbolKind kind = SymbolKind::function) {
  return CodeSymbol{std::move(file), std::move(name), kind, SourceRange{{3, 1}, {3, 9}}, true,
                    "rust-analyzer"};
}

// Source and code stay absent here, which is what the null checks in the JSON test rely on.
CodeDiagnostic diagnostic(std::string file, std::string message) {
  return CodeDiagnostic{std::move(file),
                        SourceRange{{1, 2}, {1, 5}},
                        DiagnosticSeverity::error,
                        std::move(message),
                        std::nullopt,
                        std::nullopt};
}

TEST(CodeIntelligenceJson, SymbolsAnswerIsPrettyWithKeysInOrder) {
  SymbolsAnswer answer;
  answer.status = IntelligenceStatus::available;
  answer.symbols.push_back(symbol("src/a.rs", "parse", SymbolKind::function));
  // The whole text is compared, so key order, indentation and the written-out null are part of the
  // contract, not just the values.
  EXPECT_EQ(pretty_json(to_json(answer)),
            "{\n"
            "  \"status\": \"available\",\n"
            "  \"reason\": null,\n"
            "  \"symbols\": [\n"
            "    {\n"
            "      \"file_path\": \"src/a.rs\",\n"
            "      \"name\": \"parse\",\n"
            "      \"kind\": \"function\",\n"
            "      \"range\": {\n"
            "        \"start\": {\n"
            "          \"line\": 3,\n"
            "          \"column\": 1\n"
            "        },\n"
            "        \"end\": {\n"
            "          \"line\": 3,\n"
            "          \"column\": 9\n"
            "        }\n"
            "      },\n"
            "      \"is_definition\": true,\n"
            "      \"source\": \"rust-analyzer\"\n"
            "    }\n"
            "  ],\n"
            "  \"truncated\": false\n"
            "}");
  // A default answer is already unavailable, so setting the reason is enough. The empty list must
  // print as "[]" on one line.
  SymbolsAnswer unavailable;
  unavailable.reason = "no workspace is open in the desktop editor";
  EXPECT_EQ(
      pretty_json(to_json(unavailable)),
      "{\n  \"status\": \"unavailable\",\n  \"reason\": \"no workspace is open in the desktop editor\",\n"
      "  \"symbols\": [],\n  \"truncated\": false\n}");
}

TEST(CodeIntelligenceJson, DiagnosticWithoutSourceAndCodeWritesNulls) {
  CodeDiagnostic d = diagnostic("a.rs", "bad");
  d.severity = DiagnosticSeverity::information;
  // The compact form has no blanks or line breaks, unlike the indented form tested above.
  EXPECT_EQ(dump_json(to_json(d)),
            "{\"file_path\":\"a.rs\",\"range\":{\"start\":{\"line\":1,\"column\":2},\"end\":{\"line\":1,"
            "\"column\":5}},"
            "\"severity\":\"information\",\"message\":\"bad\",\"source\":null,\"code\":null}");
  d.source = "clippy";
  d.code = "E0308";
  EXPECT_EQ(to_json(d)["source"], "clippy");
  EXPECT_EQ(to_json(d)["code"], "E0308");
  // One definition and no references, to see a filled and an empty list in the same record.
  NavigationTarget target{"a.rs", {{1, 1}, {1, 3}}, "f", "lsp", {symbol("b.rs", "f")}, {}};
  // Finding the text at position 0 makes this a prefix check; the rest of the definition has the
  // form tested earlier.
  EXPECT_EQ(
      dump_json(to_json(target))
          .rfind("{\"file_path\":\"a.rs\",\"range\":{\"start\":{\"line\":1,\"column\":1},\"end\":{\"line\":1,"
                 "\"column\":3}},\"name\":\"f\",\"source\":\"lsp\",\"definitions\":[{\"file_path\":\"b.rs\"",
                 0),
      0u);
  EXPECT_EQ(to_json(target)["references"], Json::array());
}

// Walks the values by number, so it fails if the enum and the name table get out of step. The
// expected names are written out again here instead of being taken from the table under test.
TEST(CodeIntelligenceJson, EveryValueSpelledExactly) {
  const std::vector<std::string> kinds = {"function", "type",    "module",  "field",  "variable",
                                          "constant", "keyword", "snippet", "unknown"};
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    EXPECT_EQ(to_string(static_cast<SymbolKind>(i)), kinds[i]);
    EXPECT_EQ(parse_symbol_kind(kinds[i]), static_cast<SymbolKind>(i));
  }
  const std::vector<std::string> severities = {"error", "warning", "information", "hint", "unknown"};
  for (std::size_t i = 0; i < severities.size(); ++i) {
    EXPECT_EQ(to_string(static_cast<DiagnosticSeverity>(i)), severities[i]);
    EXPECT_EQ(parse_diagnostic_severity(severities[i]), static_cast<DiagnosticSeverity>(i));
  }
  // Parsing does not fold case.
  EXPECT_EQ(parse_symbol_kind("Function"), std::nullopt);
}

TEST(EditorIntelligence, PathMatching) {
  struct Row {
    std::string file;
    std::optional<std::string> query;
    bool match;
  };
  // Covers the suffix rule, its component boundary ("od.rs" and "subagent" must fail),
  // backslashes, and queries that are blank or padded with blanks.
  const Row rows[] = {
      {"/home/u/p/src/agent/mod.rs", "agent/mod.rs", true},
      {"src/agent/mod.rs", "agent/mod.rs", true},
      {"src/subagent/mod.rs", "agent/mod.rs", false},
      {"src/a/mod.rs", "mod.rs", true},
      {"src/a/mod.rs", "od.rs", false},
      {".\\src\\a.rs", "./src/a.rs", true},
      {"src/a.rs", "  ", true},
      {"src/a.rs", std::nullopt, true},
      {"src/a.rs", " src/a.rs ", true},
  };
  for (const Row& row : rows) EXPECT_EQ(same_source_path(row.file, row.query), row.match) << row.file;
  // The backslash turns into '/' first, then both leading "./" go, leaving "a/b".
  EXPECT_EQ(normalize_rel_path("././a\\b"), "a/b");
}

// First the built-in reasons of an empty object, then a reason from the snapshot, which replaces
// them for diagnostics and for navigation although `ready` is still false.
TEST(EditorIntelligence, NewObjectAnswersUnavailableWithDefaultReasons) {
  EditorIntelligence intelligence;
  auto d = intelligence.diagnostics("/w", std::nullopt, 10);
  EXPECT_EQ(d.status, IntelligenceStatus::unavailable);
  EXPECT_EQ(d.reason, "editor diagnostics are not available");
  EXPECT_EQ(intelligence.symbols("/w", std::nullopt, std::nullopt, 10).reason,
            "editor symbols are not available");
  EXPECT_EQ(intelligence.definitions_at("/w", "a.rs", 1, 1, 10).reason, "LSP navigation is not available");
  EditorSnapshot snapshot;
  snapshot.reason = "no workspace is open in the desktop editor";
  // Passed by value, so the local snapshot keeps its reason for the comparisons below.
  replace_editor_snapshot(intelligence, snapshot);
  EXPECT_EQ(intelligence.diagnostics("/w", std::nullopt, 10).reason, snapshot.reason);
  EXPECT_EQ(intelligence.references_at("/w", "a.rs", 1, 1, 10).reason, snapshot.reason);
}

TEST(EditorIntelligence, DiagnosticsLimitsAndTruncation) {
  EditorIntelligence intelligence;
  EditorSnapshot snapshot;
  // Both flags are needed; with either one false the answer would be unavailable and the counts
  // zero.
  snapshot.ready = snapshot.diagnostics_ready = true;
  for (int i = 0; i < 250; ++i)
    snapshot.diagnostics.push_back(diagnostic("src/a.rs", "d" + std::to_string(i)));
  snapshot.diagnostics.push_back(diagnostic("src/b.rs", "other"));
  replace_editor_snapshot(intelligence, snapshot);
  // The query matches the 250 "src/a.rs" entries by suffix. The limit of 1000 is cut to 200, so 50
  // matches are left out and the answer is truncated.
  auto capped = intelligence.diagnostics("/w", std::string("a.rs"), 1000);
  EXPECT_EQ(capped.diagnostics.size(), 200u);
  EXPECT_TRUE(capped.truncated);
  // The limit 0 is read as 1, and just one entry lies in b.rs, so nothing is cut.
  auto one = intelligence.diagnostics("/w", std::string("b.rs"), 0);
  ASSERT_EQ(one.diagnostics.size(), 1u);
  EXPECT_FALSE(one.truncated);
  EXPECT_EQ(intelligence.diagnostics("/w", std::nullopt, 0).diagnostics.size(), 1u);

  // Exactly as many entries as the limit: 200 matches are not more than 200, so the answer must
  // not claim to be cut.
  snapshot.diagnostics.resize(200);
  replace_editor_snapshot(intelligence, snapshot);
  auto exact = intelligence.diagnostics("/w", std::nullopt, 200);
  EXPECT_EQ(exact.diagnostics.size(), 200u);
  EXPECT_FALSE(exact.truncated);

  // Ready with an empty list is an available empty answer.
  snapshot.diagnostics.clear();
  // The flags are still set from above; just the list is empty now.
  replace_editor_snapshot(intelligence, snapshot);
  auto empty = intelligence.diagnostics("/w", std::nullopt, 5);
  EXPECT_EQ(empty.status, IntelligenceStatus::available);
  EXPECT_FALSE(empty.reason.has_value());
}

TEST(EditorIntelligence, SymbolQueryIsCaseInsensitiveSubstring) {
  EditorIntelligence intelligence;
  EditorSnapshot snapshot;
  snapshot.ready = snapshot.symbols_ready = true;
  // Two names contain "parse", one at the start and one in the middle, so a prefix search would
  // fail the first check.
  snapshot.symbols = {symbol("a.rs", "parse_args"), symbol("a.rs", "reparse"), symbol("b.rs", "Other")};
  replace_editor_snapshot(intelligence, snapshot);
  auto names = [](const SymbolsAnswer& answer) {
    std::vector<std::string> out;
    for (const auto& s : answer.symbols) out.push_back(s.name);
    return out;
  };
  // The query is trimmed and lowered to "parse" before the search, and the results keep the
  // snapshot's order.
  EXPECT_EQ(names(intelligence.symbols("/w", std::nullopt, std::string(" PARSE "), 10)),
            (std::vector<std::string>{"parse_args", "reparse"}));
  // An empty query text filters nothing, just like an absent one.
  EXPECT_EQ(names(intelligence.symbols("/w", std::nullopt, std::string(""), 10)).size(), 3u);
  EXPECT_EQ(names(intelligence.symbols("/w", std::string("b.rs"), std::nullopt, 10)),
            (std::vector<std::string>{"Other"}));
  // Three symbols match and two fit, so the third is counted but not copied.
  auto cut = intelligence.symbols("/w", std::nullopt, std::nullopt, 2);
  EXPECT_EQ(cut.symbols.size(), 2u);
  EXPECT_TRUE(cut.truncated);
}

TEST(EditorIntelligence, NavigationPositionContainment) {
  EditorIntelligence intelligence;
  EditorSnapshot snapshot;
  snapshot.ready = true;
  // The first range lies inside the second one, so the order in the list decides who answers where
  // they overlap.
  NavigationTarget first{"src/x.rs", {{10, 5}, {12, 3}}, "run", "lsp", {}, {}};
  for (int i = 0; i < 3; ++i) first.definitions.push_back(symbol("d.rs", "run" + std::to_string(i)));
  first.references.push_back(symbol("r.rs", "use"));
  // The end column 0 is read as 1, so this range reaches (20, 1) and stops before (20, 2).
  NavigationTarget second{"src/x.rs", {{10, 1}, {20, 0}}, "second", "lsp", {symbol("z.rs", "z")}, {}};
  snapshot.navigation = {first, second};
  replace_editor_snapshot(intelligence, snapshot);
  struct Row {
    std::uint64_t line, column;
    std::string expected;  // the answering entry, or "" for none
  };
  // (10, 5) and (12, 3) are the first entry's inclusive ends. One column outside them, at (10, 4)
  // and (12, 4), the second entry takes over. (20, 2) and (9, 9) lie outside both.
  const Row rows[] = {{10, 5, "run"},    {11, 1, "run"},    {12, 3, "run"}, {10, 4, "second"},
                      {12, 4, "second"}, {20, 1, "second"}, {20, 2, ""},    {9, 9, ""}};
  for (const Row& row : rows) {
    auto answer = intelligence.definitions_at("/w", "x.rs", row.line, row.column, 10);
    if (row.expected.empty()) {
      EXPECT_EQ(answer.status, IntelligenceStatus::unavailable);
      EXPECT_EQ(answer.reason, "no LSP navigation result is available for that file position");
    } else {
      // Stops the test before the dereference below when no entry answered.
      ASSERT_TRUE(answer.target.has_value()) << row.line << ":" << row.column;
      EXPECT_EQ(answer.target->name, row.expected) << row.line << ":" << row.column;
    }
  }
  // The limit of 2 cuts the copied list of three, while the returned entry keeps its own list
  // whole.
  auto limited = intelligence.definitions_at("/w", "src/x.rs", 11, 1, 2);
  EXPECT_EQ(limited.symbols.size(), 2u);
  EXPECT_TRUE(limited.truncated);
  EXPECT_EQ(limited.target->definitions.size(), 3u);  // the whole entry, uncut
  // The limit 0 is read as 1, enough for the single reference, which also shows that the
  // references list was used and not the definitions.
  auto refs = intelligence.references_at("/w", "src/x.rs", 11, 1, 0);
  ASSERT_EQ(refs.symbols.size(), 1u);
  EXPECT_EQ(refs.symbols[0].name, "use");
  // The position fits both ranges, so it is the path alone that rules them out.
  EXPECT_EQ(intelligence.definitions_at("/w", "other.rs", 11, 1, 2).status, IntelligenceStatus::unavailable);
}

}  // namespace
}  // namespace mossvane
