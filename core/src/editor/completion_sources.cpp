/*
 * Turns the document's words, its language's keywords and its tagged symbols into scored
 * completion items. Each source drops the exact prefix, runs the fuzzy matcher and adds its own
 * bonus to the match score, which makes the results comparable when the candidate list merges
 * them. The word and symbol sources cache what they found under the document's version number.
 * That number is all they compare, so a source must stay with one document, and an edit must
 * change the version to be seen.
 */
#include "editor/completion_sources.hpp"

#include <tree_sitter/api.h>

#include <algorithm>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "editor/find.hpp"
#include "editor/highlight_languages.hpp"
#include "editor/motion.hpp"

namespace mossvane::editor {
namespace {

// The returned words are views into the argument, so its text must outlive them; the keyword table
// passes string literals. Repeated spaces give no empty words: in "a  b" the second space is found
// at its own start index and skipped.
std::vector<std::string_view> split_words(std::string_view list) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t space = list.find(' ', start);
    if (space == std::string_view::npos) space = list.size();
    if (space > start) words.push_back(list.substr(start, space - start));
    start = space + 1;
  }
  return words;
}

struct KeywordRow {
  std::vector<std::string_view> extensions;
  std::vector<std::string_view> keywords;
};

// Built on the first call and kept for the rest of the program, so references into it stay valid.
// Extensions must be written in lower case here, because the lookup lowers its argument before
// comparing.
const std::vector<KeywordRow>& keyword_rows() {
  static const std::vector<KeywordRow> rows = {
      {{"c", "h"},
       split_words(
           "auto break case char const continue default do double else enum extern float for goto if int "
           "long register return short signed sizeof static struct switch typedef union unsigned void "
           "volatile while")},
      {{"cc", "hh", "cpp", "cxx", "hpp", "hxx", "c++"},
       split_words(
           "auto bool break case catch char class const constexpr continue default delete do double else "
           "enum explicit extern false float for friend if inline int long mutable namespace new nullptr "
           "operator private protected public return short signed sizeof static struct switch template "
           "this throw true try typedef typename union unsigned using virtual void while")},
      {{"rs", "rust"},
       split_words(
           "as async await break const continue crate dyn else enum extern false fn for if impl in let "
           "loop match mod move mut pub ref return self Self static struct super trait true type union "
           "unsafe use where while")},
      {{"js", "ts", "jsx", "tsx", "mjs", "cjs"},
       split_words(
           "abstract any as async await boolean break case catch class const continue debugger declare "
           "default delete do else enum export extends false finally for from function if implements "
           "import in instanceof interface let new null number of private protected public readonly "
           "return static string super switch this throw true try type typeof undefined var void while "
           "yield")},
      {{"py", "python"},
       split_words(
           "and as assert async await break class continue def del elif else except False finally for "
           "from global if import in is lambda None nonlocal not or pass raise return True try while "
           "with yield")},
      {{"go"},
       split_words("break case chan const continue default defer else fallthrough for func go goto if import "
                   "interface map package range return select struct switch type var")},
  };
  return rows;
}

}  // namespace

void count_buffer_word(WordCounts& counts, std::string& word) {
  // Length is counted in characters, so a lone "é" is too short although it takes two bytes. That
  // test also comes first so that word[0] is not read from an empty string.
  if (utf8_count(word) >= 2 && !(word[0] >= '0' && word[0] <= '9')) {
    auto found = counts.find(word);
    if (found == counts.end()) {
      counts.emplace(word, 1);
    } else if (found->second < UINT32_MAX) {
      // The count stops at its maximum instead of wrapping round to 0.
      ++found->second;
    }
  }
  word.clear();
}

// Refreshes the word table if needed, then scores each word against the prefix and returns the
// best ones.
std::vector<CompletionItem> BufferWordSource::complete(const CompletionContext& context) {
  const EditorBuffer& document = context.document;
  // The table depends on the text alone, so a changed prefix filters the same words again without
  // a new scan.
  if (version_ != document.version || words_.empty()) {
    version_ = document.version;
    words_.clear();
    if (document.text.len_chars() <= kMaxCompletionScanChars) {
      // Declared outside the chunk callback so that a word running across a chunk boundary is
      // collected in one piece.
      std::string word;
      document.text.for_each_chunk([&](std::string_view chunk) {
        std::size_t pos = 0;
        while (pos < chunk.size()) {
          const std::size_t start = pos;
          std::optional<char32_t> c = utf8_decode_next(chunk, pos);
          if (c && is_word_char(*c)) {
            word.append(chunk.substr(start, pos - start));
          } else if (!word.empty()) {
            count_buffer_word(words_, word);
          }
        }
        return true;
      });
      // A word that ends with the text has no separator after it and is counted here.
      if (!word.empty()) count_buffer_word(words_, word);
    }
  }
  std::vector<CompletionItem> items;
  for (const auto& [word, count] : words_) {
    if (word == context.prefix) continue;
    FuzzyScore match = fuzzy_match_score(word, context.prefix, context.allow_subsequence);
    if (!match.matched) continue;
    // Frequent words rise, but only up to the cap: 5 occurrences add 5, while 80 add 50.
    const std::int32_t bonus = static_cast<std::int32_t>(std::min<std::uint32_t>(count, kMaxBufferWordBonus));
    items.push_back(
        new_completion_item(word, CompletionKind::Text, static_cast<std::int32_t>(match.score) + bonus));
  }
  // Sorted before the cut so that the best items survive it. Equal scores go to the word with
  // fewer characters, then to byte order, which makes the result repeatable.
  std::sort(items.begin(), items.end(), [](const CompletionItem& a, const CompletionItem& b) {
    if (a.score != b.score) return a.score > b.score;
    const std::size_t la = utf8_count(a.label);
    const std::size_t lb = utf8_count(b.label);
    if (la != lb) return la < lb;
    return a.label < b.label;
  });
  if (items.size() > kMaxBufferWordItems) items.resize(kMaxBufferWordItems);
  return items;
}

