// The headless driver is a real program: run it and read what it prints.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "program_run.hpp"

namespace {
struct Run {
  int status;
  std::string out;  // standard output and error together
};
Run run(std::vector<std::string> args) {
  auto r = mossvane::testing::run_headless(std::move(args));
  return {r.status, r.out + r.err};
}
}  // namespace

TEST(HeadlessCli, PrintsUsageAndRejectsUnknownCommands) {
  auto help = run({"help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: mossvane-headless"), std::string::npos);
  EXPECT_NE(help.out.find("tool --workspace DIR [options] NAME JSON_ARGS"), std::string::npos);

  auto none = run({});
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.out.find("usage:"), std::string::npos);

  auto bad = run({"frobnicate"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.out.find("unknown command 'frobnicate'"), std::string::npos);
}
