// The recall index build, its query form and the two vector cache files.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/hash.hpp"
#include "base/json_escape.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "brain/artifacts.hpp"
#include "brain/bundle.hpp"
#include "brain/index.hpp"
#include "memory/artifacts.hpp"
#include "memory/lifecycle.hpp"
#include "memory/ops.hpp"
#include "memory/store.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace fs = std::filesystem;

// NaN and infinity fall back just as an unset knob would, so the result is finite whenever the
// fallback is.
float recall_env_f32_or(const char* name, float fallback) {
  const float value = env_f32_or(name, fallback);
  return std::isfinite(value) ? value : fallback;
}

// ---- the query form ----------------------------------------------------------

namespace {

constexpr std::size_t kWindow = 6;

// Byte k lands at bits 8k to 8k+7, so "abcdef" packs to 0x666564636261. Six bytes fill 48 of the
// 64 bits, so different windows never share a value. The text must hold at least kWindow bytes,
// because the length is not checked here.
std::uint64_t pack_window(std::string_view text) {
  std::uint64_t packed = 0;
  for (std::size_t k = 0; k < kWindow; ++k)
    packed |= static_cast<std::uint64_t>(static_cast<unsigned char>(text[k])) << (8 * k);
  return packed;
}

}  // namespace

// Flattens the documents into arrays addressed by document position, term id and node number. Each
// offsets array has one entry more than it has rows, and row r spans offsets[r] up to offsets[r +
// 1]. Everything is positional, so adding, removing or reordering documents afterwards requires a
// new form.
RecallQueryForm build_query_form(const std::vector<RecallDoc>& docs) {
  RecallQueryForm form;
  form.doc_term_offsets.reserve(docs.size() + 1);
  form.doc_term_offsets.push_back(0);
  std::vector<std::uint32_t> ids;
  for (const RecallDoc& doc : docs) {
    ids.clear();
    for (const std::string& term : doc.terms) {
      // The id offered is the current length of term_texts, so ids are dense from 0 in first-seen
      // order and term_texts[id] leads back to the text. That holds only while a text is appended
      // exactly when its term is fresh.
      auto [it, fresh] = form.term_ids.try_emplace(term, static_cast<std::uint32_t>(form.term_texts.size()));
      if (fresh) form.term_texts.push_back(term);
      ids.push_back(it->second);
    }
    // Ids follow the first sighting across all documents, so a document's own ids can arrive in
    // any order; sorting makes its slice ascending.
    std::sort(ids.begin(), ids.end());
    form.doc_terms.insert(form.doc_terms.end(), ids.begin(), ids.end());
    form.doc_term_offsets.push_back(static_cast<std::uint32_t>(form.doc_terms.size()));
  }

  // Postings by counting: documents are visited in order, so each list is
  // ascending.
  const std::size_t terms = form.term_texts.size();
  form.posting_offsets.assign(terms + 1, 0);
  // Counts go one slot to the right so that the running sum below turns them into start positions.
  // Counts of 2, 0 and 3 are stored as 0, 2, 0, 3 and become 0, 2, 2, 5, so term 2 owns postings 2
  // to 4.
  for (std::uint32_t id : form.doc_terms) ++form.posting_offsets[id + 1];
  for (std::size_t t = 0; t < terms; ++t) form.posting_offsets[t + 1] += form.posting_offsets[t];
  form.postings.resize(form.doc_terms.size());
  // A moving write cursor for each term. It is a copy because posting_offsets must keep the start
  // positions; the last offset is only an end and needs no cursor.
  std::vector<std::uint32_t> fill(form.posting_offsets.begin(), form.posting_offsets.end() - 1);
  for (std::size_t d = 0; d < docs.size(); ++d) {
    for (std::uint32_t id : form.terms_of(d)) form.postings[fill[id]++] = static_cast<std::uint32_t>(d);
  }

  for (std::uint32_t id = 0; id < terms; ++id) {
    const std::string& text = form.term_texts[id];
    // Terms of six bytes or fewer get no window entry. A seven-byte term such as "recalls" is
    // listed under "recall" and "ecalls".
    if (text.size() <= kWindow) continue;
    for (std::size_t at = 0; at + kWindow <= text.size(); ++at) {
      std::vector<std::uint32_t>& holders = form.long_term_windows[pack_window(text.substr(at, kWindow))];
      // Ids are visited in ascending order, so if this term is already listed it must be the last
      // holder. Checking the back is enough: "aaaaaaaa" has three equal windows but is added once.
      if (holders.empty() || holders.back() != id) holders.push_back(id);
    }
  }

  form.dims = docs.empty() ? 0 : docs.front().vector.size();
  // Rounds the document count up to a multiple of four, so 5 documents give a stride of 8. The
  // padding columns keep the zeros from assign.
  form.matrix_stride = (docs.size() + 3) / 4 * 4;
  form.matrix.assign(form.matrix_stride * form.dims, 0.0f);
  form.updated_times.reserve(docs.size());
  form.last_recalled_times.reserve(docs.size());
  form.doc_facts.reserve(docs.size());
  form.doc_node.reserve(docs.size());
  for (std::size_t d = 0; d < docs.size(); ++d) {
    // A document of another length never meets a query vector (its dot is
    // 0); its row stays zero and is never read.
    if (docs[d].vector.size() == form.dims) {
      for (std::size_t i = 0; i < form.dims; ++i) {
        // The matrix is laid out by dimension: row i holds component i of every document. With a
        // stride of 8, component 3 of document 2 sits at 3 * 8 + 2 = 26.
        form.matrix[i * form.matrix_stride + d] = docs[d].vector[i];
        // A single NaN or infinity in any copied vector clears the flag for the whole matrix.
        if (!std::isfinite(docs[d].vector[i])) form.matrix_finite = false;
      }
    }
    form.updated_times.push_back(parse_rfc3339(docs[d].updated_at));
    form.last_recalled_times.push_back(
        docs[d].last_recalled_at.empty() ? std::nullopt : parse_rfc3339(docs[d].last_recalled_at));
    // Stores the document's own vector length, not form.dims, so a document whose matrix row was
    // left at zero can still be told apart.
    form.doc_facts.push_back({docs[d].weight, docs[d].use_count, docs[d].outcome_count,
                              static_cast<std::uint32_t>(docs[d].vector.size()), docs[d].scope,
                              docs[d].is_artifact, docs[d].tier, docs[d].salience});
    // Documents with equal keys share one node, and nodes are numbered in the order their keys
    // first appear.
    auto [slot, fresh] = form.key_positions.try_emplace(docs[d].key());
    if (fresh) form.node_keys.push_back(slot->first);
    slot->second.push_back(static_cast<std::uint32_t>(d));
    // For a repeated key, front() is the earliest document that has it. Its doc_node entry was
    // pushed in an earlier pass, so the lookup is in range and gives the shared node number.
    form.doc_node.push_back(fresh ? static_cast<std::uint32_t>(form.node_keys.size() - 1)
                                  : form.doc_node[slot->second.front()]);
    (docs[d].is_artifact ? form.artifact_docs : form.memory_docs).push_back(static_cast<std::uint32_t>(d));
  }
  // The same counting layout as the postings: shifted counts, running sum, then a fill in document
  // order, which leaves each node's documents ascending.
  form.node_doc_offsets.assign(form.node_keys.size() + 1, 0);
  for (std::uint32_t node : form.doc_node) ++form.node_doc_offsets[node + 1];
  for (std::size_t k = 0; k < form.node_keys.size(); ++k)
    form.node_doc_offsets[k + 1] += form.node_doc_offsets[k];
  form.node_docs.resize(docs.size());
  std::vector<std::uint32_t> next(form.node_doc_offsets.begin(), form.node_doc_offsets.end() - 1);
  for (std::size_t d = 0; d < docs.size(); ++d)
    form.node_docs[next[form.doc_node[d]]++] = static_cast<std::uint32_t>(d);
  return form;
}

