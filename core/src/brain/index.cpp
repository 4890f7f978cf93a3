// Seeding, spreading activation, ranking and diversity over a recall index.
#include "brain/index.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>
#include <utility>

#include "base/hash.hpp"
#include "base/time.hpp"

namespace mossvane {

std::size_t NodeKeyHash::operator()(const NodeKey& key) const noexcept {
  std::uint64_t h = fnv1a64(std::string_view(reinterpret_cast<const char*>(&key.scope), 1));
  h = fnv1a64(std::string_view(reinterpret_cast<const char*>(&key.kind), 1), h);
  return static_cast<std::size_t>(fnv1a64(key.id, h));
}

// ---- shared texts and reasons ----------------------------------------------------

SharedText::SharedText(std::string text) {
  if (text.empty()) return;
  auto owned = std::make_shared<const std::string>(std::move(text));
  view_ = *owned;
  owner_ = std::move(owned);
}

void pack_document_texts(std::vector<RecallDoc>& docs) {
  std::size_t total = 0;
  for (const RecallDoc& doc : docs) total += doc.text.size();
  auto buffer = std::make_shared<std::string>();
  buffer->reserve(total);
  for (const RecallDoc& doc : docs) buffer->append(doc.text.view());
  const std::shared_ptr<const void> owner = std::move(buffer);
  const char* at = static_cast<const std::string*>(owner.get())->data();
  for (RecallDoc& doc : docs) {
    const std::size_t size = doc.text.size();
    doc.text = size == 0 ? SharedText() : SharedText(owner, std::string_view(at, size));
    at += size;
  }
}

std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.view(); }

void to_json(Json& json, const SharedText& text) { json = text.view(); }

namespace {

// "label (0.08)": the value rounded to two decimals as printf's "%.2f" does.
std::string two_decimals(std::string_view label, float value) {
  char digits[64];
  const auto [end, ec] =
      std::to_chars(digits, digits + sizeof digits, static_cast<double>(value), std::chars_format::fixed, 2);
  std::string out;
  out.reserve(label.size() + 16);
  out += label;
  out += " (";
  out.append(digits, ec == std::errc() ? end : digits);
  out += ')';
  return out;
}

}  // namespace

void RecallReasons::add(Reason reason, float value) {
  if (count_ >= kMax) return;
  reasons_[count_] = reason;
  values_[count_] = value;
  ++count_;
}

std::string RecallReasons::operator[](std::size_t at) const {
  const float value = values_[at];
  switch (reasons_[at]) {
    case Reason::Keyword:
      return two_decimals("keyword match", value);
    case Reason::Sparse:
      return two_decimals("sparse exact match", value);
    case Reason::Semantic:
      return two_decimals("semantic match", value);
    case Reason::Trail:
      return "reinforced by prior use";
    case Reason::Pinned:
      return "operator-pinned";
    case Reason::Recent:
      return "recently active";
    case Reason::Linked:
      return "linked to a match (associative recall)";
  }
  return {};
}

std::vector<std::string> RecallReasons::texts() const {
  std::vector<std::string> out;
  out.reserve(count_);
  for (std::size_t k = 0; k < count_; ++k) out.push_back((*this)[k]);
  return out;
}

bool RecallReasons::operator==(const RecallReasons& other) const { return texts() == other.texts(); }

std::ostream& operator<<(std::ostream& out, const RecallReasons& reasons) {
  out << '[';
  for (std::size_t k = 0; k < reasons.size(); ++k) out << (k ? ", \"" : "\"") << reasons[k] << '"';
  return out << ']';
}

void to_json(Json& json, const RecallReasons& reasons) {
  json = Json::array();
  for (std::size_t k = 0; k < reasons.size(); ++k) json.push_back(reasons[k]);
}

// ---- query terms -----------------------------------------------------------------

