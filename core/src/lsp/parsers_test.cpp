/*
 * Feeds literal JSON to the parsers and compares the records that come back, one test per kind of
 * reply. Good and malformed elements are often mixed in one input, so a test shows both what is
 * kept and that a bad neighbour does not spoil it. The caps are tested with generated arrays
 * longer than the limit. No test shares state with another, so they can run in any order.
 */
#include "lsp/parsers.hpp"

#include <gtest/gtest.h>

namespace mossvane::lsp {
namespace {

// `Json::parse` throws on bad syntax, so a typo in a literal fails the test rather than posing as
// malformed server data. The results are kept in named variables because most parsers take a
// pointer.
Json j(const char* text) { return Json::parse(text); }

TEST(LspParsers, CompletionItems) {
  EXPECT_FALSE(parse_completion_item(nullptr));
  Json blank = j(R"J({"label":"   "})J");
  EXPECT_FALSE(parse_completion_item(&blank));

  // Covers the defaults and the skipping at once: the label is trimmed and, with no "insertText"
  // or "textEdit", also becomes the inserted text. The number 5 among the commit characters is
  // dropped, leaving two.
  Json plain = j(R"J({"label":"  foo ","kind":3,"insertTextFormat":2,"commitCharacters":[".",5,"("],)J"
                 R"J("documentation":{"kind":"markdown","value":"docs"},"detail":"d","data":null})J");
  auto item = parse_completion_item(&plain);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->label, "foo");
  EXPECT_EQ(item->insert_text, "foo");
  EXPECT_EQ(item->kind, CompletionKind::Function);
  EXPECT_TRUE(item->is_snippet);
  EXPECT_EQ(item->commit_characters, (std::vector<std::string>{".", "("}));
  EXPECT_EQ(item->documentation, "docs");
  EXPECT_EQ(item->detail, "d");
  // The optional must be set while holding JSON null, which shows that a present null is not
  // treated as missing.
  ASSERT_TRUE(item->data);
  EXPECT_TRUE(item->data->is_null());

  // Both sources of text are present, so this fixes their precedence: "edit" from the text edit
  // beats "ins".
  Json edit_wins = j(R"J({"label":"x","insertText":"ins","textEdit":{"newText":"edit",)J"
                     R"J("range":{"start":{"line":0,"character":1},"end":{"line":0,"character":2}}}})J");
  item = parse_completion_item(&edit_wins);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->insert_text, "edit");
  EXPECT_EQ(item->text_edit->range, (LspRange{0, 1, 0, 2}));
  EXPECT_FALSE(item->text_edit->insert_range);

  // The wider replace range, characters 1 to 5, becomes the main range and the insert range, 1 to
  // 2, is kept beside it.
  Json insert_replace =
      j(R"J({"label":"x","textEdit":{"newText":"n",)J"
        R"J("insert":{"start":{"line":1,"character":1},"end":{"line":1,"character":2}},)J"
        R"J("replace":{"start":{"line":1,"character":1},"end":{"line":1,"character":5}}}})J");
  item = parse_completion_item(&insert_replace);
  ASSERT_TRUE(item && item->text_edit);
  EXPECT_EQ(item->text_edit->range, (LspRange{1, 1, 1, 5}));
  EXPECT_EQ(item->text_edit->insert_range, (LspRange{1, 1, 1, 2}));

  // The start of "replace" lacks its character, which makes the whole edit unusable although
  // "insert" is well formed. The item itself survives and takes its text from "insertText".
  Json bad_replace = j(R"J({"label":"x","insertText":"fallback","textEdit":{"newText":"n",)J"
                       R"J("insert":{"start":{"line":1,"character":1},"end":{"line":1,"character":2}},)J"
                       R"J("replace":{"start":{"line":1},"end":{"line":1,"character":5}}}})J");
  item = parse_completion_item(&bad_replace);
  ASSERT_TRUE(item);
  EXPECT_FALSE(item->text_edit);
  EXPECT_EQ(item->insert_text, "fallback");

