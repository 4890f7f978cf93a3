/*
 * Fills a workspace folder with canned content by calling the stores' writers one after another.
 * The order matters: the memories come first because their ids become the ends of the edges, the
 * edges are saved before the consolidation pass runs over the folder, and a mission has to exist
 * before it can be marked as failed.
 */
#include "main/start/demo_brain.hpp"

#include <array>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "brain/brain_ops.hpp"
#include "brain/consolidate.hpp"
#include "brain/mission_create.hpp"
#include "brain/missions.hpp"
#include "memory/artifact_create.hpp"
#include "memory/edges.hpp"
#include "roster/agent.hpp"
#include "roster/roster.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

void write_skill(const fs::path& folder) {
  const fs::path dir = folder / ".mossvane" / "skills" / "rust-async";
  // With an error code the folder creation does not throw. If it fails, the stream below cannot
  // open its file and the text is dropped without an error.
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::ofstream(dir / "SKILL.md") << "---\nname: rust-async\ndescription: Async Rust patterns: tasks, "
                                     "cancellation and back-pressure.\n---\n\nUse structured tasks.\n";
}

// Loads the stored mission, changes its status in memory, adds the matching event and writes the
// whole record back. An id that is not found leaves the store as it was.
void fail_demo_mission(const fs::path& root, const std::string& id) {
  auto found = find_mission(root, id);
  if (!found) return;
  Quest quest = std::move(*found);
  quest.status = QuestStatus::Failed;
  push_mission_event(quest, "failed", "Demo: verification failed", {});
  (void)upsert_mission(root, quest);
}

}  // namespace

void fill_demo_brain(const fs::path& folder) {
  write_skill(folder);
  std::vector<std::string> ids;
  const std::array<std::pair<MemoryKind, const char*>, 3> memories{{
      {MemoryKind::Fact, "The editor draws only the rows on screen; row heights are cached."},
      {MemoryKind::Lesson, "Measure a frame before adding a cache; most stutter was layout."},
      {MemoryKind::Warning, "Do not re-parse markdown every frame; cache the tree."},
  }};
  for (const auto& [kind, text] : memories) {
    auto stored = remember_memory(folder, kind, text, {"editor"});
    ids.push_back(stored ? stored->id : "mem_demo_" + std::to_string(ids.size()));
  }
  (void)create_artifact_locked(folder, "Editor Performance Runbook", ArtifactKind::Runbook,
                               "1. Profile a frame.\n2. Find the hot path.\n3. Cache what is stable.\n",
                               {"editor"});
  const std::string stamp = "2026-01-01T00:00:00Z";
  // Starts from the edges already on file, since the save below is given the whole list.
  std::vector<Edge> edges = load_memory_edges(folder);
  const auto id = [&](std::size_t i) { return ids[i]; };
  upsert_reinforced_edge(edges, id(0), id(1), EdgeRelation::RelatedTo, 0.5f, stamp);
  upsert_reinforced_edge(edges, id(1), id(2), EdgeRelation::DerivedFrom, 0.5f, stamp);
  upsert_reinforced_edge(edges, id(2), id(0), EdgeRelation::DependsOn, 0.5f, stamp);
  // Joins the same two memories as the edge before it, but in the other direction and with another
  // relation.
  upsert_reinforced_edge(edges, id(0), id(2), EdgeRelation::Uses, 0.5f, stamp);
  (void)save_memory_edges(folder, edges);
  (void)run_brain_consolidation(folder);
  (void)create_quest(folder, "Ship the editor perf pass", "Smooth scrolling on 200k-line files.",
                     {"rust-async"}, 50, 1);
  (void)save_agent_roster(folder, premade_specialists());
  const std::array<const char*, 4> prompts{
      "Profile the editor's frame on a 200k-line file",
      "Cache markdown trees between frames",
      "Make the file tree draw only visible rows",
      "Write the editor performance runbook",
  };
  for (std::size_t i = 0; i < prompts.size(); ++i) {
    auto created = create_mission_from_prompt(folder, prompts[i]);
    // Indexes 0 to 2 are failed; the fourth mission keeps the status it was created with.
    if (created && i < 3) fail_demo_mission(folder, created->quest.id);
  }
}

}  // namespace mossvane