namespace {

bool is_generic_word(std::string_view term) {
  static constexpr std::string_view kWords[] = {"about", "after",  "again",  "clear",  "final",  "first",
                                                "score", "thing",  "using",  "where",  "which",  "while",
                                                "would", "before", "summer", "things", "trader", "beginner"};
  return std::find(std::begin(kWords), std::end(kWords), term) != std::end(kWords);
}

// Long query terms that are too common to count as partial matches, as
// terms (the words' stems), since that is what the query holds.
bool is_partial_exempt(std::string_view term) {
  static const TermSet kTerms = [] {
    TermSet terms;
    for (std::string_view word : {"plants", "return", "summer", "trader", "capital", "explain", "starter",
                                  "beginner", "schedule", "difference", "vaccinations"})
      terms.insert(recall_term(word));
    return terms;
  }();
  return kTerms.contains(term);
}

// Longer tokens (a pasted blob, a hash) match only whole: partial matching
// tries every substring of a query term, which costs the cube of its length.
constexpr std::size_t kPartialTermMaxBytes = 64;

bool partial_candidate(std::string_view term) {
  return term.size() >= 6 && term.size() <= kPartialTermMaxBytes && !is_partial_exempt(term);
}

// Terms are stems, so the inflections a containment used to catch
// ("parser" in "parsers") now meet as one term: a long query term the
// document holds whole is at least the evidence a containment is.
bool terms_overlap(std::string_view x, std::string_view y) {
  if (y.size() < 4) return false;
  return y.find(x) != std::string_view::npos || x.find(y) != std::string_view::npos;
}

float idf_of(std::size_t docs, std::size_t df) {
  if (docs == 0) return 0.0f;
  const float n = static_cast<float>(docs);
  const float f = static_cast<float>(df);
  return std::log((n - f + 0.5f) / (f + 0.5f) + 1.0f);
}

std::uint64_t pack6(std::string_view text) {
  std::uint64_t packed = 0;
  for (std::size_t k = 0; k < 6; ++k)
    packed |= static_cast<std::uint64_t>(static_cast<unsigned char>(text[k])) << (8 * k);
  return packed;
}

// The dictionary terms that make a partial match with a long query term,
// found through the dictionary rather than per document: the term itself;
// a shorter term is a substring of the query term; a longer one holds the
// query term's first six bytes. Each id once.
std::vector<std::uint32_t> partial_match_terms(const RecallQueryForm& form, const TermSet& query) {
  std::vector<std::uint32_t> ids;
  auto take = [&](std::uint32_t id) { ids.push_back(id); };
  for (const std::string& x : query) {
    if (!partial_candidate(x)) continue;
    for (std::size_t len = 4; len <= x.size(); ++len) {
      for (std::size_t at = 0; at + len <= x.size(); ++at) {
        auto it = form.term_ids.find(std::string_view(x).substr(at, len));
        if (it != form.term_ids.end()) take(it->second);
      }
    }
    auto holders = form.long_term_windows.find(pack6(x));
    if (holders == form.long_term_windows.end()) continue;
    for (std::uint32_t id : holders->second) {
      const std::string& y = form.term_texts[id];
      if (y.size() > x.size() && y.find(x) != std::string::npos) take(id);
    }
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// Whether each of the first `n` documents holds a term that makes a partial
// match with the query, through the postings of those terms; empty when
// none does.
std::vector<std::uint8_t> partial_match_docs(const RecallQueryForm& form, const TermSet& query,
                                             std::size_t n) {
  std::vector<std::uint8_t> docs;
  for (std::uint32_t id : partial_match_terms(form, query)) {
    for (std::uint32_t d : form.postings_of(id)) {
      if (d >= n) continue;
      if (docs.empty()) docs.assign(n, 0);
      docs[d] = 1;
    }
  }
  return docs;
}

}  // namespace

bool is_identifier_like(std::string_view term) {
  if (term.size() >= 12) return true;
  if (term.find_first_of("_-./\\") != std::string_view::npos) return true;
  return term.size() >= 3 && (term.starts_with("mem") || term.starts_with("art") || term.starts_with("qst"));
}

std::vector<std::pair<std::string, float>> informative_query_terms(const TermSet& query,
                                                                   const RecallIndex& index,
                                                                   const std::vector<std::string>& words) {
  std::vector<std::pair<std::string, float>> out;
  std::size_t k = 0;
  for (const std::string& term : query) {
    const std::string& word = k < words.size() ? words[k] : term;
    ++k;
    const auto it = index.doc_freq.find(term);
    const std::size_t df = it == index.doc_freq.end() ? 0 : it->second;
    // A short word informs only where the index shows it is rare (one
    // document in ten or fewer holds it): "api" or "rate" name what a
    // question is about as well as a long word, where "run" or "set" in
    // most documents tell nothing.
    const bool rare_short = word.size() >= 3 && df != 0 && df * 10 <= index.docs.size();
    if (!is_identifier_like(word) && ((word.size() < 5 && !rare_short) || is_generic_word(word))) continue;
    out.emplace_back(term, idf_of(index.docs.size(), df));
  }
  return out;
}

bool has_partial_term_match(const TermSet& query, const TermSet& doc_terms) {
  for (const std::string& x : query) {
    if (!partial_candidate(x)) continue;
    for (const std::string& y : doc_terms) {
      if (terms_overlap(x, y)) return true;
    }
  }
  return false;
}

bool is_penalised(const RecallDoc& doc, const RecallGraph* graph, const RecallIndex& index) {
  const NodeKeySet& keys = graph ? graph->penalised_keys : index.penalised_keys;
  return !keys.empty() && keys.count(doc.key()) != 0;
}

// ---- activation --------------------------------------------------------------------

namespace {

std::uint64_t adjacency_top_k() {
  const char* raw = std::getenv("MOSSVANE_ADJ_TOPK");
  if (raw == nullptr) return 0;
  std::string_view s(raw);
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

using TimePoint = std::chrono::system_clock::time_point;

// `recency_factor` over times parsed once.
float recency_of(const std::optional<TimePoint>& primary, const std::optional<TimePoint>& secondary,
                 TimePoint now, float half_life_days) {
  const std::optional<TimePoint>& when = primary ? primary : secondary;
  if (!when) return 0.0f;
  std::int64_t secs = std::chrono::duration_cast<std::chrono::seconds>(now - *when).count();
  if (secs < 0) secs = 0;
  const float exponent = static_cast<float>(secs) / -86400.0f / std::fmax(half_life_days, 1.0f);
  return std::fmin(1.0f, std::exp2(exponent));
}

// Whether each document is penalised: from the graph built for these
// documents, else from the index's own keys; empty when none is.
std::vector<std::uint8_t> penalised_flags(const RecallIndex& index, const RecallGraph* graph, std::size_t n) {
  if (graph && graph->doc_penalised.size() == n) {
    if (graph->penalised_keys.empty()) return {};
    return graph->doc_penalised;
  }
  const NodeKeySet& keys = graph ? graph->penalised_keys : index.penalised_keys;
  if (keys.empty()) return {};
  std::vector<std::uint8_t> flags(n, 0);
  for (std::size_t d = 0; d < n; ++d) flags[d] = keys.count(index.docs[d].key()) ? 1 : 0;
  return flags;
}

// The working buffers of one thread's queries, kept from query to query so
// that a query allocates little beyond what it hands back. Activation and
// ranking each have their own; neither calls the other.
struct ActivationScratch {
  std::vector<std::uint32_t> used;
  std::vector<float> sums;
  std::vector<std::uint32_t> overlap;
  std::vector<std::uint32_t> covered;
  std::vector<float> covered_idf;
  std::vector<std::uint32_t> evidence;
  std::vector<float> dots;
  std::vector<float> seed_of_node;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> seeded_nodes;
  std::vector<std::pair<std::uint32_t, float>> listed;
  std::vector<std::pair<std::uint32_t, float>> trimmed;
  // Where each node's entry of the activation's spread is; no node's
  // between queries.
  std::vector<std::uint32_t> spread_entry_of;
};

ActivationScratch& activation_scratch() {
  thread_local ActivationScratch scratch;
  return scratch;
}

// Dots of the query vector with the listed rows, each summed in index order.
// A query's hashed vector is mostly zeros; a zero times a finite element is
// a zero, and adding one to a sum that starts at +0 never changes it, so
// the zeros are left out and every sum stays the same bit for bit. With
// many rows the dots of all documents are taken together, one element of
// the query at a time along the matrix; with few, row by row.
void batch_dots(const RecallQueryForm& form, const std::vector<RecallDoc>& docs, std::span<const float> query,
                const std::vector<std::uint32_t>& rows, std::vector<float>& out) {
  out.assign(rows.size(), 0.0f);
  const std::size_t dims = form.dims;
  const float* q = query.data();
  std::vector<std::uint32_t>& used = activation_scratch().used;
  used.clear();
  for (std::size_t i = 0; i < dims; ++i) {
    if (q[i] != 0.0f || !form.matrix_finite) used.push_back(static_cast<std::uint32_t>(i));
  }
  const std::size_t stride = form.matrix_stride;
  if (rows.size() * 8 < stride) {
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const std::vector<float>& v = docs[rows[r]].vector;
      if (v.size() != dims) continue;  // never read: its dot counts as 0
      float sum = 0.0f;
      for (const std::uint32_t i : used) sum += q[i] * v[i];
      out[r] = sum;
    }
    return;
  }
  using Four = float __attribute__((vector_size(4 * sizeof(float))));
  std::vector<float>& sums = activation_scratch().sums;
  sums.assign(stride, 0.0f);
  float* acc = sums.data();
  for (const std::uint32_t i : used) {
    const float* column = form.matrix.data() + i * stride;
    const float qi = q[i];
    for (std::size_t d = 0; d < stride; d += 4) {
      Four m, s;
      std::memcpy(&m, column + d, sizeof m);
      std::memcpy(&s, acc + d, sizeof s);
      s += qi * m;
      std::memcpy(acc + d, &s, sizeof s);
    }
  }
  for (std::size_t r = 0; r < rows.size(); ++r) out[r] = sums[rows[r]];
}

}  // namespace

std::optional<RecallActivation> activate_recall_candidates(const RecallIndex& index, std::string_view query) {
  RecallActivation activation;
  for (TermWord& t : query_term_words(query)) {
    activation.query_terms.insert(std::move(t.term));
    activation.query_words.push_back(std::move(t.word));
  }
  const TermSet& Q = activation.query_terms;
  const std::size_t q = Q.size();

  std::vector<float> query_vector;
  if (!index.provider) {
    query_vector = embed_text_deterministic(query);
  } else {
    // A deterministic query vector is never compared with provider vectors:
    // without a usable provider vector of the documents' length the vector
    // part contributes nothing.
    const std::size_t dims = index.docs.empty() ? 0 : index.docs.front().vector.size();
    query_vector.assign(dims, 0.0f);
    if (dims != 0 && index.provider_fingerprint &&
        *index.provider_fingerprint == embedding_provider_fingerprint(*index.provider)) {
      auto v = provider_embedding(*index.provider, *index.provider_fingerprint, std::string(query));
      if (v && v->size() == dims && usable_embedding(*v)) query_vector = std::move(*v);
    }
  }
  const bool zero_vector =
      std::all_of(query_vector.begin(), query_vector.end(), [](float x) { return x == 0.0f; });
  if (q == 0 && zero_vector) return std::nullopt;

  if (!index.root.empty()) activation.graph = live_recall_graph(index);
  const RecallGraph* graph = activation.graph.get();
  const auto now = std::chrono::system_clock::now();

  const std::array<float, 6> w = index.ltr_weights.value_or(kDefaultRecallWeights);
  const std::size_t n = index.docs.size();
  activation.seed_scores.assign(n, SeedScore{});
  if (n == 0) return activation;

  // The form may lag behind hand-made documents; it is rebuilt then.
  RecallQueryForm rebuilt;
  const RecallQueryForm* form = &index.form;
  if (form->doc_term_offsets.size() != n + 1 || form->updated_times.size() != n ||
      form->last_recalled_times.size() != n || form->doc_facts.size() != n || form->doc_node.size() != n) {
    rebuilt = build_query_form(index.docs);
    form = &rebuilt;
  }

  // Informative terms (query order) and overlap counts through the postings.
  const auto informative = informative_query_terms(Q, index, activation.query_words);
  float idf_sum = 0.0f;
  for (const auto& [term, idf] : informative) idf_sum += idf;
  const std::size_t n_w = informative.size();
  const float mean = n_w == 0 ? 0.0f : idf_sum / static_cast<float>(n_w);
  const bool any_identifier = std::any_of(activation.query_words.begin(), activation.query_words.end(),
                                          [](const std::string& w) { return is_identifier_like(w); });

  ActivationScratch& scratch = activation_scratch();
  std::vector<std::uint32_t>& overlap = scratch.overlap;
  overlap.assign(n, 0);
  // The query's terms that some document holds. A word no document holds
  // points at none of them, so it does not make the query long enough for
  // one matched word to count for nothing ("command to run the test
  // suite" asks about running tests as "run the tests" does).
  std::size_t known = 0;
  for (const std::string& term : Q) {
    auto it = form->term_ids.find(term);
    if (it == form->term_ids.end()) continue;
    const auto holders = form->postings_of(it->second);
    for (std::uint32_t d : holders) ++overlap[d];
    known += holders.empty() ? 0 : 1;
  }
  std::vector<std::uint32_t>& covered = scratch.covered;
  covered.assign(n, 0);
  std::vector<float>& covered_idf = scratch.covered_idf;
  covered_idf.assign(n, 0.0f);
  if (n_w != 0 && q != 0) {
    for (const auto& [term, idf] : informative) {
      auto it = form->term_ids.find(term);
      if (it == form->term_ids.end()) continue;
      for (std::uint32_t d : form->postings_of(it->second)) {
        ++covered[d];
        covered_idf[d] += idf;
      }
    }
  }
  activation.partial_docs = partial_match_docs(*form, Q, n);
  activation.partial_known = true;
  const std::vector<std::uint8_t>& partial_docs = activation.partial_docs;
  auto partial = [&](std::size_t d) { return !partial_docs.empty() && partial_docs[d] != 0; };
  std::vector<std::uint8_t> penalised_here;
  const std::vector<std::uint8_t>& penalised =
      graph && graph->doc_penalised.size() == n && !graph->penalised_keys.empty()
          ? graph->doc_penalised
          : (penalised_here = penalised_flags(index, graph, n));
  auto is_damped = [&](std::size_t d) { return !penalised.empty() && penalised[d] != 0; };
  const bool graph_stats = graph && graph->doc_stats.size() == n;

  // Lexical parts first; the vector only for documents with lexical evidence.
  std::vector<std::uint32_t>& evidence = scratch.evidence;
  evidence.clear();
  for (std::size_t d = 0; d < n; ++d) {
    SeedScore& s = activation.seed_scores[d];
    const std::size_t t = form->doc_term_offsets[d + 1] - form->doc_term_offsets[d];
    float jaccard = 0.0f;
    if (q != 0 && t != 0 && overlap[d] != 0)
      jaccard = static_cast<float>(overlap[d]) / static_cast<float>(q + t - overlap[d]);
    float coverage = 0.0f;
    const std::uint32_t m = covered[d];
    if (n_w != 0 && q != 0 && m != 0 && !(m == 1 && known > 2 && !any_identifier) && idf_sum > 0.0f)
      coverage = covered_idf[d] / (static_cast<float>(q) * mean);
    s.kw = w[0] * jaccard;
    s.sparse = w[1] * coverage;
    if (s.sparse <= 0.0f && s.kw < kKeywordEvidence && !partial(d)) {
      s = SeedScore{};
      continue;
    }
    evidence.push_back(static_cast<std::uint32_t>(d));
  }

  std::vector<float>& dots = scratch.dots;
  if (form->dims == query_vector.size()) {
    batch_dots(*form, index.docs, query_vector, evidence, dots);
  } else {
    dots.assign(evidence.size(), 0.0f);
    for (std::size_t k = 0; k < evidence.size(); ++k)
      dots[k] = vector_dot(query_vector, index.docs[evidence[k]].vector);
  }

  const float lo = index.learned_lo;
  const float hi = index.learned_hi;
  for (std::size_t k = 0; k < evidence.size(); ++k) {
    const std::size_t d = evidence[k];
    const RecallQueryForm::DocFacts& doc = form->doc_facts[d];
    SeedScore& s = activation.seed_scores[d];
    // A vector of another length than the query's has a dot of 0.
    float c = std::max(0.0f, doc.vector_size == query_vector.size() ? dots[k] : 0.0f);
    if (index.learned_vectors) {
      if (hi > lo) {
        c = std::min(1.0f, std::max(0.0f, (c - lo) / (hi - lo)));
      } else {
        c = c >= lo ? 1.0f : 0.0f;  // an empty or inverted band is a step at its lower bound
      }
    }
    s.vector = w[2] * c;
    const float base = s.kw + s.sparse + s.vector;
    const bool seed = base >= kSeedBase &&
                      (s.kw >= kKeywordEvidence || s.sparse > 0.0f || (base >= kStrongBase && partial(d)));
    if (seed) {
      std::uint32_t use_count = doc.use_count;
      std::uint32_t outcome_count = doc.outcome_count;
      std::optional<TimePoint> last_recalled;
      bool have_last = false;
      if (doc.scope != kRecallScopeArtifact && graph) {
        if (graph_stats) {
          const RecallGraph::DocStats& stats = graph->doc_stats[d];
          if (stats.present) {
            use_count = stats.use_count;
            outcome_count = stats.outcome_count;
            if (stats.has_last_recalled_at) {
              last_recalled = stats.last_recalled_time;
              have_last = true;
            }
          }
        } else if (auto it = graph->node_stats.find({doc.scope, index.docs[d].id});
                   it != graph->node_stats.end()) {
          const NodeStats& stats = it->second;
          use_count = stats.use_count;
          outcome_count = stats.outcome_count;
          if (stats.last_recalled_at) {
            last_recalled = stats.last_recalled_time;
            have_last = true;
          }
        }
      }
      if (!have_last) last_recalled = form->last_recalled_times[d];
      s.trail = w[3] * static_cast<float>(std::min<std::uint32_t>(outcome_count, 5)) / 5.0f;
      s.salience = w[4] * static_cast<float>(std::min<std::uint8_t>(doc.salience, 3)) / 3.0f;
      float r = 0.0f;
      if (doc.scope == kRecallScopeArtifact) {
        r = recency_of(form->updated_times[d], form->updated_times[d], now, 30.0f);
      } else {
        const float uses = std::min(static_cast<float>(use_count) / 10.0f, 1.0f);
        r = recency_of(last_recalled, form->updated_times[d], now, 30.0f * (1.0f + 3.0f * uses));
      }
      s.recency = w[5] * r;
    }
    if (is_damped(d)) {
      s.kw *= kSupersededPenalty;
      s.sparse *= kSupersededPenalty;
      s.vector *= kSupersededPenalty;
      s.trail *= kSupersededPenalty;
      s.salience *= kSupersededPenalty;
      s.recency *= kSupersededPenalty;
    }
    s.score = (s.kw + s.sparse + s.vector + s.trail + s.salience + s.recency) * doc.weight;
  }

  // Seeds, by node: an artifact seeds with its best chunk.
  std::vector<float>& seed_of_node = scratch.seed_of_node;
  seed_of_node.assign(form->node_keys.size(), -1.0f);
  // (node, one of its documents)
  std::vector<std::pair<std::uint32_t, std::uint32_t>>& seeded_nodes = scratch.seeded_nodes;
  seeded_nodes.clear();
  for (std::uint32_t d : evidence) {
    const SeedScore& s = activation.seed_scores[d];
    float kw = s.kw, sparse = s.sparse, vector = s.vector;
    if (is_damped(d)) {
      kw /= kSupersededPenalty;
      sparse /= kSupersededPenalty;
      vector /= kSupersededPenalty;
    }
    const float base = kw + sparse + vector;
    const bool seed =
        base >= kSeedBase && (kw >= kKeywordEvidence || sparse > 0.0f || (base >= kStrongBase && partial(d)));
    if (!seed) continue;
    float& entry = seed_of_node[form->doc_node[d]];
    if (entry < 0.0f) {
      entry = 0.0f;
      seeded_nodes.emplace_back(form->doc_node[d], d);
    }
    entry = std::max(entry, s.score);
  }

  // One hop of spreading, by node number.
  const float damping = recall_env_f32_or("MOSSVANE_SPREAD_DAMPING", 0.5f);
  const RecallAdjacency& adjacency = graph ? graph->adjacency : index.adjacency;
  if (adjacency.empty()) return activation;
  const bool linked_known = graph && graph->doc_linked.size() == n;
  const bool numbered = graph && graph->node_neighbour_offsets.size() == form->node_keys.size() + 1;
  const std::uint64_t top_k = adjacency_top_k();
  using NodeWeight = std::pair<std::uint32_t, float>;
  std::vector<NodeWeight>& listed = scratch.listed;
  std::vector<std::uint32_t>& entry_of = scratch.spread_entry_of;
  if (entry_of.size() < form->node_keys.size()) entry_of.resize(form->node_keys.size(), kNoRecallNode);
  for (const auto& [node, doc] : seeded_nodes) {
    const float a = seed_of_node[node];
    if (!(a >= kSpreadThreshold)) continue;
    if (linked_known && !graph->doc_linked[doc]) continue;
    // The node's neighbours: read in place from the graph's numbered
    // adjacency, or numbered here from a hand-made index's keys.
    std::span<const NodeWeight> kept;
    if (numbered) {
      const std::uint32_t* offsets = graph->node_neighbour_offsets.data();
      kept = {graph->node_neighbours.data() + offsets[node], offsets[node + 1] - offsets[node]};
    } else {
      auto found = adjacency.find(form->node_keys[node]);
      if (found == adjacency.end()) continue;
      listed.clear();
      for (const Neighbour& nb : found->second) {
        auto at = form->key_positions.find(nb.key);
        listed.emplace_back(at == form->key_positions.end() || at->second.empty()
                                ? kNoRecallNode
                                : form->doc_node[at->second.front()],
                            nb.weight);
      }
      kept = listed;
    }
    if (kept.empty()) continue;
    // Most nodes keep every neighbour; only a list cut to the strongest few
    // is copied.
    if (top_k > 0 && kept.size() > top_k) {
      std::vector<NodeWeight>& trimmed = scratch.trimmed;
      trimmed.assign(kept.begin(), kept.end());
      std::stable_sort(trimmed.begin(), trimmed.end(),
                       [](const NodeWeight& x, const NodeWeight& y) { return x.second > y.second; });
      trimmed.resize(static_cast<std::size_t>(top_k));
      kept = trimmed;
    }
    float total = 0.0f;
    for (const NodeWeight& nb : kept) total += nb.second;
    if (!(total > 0.0f)) continue;
    for (const auto& [to, weight] : kept) {
      const float c = ((weight / total) * a) * damping;
      if (to == kNoRecallNode) continue;  // no document to rank
      std::uint32_t& entry = entry_of[to];
      if (entry == kNoRecallNode) {
        entry = static_cast<std::uint32_t>(activation.spread.size());
        activation.spread.push_back({to, 0.0f, static_cast<std::uint32_t>(node), 0.0f});
      }
      RecallActivation::Spread& received = activation.spread[entry];
      received.activation += c;
      if (c > received.via_contribution) {
        received.via = static_cast<std::uint32_t>(node);
        received.via_contribution = c;
      }
    }
  }
  for (const RecallActivation::Spread& received : activation.spread) entry_of[received.node] = kNoRecallNode;
  std::sort(
      activation.spread.begin(), activation.spread.end(),
      [](const RecallActivation::Spread& x, const RecallActivation::Spread& y) { return x.node < y.node; });
  return activation;
}

// ---- ranking -------------------------------------------------------------------------

void select_with_diversity(const RecallIndex& index, std::vector<RecallCandidate>& candidates,
                           std::size_t limit) {
  if (limit == 0) {
    candidates.clear();
    return;
  }
  const float lambda = index.mmr_lambda;
  if (lambda >= 1.0f || candidates.size() <= limit) {
    if (candidates.size() > limit) candidates.resize(limit);
    return;
  }
  std::vector<std::size_t> pool;
  const std::size_t pool_size = std::min(limit * 4, candidates.size());
  for (std::size_t p = 0; p < pool_size; ++p) pool.push_back(p);
  const float e = std::max(candidates.front().score, 0.000001f);
  std::vector<RecallCandidate> selected;
  auto vector_of = [&](std::size_t p) -> std::span<const float> {
    const std::size_t pos = candidates[p].position;
    return pos < index.docs.size() ? std::span<const float>(index.docs[pos].vector)
                                   : std::span<const float>();
  };
  // Each pool entry's largest similarity to the selection so far, kept up
  // to date as entries are picked: one product per entry and pick instead
  // of one per entry, pick and selected entry. A maximum does not depend on
  // the order it is taken in, so the values are the same.
  std::vector<float> sim(pool.size(), 0.0f);
  std::vector<std::uint32_t> nonzero;
  while (selected.size() < limit && !pool.empty()) {
    std::size_t choice = 0;  // index into pool
    if (selected.size() >= 2) {
      float best = -std::numeric_limits<float>::infinity();
      bool found = false;
      for (std::size_t k = 0; k < pool.size(); ++k) {
        const float rel = candidates[pool[k]].score / e;
        const float value = lambda * rel - (1.0f - lambda) * sim[k];
        if (value > best) {
          best = value;
          choice = k;
          found = true;
        }
      }
      if (!found) choice = 0;
    }
    const std::size_t chosen = pool[choice];
    selected.push_back(candidates[chosen]);
    pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(choice));
    sim.erase(sim.begin() + static_cast<std::ptrdiff_t>(choice));
    if (selected.size() >= limit) break;
    const std::span<const float> chosen_vector = vector_of(chosen);
    // A hashed vector is mostly zeros. When every document element is
    // finite, a zero of the chosen vector adds a zero product, which leaves
    // a sum begun at +0 as it is: only the other elements are read, and
    // every dot is the same bit for bit.
    nonzero.clear();
    const bool sparse = index.form.matrix_finite && index.form.doc_facts.size() == index.docs.size() &&
                        chosen_vector.size() == index.form.dims;
    if (sparse) {
      for (std::size_t i = 0; i < chosen_vector.size(); ++i) {
        if (chosen_vector[i] != 0.0f) nonzero.push_back(static_cast<std::uint32_t>(i));
      }
    }
    for (std::size_t k = 0; k < pool.size(); ++k) {
      const std::span<const float> v = vector_of(pool[k]);
      float dot = 0.0f;
      if (!sparse) {
        dot = vector_dot(v, chosen_vector);
      } else if (v.size() == chosen_vector.size()) {
        for (const std::uint32_t i : nonzero) dot += v[i] * chosen_vector[i];
      }
      sim[k] = std::max(sim[k], std::max(0.0f, dot));
    }
  }
  candidates = std::move(selected);
}

namespace {

bool is_history_word(std::string_view term) {
  static const TermSet kTerms = [] {
    TermSet terms;
    for (std::string_view word :
         {"history", "episode", "episodes", "timeline", "retrospective", "retrospectives"})
      terms.insert(recall_term(word));
    return terms;
  }();
  return kTerms.contains(term);
}

constexpr float kMinScore = 0.0001f;

struct RankingScratch {
  std::vector<float> act_of;
  std::vector<RecallCandidate> candidates;
  std::vector<std::uint64_t> keys;
  std::vector<std::uint64_t> spare_keys;
  std::vector<RecallCandidate> sorted;
  std::vector<std::uint8_t> seen;
};

RankingScratch& ranking_scratch() {
  thread_local RankingScratch scratch;
  return scratch;
}

// Sorts keys whose low words already ascend (they number the keys) by their
// high words, ties in that order: the order std::sort gives the whole keys.
// A radix sort, a byte at a time from the lowest, each pass stable; a pass
// whose byte is the same in every key moves nothing and is left out.
void sort_by_high_word(std::vector<std::uint64_t>& keys) {
  if (keys.size() < 64) {
    std::sort(keys.begin(), keys.end());
    return;
  }
  std::vector<std::uint64_t>& spare = ranking_scratch().spare_keys;
  spare.resize(keys.size());
  for (int shift = 32; shift < 64; shift += 8) {
    std::array<std::size_t, 257> starts{};
    for (const std::uint64_t key : keys) ++starts[((key >> shift) & 0xFF) + 1];
    if (std::any_of(starts.begin() + 1, starts.end(), [&](std::size_t n) { return n == keys.size(); }))
      continue;
    for (std::size_t b = 1; b < starts.size(); ++b) starts[b] += starts[b - 1];
    for (const std::uint64_t key : keys) spare[starts[(key >> shift) & 0xFF]++] = key;
    keys.swap(spare);
  }
}

void prefetch_read(const void* at) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(at, 0, 3);
#else
  (void)at;
#endif
}
constexpr std::uint8_t kTierEpisode = 2;

// Whether the index's query form is that of its documents, as far as a
// ranking reads it; a hand-made index may lag behind.
bool form_fits_ranking(const RecallIndex& index) {
  const RecallQueryForm& form = index.form;
  const std::size_t n = index.docs.size();
  return form.doc_term_offsets.size() == n + 1 && form.doc_node.size() == n && form.doc_facts.size() == n &&
         form.node_doc_offsets.size() == form.node_keys.size() + 1 &&
         form.memory_docs.size() + form.artifact_docs.size() == n;
}

}  // namespace

