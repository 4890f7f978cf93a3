// The Skills tab's frame logic: whole sizes at their edges, no running
// summary without a running server, the selection rule, the labels from
// the settings, and the lists read from a real workspace on a job.
#include "hub/skills_tab.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "eventually.hpp"
#include "services/panel_jobs_test_support.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

TEST(SkillsTab, WholeSizesSwitchUnitsAtTheirEdges) {
  // The pairs sit on both sides of each unit change: 1023 is the last size in bytes and 1048575
  // the last in KB.
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {{0, "0 B"},        {1023, "1023 B"},
                                                                    {1024, "1 KB"},    {1048575, "1023 KB"},
                                                                    {1048576, "1 MB"}, {5u << 20, "5 MB"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_whole_size(bytes), text) << bytes;
}

TEST(SkillsTab, TheSummaryNeedsARunningServerAndSumsEverySize) {
  SkillsTabState s;
  s.mcp_rows.resize(2);
  // Sizes are present while no row is live, so the missing summary below must come from the row
  // count and not from a zero total.
  s.mcp_memory = {{1, 1000}, {2, 23}};
  EXPECT_FALSE(mcp_running_summary(s));
  s.mcp_rows[1].live = true;
  EXPECT_EQ(mcp_running_summary(s), "1 running \xC2\xB7 1023 B");
  s.mcp_rows[0].live = true;
  // Raises the first size so the sum becomes 1001 + 23 = 1024, the first total written in KB.
  s.mcp_memory[1] = 1001;
  EXPECT_EQ(mcp_running_summary(s), "2 running \xC2\xB7 1 KB");
}

TEST(SkillsTab, APickWinsOtherwiseTheCurrentItemUnlessKept) {
  SkillsTabState s;
  s.selected_id = "old";
  // With `keep` set and nothing picked, the current item must not displace the old selection.
  apply_skills_list_report(s, std::nullopt, std::string("current"), true);
  EXPECT_EQ(s.selected_id, "old");
  // Without `keep` the selection follows the current item even when there is none, so it becomes
  // empty.
  apply_skills_list_report(s, std::nullopt, std::nullopt, false);
  EXPECT_FALSE(s.selected_id);
  apply_skills_list_report(s, std::string("picked"), std::string("current"), false);
  EXPECT_EQ(s.selected_id, "picked");
  EXPECT_EQ(permission_mode_label(PermissionMode::Bypass), "Full access");
  EXPECT_EQ(permission_mode_label(PermissionMode::Plan), "Plan");
  EXPECT_EQ(sandbox_mode_label(SandboxMode::Os), "os");
}

TEST(SkillsTab, TheListsComeFromTheWorkspaceOnAJob) {
  testing::TempDir dir;
  dir.write(".mossvane/skills/deploy/SKILL.md", "---\nname: Deploy\ndescription: Ship it\n---\n# Deploy\n");
  dir.write(".mossvane/mcp.json", R"({"servers":{"everything":{"command":"npx"}}})");
  SkillsTabState s;
  testing::PanelTestJobs<SkillsTabState> jobs;
  bool current = false;
  (void)testing::eventually([&] {
    // The lists are read on a job, so each pass drains into the state first and then asks again
    // whether they are current.
    jobs.drain(s);
    current = ensure_skills_loaded(s, jobs.jobs(), dir.path());
    return current;
  });
  ASSERT_TRUE(current);
  // A fatal check, because the next line indexes the first skill and must not run on an empty
  // list.
  ASSERT_EQ(s.skills.size(), 1u);
  EXPECT_EQ(s.skills[0].name, "Deploy");
}

}  // namespace
}  // namespace mossvane
