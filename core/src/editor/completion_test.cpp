/*
 * Checks how completion candidates are ranked, selected and applied to a buffer, with exact
 * scores, texts and caret positions as expected values. The candidate tests fill a popup from a
 * fixed local source and a hand-written server list, rebuild it and read the labels back in
 * display order. The apply tests set a cursor and a word start, then compare text and caret after
 * one call.
 */
#include "editor/completion.hpp"

#include <gtest/gtest.h>

#include "editor_buffers.hpp"

namespace mossvane::editor {
namespace {

using testing::buffer_with;

// Returns the same items whatever the prefix, so a test decides what the local side offers;
// `prefixes_seen` shows whether it was asked at all.
struct FixedSource : CompletionSource {
  std::vector<CompletionItem> items;
  std::vector<std::string> prefixes_seen;
  std::vector<CompletionItem> complete(const CompletionContext& context) override {
    prefixes_seen.emplace_back(context.prefix);
    return items;
  }
};

// Starts at score 0, so a higher score comes from the rebuild, and kind Function tells it from a
// local Text item with the same label.
CompletionItem server_item(std::string label, std::optional<std::string> filter = std::nullopt) {
  CompletionItem item = new_completion_item(std::move(label), CompletionKind::Function, 0);
  item.filter_text = std::move(filter);
  return item;
}

std::vector<std::string> candidate_labels(const CompletionPopup& popup) {
  std::vector<std::string> out;
  for (const auto& c : popup.candidates) out.push_back(c.label);
  return out;
}

TEST(CompletionItems, NewAndMerge) {
  const CompletionItem item = new_completion_item("push", CompletionKind::Keyword, 7);
  EXPECT_EQ(item.insert_text, "push");
  EXPECT_EQ(item.score, 7);
  EXPECT_FALSE(item.detail || item.text_edit || item.data);
  std::map<std::string, CompletionItem> map;
  merge_completion_item(map, new_completion_item("a", CompletionKind::Text, 5));
  merge_completion_item(map, new_completion_item("a", CompletionKind::Keyword, 5));
  EXPECT_EQ(map.at("a").kind, CompletionKind::Text);  // equal scores keep the first
  merge_completion_item(map, new_completion_item("a", CompletionKind::Type, 6));
  EXPECT_EQ(map.at("a").kind, CompletionKind::Type);
}

TEST(CompletionCandidates, ServerItemsMergeRankAndSkipTheTypedWord) {
  const EditorBuffer b = buffer_with("pu");
  auto local = std::make_shared<FixedSource>();
  local->items = {new_completion_item("pull", CompletionKind::Text, 100500),
                  new_completion_item("pure", CompletionKind::Text, 10)};
  CompletionPopup popup;
  popup.sources = {local};
  popup.typed_prefix = "pu";
  popup.word_start = 0;
  popup.server_list_word_start = 0;
  // "xpush" is matched by its filter text "push"; the label alone does not begin with "pu".
  popup.server_list = {server_item("pu"), server_item("pull"), server_item("xpush", std::string("push"))};
  // "pz" has no "u", so these 600 are dropped, yet they still occupy positions 3 to 602 of the
  // server list.
  for (int i = 0; i < 600; ++i) popup.server_list.push_back(server_item("zz" + std::to_string(i), "pz"));
  popup.server_list.push_back(server_item("put"));
  rebuild_completion_candidates(popup, b, 2);
  // "pu" equals the prefix and is dropped; "pull" from the server (105000 -
  // 1 + 4000) beats the local one; "put" at position 603 loses 500 only.
  EXPECT_EQ(candidate_labels(popup), (std::vector<std::string>{"pull", "xpush", "put", "pure"}));
  EXPECT_EQ(popup.candidates[0].score, 108999);
  EXPECT_EQ(popup.candidates[0].kind, CompletionKind::Function);
  // 105000 + 4000 - 500: the loss for the position is capped, so 603 costs no more than 500.
  EXPECT_EQ(popup.candidates[2].score, 108500);

  popup.server_list_word_start = 5;  // asked for another word: not used
  rebuild_completion_candidates(popup, b, 2);
  EXPECT_EQ(candidate_labels(popup), (std::vector<std::string>{"pull", "pure"}));
}

TEST(CompletionCandidates, OrderingTiesAndTheCut) {
  const EditorBuffer b = buffer_with("");
  auto local = std::make_shared<FixedSource>();
  // Six items share score 5, so the tie rules alone order them: Function, Keyword, then the Text
  // labels alphabetically. The fillers score 1 and take the cut.
  local->items = {new_completion_item("mapper", CompletionKind::Text, 5),
                  new_completion_item("abd", CompletionKind::Text, 5),
                  new_completion_item("map", CompletionKind::Text, 5),
                  new_completion_item("abc", CompletionKind::Text, 5),
                  new_completion_item("kw", CompletionKind::Keyword, 5),
                  new_completion_item("fn", CompletionKind::Function, 5)};
  for (int i = 0; i < 100; ++i)
    local->items.push_back(new_completion_item("w" + std::to_string(i), CompletionKind::Text, 1));
  CompletionPopup popup;
  popup.sources = {local};
  // No label here contains "x", yet the items are shown: what a local source returns is not
  // matched against the prefix again.
  popup.typed_prefix = "x";
  rebuild_completion_candidates(popup, b, 0);
  ASSERT_EQ(popup.candidates.size(), kMaxCompletionCandidates);
  const std::vector<std::string> shown = candidate_labels(popup);
  EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 6),
            (std::vector<std::string>{"fn", "kw", "abc", "abd", "map", "mapper"}));
}

