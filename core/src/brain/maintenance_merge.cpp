// The duplicate consolidation: the model phase (near-duplicate groups merged
// into one text by the maintenance model) and the deterministic phase (the
// scan's clusters, supersede pairs and unused skills).
#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "accounts/oauth.hpp"
#include "base/hash.hpp"
#include "base/redact.hpp"
#include "base/text_format.hpp"
#include "base/utf8.hpp"
#include "brain/consolidate.hpp"
#include "brain/embed.hpp"
#include "brain/maintenance.hpp"
#include "brain/maintenance_runner.hpp"
#include "brain/memory_lifecycle.hpp"
#include "memory/ops.hpp"
#include "memory/store.hpp"
#include "store/brain_lock.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// Asking for verbatim identifiers also helps a reply share terms with its sources, which
// propose_merges requires before it accepts one.
constexpr const char* kMergeSystemText =
    "You are consolidating several project memories that are about the SAME area into ONE. Produce a single "
    "durable memory that captures the shared rule or pattern AND preserves every distinct specific across "
    "the "
    "inputs (each file, function, type, tool and symbol that is named). Stay specific to this codebase, keep "
    "identifiers verbatim, no narration, no restating that these were merged. 2-3 sentences.";

// Mission ownership is tested again in apply_merges, because it can be set while the model is
// working.
bool is_merge_candidate(const MemoryRecord& m) {
  return m.status == MemoryStatus::Active && m.kind != MemoryKind::Event && !m.mission_ownership;
}

// The pointer refers into the vector, so it holds only while no record is added or removed; the
// callers here change records in place. With a repeated id the first record is returned.
MemoryRecord* find_record(std::vector<MemoryRecord>& records, const std::string& id) {
  for (MemoryRecord& m : records) {
    if (m.id == id) return &m;
  }
  return nullptr;
}

Json string_list(const std::vector<std::string>& ids) {
  // Starting from an array keeps an empty list as [] instead of null.
  Json out = Json::array();
  for (const std::string& id : ids) out.push_back(id);
  return out;
}

// Groups of two or more candidates whose embeddings are joined (directly or
// through others) at 0.82 or more, largest first.
std::vector<std::vector<std::size_t>> similar_groups(const std::vector<std::vector<float>>& vectors) {
  // Every index starts as its own root. With pairs (0,1) and (1,2), 0 is hung under 1 and then 1
  // under 2, so all three share root 2 although 0 and 2 were never paired.
  std::vector<std::size_t> parent(vectors.size());
  for (std::size_t i = 0; i < parent.size(); ++i) parent[i] = i;
  for (const ScoredPair& pair : pairs_at_least(vectors, kModelMergeSimilarity)) {
    const std::size_t a = union_find_root(parent, pair.i);
    const std::size_t b = union_find_root(parent, pair.j);
    if (a != b) parent[a] = b;
  }
  std::map<std::size_t, std::vector<std::size_t>> by_root;
  // Which index ends up as root depends on the order of joins, so the map's own order says little.
  // This list keeps groups in the order of their first member.
  std::vector<std::size_t> root_order;
  for (std::size_t i = 0; i < vectors.size(); ++i) {
    const std::size_t root = union_find_root(parent, i);
    auto [it, inserted] = by_root.try_emplace(root);
    if (inserted) root_order.push_back(root);
    // Indexes arrive in ascending order, so each group stays in candidate order; the prompt's
    // numbering and the tie rule in propose_merges build on that.
    it->second.push_back(i);
  }
  std::vector<std::vector<std::size_t>> groups;
  for (std::size_t root : root_order) {
    if (by_root[root].size() >= 2) groups.push_back(std::move(by_root[root]));
  }
  // A stable sort leaves groups of equal size in first-member order, which fixes the order of the
  // model calls.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const auto& a, const auto& b) { return a.size() > b.size(); });
  return groups;
}

