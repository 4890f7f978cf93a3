/*
 * Checks the three local completion sources one by one and then together through
 * rebuild_completion_candidates. Documents are built in memory with a chosen version, and a source
 * is often reused across several of them to exercise its cache. Expected scores are the matcher's
 * own result plus the source's bonus, so the tests pin down the bonuses and the ranking without
 * fixing the matcher's scale.
 */
#include "editor/completion_sources.hpp"

#include <gtest/gtest.h>

#include "editor/find.hpp"

namespace mossvane::editor {
namespace {

// A source that has already seen one text needs a different version for the next, or it may answer
// from its cache.
EditorBuffer buffer_of(std::string_view text, std::uint64_t version = 1) {
  EditorBuffer buffer;
  buffer.text = Rope(text);
  buffer.version = version;
  return buffer;
}

std::vector<std::string> item_labels(const std::vector<CompletionItem>& items) {
  std::vector<std::string> out;
  for (const CompletionItem& item : items) out.push_back(item.label);
  return out;
}

// The result points into the given vector, so the vector must outlive it; null means that the
// label is absent.
const CompletionItem* find_item(const std::vector<CompletionItem>& items, std::string_view label) {
  for (const CompletionItem& item : items) {
    if (item.label == label) return &item;
  }
  return nullptr;
}

// Calls the matcher with subsequence matching off, like the contexts in these tests, so both sides
// of a comparison use the same mode.
std::int32_t prefix_score(std::string_view candidate, std::string_view prefix) {
  return static_cast<std::int32_t>(fuzzy_match_score(candidate, prefix, false).score);
}

TEST(CountBufferWord, CountsWordsOfTwoCharactersNotStartingWithADigit) {
  WordCounts counts;
  // "élan" passes because its first character is not an ASCII digit, and "x9" because its digit is
  // not in front. "9lives", "a" and the empty string are emptied without being counted.
  for (std::string_view text : {"ab", "ab", "_x", "élan", "9lives", "a", "", "x9"}) {
    std::string word(text);
    count_buffer_word(counts, word);
    EXPECT_TRUE(word.empty());
  }
  EXPECT_EQ(counts, (WordCounts{{"_x", 1}, {"ab", 2}, {"x9", 1}, {"élan", 1}}));
}

TEST(BufferWordSource, RanksByMatchThenCount) {
  BufferWordSource source;
  EditorBuffer doc = buffer_of("foo foo foo foo foo format fo\n");
  auto items = source.complete(CompletionContext{doc, "fo", "txt", false});
  // "fo" itself is in the document but equals the prefix.
  ASSERT_EQ(item_labels(items), (std::vector<std::string>{"foo", "format"}));
  // Five occurrences of "foo" add 5 to its match score; the single "format" adds 1.
  EXPECT_EQ(items[0].score, prefix_score("foo", "fo") + 5);
  EXPECT_EQ(items[1].score, prefix_score("format", "fo") + 1);
  EXPECT_EQ(items[0].kind, CompletionKind::Text);
  EXPECT_EQ(items[0].insert_text, "foo");
}

TEST(BufferWordSource, CountBonusStopsAtFifty) {
  std::string text;
  // With an empty prefix the match itself contributes 0, so 80 occurrences show the bare bonus,
  // which stops at 50.
  for (int i = 0; i < 80; ++i) text += "value ";
  BufferWordSource source;
  EditorBuffer doc = buffer_of(text);
  auto items = source.complete(CompletionContext{doc, "", "txt", false});
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].score, 50);
}

TEST(BufferWordSource, WordsAreRunsOfLettersDigitsAndUnderscores) {
  BufferWordSource source;
  // "42abc" is one run starting with a digit, so it is dropped whole rather than trimmed to "abc".
  // The hyphen splits "y-z" into two words that are too short. The three words left occur once
  // each, so the shorter ones come first.
  EditorBuffer doc = buffer_of("_private naïve 42abc x y-z été\n");
  EXPECT_EQ(item_labels(source.complete(CompletionContext{doc, "", "txt", false})),
            (std::vector<std::string>{"été", "naïve", "_private"}));
}

