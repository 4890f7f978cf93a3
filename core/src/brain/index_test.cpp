#include "brain/index.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

TEST(RecallIndex, NodeKeysTellScopesApartAndShareArtifactKeys) {
  RecallDoc project;
  project.id = "mem_1";
  RecallDoc global = project;
  global.scope = kRecallScopeGlobal;
  EXPECT_NE(project.key(), global.key());
  EXPECT_EQ(global.key(), (NodeKey{1, 0, "mem_1"}));
  RecallDoc chunk_a;
  chunk_a.id = "art_1";
  chunk_a.scope = kRecallScopeArtifact;
  chunk_a.is_artifact = 1;
  chunk_a.text = "first chunk";
  RecallDoc chunk_b = chunk_a;
  chunk_b.text = "second chunk";
  EXPECT_EQ(chunk_a.key(), chunk_b.key());
  EXPECT_EQ(NodeKeyHash{}(chunk_a.key()), NodeKeyHash{}(chunk_b.key()));
}

TEST(RecallIndex, EmptyIndexRecallsNothing) {
  const auto index = open_brain_index("/tmp/workspace");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->root, std::filesystem::path("/tmp/workspace"));
  EXPECT_TRUE(index->docs.empty());
  EXPECT_FALSE(index->learned_vectors);

  // Only stop words and one-letter words: no terms and a zero vector.
  EXPECT_FALSE(activate_recall_candidates(*index, "the a x with this").has_value());

  const auto activation = activate_recall_candidates(*index, "deploy pipeline");
  ASSERT_TRUE(activation.has_value());
  EXPECT_TRUE(activation->seed_scores.empty());
  EXPECT_EQ(activation->query_terms.terms(), (std::vector<std::string>{"deploy", "pipeline"}));
  EXPECT_TRUE(rank_recall_results(*index, *activation, "deploy pipeline", RecallKind::Memories, 10).empty());
  EXPECT_TRUE(rank_recall_results(*index, *activation, "deploy pipeline", RecallKind::Artifacts, 3).empty());
}

}  // namespace
}  // namespace mossvane
