/*
 * Gathers what a task should know from the brain and renders it as fenced text. Memories pass
 * through a narrowing chain: ranked hits are resolved to live store records, diversified,
 * shortened to gists and cut to a token budget, and the count left after each stage gives the
 * dropped counts. One opening of the index serves both ranking and diversification, and a hit's
 * rank ties each kept memory back to it. The kept memories then steer the choice of artifacts, so
 * they must be final first. Rendering works from the finished brief alone.
 */
#include "prompt/brief.hpp"

#include "tools/offered.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <unordered_map>
#include <utility>

#include "base/saturating.hpp"
#include "base/utf8.hpp"
#include "brain/embed.hpp"
#include "brain/index.hpp"
#include "brain/skill_stats.hpp"
#include "memory/artifacts.hpp"
#include "memory/lifecycle.hpp"
#include "memory/ops.hpp"
#include "memory/store.hpp"
#include "prompt/fence.hpp"
#include "prompt/guides.hpp"
#include "skills/skill.hpp"
#include "store/paths.hpp"

namespace mossvane::prompt {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// ---- the default recall ------------------------------------------------------

std::shared_ptr<const RecallIndex> BriefRecall::warm(const fs::path& root) { return open_brain_index(root); }

namespace {

// Takes the hit by value so that its strings can be moved out rather than copied. The origin is
// set for memories only.
BriefRecallHit brief_hit(RecallHit hit) {
  BriefRecallHit out;
  out.id = std::move(hit.id);
  out.kind = std::move(hit.kind);
  out.title = std::move(hit.title);
  out.text = std::move(hit.text);
  out.reasons = hit.reasons.texts();
  out.via = std::move(hit.linked_from);
  out.section = std::move(hit.heading);
  out.score = hit.score;
  out.kw = hit.kw;
  out.sparse = hit.sparse;
  out.vec = hit.vector;
  out.trail = hit.trail;
  out.sal = hit.salience;
  out.rec = hit.recency;
  out.act = hit.activation;
  if (!hit.is_artifact) out.origin = origin_of_recall_scope(hit.scope);
  return out;
}

}  // namespace

// Candidates hold positions in `index->docs`, so they mean nothing without the very index they
// were ranked on; the shared pointer keeps it alive as long as the hits are.
struct RankedMemoryHits::Ranking {
  std::shared_ptr<const RecallIndex> index;
  RecallActivation activation;
  std::vector<RecallCandidate> candidates;
};

std::size_t RankedMemoryHits::size() const { return ranking_->candidates.size(); }

// The view points into the index's document and is good only while the ranking or the index lives.
// `k` must be below size(); it is not checked.
std::string_view RankedMemoryHits::id(std::size_t k) const {
  return ranking_->index->docs[ranking_->candidates[k].position].id;
}

std::optional<MemoryOrigin> RankedMemoryHits::origin(std::size_t k) const {
  return origin_of_recall_scope(ranking_->index->docs[ranking_->candidates[k].position].scope);
}

float RankedMemoryHits::score(std::size_t k) const { return ranking_->candidates[k].score; }

// Leaves the ranking untouched, so the same hit can be made whole more than once.
BriefRecallHit RankedMemoryHits::hit(std::size_t k) const {
  return brief_hit(recall_hit(*ranking_->index, ranking_->activation, ranking_->candidates[k]));
}

RankedRecall BriefRecall::rank(const fs::path& root, std::string_view query,
                               const std::shared_ptr<const RecallIndex>& opened) {
  RankedRecall ranked;
  const std::shared_ptr<const RecallIndex> index = opened ? opened : open_brain_index(root);
  // Both early returns leave `memory_hits` unset and the lists empty, which prepare_brief reads as
  // zero hits.
  if (!index) return ranked;
  std::optional<RecallActivation> activation = activate_recall_candidates(*index, query);
  if (!activation) return ranked;
  // Every memory candidate is a hit (the limit is the document count), but
  // the brief makes whole only the few it keeps.
  auto ranking = std::make_shared<RankedMemoryHits::Ranking>();
  ranking->candidates = rank_recall_candidates(*index, *activation, query, RecallKind::Memories);
  for (RecallHit& hit :
       rank_recall_results(*index, *activation, query, RecallKind::Artifacts, kBriefMaxArtifacts))
    ranked.artifacts.push_back(brief_hit(std::move(hit)));
  ranking->index = index;
  // The activation moves only now because both rankings above read it. It has to be kept, since
  // making a hit whole later needs it again.
  ranking->activation = std::move(*activation);
  ranked.memory_hits.emplace(std::move(ranking));
  return ranked;
}

std::vector<std::size_t> BriefRecall::diversify(const fs::path& root,
                                                const std::vector<DiversifyInput>& inputs, std::size_t limit,
                                                const std::shared_ptr<const RecallIndex>& opened) {
  const std::shared_ptr<const RecallIndex> index = opened ? opened : open_brain_index(root);
  if (!index) return {};
  // (origin, id) to the position of the memory's document, by brain.
  std::array<std::unordered_map<std::string_view, std::size_t>, 3> positions;
  // The first document of an id wins within its brain. Artifacts are left out so that one sharing
  // an id with a memory cannot take its place.
  for (std::size_t i = 0; i < index->docs.size(); ++i) {
    const RecallDoc& doc = index->docs[i];
    if (!doc.is_artifact && doc.scope < positions.size()) positions[doc.scope].try_emplace(doc.id, i);
  }
  std::vector<RecallCandidate> candidates;
  std::unordered_map<std::size_t, std::size_t> input_of_position;
  input_of_position.reserve(inputs.size());
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    // The origin's number is used directly as the document scope, so the two numberings must
    // agree.
    const std::size_t scope = static_cast<std::size_t>(inputs[k].origin);
    if (scope >= positions.size()) continue;
    auto it = positions[scope].find(inputs[k].id);
    // Inputs the index does not hold are dropped, and so are repeats of one already taken: inputs
    // A, B, A give candidates for positions 0 and 1 only. Each document thus maps back to a single
    // input.
    if (it == positions[scope].end() || !input_of_position.try_emplace(it->second, k).second) continue;
    RecallCandidate candidate;
    candidate.position = it->second;
    candidate.score = inputs[k].score;
    candidates.push_back(candidate);
  }
  // Reorders and shortens `candidates` in place; the positions left in it are then turned back
  // into input positions.
  select_with_diversity(*index, candidates, limit);
  std::vector<std::size_t> kept;
  for (const RecallCandidate& c : candidates) kept.push_back(input_of_position.at(c.position));
  return kept;
}