// Call this once documents and vectors are final, because the form and doc_keys are snapshots by
// position. The texts are packed first, so the form is built from the documents as packing leaves
// them. doc_keys has one key per document and keeps repeats, unlike form.node_keys.
void finish_recall_index(RecallIndex& index) {
  pack_document_texts(index.docs);
  index.form = build_query_form(index.docs);
  auto keys = std::make_shared<std::vector<NodeKey>>();
  keys->reserve(index.docs.size());
  for (const RecallDoc& doc : index.docs) keys->push_back(doc.key());
  index.doc_keys = std::move(keys);
}

// ---- the vector cache files --------------------------------------------------

fs::path embedding_cache_path(const fs::path& root) {
  return brain_dir(root) / kBrainIndexDirName / kEmbeddingCacheFileName;
}

fs::path learned_embeddings_path(const fs::path& root) {
  return brain_dir(root) / kBrainIndexDirName / kLearnedEmbeddingsFileName;
}

std::string embedding_cache_key(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::uint64_t h = fnv1a64(text);
  std::string out(16, '0');
  // The lowest four bits go to the last character, so the text reads most significant digit first
  // with leading zeros kept: 0x2a becomes "000000000000002a".
  for (int k = 0; k < 16; ++k) out[15 - k] = kHex[(h >> (4 * k)) & 0xF];
  return out;
}

