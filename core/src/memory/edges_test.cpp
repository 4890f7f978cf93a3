/*
 * Checks the graph's file format, its load and save rules, and the edge arithmetic. The file tests
 * use a temporary folder as the root, write raw text into it and compare saved bytes, so they pin
 * the exact output. The arithmetic tests pass every instant as text, so their results do not
 * depend on the day they run.
 */
#include "memory/edges.hpp"

#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Spelled out rather than taken from `memory_edges_path`, so a moved file fails these tests.
const char* kEdgesPath = ".mossvane/brain/edges.json";

TEST(MemoryEdges, MissingFileIsEmptyAndEmptyListSavesCompact) {
  TempDir dir;
  EXPECT_TRUE(load_memory_edges(dir.path()).empty());
  ASSERT_TRUE(save_memory_edges(dir.path(), {}).has_value());
  EXPECT_EQ(dir.read(kEdgesPath), "{\"schemaVersion\":1,\"edges\":[]}\n");
}

// The weights pin the number format: 1.0 keeps its decimal and 0.1 is written in its shortest
// form. The time "x" must survive too, since loading keeps it as text and does not parse it.
TEST(MemoryEdges, GoldenFileRoundTrips) {
  TempDir dir;
  const std::string golden =
      R"({"schemaVersion":1,"edges":[{"from":"mem_a","to":"mem_b","relation":"derived-from","weight":1.0,)"
      R"("reinforcedAt":"2025-01-01T00:00:00.000Z"},{"from":"mem_b","to":"mem_a","relation":"similar-to",)"
      R"("weight":0.1,"reinforcedAt":"x"}]})"
      "\n";
  dir.write(kEdgesPath, golden);
  auto edges = load_memory_edges(dir.path());
  ASSERT_EQ(edges.size(), 2u);
  EXPECT_EQ(edges[0].relation, EdgeRelation::DerivedFrom);
  EXPECT_EQ(edges[1].weight, 0.1f);
  ASSERT_TRUE(save_memory_edges(dir.path(), edges).has_value());
  EXPECT_EQ(dir.read(kEdgesPath), golden);
}

// The rows cover reordered members with an unknown "x" and no version, a store without a list, and
// the positional form for both the envelope and the edge.
TEST(MemoryEdges, LenientShapes) {
  struct Row {
    const char* text;
    std::size_t edges;
  };
  for (const Row& row :
       {Row{R"({"edges":[{"weight":2,"to":"b","from":"a","relation":"owns","reinforcedAt":"t","x":1}]})", 1},
        Row{R"({"schemaVersion":1})", 0}, Row{R"([1,[["a","b","uses",1.5,"t"]]])", 1}}) {
    auto file = parse_edge_store(row.text);
    ASSERT_TRUE(file.has_value()) << row.text << ": " << file.error().text();
    EXPECT_EQ(file->edges.size(), row.edges) << row.text;
  }
}

struct Bad {
  const char* name;
  const char* text;
};

class CorruptEdges : public ::testing::TestWithParam<Bad> {};

// Readers see an empty graph; writers refuse to replace the file.
TEST_P(CorruptEdges, ReadAsEmptyButNeverOverwritten) {
  TempDir dir;
  dir.write(kEdgesPath, GetParam().text);
  EXPECT_TRUE(load_memory_edges(dir.path()).empty());
  EXPECT_FALSE(load_memory_edges_strict(dir.path()).has_value());
  // The list to save is not empty, so a wrongful overwrite would show in the byte comparison at
  // the end.
  std::vector<Edge> edges;
  upsert_reinforced_edge(edges, "a", "b", EdgeRelation::Uses, 1, "2025-01-01T00:00:00Z");
  auto saved = save_memory_edges(dir.path(), edges);
  ASSERT_FALSE(saved.has_value());
  EXPECT_NE(saved.error().message.find("refusing to replace edges.json"), std::string::npos)
      << saved.error().message;
  EXPECT_EQ(dir.read(kEdgesPath), GetParam().text);
}

