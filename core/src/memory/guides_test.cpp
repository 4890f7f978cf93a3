/*
 * Checks the guide lookups first, then the ordering helpers of ordering.hpp. The guide tests write
 * files into a temporary folder, while the ordering tests work on literals alone. Most ordering
 * checks set two criteria against each other, so that they show which one decides.
 */
#include "memory/guides.hpp"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "memory/ordering.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The slug repeats the id, so artifacts with different ids also differ in slug.
Artifact art(const std::string& id, const std::string& title, std::vector<std::string> tags = {}) {
  Artifact a;
  a.id = id;
  a.title = title;
  a.slug = id;
  a.tags = std::move(tags);
  return a;
}

TEST(ProjectGuides, BootstrapArtifact) {
  TempDir dir;
  EXPECT_FALSE(find_setup_bootstrap_artifact(dir.path()).has_value());
  // "a" fails on its small p and "b" has too short a title. Both "c" (by tag) and "d" (by title)
  // match, and the earlier one wins.
  ASSERT_TRUE(save_artifacts(dir.path(), {art("a", "project setup bootstrap"), art("b", "Project setup"),
                                          art("c", "Whatever", {"project-bootstrap"}),
                                          art("d", "Project setup bootstrap v2")})
                  .has_value());
  auto found = find_setup_bootstrap_artifact(dir.path());
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->id, "c");
  // A library that does not parse gives no artifact rather than an error.
  dir.write(".mossvane/brain/artifacts.json", "{broken");
  EXPECT_FALSE(find_setup_bootstrap_artifact(dir.path()).has_value());
}

TEST(ProjectGuides, MarkdownRuleFiles) {
  TempDir dir;
  // One name has an upper-case extension that must match, one a different extension and one none.
  for (const char* name : {"a.md", "b.MDC", "c.txt", "README"}) dir.write(std::string("rules/") + name, "x");
  std::optional<fs::directory_iterator> listing(fs::directory_iterator(dir / "rules"));
  std::vector<std::string> names;
  while (auto p = next_markdown_rule_file(listing)) names.push_back(p->filename().string());
  // Directory order is unspecified, so the names are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.md", "b.MDC"}));
  std::optional<fs::directory_iterator> none;
  EXPECT_FALSE(next_markdown_rule_file(none).has_value());
}

// ---- ordering keys ---------------------------------------------------------

TEST(OrderingKeys, PathDepth) {
  EXPECT_EQ(path_depth("a/b/c"), 3u);
  // Empty segments do not count, which leaves a and b.
  EXPECT_EQ(path_depth("/a//b/"), 2u);
  EXPECT_EQ(path_depth(""), 0u);
  // The shallower path comes first although z sorts after a; the alphabet decides at equal depth.
  EXPECT_TRUE(project_path_before("z.md", "a/b.md"));
  EXPECT_TRUE(project_path_before("a/b.md", "a/c.md"));
}

TEST(OrderingKeys, ProjectDocuments) {
  // The reason outranks the path: docs/README.md is deeper than README.md and still comes first.
  // With equal reasons the path decides.
  EXPECT_LT(project_document_key("docs/README.md", "top-level README"),
            project_document_key("README.md", "component README"));
  EXPECT_LT(project_document_key("docs/a.md", "project documentation"),
            project_document_key("docs/b.md", "project documentation"));
  EXPECT_LT(project_document_key("x/y/z.md", "setup or onboarding instructions"),
            project_document_key("a.md", "project documentation"));
}

// The expected order puts 4.6 ahead of 4.5 whatever the letter case, the plain 4.5 ahead of its
// mini, and the build and composer models ahead of 4.20-beta.
TEST(OrderingKeys, XaiModels) {
  std::vector<std::string> ids = {"grok-3-mini", "grok-4",        "grok-4.20-beta", "grok-code-composer",
                                  "grok-build",  "grok-4.5-mini", "grok-4.5",       "GROK-4.6-FAST"};
  std::sort(ids.begin(), ids.end(), [](const auto& a, const auto& b) { return xai_model_before(a, b); });
  EXPECT_EQ(ids, (std::vector<std::string>{"GROK-4.6-FAST", "grok-4.5", "grok-4.5-mini", "grok-build",
                                           "grok-code-composer", "grok-4.20-beta", "grok-4", "grok-3-mini"}));
  EXPECT_EQ(xai_model_rank("grok-build-2"), 2);
  // Sharing the letters of "grok-build" is not enough: "grok-build-2" ranks 2, this one 6.
  EXPECT_EQ(xai_model_rank("grok-builder"), 6);
  EXPECT_EQ(xai_model_rank("grok-4.3-x"), 5);
}

struct Claim {
  std::string claimed_at;
};
// Carries just the two times the test sets, the creation and an optional claim.
struct Quest {
  std::string created_at;
  std::optional<Claim> claim;
};

TEST(OrderingKeys, MissionsByClaimOrCreation) {
  std::vector<Quest> quests = {Quest{"2025-01-01T00:00:00.000Z", Claim{"2025-03-01T00:00:00.000Z"}},
                               Quest{"2025-02-01T00:00:00.000Z", std::nullopt},
                               Quest{"2025-01-15T00:00:00.000Z", Claim{"2025-02-15T00:00:00.000Z"}}};
  // The greater key goes first, so the newest start leads. The keys are the claims of March 1 and
  // February 15 and the creation of February 1; by creation alone the second quest would lead.
  std::sort(quests.begin(), quests.end(), [](const Quest& a, const Quest& b) {
    return mission_start_order_key(a) > mission_start_order_key(b);
  });
  EXPECT_EQ(quests[0].created_at, "2025-01-01T00:00:00.000Z");
  EXPECT_EQ(quests[1].created_at, "2025-01-15T00:00:00.000Z");
  EXPECT_EQ(quests[2].created_at, "2025-02-01T00:00:00.000Z");
}

TEST(OrderingKeys, MaintenanceJobs) {
  // The pending job goes first despite its later date, so the status weighs more than the time.
  EXPECT_TRUE(maintenance_job_before("pending", "2025-06-01", "succeeded", "2024-06-01"));
  // Likewise an older failed job does not pass a backed-off one.
  EXPECT_FALSE(maintenance_job_before("failed", "2024-01-01", "backedOff", "2025-01-01"));
  EXPECT_TRUE(maintenance_job_before("running", "2025-01-01", "pending", "2025-02-01"));
  // Two finished jobs go by date, the earlier first.
  EXPECT_TRUE(maintenance_job_before("failed", "2024-01-01", "succeeded", "2024-02-01"));
}

TEST(OrderingKeys, McpBindings) {
  const std::map<std::string, std::string> results = {{mcp_binding_key("srv", "tool", "rows"), "[1,2]"}};
  std::map<std::string, std::string> bindings;
  // A name of spaces alone binds nothing.
  mcp_binding_result("srv", "tool", results, bindings, "  ");
  EXPECT_TRUE(bindings.empty());
  // Spaces around the name are trimmed before the lookup. A name without a result, such as
  // "other", is still bound, to an empty text.
  mcp_binding_result("srv", "tool", results, bindings, " rows ");
  mcp_binding_result("srv", "tool", results, bindings, "other");
  EXPECT_EQ(bindings, (std::map<std::string, std::string>{{"rows", "[1,2]"}, {"other", ""}}));
  // The literal is split because a hex escape takes in all hex digits after it: "\x1Fb" would be
  // read as one escape.
  EXPECT_EQ(mcp_binding_key("a", "b", "c"),
            "a\x1F"
            "b\x1F"
            "c");
}

}  // namespace
}  // namespace mossvane
