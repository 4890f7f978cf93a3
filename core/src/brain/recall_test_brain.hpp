// A small workspace brain for recall tests: eight memories over the project,
// global and team stores (one global event that never becomes a document),
// two artifacts with bodies, and "edges.json" with a supersedes and a
// similar-to edge. Tests only.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/time.hpp"
#include "memory/artifacts.hpp"
#include "memory/edges.hpp"
#include "memory/record.hpp"
#include "memory/store.hpp"
#include "store/paths.hpp"

namespace mossvane::testing {

// Sets only what each test memory needs; callers that want tags, salience or outcomes add them to
// the returned record.
inline MemoryRecord recall_test_memory(std::string id, std::string text,
                                       MemoryKind kind = MemoryKind::Lesson) {
  MemoryRecord r;
  r.id = std::move(id);
  r.kind = kind;
  r.text = std::move(text);
  // One clock reading serves both fields, so a new memory never looks as if it had been updated
  // later.
  r.created_at = r.updated_at = now_rfc3339();
  return r;
}

// The global brain lives in `global_root` (give the same folder to
// `GlobalBrainRootOverride`).
inline void write_recall_test_brain(const std::filesystem::path& root,
                                    const std::filesystem::path& global_root) {
  namespace fs = std::filesystem;
  std::vector<MemoryRecord> project;
  MemoryRecord a = recall_test_memory("mem_a", "Deploy steps runbook");
  // Several memories mention deploying; only this one also carries a salience and an outcome
  // count, so ranking has more than the text to go by.
  a.salience = 3;
  a.outcome_count = 5;
  project.push_back(a);
  MemoryRecord b = recall_test_memory("mem_b", "Deploy timeline staging outage");
  // The tag repeats a word of the text, so "timeline" can be found in both places.
  b.tags = {"timeline"};
  project.push_back(b);
  project.push_back(recall_test_memory("mem_c", "Warm the cache before every release"));
  project.push_back(recall_test_memory("mem_d", "Parser drops tabs yaml"));
  // Shares the words "Parser drops tabs yaml" with mem_d, so one query matches both. The
  // Supersedes edge below, from mem_e to mem_d, is what tells them apart.
  project.push_back(recall_test_memory("mem_e", "Parser drops tabs yaml since 2.3; use raw mode"));
  (void)save_project_memories(root, project);

  (void)save_project_memories(
      global_root, {recall_test_memory("mem_g1", "Parser tabs handling differs on windows"),
                    recall_test_memory("mem_g2", "Parser tabs event from a season", MemoryKind::Event)});

  const fs::path team = root / kTeamBrainDirName;
  // Must come before the write: opening an ofstream does not create folders, and a failed open
  // here would pass silently.
  fs::create_directories(team);
  // The team store holds one file per record, named after its id. The stream is a temporary, so
  // the file is closed at the end of the statement.
  std::ofstream(team / "mem_t1.json") << write_memory_record_pretty(
      recall_test_memory("mem_t1", "Deploy steps for the team live in the runbook"));

  // Shared by the edges and both artifacts, so they all carry the same time. The last of the edges
  // leads from the project's mem_a to mem_g1 in the global brain.
  const std::string now = now_rfc3339();
  (void)save_memory_edges(root, {Edge{"mem_e", "mem_d", EdgeRelation::Supersedes, 1.0f, now},
                                 Edge{"mem_a", "mem_c", EdgeRelation::SimilarTo, 1.0f, now},
                                 Edge{"mem_a", "mem_g1", EdgeRelation::RelatedTo, 1.0f, now}});

  Artifact deploy;
  deploy.id = "art_deploy";
  deploy.title = "Deploy runbook";
  deploy.kind = ArtifactKind::Runbook;
  deploy.slug = "deploy-runbook";
  deploy.created_at = deploy.updated_at = now;
  // Starts as a copy to take over the timestamps; id, title, kind and slug all have to be
  // replaced, or the two artifacts would collide.
  Artifact parser = deploy;
  parser.id = "art_parser";
  parser.title = "Parser guide";
  parser.kind = ArtifactKind::Guide;
  parser.slug = "parser-guide";
  (void)save_artifacts(root, {deploy, parser});
  const fs::path bodies = brain_dir(root) / kArtifactBodyDirName;
  fs::create_directories(bodies);
  // The file name is the artifact's slug plus ".md", and a change to one needs the same change to
  // the other. The body has two sections, so a query about steps and one about rollback match
  // different parts of it.
  std::ofstream(bodies / "deploy-runbook.md")
      << "# Deploy runbook\n\nHow we ship.\n\n## Steps\nThe deploy steps are build, upload to staging and "
         "promote "
         "after checks.\n\n## Rollback\nRoll back by promoting the previous release from the release list.\n";
  // A body with a single heading, in contrast to the sectioned runbook.
  std::ofstream(bodies / "parser-guide.md")
      << "# Parser guide\n\nHow the parser reads tabs and spaces in configuration files.\n";
}

}  // namespace mossvane::testing