  // 17 and 26 have no case and fall to the default. The last three never reach the switch: 2.0 is
  // a float, "3" is a string and -3 is negative, although 2 and 3 themselves would give Function.
  const struct {
    const char* kind;
    CompletionKind expected;
  } kinds[] = {
      {"1", CompletionKind::Text},      {"17", CompletionKind::Text},    {"26", CompletionKind::Text},
      {"15", CompletionKind::Snippet},  {"14", CompletionKind::Keyword}, {"22", CompletionKind::Type},
      {"21", CompletionKind::Variable}, {"10", CompletionKind::Field},   {"19", CompletionKind::Module},
      {"2.0", CompletionKind::Text},    {"\"3\"", CompletionKind::Text}, {"-3", CompletionKind::Text}};
  for (const auto& k : kinds) {
    const Json value = Json::parse(k.kind);
    EXPECT_EQ(completion_kind_from_lsp(&value), k.expected) << k.kind;
  }
}

TEST(LspParsers, CompletionLists) {
  // The flag has to be kept even though there is no "items" array to read.
  Json incomplete = j(R"J({"isIncomplete":true})J");
  auto list = parse_completion_list(&incomplete);
  EXPECT_TRUE(list.items.empty());
  EXPECT_TRUE(list.is_incomplete);
  // The middle element has no label and is skipped, so "b" moves up to index 1.
  Json bare = j(R"J([{"label":"a"},{"nolabel":1},{"label":"b"}])J");
  list = parse_completion_list(&bare);
  EXPECT_FALSE(list.is_incomplete);
  ASSERT_EQ(list.items.size(), 2u);
  EXPECT_EQ(list.items[1].label, "b");
  Json number = j("5");
  EXPECT_TRUE(parse_completion_list(&number).items.empty());
  EXPECT_TRUE(parse_completion_list(nullptr).items.empty());
}

TEST(LspParsers, Hover) {
  // The empty first part still counts as a part, hence the two leading newlines. The language of
  // the second part is dropped because it has a value.
  Json parts = j(R"J({"contents":["",{"language":"rust","value":"fn a()"}],)J"
                 R"J("range":{"start":{"line":1,"character":2},"end":{"line":1,"character":4}}})J");
  auto hover = parse_hover(&parts);
  ASSERT_TRUE(hover);
  EXPECT_EQ(hover->text, "\n\nfn a()");
  EXPECT_EQ(hover->range, (LspRange{1, 2, 1, 4}));
  Json blank = j(R"J({"contents":"  \n "})J");
  EXPECT_FALSE(parse_hover(&blank));
  Json null = j("null");
  EXPECT_FALSE(parse_hover(&null));
  Json markup = j(R"J({"contents":{"kind":"markdown","value":"**x**"}})J");
  EXPECT_EQ(parse_hover(&markup)->text, "**x**");
  // With no value to show, the language name and a newline form the text.
  Json language_only = j(R"J({"contents":{"language":"c"}})J");
  EXPECT_EQ(parse_hover(&language_only)->text, "c\n");
  // Here the reply is itself the contents. A string has no members, so the range stays unset.
  Json bare_string = j(R"J("text")J");
  EXPECT_EQ(parse_hover(&bare_string)->text, "text");
  EXPECT_FALSE(parse_hover(&bare_string)->range);
}

TEST(LspParsers, SignatureHelp) {
  // Index 5 is outside the two signatures, so the first one is shown instead of the call failing.
  Json beyond = j(R"J({"activeSignature":5,"signatures":[{"label":"first()"},{"label":"second()"}]})J");
  EXPECT_EQ(parse_signature_help(&beyond)->label, "first()");
  // The null on the reply is present and therefore hides the signature's own 0. Neither an active
  // parameter nor a span results.
  Json null_active = j(R"J({"activeParameter":null,"signatures":[{"label":"f(a)","activeParameter":0,)J"
                       R"J("parameters":[{"label":"a"}]}]})J");
  auto help = parse_signature_help(&null_active);
  ASSERT_TRUE(help);
  EXPECT_FALSE(help->active_parameter);
  EXPECT_FALSE(help->active_span);

  // "foo(a)" is 6 bytes long, so [0,3] gives "foo" while [4,99] runs past the end and is skipped,
  // as is the entry without a label. Active parameter 1 is the string "a", found at byte 4, which
  // gives the span 4 to 5.
  Json offsets = j(R"J({"signatures":[{"label":"foo(a)","activeParameter":1,)J"
                   R"J("parameters":[{"label":[0,3]},{"label":"a"},{"label":[4,99]},{"nolabel":1}],)J"
                   R"J("documentation":{"value":"doc"}}]})J");
  help = parse_signature_help(&offsets);
  ASSERT_TRUE(help);
  EXPECT_EQ(help->parameters, (std::vector<std::string>{"foo", "a"}));
  EXPECT_EQ(help->active_parameter, 1u);
  EXPECT_EQ(help->active_span, (std::pair<std::uint32_t, std::uint32_t>{4, 5}));
  EXPECT_EQ(help->documentation, "doc");

  // Shows that offsets are bytes: "é" takes bytes 2 and 3, so [2,4] covers that one letter.
  Json span =
      j(R"J({"activeParameter":0,"signatures":[{"label":"g(é, b)","parameters":[{"label":[2,4]}]}]})J");
  help = parse_signature_help(&span);
  EXPECT_EQ(help->parameters, (std::vector<std::string>{"é"}));
  EXPECT_EQ(help->active_span, (std::pair<std::uint32_t, std::uint32_t>{2, 4}));
  // Offset 3 falls between the two bytes of "é". The parameter is dropped, but the signature is
  // still returned.
  Json inside_char = j(R"J({"signatures":[{"label":"g(é)","parameters":[{"label":[2,3]}]}]})J");
  EXPECT_TRUE(parse_signature_help(&inside_char)->parameters.empty());

  Json empty = j(R"J({"signatures":[]})J");
  EXPECT_FALSE(parse_signature_help(&empty));
  Json no_label = j(R"J({"signatures":[{"x":1}]})J");
  EXPECT_FALSE(parse_signature_help(&no_label));
}

TEST(LspParsers, Locations) {
  Json many = Json::array();
  for (int i = 0; i < 250; ++i) {
    Json loc = j(
        R"J({"uri":"file:///a.c","range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}}})J");
    loc["range"]["start"]["line"] = i;
    many.push_back(loc);
  }
  const auto first = parse_locations(&many);
  ASSERT_EQ(first.size(), 200u);
  EXPECT_EQ(first.back().range.start_line, 199u);

  Json single = j(
      R"J({"uri":"file:///a.c","range":{"start":{"line":2,"character":0},"end":{"line":2,"character":1}}})J");
  EXPECT_EQ(parse_locations(&single).size(), 1u);

  // The first link has both ranges and must use the selection range. The second has an empty
  // selection range, so it is dropped even though its "targetRange" is valid.
  Json link =
      j(R"J([{"targetUri":"file:///b.c","targetRange":{"start":{"line":1,"character":0},)J"
        R"J("end":{"line":9,"character":0}},"targetSelectionRange":{"start":{"line":3,"character":4},)J"
        R"J("end":{"line":3,"character":8}}},{"targetUri":"file:///c.c","targetSelectionRange":{},)J"
        R"J("targetRange":{"start":{"line":1,"character":0},"end":{"line":9,"character":0}}}])J");
  const auto links = parse_locations(&link);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].uri, "file:///b.c");
  EXPECT_EQ(links[0].name, "");
  EXPECT_EQ(links[0].symbol_class, SymbolClass::Other);
  EXPECT_EQ(links[0].range, (LspRange{3, 4, 3, 8}));

  Json null = j("null");
  EXPECT_TRUE(parse_locations(&null).empty());
}

TEST(LspParsers, ServerUrisAreNormalised) {
  // The first row's output is the second row's input, so normalising twice changes nothing. In the
  // third row the escapes for "%", space, "#" and "?" must stay, since a bare "#" or "?" would end
  // the path. The last row is not a file URI.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"file:///home/me/c%2B%2B%20%40%C3%A9/a.cpp", "file:///home/me/c++%20@é/a.cpp"},
      {"file:///home/me/c++%20@é/a.cpp", "file:///home/me/c++%20@é/a.cpp"},
      {"file:///tmp/50%25%20%231%3F.txt", "file:///tmp/50%25%20%231%3F.txt"},
      {"untitled:Untitled-1", "untitled:Untitled-1"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_server_uri(c.in), c.out) << c.in;

  Json loc = j(R"J({"uri":"file:///p/%40scope/x.ts","range":{"start":{"line":0,"character":0},)J"
               R"J("end":{"line":0,"character":1}}})J");
  EXPECT_EQ(parse_location(&loc)->uri, "file:///p/@scope/x.ts");

  // Covers the three places a URI can sit: a key of "changes", a text document and the two ends of
  // a rename.
  Json edit = j(R"J({"changes":{"file:///p/c%2B%2B/a.cpp":[]},"documentChanges":[{"textDocument":)J"
                R"J({"uri":"file:///p/c%2B%2B/b.cpp","version":1},"edits":[]},)J"
                R"J({"kind":"rename","oldUri":"file:///p/%C3%A9.c","newUri":"file:///p/e.c"}]})J");
  normalize_workspace_edit_uris(edit);
  EXPECT_TRUE(edit["changes"].contains("file:///p/c++/a.cpp"));
  EXPECT_EQ(edit["documentChanges"][0]["textDocument"]["uri"], "file:///p/c++/b.cpp");
  EXPECT_EQ(edit["documentChanges"][1]["oldUri"], "file:///p/é.c");
}

TEST(LspParsers, Symbols) {
  // The root has no name, so it is not listed, yet its two children are. "a" has a selection range
  // that must beat its full range, while "b" has none and falls back to "range".
  Json tree = j(
      R"J([{"kind":5,"range":{"start":{"line":0,"character":0},"end":{"line":9,"character":0}},)J"
      R"J("children":[{"name":"a","kind":6,"detail":"int()","range":{"start":{"line":1,"character":0},)J"
      R"J("end":{"line":1,"character":9}},"selectionRange":{"start":{"line":1,"character":4},)J"
      R"J("end":{"line":1,"character":5}}},{"name":"b","kind":14,"range":{"start":{"line":2,"character":0},)J"
      R"J("end":{"line":2,"character":9}}}]}])J");
  const auto symbols = parse_symbols(&tree, "file:///d.c");
  ASSERT_EQ(symbols.size(), 2u);
  EXPECT_EQ(symbols[0].name, "a");
  EXPECT_EQ(symbols[0].uri, "file:///d.c");
  EXPECT_EQ(symbols[0].container, "int()");
  EXPECT_EQ(symbols[0].range, (LspRange{1, 4, 1, 5}));
  EXPECT_EQ(symbols[0].symbol_class, SymbolClass::Function);
  EXPECT_EQ(symbols[1].symbol_class, SymbolClass::Constant);

  // The name, kind and container sit beside "location", not in it, and must reach the result. "U"
  // has a location without a range and is dropped.
  Json info = j(R"J([{"name":"W","kind":23,"containerName":"ns","location":{"uri":"file:///w.c",)J"
                R"J("range":{"start":{"line":4,"character":0},"end":{"line":4,"character":1}}}},)J"
                R"J({"name":"U","kind":5,"location":{"uri":"file:///u.c"}}])J");
  const auto ws = parse_symbols(&info, "");
  ASSERT_EQ(ws.size(), 1u);
  EXPECT_EQ(ws[0].name, "W");
  EXPECT_EQ(ws[0].container, "ns");
  EXPECT_EQ(ws[0].symbol_class, SymbolClass::Type);
  Json object = j("{}");
  EXPECT_TRUE(parse_symbols(&object, "").empty());

  Json deep = Json::array();
  Json parent =
      j(R"J({"name":"p","range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}}})J");
  parent["children"] = Json::array();
  const Json child =
      j(R"J({"name":"c","range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}}})J");
  // One parent and 300 children make 301 symbols under a single top-level element, so the cap of
  // 200 has to take effect inside the recursion, not just in the outer loop.
  for (int i = 0; i < 300; ++i) parent["children"].push_back(child);
  deep.push_back(parent);
  EXPECT_EQ(parse_symbols(&deep, "file:///x").size(), 200u);
}

