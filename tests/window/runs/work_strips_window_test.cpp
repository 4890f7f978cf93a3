// The strips above the prompt box in the real window: a repository with
// ten conflicted files shows eight rows in the opened Git changes drawer
// and "2 more in Source Control"; a scripted run starts "gh run watch 42"
// in the background with a fake gh on PATH that keeps watching, and the
// orange strip reads "watching run 42", its popup listing the run's job
// and turning auto-fix on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "scripted_model_server.hpp"
#include "window_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace mossvane::window_tests;

std::vector<std::string> labels(const fs::path& probe) {
  std::vector<std::string> out;
  std::ifstream in(probe);
  for (std::string line; std::getline(in, line);) out.push_back(line.substr(0, line.find('\t')));
  return out;
}

std::size_t count_prefix(const std::vector<std::string>& shown, const std::string& prefix) {
  std::size_t n = 0;
  for (const std::string& l : shown) n += l.starts_with(prefix) ? 1 : 0;
  return n;
}

bool has_matching(const std::vector<std::string>& shown, const std::regex& pattern) {
  for (const std::string& l : shown)
    if (std::regex_match(l, pattern)) return true;
  return false;
}

TEST(WorkStripsWindow, TheDrawerListsTenConflictsAndTheCiStripShowsAWatchedRun) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "git");
  ScriptedModelServer server;
  server.set_models({"scripted"});
  server.push(
      ChatStream()
          .tool_call(0, "call_ci", "Bash", R"({"command":"gh run watch 42","run_in_background":true})")
          .finish("tool_calls")
          .done());
  for (int i = 0; i < 8; ++i) server.push(ChatStream().text("Watching CI run 42.").finish("stop").done());
  WindowFixture window;

  // Ten files changed on both sides of a merge.
  mossvane::testing::GitTestRepo& ws = window.project();
  // What the program writes into the workspace stays out of the status.
  ws.write(".git/info/exclude", ".mossvane/\n.mcp.json\n");
  for (int i = 0; i < 10; ++i) ws.write("f" + std::to_string(i) + ".txt", "base\n");
  ws.commit_all("base");
  ws.git({"checkout", "-q", "-b", "other"});
  for (int i = 0; i < 10; ++i) ws.write("f" + std::to_string(i) + ".txt", "theirs\n");
  ws.commit_all("theirs");
  ws.git({"checkout", "-q", "main"});
  for (int i = 0; i < 10; ++i) ws.write("f" + std::to_string(i) + ".txt", "ours\n");
  ws.commit_all("ours");
  (void)ws.try_git({"merge", "other"});
  window.initialized_project();
  window.connect_model(server);
  // A gh that keeps watching (for two minutes at most) and knows nothing
  // else.
  const fs::path bin = window.folder("bin");
  const fs::path gh = bin / "gh";
  mossvane::testing::write_test_file(
      gh,
      "#!/bin/sh\n"
      "if [ \"$1 $2\" = \"run watch\" ]; then\n"
      "  i=0\n"
      "  while [ $i -lt 120 ]; do echo \"Refreshing run status every 3 seconds.\"; sleep 1; i=$((i+1)); "
      "done\n"
      "  exit 0\n"
      "fi\n"
      "exit 1\n");
  fs::permissions(gh, fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  window.env("PATH", bin.string() + ":" + (path != nullptr ? path : ""));

  ASSERT_NO_FATAL_FAILURE(window.run("work_strips_window_script.sh", {"Watch the CI of this commit"}));
  const std::string& log = window.log();

  const std::vector<std::string> drawer = labels(window.out() / "probe-drawer.txt");
  std::string drawn;
  for (const std::string& l : drawer) drawn += l + "|";
  EXPECT_EQ(count_prefix(drawer, "drawer row:"), 8u) << log;
  EXPECT_EQ(count_prefix(drawer, "drawer group:"), 1u) << log;
  EXPECT_EQ(count_prefix(drawer, "drawer group:Conflicts 10"), 1u) << log;
  EXPECT_EQ(count_prefix(drawer, "drawer letter:! "), 8u) << log;
  EXPECT_TRUE(has_matching(drawer, std::regex(".* 2 more in Source Control"))) << drawn;
  EXPECT_EQ(count_prefix(drawer, "drawer files:10 files"), 1u) << drawn << ws.git({"status", "--porcelain"});

  const std::vector<std::string> strip = labels(window.out() / "probe-strip.txt");
  EXPECT_TRUE(has_matching(strip, std::regex("watching run 42 \xC2\xB7 [0-9.ms]+"))) << log;
  EXPECT_TRUE(has_matching(strip, std::regex("CI"))) << "the strip's label; " << log;

  const std::vector<std::string> popup = labels(window.out() / "probe-popup.txt");
  EXPECT_EQ(count_prefix(popup, "In progress: 1"), 1u) << log;
  EXPECT_TRUE(has_matching(popup, std::regex("run 42 \xC2\xB7 [0-9.ms]+ \xC2\xB7 job [0-9]+"))) << log;
}

}  // namespace