TEST(CompletionCandidates, AManualRequestWithNothingTypedShowsOnlyServerItems) {
  const EditorBuffer b = buffer_with("");
  auto local = std::make_shared<FixedSource>();
  local->items = {new_completion_item("local", CompletionKind::Text, 1)};
  CompletionPopup popup;
  popup.sources = {local};
  popup.manual = true;
  popup.server_list_word_start = 0;
  popup.server_list = {server_item("remote")};
  rebuild_completion_candidates(popup, b, 0);
  EXPECT_EQ(candidate_labels(popup), (std::vector<std::string>{"remote"}));
  EXPECT_TRUE(local->prefixes_seen.empty());
}

TEST(CompletionSelection, WrapsBothWays) {
  CompletionPopup popup;
  move_completion_selection(popup, 1);  // no candidates: nothing
  EXPECT_EQ(popup.selected, 0u);
  // Default-made candidates will do, since only their number counts: from 4 a step on gives 0, and
  // a step back gives 4.
  popup.candidates.resize(5);
  popup.selected = 4;
  move_completion_selection(popup, 1);
  EXPECT_EQ(popup.selected, 0u);
  move_completion_selection(popup, -1);
  EXPECT_EQ(popup.selected, 4u);
  EXPECT_TRUE(popup.scroll_to_selected);
}

