// The local half of brain/embed.hpp: tokens, the deterministic embedding and
// the small shared helpers. Nothing here does I/O except `env_f32_or`.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "base/hash.hpp"
#include "base/text_util.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "brain/embed.hpp"

#include <libstemmer.h>

namespace mossvane {

namespace {

constexpr std::array<std::string_view, 13> kStopWords = {
    "and", "for", "from", "how", "into", "need", "project", "recent", "that", "the", "this", "what", "with",
};

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool has_non_ascii(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Full Unicode lower-casing. ASCII text maps byte for byte; anything else
// goes through ICU so that the few characters whose lower case is ASCII
// (U+0130 gives "i" and a combining dot, the Kelvin sign U+212A gives "k")
// join tokens exactly as a full case mapping says.
std::string lower_fully(std::string_view text) {
  if (!has_non_ascii(text)) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  return memory_text::to_lower_unicode(text);
}

// Words that carry a question or a sentence but say nothing about what is
// asked for: question words, auxiliaries, pronouns, articles, prepositions
// and conjunctions (Snowball's English list), and the verbs of asking for
// something ("go", "get", "use", "tell", ...). Compared against the
// lower-cased word, before stemming.
constexpr std::string_view kFunctionWords[] = {
    "about", "above", "after", "again", "against", "all", "am", "an", "any", "are", "as", "at", "be",
    "because", "been", "before", "being", "below", "between", "both", "but", "by", "can", "could", "did",
    "do", "does", "doing", "done", "down", "during", "each", "few", "further", "get", "gets", "getting",
    "go", "goes", "going", "got", "had", "has", "have", "having", "he", "her", "here", "hers", "herself",
    "him", "himself", "his", "if", "in", "is", "it", "its", "itself", "just", "know", "let", "may",
    "me", "might", "more", "most", "must", "my", "myself", "no", "nor", "not", "now", "of", "off", "on",
    "once", "only", "or", "other", "ought", "our", "ours", "ourselves", "out", "over", "own", "please",
    "same", "shall", "she", "should", "so", "some", "such", "tell", "than", "their", "theirs", "them",
    "themselves", "then", "there", "these", "they", "those", "through", "to", "too", "under", "until",
    "up", "us", "use", "used", "uses", "using", "very", "was", "way", "we", "were", "when", "where",
    "which", "while", "who", "whom", "why", "will", "would", "you", "your", "yours", "yourself",
    "yourselves",
};

// Snowball's English stemmer, one per thread (a stemmer is not safe to share).
class EnglishStemmer {
 public:
  EnglishStemmer() : stemmer_(sb_stemmer_new("english", "UTF_8")) {}
  ~EnglishStemmer() { sb_stemmer_delete(stemmer_); }
  EnglishStemmer(const EnglishStemmer&) = delete;
  EnglishStemmer& operator=(const EnglishStemmer&) = delete;

  std::string stem(std::string_view word) {
    if (stemmer_ == nullptr) return std::string(word);
    const sb_symbol* out =
        sb_stemmer_stem(stemmer_, reinterpret_cast<const sb_symbol*>(word.data()), static_cast<int>(word.size()));
    if (out == nullptr) return std::string(word);
    return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(sb_stemmer_length(stemmer_)));
  }

 private:
  sb_stemmer* stemmer_;
};

bool has_digit(std::string_view token) {
  return std::any_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The stemmer undoubles a final consonant only where it takes "ed" or "ing"
// off ("formatted" gives "format"), not where it takes "er" off
// ("formatter" gives "formatt"); undoubling every stem the same way makes
// the agent nouns meet their verbs.
void undouble_final_consonant(std::string& stem) {
  const std::size_t n = stem.size();
  if (n < 4 || stem[n - 1] != stem[n - 2]) return;
  if (std::string_view("bdfgmnprt").find(stem[n - 1]) != std::string_view::npos) stem.pop_back();
}

}  // namespace

bool is_recall_function_word(std::string_view word) {
  return is_recall_stop_word(word) ||
         std::find(std::begin(kFunctionWords), std::end(kFunctionWords), word) != std::end(kFunctionWords);
}

std::string recall_term(std::string_view token) {
  // Versions, ports and ids ("v2", "python3", "8025") are kept whole.
  if (token.size() < 3 || has_digit(token)) return std::string(token);
  thread_local EnglishStemmer stemmer;
  std::string stem = stemmer.stem(token);
  undouble_final_consonant(stem);
  return stem.size() >= 2 ? stem : std::string(token);
}

std::vector<TermWord> query_term_words(std::string_view text) {
  std::vector<TermWord> out;
  for (std::string& token : recall_tokens(text)) {
    if (is_recall_function_word(token)) continue;
    std::string term = recall_term(token);
    auto same = std::find_if(out.begin(), out.end(), [&](const TermWord& t) { return t.term == term; });
    if (same == out.end()) {
      out.push_back({std::move(term), std::move(token)});
    } else if (token.size() > same->word.size()) {
      same->word = std::move(token);
    }
  }
  return out;
}

bool is_recall_stop_word(std::string_view token) {
  return std::find(kStopWords.begin(), kStopWords.end(), token) != kStopWords.end();
}

std::vector<std::string> recall_tokens(std::string_view text) {
  const std::string lowered = lower_fully(text);
  std::vector<std::string> tokens;
  std::unordered_set<std::string_view> seen;
  std::size_t i = 0;
  const std::size_t n = lowered.size();
  while (i < n) {
    if (!is_ascii_alnum(lowered[i])) {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < n && is_ascii_alnum(lowered[i])) ++i;
    std::string_view token(lowered.data() + start, i - start);
    if (token.size() <= 1 || is_recall_stop_word(token)) continue;
    if (!seen.insert(token).second) continue;  // views into `lowered`, which outlives the set
    tokens.emplace_back(token);
  }
  return tokens;
}

void hash_feature_into(std::vector<float>& vector, std::string_view feature, float weight) {
  if (vector.empty()) return;
  const std::uint64_t h = fnv1a64(feature);
  const std::size_t k = static_cast<std::size_t>(h % vector.size());
  if ((h & 0x10000000000ULL) != 0) weight = -weight;
  vector[k] += weight;
}

std::vector<float> embed_text_deterministic(std::string_view text) {
  std::vector<float> v(kEmbeddingDims, 0.0f);
  const std::vector<std::string> tokens = recall_tokens(text);
  for (const std::string& token : tokens) {
    hash_feature_into(v, token, kTokenFeatureWeight);
    if (token.size() >= 3) {
      for (std::size_t p = 0; p + 3 <= token.size(); ++p) {
        hash_feature_into(v, std::string_view(token).substr(p, 3), kTrigramFeatureWeight);
      }
    } else {
      hash_feature_into(v, token, kTrigramFeatureWeight);
    }
  }
  std::string pair;
  for (std::size_t i = 0; i + 1 < tokens.size() && i < kMaxTokenPairs; ++i) {
    pair.assign(tokens[i]);
    pair.push_back(' ');
    pair.append(tokens[i + 1]);
    hash_feature_into(v, pair, kPairFeatureWeight);
  }
  normalize_vector(v);
  return v;
}

float vector_dot(std::span<const float> a, std::span<const float> b) {
  if (a.size() != b.size()) return 0.0f;
  float sum = 0.0f;
  for (std::size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
  return sum;
}

void normalize_vector(std::vector<float>& vector) {
  float s = 0.0f;
  for (float x : vector) s += x * x;
  if (!(s > 0.0f)) return;
  const float norm = std::sqrt(s);
  for (float& x : vector) x /= norm;
}

TermSet::TermSet(std::vector<std::string> terms) {
  for (std::string& term : terms) insert(std::move(term));
}

bool TermSet::insert(std::string term) {
  if (index_.find(std::string_view(term)) != index_.end()) return false;
  index_.insert(term);
  order_.push_back(std::move(term));
  return true;
}

bool TermSet::contains(std::string_view term) const { return index_.find(term) != index_.end(); }

bool TermSet::operator==(const TermSet& other) const { return index_ == other.index_; }

TermSet query_term_set(std::string_view text) {
  const std::string lowered = lower_fully(text);
  TermSet terms;
  std::size_t i = 0;
  const std::size_t n = lowered.size();
  while (i < n) {
    if (!is_ascii_alnum(lowered[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < n && is_ascii_alnum(lowered[i])) ++i;
    const std::string_view token(lowered.data() + start, i - start);
    if (token.size() <= 1 || is_recall_function_word(token)) continue;
    terms.insert(recall_term(token));
  }
  return terms;
}

float parse_f32_or(const std::optional<std::string>& value, float fallback) {
  if (!value || value->empty() || !utf8_is_valid(*value)) return fallback;
  std::string_view s = *value;
  // The standard decimal syntax allows a leading '+', which from_chars does
  // not; a second sign after it is still refused below.
  bool negative = false;
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
    if (s.empty() || s.front() == '+' || s.front() == '-') return fallback;
  }
  float result = 0.0f;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), result, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Too large becomes infinite and too small becomes zero, as a float
    // reader rounds; from_chars leaves the value untouched instead.
    double wide = 0.0;
    auto [wptr, wec] = std::from_chars(s.data(), s.data() + s.size(), wide, std::chars_format::general);
    if (wptr != s.data() + s.size()) return fallback;
    if (wec == std::errc::result_out_of_range) {
      // Beyond even a double: decide by the exponent's sign.
      const auto e = s.find_first_of("eE");
      const bool tiny = e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-';
      wide = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    result = static_cast<float>(wide);
    ptr = s.data() + s.size();
  } else if (ec != std::errc()) {
    return fallback;
  }
  if (ptr != s.data() + s.size()) return fallback;
  return negative ? -result : result;
}

float env_f32_or(const char* name, float fallback) {
  const char* raw = std::getenv(name);
  if (raw == nullptr) return fallback;
  return parse_f32_or(std::string(raw), fallback);
}

float recency_factor(const std::string& primary, const std::string& secondary,
                     std::chrono::system_clock::time_point now, float half_life_days) {
  auto when = parse_rfc3339(primary);
  if (!when) when = parse_rfc3339(secondary);
  if (!when) return 0.0f;
  std::int64_t secs = std::chrono::duration_cast<std::chrono::seconds>(now - *when).count();
  if (secs < 0) secs = 0;
  const float exponent = static_cast<float>(secs) / -86400.0f / std::fmax(half_life_days, 1.0f);
  return std::fmin(1.0f, std::exp2(exponent));
}

std::vector<std::string_view> preview_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    // A "\r" before the line feed goes with it; trimming would drop it anyway.
    const std::string_view line = trim_unicode(text.substr(start, end - start));
    if (!line.empty() && !line.starts_with("//") && !line.starts_with("#")) out.push_back(line);
    start = next;
  }
  return out;
}

}  // namespace mossvane
