// The memory, timeline and briefing tools through the real
// `mossvane-headless tool` program, each call its own process, so what one
// call stores is what the next one reads from disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "program_run.hpp"
#include "temp_dir.hpp"

namespace {
namespace fs = std::filesystem;

using mossvane::ProcessLaunch;
using mossvane::testing::ProgramRun;

class MemoryToolsCli : public ::testing::Test {
 protected:
  ProgramRun tool(const std::string& name, const std::string& json) {
    ProcessLaunch launch;
    launch.program = mossvane::testing::headless_bin();
    launch.args = {"tool", "--workspace", tmp_.path().string(), "--session", "ses-cli", name, json};
    launch.set_env.emplace_back("MOSSVANE_GLOBAL_BRAIN", global_.path().string());
    return mossvane::testing::run_program(launch);
  }

  mossvane::testing::TempDir tmp_;
  mossvane::testing::TempDir global_;
};

TEST_F(MemoryToolsCli, RemembersRecallsPromotesAndLogs) {
  const ProgramRun remembered =
      tool("MemoryRemember", R"({"text": "The release script lives in tools/release.sh", "kind": "fact"})");
  ASSERT_EQ(remembered.status, 0) << remembered.out << remembered.err;
  EXPECT_TRUE(remembered.out.starts_with("ok\nRemembered as fact (id=mem_")) << remembered.out;
  const std::string id = remembered.out.substr(remembered.out.find("mem_"), 40);

  const ProgramRun recalled = tool("MemoryRecall", R"({"query": "release script"})");
  ASSERT_EQ(recalled.status, 0) << recalled.out << recalled.err;
  EXPECT_NE(recalled.out.find("- [fact] The release script lives in tools/release.sh"), std::string::npos)
      << recalled.out;

  // The program registers the briefing tool beside the built-in bodies.
  const ProgramRun briefed = tool("MossvanePrepare", R"({"task": "cut a release with the release script"})");
  ASSERT_EQ(briefed.status, 0) << briefed.out << briefed.err;
  EXPECT_NE(briefed.out.find("The release script lives in tools/release.sh"), std::string::npos)
      << briefed.out;

  const ProgramRun promoted = tool("MemoryPromoteGlobal", R"({"id": ")" + id + R"("})");
  ASSERT_EQ(promoted.status, 0) << promoted.out << promoted.err;
  EXPECT_TRUE(promoted.out.starts_with("ok\nPromoted " + id + " to the GLOBAL brain")) << promoted.out;
  EXPECT_TRUE(fs::exists(global_.path() / ".mossvane" / "brain" / "memories.json"));

  ASSERT_EQ(tool("WikiAppendLog", R"({"entry": "Release 1.2 cut."})").status, 0);
  ASSERT_EQ(tool("WikiAppendLog", R"({"entry": "Release 1.3 cut."})").status, 0);
  const ProgramRun events = tool("ProjectEvents", R"({"limit": 2})");
  ASSERT_EQ(events.status, 0) << events.err;
  const std::size_t newer = events.out.find("Release 1.3 cut.");
  const std::size_t older = events.out.find("Release 1.2 cut.");
  ASSERT_NE(newer, std::string::npos) << events.out;
  ASSERT_NE(older, std::string::npos) << events.out;
  EXPECT_LT(newer, older);
}

}  // namespace