std::string serialize_embedding_cache(const EmbeddingCacheMap& cache) {
  std::string out;
  std::size_t floats = 0;
  for (const auto& [key, vector] : cache) floats += vector.size();
  // Only an estimate to avoid regrowth: 24 bytes per entry for the key and punctuation, 12 per
  // number. Two vectors of three floats reserve 2 * 24 + 6 * 12 + 2 = 122 bytes.
  out.reserve(cache.size() * 24 + floats * 12 + 2);
  out += '{';
  bool first = true;
  char buffer[32];
  for (const auto& [key, vector] : cache) {
    if (!first) out += ',';
    first = false;
    json_escape::append_quoted(out, key);
    out += ":[";
    for (std::size_t i = 0; i < vector.size(); ++i) {
      if (i != 0) out += ',';
      // JSON has no number for NaN or infinity, and to_chars would write them as bare words.
      if (!std::isfinite(vector[i])) {
        out += "null";
        continue;
      }
      // The shortest text that reads back as the same f32.
      const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, vector[i]);
      out.append(buffer, ec == std::errc() ? end : buffer);
    }
    out += ']';
  }
  out += '}';
  return out;
}

namespace {

// A strict reader for exactly the shape of a cache file, fast enough for
// tens of thousands of vectors: it never builds a general JSON tree.
class CacheReader {
 public:
  // Holds pointers into the caller's text without copying it, so the text must outlive the reader.
  // p_ only moves forward, which makes a reader good for one read().
  explicit CacheReader(std::string_view text)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  // All or nothing: any departure from the expected shape returns nullopt and drops the entries
  // read so far. An empty object is accepted, while a comma before the closing brace fails because
  // a key must follow it.
  std::optional<EmbeddingCacheMap> read() {
    EmbeddingCacheMap cache;
    skip_ws();
    if (!eat('{')) return std::nullopt;
    skip_ws();
    if (!eat('}')) {
      while (true) {
        skip_ws();
        std::string key;
        if (!read_string(key)) return std::nullopt;
        skip_ws();
        if (!eat(':')) return std::nullopt;
        skip_ws();
        std::vector<float> values;
        if (!read_numbers(values)) return std::nullopt;
        // If a key appears twice, the later vector wins.
        cache.insert_or_assign(std::move(key), std::move(values));
        skip_ws();
        if (eat(',')) continue;
        if (eat('}')) break;
        return std::nullopt;
      }
    }
    skip_ws();
    // Anything but whitespace after the closing brace rejects the whole text.
    if (p_ != end_) return std::nullopt;
    return cache;
  }

