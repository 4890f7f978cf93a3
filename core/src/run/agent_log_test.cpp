#include "run/agent_log.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "file_contents.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

using testing::file_contents;

TEST(AgentLog, WritesRedactedLinesPrivately) {
  testing::TempDir dir;
  AgentLog log = open_agent_log(dir.path());
  ASSERT_TRUE(log.path.has_value());
  EXPECT_EQ(*log.path, dir.path() / ".mossvane" / "logs" / "agent.log");
  EXPECT_EQ(log.run_id.size(), 8u);
  append_agent_log(log, "main", "steer", "  use token ghp_abcdefghijklmnopqrstuvwxyz0123456789 now \n");
  const std::string text = file_contents(*log.path);
  EXPECT_EQ(text.find("ghp_abcdefghij"), std::string::npos) << text;
  EXPECT_NE(text.find("[REDACTED]"), std::string::npos);
  static const std::regex kLine(
      R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \[run [0-9a-f]{8}\] \+\d+ms main steer use token .* now\n$)");
  EXPECT_TRUE(std::regex_match(text, kLine)) << text;

  struct stat st {};
  ASSERT_EQ(::stat(log.path->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(log.path->parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(AgentLog, RotatesOnlyAboveTheLimit) {
  testing::TempDir dir;
  const auto path = agent_log_path(dir.path());
  std::filesystem::create_directories(path.parent_path());
  {
    std::ofstream out(path);
    out << std::string(kAgentLogRotateBytes, 'x');
  }
  (void)open_agent_log(dir.path());
  EXPECT_TRUE(std::filesystem::exists(path));  // exactly the limit stays
  {
    std::ofstream out(path, std::ios::app);
    out << "y";
  }
  (void)open_agent_log(dir.path());
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(std::filesystem::file_size(path.string() + ".1"), kAgentLogRotateBytes + 1);
}

// A repository can ship ".mossvane" or ".mossvane/logs" as a link to any
// folder of the operator: the log must neither write there nor change that
// folder's mode.
TEST(AgentLog, RefusesALinkedStateOrLogsFolder) {
  for (const char* linked : {".mossvane", ".mossvane/logs"}) {
    testing::TempDir dir;
    const auto elsewhere = dir.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    ASSERT_EQ(::chmod(elsewhere.c_str(), 0755), 0);
    const auto project = dir.path() / "project";
    std::filesystem::create_directories((project / linked).parent_path());
    std::filesystem::create_directory_symlink(elsewhere, project / linked);

    AgentLog log = open_agent_log(project);
    EXPECT_FALSE(log.path.has_value()) << linked;
    append_agent_log(log, "main", "steer", "conversation text");
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere)) << linked;
    struct stat st {};
    ASSERT_EQ(::stat(elsewhere.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u) << linked;
  }
}

TEST(AgentLog, NarrowsAnOlderLogAndFolder) {
  testing::TempDir dir;
  const auto path = agent_log_path(dir.path());
  std::filesystem::create_directories(path.parent_path());
  { std::ofstream(path) << "older line\n"; }
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(path.parent_path().c_str(), 0755), 0);
  ASSERT_TRUE(open_agent_log(dir.path()).path.has_value());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(path.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace mossvane