// Each text breaks one rule; "trailing", for instance, is a complete store followed by a stray
// bracket. The lambda names the cases, and GoogleTest accepts just letters, digits and underscores
// there.
INSTANTIATE_TEST_SUITE_P(
    Cases, CorruptEdges,
    ::testing::Values(
        Bad{"broken", "{\"edges\":["},
        Bad{"unknown_relation",
            R"({"edges":[{"from":"a","to":"b","relation":"blocks","weight":1,"reinforcedAt":"t"}]})"},
        Bad{"missing_field", R"({"edges":[{"from":"a","to":"b","relation":"uses","weight":1}]})"},
        Bad{"string_weight",
            R"({"edges":[{"from":"a","to":"b","relation":"uses","weight":"1","reinforcedAt":"t"}]})"},
        Bad{"duplicate_key", R"({"edges":[],"edges":[]})"}, Bad{"trailing", R"({"edges":[]}])"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MemoryEdges, Decay) {
  auto weight = [](const char* at, const char* now) {
    return decayed_edge_weight(Edge{"a", "b", EdgeRelation::Uses, 1.0f, at}, now);
  };
  // 24 hours: 0.995 to the power 24 is about 0.8867.
  EXPECT_NEAR(weight("2025-01-01T00:00:00Z", "2025-01-02T00:00:00Z"), 0.8867f, 0.00005f);
  // Counting whole hours alone would give 0.995, outside the tolerance.
  EXPECT_NEAR(weight("2025-01-01T00:00:00Z", "2025-01-01T01:30:00Z"), 0.9925f, 0.00005f);
  // A bare date does not parse as a time, so the weight stays as stored.
  EXPECT_EQ(weight("2025-01-01", "2025-01-02T00:00:00Z"), 1.0f);
  EXPECT_EQ(weight("yesterday", "2025-01-02T00:00:00Z"), 1.0f);
  EXPECT_EQ(weight("2025-01-03T00:00:00Z", "2025-01-02T00:00:00Z"), 1.0f) << "future reinforcement";
  // 01:00 at offset +01:00 is midnight UTC, so no time has passed.
  EXPECT_EQ(weight("2025-01-01T01:00:00+01:00", "2025-01-01T00:00:00Z"), 1.0f) << "same instant";
  // Five days and 18.3 hours make 138.3 hours.
  EXPECT_NEAR(weight("2025-01-01T00:00:00Z", "2025-01-06T18:18:00Z"), 0.5f, 0.001f) << "half-life ~138.3 h";
}

TEST(MemoryEdges, Reinforcement) {
  const std::string now = "2025-01-01T00:00:00.000Z";
  std::vector<Edge> edges = {Edge{"a", "b", EdgeRelation::Uses, 4.95f, now}};
  upsert_reinforced_edge(edges, "a", "b", EdgeRelation::Uses, 0.1f, now);
  ASSERT_EQ(edges.size(), 1u);
  // 4.95 + 0.1 would be 5.05; the cap makes it exactly 5.
  EXPECT_EQ(edges[0].weight, 5.0f);
  upsert_reinforced_edge(edges, "c", "d", EdgeRelation::Uses, 7.0f, now);
  EXPECT_EQ(edges.back().weight, 5.0f);
  // Direction and relation are part of the identity.
  upsert_reinforced_edge(edges, "b", "a", EdgeRelation::Uses, 1.0f, now);
  upsert_reinforced_edge(edges, "a", "b", EdgeRelation::RelatedTo, 1.0f, now);
  // The four are a-b uses, c-d uses, b-a uses and a-b related-to.
  EXPECT_EQ(edges.size(), 4u);
  // Only the first of two equal edges is reinforced, with decay applied first.
  std::vector<Edge> twins = {Edge{"x", "y", EdgeRelation::Owns, 1.0f, "2025-01-01T00:00:00Z"},
                             Edge{"x", "y", EdgeRelation::Owns, 1.0f, "2025-01-01T00:00:00Z"}};
  upsert_reinforced_edge(twins, "x", "y", EdgeRelation::Owns, 0.5f, "2025-01-02T00:00:00Z");
  // Decay comes before the step, giving about 1.3867; adding the step first would give 1.5 *
  // 0.8867, about 1.33.
  EXPECT_NEAR(twins[0].weight, 0.8867f + 0.5f, 0.0001f);
  EXPECT_EQ(twins[0].reinforced_at, "2025-01-02T00:00:00Z");
  EXPECT_EQ(twins[1].weight, 1.0f);
}

TEST(MemoryEdges, RelationTexts) {
  EXPECT_EQ(to_string(EdgeRelation::SharesEntity), "shares-entity");
  // The bound is the number of relations and must grow with the enum, or a new one goes untested.
  for (int k = 0; k < 9; ++k) {
    auto r = static_cast<EdgeRelation>(k);
    EXPECT_EQ(parse_edge_relation(to_string(r)), r);
  }
  EXPECT_FALSE(parse_edge_relation("blocks").has_value());
}

}  // namespace
}  // namespace mossvane
