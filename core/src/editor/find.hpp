// Two text-matching routines of the editor: `find_in_document`, the search
// behind a tab's find bar, with a one-entry cache so the bar may ask every
// frame; and `fuzzy_match_score`, which ranks completion candidates
// (prefix before substring before subsequence).
//
// Threads: the interface thread (the cache is the tab's). A pattern that
// does not compile gives no matches and the error text in the cache; a
// pattern that hits the engine's match or depth limit stops the search.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/rope.hpp"

namespace mossvane::editor {

struct FindOptions {
  bool case_sensitive = false;
  bool whole_word = false;
  bool regular_expression = false;
  friend bool operator==(const FindOptions&, const FindOptions&) = default;
};

// (start, end) char ranges, start < end, ascending.
using FindMatches = std::vector<std::pair<std::size_t, std::size_t>>;

inline constexpr std::size_t kMaxFindMatches = 50000;

struct FindCache {
  std::string query;
  FindOptions options;
  std::optional<std::uint64_t> document_version;
  // "Invalid regex: " and the engine's message.
  std::optional<std::string> error;
  std::shared_ptr<const FindMatches> matches = std::make_shared<const FindMatches>();
  std::uint32_t generation = 0;
};

// The matches of `query` in `document`; the whole text is built only when
// the version, the query or an option differs from the cached answer.
std::shared_ptr<const FindMatches> find_in_document(FindCache& cache, const Rope& document,
                                                    std::uint64_t document_version, std::string_view query,
                                                    const FindOptions& options);

struct FuzzyScore {
  bool matched = false;
  std::uint32_t score = 0;
};

FuzzyScore fuzzy_match_score(std::string_view candidate, std::string_view query, bool allow_subsequence);

}  // namespace mossvane::editor
