// The two read-only reports on the project brain: the scorecard (with an
// optional look at how one query would be recalled) and the maintenance
// review candidates. Both build their text section by section; a section
// without entries leaves no heading.
#include <cmath>

#include <fmt/format.h>

#include "base/text_format.hpp"
#include "base/utf8.hpp"
#include "brain/consolidate.hpp"
#include "brain/index.hpp"
#include "brain/memory_use.hpp"
#include "brain/recall_memories.hpp"
#include "brain/scorecard.hpp"
#include "brain/skill_stats.hpp"
#include "memory/artifacts.hpp"
#include "memory/edges.hpp"
#include "memory/store.hpp"
#include "tools/product/memory_texts.hpp"
#include "tools/product/memory_tools.hpp"
#include "tools/product/product_args.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

std::string tier_name_of_hit(std::uint8_t tier) {
  if (tier > static_cast<std::uint8_t>(MemoryLifecycleTier::Superseded)) return "n/a";
  return std::string(lifecycle_tier_name(static_cast<MemoryLifecycleTier>(tier)));
}

void append_recall_inspector(std::string& out, const fs::path& root, const std::string& query,
                             std::size_t limit, const MemoryRecordMap& records, const MemoryUseTally& tally) {
  out += fmt::format("\n## Recall inspector for \"{}\"\n", first_chars(query, 60));
  std::vector<RecallHit> hits;
  if (const std::shared_ptr<const RecallIndex> index = open_brain_index(root))
    hits = recall_from_index(*index, query, limit);
  if (hits.empty()) {
    out += "No memory matches for this query.\n";
    return;
  }
  out +=
      "Score parts are weighted kw/sparse/vector/trail/salience/recency/activation contributions. Included "
      "means "
      "the item appears in this inspector result set, not that it was written into a prompt.\n";
  std::size_t number = 0;
  for (const RecallHit& hit : hits) {
    const std::vector<std::string> reasons = hit.reasons.texts();
    out += fmt::format(
        "{}. {} [{}; score {:.3f}; parts {:.3f}/{:.3f}/{:.3f}/{:.3f}/{:.3f}/{:.3f}/{:.3f}; ~{} tokens; {}; "
        "{}; "
        "reasons: {}]\n",
        ++number, memory_scorecard_label(records, hit.id), tier_name_of_hit(hit.tier), hit.score, hit.kw,
        hit.sparse, hit.vector, hit.trail, hit.salience, hit.recency, hit.activation,
        recall_token_estimate(hit.text.size()), memory_use_status_text(tally, hit.id),
        hit.linked_from.empty() ? std::string("direct") : "via " + join_strings(hit.linked_from, ", "),
        reasons.empty() ? std::string("no explicit reason tags") : join_strings(reasons, ", "));
  }
}

std::string_view usefulness_category(UsefulnessVerdict verdict) {
  switch (verdict) {
    case UsefulnessVerdict::Proven:
      return "proven/useful";
    case UsefulnessVerdict::FrequentlySurfaced:
      return "frequently recalled but unproven";
    case UsefulnessVerdict::StaleButStrong:
      return "stale but strong";
    case UsefulnessVerdict::NoRecallTrail:
      return "never recalled";
    case UsefulnessVerdict::Dormant:
      return "dormant";
    case UsefulnessVerdict::SomeEvidence:
      break;
  }
  return "some evidence";
}

constexpr std::size_t kUsefulnessListMax = 80;

}  // namespace