std::vector<ConsolidationMerge> propose_merges(const std::vector<MemoryRecord>& candidates) {
  std::vector<ConsolidationMerge> merges;
  // The pairwise comparison is quadratic; like the other all-pairs passes it
  // stays off on a brain this large.
  if (candidates.size() < 2 || candidates.size() > kSimilarityMaxMemories) return merges;
  std::vector<std::string> texts;
  texts.reserve(candidates.size());
  for (const MemoryRecord& m : candidates) texts.push_back(m.text);
  const auto vectors = embed_texts_with_fallback(texts);
  // vectors[i] must belong to candidates[i]; with a differing count the indexes would point at the
  // wrong memories, so nothing is proposed.
  if (vectors.size() != candidates.size()) return merges;

  for (const auto& group : similar_groups(vectors)) {
    // An oversized group is passed over whole, not split into smaller ones.
    if (group.size() > kModelMergeMaxGroup) continue;
    std::vector<std::string> lines;
    std::vector<std::string> sources;
    for (std::size_t k = 0; k < group.size(); ++k) {
      const MemoryRecord& m = candidates[group[k]];
      lines.push_back(fmt::format("{}. {}", k + 1, trim_unicode(m.text)));
      sources.push_back(m.text);
    }
    const std::string user = "MEMORIES:\n" + join_strings(lines, "\n") + "\n\nCONSOLIDATED MEMORY:";
    auto reply = maintenance_chat(kMergeSystemText, user);
    // A failed call costs only this group; the remaining ones are still sent.
    if (!reply) continue;
    // What a model writes into a memory never carries a secret it echoed;
    // the checks judge the text that would be stored.
    const std::string text(trim_unicode(redact_secrets(*reply)));
    // The length is in bytes: an 11-byte reply such as "Too short!!" is dropped, and so is a bare
    // "none".
    if (text.size() < 12 || !shares_source_terms(sources, text)) continue;

    std::size_t keeper = group.front();
    float best = consolidation_keeper_score(candidates[keeper]);
    for (std::size_t k = 1; k < group.size(); ++k) {
      const float score = consolidation_keeper_score(candidates[group[k]]);
      // With >= a tie goes to the later member: scores 0, 0 keep the second, while 5, 0, 0 keep
      // the first.
      if (score >= best) {
        best = score;
        keeper = group[k];
      }
    }
    ConsolidationMerge merge;
    merge.keeper = candidates[keeper].id;
    for (std::size_t index : group) {
      if (index != keeper) merge.losers.push_back(candidates[index].id);
    }
    merge.text = text;
    merges.push_back(std::move(merge));
  }
  return merges;
}

