/*
 * Runs literal Bash answers through the core's parse and checks what the card makes of them. The
 * parse separates command, stream markers and exit status from the output lines; the card's open
 * state and tail then depend on those lines and that status. A change to the parse can therefore
 * fail these tests without any change to the card.
 */
#include "tool_cards/shell_card.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mossvane {
namespace {

// The command, the "stdout:" marker and the exit line are not output lines, so the parsed result
// has exactly n lines and a failing status.
std::string numbered_output(int n) {
  std::string out = "$ make\nstdout:\n";
  for (int i = 0; i < n; ++i) out += "line " + std::to_string(i) + "\n";
  return out + "exit 2";
}

TEST(ShellCard, ParsesTheToolsLayout) {
  // The brackets around the exit line are removed, and no marker appears among the lines.
  const ShellResult r = parse_shell_result("$ ls\nstdout:\na\nb\n[exit 0]");
  ASSERT_TRUE(r.command);
  EXPECT_EQ(*r.command, "ls");
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[0].text, "a");
  EXPECT_EQ(r.lines[1].text, "b");
  EXPECT_EQ(r.exit_status, "exit 0");
  EXPECT_FALSE(shell_failed(r));
  EXPECT_FALSE(shell_card_starts_open(r));
  EXPECT_EQ(shell_tail_lines(r), (std::vector<std::size_t>{0, 1}));
}

TEST(ShellCard, TheFirstCommandLineWinsAndLaterOnesAreOutput) {
  const ShellResult r = parse_shell_result("$ echo '$ rm -rf /'\nstdout:\n$ rm -rf /\nexit 0\n");
  EXPECT_EQ(*r.command, "echo '$ rm -rf /'");
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_EQ(r.lines[0].text, "$ rm -rf /");
}

TEST(ShellCard, StreamsMarkersAndCarriageReturns) {
  // "stdout:" and "stderr:" switch the stream only when alone on their line, so "stdout: x" is
  // output. The "(no stdout)" line is dropped, and a carriage return goes while indentation stays.
  const ShellResult r = parse_shell_result(
      "$ x\r\n(no stdout)\nstdout: x\nstderr:\n  error: bad\r\nwarn\nstdout:\nok\nexit 1\n");
  EXPECT_EQ(*r.command, "x");
  ASSERT_EQ(r.lines.size(), 4u);
  EXPECT_EQ(r.lines[0].text, "stdout: x");
  EXPECT_FALSE(r.lines[0].from_stderr);
  EXPECT_EQ(r.lines[1].text, "  error: bad");
  EXPECT_TRUE(r.lines[1].from_stderr);
  EXPECT_TRUE(r.lines[2].from_stderr);
  EXPECT_FALSE(r.lines[3].from_stderr);
  EXPECT_EQ(r.lines[3].text, "ok");
}

TEST(ShellCard, ExitStatusDecidesFailure) {
  struct Row {
    const char* text;
    std::optional<std::string_view> status;
    bool failed;
  };
  // Any status without a zero exit code fails, including "exit unknown" and a kill. Without a
  // status nothing fails, even when there is stderr output.
  const Row rows[] = {
      {"exit code 0", "exit code 0", false},
      {"exit 130", "exit 130", true},
      {"[killed after 1000ms]", "killed after 1000ms", true},
      {"[killed: the operator stopped the run.]", "killed: the operator stopped the run.", true},
      {"exit unknown", "exit unknown", true},
      {"[exit 0]", "exit 0", false},
      {"stderr:\nboom", std::nullopt, false},
      {"", std::nullopt, false},
  };
  for (const Row& row : rows) {
    const ShellResult r = parse_shell_result(row.text);
    EXPECT_EQ(r.exit_status, row.status) << row.text;
    EXPECT_EQ(shell_failed(r), row.failed) << row.text;
  }
}

TEST(ShellCard, FailedShortOutputStartsOpenLongOutputClosed) {
  // The limit is inclusive: 20 lines still open the card, 21 do not.
  EXPECT_TRUE(shell_card_starts_open(parse_shell_result(numbered_output(20))));
  EXPECT_FALSE(shell_card_starts_open(parse_shell_result(numbered_output(21))));
}

TEST(ShellCard, TailSkipsBlankLines) {
  // The ten lines are two blanks, "a", three blanks, "b" and three blanks, so the kept indexes are
  // 2 and 6. A line holding one space counts as blank.
  const ShellResult two = parse_shell_result("stdout:\n\n\na\n \n\n\nb\n\n\n\nexit 0");
  EXPECT_EQ(two.lines.size(), 10u);
  EXPECT_EQ(shell_tail_lines(two), (std::vector<std::size_t>{2, 6}));
  const ShellResult blank = parse_shell_result("stdout:\n\n\n\n\n\n\nexit 0");
  EXPECT_EQ(blank.lines.size(), 6u);
  EXPECT_TRUE(shell_tail_lines(blank).empty());
  // The parse's lines are views into the text, which must outlive them.
  const std::string nine = numbered_output(9);
  const ShellResult many = parse_shell_result(nine);
  EXPECT_EQ(shell_tail_lines(many), (std::vector<std::size_t>{5, 6, 7, 8}));
}

}  // namespace
}  // namespace mossvane
