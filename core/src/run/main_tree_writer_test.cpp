// The checkout's writer between threads: one holder per folder, a second
// waits until the first lets go or its own Stop, and other folders never
// wait.
#include "run/main_tree_writer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace mossvane {
namespace {

using namespace std::chrono_literals;

TEST(MainTreeWriters, OneHolderPerCheckoutAndTheSecondWaitsForItsEnd) {
  MainTreeWriters writers;
  std::atomic<bool> no_stop{false};
  ASSERT_TRUE(writers.claim("/srv/project", "run-1", no_stop));
  // Again for the same run; the same folder however it is spelled.
  EXPECT_TRUE(writers.claim("/srv/project/", "run-1", no_stop));
  EXPECT_EQ(writers.holder("/srv/./project"), "run-1");
  EXPECT_TRUE(writers.holds_any("run-1"));
  // A worktree of its own is another checkout.
  EXPECT_TRUE(writers.claim("/srv/project-wt", "run-2", no_stop));

  std::string waited_for;
  std::atomic<bool> claimed{false};
  std::thread second([&] {
    claimed = writers.claim(
        "/srv/project", "run-3", no_stop, [&](const std::string& other) { waited_for = other; }, 5ms);
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(claimed.load());
  // Only the holder lets go.
  writers.release("/srv/project", "run-3");
  EXPECT_EQ(writers.holder("/srv/project"), "run-1");
  writers.release("/srv/project", "run-1");
  second.join();
  EXPECT_TRUE(claimed.load());
  EXPECT_EQ(waited_for, "run-1");
  EXPECT_EQ(writers.holder("/srv/project"), "run-3");
  EXPECT_FALSE(writers.holds_any("run-1"));
}

TEST(MainTreeWriters, AStopGivesUpTheWait) {
  MainTreeWriters writers;
  std::atomic<bool> no_stop{false};
  ASSERT_TRUE(writers.claim("/srv/project", "run-1", no_stop));
  std::atomic<bool> stop{false};
  std::atomic<bool> done{false};
  bool claimed = true;
  std::thread second([&] {
    claimed = writers.claim("/srv/project", "run-2", stop, {}, 5ms);
    done = true;
  });
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(done.load());
  stop = true;
  second.join();
  EXPECT_FALSE(claimed);
  EXPECT_EQ(writers.holder("/srv/project"), "run-1");
}

TEST(MainTreeWriters, WhichToolsClaimTheCheckout) {
  for (const char* name : {"Write", "Edit", "MultiEdit", "ApplyPatch", "EditSymbol", "Bash", "Restore", "Verify",
                           "Delegate", "mcp__fs__write_file", "mcp__github__create_issue",
                           "mcp__a__fetch_and_update", "mcp__a__ping", "mcp__a", "ext__lint__fix"})
    EXPECT_TRUE(tool_claims_main_tree(name)) << name;
  for (const char* name : {"Read", "Grep", "Glob", "AskUser", "MemoryRecall", "WebFetch", "MissionTodos",
                           "mcp__fs__read_file", "mcp__github__list_issues", "mcp__a__status"})
    EXPECT_FALSE(tool_claims_main_tree(name)) << name;
}

}  // namespace
}  // namespace mossvane