TEST(LspParsers, FoldingRangesAndCodeActions) {
  // The reversed range from 9 to 2 is kept as sent. The entries with a negative start or no end
  // are dropped.
  Json folds = j(R"J([{"startLine":1,"endLine":4},{"startLine":9,"endLine":2},{"startLine":-1,"endLine":2},)J"
                 R"J({"startLine":1}])J");
  const auto ranges = parse_folding_ranges(&folds);
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[1].start_line, 9u);
  EXPECT_EQ(ranges[1].end_line, 2u);

  // The number and the object without a title are skipped. "isPreferred": 1 is not a boolean and
  // so reads as false.
  Json actions = j(R"J(["Fix it",42,{"title":"A","isPreferred":1,"kind":"quickfix","edit":{"changes":{}},)J"
                   R"J("command":{"command":"x"}},{"notitle":true}])J");
  const auto parsed = parse_code_actions(&actions);
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[0].title, "Fix it");
  EXPECT_FALSE(parsed[0].kind);
  EXPECT_EQ(parsed[1].title, "A");
  EXPECT_FALSE(parsed[1].is_preferred);
  EXPECT_EQ(parsed[1].kind, "quickfix");
  ASSERT_TRUE(parsed[1].edit && parsed[1].command);
  Json null = j("null");
  EXPECT_TRUE(parse_code_actions(&null).empty());
}

