/*
 * Gathers memories, artifacts, skills, quests and agents stored under one root into a graph of
 * labelled nodes and weighted links. build_brain_graph_snapshot adds the nodes first and notes
 * their ids, then adds links, keeping those whose two ends are both known. Each source is read
 * once per call, and one time stamp serves the strengths and the edge weights, so a snapshot is
 * consistent in its ages.
 */
#include "brain/graph_snapshot.hpp"

#include <algorithm>
#include <unordered_set>

#include "base/time.hpp"
#include "base/utf8.hpp"
#include "brain/embed.hpp"
#include "brain/memory_scores.hpp"
#include "brain/quest_store.hpp"
#include "brain/skill_stats.hpp"
#include "memory/artifacts.hpp"
#include "memory/ops.hpp"
#include "memory/store.hpp"
#include "roster/roster.hpp"
#include "skills/skill.hpp"
#include "store/paths.hpp"

namespace mossvane {
namespace {

// Limits in characters, not bytes, with the closing ellipsis included.
constexpr std::size_t kMemoryLabelChars = 48;
constexpr std::size_t kArtifactLabelChars = 48;
constexpr std::size_t kSkillLabelChars = 40;
constexpr std::size_t kQuestLabelChars = 40;

// Held back until the ids of all nodes are known, so that a link to a missing skill can be
// dropped.
struct PendingLink {
  std::string from;
  std::string to;
  EdgeRelation relation;
};

}  // namespace

// Links from quests and agents build the same "skl_" plus slug by hand, so the prefix must change
// in all these places together.
std::string skill_node_id(std::string_view name) { return "skl_" + skill_slug(name); }

// Runs of white space become one blank and the ends are trimmed. With max 5, "hello world" is cut
// to 4 characters and becomes "hell" plus the ellipsis.
std::string graph_label(std::string_view text, std::size_t max) {
  std::string collapsed;
  bool blank = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const auto c = utf8_decode_next(text, pos);
    // Ends the loop if the decoder did not move on, which would otherwise repeat forever.
    if (pos == start) break;
    // Bytes that do not decode are not blanks and are copied as they are.
    if (c && is_unicode_white_space(*c)) {
      blank = true;
      continue;
    }
    // The blank is written only once more text follows, so none is left at either end.
    if (blank && !collapsed.empty()) collapsed += ' ';
    blank = false;
    collapsed.append(text.substr(start, pos - start));
  }
  if (utf8_count(collapsed) <= max) return collapsed;
  // One character is reserved for the ellipsis, and max 0 must not wrap around. Trimming avoids a
  // blank in front of the ellipsis.
  std::string cut(trim_unicode_end(utf8_cut(collapsed, max > 0 ? max - 1 : 0)));
  return cut + "\xE2\x80\xA6";
}

float artifact_strength(std::uint32_t usage_count, std::uint64_t link_count, const std::string& updated_at,
                        std::chrono::system_clock::time_point now) {
  // Use saturates at 10 and links at 5. An artifact updated just now with 5 uses and 5 links gets
  // 0.25 + 0.2 + 0.3 = 0.75.
  const float use = std::min(static_cast<float>(usage_count) / 10.0f, 1.0f);
  const float links = std::min(static_cast<float>(link_count) / 5.0f, 1.0f);
  const float strength = 0.5f * use + 0.2f * recency_factor(updated_at, "", now, 30.0f) + 0.3f * links;
  return std::clamp(strength, 0.0f, 1.0f);
}