// Built once, on first use. BriefRecall has no data members, so every caller can share the one
// instance.
std::shared_ptr<BriefRecall> default_brief_recall() {
  static const std::shared_ptr<BriefRecall> instance = std::make_shared<BriefRecall>();
  return instance;
}

// ---- small rules ---------------------------------------------------------------

std::string memory_kind_label(MemoryKind kind) {
  switch (kind) {
    case MemoryKind::Lesson:
      return "lesson";
    case MemoryKind::Fact:
      return "fact";
    case MemoryKind::Handoff:
      return "handoff";
    case MemoryKind::Warning:
      return "warning";
    case MemoryKind::Skill:
      return "skill";
    case MemoryKind::OpenQuestion:
      return "openquestion";
    case MemoryKind::Deferred:
      return "deferred";
    case MemoryKind::Event:
      return "event";
  }
  // Reached only for a value outside the named kinds. The switch has no default, which lets the
  // compiler warn when a kind is added without a label.
  return "lesson";
}

std::string memory_gist(std::string_view text) {
  if (utf8_count(text) <= kGistThreshold) return std::string(text);
  // The cut is well below the threshold, so a text just over 600 characters still gets noticeably
  // shorter before the note is added.
  std::string_view prefix = utf8_cut(text, 536);
  // The last white space of the prefix, when it lies far enough in to keep
  // most of the text.
  std::size_t last_space = std::string_view::npos;
  std::size_t pos = 0;
  while (pos < prefix.size()) {
    const std::size_t at = pos;
    auto c = utf8_decode_next(prefix, pos);
    // Undecodable bytes end the search; the last white space found before them still counts.
    if (!c) break;
    if (is_unicode_white_space(*c)) last_space = at;
  }
  // Cuts at a word end if that keeps about half the prefix or more. With plain ASCII text and the
  // last space at 530, the gist keeps 530 characters; with it at 100, all 536 stay and a word may
  // be split. The offset is in bytes, so multi-byte text reaches 269 after fewer characters.
  if (last_space != std::string_view::npos && last_space >= 269) prefix = prefix.substr(0, last_space);
  std::string gist(trim_unicode_end(prefix));
  gist += kGistNote;
  return gist;
}

