/*
 * Checks how an unlock sentence is cut into named tool groups, including parts that give no group.
 */
#include "tool_cards/unlock_card.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

TEST(UnlockCard, Groups) {
  // The intro before the colon and the joining "and" are no part of a name, and the line break
  // inside the campaigns list is trimmed away.
  const std::vector<UnlockedToolGroup> g = parse_unlocked_tools(
      "Deferred tools unlocked for this run: mission management (MissionScan, MissionClaim), campaigns "
      "(CampaignStart,\n   CampaignStatus), empty (), (Orphan) and MCP admin (McpAdd, McpRemove).");
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[0].name, "mission management");
  EXPECT_EQ(g[0].tools, (std::vector<std::string_view>{"MissionScan", "MissionClaim"}));
  EXPECT_EQ(g[1].name, "campaigns");
  EXPECT_EQ(g[1].tools, (std::vector<std::string_view>{"CampaignStart", "CampaignStatus"}));
  EXPECT_EQ(g[2].name, "MCP admin");
  EXPECT_TRUE(parse_unlocked_tools("All deferred tools are already unlocked.").empty());
  // Parentheses do not nest.
  const std::vector<UnlockedToolGroup> n = parse_unlocked_tools("a (b (c) d) e (f)");
  // The first group closes at the ")" after "c", so the scan resumes at " d) e (f)".
  ASSERT_EQ(n.size(), 2u);
  EXPECT_EQ(n[0].tools, (std::vector<std::string_view>{"b (c"}));
  EXPECT_EQ(n[1].name, "d) e");
}

}  // namespace
}  // namespace mossvane