std::vector<RecallCandidate> rank_recall_candidates(const RecallIndex& index,
                                                    const RecallActivation& activation,
                                                    std::string_view query, RecallKind kind) {
  const float act_weight = recall_env_f32_or("MOSSVANE_ACT_WEIGHT", 0.4f);
  const std::uint8_t want_artifact = kind == RecallKind::Artifacts ? 1 : 0;
  const std::size_t n = std::min(index.docs.size(), activation.seed_scores.size());
  const RecallGraph* graph = activation.graph.get();

  RecallQueryForm rebuilt;
  const RecallQueryForm* form = &index.form;
  if (!form_fits_ranking(index)) {
    rebuilt = build_query_form(index.docs);
    form = &rebuilt;
  }

  // Activation by document position, through the documents of each node
  // that received some.
  RankingScratch& scratch = ranking_scratch();
  std::vector<float>& act_of = scratch.act_of;
  act_of.assign(n, 0.0f);
  for (const RecallActivation::Spread& received : activation.spread) {
    if (received.node >= form->node_keys.size() || form->node_keys[received.node].kind != want_artifact)
      continue;
    for (std::uint32_t k = form->node_doc_offsets[received.node];
         k < form->node_doc_offsets[received.node + 1]; ++k) {
      const std::uint32_t d = form->node_docs[k];
      if (d < n) act_of[d] = received.activation;
    }
  }
  const bool partial_reusable =
      activation.partial_known && activation.seed_scores.size() == index.docs.size();
  std::vector<std::uint8_t> looked_up;
  if (!partial_reusable) looked_up = partial_match_docs(*form, activation.query_terms, n);
  const std::vector<std::uint8_t>& partial_docs = partial_reusable ? activation.partial_docs : looked_up;
  std::vector<std::uint8_t> penalised_here;
  const std::vector<std::uint8_t>& penalised =
      graph && graph->doc_penalised.size() == index.docs.size() && !graph->penalised_keys.empty()
          ? graph->doc_penalised
          : (penalised_here = penalised_flags(index, graph, index.docs.size()));

  std::vector<RecallCandidate>& candidates = scratch.candidates;
  candidates.clear();
  for (const std::uint32_t d : want_artifact ? form->artifact_docs : form->memory_docs) {
    if (d >= n) break;  // ascending
    const SeedScore& seed = activation.seed_scores[d];
    const float act = act_of[d];
    const float wa = act_weight * act;
    const float s = seed.score + wa;
    if (!(s > kMinScore)) continue;
    float kw = seed.kw, sparse = seed.sparse, vector = seed.vector;
    if (!penalised.empty() && penalised[d]) {
      kw /= kSupersededPenalty;
      sparse /= kSupersededPenalty;
      vector /= kSupersededPenalty;
    }
    const float base = kw + sparse + vector;
    const bool evidence =
        base >= kSeedBase && (kw >= kKeywordEvidence || sparse > 0.0f ||
                              (base >= kStrongBase && !partial_docs.empty() && partial_docs[d]));
    if (!evidence && !(wa > kMinScore)) continue;
    candidates.push_back({d, s, wa, act, seed.score});
  }

  // Best first; equal scores keep document order, NaN goes last. Every
  // score here is above the minimum, so positive: such floats order as
  // their bits do, and one sort of (inverted bits, candidate number) keys
  // gives the stable order at a fraction of a stable sort's cost.
  const bool plain_scores = std::all_of(candidates.begin(), candidates.end(),
                                        [](const RecallCandidate& c) { return c.score > 0.0f; });
  if (plain_scores && candidates.size() <= std::numeric_limits<std::uint32_t>::max()) {
    std::vector<std::uint64_t>& keys = scratch.keys;
    keys.clear();
    for (std::size_t k = 0; k < candidates.size(); ++k) {
      std::uint32_t bits = 0;
      std::memcpy(&bits, &candidates[k].score, sizeof bits);
      keys.push_back((static_cast<std::uint64_t>(~bits) << 32) | k);
    }
    sort_by_high_word(keys);
    std::vector<RecallCandidate>& sorted = scratch.sorted;
    sorted.clear();
    for (std::uint64_t key : keys) sorted.push_back(candidates[key & 0xFFFFFFFFu]);
    candidates.swap(sorted);
  } else {
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const RecallCandidate& a, const RecallCandidate& b) {
                       if (std::isnan(a.score)) return false;
                       if (std::isnan(b.score)) return true;
                       return a.score > b.score;
                     });
  }

  std::vector<std::uint8_t>& seen = scratch.seen;
  seen.assign(form->node_keys.size(), 0);
  std::erase_if(candidates, [&](const RecallCandidate& c) {
    std::uint8_t& mark = seen[form->doc_node[c.position]];
    return std::exchange(mark, 1) != 0;
  });

  if (kind == RecallKind::Memories) {
    const TermSet terms = query_term_set(query);
    const bool names_history =
        std::any_of(terms.begin(), terms.end(), [](const std::string& t) { return is_history_word(t); });
    const bool any_lasting = std::any_of(candidates.begin(), candidates.end(), [&](const RecallCandidate& c) {
      const std::uint8_t tier = form->doc_facts[c.position].tier;
      return tier == 0 || tier == 1 || tier == 3;
    });
    if (!names_history && any_lasting)
      std::erase_if(candidates, [&](const RecallCandidate& c) {
        return form->doc_facts[c.position].tier == kTierEpisode;
      });
  }

  return std::vector<RecallCandidate>(candidates.begin(), candidates.end());
}