std::string clip_excerpt(std::string_view text) {
  std::string collapsed;
  bool in_space = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t at = pos;
    auto c = utf8_decode_next(text, pos);
    // Undecodable bytes are copied as they stand and end a run of white space. The loop relies on
    // the decoder moving `pos` forward even when it fails.
    if (!c) {
      collapsed += text.substr(at, pos - at);
      in_space = false;
      continue;
    }
    if (is_unicode_white_space(*c)) {
      if (!in_space) collapsed += ' ';
      in_space = true;
    } else {
      collapsed += text.substr(at, pos - at);
      in_space = false;
    }
  }
  // Counted after collapsing, so a text that is long only through its white space is not clipped.
  // When it is clipped, 177 characters and the three dots make 180 at most.
  if (utf8_count(collapsed) <= 180) return collapsed;
  std::string out(trim_unicode_end(utf8_cut(collapsed, 177)));
  out += "...";
  return out;
}

namespace {

// The skill's words are taken as the query's are, so they meet in any
// inflection.
bool skill_matches_query(std::string_view name, std::string_view description, const TermSet& terms) {
  // One shared term is enough in the name. An empty query set matches nothing here or below.
  for (const std::string& term : query_term_set(name))
    if (terms.contains(term)) return true;
  if (terms.empty()) return false;
  // A description is looser text than a name, so it needs two shared terms; the second one ends
  // the search.
  std::size_t hits = 0;
  for (const std::string& term : query_term_set(description))
    if (terms.contains(term) && ++hits >= 2) return true;
  return false;
}

bool name_matches_query(std::string_view text, const TermSet& terms) {
  for (const std::string& term : query_term_set(text))
    if (terms.contains(term)) return true;
  return false;
}

float clamped_strength(const SkillStat& stat, std::chrono::system_clock::time_point now) {
  const float s = skill_strength(stat, 0, now);
  // Needed before the clamp: std::clamp passes NaN through, and the caller's cast of it to an
  // integer would be undefined.
  if (!std::isfinite(s)) return 0;
  return std::clamp(s, 0.0f, 1.0f);
}

// The base limit is 5, raised by the strongest skill that matches the query; further matches do
// not add up. The result lies between 5 and 10.
std::size_t recall_limit_for(const std::vector<SkillStat>& stats, const TermSet& terms) {
  if (terms.empty() || stats.empty()) return 5;
  const auto now = std::chrono::system_clock::now();
  std::size_t best = 0;
  for (const SkillStat& stat : stats) {
    if (!skill_matches_query(stat.name, stat.description, terms)) continue;
    // Strength becomes a level from 0 to 6, then integer division scales it. A strength of 0.5
    // gives level 3, 5 * 3 / 6 = 2 and a limit of 7; level 1 adds nothing, and full strength gives
    // 10.
    const auto level = static_cast<std::size_t>(std::floor(6.0f * clamped_strength(stat, now)));
    best = std::max(best, 5 * level / 6);
  }
  return 5 + std::min<std::size_t>(best, 7);
}

std::string skill_excerpt(std::string_view skill_text, std::size_t cap) {
  std::string_view text = trim_unicode(skill_text);
  if (text.starts_with("---")) {
    // The search starts after the opening dashes so that they are not taken for the closing ones.
    // With no closing line, the whole text is kept, header included.
    const std::size_t close = text.find("\n---", 3);
    if (close != std::string_view::npos) text = text.substr(close + 4);
  }
  text = trim_unicode(text);
  std::string out(utf8_cut(text, cap));
  // The cut is noticed by comparing byte sizes. The mark comes on top of `cap`, so a shortened
  // excerpt is two characters longer than it.
  if (out.size() < text.size()) out += " \u2026";
  return out;
}

}  // namespace