TEST(BufferWordSource, KeepsTheTwentyFourBestAndRebuildsPerVersion) {
  std::string text;
  // Word number i is written i + 1 times. The bonuses run from 1 to 30, below the cap of 50, so
  // the counts still tell the words apart.
  for (int i = 0; i < 30; ++i) {
    for (int n = 0; n <= i; ++n)
      text += "word" + std::string(1, static_cast<char>('a' + (i % 26))) + std::to_string(i) + " ";
  }
  BufferWordSource source;
  EditorBuffer doc = buffer_of(text);
  auto items = source.complete(CompletionContext{doc, "wo", "txt", false});
  // Of the 30 words, the six rarest, numbers 0 to 5, are cut.
  ASSERT_EQ(items.size(), 24u);
  // The most frequent words come first: word?29 (30 times) down to word?6.
  EXPECT_EQ(items.front().label, "wordd29");
  EXPECT_EQ(items.back().label, "wordg6");

  // The new version makes the same source drop its old words; with version 1 it would have kept
  // offering them.
  EditorBuffer edited = buffer_of("wombat\n", 2);
  EXPECT_EQ(item_labels(source.complete(CompletionContext{edited, "wo", "txt", false})),
            (std::vector<std::string>{"wombat"}));
}

TEST(BufferWordSource, ScansUpToTwoMillionCharacters) {
  std::string text = "alpha ";
  // Pads with spaces to exactly the limit. The text is ASCII, so its byte length equals its
  // character count.
  text.resize(kMaxCompletionScanChars, ' ');
  BufferWordSource source;
  EditorBuffer at_limit = buffer_of(text);
  EXPECT_EQ(item_labels(source.complete(CompletionContext{at_limit, "al", "txt", false})),
            (std::vector<std::string>{"alpha"}));
  text.push_back(' ');
  // One character past the limit, and a new version so that the size is checked again instead of
  // the cached word being returned.
  EditorBuffer over = buffer_of(text, 2);
  EXPECT_TRUE(source.complete(CompletionContext{over, "al", "txt", false}).empty());
}

TEST(KeywordSource, OffersTheLanguagesKeywords) {
  KeywordSource source;
  EditorBuffer doc = buffer_of("");
  auto items = source.complete(CompletionContext{doc, "Tr", "py", false});
  const CompletionItem* item = find_item(items, "True");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->score, prefix_score("True", "Tr") + 800);
  EXPECT_EQ(item->kind, CompletionKind::Keyword);
  // The upper-case extension finds the same list, and "yield" shows that a match may lie inside
  // the word.
  EXPECT_EQ(item_labels(source.complete(CompletionContext{doc, "el", "PY", false})),
            (std::vector<std::string>{"del", "elif", "else", "yield"}))
      << "list order, substring matches included";
  EXPECT_TRUE(source.complete(CompletionContext{doc, "", "txt", false}).empty());
  // The sizes guard the tables against a keyword lost or added by accident.
  EXPECT_EQ(keywords_for_extension("go").size(), 25u);
  EXPECT_EQ(keywords_for_extension("c").size(), 32u);
  // The prefix itself is never offered.
  EXPECT_EQ(find_item(source.complete(CompletionContext{doc, "fn", "rs", false}), "fn"), nullptr);
}

TEST(TagSymbolSource, OffersDefinitionsAboveReferences) {
  TagSymbolSource source;
  // "compute" is defined once and called twice, yet must appear once, as a definition. "combine"
  // is only called, which makes it a reference, and "main" does not match the prefix.
  EditorBuffer doc = buffer_of(
      "fn compute(x: i32) -> i32 { x }\n"
      "fn main() { let v = compute(1); other.combine(v); compute(2); }\n");
  auto items = source.complete(CompletionContext{doc, "co", "rs", false});
  ASSERT_EQ(items.size(), 2u);
  const CompletionItem* defined = find_item(items, "compute");
  const CompletionItem* called = find_item(items, "combine");
  ASSERT_NE(defined, nullptr);
  ASSERT_NE(called, nullptr);
  EXPECT_EQ(defined->score, prefix_score("compute", "co") + 2300);
  EXPECT_EQ(defined->kind, CompletionKind::Function);
  EXPECT_EQ(called->score, prefix_score("combine", "co") + 2000);
  EXPECT_EQ(called->kind, CompletionKind::Variable);
}

