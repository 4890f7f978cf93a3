/*
 * Checks how artifact_body_chunks splits a Markdown body into one summary chunk followed by
 * section and code chunks. A table pairs small bodies with the complete expected list, so text,
 * heading, ordinal and kind are compared together. Two further tests pin the cap on the number of
 * chunks and the way the summary picks its text.
 */
#include "brain/artifacts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mossvane {
namespace {

using Kind = ArtifactChunkKind;

struct ChunkRow {
  const char* name;
  std::string body;
  std::vector<ArtifactChunk> chunks;
};

// The two strings sit on either side of the 50-character minimum for prose, and the table test
// asserts their lengths first, so an edit to the wording cannot quietly move the boundary.
const std::string k50 = "Fifty characters of prose make a chunk of its own.";  // 50 characters
const std::string k49 = "Forty-nine characters of prose make no chunk here";   // 49 characters

TEST(ArtifactBodyChunks, Table) {
  ASSERT_EQ(k50.size(), 50u);
  ASSERT_EQ(k49.size(), 49u);
  const std::string code = "int main() { return run_the_whole_deploy_pipeline(); }";
  const std::vector<ChunkRow> rows = {
      {"empty body", "", {{"Deploy", std::nullopt, 0, Kind::Summary}}},
      {"heading then blank line then paragraph",
       "# Title\n\nFirst line\nsecond line\n\nlater",
       {{"Deploy \u2014 First line second line", std::nullopt, 0, Kind::Summary}}},
      {"prose of 50 characters is a chunk, 49 is not",
       "## Keep\n" + k50 + "\n## Drop\n" + k49 + "\n",
       {{"Deploy \u2014 " + k50 + " " + k49, std::nullopt, 0, Kind::Summary},
        {k50, "Keep", 1, Kind::Section}}},
      {"not headings: no space, seven hashes, inside a fence; an indented one is",
       "#word " + k50 + "\n####### seven " + k50 + "\n```\n# in fence " + k50 + "\n```\n  ## Real\n" + k50,
       {{"Deploy \u2014 " + k50, std::nullopt, 0, Kind::Summary},
        {"#word " + k50 + "\n####### seven " + k50, std::nullopt, 1, Kind::Section},
        {"# in fence " + k50, std::nullopt, 2, Kind::Code},
        {k50, "Real", 3, Kind::Section}}},
      {"short code is dropped while the prose stays",
       "## Steps\n" + k50 + "\n```\nshort\n```\n```sh\n" + code + "\n```\n",
       {{"Deploy \u2014 " + k50 + " short " + code, std::nullopt, 0, Kind::Summary},
        {k50, "Steps", 1, Kind::Section},
        {code, "Steps", 2, Kind::Code}}},
      {"a heading-only section yields nothing", "## Empty\n", {{"Deploy", std::nullopt, 0, Kind::Summary}}},
      {"an unterminated fence swallows later headings",
       "## Run\n```\n" + code + "\n## Not a heading\n",
       {{"Deploy \u2014 " + code, std::nullopt, 0, Kind::Summary},
        {code + "\n## Not a heading", "Run", 1, Kind::Code}}},
  };
  // The padded title checks trimming, since each expected summary starts with plain "Deploy".
  for (const ChunkRow& row : rows)
    EXPECT_EQ(artifact_body_chunks("  Deploy ", row.body), row.chunks) << row.name;
}

// The cap of 20 counts the summary. Ordinal 0 is the summary and ordinal n holds "Part n-1", so
// ordinal 19 holds "Part 18" and Parts 19 to 29 are dropped.
TEST(ArtifactBodyChunks, ThirtySectionsGiveTwentyChunks) {
  std::string body;
  for (int i = 0; i < 30; ++i) body += "## Part " + std::to_string(i) + "\n" + k50 + "\n";
  const auto chunks = artifact_body_chunks("Guide", body);
  ASSERT_EQ(chunks.size(), 20u);
  EXPECT_EQ(chunks[0].kind, Kind::Summary);
  EXPECT_EQ(chunks[19].heading, "Part 18");
  EXPECT_EQ(chunks[19].ordinal, 19u);
}

// The summary skips the fence marker itself but takes the line inside it as ordinary text, then
// stops at the blank line, so "after" is left out.
TEST(ArtifactBodyChunks, SummaryWalkDoesNotTrackFences) {
  const auto chunks = artifact_body_chunks("T", "```\ncode line\n```\n\nafter");
  EXPECT_EQ(chunks[0].text, "T \u2014 code line");
}

}  // namespace
}  // namespace mossvane