// ---- gathering ---------------------------------------------------------------

ProjectBrief prepare_brief(const fs::path& root, std::string_view task, std::string_view query,
                           const std::optional<std::string>& plan_artifact_id,
                           const std::shared_ptr<BriefRecall>& recall_in) {
  // The reference outlives the temporary pointer because the default instance is static.
  BriefRecall& recall = recall_in ? *recall_in : *default_brief_recall();
  const auto t_start = Clock::now();
  ProjectBrief brief;
  brief.task = std::string(task);
  brief.query = std::string(query);

  // 1. Skill statistics, first brought in step with the skill folders so a
  // skill installed since the last brief ranks with a record of its own.
  // Without the brain write lock the stored records serve as they are.
  const auto t_sync = Clock::now();
  std::vector<SkillStat> stats = sync_skill_stats(root);
  if (stats.empty()) stats = load_skill_stats(root);
  const auto sync_time = Clock::now() - t_sync;

  // 2. Index.
  const auto t_index = Clock::now();
  const std::shared_ptr<const RecallIndex> opened = recall.warm(root);
  brief.durations[1] = Clock::now() - t_index;

  // 3-4. Terms and the recall limit.
  const auto t_recall = Clock::now();
  const TermSet terms = query_term_set(query);
  brief.recall_limit = recall_limit_for(stats, terms);

  // 5. Recall.
  RankedRecall ranked = recall.rank(root, query, opened);
  // The memory hits by rank, whichever form the recall gave them in.
  const RankedMemoryHits* lazy = ranked.memory_hits ? &*ranked.memory_hits : nullptr;
  // From here on hits are read by rank through the lambdas, so later steps need not know which
  // form the recall used. `lazy` and the id views may point into `ranked`, which must stay in
  // place and keep its memories.
  const std::size_t ranked_count = lazy ? lazy->size() : ranked.memories.size();
  auto hit_id = [&](std::size_t k) { return lazy ? lazy->id(k) : std::string_view(ranked.memories[k].id); };
  auto hit_origin = [&](std::size_t k) { return lazy ? lazy->origin(k) : ranked.memories[k].origin; };
  auto hit_score = [&](std::size_t k) { return lazy ? lazy->score(k) : ranked.memories[k].score; };
  brief.ranked_memory_hits = ranked_count;
  brief.durations[3] = Clock::now() - t_recall;

  // 6. Resolution against the stores.
  const auto t_select = Clock::now();
  const BriefStores stores = load_brief_stores(root);
  struct Resolved {
    std::size_t rank;  // of the hit
    const MemoryRecord* record;
    MemoryOrigin origin;
  };
  // The first record of each id in each brain, looked up by id: a large
  // brain ranks thousands of hits.
  std::array<std::unordered_map<std::string_view, const MemoryRecord*>, 3> records_by_id;
  // Keys and record pointers refer into `stores`, which stays unchanged until the function
  // returns.
  for (const MemoryOrigin origin : {MemoryOrigin::Project, MemoryOrigin::Global, MemoryOrigin::Team}) {
    auto& by_id = records_by_id[static_cast<std::size_t>(origin)];
    by_id.reserve(stores.of(origin).size());
    for (const MemoryRecord& record : stores.of(origin)) by_id.try_emplace(record.id, &record);
  }
  std::vector<Resolved> resolved;
  for (std::size_t k = 0; k < ranked_count; ++k) {
    const std::optional<MemoryOrigin> origin = hit_origin(k);
    if (!origin) continue;
    const auto& by_id = records_by_id[static_cast<std::size_t>(*origin)];
    const auto found = by_id.find(hit_id(k));
    const MemoryRecord* record = found == by_id.end() ? nullptr : found->second;
    // A hit whose record is gone from its brain or no longer live stops here and counts as
    // unresolved. The others keep their rank order.
    if (record == nullptr || !memory_is_live(*record, *origin)) continue;
    resolved.push_back({k, record, *origin});
  }
  brief.resolved_memories = resolved.size();

  // 7. Diversification.
  std::vector<DiversifyInput> inputs;
  inputs.reserve(resolved.size());
  // Runs in step with `resolved`, so a position returned by diversify is valid for both.
  for (const Resolved& r : resolved)
    inputs.push_back({r.origin, std::string(hit_id(r.rank)), hit_score(r.rank)});
  std::vector<Resolved> diversified;
  for (std::size_t i : recall.diversify(root, inputs, brief.recall_limit, opened)) {
    // The positions come from a virtual call, so those out of range are skipped and any beyond the
    // limit are cut off.
    if (i < resolved.size() && diversified.size() < brief.recall_limit) diversified.push_back(resolved[i]);
  }
  brief.diversified_memories = diversified.size();

  // 8-9. Brief memories, gists and the token budget.
  std::vector<BriefRecallHit> trace_hits;
  std::vector<BriefMemory> candidates;
  std::vector<std::size_t> full_tokens;
  for (const Resolved& r : diversified) {
    BriefRecallHit traced = lazy ? lazy->hit(r.rank) : ranked.memories[r.rank];
    BriefMemory m;
    m.id = r.record->id;
    m.kind = memory_kind_label(r.record->kind);
    m.text = r.record->text;
    m.cautions = memory_caution_labels(*r.record);
    m.via = traced.via;
    m.origin = r.origin;
    // The trace shows the store's kind and full text in place of what the index held. It is taken
    // before the gist replaces the text.
    traced.kind = m.kind;
    traced.text = r.record->text;
    trace_hits.push_back(std::move(traced));
    // Estimated on the full text, before the next line shortens it; the difference later gives the
    // tokens saved.
    full_tokens.push_back(estimate_tokens(m.text));
    m.text = memory_gist(m.text);
    candidates.push_back(std::move(m));
  }
  std::size_t total_tokens = 0;
  for (std::size_t i = 0; i < candidates.size() && brief.memories.size() < kBriefMaxMemories; ++i) {
    const std::size_t tokens = estimate_tokens(candidates[i].text);
    // The first memory is taken even if it alone exceeds the budget. Stopping rather than skipping
    // keeps strict order: with 1150 tokens used, a memory of 60 ends the list even if a later one
    // of 40 would fit.
    if (i > 0 && total_tokens + tokens > kBriefMemoryTokenBudget) break;
    total_tokens += tokens;
    // Both tests are needed: a full text that merely mentions MemoryRecall has not shrunk and is
    // not counted as a gist.
    if (tokens < full_tokens[i] && candidates[i].text.find("MemoryRecall") != std::string::npos) {
      ++brief.gisted_memories;
      brief.gist_tokens_saved += full_tokens[i] - tokens;
    }
    brief.memories.push_back(std::move(candidates[i]));
  }
  brief.included_memories = brief.memories.size();

  // 10. Artifacts: recalled hits first become entries.
  std::vector<BriefArtifact> recalled;
  for (const BriefRecallHit& hit : ranked.artifacts)
    recalled.push_back({hit.id, hit.title, clip_excerpt(hit.text), hit.section, std::nullopt});
  brief.durations[4] = Clock::now() - t_select;
  // Measured from the start of recall, so this entry covers ranking and selection together and
  // overlaps entries 3 and 4.
  brief.durations[2] = Clock::now() - t_recall;

  const auto t_artifacts = Clock::now();
  std::optional<BriefArtifact> plan;
  if (plan_artifact_id) {
    for (const Artifact& artifact : load_artifacts(root)) {
      if (artifact.id != *plan_artifact_id) continue;
      // An unreadable body gives an empty excerpt; the plan is still listed by its title.
      const std::string body = read_artifact_body(root, artifact.slug).value_or(std::string());
      std::string excerpt;
      if (utf8_count(body) <= 1200) {
        excerpt = body;
      } else {
        excerpt = std::string(trim_unicode_end(utf8_cut(body, 1200)));
        excerpt += "\n\u2026(excerpt \u2014 read the full artifact for the rest of the plan)";
      }
      plan = BriefArtifact{artifact.id, artifact.title, std::move(excerpt), std::nullopt,
                           std::string(kCampaignPlanNote)};
      break;
    }
  }
  if (plan) {
    // Taken out before the selection so that the plan does not use up one of the places there.
    std::erase_if(recalled, [&](const BriefArtifact& a) { return a.id == plan->id; });
  }
  brief.artifacts = select_brief_artifacts(root, brief.memories, std::move(recalled), stores, recall);
  if (plan) {
    // A memory's link can bring the plan back in, so it is removed again before going to the
    // front. If that makes four artifacts, the last one gives way.
    std::erase_if(brief.artifacts, [&](const BriefArtifact& a) { return a.id == plan->id; });
    brief.artifacts.insert(brief.artifacts.begin(), std::move(*plan));
    if (brief.artifacts.size() > kBriefMaxArtifacts) brief.artifacts.resize(kBriefMaxArtifacts);
  }
  brief.durations[5] = Clock::now() - t_artifacts;

  // 11. Skills, strongest first (stable), at most two that match the query.
  const auto t_skills = Clock::now();
  std::vector<Skill> skills = list_skills(root);
  {
    const auto now = std::chrono::system_clock::now();
    std::map<std::string, float, std::less<>> strength;
    for (const SkillStat& stat : stats) strength.emplace(stat.name, skill_strength(stat, 0, now));
    // A skill without a record counts as 0, behind every skill of positive strength. Skills of
    // equal strength keep the order in which they were listed.
    auto strength_of = [&](const Skill& s) {
      auto it = strength.find(s.name);
      return it == strength.end() ? 0.0f : it->second;
    };
    std::stable_sort(skills.begin(), skills.end(),
                     [&](const Skill& a, const Skill& b) { return strength_of(a) > strength_of(b); });
  }
  // A character allowance shared by the excerpts of all the skills taken.
  std::size_t budget = 3600;
  for (const Skill& skill : skills) {
    if (brief.skills.size() >= kBriefMaxSkills) break;
    if (!skill_matches_query(skill.name, skill.description, terms)) continue;
    BriefSkill taken{skill.name, skill.description, std::nullopt};
    // A match on the description alone lists the skill without an excerpt; only a match on its
    // name earns one. If the path check gives no text, the skill is still listed.
    if (budget > 0 && name_matches_query(skill.name, terms)) {
      if (auto text = check_skill_path(root, skill.skill_md_path)) {
        std::string excerpt = skill_excerpt(text->body, std::min<std::size_t>(budget, 800));
        // An excerpt cut at 800 characters counts 802 with its mark and leaves 2798. Saturating
        // matters because the mark could push an excerpt past a small remainder.
        budget = saturating_sub(budget, utf8_count(excerpt));
        taken.excerpt = std::move(excerpt);
      }
    }
    brief.skills.push_back(std::move(taken));
  }
  brief.durations[7] = Clock::now() - t_skills;
  brief.durations[6] = sync_time;
  brief.durations[8] = brief.durations[7] + sync_time;

  brief.memory_count = brief.memories.size();
  brief.artifact_count = brief.artifacts.size();
  brief.skill_count = brief.skills.size();
  // With 40 hits ranked, 32 resolved, 7 diversified and 5 included, the drops are 8, 25 and 2. A
  // recall that returns a position twice could make a later count the larger one; saturating then
  // gives 0 instead of wrapping.
  brief.dropped_unresolved = saturating_sub(brief.ranked_memory_hits, brief.resolved_memories);
  brief.dropped_by_diversity = saturating_sub(brief.resolved_memories, brief.diversified_memories);
  brief.dropped_by_budget = saturating_sub(brief.diversified_memories, brief.included_memories);

  // 12. The recall trace.
  const auto t_trace = Clock::now();
  if (recall_trace_enabled()) {
    // Receives every diversified hit, including those the token budget left out of the brief.
    append_recall_trace(root, recall_trace_line(brief, trace_hits, stores, std::chrono::system_clock::now()));
  }
  // This entry and the total are set after the trace line is built, so both are still zero in the
  // brief that the line is made from.
  brief.durations[9] = Clock::now() - t_trace;
  brief.durations[0] = Clock::now() - t_start;
  return brief;
}

