// Recognises Rust definition lines with a fixed list of PCRE2 patterns, and holds the ordering,
// tokenising and formatting helpers that work on values alone. A trimmed line goes through
// rust_outline_name, which tries the compiled patterns in list order and returns group 1 of the
// first match. The patterns are compiled once, on first use, and then shared; each match attempt
// creates and frees its own match data and context, so concurrent calls write to nothing in
// common. PCRE2 needs the code unit width defined before pcre2.h is included, so the define stays
// above the includes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "tools/code/symbol_patterns.hpp"
#include "base/utf8.hpp"

#include <pcre2.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "tools/code/code_text.hpp"

namespace mossvane {
namespace {

// Order matters: "const fn zero()" must reach the fn pattern before the const one, which would
// capture "fn" as the name. A new pattern must keep the name in group 1.
const std::vector<std::string_view> kPatternTexts = {
    R"(^macro_rules!\s*([A-Za-z_][A-Za-z0-9_]*)\b)",
    R"(^(?:pub(?:\([^)]*\))?\s+)?(?:(?:async|const|unsafe)\s+)*(?:extern(?:\s+"[^"]+")?\s+)?fn\s+([A-Za-z_][A-Za-z0-9_]*)\b)",
    R"(^(?:pub(?:\([^)]*\))?\s+)?(?:struct|enum|trait|type)\s+([A-Za-z_][A-Za-z0-9_]*)\b)",
    R"(^(?:pub(?:\([^)]*\))?\s+)?(?:const|static)\s+(?:mut\s+)?([A-Za-z_][A-Za-z0-9_]*)\b)",
    R"(^(?:unsafe\s+)?impl(?:\s*<[^>]*>)?\s+([^\{;]+?)(?:\s+where\b|\s*\{|$))",
};

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};

const std::vector<std::unique_ptr<pcre2_code, CodeDeleter>>& compiled_patterns() {
  // The vector is never freed, so references to it stay valid even while statics are being
  // destroyed at exit.
  static const auto* patterns = [] {
    auto* out = new std::vector<std::unique_ptr<pcre2_code, CodeDeleter>>();
    for (std::string_view text : kPatternTexts) {
      int error = 0;
      PCRE2_SIZE offset = 0;
      pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                                       PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
      if (code == nullptr) std::abort();  // constants: a typo is a bug
      // The result is not checked because pcre2_match falls back to the interpreter when there is
      // no JIT code.
      pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
      out->emplace_back(code);
    }
    return out;
  }();
  return *patterns;
}

// Group 1 of a match, or none (also when a limit is hit).
std::optional<std::string_view> first_group(const pcre2_code* code, std::string_view subject) {
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
  pcre2_match_context* context = pcre2_match_context_create(nullptr);
  pcre2_set_match_limit(context, 1000000);
  pcre2_set_depth_limit(context, 10000);
  int rc =
      pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, data, context);
  std::optional<std::string_view> group;
  // On success rc is the highest group set plus one, so 2 means group 1 took part; no match and
  // errors are negative. The group's byte offsets are ovector[2] and ovector[3]. The view points
  // into subject, not into data, so it outlives the frees below.
  if (rc >= 2) {
    PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    if (ovector[2] != PCRE2_UNSET) group = subject.substr(ovector[2], ovector[3] - ovector[2]);
  }
  pcre2_match_context_free(context);
  pcre2_match_data_free(data);
  return group;
}

// Plain ASCII ranges keep the test independent of the locale, and bytes of multi-byte UTF-8
// characters fail it whether char is signed or not.
bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ident_char(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }

}  // namespace

const std::vector<std::string_view>& rust_outline_pattern_texts() { return kPatternTexts; }

// The patterns are anchored at the line start, so an indented line finds nothing unless the caller
// trims it first.
std::optional<std::string> rust_outline_name(std::string_view trimmed_line) {
  if (trimmed_line.empty()) return std::nullopt;
  if (trimmed_line.size() >= 2 && trimmed_line.substr(0, 2) == "//") return std::nullopt;
  static std::once_flag once;
  std::call_once(once, [] { (void)compiled_patterns(); });
  for (const auto& pattern : compiled_patterns()) {
    auto group = first_group(pattern.get(), trimmed_line);
    if (group) return std::string(trim_unicode(*group));
  }
  return std::nullopt;
}

void sort_symbol_hits(std::vector<SymbolHit>& hits) {
  std::stable_sort(hits.begin(), hits.end(), [](const SymbolHit& a, const SymbolHit& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.path != b.path) return a.path < b.path;  // std::string compares bytes as unsigned chars
    return a.line < b.line;
  });
}

// The tokens are views into text, which must outlive them.
std::vector<std::string_view> identifier_tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_ident_start(text[i])) {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < text.size() && is_ident_char(text[i])) ++i;
    tokens.push_back(text.substr(start, i - start));
  }
  return tokens;
}

// Values in indices are used unchecked as positions in the other three vectors, so each must be in
// range for them all.
void sort_repo_map_files(std::vector<std::size_t>& indices, const std::vector<float>& scores,
                         const std::vector<std::size_t>& symbol_counts,
                         const std::vector<std::string>& paths) {
  std::stable_sort(indices.begin(), indices.end(), [&](std::size_t a, std::size_t b) {
    float sa = scores[a], sb = scores[b];
    if (sa > sb) return true;
    if (sb > sa) return false;  // equal, or a NaN on either side: next key
    if (symbol_counts[a] != symbol_counts[b]) return symbol_counts[a] > symbol_counts[b];
    return paths[a] < paths[b];
  });
}

std::vector<std::string> format_count_lines(const std::vector<FileCount>& counts) {
  std::vector<std::string> lines;
  lines.reserve(counts.size());
  for (const FileCount& entry : counts) lines.push_back(entry.path + ":" + std::to_string(entry.count));
  return lines;
}

}  // namespace mossvane