 private:
  void skip_ws() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  bool eat(char c) {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  bool read_string(std::string& out) {
    const std::string_view text(begin_, static_cast<std::size_t>(end_ - begin_));
    // read_quoted works with an offset into the whole text, so the cursor is converted to one and
    // moved back only on success.
    std::size_t pos = static_cast<std::size_t>(p_ - begin_);
    if (!json_escape::read_quoted(text, pos, out)) return false;
    p_ = begin_ + pos;
    return true;
  }

  // One JSON number, read straight into the nearest f32 (a magnitude beyond
  // the f32 range becomes infinite, a tiny one zero).
  bool read_number(float& out) {
    // The JSON grammar is checked by hand first because from_chars alone would accept forms JSON
    // forbids, such as "01", ".5", "1." and "inf".
    const char* start = p_;
    if (p_ != end_ && *p_ == '-') ++p_;
    if (p_ == end_) return false;
    // Nothing but a fraction or exponent may follow a leading zero. For "01" the scan stops after
    // the 0, and read_numbers then fails on the 1, which is neither a comma nor a bracket.
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    } else {
      return false;
    }
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    const auto [ptr, ec] = std::from_chars(start, p_, out);
    // from_chars uses one error code for both too large and too small and leaves out unchanged, so
    // the value is set here: "-1e60" becomes minus infinity and "1e-60" becomes zero.
    if (ec == std::errc::result_out_of_range) {
      const bool negative = *start == '-';
      const char* e = std::find_if(start, p_, [](char c) { return c == 'e' || c == 'E'; });
      const bool tiny = e != p_ && e + 1 != p_ && e[1] == '-';
      const float magnitude = tiny ? 0.0f : std::numeric_limits<float>::infinity();
      out = negative ? -magnitude : magnitude;
      return true;
    }
    return ec == std::errc() && ptr == p_;
  }

  // "[]" gives an empty vector. After a comma another number is required, so "[1,]" fails.
  bool read_numbers(std::vector<float>& out) {
    if (!eat('[')) return false;
    skip_ws();
    if (eat(']')) return true;
    while (true) {
      skip_ws();
      float value = 0.0f;
      if (!read_number(value)) return false;
      out.push_back(value);
      skip_ws();
      if (eat(',')) continue;
      return eat(']');
    }
  }

  const char* begin_;
  const char* p_;
  const char* end_;
};

}  // namespace

std::optional<EmbeddingCacheMap> parse_embedding_cache(std::string_view text) {
  return CacheReader(text).read();
}

// ---- the build -----------------------------------------------------------------

std::vector<float> embed_with_cache(EmbeddingCaches& caches, std::string_view text) {
  const std::string key = embedding_cache_key(text);
  // A hit returns a copy and leaves the caches untouched. A miss stores the new vector and raises
  // deterministic_changed, which build_brain_index checks before writing the file.
  if (auto it = caches.deterministic.find(key); it != caches.deterministic.end()) return it->second;
  std::vector<float> vector = embed_text_deterministic(text);
  caches.deterministic.insert_or_assign(key, vector);
  caches.deterministic_changed = true;
  return vector;
}

// Looks up only and never computes: a missing or unusable entry gives nullopt. The fingerprint is
// part of the hashed key, so vectors stored under another provider fingerprint are not found.
std::optional<std::vector<float>> learned_vector_for(const EmbeddingCaches& caches,
                                                     std::string_view fingerprint, const RecallDoc& doc) {
  std::string keyed(fingerprint);
  // The zero byte marks where the fingerprint ends, so "ab" with "c" and "a" with "bc" hash
  // different input.
  keyed.push_back('\0');
  keyed += doc.text;
  const auto it = caches.learned.find(embedding_cache_key(keyed));
  if (it == caches.learned.end() || !usable_embedding(it->second)) return std::nullopt;
  return it->second;
}

// Feeds the term set only; memory_document embeds record.text alone. The spaces keep the last word
// of one field from running into the first word of the next.
std::string memory_doc_text(const MemoryRecord& record) {
  std::string text = record.text;
  text += ' ';
  text += record.summary;
  for (const auto* list : {&record.tags, &record.related_files, &record.related_pages}) {
    for (const std::string& item : *list) {
      text += ' ';
      text += item;
    }
  }
  text += ' ';
  text += record.id;
  return text;
}