// Applies the accepted merges to the fresh store; the keepers of those that
// were applied.
std::vector<std::string> apply_merges(const fs::path& root, const std::vector<MemoryRecord>& candidates,
                                      const std::vector<ConsolidationMerge>& merges, std::string_view job_id,
                                      ConsolidationOutcome& out) {
  // The lock is held from the load to the save, so no other holder of it can write in between. The
  // model calls ran without it, which is why the store is read again and compared with the
  // candidates.
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return {};
  auto fresh = load_project_memories(root);
  if (!fresh) return {};
  std::vector<ConsolidationMerge> kept;
  for (const ConsolidationMerge& merge : merges) {
    std::vector<std::string> ids{merge.keeper};
    ids.insert(ids.end(), merge.losers.begin(), merge.losers.end());
    // A merge is applied whole or not at all, as its text draws on each member: one changed,
    // missing or newly mission-owned record drops it. Other merges are judged on their own.
    const bool fit = std::all_of(ids.begin(), ids.end(), [&](const std::string& id) {
      if (!memory_unchanged(candidates, *fresh, id)) return false;
      const MemoryRecord* record = find_record(*fresh, id);
      return record != nullptr && !record->mission_ownership;
    });
    if (fit) kept.push_back(merge);
  }
  if (kept.empty()) return {};
  const std::string now = rfc3339_utc_auto(std::chrono::system_clock::now());
  for (const ConsolidationMerge& merge : kept) {
    if (MemoryRecord* keeper = find_record(*fresh, merge.keeper)) {
      // A keeper merged again keeps the earlier merge's marks beneath the
      // new ones, so undoing both in order gives back the first text.
      if (keeper->extra.count("preMergeText") != 0) {
        // The old marks must be gathered before the assignments below overwrite the same keys.
        Json earlier = Json::object();
        for (const char* key : kMergeMarkKeys) {
          auto it = keeper->extra.find(key);
          if (it != keeper->extra.end()) earlier[key] = it->second;
        }
        // A new key starts as null, so it is made an array first. The latest earlier merge is at
        // the end.
        Json& stack = keeper->extra["preMergeEarlier"];
        if (!stack.is_array()) stack = Json::array();
        stack.push_back(std::move(earlier));
      }
      // The old text has to be saved before keeper->text is replaced a few lines down.
      keeper->extra["preMergeText"] = keeper->text;
      keeper->extra["consolidatedFrom"] = string_list(merge.losers);
      keeper->extra["preMergeJob"] = std::string(job_id);
      // The hash is of the text stored next, so a later edit of the keeper can be told from the
      // merge's own wording.
      keeper->extra["mergedTextHash"] = sha256_hex(merge.text);
      keeper->text = merge.text;
      keeper->summary = memory_summary_from_text(merge.text);
      keeper->updated_at = now;
    }
    for (const std::string& id : merge.losers) {
      MemoryRecord* loser = find_record(*fresh, id);
      if (loser == nullptr) continue;
      // A loser keeps its record and text and changes only in status, stamps and marks, so it can
      // be made active again. An earlier invalidation date is left standing.
      loser->status = MemoryStatus::Superseded;
      loser->updated_at = now;
      if (!loser->invalidated_at) loser->invalidated_at = now;
      loser->extra["consolidatedInto"] = merge.keeper;
      loser->extra["consolidatedJob"] = std::string(job_id);
    }
  }
  // Nothing has been counted yet, so a failed save leaves the outcome without merges that were not
  // stored.
  if (!save_project_memories(root, *fresh)) return {};
  (void)run_brain_consolidation(root);
  std::vector<std::string> keepers;
  for (const ConsolidationMerge& merge : kept) {
    out.clusters += 1;
    out.retired += merge.losers.size();
    // The keeper is listed as well as the losers, because its text changed too.
    out.reversible_ids.push_back(merge.keeper);
    out.reversible_ids.insert(out.reversible_ids.end(), merge.losers.begin(), merge.losers.end());
    keepers.push_back(merge.keeper);
  }
  return keepers;
}

