/*
 * Checks the candidate pairing, the union-find root, the skill redundancy rules, front-matter
 * quoting and the two memory filters on small in-memory inputs. The pairing tests take their
 * vectors from the deterministic embedding, so equal texts give equal vectors and equal
 * signatures. Since pairing is only a screen, they check which pairs must or must not appear and
 * don't judge similarity. The other tests compare exact results, with fixtures that differ from a
 * passing case in one property where possible.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/time.hpp"
#include "brain/consolidate.hpp"
#include "brain/embed.hpp"

namespace mossvane {
namespace {

using IndexPair = std::pair<std::size_t, std::size_t>;

TEST(NearDuplicatePairs, ZeroEmptyAndIdenticalVectors) {
  const std::vector<float> v = embed_text_deterministic("the deploy script needs a token");
  const std::vector<float> w = embed_text_deterministic("unrelated words about gardening");
  // A NaN component makes this vector count as non-zero, so it goes through the signature code and
  // may pair.
  std::vector<float> nan_vector(384, 0.0f);
  nan_vector[5] = std::numeric_limits<float>::quiet_NaN();
  const auto pairs = near_duplicate_pairs({std::vector<float>(384, 0.0f), {}, v, w, v, nan_vector});
  // Zero and empty vectors never pair; identical ones always do.
  EXPECT_NE(std::find(pairs.begin(), pairs.end(), IndexPair{2, 4}), pairs.end());
  for (const auto& [i, j] : pairs) {
    EXPECT_LT(i, j);
    // Positions 0 and 1 hold the zero and the empty vector. As i is the lower index, a bound on i
    // alone keeps both out of every pair.
    EXPECT_GE(i, 2u);
  }
  EXPECT_TRUE(std::is_sorted(pairs.begin(), pairs.end()));
}

// Doubling a float is exact and keeps the sign of every plane sum, so all three vectors share all
// 16 bands. Each pair is therefore found 16 times and must be reported once.
TEST(NearDuplicatePairs, SharedBandsGiveEachPairOnce) {
  const std::vector<float> v = embed_text_deterministic("retry the flaky upload twice");
  std::vector<float> scaled = v;
  for (float& x : scaled) x *= 2.0f;  // the same signature
  EXPECT_EQ(near_duplicate_pairs({v, scaled, v}), (std::vector<IndexPair>{{0, 1}, {0, 2}, {1, 2}}));
}

TEST(NearDuplicatePairs, ACrowdedBucketPairsOnlyNearbyMembers) {
  const std::size_t n = 3 * kNearDuplicateBucketWindow;
  // With identical vectors every bucket lists all 96 positions in order, so j - i below is also
  // the distance within the bucket.
  const std::vector<std::vector<float>> same(n, embed_text_deterministic("ok"));
  const auto pairs = near_duplicate_pairs(same);
  std::vector<std::size_t> partners(n, 0);
  for (const auto& [i, j] : pairs) {
    EXPECT_LE(j - i, kNearDuplicateBucketWindow);
    ++partners[i];
    ++partners[j];
  }
  // A member in the middle meets up to 32 members before it and 32 after it, hence 64.
  for (std::size_t count : partners) EXPECT_LE(count, 2 * kNearDuplicateBucketWindow);
  // Neighbours still pair, so the whole run clusters together.
  for (std::size_t i = 1; i < n; ++i) {
    EXPECT_NE(std::find(pairs.begin(), pairs.end(), IndexPair{i - 1, i}), pairs.end()) << i;
  }
  EXPECT_TRUE(std::is_sorted(pairs.begin(), pairs.end()));
}

// The appended tails have opposite signs, so they would pull the plane sums apart if they were
// read; the shared beginning alone must make the pair.
TEST(NearDuplicatePairs, OnlyTheFirst384ComponentsCount) {
  std::vector<float> a = embed_text_deterministic("cache the compiled patterns once");
  std::vector<float> b = a;
  a.resize(500, 1.0f);
  b.resize(500, -1.0f);
  EXPECT_EQ(near_duplicate_pairs({a, b}), (std::vector<IndexPair>{{0, 1}}));
}

// The chain is 4, 3, 2, 1, 0. Nodes 3 and 1 are stepped over and keep their parents, which is why
// only slots 4 and 2 change.
TEST(UnionFindRoot, HalvesThePath) {
  std::vector<std::size_t> parent = {0, 0, 1, 2, 3};
  EXPECT_EQ(union_find_root(parent, 4), 0u);
  // 4 skips to its grandparent 2, 2 to its grandparent 0.
  EXPECT_EQ(parent, (std::vector<std::size_t>{0, 0, 0, 2, 2}));
  EXPECT_EQ(union_find_root(parent, 0), 0u);
}

// Completions are left as `new_skill_stat` sets them, so in the table `attempts` decides whether
// another skill counts as tried.
SkillStat stat(std::string slug, std::string name, std::uint32_t attempts = 0, std::uint32_t usage = 0) {
  SkillStat s = new_skill_stat(slug, name);
  s.attempts = attempts;
  s.usage_count = usage;
  return s;
}

TEST(SkillIsRedundant, Table) {
  const auto now = *parse_rfc3339("2026-06-01T00:00:00Z");
  struct Row {
    const char* name;
    SkillStat skill;
    std::vector<SkillStat> others;
    bool redundant;
  };
  // The name matches apart from case and there are attempts, so only the archived flag can keep
  // the row from being redundant.
  SkillStat archived_other = stat("other-review", "review pr", 2);
  archived_other.archived = true;
  // A usage count of 1 switches off the never-used rule, leaving the comparison with other skills
  // to decide. In the last row the skill has no words left, and the empty set must not pass as a
  // subset of {other}.
  const std::vector<Row> rows = {
      {"never used and weak, alone", stat("lonely", "Lonely"), {}, true},
      {"used, alone", stat("lonely", "Lonely", 0, 3), {}, false},
      {"same name in another case",
       stat("review-pr", "Review PR", 0, 1),
       {stat("rpr", "review pr", 1)},
       true},
      {"the other is archived", stat("review-pr", "Review PR", 0, 1), {archived_other}, false},
      {"the other was never attempted",
       stat("review-pr", "Review PR", 0, 1),
       {stat("rpr", "review pr", 0, 5)},
       false},
      {"words are a subset",
       stat("react-hooks", "React hooks", 0, 1),
       {stat("hooks-react-patterns", "Hooks patterns", 1)},
       true},
      {"stop words only",
       stat("a-b", "of the", 0, 1),
       {stat("of-the-a-b", "A B", 1), stat("other", "b a", 1)},
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<SkillStat> all = row.others;
    // The skill is in its own list, as in a real scan, so each row also checks that it is not
    // matched against itself.
    all.push_back(row.skill);
    EXPECT_EQ(skill_is_redundant(now, all, row.skill), row.redundant);
  }
  EXPECT_EQ(skill_token_set("react-hooks", "React hooks"), (SkillTokenSet{"react", "hooks"}));
  EXPECT_TRUE(skill_token_set("a-b", "of the").empty());
  EXPECT_TRUE(token_set_is_subset({"react", "hooks"}, {"hooks", "react", "patterns"}));
  EXPECT_FALSE(token_set_is_subset({"hooks", "react", "patterns"}, {"react", "hooks"}));
}

// The first input is one backslash and one quote; the result is three backslashes and a quote, two
// for the backslash and one escaping the quote.
TEST(FrontMatterQuote, EscapesBackslashesThenQuotes) {
  EXPECT_EQ(front_matter_quote("\\\""), "\\\\\\\"");
  EXPECT_EQ(front_matter_quote("say \"hi\""), "say \\\"hi\\\"");
}

TEST(MemoryFilters, EpisodesAndCandidates) {
  auto m = [](std::string id) {
    MemoryRecord r;
    r.id = std::move(id);
    r.text = "x";
    r.created_at = r.updated_at = "2026-05-01T00:00:00Z";
    return r;
  };
  MemoryRecord plain = m("plain");
  MemoryRecord episode = m("episode");
  episode.tags = {"timeline"};
  MemoryRecord event = m("event");
  event.kind = MemoryKind::Event;
  MemoryRecord season = m("season");
  season.kind = MemoryKind::Event;
  season.tags = {"season", "chat"};
  MemoryRecord owned = m("owned");
  // This record differs from the plain one only in its ownership, which keeps it out of the
  // candidates; it is no episode either.
  owned.mission_ownership = MissionMemoryOwnership{"qst_1", true, std::nullopt};
  MemoryRecord archived = m("archived");
  archived.status = MemoryStatus::Archived;
  // The tag alone would suggest an episode, so the status check is what keeps this record out of
  // both lists.
  archived.tags = {"episode"};
  const std::vector<MemoryRecord> all = {plain, episode, event, season, owned, archived};
  auto ids = [](const std::vector<MemoryRecord>& list) {
    std::vector<std::string> out;
    for (const auto& r : list) out.push_back(r.id);
    return out;
  };
  EXPECT_EQ(ids(consolidation_candidate_memories(all)), (std::vector<std::string>{"plain"}));
  // An event needs no tag to be in the Episode tier, and one record can be refused as a candidate
  // yet listed here.
  EXPECT_EQ(ids(active_episode_memories(all)), (std::vector<std::string>{"episode", "event", "season"}));
}

}  // namespace
}  // namespace mossvane