namespace {

// A file that cannot be read or parsed counts as an empty cache, so the build goes on and computes
// the vectors again.
EmbeddingCacheMap read_cache_file(const fs::path& path) {
  auto text = read_text_with_retry(path);
  if (!text) return {};
  return parse_embedding_cache(*text).value_or(EmbeddingCacheMap{});
}

// Exactly six finite numbers must remain after unreadable pieces drop out, and the survivors close
// up: "1,2,x,3,4,5,6" yields 1 to 6, while "1,2,x,4,5,6" yields nullopt.
std::optional<std::array<float, 6>> ltr_weights_from_env() {
  const char* raw = std::getenv("MOSSVANE_LTR_WEIGHTS");
  if (raw == nullptr || !utf8_is_valid(raw)) return std::nullopt;
  std::vector<float> numbers;
  std::string_view rest(raw);
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view piece = trim_unicode(rest.substr(0, comma));
    // Unreadable pieces drop out; like every recall knob, NaN and infinity
    // count as unreadable.
    const float value = parse_f32_or(std::string(piece), std::numeric_limits<float>::quiet_NaN());
    if (std::isfinite(value)) numbers.push_back(value);
    // Must come before remove_prefix: without a comma the position is npos, and npos + 1 wraps to
    // 0, so the same piece would be read forever.
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (numbers.size() != 6) return std::nullopt;
  std::array<float, 6> weights{};
  std::copy(numbers.begin(), numbers.end(), weights.begin());
  return weights;
}

RecallDoc memory_document(const MemoryRecord& record, std::uint8_t scope, float weight,
                          EmbeddingCaches& caches) {
  RecallDoc doc;
  doc.id = record.id;
  doc.kind = std::string(to_string(record.kind));
  doc.text = record.text;
  doc.last_recalled_at = record.last_recalled_at;
  doc.updated_at = record.updated_at;
  doc.vector = embed_with_cache(caches, record.text);
  doc.terms = query_term_set(memory_doc_text(record));
  doc.use_count = record.recall_count;
  doc.outcome_count = record.outcome_count;
  doc.weight = weight;
  doc.scope = scope;
  doc.is_artifact = 0;
  doc.tier = static_cast<std::uint8_t>(memory_lifecycle_tier(record));
  doc.salience = record.salience.value_or(0);
  return doc;
}

}  // namespace

