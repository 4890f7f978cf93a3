/*
 * Checks the brain operations end to end against real files in a temporary workspace, then the
 * snippet rules alone on plain strings. Remembering is followed from the refusal of blank text
 * through the stored record to the graph edge derived behind it. Search and skill lookup run over
 * stores that the tests fill themselves, either through `remember_memory` or by writing SKILL.md
 * files. Every test makes its own folder where it needs one, so no state passes between them.
 */
#include "brain/brain_ops.hpp"

#include <gtest/gtest.h>

#include "base/utf8.hpp"
#include "brain/consolidate.hpp"
#include "memory/edges.hpp"
#include "memory/portable.hpp"
#include "memory/store.hpp"
#include "store/brain_lock.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

TEST(RememberMemory, StoresPortableTextAndDerivesEdges) {
  testing::TempDir tmp;
  EXPECT_EQ(remember_memory(tmp.path(), MemoryKind::Lesson, "  \n ", {}).error().text(),
            "Memory text must not be empty.");
  // The refusal must come before any write, so neither the memory file nor the edge file may exist
  // afterwards.
  EXPECT_FALSE(fs::exists(brain_memories_path(tmp.path())));
  EXPECT_FALSE(fs::exists(memory_edges_path(tmp.path())));

  // The outer blanks and the absolute path under the workspace make both trimming and the portable
  // rewrite matter for the stored text.
  const std::string text = "  See " + (tmp.path() / "src/main.cpp").string() + " for the entry  ";
  auto stored = remember_memory(tmp.path(), MemoryKind::Fact, text, {"a", "a", " b "});
  ASSERT_TRUE(stored.has_value()) << stored.error().text();
  EXPECT_EQ(stored->text, make_memory_text_portable(trim_unicode(text), tmp.path()));
  // The last letter of "entry" shows that the trailing blanks are gone, without relying on the
  // helpers used in the line above.
  EXPECT_EQ(stored->text.back(), 'y');
  auto all = load_project_memories(tmp.path());
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ((*all)[0].id, stored->id);
  EXPECT_EQ((*all)[0].kind, MemoryKind::Fact);

  // A second memory naming the same file is linked to the first by the
  // consolidation that runs behind every remember.
  auto second = remember_memory(tmp.path(), MemoryKind::Lesson, "Never edit src/main.cpp by hand", {});
  ASSERT_TRUE(second.has_value());
  const auto edges = load_memory_edges(tmp.path());
  // Both texts name src/main.cpp, which gives exactly one edge. Its ends follow the order of
  // `ordered_id_pair`, not the order in which the memories were stored.
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(edges[0].relation, EdgeRelation::SharesEntity);
  EXPECT_EQ(std::make_pair(edges[0].from, edges[0].to), ordered_id_pair(stored->id, second->id));
}

TEST(RememberMemory, AnUnreadableStoreIsNotReplaced) {
  testing::TempDir tmp;
  // A failed load has to stop the operation before the save; otherwise the broken but perhaps
  // recoverable file would be overwritten with a single new record.
  tmp.write(".mossvane/brain/memories.json", "{broken");
  EXPECT_FALSE(remember_memory(tmp.path(), MemoryKind::Fact, "x", {}).has_value());
  EXPECT_EQ(tmp.read(".mossvane/brain/memories.json"), "{broken");
}

TEST(BrainSearch, SubstringsAcrossMemoriesArtifactsAndSkills) {
  testing::TempDir tmp;
  ASSERT_TRUE(remember_memory(tmp.path(), MemoryKind::Lesson, "The DEPLOYMENT needs a token", {}));
  ASSERT_TRUE(remember_memory(tmp.path(), MemoryKind::Fact, "unrelated", {}));
  tmp.write(".mossvane/skills/ship/SKILL.md",
            "---\nname: Ship\n---\nfirst line\n  how to   deploy  safely\n");
  auto hits = brain_search(tmp.path(), "  Deploy ", 12);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0], (BrainSearchHit{"lesson", "The DEPLOYMENT needs a token", "memory"}));
  // The first body line lacks the query, so the snippet is the second one, with its runs of spaces
  // folded.
  EXPECT_EQ(hits[1], (BrainSearchHit{"Ship", "how to deploy safely", "skill"}));
  EXPECT_EQ(brain_search(tmp.path(), "deploy", 1).size(), 1u);
  EXPECT_TRUE(brain_search(tmp.path(), "deploy", 0).empty());
  EXPECT_TRUE(brain_search(tmp.path(), "   ", 12).empty());
}

TEST(BrainSearch, CollectedHitSnippets) {
  // Each é takes two bytes, so 170 of them are 340 bytes. The expected cut keeps 157 characters,
  // or 314 bytes, which proves that the limit counts characters and never splits one.
  std::string accented;
  for (int i = 0; i < 170; ++i) accented += "\xC3\xA9";  // é
  std::string accented_cut;
  for (int i = 0; i < 157; ++i) accented_cut += "\xC3\xA9";
  // 156 letters, a space and four more letters make 161 characters. The cut at 157 ends on the
  // space, which stays in front of the dots.
  const std::string spaced_cut = std::string(156, 'a') + " ...";
  struct Case {
    std::string text, needle, snippet;
  };
  const std::vector<Case> cases = {
      {"Alpha\r\nBeta Gamma\r\n", "gamma", "Beta Gamma"},
      {"first line\nsecond", "absent", "first line"},
      {"", "absent", ""},
      {std::string(160, 'a'), "a", std::string(160, 'a')},
      {std::string(161, 'a'), "a", std::string(157, 'a') + "..."},
      {std::string(200, 'x'), "x", std::string(157, 'x') + "..."},
      {std::string(156, 'a') + " " + std::string(4, 'b'), "a", spaced_cut},
      {accented, "\xC3\xA9", accented_cut + "..."},
      {" \t two   words \t ", "two", "two words"},
  };
  for (const Case& c : cases) {
    std::vector<BrainSearchHit> hits;
    collect_brain_search_hit(hits, 5, c.needle, "memory", "lesson", c.text);
    ASSERT_EQ(hits.size(), 1u) << c.text;
    EXPECT_EQ(hits[0], (BrainSearchHit{"lesson", c.snippet, "memory"})) << c.text;
  }
}

TEST(BrainSearch, CollectStopsAtTheLimit) {
  std::vector<BrainSearchHit> hits;
  collect_brain_search_hit(hits, 1, "one", "skill", "First", "one");
  collect_brain_search_hit(hits, 1, "two", "skill", "Second", "two");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].title, "First");
}

TEST(FindSkill, ByNameOrSlug) {
  testing::TempDir tmp;
  tmp.write(".mossvane/skills/release-notes/SKILL.md", "---\nname: Release-Notes\n---\nWrite them.\n");
  auto exact = find_skill(tmp.path(), "Release-Notes");
  ASSERT_TRUE(exact.has_value()) << exact.error().text();
  EXPECT_EQ(exact->body, "Write them.");
  // A space instead of the hyphen rules out the exact name, so this match comes from the slugs.
  EXPECT_TRUE(find_skill(tmp.path(), "release notes").has_value());
  EXPECT_EQ(find_skill(tmp.path(), "Deploy").error().text(),
            "No skill named \"Deploy\". Call SkillsList to see the available skills.");
}

}  // namespace
}  // namespace mossvane