RecallHit recall_hit(const RecallIndex& index, const RecallActivation& activation,
                     const RecallCandidate& candidate) {
  const RecallCandidate& c = candidate;
  const RecallDoc& doc = index.docs[c.position];
  const SeedScore& seed = activation.seed_scores[c.position];
  RecallHit hit;
  hit.id = doc.id;
  hit.scope = doc.scope;
  hit.is_artifact = doc.is_artifact;
  hit.kind = doc.kind;
  hit.tier = doc.tier;
  hit.title = doc.title;
  hit.heading = doc.heading;
  hit.text = doc.text;
  hit.score = c.score;
  hit.kw = seed.kw;
  hit.sparse = seed.sparse;
  hit.vector = seed.vector;
  hit.trail = seed.trail;
  hit.salience = seed.salience;
  hit.recency = seed.recency;
  hit.activation = c.weighted_activation;
  const bool linked = c.activation > kMinScore;
  using Reason = RecallReasons::Reason;
  if (seed.kw > 0.0f) hit.reasons.add(Reason::Keyword, seed.kw);
  if (seed.sparse > 0.0f) hit.reasons.add(Reason::Sparse, seed.sparse);
  if (seed.vector > 0.0f) hit.reasons.add(Reason::Semantic, seed.vector);
  if (seed.trail > 0.0f) hit.reasons.add(Reason::Trail);
  if (seed.salience > 0.0f) hit.reasons.add(Reason::Pinned);
  if (seed.recency > 0.0f) hit.reasons.add(Reason::Recent);
  if (linked) {
    hit.reasons.add(Reason::Linked);
    if (!(c.activation < c.seed_score)) {
      // Nodes are numbered as the activation numbered them: a form rebuilt
      // for the same documents numbers their nodes alike.
      RecallQueryForm rebuilt;
      const RecallQueryForm* form = &index.form;
      if (!form_fits_ranking(index)) {
        rebuilt = build_query_form(index.docs);
        form = &rebuilt;
      }
      const std::uint32_t node = form->doc_node[c.position];
      auto received = std::lower_bound(
          activation.spread.begin(), activation.spread.end(), node,
          [](const RecallActivation::Spread& entry, std::uint32_t wanted) { return entry.node < wanted; });
      if (received != activation.spread.end() && received->node == node && received->via != node &&
          received->via < form->node_keys.size())
        hit.linked_from.push_back(form->node_keys[received->via].id);
    }
  }
  return hit;
}

std::vector<RecallHit> rank_recall_results(const RecallIndex& index, const RecallActivation& activation,
                                           std::string_view query, RecallKind kind, std::size_t limit) {
  std::vector<RecallCandidate> candidates = rank_recall_candidates(index, activation, query, kind);
  select_with_diversity(index, candidates, limit);
  std::vector<RecallHit> hits;
  hits.reserve(candidates.size());
  // The candidates are in score order, so their documents are scattered:
  // fetch the documents a few hits ahead of the one being written.
  constexpr std::size_t kAhead = 6;
  auto fetch = [&](std::size_t k) {
    if (k >= candidates.size()) return;
    const char* doc = reinterpret_cast<const char*>(&index.docs[candidates[k].position]);
    for (std::size_t line = 0; line < sizeof(RecallDoc); line += 64) prefetch_read(doc + line);
  };
  for (std::size_t k = 0; k < kAhead; ++k) fetch(k);
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    fetch(k + kAhead);
    hits.push_back(recall_hit(index, activation, candidates[k]));
  }
  return hits;
}

}  // namespace mossvane