RecallIndex build_brain_index(const fs::path& root, bool learned_mode) {
  RecallIndex index;
  index.root = root;
  if (learned_mode) {
    // The lower bound is kept at zero or above, while the upper one is taken as given. Outside
    // learned mode neither variable is read.
    index.learned_lo = std::max(0.0f, recall_env_f32_or("MOSSVANE_LEARNED_LO", 0.62f));
    index.learned_hi = recall_env_f32_or("MOSSVANE_LEARNED_HI", 0.9f);
  } else {
    index.learned_lo = 0.0f;
    index.learned_hi = 1.0f;
  }
  index.mmr_lambda = recall_env_f32_or("MOSSVANE_MMR_LAMBDA", 1.0f);
  index.ltr_weights = ltr_weights_from_env();
  const std::optional<EmbeddingProvider> candidate =
      learned_mode ? load_embedding_provider() : std::optional<EmbeddingProvider>{};

  EmbeddingCaches caches;
  // Both caches must be loaded before any document is made, since memory_document and the artifact
  // loop look vectors up here.
  caches.deterministic = read_cache_file(embedding_cache_path(root));
  caches.learned = read_cache_file(learned_embeddings_path(root));

  // Project, global, team, then artifacts: this order fixes each document's position, and with it
  // the term ids and node numbers. Event records are taken from the project store only.
  for (const MemoryRecord& record : load_project_memories_or_empty(root)) {
    if (memory_is_live(record, MemoryStoreScope::Project))
      index.docs.push_back(memory_document(record, kRecallScopeProject, 1.0f, caches));
  }
  if (const std::optional<fs::path> global = global_brain_root()) {
    for (const MemoryRecord& record : load_project_memories_or_empty(*global)) {
      if (record.kind != MemoryKind::Event && memory_is_live(record, MemoryStoreScope::Global))
        index.docs.push_back(memory_document(record, kRecallScopeGlobal, 0.9f, caches));
    }
  }
  for (const MemoryRecord& record : load_memory_record_dir_or_empty(root / kTeamBrainDirName)) {
    if (record.kind != MemoryKind::Event && memory_is_live(record, MemoryStoreScope::Team))
      index.docs.push_back(memory_document(record, kRecallScopeTeam, 0.95f, caches));
  }

  for (const Artifact& artifact : load_artifacts(root)) {
    auto body = read_artifact_body(root, artifact.slug);
    if (!body) continue;
    // Each chunk becomes its own document, and all chunks of one artifact carry the same id. The
    // loop variable is not const so that text and heading can be moved out.
    for (ArtifactChunk& chunk : artifact_body_chunks(artifact.title, *body)) {
      RecallDoc doc;
      doc.id = artifact.id;
      doc.kind = std::string(to_string(artifact.kind));
      doc.title = artifact.title;
      std::string term_text = artifact.id + ' ' + artifact.slug + ' ' + artifact.title + ' ';
      if (chunk.heading) term_text += *chunk.heading + ' ';
      term_text += chunk.text;
      doc.terms = query_term_set(term_text);
      doc.vector = embed_with_cache(caches, chunk.text);
      // Moved only after the term set and the embedding have read the chunk text; the heading
      // below likewise.
      doc.text = std::move(chunk.text);
      doc.updated_at = artifact.updated_at;
      doc.heading = std::move(chunk.heading);
      doc.use_count = artifact.usage_count;
      doc.scope = kRecallScopeArtifact;
      doc.is_artifact = 1;
      doc.tier = kRecallTierArtifact;
      index.docs.push_back(std::move(doc));
    }
  }

  if (candidate) {
    const std::string fingerprint = embedding_provider_fingerprint(*candidate);
    index.provider_fingerprint = fingerprint;
    std::vector<std::vector<float>> learned;
    for (const RecallDoc& doc : index.docs) {
      auto vector = learned_vector_for(caches, fingerprint, doc);
      // One document without a learned vector settles the matter: the sizes no longer match and
      // complete turns out false.
      if (!vector) break;
      learned.push_back(std::move(*vector));
    }
    // Learned vectors are used for all documents or none, so vectors from two embeddings never mix
    // in one index. The first test keeps an index without documents from counting as learned.
    const bool complete = !index.docs.empty() && learned.size() == index.docs.size() &&
                          std::all_of(learned.begin(), learned.end(),
                                      [&](const auto& v) { return v.size() == learned.front().size(); });
    if (complete) {
      // Has to happen before finish_recall_index, which copies the vectors into the matrix.
      for (std::size_t i = 0; i < learned.size(); ++i) index.docs[i].vector = std::move(learned[i]);
      index.provider = candidate;
      index.learned_vectors = true;
    }
  }

  // The results are ignored on purpose: if writing fails, the index in memory is still complete
  // and a later build computes the vectors again.
  if (caches.deterministic_changed || caches.learned_changed) (void)ensure_brain_dir(root);
  if (caches.deterministic_changed)
    (void)write_via_temp_rename(embedding_cache_path(root), serialize_embedding_cache(caches.deterministic));

  std::tie(index.adjacency, index.penalised_keys) = build_edge_adjacency(index.docs, root);
  for (const RecallDoc& doc : index.docs) {
    for (const std::string& term : doc.terms) ++index.doc_freq[term];
  }
  finish_recall_index(index);
  return index;
}

// Deleting the cache file makes the build compute every deterministic vector afresh and write a
// new file. The error code is ignored, so a missing file is fine. The learned vector file stays,
// and the count reported is of documents, so each artifact chunk counts as an item.
std::string rebuild_recall_index(const fs::path& root) {
  std::error_code ec;
  fs::remove(embedding_cache_path(root), ec);
  const RecallIndex index = build_brain_index(root, false);
  return "Rebuilt recall index: " + std::to_string(index.docs.size()) + " items.";
}

}  // namespace mossvane