// ---- rendering ---------------------------------------------------------------

std::string render_brief(const ProjectBrief& brief, const std::vector<std::string>& unoffered) {
  const bool skill_read = !names_any_tool("SkillRead", unoffered);
  // The real fence markers go straight to `out`. In `body` they would pass through the
  // neutralising step along with the stored text.
  std::string out(kBriefFenceOpening);
  std::string body = "# Rodododad brief for: " + brief.task + "\n\n";
  if (!brief.memories.empty()) {
    body += "## Recalled memories (" + std::to_string(brief.memories.size()) + ")\n";
    for (std::size_t i = 0; i < brief.memories.size(); ++i) {
      const BriefMemory& m = brief.memories[i];
      if (i > 0) body += "\n";
      body += "- [" + m.kind + "] " + m.text + " (id=" + m.id;
      // Cautions go inside the brackets after the id, so they stay attached to their memory even
      // when its text spans several lines.
      for (const std::string& label : m.cautions) body += ", " + label;
      body += ")";
    }
    body += "\n\n";
  }
  if (!brief.artifacts.empty()) {
    body += "## Relevant artifacts (" + std::to_string(brief.artifacts.size()) + ")\n";
    for (std::size_t i = 0; i < brief.artifacts.size(); ++i) {
      const BriefArtifact& a = brief.artifacts[i];
      if (i > 0) body += "\n";
      body += "- **" + a.title + "**";
      if (a.section) body += " \u203a " + *a.section;
      if (a.note) body += " (" + *a.note + ")";
      body += ": " + a.excerpt;
    }
    body += "\n\n";
  }
  if (!brief.skills.empty()) {
    body += "## Active skills (" + std::to_string(brief.skills.size()) + ")\n";
    for (std::size_t i = 0; i < brief.skills.size(); ++i) {
      const BriefSkill& s = brief.skills[i];
      if (i > 0) body += "\n";
      body += "- " + s.name + " \u2014 " + s.description;
      if (skill_read)
        body += "\n  RELEVANT to this task: call `SkillRead` with name \"" + s.name +
                "\" to load its full instructions before doing this kind of work.";
      if (s.excerpt) {
        body += "\n  Guidance excerpt:\n  ";
        for (char c : *s.excerpt) {
          body += c;
          // Each further line of the excerpt is indented by two spaces so that it stays part of
          // the skill's list item.
          if (c == '\n') body += "  ";
        }
      }
    }
    body += "\n\n";
  }
  // Stored text must not be able to close the fence it sits in.
  out += neutralize_fences(body);
  out += kBriefFenceClosing;
  return out;
}

}  // namespace mossvane::prompt
