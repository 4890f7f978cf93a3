/*
 * Finds text in a document and scores single strings against a typed query. A document search
 * first consults the cache, then takes either a plain byte search or a PCRE2 pattern, and stores
 * its result back in the cache. Both searches work on UTF-8 bytes but report char offsets,
 * counting chars onward from the previous match so that the text is not recounted from the start.
 */
#include "editor/find.hpp"

#include <algorithm>
#include <limits>

#include "base/regex.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "editor/motion.hpp"

namespace mossvane::editor {
namespace {

// Every ASCII punctuation char gets a backslash: PCRE2 reads "\x" for any
// such x as the char itself, so the query matches literally.
std::string escape_pattern(std::string_view query) {
  std::string out;
  out.reserve(query.size() * 2);
  for (const char c : query) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass unescaped, so a multi-byte char stays whole; "a.b" becomes "a\.b".
    const bool punct = u < 0x80 && u > 0x20 && !(u >= '0' && u <= '9') && !(u >= 'a' && u <= 'z') &&
                       !(u >= 'A' && u <= 'Z') && u != 0x7F;
    if (punct) out += '\\';
    out += c;
  }
  return out;
}

char32_t char_before(std::string_view text, std::size_t byte) {
  if (byte == 0) return 0;
  // `byte - 1` may fall inside a multi-byte char, so step back to its first byte before decoding.
  std::size_t at = utf8_floor_boundary(text, byte - 1);
  return utf8_decode_next(text, at).value_or(0);
}

char32_t char_after(std::string_view text, std::size_t byte) {
  std::size_t at = byte;
  return utf8_decode_next(text, at).value_or(0);
}

// The query must not be empty, or `from` would never advance; `find_in_document` returns before
// that. Matches do not overlap: "aa" in "aaaa" gives (0, 2) and (2, 4).
FindMatches plain_search(std::string_view text, std::string_view query) {
  FindMatches out;
  const std::size_t query_chars = utf8_count(query);
  std::size_t counted_bytes = 0;
  std::size_t counted_chars = 0;
  std::size_t from = 0;
  while (out.size() < kMaxFindMatches) {
    const std::size_t at = text.find(query, from);
    if (at == std::string_view::npos) break;
    counted_chars += utf8_count(text.substr(counted_bytes, at - counted_bytes));
    counted_bytes = at;
    out.emplace_back(counted_chars, counted_chars + query_chars);
    from = at + query.size();
  }
  return out;
}

}  // namespace

std::shared_ptr<const FindMatches> find_in_document(FindCache& cache, const Rope& document,
                                                    std::uint64_t document_version, std::string_view query,
                                                    const FindOptions& options) {
  if (cache.document_version == document_version && cache.query == query && cache.options == options) {
    return cache.matches;
  }
  // The key is stored before the search, so a pattern that fails to compile is cached too and is
  // not compiled again on the next call.
  cache.document_version = document_version;
  cache.query.assign(query);
  cache.options = options;
  // Counts recomputed answers, not calls, and stays at the maximum instead of wrapping to 0.
  if (cache.generation != std::numeric_limits<std::uint32_t>::max()) ++cache.generation;
  cache.error.reset();
  if (query.empty()) {
    cache.matches = std::make_shared<const FindMatches>();
    return cache.matches;
  }
  const std::string text = document.to_string();
  if (options.case_sensitive && !options.whole_word && !options.regular_expression) {
    cache.matches = std::make_shared<const FindMatches>(plain_search(text, query));
    return cache.matches;
  }
  RegexOptions regex_options;
  regex_options.caseless = !options.case_sensitive;
  // "$" matches only at the very end of the text, not also before a final line break.
  regex_options.dollar_end_only = true;
  const std::string pattern = options.regular_expression ? std::string(query) : escape_pattern(query);
  auto compiled = Pcre2Regex::compile(pattern, regex_options);
  if (!compiled) {
    cache.error = "Invalid regex: " + compiled.error().message;
    cache.matches = std::make_shared<const FindMatches>();
    return cache.matches;
  }
  Pcre2Matcher matcher(compiled.value());
  FindMatches out;
  std::size_t counted_bytes = 0;
  std::size_t counted_chars = 0;
  std::size_t from = 0;
  while (from <= text.size() && out.size() < kMaxFindMatches) {
    const auto m = matcher.find(text, from);
    if (!m) break;
    if (m->end == m->start) {
      // Empty matches are no ranges; go on one char further.
      if (m->end >= text.size()) break;
      from = m->end;
      (void)utf8_decode_next(text, from);
      continue;
    }
    // Set before the whole-word test, so a rejected match is consumed and the loop still advances.
    from = m->end;
    if (options.whole_word &&
        (is_word_char(char_before(text, m->start)) || is_word_char(char_after(text, m->end)))) {
      continue;
    }
    counted_chars += utf8_count(std::string_view(text).substr(counted_bytes, m->start - counted_bytes));
    const std::size_t start = counted_chars;
    counted_chars += utf8_count(std::string_view(text).substr(m->start, m->end - m->start));
    counted_bytes = m->end;
    out.emplace_back(start, counted_chars);
  }
  cache.matches = std::make_shared<const FindMatches>(std::move(out));
  return cache.matches;
}

FuzzyScore fuzzy_match_score(std::string_view candidate, std::string_view query, bool allow_subsequence) {
  if (query.empty()) return {true, 0};
  const std::string c = unicode_lower(candidate);
  const std::string q = unicode_lower(query);
  // Lower-cased prefixes score 100000, or 105000 when the case agrees too: "Hash" against
  // "HashMap" gets the higher one.
  if (c.compare(0, q.size(), q) == 0) {
    return {true, candidate.substr(0, query.size()) == query ? 105000u : 100000u};
  }
  if (const std::size_t b = c.find(q); b != std::string::npos) {
    // Each byte before the match costs 10, up to 40 bytes, so the score stays within 49600 to
    // 50000. "map" in "HashMap" starts at 4 and gives 49960.
    return {true, 50000u - 10u * static_cast<std::uint32_t>(std::min<std::size_t>(b, 40))};
  }
  if (allow_subsequence) {
    // `ci` is never set back, so the query's chars must occur in order. The score falls with the
    // query's length: "hmp" in "HashMap" gives 25000 - 30 = 24970.
    std::size_t ci = 0;
    std::size_t qi = 0;
    std::size_t q_chars = 0;
    while (qi < q.size()) {
      const char32_t want = utf8_decode_next(q, qi).value_or(0xFFFD);
      ++q_chars;
      bool found = false;
      while (ci < c.size()) {
        if (utf8_decode_next(c, ci).value_or(0xFFFD) == want) {
          found = true;
          break;
        }
      }
      if (!found) return {false, 0};
    }
    return {true, 25000u - 10u * static_cast<std::uint32_t>(std::min<std::size_t>(q_chars, 40))};
  }
  return {false, 0};
}

}  // namespace mossvane::editor
