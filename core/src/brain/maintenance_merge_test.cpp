/*
 * Runs the consolidation on a test brain with canned replies and hand-made embeddings, so that
 * each similarity and each choice of keeper can be worked out on paper. The first fixture
 * configures a model and covers grouping, rejected replies, edits during a call and undo; the
 * second leaves the model out to reach the scan's own clusters. Embeddings, memories and replies
 * have to be set before the pass starts. The undo tests must also record a job by hand, because
 * the pass returns an outcome and does not queue one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <future>

#include "brain/maintenance_runner.hpp"
#include "brain/maintenance_test_brain.hpp"
#include "store/brain_lock.hpp"

namespace mossvane {
namespace {

using testing::brain_memory;

// A unit vector in the plane of axes `a` and `b` at cosine `c` from axis `a`.
std::vector<double> at_cosine(std::size_t a, std::size_t b, double c) {
  // The second component brings the length to 1, so the dot product with axis a is exactly the
  // cosine: c = 0.81 gives about 0.586 on b. The two axes must differ and lie below 64, or the
  // second write would replace the first.
  std::vector<double> v(64, 0.0);
  v[a] = c;
  v[b] = std::sqrt(1.0 - c * c);
  return v;
}
// A cosine of 1 leaves 0 on the neighbouring axis, which must still exist, so the highest usable
// axis is 62.
std::vector<double> axis(std::size_t a) { return at_cosine(a, a + 1, 1.0); }

// With a model configured, the deterministic phase skips the scan's duplicate clusters, so the
// merges seen in these tests come from the model's replies.
class ModelConsolidationTest : public testing::MaintenanceBrain {
 protected:
  void SetUp() override {
    MaintenanceBrain::SetUp();
    configure_model();
  }
};

TEST_F(ModelConsolidationTest, GroupsAt082AndNotAt081) {
  const std::string a = "alpha note about the granite cache";
  const std::string b = "beta note about the granite cache";
  const std::string c = "gamma note about the cobalt parser retry";
  const std::string d = "delta note about the cobalt parser timeout";
  // The two pairs lie in separate planes, so their members have similarity 0 across pairs. Within
  // them, 0.81 falls short and 0.82 is just enough.
  configure_embeddings({{a, axis(0)}, {b, at_cosine(0, 1, 0.81)}, {c, axis(2)}, {d, at_cosine(2, 3, 0.82)}});
  save({brain_memory("mem_a", a), brain_memory("mem_b", b), brain_memory("mem_c", c),
        brain_memory("mem_d", d)});
  const MemoryRecord old_d = memory("mem_d");
  // The outer spaces check that the reply is trimmed before it is stored.
  reply("  The cobalt parser needs both the retry and the timeout settings.  ");

  const ConsolidationOutcome out = apply_memory_consolidation(root());
  ASSERT_EQ(chats().size(), 1u);
  // Only the joined pair is sent, numbered from 1 in stored order.
  EXPECT_EQ(chat_user(0), "MEMORIES:\n1. " + c + "\n2. " + d + "\n\nCONSOLIDATED MEMORY:");
  EXPECT_TRUE(out.used_model);
  EXPECT_EQ(out.clusters, 1u);
  EXPECT_EQ(out.retired, 1u);
  // Equal scores: the later member keeps.
  EXPECT_EQ(out.reversible_ids, (std::vector<std::string>{"mem_d", "mem_c"}));
  const MemoryRecord keeper = memory("mem_d");
  EXPECT_EQ(keeper.text, "The cobalt parser needs both the retry and the timeout settings.");
  EXPECT_EQ(keeper.extra.at("preMergeText"), d);
  EXPECT_EQ(keeper.extra.at("consolidatedFrom"), Json::array({"mem_c"}));
  EXPECT_NE(keeper.updated_at, old_d.updated_at);
  // A merge by this pass does not put the sleep-time tag on the keeper.
  EXPECT_TRUE(std::find(keeper.tags.begin(), keeper.tags.end(), "sleep-time") == keeper.tags.end());
  const MemoryRecord loser = memory("mem_c");
  EXPECT_EQ(loser.status, MemoryStatus::Superseded);
  EXPECT_EQ(loser.extra.at("consolidatedInto"), "mem_d");
  EXPECT_TRUE(loser.invalidated_at);
  EXPECT_EQ(memory("mem_a").status, MemoryStatus::Active);
  EXPECT_EQ(memory("mem_b").status, MemoryStatus::Active);
}

TEST_F(ModelConsolidationTest, SimilarityIsTransitiveAndTheBestScoredKeeps) {
  const std::string a = "alpha remark on the quartz loader path";
  const std::string b = "beta remark on the quartz loader flags";
  const std::string c = "gamma remark on the quartz loader cache";
  // a·b = 0.9, b·c ≈ 0.83, a·c = 0.5.
  std::vector<double> vb(64, 0.0);
  vb[0] = 0.9;
  // This is about 0.436 and the matching part of vc about 0.866, so b·c = 0.9 · 0.5 + 0.436 ·
  // 0.866 ≈ 0.827, just over the limit.
  vb[1] = std::sqrt(1 - 0.81);
  std::vector<double> vc(64, 0.0);
  vc[0] = 0.5;
  vc[1] = std::sqrt(0.75);
  configure_embeddings({{a, axis(0)}, {b, vb}, {c, vc}});
  MemoryRecord first = brain_memory("mem_a", a);
  // Five recalls give mem_a the top score. On a tie the last member, mem_c, would have been kept.
  first.recall_count = 5;
  save({first, brain_memory("mem_b", b), brain_memory("mem_c", c)});
  reply("The quartz loader takes its path, flags and cache from one place.");
  const ConsolidationOutcome out = apply_memory_consolidation(root());
  ASSERT_EQ(chats().size(), 1u);
  // mem_a and mem_c are far below the limit with each other, yet mem_b links them into a single
  // prompt.
  EXPECT_EQ(chat_user(0), "MEMORIES:\n1. " + a + "\n2. " + b + "\n3. " + c + "\n\nCONSOLIDATED MEMORY:");
  EXPECT_EQ(out.reversible_ids, (std::vector<std::string>{"mem_a", "mem_b", "mem_c"}));
  EXPECT_EQ(out.retired, 2u);
  EXPECT_EQ(memory("mem_a").extra.at("consolidatedFrom"), Json::array({"mem_b", "mem_c"}));
}

TEST_F(ModelConsolidationTest, NineMembersAreNotSent) {
  std::map<std::string, std::vector<double>> vectors;
  std::vector<MemoryRecord> all;
  for (int i = 0; i < 9; ++i) {
    // Embeddings are looked up by text, so each member needs its own wording even though all nine
    // share one vector.
    const std::string text = "member " + std::to_string(i) + " of the ninefold zinc group";
    vectors[text] = axis(0);
    all.push_back(brain_memory("mem_" + std::to_string(i), text));
  }
  configure_embeddings(vectors);
  save(all);
  const ConsolidationOutcome out = apply_memory_consolidation(root());
  // The nine form one group, which is over the size limit and is dropped before any call, not cut
  // down to fit.
  EXPECT_TRUE(chats().empty());
  EXPECT_TRUE(out.used_model);
  EXPECT_EQ(out.clusters, 0u);
  // Whole records are compared, so not even a stamp may have moved.
  EXPECT_EQ(memories(), all);
}

TEST_F(ModelConsolidationTest, UnfitRepliesLeaveTheGroup) {
  const std::string a = "the nickel scheduler drops late tasks";
  const std::string b = "the nickel scheduler drops late timers";
  configure_embeddings({{a, axis(0)}, {b, axis(0)}});
  const std::vector<MemoryRecord> all = {brain_memory("mem_a", a), brain_memory("mem_b", b)};
  for (const std::string& unfit :
       {std::string("Too short!!"), std::string("Completely unrelated prose here."), std::string("none")}) {
    // The store is written anew so that each reply meets the same two active memories.
    save(all);
    reply(unfit);
    const ConsolidationOutcome out = apply_memory_consolidation(root());
    EXPECT_EQ(out.clusters, 0u) << unfit;
    EXPECT_EQ(memories(), all) << unfit;
  }
  // Each round made its call, so it was the reply that got rejected, not the group.
  EXPECT_EQ(chats().size(), 3u);
}

TEST_F(ModelConsolidationTest, AMemoryEditedDuringTheCallIsSkipped) {
  const std::string a = "the copper queue retries twice";
  const std::string b = "the copper queue retries twice a day";
  const std::string c = "the silver index rebuilds nightly";
  const std::string d = "the silver index rebuilds nightly at two";
  configure_embeddings({{a, axis(0)}, {b, axis(0)}, {c, axis(2)}, {d, axis(2)}});
  save({brain_memory("mem_a", a), brain_memory("mem_b", b), brain_memory("mem_c", c),
        brain_memory("mem_d", d)});
  // The delay holds the pass inside its calls long enough for the edit below. Both groups have two
  // members, so the one with mem_a goes first and gets this reply.
  reply("The copper queue retries twice a day.", std::chrono::milliseconds(400));
  reply("The silver index rebuilds nightly at two.", std::chrono::milliseconds(400));

  // The pass blocks on the model, so it needs its own thread while the test edits the store.
  auto pass = std::async(std::launch::async, [this] { return apply_memory_consolidation(root()); });
  // By the first request the pass has already copied its candidates, so the edit that follows is
  // certain to differ from that copy.
  ASSERT_TRUE(server_.wait_for_requests(1));
  {
    // The operator recalls one memory while the model thinks.
    auto all = memories();
    for (MemoryRecord& m : all) {
      // Neither text nor status changes: a higher recall count is enough to make the record count
      // as changed.
      if (m.id == "mem_a") m.recall_count += 1;
    }
    save(all);
  }
  const ConsolidationOutcome out = pass.get();
  EXPECT_EQ(chats().size(), 2u);
  // The copper merge was proposed but dropped, while the silver one went through, so an edit costs
  // only the merge it touches.
  EXPECT_EQ(out.clusters, 1u);
  EXPECT_EQ(out.reversible_ids, (std::vector<std::string>{"mem_d", "mem_c"}));
  EXPECT_EQ(memory("mem_a").text, a);
  // mem_b was not edited itself, but its merge partner was, so it stays active.
  EXPECT_EQ(memory("mem_b").status, MemoryStatus::Active);
  EXPECT_EQ(memory("mem_c").status, MemoryStatus::Superseded);
}

TEST_F(ModelConsolidationTest, ASecretInTheMergedTextIsRedacted) {
  const std::string a = "the deploy step reads the tin token";
  const std::string b = "the deploy step reads the tin token early";
  configure_embeddings({{a, axis(0)}, {b, axis(0)}});
  save({brain_memory("mem_a", a), brain_memory("mem_b", b)});
  // Built at run time from a prefix and forty letters, in a shape that redact_secrets recognises.
  const std::string secret = "sk-" + std::string(40, 'a');
  reply("The deploy step reads the tin token " + secret + " early.");
  apply_memory_consolidation(root());
  const std::string text = memory("mem_b").text;
  EXPECT_EQ(text.find(secret), std::string::npos) << text;
  // The words around the secret survive, so the merge is stored with the secret removed instead of
  // being refused.
  EXPECT_NE(text.find("The deploy step reads the tin token"), std::string::npos) << text;
}

// A succeeded consolidate job in the queue over what `out` changed.
void record_job(const std::filesystem::path& root, const std::string& id, const std::string& at,
                const ConsolidationOutcome& out) {
  MaintenanceQueue queue = load_maintenance_queue(root);
  MaintenanceJob job;
  job.id = id;
  job.kind = MaintenanceJobKind::Consolidate;
  job.status = MaintenanceJobStatus::Succeeded;
  job.created_at = job.updated_at = at;
  job.reversible_ids = out.reversible_ids;
  queue.jobs.push_back(job);
  ASSERT_TRUE(save_maintenance_queue(root, queue).has_value());
}

// Equal apart from the stamps an edit moves.
MemoryRecord unstamped(MemoryRecord m) {
  // Only updated_at is cleared, so a leftover mark in extra, a wrong status or a remaining
  // invalidation date still fails the comparison.
  m.updated_at.clear();
  return m;
}

TEST_F(ModelConsolidationTest, TwoMergesOfOneKeeperUndoInOrder) {
  const std::string a = "alpha note about the granite cache size";
  const std::string b = "beta note about the granite cache limit";
  const std::string first = "The granite cache has both a size and a limit setting.";
  const std::string c = "gamma note about the granite cache eviction";
  const std::string second = "The granite cache has a size, a limit and an eviction setting.";
  // The first merged text gets a vector of its own, shared with mem_c, so that the second pass
  // groups the merged keeper with the new memory.
  configure_embeddings({{a, axis(0)}, {b, axis(0)}, {first, axis(4)}, {c, axis(4)}});
  MemoryRecord kb = brain_memory("mem_b", b);
  // Three recalls make mem_b the keeper in both passes; in the second, a tie would have gone to
  // mem_c.
  kb.recall_count = 3;
  const MemoryRecord ka = brain_memory("mem_a", a);
  save({ka, kb});
  reply(first);
  const ConsolidationOutcome x = apply_memory_consolidation(root(), "mnt_x");
  ASSERT_EQ(x.reversible_ids, (std::vector<std::string>{"mem_b", "mem_a"}));
  record_job(root(), "mnt_x", "2026-03-01T10:00:00.000Z", x);
  ASSERT_EQ(memory("mem_b").text, first);

  std::vector<MemoryRecord> all = memories();
  const MemoryRecord kc = brain_memory("mem_c", c);
  all.push_back(kc);
  save(all);
  reply(second);
  const ConsolidationOutcome y = apply_memory_consolidation(root(), "mnt_y");
  ASSERT_EQ(y.reversible_ids, (std::vector<std::string>{"mem_b", "mem_c"}));
  record_job(root(), "mnt_y", "2026-03-01T11:00:00.000Z", y);
  ASSERT_EQ(memory("mem_b").text, second);

  // Both jobs list mem_b and mnt_y is the later one, so mnt_x has to wait.
  auto out_of_order = undo_maintenance_job(root(), "mnt_x");
  ASSERT_FALSE(out_of_order.has_value());
  auto undo_y = undo_maintenance_job(root(), "mnt_y");
  ASSERT_TRUE(undo_y.has_value()) << undo_y.error().text();
  EXPECT_EQ(*undo_y, "Undid consolidate \xe2\x80\x94 restored 2.");
  // Undoing the second merge brings back the first merged text, not the original. mem_a belongs to
  // the first job and so stays superseded.
  EXPECT_EQ(memory("mem_b").text, first);
  EXPECT_EQ(unstamped(memory("mem_c")), unstamped(kc));
  EXPECT_EQ(memory("mem_a").status, MemoryStatus::Superseded);

  auto undo_x = undo_maintenance_job(root(), "mnt_x");
  ASSERT_TRUE(undo_x.has_value()) << undo_x.error().text();
  EXPECT_EQ(*undo_x, "Undid consolidate \xe2\x80\x94 restored 2.");
  // preMergeText, consolidatedFrom and consolidatedInto gone, the loser
  // active again with no invalidation.
  EXPECT_EQ(unstamped(memory("mem_b")), unstamped(kb));
  EXPECT_EQ(unstamped(memory("mem_a")), unstamped(ka));
}

TEST_F(ModelConsolidationTest, UndoLeavesWhatChangedSince) {
  const std::string a = "alpha note about the basalt queue depth";
  const std::string b = "beta note about the basalt queue width";
  configure_embeddings({{a, axis(0)}, {b, axis(0)}});
  const MemoryRecord ka = brain_memory("mem_a", a);
  save({ka, brain_memory("mem_b", b)});
  reply("The basalt queue has both a depth and a width setting.");
  const ConsolidationOutcome x = apply_memory_consolidation(root(), "mnt_x");
  ASSERT_EQ(x.reversible_ids, (std::vector<std::string>{"mem_b", "mem_a"}));
  record_job(root(), "mnt_x", "2026-03-01T10:00:00.000Z", x);
  // Someone else (an operator, the sleep rewrite) rewrites the keeper.
  std::vector<MemoryRecord> all = memories();
  for (MemoryRecord& m : all) {
    // Only the text is replaced; the merge marks in extra stay, so undo has to notice the change
    // from the text itself.
    if (m.id == "mem_b") m.text = "The basalt queue settings live in basalt.toml.";
  }
  save(all);

  auto undone = undo_maintenance_job(root(), "mnt_x");
  ASSERT_TRUE(undone.has_value()) << undone.error().text();
  // The one restored is mem_a and the one left is mem_b: each memory is judged separately, and a
  // changed keeper does not hold back its loser.
  EXPECT_EQ(*undone, "Undid consolidate \xe2\x80\x94 restored 1; 1 changed since and left as it is.");
  EXPECT_EQ(memory("mem_b").text, "The basalt queue settings live in basalt.toml.");
  EXPECT_EQ(unstamped(memory("mem_a")), unstamped(ka));
}

// No model is configured here, so used_model stays false and the scan's clusters are acted on.
class DeterministicConsolidationTest : public testing::MaintenanceBrain {};

TEST_F(DeterministicConsolidationTest, WithoutAModelTheScansClustersMerge) {
  const std::string same = "the zinc build needs the cache warmed first";
  MemoryRecord a = brain_memory("mem_a", same);
  MemoryRecord b = brain_memory("mem_b", same);
  save({a, b});
  const ConsolidationOutcome out = apply_memory_consolidation(root());
  EXPECT_FALSE(out.used_model);
  EXPECT_EQ(out.clusters, 1u);
  EXPECT_EQ(out.retired, 1u);
  // Equal scores: the greater id keeps.
  EXPECT_EQ(out.reversible_ids, std::vector<std::string>{"mem_a"});
  EXPECT_EQ(memory("mem_a").status, MemoryStatus::Superseded);
  EXPECT_EQ(memory("mem_b").status, MemoryStatus::Active);
  // No job id was passed, so the retired record carries no consolidatedJob mark; this phase does
  // not write consolidatedInto either.
  EXPECT_TRUE(memory("mem_a").extra.empty());
  // Not a single request went out, so the scan found the duplicates without the server.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(DeterministicConsolidationTest, WithAModelTheScansClustersAreLeftToIt) {
  configure_model();
  const std::string same = "the zinc build needs the cache warmed first";
  const std::vector<MemoryRecord> all = {brain_memory("mem_a", same), brain_memory("mem_b", same)};
  save(all);
  reply("NONE");
  const ConsolidationOutcome out = apply_memory_consolidation(root());
  // The flag reflects the configured provider, not an accepted reply. That is why two identical
  // memories both survive here, while the test above retires one of them.
  EXPECT_TRUE(out.used_model);
  EXPECT_EQ(out.clusters, 0u);
  EXPECT_EQ(memories(), all);
}

}  // namespace
}  // namespace mossvane