TEST(Snippets, FlattenToPlainText) {
  struct Row {
    const char* snippet;
    const char* text;
  };
  // A tab stop leaves its default text or nothing; choices, variables and lone dollar signs leave
  // nothing. A default is copied as it stands, so the nested "${2:inner}" survives and its brace
  // does not close the outer one. A final backslash stays, and an unclosed placeholder keeps its
  // text.
  const std::vector<Row> rows = {
      {"foo(${1:bar}, $2)$0", "foo(bar, )"},
      {"${1|a,b|}", ""},
      {"${1:outer ${2:inner}} end", "outer ${2:inner} end"},
      {"\\$1 \\\\ x\\", "$1 \\ x\\"},
      {"${TM_FILENAME} $VAR.x", " .x"},
      {"cost $ 5 $", "cost  5 "},
      {"${2:unclosed", "unclosed"},
      {"${3}", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(snippet_to_plain_text(row.snippet), row.text) << row.snippet;
}

TEST(ApplyCompletion, PrefixReplacedWithoutATextEditAndOneUndoRestores) {
  EditorBuffer b = buffer_with("let x = pri");
  EditorViewCore view;
  view.cursors = {Cursor{caret_at(11), {}}};
  // The word "pri" runs from 8 to the caret at 11. The 13 chars of "println!(msg)" replace it,
  // which puts the caret at 21.
  view.completion.word_start = 8;
  view.completion.open = true;
  CompletionItem item = new_completion_item("println!", CompletionKind::Function, 0);
  item.insert_text = "println!(${1:msg})$0";
  item.is_snippet = true;
  apply_completion(view, b, item);
  EXPECT_EQ(rope_to_string(b), "let x = println!(msg)");
  EXPECT_EQ(view.cursors.front().selection, caret_at(21));
  EXPECT_FALSE(view.completion.open);
  EXPECT_TRUE(view.reveal_caret_horizontally);
  const auto restored = undo(b);
  EXPECT_EQ(rope_to_string(b), "let x = pri");
  EXPECT_EQ(*restored, std::vector<Selection>{caret_at(11)});
}

TEST(ApplyCompletion, TextEditWithAnImportAboveTheCaret) {
  EditorBuffer b = buffer_with("fn main() {\n    Has\n}");
  EditorViewCore view;
  view.cursors = {Cursor{caret_at(19), {}}};
  view.completion.word_start = 0;  // the text edit's range decides, not this
  CompletionItem item = new_completion_item("HashMap", CompletionKind::Type, 0);
  item.text_edit = lsp::CompletionTextEdit{"HashMap", lsp::LspRange{1, 4, 1, 7}, lsp::LspRange{1, 4, 1, 7}};
  item.additional_edits = {
      lsp::CompletionTextEdit{"use std::collections::HashMap;\n", lsp::LspRange{0, 0, 0, 0}, {}}};
  apply_completion(view, b, item);
  const std::string expected = "use std::collections::HashMap;\nfn main() {\n    HashMap\n}";
  EXPECT_EQ(rope_to_string(b), expected);
  // The search includes the line break to pass over the import's "HashMap;". The caret lands at 31
  // (import) + 12 (first line) + 4 + 7 = 54.
  EXPECT_EQ(view.cursors.front().selection, caret_at(expected.find("HashMap\n}") + 7));
  EXPECT_EQ(b.undo.size(), 1u);
}

TEST(ApplyCompletion, TwoAdditionalEditsAtOnePointReadInServerOrder) {
  EditorBuffer b = buffer_with("x");
  EditorViewCore view;
  view.cursors = {Cursor{caret_at(1), {}}};
  view.completion.word_start = 1;
  CompletionItem item = new_completion_item("y", CompletionKind::Text, 0);
  // Inserting "A" and then "B" at offset 0 one after the other would read "BA". Both also lie
  // before the caret, which moves from 1 to 1 + 2 + 1 = 4.
  item.additional_edits = {lsp::CompletionTextEdit{"A", lsp::LspRange{0, 0, 0, 0}, {}},
                           lsp::CompletionTextEdit{"B", lsp::LspRange{0, 0, 0, 0}, {}}};
  apply_completion(view, b, item);
  EXPECT_EQ(rope_to_string(b), "ABxy");
  EXPECT_EQ(view.cursors.front().selection, caret_at(4));
}

TEST(CompletionEditJson, PlainAndInsertReplace) {
  const lsp::CompletionTextEdit plain{"x", lsp::LspRange{1, 2, 3, 4}, {}};
  EXPECT_EQ(completion_edit_json(plain).dump(),
            R"({"newText":"x","range":{"start":{"line":1,"character":2},"end":{"line":3,"character":4}}})");
  // The first range becomes "replace" and the optional second one "insert"; once the second is
  // set, both keys take the place of "range". The dumped strings are compared, so key order
  // counts.
  const lsp::CompletionTextEdit both{"y", lsp::LspRange{0, 0, 0, 5}, lsp::LspRange{0, 0, 0, 2}};
  EXPECT_EQ(completion_edit_json(both).dump(),
            R"({"newText":"y","insert":{"start":{"line":0,"character":0},"end":{"line":0,"character":2}},)"
            R"("replace":{"start":{"line":0,"character":0},"end":{"line":0,"character":5}}})");
}

}  // namespace
}  // namespace mossvane::editor