BrainGraphSnapshot build_brain_graph_snapshot(const std::filesystem::path& root) {
  BrainGraphSnapshot snapshot;
  const std::vector<Edge> edges = load_memory_edges(root);
  const LinkCounts links = edge_link_counts(edges);
  const auto now = std::chrono::system_clock::now();
  std::unordered_set<std::string> ids;

  auto add_memory_nodes = [&](const std::vector<MemoryRecord>& memories) {
    for (const MemoryRecord& m : memories) {
      // Events and memories that are not active get no node, so their edges disappear below as
      // well.
      if (m.kind == MemoryKind::Event || m.status != MemoryStatus::Active) continue;
      // The first record with an id wins. Project memories are added first, so a team record
      // cannot replace one.
      if (!ids.insert(m.id).second) continue;
      const std::string& text = trim_unicode(m.summary).empty() ? m.text : m.summary;
      snapshot.nodes.push_back(BrainGraphNode{m.id, graph_label(text, kMemoryLabelChars),
                                              memory_strength(m, link_count_of(links, m.id), now),
                                              BrainNodeKind::Memory});
    }
  };
  add_memory_nodes(load_project_memories_or_empty(root));
  add_memory_nodes(load_memory_record_dir_or_empty(root / kTeamBrainDirName));

  for (const Artifact& a : load_artifacts(root)) {
    ids.insert(a.id);
    snapshot.nodes.push_back(
        BrainGraphNode{a.id, graph_label(a.title, kArtifactLabelChars),
                       artifact_strength(a.usage_count, link_count_of(links, a.id), a.updated_at, now),
                       BrainNodeKind::Artifact});
  }

  const std::vector<SkillStat> stats = load_skill_stats(root);
  for (const Skill& skill : list_skills(root)) {
    const std::string id = skill_node_id(skill.name);
    // Drops the 4 characters of "skl_" to get the slug that the stats are stored under.
    const std::string slug = id.substr(4);
    // Stays 0 for a skill without recorded stats.
    float strength = 0;
    auto stat = std::find_if(stats.begin(), stats.end(), [&](const SkillStat& s) { return s.slug == slug; });
    if (stat != stats.end()) strength = skill_strength(*stat, link_count_of(links, id), now);
    ids.insert(id);
    snapshot.nodes.push_back(
        BrainGraphNode{id, graph_label(skill.name, kSkillLabelChars), strength, BrainNodeKind::Skill});
  }

  std::vector<PendingLink> pending;
  for (const Quest& quest : list_quests(root)) {
    // A target of 0 is read as 1 to avoid dividing by zero. 3 of 4 gives 0.75, and going past the
    // target stays at 1.
    const float progress = std::min(
        static_cast<float>(quest.progress) / static_cast<float>(std::max<std::uint32_t>(quest.target, 1)),
        1.0f);
    ids.insert(quest.id);
    snapshot.nodes.push_back(
        BrainGraphNode{quest.id, graph_label(quest.name, kQuestLabelChars), progress, BrainNodeKind::Quest});
    for (const std::string& slug : quest.skill_slugs) {
      pending.push_back(PendingLink{quest.id, "skl_" + slug, EdgeRelation::DependsOn});
    }
  }
  for (const Agent& agent : load_agent_roster(root)) {
    for (const std::string& slug : agent.loadout) {
      pending.push_back(PendingLink{agent.id, "skl_" + slug, EdgeRelation::Owns});
    }
    // Level 3 gives 0.5; from level 6 on it is 1.
    const float strength = std::min(static_cast<float>(agent_level(root, agent)) / 6.0f, 1.0f);
    ids.insert(agent.id);
    snapshot.nodes.push_back(
        BrainGraphNode{agent.id, agent.sigil + " " + agent.display_name, strength, BrainNodeKind::Agent});
  }

  const std::string now_text = format_rfc3339_millis(now);
  for (const Edge& edge : edges) {
    // Stored edges can name things that have no node here, and a link needs both ends.
    if (ids.count(edge.from) == 0 || ids.count(edge.to) == 0) continue;
    snapshot.links.push_back(
        BrainGraphLink{edge.from, edge.to, decayed_edge_weight(edge, now_text), edge.relation});
  }
  for (PendingLink& link : pending) {
    if (ids.count(link.from) == 0 || ids.count(link.to) == 0) continue;
    // These links come from current assignments, so they have full weight and do not decay.
    snapshot.links.push_back(BrainGraphLink{std::move(link.from), std::move(link.to), 1.0f, link.relation});
  }
  return snapshot;
}

}  // namespace mossvane
