#include "run/agent_log.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "temp_dir.hpp"

namespace mossvane {
namespace {

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(AgentLog, WritesRedactedLinesPrivately) {
  testing::TempDir dir;
  AgentLog log = open_agent_log(dir.path());
  ASSERT_TRUE(log.path.has_value());
  EXPECT_EQ(*log.path, dir.path() / ".mossvane" / "logs" / "agent.log");
  EXPECT_EQ(log.run_id.size(), 8u);
  append_agent_log(log, "main", "steer", "  use token ghp_abcdefghijklmnopqrstuvwxyz0123456789 now \n");
  const std::string text = read_file(*log.path);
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

}  // namespace
}  // namespace mossvane
