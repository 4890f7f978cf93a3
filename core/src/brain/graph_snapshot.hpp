// The memory centre's picture of a whole workspace brain: a node for every
// live memory (project and team), artifact, skill, mission and roster agent,
// each with a 0-1 strength, and the links between them (the stored memory
// graph with decayed weights, missions to the skills they exercise, agents
// to the skills of their loadout).
//
// Threads: any worker thread (the graph refresh job); never the interface
// thread. It takes no lock: each file is read as it stands.
// Failures: none; a missing or unreadable source adds no nodes.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "memory/edges.hpp"

namespace mossvane {

// Codes 0-4 in this order.
enum class BrainNodeKind : std::uint8_t { Memory, Artifact, Skill, Agent, Quest };

struct BrainGraphNode {
  std::string id;
  std::string label;
  float strength = 0;
  BrainNodeKind kind = BrainNodeKind::Memory;
  bool operator==(const BrainGraphNode&) const = default;
};

struct BrainGraphLink {
  std::string from;
  std::string to;
  float weight = 0;
  EdgeRelation relation = EdgeRelation::RelatedTo;
  bool operator==(const BrainGraphLink&) const = default;
};

struct BrainGraphSnapshot {
  std::vector<BrainGraphNode> nodes;
  std::vector<BrainGraphLink> links;
};

// "skl_" and the skill name's slug.
std::string skill_node_id(std::string_view name);

// White space runs collapsed (and trimmed); longer than `max` characters:
// cut to max − 1, trailing blanks removed, "…" appended.
std::string graph_label(std::string_view text, std::size_t max);

// 0.5 × use (10 uses = full) + 0.2 × recency (half-life 30 days) + 0.3 ×
// links (5 = full), clamped to 0..1.
float artifact_strength(std::uint32_t usage_count, std::uint64_t link_count, const std::string& updated_at,
                        std::chrono::system_clock::time_point now);

BrainGraphSnapshot build_brain_graph_snapshot(const std::filesystem::path& root);

}  // namespace mossvane