const std::vector<std::string_view>& keywords_for_extension(std::string_view extension) {
  // Static because the function returns a reference, which must stay valid when no row matches.
  static const std::vector<std::string_view> none;
  const std::string lower = ascii_lowered(extension);
  for (const KeywordRow& row : keyword_rows()) {
    if (std::find(row.extensions.begin(), row.extensions.end(), lower) != row.extensions.end())
      return row.keywords;
  }
  return none;
}

// Reads nothing from the document's text, so keywords are offered for documents of any size. Items
// keep the order of the keyword list; the candidate list sorts them later.
std::vector<CompletionItem> KeywordSource::complete(const CompletionContext& context) {
  std::vector<CompletionItem> items;
  for (std::string_view keyword : keywords_for_extension(context.extension)) {
    if (keyword == context.prefix) continue;
    FuzzyScore match = fuzzy_match_score(keyword, context.prefix, context.allow_subsequence);
    if (!match.matched) continue;
    items.push_back(new_completion_item(std::string(keyword), CompletionKind::Keyword,
                                        static_cast<std::int32_t>(match.score) + kKeywordBonus));
  }
  return items;
}

TagSymbolSource::TagSymbolSource() = default;
TagSymbolSource::~TagSymbolSource() = default;

// Switches to another language. Old state is cleared first, and parser and query are stored only
// after every step has succeeded, so an empty query_ means that this extension offers no symbols.
void TagSymbolSource::configure(std::string_view extension) {
  extension_ = std::string(extension);
  // Set before the early returns, so that an extension that fails is not tried again on each
  // request.
  configured_ = true;
  // A tree from the previous grammar must not feed an incremental parse with the new one, so tree
  // and text are dropped together.
  tree_.reset();
  text_.clear();
  symbols_.clear();
  // With no version recorded, the next request parses even if the document itself has not changed.
  version_.reset();
  query_.reset();
  parser_.reset();
  auto tags = tags_query_for_extension(extension);
  if (!tags) return;
  auto parser = new_parser(tags->grammar);
  if (!parser.has_value()) return;
  auto compiled = SyntaxQuery::compile(tags->grammar, tags->query);
  if (!compiled.has_value()) return;
  auto kinds = tag_kind_map(compiled.value());
  if (!kinds) return;
  parser_ = std::move(parser.value());
  query_ = std::move(compiled.value());
  kinds_ = std::move(*kinds);
}

std::vector<CompletionItem> TagSymbolSource::complete(const CompletionContext& context) {
  if (!configured_ || context.extension != extension_) configure(context.extension);
  std::vector<CompletionItem> items;
  if (!query_) return items;
  const EditorBuffer& document = context.document;
  if (version_ != document.version) {
    version_ = document.version;
    // Cleared before the size check, so a document that grows past the limit stops offering its
    // old symbols.
    symbols_.clear();
    if (document.text.len_chars() <= kMaxCompletionScanChars) {
      Reparsed reparsed =
          reparse_incremental(parser_.get(), std::move(tree_), text_, document.text.to_string());
      tree_ = std::move(reparsed.tree);
      text_ = std::move(reparsed.text);
      for (const QueryMatchHit& match : query_matches(*query_, tree_.get(), text_)) {
        const std::optional<TagHit> hit = tag_hit_of(match, kinds_, text_);
        if (!hit) continue;
        const TagCaptureKind& kind = hit->kind;
        auto listed = symbols_.find(hit->name_text);
        if (listed == symbols_.end()) {
          // The first hit for a name is stored under its own copy of the text, since text_ is
          // replaced at the next parse.
          symbols_.emplace(std::string(hit->name_text), Symbol{kind.kind, kind.is_definition});
        } else if (!listed->second.is_definition && kind.is_definition) {
          // A definition replaces an earlier reference, never the reverse, and the first
          // definition keeps its kind when more follow.
          listed->second = Symbol{kind.kind, true};
        }
      }
    }
  }
  for (const auto& [name, symbol] : symbols_) {
    if (name == context.prefix) continue;
    FuzzyScore match = fuzzy_match_score(name, context.prefix, context.allow_subsequence);
    if (!match.matched) continue;
    // For equal matches a definition ranks 300 above a name that is merely referred to.
    items.push_back(
        new_completion_item(name, symbol.kind,
                            static_cast<std::int32_t>(match.score) +
                                (symbol.is_definition ? kTagDefinitionBonus : kTagReferenceBonus)));
  }
  return items;
}

// Each call makes new sources, so documents do not share caches. The order matters on equal
// scores, where the merge keeps the item that came first.
std::vector<std::shared_ptr<CompletionSource>> new_document_completion_sources() {
  return {std::make_shared<BufferWordSource>(), std::make_shared<KeywordSource>(),
          std::make_shared<TagSymbolSource>()};
}

}  // namespace mossvane::editor
