/*
 * Checks the verdict and the collected fields of verification answers, from complete logs to a
 * line with nothing recognisable.
 */
#include "tool_cards/verify_card.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mossvane {
namespace {

TEST(VerifyCard, Verdicts) {
  struct Row {
    const char* text;
    std::string_view word;
    bool failed;
  };
  // Without a pass marker, a zero exit gives only "completed". A FAILED line outweighs "exit 0",
  // and a kill fails without any exit code.
  const Row rows[] = {
      {"$ make check\n==> build\n==> test\n==> lint\nwarning: slow test\nexit 0", "completed", false},
      {"$ make check\n==> test\nall PASSED\nexit 0", "passed", false},
      {"$ cargo test\n[exit 101]", "failed", true},
      {"test a FAILED\nexit 0", "failed", true},
      {"Not executed: gate registered for later", "registered", false},
      {"nothing recognisable", "completed", false},
      {"[killed after 5000ms]", "failed", true},
  };
  for (const Row& row : rows) {
    const VerificationParse v = parse_verification(row.text);
    EXPECT_EQ(verification_status_word(v), row.word) << row.text;
    EXPECT_EQ(verification_failed(v), row.failed) << row.text;
  }
}

TEST(VerifyCard, Fields) {
  // Two command lines show that the last one wins. The "\r" is removed from the first line, and
  // the final newline adds no ninth line.
  const VerificationParse v = parse_verification(
      "Running verification for mission m1\r\n$ first\n$ make check\n==> build   (2.1s)\n==> test\n"
      "warning: slow\nWarning: flaky\n[exit 0]\n");
  EXPECT_EQ(v.command, "make check");
  EXPECT_EQ(v.headline, "Running verification for mission m1");
  ASSERT_EQ(v.steps.size(), 2u);
  // The stored step still holds its duration; only the shown form cuts it.
  EXPECT_EQ(verification_step_shown(v.steps[0]), "build");
  EXPECT_EQ(v.warnings.size(), 2u);
  EXPECT_EQ(v.exit, "exit 0");
  EXPECT_EQ(v.lines.size(), 8u);
  EXPECT_EQ(v.lines[0], "Running verification for mission m1");
}

}  // namespace
}  // namespace mossvane
