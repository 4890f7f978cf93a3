/*
 * Runs app_action_origin over a table of calls in which the first two rows yield an origin and
 * each later row takes away one condition (prompt, folder, key or action kind), so a failing row
 * shows which condition no longer counts.
 */
#include "remote/app_action.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

namespace fs = std::filesystem;

app_action::OpenProject open_with(std::optional<std::string> prompt) {
  app_action::OpenProject open;
  open.path = "/home/op/other";
  open.prompt = std::move(prompt);
  return open;
}

TEST(AppActionOrigin, OnlyWorkForAnotherProjectFromAKeyedConversationHasOne) {
  const std::optional<fs::path> session_root = fs::path("/home/op/proj");
  const std::optional<fs::path> work_root = fs::path("/home/op/proj/.mossvane/worktrees/m1");
  const std::optional<fs::path> none;
  struct Row {
    const char* name;
    AppAction action;
    std::optional<fs::path> session_root;
    std::optional<fs::path> work_root;
    std::string key;
    std::optional<AppActionOrigin> origin;
  };
  // The first row passes both roots and expects /home/op/proj, so the session root wins; the
  // second shows the work root used as it stands, not cut back to its project.
  const std::vector<Row> rows = {
      {"work for another project", open_with("fix the build"), session_root, work_root, "k-1",
       AppActionOrigin{"/home/op/proj", "k-1", "/home/op/other"}},
      {"the work root when there is no session root", open_with("go"), none, work_root, "k-1",
       AppActionOrigin{*work_root, "k-1", "/home/op/other"}},
      {"a blank prompt", open_with(" \n "), session_root, work_root, "k-1", std::nullopt},
      {"no prompt", open_with(std::nullopt), session_root, work_root, "k-1", std::nullopt},
      {"no folder", open_with("go"), none, none, "k-1", std::nullopt},
      {"no conversation key", open_with("go"), session_root, work_root, "", std::nullopt},
      {"another action", AppAction(app_action::Quit{}), session_root, work_root, "k-1", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Both sides are optionals: two empty ones are equal, and two present ones are compared member
    // by member.
    EXPECT_EQ(app_action_origin(row.action, row.session_root, row.work_root, row.key), row.origin);
  }
}

}  // namespace
}  // namespace mossvane
