// The brief brings the skill statistics in step with the skill folders
// before it ranks skills.
#include <gtest/gtest.h>

#include "brain/skill_stats.hpp"
#include "prompt/brief.hpp"
#include "temp_dir.hpp"

namespace mossvane::prompt {
namespace {

TEST(BriefSkillStats, ANewSkillFolderGetsAFreshStatBeforeTheBriefRanks) {
  testing::TempDir dir;
  dir.write(".mossvane/skills/release-notes/SKILL.md",
            "---\nname: Release Notes\ndescription: Write the release notes\n---\nSteps.\n");
  const ProjectBrief brief =
      prepare_brief(dir.path(), "write the release notes", "release notes", std::nullopt);
  ASSERT_EQ(brief.skills.size(), 1u);
  EXPECT_EQ(brief.skills[0].name, "Release Notes");
  const std::vector<SkillStat> stats = load_skill_stats(dir.path());
  ASSERT_EQ(stats.size(), 1u);
  EXPECT_EQ(stats[0].slug, "release-notes");
  EXPECT_EQ(stats[0].description, "Write the release notes");
  EXPECT_EQ(stats[0].level, 1u);
  EXPECT_EQ(stats[0].usage_count, 0u);
}

}  // namespace
}  // namespace mossvane::prompt