TEST(LspParsers, Diagnostics) {
  // `severity` holds the stored zero-based value, so 1 in the JSON is expected as 0, and both 0
  // and 5 as 4. In the rows with `present` false the remaining columns are never compared.
  const struct {
    const char* json;
    bool present;
    std::uint8_t severity;
    std::optional<std::string> code;
  } cases[] = {
      {R"J({"message":"m","severity":0})J", true, 4, std::nullopt},
      {R"J({"message":"m","severity":1,"code":1234})J", true, 0, "1234"},
      {R"J({"message":"m","severity":4,"code":1.5})J", true, 3, "1.5"},
      {R"J({"message":"m","severity":5,"code":"E1"})J", true, 4, "E1"},
      {R"J({"message":"m","severity":2,"code":true})J", true, 1, std::nullopt},
      {R"J({"message":"  "})J", false, 0, std::nullopt},
      {R"J({"severity":1})J", false, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    Json value = j(c.json);
    const auto d = parse_diagnostic(&value, "file:///d.c");
    // Has to come before the `continue` below, which would otherwise let a wrongly missing
    // diagnostic pass unnoticed.
    ASSERT_EQ(d.has_value(), c.present) << c.json;
    if (!d) continue;
    EXPECT_EQ(d->severity, c.severity) << c.json;
    EXPECT_EQ(d->code, c.code) << c.json;
    EXPECT_EQ(d->uri, "file:///d.c");
    EXPECT_EQ(d->range, LspRange{});
  }
  // Unlike a completion label, the message keeps its padding. No severity is given, so 4 is
  // stored, which is named "unknown".
  Json full = j(R"J({"message":" padded ","source":"clang","range":{"start":{"line":2,"character":3},)J"
                R"J("end":{"line":2,"character":6}}})J");
  const auto d = parse_diagnostic(&full, "file:///d.c");
  EXPECT_EQ(d->message, " padded ");
  EXPECT_EQ(d->source, "clang");
  EXPECT_EQ(d->range, (LspRange{2, 3, 2, 6}));
  EXPECT_EQ(diagnostic_severity_name(d->severity), "unknown");
}

}  // namespace
}  // namespace mossvane::lsp
