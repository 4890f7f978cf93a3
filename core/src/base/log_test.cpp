/*
 * Checks the log's line format, its choice between sink and standard error, and how it copes with
 * throwing sinks and concurrent callers. Tests that read lines back install a ScopedLogSink that
 * copies each line into a local vector, because the view it gets points into a buffer local to
 * log_line. The sink is process-wide, so the standard error test depends on earlier scoped sinks
 * having been removed.
 */
#include "base/log.hpp"

#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace mossvane {
namespace {

TEST(Log, PrefixesAreTheConsoleSpellings) {
  const std::vector<std::pair<LogPrefix, std::string>> rows = {
      {LogPrefix::Boot, "[boot] "},
      {LogPrefix::Mossvane, "[mossvane] "},
      {LogPrefix::Editor, "[editor] "},
      {LogPrefix::ProjectCache, "[project-cache] "},
      {LogPrefix::Remote, "[remote] "},
      {LogPrefix::CloudRelay, "[cloud-relay] "},
      {LogPrefix::IdleTrace, "[idle-trace] "},
      {LogPrefix::Session, "[session] "},
  };
  // Declared before the sink that captures it by reference, so it is destroyed after the sink is
  // uninstalled.
  std::vector<std::string> lines;
  ScopedLogSink sink([&](std::string_view line) { lines.emplace_back(line); });
  for (const auto& [prefix, text] : rows) {
    EXPECT_EQ(log_prefix_text(prefix), text);
    log_line(prefix, "hello");
  }
  ASSERT_EQ(lines.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(lines[i], rows[i].second + "hello");
}

TEST(Log, WritesWholeLinesToStderrWithoutASink) {
  ::testing::internal::CaptureStderr();
  logf(LogPrefix::Remote, "listening on {}:{}", "127.0.0.1", 8123);
  log_line(LogPrefix::Boot, "ready");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[remote] listening on 127.0.0.1:8123\n[boot] ready\n");
}

TEST(Log, ScopedSinkRestoresThePreviousOne) {
  std::vector<std::string> outer, inner;
  ScopedLogSink a([&](std::string_view l) { outer.emplace_back(l); });
  {
    // Its destructor reinstalls the outer sink at the closing brace, which is why "two" lands in
    // outer.
    ScopedLogSink b([&](std::string_view l) { inner.emplace_back(l); });
    log_line(LogPrefix::Editor, "one");
  }
  log_line(LogPrefix::Editor, "two");
  EXPECT_EQ(inner, std::vector<std::string>{"[editor] one"});
  EXPECT_EQ(outer, std::vector<std::string>{"[editor] two"});
}

TEST(Log, AThrowingSinkNeverReachesTheCaller) {
  // The catch must be inside log_line: it is noexcept, so an escaping exception would terminate
  // the process.
  ScopedLogSink sink([](std::string_view) { throw std::runtime_error("disk full"); });
  EXPECT_NO_THROW(log_line(LogPrefix::Mossvane, "x"));
  EXPECT_NO_THROW(logf(LogPrefix::Mossvane, "{}", 1));
}

TEST(Log, LinesFromManyThreadsStayWhole) {
  std::vector<std::string> lines;
  ScopedLogSink sink([&](std::string_view line) { lines.emplace_back(line); });  // serialised by the log
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 500; ++i) logf(LogPrefix::ProjectCache, "thread {} line {}", t, i);
    });
  }
  // Joining first makes it sound to read the vector below without the log's lock.
  for (auto& th : threads) th.join();
  ASSERT_EQ(lines.size(), 4000u);
  std::vector<int> next(8, 0);
  for (const auto& l : lines) {
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(l.c_str(), "[project-cache] thread %d line %d", &t, &i), 2) << l;
    ASSERT_EQ(i, next[t]++) << "lines of one thread arrive in order";
  }
}

}  // namespace
}  // namespace mossvane
