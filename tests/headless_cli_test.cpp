// The headless driver is a real program: run it and read what it prints.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <array>
#include <cstdio>
#include <string>

namespace {
// The driver is run as a child process of a shell, and each test checks what came back: run()
// drains the pipe until it ends, then returns the exit status together with the text.
struct Run {
  int status;
  std::string out;
};
Run run(const std::string& args) {
  // Standard error joins the same pipe, so a message is found whichever stream carried it.
  const std::string cmd = std::string(MOSSVANE_HEADLESS_BIN) + " " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  std::array<char, 4096> buf{};
  while (std::size_t n = fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  int st = pclose(p);
  // A shell that did not exit normally gives -1, a status no test here expects.
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}
}  // namespace

TEST(HeadlessCli, PrintsUsageAndRejectsUnknownCommands) {
  auto help = run("help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: mossvane-headless"), std::string::npos);
  EXPECT_NE(help.out.find("tool --workspace DIR [options] NAME JSON_ARGS"), std::string::npos);

  auto none = run("");
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.out.find("usage:"), std::string::npos);

  auto bad = run("frobnicate");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.out.find("unknown command 'frobnicate'"), std::string::npos);
}