// Retires duplicates and superseded records without the model. The keepers of the model phase are
// passed in so that a supersede pair cannot retire a memory that has just taken in others.
void deterministic_phase(const fs::path& root, const std::vector<std::string>& model_keepers,
                         std::string_view job_id, ConsolidationOutcome& out) {
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return;
  auto fresh = load_project_memories(root);
  if (!fresh) return;
  // The scan runs under the same lock as the load above, so both describe the same store,
  // including what apply_merges wrote.
  const ConsolidationScan scan = drive_memory_consolidation(root);
  std::set<std::string> keepers(model_keepers.begin(), model_keepers.end());
  std::vector<std::string> supersede;
  std::set<std::string> supersede_set;
  // The set answers whether an id is already marked, the vector keeps the order for
  // reversible_ids. The result is true only for a new id, so no record is counted twice.
  auto add_supersede = [&](const std::string& id) {
    if (supersede_set.insert(id).second) {
      supersede.push_back(id);
      return true;
    }
    return false;
  };
  // An id from the scan may be missing or no longer active; both give null.
  auto active = [&](const std::string& id) -> MemoryRecord* {
    MemoryRecord* m = find_record(*fresh, id);
    return m != nullptr && m->status == MemoryStatus::Active ? m : nullptr;
  };
  auto pinned = [](const MemoryRecord& m) { return m.salience && *m.salience != 0; };

  std::uint64_t det_clusters = 0;
  // used_model is true once a provider is configured, even if no reply was accepted, so the scan's
  // clusters are then left alone.
  if (!out.used_model) {
    for (const auto& cluster : scan.duplicate_clusters) {
      std::vector<MemoryRecord*> members;
      for (const std::string& id : cluster) {
        if (MemoryRecord* m = active(id)) members.push_back(m);
      }
      if (members.empty()) continue;
      MemoryRecord* keeper = members.front();
      for (MemoryRecord* m : members) {
        const float a = consolidation_keeper_score(*m);
        const float b = consolidation_keeper_score(*keeper);
        // Equal scores go to the greater id, which makes the choice independent of the order
        // within the cluster.
        if (a > b || (a == b && m->id > keeper->id)) keeper = m;
      }
      keepers.insert(keeper->id);
      bool added = false;
      for (MemoryRecord* m : members) {
        if (m == keeper || pinned(*m)) continue;
        // add_supersede comes first in the expression; the other way round, || would skip the call
        // after the first success and leave later members active.
        added = add_supersede(m->id) || added;
      }
      if (added) ++det_clusters;
    }
  }
  for (const auto& [kept_id, superseded_id] : scan.supersede_pairs) {
    const MemoryRecord* kept = find_record(*fresh, kept_id);
    const MemoryRecord* gone = find_record(*fresh, superseded_id);
    if ((kept != nullptr && kept->mission_ownership) || (gone != nullptr && gone->mission_ownership))
      continue;
    // No record may be both kept and retired. With pairs (a,b) and (b,c), b is retired first, so
    // the second pair is skipped and c stays active.
    if (keepers.count(superseded_id) != 0 || supersede_set.count(kept_id) != 0) continue;
    const MemoryRecord* kept_active = active(kept_id);
    const MemoryRecord* gone_active = active(superseded_id);
    if (kept_active == nullptr || gone_active == nullptr || pinned(*gone_active)) continue;
    keepers.insert(kept_id);
    add_supersede(superseded_id);
  }
  if (!supersede.empty()) {
    const std::string now = rfc3339_utc_auto(std::chrono::system_clock::now());
    for (MemoryRecord& m : *fresh) {
      if (supersede_set.count(m.id) == 0) continue;
      m.status = MemoryStatus::Superseded;
      m.updated_at = now;
      if (!m.invalidated_at) m.invalidated_at = now;
      // Without a job id no mark is left in extra.
      if (!job_id.empty()) m.extra["consolidatedJob"] = std::string(job_id);
    }
    // Returning here also skips the archiving of unused skills below.
    if (!save_project_memories(root, *fresh)) return;
    // Only duplicate clusters raise this count; a record retired through a supersede pair shows up
    // in retired alone.
    out.clusters += det_clusters;
    out.retired += supersede.size();
    out.reversible_ids.insert(out.reversible_ids.end(), supersede.begin(), supersede.end());
    (void)run_brain_consolidation(root);
  }
  for (const std::string& slug : scan.unused_skills) {
    auto archived = archive_skill(root, slug);
    if (archived && *archived) out.archived_skills += 1;
  }
}

}  // namespace

float consolidation_keeper_score(const MemoryRecord& memory) {
  // Recall 7 and outcome 2 with no salience give 27, while a salience of 1 adds 1000, so a pinned
  // memory normally outranks one that is merely used a lot.
  return static_cast<float>(memory.recall_count) + 10.0f * static_cast<float>(memory.outcome_count) +
         1000.0f * static_cast<float>(memory.salience.value_or(0));
}

// Runs the model phase, then the deterministic one. Each takes the write lock for itself, and none
// is held by this code during the model calls, so other writers are not kept waiting for a reply.
ConsolidationOutcome apply_memory_consolidation(const fs::path& root, std::string_view job_id) {
  ConsolidationOutcome out;
  std::vector<std::string> model_keepers;
  try {
    if (maintenance_provider_configured()) {
      out.used_model = true;
      // These copies serve twice: as the texts sent to the model and as the baseline that
      // apply_merges compares the fresh store with.
      std::vector<MemoryRecord> candidates;
      for (const MemoryRecord& m : load_project_memories_or_empty(root)) {
        if (is_merge_candidate(m)) candidates.push_back(m);
      }
      const auto merges = propose_merges(candidates);
      if (!merges.empty()) model_keepers = apply_merges(root, candidates, merges, job_id, out);
    }
    deterministic_phase(root, model_keepers, job_id, out);
  } catch (...) {
    // A pass on a worker thread ends with what it counted.
  }
  return out;
}

}  // namespace mossvane