ToolResult memory_scorecard_tool(const Json& arguments, const ToolContext& context) {
  const fs::path& root = state_root(context);
  const std::size_t limit = product_count(arguments, "maxItems", 10, 25);
  const std::string query = product_text(arguments, "query");
  const std::vector<MemoryRecord> memories = load_project_memories_or_empty(root);
  const MemoryScorecardReport card = build_memory_scorecard(root, memories);
  const MemoryUseTally tally = memory_use_tally(load_memory_use_events(root));
  const MemoryRecordMap records = memory_record_map(memories);
  const MemoryUsefulnessCounts& c = card.counts;

  std::string out = "# Memory scorecard\n";
  out += fmt::format(
      "{} memories: {} active, {} visible active, {} hidden ({} episode/history, {} dormant, {} archived, {} "
      "superseded).\n",
      c.total, c.active, c.working_or_durable, c.other_tiers, c.episode, c.dormant, c.archived, c.superseded);
  out += fmt::format(
      "Token pressure: ~{} total, ~{} active, ~{} visible-active, ~{} dormant, ~{} episode/history tokens.\n",
      card.total_tokens, card.active_tokens, card.working_durable_tokens, card.dormant_tokens,
      card.episode_tokens);
  out += fmt::format(
      "Review signals: {} proven/useful, {} frequently recalled but unproven, {} stale-but-strong, {} never "
      "recalled; {} passive-credit hubs; {} distillation backlog items.\n",
      c.proven, c.frequently_surfaced, c.stale_but_strong, c.no_recall_trail, card.passive_credit_hubs.size(),
      card.distillation_candidates);
  out +=
      "Active-use status counts explicit recalls and evidence links as active use. Surfaced and "
      "completion-credit-only events are passive context signals, useful for review but not proof that the "
      "memory was deliberately used.\n";
  if (!query.empty()) append_recall_inspector(out, root, query, limit, records, tally);

  if (!card.passive_credit_hubs.empty()) {
    out += "\n## Passive-credit hubs\n";
    for (const PassiveCreditNote& hub : card.passive_credit_hubs) {
      out += fmt::format(
          "- {} [surfaced {}; explicit {}; evidence {}; completion {}; legacy recalled {}; legacy outcome "
          "{}] - "
          "{}\n",
          memory_scorecard_label(records, hub.id), hub.surfaced, hub.explicit_recall, hub.evidence_linked,
          hub.completion_credited, hub.recall_count, hub.outcome_count, hub.note);
    }
  }
  auto digest_section = [&](std::string_view heading, const std::vector<MemoryDigest>& digests) {
    if (digests.empty()) return;
    out += heading;
    for (const MemoryDigest& d : digests) out += "- " + memory_scorecard_line(d, records, tally) + "\n";
  };
  digest_section("\n## Frequently recalled but unproven\n", card.frequently_recalled_unproven);
  digest_section("\n## Aged never-recalled memories\n", card.aged_never_recalled);
  if (!card.top_token_cost.empty()) {
    const LinkCounts links = edge_link_counts(load_memory_edges(root));
    const ScoreClock::time_point now = ScoreClock::now();
    std::vector<MemoryDigest> costly;
    for (const MemoryTokenCost& cost : card.top_token_cost) {
      auto it = records.find(cost.id);
      if (it != records.end()) costly.push_back(memory_digest(*it->second, links, now));
    }
    digest_section("\n## Top token-cost active memories\n", costly);
  }
  if (card.distillation_candidates != 0) {
    out += "\n## Focused distillation review\n";
    std::vector<std::string> first_ids(card.retrospective_artifact_ids.begin(),
                                       card.retrospective_artifact_ids.begin() +
                                           std::min<std::size_t>(10, card.retrospective_artifact_ids.size()));
    out += fmt::format("- Retrospective artifacts ready: {} ({})\n", card.retrospective_count,
                       join_strings(first_ids, ", "));
    out += fmt::format("- Episode clusters ready: {}\n", card.episode_cluster_count);
    for (std::size_t i = 0; i < card.episode_clusters.size() && i < 10; ++i)
      out += fmt::format("  {}. {}\n", i + 1, join_strings(card.episode_clusters[i], ", "));
  }
  return ToolResult::success(std::string(trim_unicode(out)));
}

