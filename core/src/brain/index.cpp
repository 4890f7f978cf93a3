#include "brain/index.hpp"

#include <algorithm>

#include "base/hash.hpp"

namespace mossvane {

std::size_t NodeKeyHash::operator()(const NodeKey& key) const noexcept {
  std::uint64_t h = fnv1a64(std::string_view(reinterpret_cast<const char*>(&key.scope), 1));
  h = fnv1a64(std::string_view(reinterpret_cast<const char*>(&key.kind), 1), h);
  return static_cast<std::size_t>(fnv1a64(key.id, h));
}

std::shared_ptr<const RecallIndex> open_brain_index(const std::filesystem::path& root) {
  // No build yet: an index without documents, with the parameters a build
  // would give in deterministic mode.
  auto index = std::make_shared<RecallIndex>();
  index->root = root;
  index->mmr_lambda = env_f32_or("MOSSVANE_MMR_LAMBDA", 1.0f);
  return index;
}

std::optional<RecallActivation> activate_recall_candidates(const RecallIndex& index, std::string_view query) {
  RecallActivation activation;
  activation.query_terms = query_term_set(query);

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
  if (activation.query_terms.empty() && zero_vector) return std::nullopt;

  // Seeding and spreading arrive with the index build; until then no
  // document has evidence.
  activation.seed_scores.assign(index.docs.size(), SeedScore{});
  return activation;
}

std::vector<RecallHit> rank_recall_results(const RecallIndex& /*index*/,
                                           const RecallActivation& /*activation*/, std::string_view /*query*/,
                                           RecallKind /*kind*/, std::size_t /*limit*/) {
  // Without seed evidence or spread activation no document qualifies.
  return {};
}

}  // namespace mossvane