TEST(TagSymbolSource, ExtensionSwitchReparsesWithTheNewGrammar) {
  TagSymbolSource tags;
  KeywordSource keywords;
  // The version stays at 1 throughout, so the extension is the only thing that can trigger a new
  // parse.
  EditorBuffer doc = buffer_of("function draw() {}\ndef paint():\n    pass\n");
  // Each grammar reads the other language's line as broken code; only its
  // own definition is sure to be found.
  auto has = [](const std::vector<std::string>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
  };
  auto js = item_labels(tags.complete(CompletionContext{doc, "", "js", false}));
  EXPECT_TRUE(has(js, "draw"));
  EXPECT_FALSE(has(js, "paint"));
  EXPECT_NE(find_item(keywords.complete(CompletionContext{doc, "fun", "js", false}), "function"), nullptr);
  // Same version, new extension: the symbols are dropped and the text is
  // parsed as Python.
  auto py = item_labels(tags.complete(CompletionContext{doc, "", "py", false}));
  EXPECT_TRUE(has(py, "paint"));
  EXPECT_FALSE(has(py, "draw"));
  EXPECT_NE(find_item(keywords.complete(CompletionContext{doc, "de", "py", false}), "def"), nullptr);
  EXPECT_EQ(find_item(keywords.complete(CompletionContext{doc, "fun", "py", false}), "function"), nullptr);
  // An extension without a tags query gives no items, and symbols from the Python parse must not
  // linger.
  EXPECT_TRUE(tags.complete(CompletionContext{doc, "", "txt", false}).empty());
}

TEST(TagSymbolSource, EditsReparseAndBigDocumentsOfferKeywordsOnly) {
  TagSymbolSource tags;
  EditorBuffer doc = buffer_of("def first():\n    pass\n", 1);
  EXPECT_EQ(item_labels(tags.complete(CompletionContext{doc, "", "py", false})),
            (std::vector<std::string>{"first"}));
  // The second version extends the first, so the source reparses with the old tree and text at
  // hand and must still report both functions.
  EditorBuffer edited = buffer_of("def first():\n    pass\ndef second():\n    pass\n", 2);
  auto after = item_labels(tags.complete(CompletionContext{edited, "", "py", false}));
  // Sorted because the order of the symbols is not what is being tested.
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, (std::vector<std::string>{"first", "second"}));

  std::string text = "def limit():\n    pass\n";
  // The function stays at the front and the padding is blank, so only the length changes between
  // the accepted and the rejected document.
  text.resize(kMaxCompletionScanChars, ' ');
  EditorBuffer at_limit = buffer_of(text, 3);
  EXPECT_EQ(item_labels(tags.complete(CompletionContext{at_limit, "li", "py", false})),
            (std::vector<std::string>{"limit"}));
  text.push_back(' ');
  EditorBuffer over = buffer_of(text, 4);
  // The symbol found at version 3 must be gone, not served from the cache.
  EXPECT_TRUE(tags.complete(CompletionContext{over, "li", "py", false}).empty());
  BufferWordSource words;
  EXPECT_TRUE(words.complete(CompletionContext{over, "li", "py", false}).empty());
  KeywordSource keywords;
  // The keyword source does not look at the text, so the size limit has no effect on it.
  EXPECT_FALSE(keywords.complete(CompletionContext{over, "la", "py", false}).empty());
}

// A document's three sources feed the completion list: words, keywords and
// symbols for one prefix, merged by label with the best score kept.
TEST(CompletionSources, FeedTheCandidateList) {
  CompletionPopup popup;
  popup.sources = new_document_completion_sources();
  popup.extension = "rs";
  popup.typed_prefix = "ma";
  // "make_table" reaches the list both as a word counted twice and as a defined function, "many"
  // as a plain word, and "match" from the keyword list although the text lacks it.
  EditorBuffer doc = buffer_of("fn make_table() {}\nfn main() { make_table(); let many = 1; }\n");
  // The caret argument is ignored by the rebuild; the prefix set above drives the matching.
  rebuild_completion_candidates(popup, doc, 0);
  std::map<std::string, CompletionItem> by_label;
  for (const CompletionItem& item : popup.candidates) by_label.emplace(item.label, item);
  ASSERT_TRUE(by_label.count("make_table"));
  EXPECT_EQ(by_label["make_table"].kind, CompletionKind::Function);
  // The definition bonus of 2300 in the result shows that the merge kept the symbol over the word,
  // whose bonus is just 2.
  EXPECT_EQ(by_label["make_table"].score, prefix_score("make_table", "ma") + 2300);
  ASSERT_TRUE(by_label.count("match"));
  EXPECT_EQ(by_label["match"].kind, CompletionKind::Keyword);
  ASSERT_TRUE(by_label.count("many"));
  EXPECT_EQ(by_label["many"].kind, CompletionKind::Text);
  EXPECT_EQ(popup.candidates.front().label, "main") << "shortest of the defined functions";
}

}  // namespace
}  // namespace mossvane::editor