ToolResult memory_review_candidates_tool(const Json&, const ToolContext& context) {
  const fs::path& root = state_root(context);
  const ConsolidationScan scan = drive_memory_consolidation(root);
  const std::vector<MemoryRecord> memories = load_project_memories_or_empty(root);
  const MemoryUsefulnessCounts& c = scan.usefulness_counts;

  std::string out = "# Memory maintenance report\n";
  out += fmt::format(
      "{} total memories: {} visible active, {} hidden ({} episode/history, {} dormant, {} archived, {} "
      "superseded), {} proven/useful, {} frequently recalled but unproven, {} stale-but-strong, {} never "
      "recalled.\n\n",
      c.total, c.working_or_durable, c.other_tiers, c.episode, c.dormant, c.archived, c.superseded, c.proven,
      c.frequently_surfaced, c.stale_but_strong, c.no_recall_trail);
  out +=
      "Usefulness signals are evidence, not proof of causation: recall means the memory was surfaced; "
      "outcome "
      "means it rode a clean mission completion while still active; earned links come from actual use "
      "trails/provenance, while inferred links are deterministic similarity/entity edges.\n";
  if (consolidation_scan_is_empty(scan)) {
    out +=
        "No review candidates surfaced. That means there is no deterministic maintenance action to propose "
        "right "
        "now; it does not mean every hidden/history/dormant record is current active knowledge. Keep "
        "destructive "
        "changes human-approved.";
    return ToolResult::success(std::string(trim_unicode(out)));
  }
  out +=
      "Destructive/reversible changes (archive, supersede, merge, skill deprecation) require explicit human "
      "approval before applying. Proven memories are keep/distill signals, not cleanup chores.\n";
  auto ref = [&](const std::string& id) { return memory_review_line(memories, id); };
  auto numbered_groups = [&](std::string_view heading, const std::vector<std::vector<std::string>>& groups) {
    if (groups.empty()) return;
    out += fmt::format(fmt::runtime(heading), groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
      std::vector<std::string> members;
      for (const std::string& id : groups[i]) members.push_back(ref(id));
      out += fmt::format("{}. {}\n", i + 1, join_strings(members, "  |  "));
    }
  };
  auto id_list = [&](std::string_view heading, const std::vector<std::string>& ids) {
    if (ids.empty()) return;
    out += fmt::format(fmt::runtime(heading), ids.size());
    for (const std::string& id : ids) out += "- " + ref(id) + "\n";
  };
  numbered_groups("\n## Duplicate merge candidates ({})\n", scan.duplicate_clusters);
  if (!scan.supersede_pairs.empty()) {
    out += fmt::format("\n## Supersession candidates ({})\n", scan.supersede_pairs.size());
    for (const auto& [newer, older] : scan.supersede_pairs)
      out += fmt::format("- newer {}  supersedes  older {}\n", ref(newer), ref(older));
  }
  id_list("\n## Archive/prune candidates ({})\n", scan.archive_candidates);
  id_list("\n## Dormant/demotion candidates ({})\n", scan.dormant_ids);
  numbered_groups("\n## Episode clusters ready for distillation ({})\n", scan.episode_groups);
  if (!scan.retrospective_artifact_ids.empty()) {
    const std::vector<Artifact> artifacts = load_artifacts(root);
    out += fmt::format("\n## Retrospectives ready for pattern distillation ({})\n",
                       scan.retrospective_artifact_ids.size());
    for (const std::string& id : scan.retrospective_artifact_ids) {
      auto it =
          std::find_if(artifacts.begin(), artifacts.end(), [&](const Artifact& a) { return a.id == id; });
      if (it == artifacts.end()) {
        out += "- " + id + "\n";
      } else {
        out += fmt::format("- {} [used {} \u00b7 quality {:.2f}] \u2014 \"{}\"\n", id, it->usage_count,
                           it->quality, first_chars(it->title, 60));
      }
    }
  }
  id_list("\n## Proven/useful memories ({}) \u2014 keep active; consider distilling only if reusable\n",
          scan.proven_ids);
  std::vector<const MemoryUsefulnessRow*> rows;
  for (const MemoryUsefulnessRow& row : scan.usefulness_rows) {
    if (row.verdict != UsefulnessVerdict::SomeEvidence && rows.size() < kUsefulnessListMax)
      rows.push_back(&row);
  }
  if (!rows.empty()) {
    const MemoryRecordMap records = memory_record_map(memories);
    out += fmt::format("\n## Memory usefulness explanations ({})\n", rows.size());
    out +=
        "Categories: proven/useful, frequently recalled but unproven, stale but strong, never recalled, "
        "dormant. "
        "These explain why a memory is trusted, watched, or demoted without overclaiming that it caused "
        "success.\n";
    for (const MemoryUsefulnessRow* row : rows) {
      std::string excerpt;
      if (auto it = records.find(row->id); it != records.end())
        excerpt = first_chars(it->second->summary.empty() ? it->second->text : it->second->summary, 60);
      out += fmt::format(
          "- {} [{} \u00b7 recalled {} \u00b7 outcome {} \u00b7 strength {:.2f} \u00b7 earned links {} "
          "\u00b7 "
          "inferred links {} \u00b7 pin {}] \u2014 \"{}\" \u2014 {}\n",
          row->id, usefulness_category(row->verdict), row->recall_count, row->outcome_count, row->strength,
          row->earned_links.value_or(0), row->inferred_links,
          row->salience_set ? std::to_string(row->salience) : std::string("none"), excerpt, row->reason);
    }
  }
  if (!scan.unused_skills.empty()) {
    const std::vector<SkillStat> stats = load_skill_stats(root);
    out +=
        fmt::format("\n## Skills to deprecate ({}) \u2014 installed but unused\n", scan.unused_skills.size());
    for (const std::string& slug : scan.unused_skills) {
      auto it = std::find_if(stats.begin(), stats.end(), [&](const SkillStat& s) { return s.slug == slug; });
      out += fmt::format("- {} \u2014 \"{}\"\n", slug,
                         it == stats.end() ? std::string() : first_chars(it->description, 60));
    }
  }
  return ToolResult::success(std::string(trim_unicode(out)));
}

}  // namespace mossvane
