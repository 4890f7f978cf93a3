// The completions an open document offers without a language server: words
// already in the document (`BufferWordSource`), the language's keywords
// (`KeywordSource`) and the names its tags query finds (`TagSymbolSource`).
// Each document owns one of each, created in that order, and the completion
// list calls them with the same context. The expensive work (scanning the
// text, parsing it) happens at most once per document version.
//
// Threads: the interface thread that owns the document. Nothing fails:
// oversized documents, unknown extensions and failed parses give no items.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/completion.hpp"
#include "editor/outline.hpp"

namespace mossvane::editor {

// Documents of more characters are never scanned or parsed for completions.
inline constexpr std::size_t kMaxCompletionScanChars = 2'000'000;
// Buffer words offered per request, and the cap on a word's count bonus.
inline constexpr std::size_t kMaxBufferWordItems = 24;
inline constexpr std::int32_t kMaxBufferWordBonus = 50;
inline constexpr std::int32_t kKeywordBonus = 800;
inline constexpr std::int32_t kTagDefinitionBonus = 2300;
inline constexpr std::int32_t kTagReferenceBonus = 2000;

using WordCounts = std::map<std::string, std::uint32_t, std::less<>>;

// Counts the collected word (at least 2 characters, not starting with an
// ASCII digit) and empties the buffer either way.
void count_buffer_word(WordCounts& counts, std::string& word);

class BufferWordSource final : public CompletionSource {
 public:
  std::vector<CompletionItem> complete(const CompletionContext& context) override;

 private:
  std::optional<std::uint64_t> version_;
  WordCounts words_;
};

class KeywordSource final : public CompletionSource {
 public:
  std::vector<CompletionItem> complete(const CompletionContext& context) override;
};

// The keywords of an extension (ASCII case ignored), in list order; empty
// for an extension without a list.
const std::vector<std::string_view>& keywords_for_extension(std::string_view extension);

class TagSymbolSource final : public CompletionSource {
 public:
  TagSymbolSource();
  ~TagSymbolSource() override;
  std::vector<CompletionItem> complete(const CompletionContext& context) override;

 private:
  struct Symbol {
    CompletionKind kind;
    bool is_definition;
  };
  void configure(std::string_view extension);

  std::string extension_;
  bool configured_ = false;
  TsParserPtr parser_;
  std::optional<SyntaxQuery> query_;
  TagKindMap kinds_;
  TsTreePtr tree_;
  std::string text_;
  std::optional<std::uint64_t> version_;
  std::map<std::string, Symbol, std::less<>> symbols_;
};

// The local sources a document's editor state is created with, in their
// fixed order: buffer words, keywords, tag symbols.
std::vector<std::shared_ptr<CompletionSource>> new_document_completion_sources();

}  // namespace mossvane::editor
