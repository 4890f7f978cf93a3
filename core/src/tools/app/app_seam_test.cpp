/*
 * Checks the rules the window tools build on: the seam holds at most one waiting action, coach
 * targets resolve to fixed keys, settings split into an approval list and a direct list, and
 * folder paths compare by what they resolve to. Each test stands alone, with its own seam or
 * temporary folder where it needs one. The loops walk the program's own key lists, so a new entry
 * is checked without editing them.
 */
#include "tools/app/app_seam.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

TEST(AppSeam, ANewerActionReplacesOneNotYetTaken) {
  AppSeam seam;
  EXPECT_EQ(seam.take(), std::nullopt);
  seam.post(app_action::OpenPanel{"files"});
  post_app_action(seam, app_action::StartTour{"connect-model"});
  // `pending()` only looks: the same action is still there for the `take()` that follows.
  EXPECT_EQ(seam.pending(), AppAction(app_action::StartTour{"connect-model"}));
  EXPECT_EQ(seam.take(), AppAction(app_action::StartTour{"connect-model"}));
  EXPECT_EQ(seam.take(), std::nullopt);  // taking empties the slot
}

TEST(AppSeam, CoachTargetsResolveFromKeysAndAliases) {
  struct Row {
    const char* input;
    std::optional<std::string> target;
  };
  // Matching ignores surrounding blanks and letter case and treats an underscore like a hyphen, so
  // `Source_Control` and `  SCM  ` both give `sidebar-source-control`.
  const Row rows[] = {
      {"Source_Control", "sidebar-source-control"},
      {"tour-target-memory", "sidebar-memory"},
      {"  SCM  ", "sidebar-source-control"},
      {"chat-input", "agent-composer"},
      {"account-manager", "account-manager-modal"},
      {"account_manager_row", "profile-account-manager"},
      {"learning-center", "learning-center"},
      {"tour-target-tour-target-memory", std::nullopt},  // only one prefix is removed
      {"profile-button", "profile-button"},
      {"git", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(resolve_coach_target(row.input), row.target) << row.input;
  // A canonical key must resolve to itself, so a resolved target can be passed in again unchanged.
  for (auto key : kCoachTargets) EXPECT_EQ(resolve_coach_target(key), std::string(key));
}

TEST(AppSeam, ApprovalKeysCarryAReasonAndDirectKeysDoNot) {
  for (auto key : kApprovalSettingKeys) EXPECT_TRUE(setting_approval_reason(key).has_value()) << key;
  for (auto key : kDirectSettingKeys) EXPECT_FALSE(setting_approval_reason(key).has_value()) << key;
  EXPECT_FALSE(setting_approval_reason("Sandbox_mode").has_value());  // exact key match
  EXPECT_TRUE(is_approval_setting_key("show_commit_avatars"));
  EXPECT_EQ(app_panel_list_text(),
            "files, search, source-control, editor, memory, skills, agents, missions, settings, projects, "
            "account-manager, learning-center");
}

TEST(AppSeam, PathsAreEquivalentByCanonicalFormAndLetterCaseCounts) {
  testing::TempDir tmp;
  fs::create_directories(tmp.path() / "Proj" / "sub");
  // The link and its folder are spelled differently, so only resolving them on disk can make them
  // equal.
  fs::create_symlink(tmp.path() / "Proj", tmp.path() / "link");
  EXPECT_TRUE(paths_equivalent(tmp.path() / "Proj", tmp.path() / "Proj"));
  EXPECT_TRUE(paths_equivalent(tmp.path() / "Proj", tmp.path() / "link"));
  EXPECT_TRUE(paths_equivalent(tmp.path() / "Proj", tmp.path() / "Proj" / "sub" / ".."));
  // A case-sensitive file system can hold both folders: they are different.
  fs::create_directories(tmp.path() / "proj");
  EXPECT_FALSE(paths_equivalent(tmp.path() / "Proj", tmp.path() / "proj"));
  // Paths that do not exist compare as written.
  EXPECT_TRUE(paths_equivalent("/no/such/a", "/no/such/a"));
  EXPECT_FALSE(paths_equivalent("/no/such/Proj", "/no/such/proj"));
}

}  // namespace
}  // namespace mossvane
