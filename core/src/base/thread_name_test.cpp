/*
 * Checks the short name form as a pure function, then the names on real threads. The thread tests
 * set and read names inside the new thread, because a name belongs to the thread that set it, and
 * copy them out to locals that are compared after the join.
 */
#include "base/thread_name.hpp"

#include <pthread.h>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/utf8.hpp"

namespace mossvane {
namespace {

// Asks the OS itself rather than the thread-local copy. The buffer is larger than the 16 bytes
// Linux needs, since a shorter one would make the call fail.
std::string os_name_of_self() {
  char buf[64] = {};
  pthread_getname_np(pthread_self(), buf, sizeof buf);
  return buf;
}

TEST(ThreadName, ShortFormCutsOnACharacterBoundary) {
  struct Row {
    std::string full, os;
  };
  // The last row passes an explicit length of 10, as building from the literal alone would stop at
  // its NUL and test nothing.
  const std::vector<Row> rows = {
      {"", ""},
      {"mossvane-boot", "mossvane-boot"},
      {"exactly-15-byte", "exactly-15-byte"},
      {"mossvane-project-cache", "mossvane-projec"},
      // 14 ASCII bytes then a 2-byte character: the character does not fit.
      {"abcdefghijklmn\xC3\xA9z", "abcdefghijklmn"},
      // 13 ASCII bytes then a 4-byte character.
      {"abcdefghijklm\xF0\x9F\x98\x80", "abcdefghijklm"},
      {std::string("nul\0inside", 10), "nul"},
  };
  for (const auto& r : rows) {
    const std::string got = os_thread_name(r.full);
    EXPECT_EQ(got, r.os);
    EXPECT_LE(got.size(), kOsThreadNameMax);
    EXPECT_TRUE(utf8_is_valid(got));
  }
}

TEST(ThreadName, KeepsTheFullNameAndGivesTheOsTheShortOne) {
  std::string full, os;
  std::thread t([&] {
    set_current_thread_name("remote-push-worker-\xC3\xA9t\xC3\xA9");
    full = current_thread_name();
    os = os_name_of_self();
  });
  // The join must come before the comparisons, since the thread writes both strings.
  t.join();
  EXPECT_EQ(full, "remote-push-worker-\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(os, "remote-push-wor");
}

TEST(ThreadName, EachThreadHasItsOwn) {
  std::string a, b;
  std::thread ta([&] {
    set_current_thread_name("alpha");
    std::this_thread::yield();
    a = current_thread_name();
  });
  std::thread tb([&] {
    set_current_thread_name("beta");
    b = current_thread_name();
  });
  ta.join();
  tb.join();
  EXPECT_EQ(a, "alpha");
  EXPECT_EQ(b, "beta");
  // Starts non-empty so that the final check proves the new thread really wrote an empty name.
  std::string unnamed = "x";
  std::thread([&] { unnamed = current_thread_name(); }).join();
  EXPECT_EQ(unnamed, "");
}

}  // namespace
}  // namespace mossvane
