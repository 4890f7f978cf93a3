/*
 * Exercises atomic file writing, retried reading, copying and setting aside of bad files, mostly
 * against real files in temporary folders. Many tests pass an options struct holding a FailingOps
 * pointer and a SleepRecorder callback; the code under test calls back into both, and the test
 * then compares the recorded attempts, modes and delays with the expected ones and looks at what
 * is left in the folder. FailingOps either returns a chosen errno or forwards to the real
 * operation, so injected failures and genuine disk effects mix in one run. The final pair of tests
 * belongs together: the first starts this same program again under another user id, and the second
 * does the checks in that child.
 */
#include "store/fs_atomic.hpp"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <numeric>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/uuid.hpp"
#include "file_contents.hpp"
#include "store_retry_schedule.hpp"
#include "temp_dir.hpp"

// POSIX leaves the declaration of this variable to the program. run_child reads it to hand the
// current environment on to the child.
extern char** environ;

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testing::TempDir;

using testing::kFullRetrySchedule;

// Takes the place of real sleeping, so a retry test finishes without waiting and can compare the
// exact delays asked for.
struct SleepRecorder {
  std::vector<milliseconds> sleeps;
  // The callback captures this, so the recorder must stay in place and outlive the options that
  // hold the callback.
  Sleeper sleeper() {
    return [this](milliseconds d) { sleeps.push_back(d); };
  }
  // The full schedule adds up as 2+4+8+16+32 = 62, plus six delays of 64 = 384, giving 446.
  long long total_ms() const {
    long long t = 0;
    for (auto d : sleeps) t += d.count();
    return t;
  }
};

// Directory iteration has no defined order, so the names are sorted before they are compared. Dot
// files are included, which means a leftover hidden temporary file would show up too.
std::vector<std::string> list_names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

using testing::file_contents;

// Real system calls, except the ones a test chooses to fail.
class FailingOps : public FileOps {
 public:
  // Only these four operations can be made to fail. The others always reach the real
  // implementation, some of them after being recorded.
  enum class Call { kOpen, kWrite, kRename, kRead };
  // Fails `call` with `err` on the given 1-based attempts (all when empty).
  void fail(Call call, int err, std::vector<int> on_attempts = {}) { failures_[call] = {err, on_attempts}; }

  // Holds the path of every open attempt, including those that are then made to fail, so its size
  // doubles as the attempt counter.
  std::vector<fs::path> opened;
  std::vector<mode_t> open_modes;
  std::vector<mode_t> set_modes;
  int reads = 0, renames = 0, writes = 0, syncs = 0, dir_syncs = 0;

  // Recording comes first: after the push, opened.size() is the 1-based number of this attempt,
  // which is what injected() matches against.
  Result<int> open_exclusive(const fs::path& path, mode_t mode) override {
    opened.push_back(path);
    open_modes.push_back(mode);
    if (auto e = injected(Call::kOpen, static_cast<int>(opened.size()))) return *e;
    return real().open_exclusive(path, mode);
  }
  // The counter advances once per call, not once per write attempt. When content is handed over in
  // parts, attempt 2 therefore means the second part of the same file.
  Status write_all(int fd, std::string_view bytes) override {
    ++writes;
    if (auto e = injected(Call::kWrite, writes)) return *e;
    return real().write_all(fd, bytes);
  }
  // Recorded so a test can tell an explicit mode change from the mode passed at creation.
  Status set_mode(int fd, mode_t mode) override {
    set_modes.push_back(mode);
    return real().set_mode(fd, mode);
  }
  Status sync(int fd) override {
    ++syncs;
    return real().sync(fd);
  }
  // Kept in call order, so a test can check that the ranges join up without gaps or overlaps.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> writebacks;  // offset, length
  void start_writeback(int fd, std::uint64_t offset, std::uint64_t length) override {
    writebacks.emplace_back(offset, length);
    real().start_writeback(fd, offset, length);
  }
  Status close(int fd) override { return real().close(fd); }
  Status rename(const fs::path& from, const fs::path& to) override {
    ++renames;
    if (auto e = injected(Call::kRename, renames)) return *e;
    return real().rename(from, to);
  }
  Status unlink(const fs::path& path) override { return real().unlink(path); }
  Status sync_dir(const fs::path& dir) override {
    ++dir_syncs;
    return real().sync_dir(dir);
  }
  Status create_directories(const fs::path& dir) override { return real().create_directories(dir); }
  Result<mode_t> file_mode(const fs::path& path) override { return real().file_mode(path); }
  Result<std::string> read_file(const fs::path& path) override {
    ++reads;
    if (auto e = injected(Call::kRead, reads)) return *e;
    return real().read_file(path);
  }

 private:
  static FileOps& real() { return real_file_ops(); }
  // An empty optional means "carry on with the real call". With failures set for attempts {1, 2},
  // attempts 1 and 2 yield the error and attempt 3 is not found in the list, so it goes through.
  std::optional<Error> injected(Call call, int attempt) const {
    auto it = failures_.find(call);
    if (it == failures_.end()) return std::nullopt;
    const auto& [err, attempts] = it->second;
    // The emptiness test must come first: an empty list stands for all attempts, while a search in
    // it would find nothing and never fail.
    if (!attempts.empty() && std::find(attempts.begin(), attempts.end(), attempt) == attempts.end()) {
      return std::nullopt;
    }
    return errno_error(err);
  }
  // One entry per operation, so a second fail() for the same operation replaces the first instead
  // of adding to it.
  std::map<Call, std::pair<int, std::vector<int>>> failures_;
};

TEST(RetryBackoff, DoublesFromTwoAndCapsAtSixtyFour) {
  std::vector<milliseconds> got;
  // Retries are numbered from 1, and twelve attempts have eleven gaps between them, hence the
  // range 1 to 11.
  for (int retry = 1; retry <= 11; ++retry) got.push_back(retry_backoff(retry));
  EXPECT_EQ(got, kFullRetrySchedule);
}

struct TempNameRow {
  std::string target;
  TempNameStyle style;
  std::string expected;  // "U" stands for the UUID
};

TEST(AtomicTempPath, NamesTheSiblingAfterTheTarget) {
  const std::vector<TempNameRow> rows = {
      {"quests.json", TempNameStyle::kSibling, "quests.json.U.tmp"},
      {"dir/notes", TempNameStyle::kSibling, "dir/notes.U.tmp"},
      {"/abs/settings", TempNameStyle::kSibling, "/abs/settings.U.tmp"},
      {"b/.gitignore", TempNameStyle::kSibling, "b/.gitignore.U.tmp"},
      {"a.tar.gz", TempNameStyle::kSibling, "a.tar.gz.U.tmp"},
      {"trailing.", TempNameStyle::kSibling, "trailing..U.tmp"},
      {"caf\xc3\xa9.t\xc3\xa9xt", TempNameStyle::kSibling, "caf\xc3\xa9.t\xc3\xa9xt.U.tmp"},
      // An extension that is not UTF-8 is dropped from the temporary name.
      {"d/name.\xff\xfe", TempNameStyle::kSibling, "d/name.U.tmp"},
      {"d/x.json", TempNameStyle::kHiddenSibling, "d/.x.json.U.tmp"},
  };
  for (const auto& row : rows) {
    // Passing the literal "U" as the unique part makes the result predictable, so whole paths can
    // be compared.
    auto got = atomic_temp_path(row.target, "U", row.style);
    ASSERT_TRUE(got.has_value()) << row.target;
    EXPECT_EQ(got->string(), row.expected) << row.target;
  }
  // None of these ends in a usable file name, so there is nothing to build a sibling name from.
  // All four must give the same error, the empty path included.
  for (const std::string bad : {"dir/", "..", "a/.", ""}) {
    auto got = atomic_temp_path(bad, "U");
    ASSERT_FALSE(got.has_value()) << bad;
    EXPECT_TRUE(got.error().code == std::errc::is_a_directory) << bad;
  }
}

TEST(WriteFileAtomic, WritesReplacesAndLeavesOnlyTheTarget) {
  TempDir dir;
  const fs::path target = dir / "quests.json";
  ASSERT_TRUE(write_file_atomic(target, "first"));
  EXPECT_EQ(file_contents(target), "first");
  ASSERT_TRUE(write_via_temp_rename(target, "second, longer"));
  EXPECT_EQ(file_contents(target), "second, longer");
  // Replacing content with nothing must leave an empty file, not remove it, which is why existence
  // is checked separately below.
  ASSERT_TRUE(write_file_atomic(target, ""));
  EXPECT_EQ(file_contents(target), "");
  EXPECT_TRUE(fs::exists(target));
  // The length is given because the literal contains a zero byte; without it the string would stop
  // after "a". The 0xFF byte shows that writing, unlike reading text, does not insist on UTF-8.
  std::string binary("a\0b\xff", 4);
  ASSERT_TRUE(write_file_atomic(dir / "settings", binary));
  EXPECT_EQ(file_contents(dir / "settings"), binary);
  EXPECT_EQ(list_names(dir.path()), (std::vector<std::string>{"quests.json", "settings"}));
}

TEST(WriteFileAtomic, MissingFolderFailsAtOnceWithoutLeftovers) {
  TempDir dir;
  SleepRecorder rec;
  FailingOps ops;
  AtomicWriteOptions opts;
  opts.sleeper = rec.sleeper();
  opts.ops = &ops;
  Status st = write_file_atomic_with(dir / "missing" / "x.json", "data", opts);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().code == std::errc::no_such_file_or_directory) << st.error().text();
  // The raw errno category has to survive, not just an equivalent portable code.
  EXPECT_EQ(st.error().code.category(), std::system_category());
  // One open and no sleeps: a missing folder is not something waiting would cure, so it must not
  // enter the retry loop.
  EXPECT_EQ(ops.opened.size(), 1u);
  EXPECT_TRUE(rec.sleeps.empty());
  // The empty listing also proves that the missing folder was not created as a side effect.
  EXPECT_TRUE(list_names(dir.path()).empty());

  // The same options are reused with one switch changed, and two missing levels are asked for, so
  // creating only the last folder would not be enough.
  opts.create_parents = true;
  ASSERT_TRUE(write_file_atomic_with(dir / "missing" / "deeper" / "x.json", "data", opts));
  EXPECT_EQ(file_contents(dir / "missing" / "deeper" / "x.json"), "data");
}

// One failure scenario and its expected outcome. attempts_option counts the first try as well, so
// a row always expects one sleep fewer than its attempts: three attempts give the delays 2 and 4.
struct DeniedRow {
  std::string name;
  FailingOps::Call call;
  int err;
  std::vector<int> failing_attempts;  // empty: every attempt
  int attempts_option;
  // Expectations.
  bool succeeds;
  std::size_t attempts;
  std::vector<milliseconds> sleeps;
};

TEST(WriteFileAtomic, RetriesOnlyPermissionDenied) {
  const std::vector<DeniedRow> rows = {
      {"create denied every time", FailingOps::Call::kOpen, EACCES, {}, 12, false, 12, kFullRetrySchedule},
      {"rename denied every time", FailingOps::Call::kRename, EACCES, {}, 12, false, 12, kFullRetrySchedule},
      {"write not permitted every time",
       FailingOps::Call::kWrite,
       EPERM,
       {},
       12,
       false,
       12,
       kFullRetrySchedule},
      {"rename denied once", FailingOps::Call::kRename, EACCES, {1}, 12, true, 2, {milliseconds(2)}},
      {"create denied twice",
       FailingOps::Call::kOpen,
       EPERM,
       {1, 2},
       12,
       true,
       3,
       {milliseconds(2), milliseconds(4)}},
      {"cross-device rename", FailingOps::Call::kRename, EXDEV, {}, 12, false, 1, {}},
      {"disk full", FailingOps::Call::kWrite, ENOSPC, {}, 12, false, 1, {}},
      {"three attempts asked",
       FailingOps::Call::kOpen,
       EACCES,
       {},
       3,
       false,
       3,
       {milliseconds(2), milliseconds(4)}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const fs::path target = dir / "memories.json";
    // Existing content is needed to show that a failed write leaves the old file readable and
    // unchanged.
    dir.write("memories.json", "old content");
    FailingOps ops;
    ops.fail(row.call, row.err, row.failing_attempts);
    SleepRecorder rec;
    AtomicWriteOptions opts;
    opts.sleeper = rec.sleeper();
    opts.ops = &ops;
    opts.attempts = row.attempts_option;

    Status st = write_file_atomic_with(target, "new content", opts);

    EXPECT_EQ(st.has_value(), row.succeeds);
    if (!row.succeeds) {
      // The caller must get the errno of the failed operation itself, not one from the cleanup or
      // a general "gave up" error.
      EXPECT_EQ(st.error().code, std::error_code(row.err, std::system_category()));
      EXPECT_EQ(is_permission_denied(st.error()), row.err == EACCES || row.err == EPERM);
    }
    // Counting opens works for write and rename failures too, because a retry starts over from
    // creating the temporary file rather than repeating only the failed step.
    EXPECT_EQ(ops.opened.size(), row.attempts);
    EXPECT_EQ(rec.sleeps, row.sleeps);
    // One temporary name for every attempt of the call.
    for (const auto& p : ops.opened) EXPECT_EQ(p, ops.opened.front());
    const std::string tmp_name = ops.opened.front().filename().string();
    EXPECT_THAT(tmp_name, ::testing::StartsWith("memories.json."));
    EXPECT_THAT(tmp_name, ::testing::EndsWith(".tmp"));
    // "memories.json." is 14 characters long, and the text form of a UUID takes the next 36.
    EXPECT_TRUE(looks_like_uuid(tmp_name.substr(14, 36))) << tmp_name;
    // Holds for failing rows as well: whichever step failed, the temporary file has to be gone
    // when the call returns.
    EXPECT_EQ(list_names(dir.path()), std::vector<std::string>{"memories.json"});
    EXPECT_EQ(file_contents(target), row.succeeds ? "new content" : "old content");
  }
}

TEST(WriteFileAtomic, EveryAttemptDeniedSleeps446Milliseconds) {
  TempDir dir;
  FailingOps ops;
  ops.fail(FailingOps::Call::kOpen, EACCES);
  SleepRecorder rec;
  // attempts is left at its default here, so this pins the default of 12 along with the total
  // delay.
  AtomicWriteOptions opts;
  opts.sleeper = rec.sleeper();
  opts.ops = &ops;
  Status st = write_file_atomic_with(dir / "x", "y", opts);
  ASSERT_FALSE(st);
  EXPECT_TRUE(is_permission_denied(st.error()));
  EXPECT_EQ(ops.opened.size(), 12u);
  EXPECT_EQ(rec.sleeps.size(), 11u);
  EXPECT_EQ(rec.total_ms(), 446);
}

// The umask can only be read by setting it, so it is cleared for a moment and put back. It belongs
// to the whole process: a file created by another thread in between would get unmasked
// permissions, so call this only while nothing else creates files.
mode_t current_umask() {
  const mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

// The mask drops the file type but keeps the setuid, setgid and sticky bits along with the
// permissions, so a setuid bit that survived a rewrite would be noticed.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(WriteFileAtomic, ModeOptions) {
  TempDir dir;
  // Default: 0666 before the umask, whatever the old file's mode was.
  const fs::path plain = dir / "plain.json";
  dir.write("plain.json", "x");
  ::chmod(plain.c_str(), 0640);
  ASSERT_TRUE(write_file_atomic(plain, "y"));
  // With a umask of 022 this expects 0644, so the old 0640 has clearly not been carried over.
  EXPECT_EQ(mode_of(plain), 0666 & ~current_umask());

  // Keep mode: created private, then given the old mode.
  const fs::path kept = dir / "kept.sh";
  dir.write("kept.sh", "#!/bin/sh\n");
  ::chmod(kept.c_str(), 04755);
  FailingOps ops;
  AtomicWriteOptions opts;
  opts.ops = &ops;
  opts.keep_mode = true;
  ASSERT_TRUE(write_file_atomic_with(kept, "#!/bin/sh\necho\n", opts));
  // Creating with 0600 keeps other users from opening the new content before the final mode is
  // set.
  EXPECT_EQ(ops.open_modes, std::vector<mode_t>{0600});
  // The old mode was 04755, and only the 0755 part is restored: new content must not inherit the
  // setuid bit.
  EXPECT_EQ(ops.set_modes, std::vector<mode_t>{0755});
  EXPECT_EQ(mode_of(kept), 0755u);

  // Keep mode on a new file: the default mode.
  ASSERT_TRUE(write_file_atomic_with(dir / "new.txt", "n", opts));
  EXPECT_EQ(mode_of(dir / "new.txt"), 0666 & ~current_umask());

  // Private wins over keep mode.
  dir.write("secret.json", "s");
  ::chmod((dir / "secret.json").c_str(), 0644);
  opts.private_file = true;
  // keep_mode is still on from above, so the old 0644 would come back if it took precedence.
  ASSERT_TRUE(write_file_atomic_with(dir / "secret.json", "t", opts));
  EXPECT_EQ(mode_of(dir / "secret.json"), 0600u);
}

TEST(WriteFileAtomic, FsyncAndHiddenTemporaryName) {
  TempDir dir;
  FailingOps ops;
  AtomicWriteOptions opts;
  opts.ops = &ops;
  opts.fsync = true;
  opts.temp_name = TempNameStyle::kHiddenSibling;
  ASSERT_TRUE(write_file_atomic_with(dir / "main.cpp", "int main() {}\n", opts));
  // One sync covers the file's data and one the folder. Syncing the folder is what makes the
  // rename itself last through a crash.
  EXPECT_EQ(ops.syncs, 1);
  EXPECT_EQ(ops.dir_syncs, 1);
  EXPECT_THAT(ops.opened.front().filename().string(), ::testing::StartsWith(".main.cpp."));
  EXPECT_EQ(file_contents(dir / "main.cpp"), "int main() {}\n");
  EXPECT_EQ(list_names(dir.path()), std::vector<std::string>{"main.cpp"});
}

TEST(WriteFileAtomic, ALargeDurableWriteGoesToTheDiskPartByPartAndArrivesWhole) {
  TempDir dir;
  // The extra 17 bytes keep the size off any round block boundary, so a short tail has to be
  // handled as well.
  std::string big(10 * 1024 * 1024 + 17, '\0');
  // The pattern shifts from one 4096-byte block to the next: byte 0 is 'a', byte 1 is 'h' and byte
  // 4096 is 'v'. Neighbouring blocks that were swapped or repeated would therefore break the
  // comparison.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  FailingOps ops;
  AtomicWriteOptions opts;
  opts.ops = &ops;
  opts.fsync = true;
  ASSERT_TRUE(write_file_atomic_with(dir / "session.json", big, opts));
  EXPECT_EQ(file_contents(dir / "session.json"), big);
  // Every byte was handed over once, in order, in more than one part.
  ASSERT_GT(ops.writebacks.size(), 1u);
  // next is the offset where the following part has to begin. Starting at 0 and ending at
  // big.size(), it rules out a gap, an overlap and a missing tail.
  std::uint64_t next = 0;
  for (const auto& [offset, length] : ops.writebacks) {
    EXPECT_EQ(offset, next);
    next = offset + length;
  }
  EXPECT_EQ(next, big.size());
  // Starting writeback early does not replace the final sync, and the sync is not repeated for
  // each part.
  EXPECT_EQ(ops.syncs, 1);

  // A part that fails to write leaves the old file as it was and nothing else.
  FailingOps failing;
  // Failing the second write means that one part is already in the temporary file, the case where
  // a half-written file could be left behind.
  failing.fail(FailingOps::Call::kWrite, ENOSPC, {2});
  opts.ops = &failing;
  // Same length as the old content and different only in the first byte, 'x' instead of 'a', so a
  // size check could not tell the two apart.
  const std::string changed = "x" + big.substr(1);
  const Status st = write_file_atomic_with(dir / "session.json", changed, opts);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().code, std::errc::no_space_on_device);
  EXPECT_EQ(file_contents(dir / "session.json"), big);
  EXPECT_EQ(list_names(dir.path()), std::vector<std::string>{"session.json"});

  // Without a flush there is nothing to hurry along.
  FailingOps plain;
  opts.ops = &plain;
  opts.fsync = false;
  ASSERT_TRUE(write_file_atomic_with(dir / "session.json", changed, opts));
  EXPECT_EQ(file_contents(dir / "session.json"), changed);
  EXPECT_TRUE(plain.writebacks.empty());
}

// A writer thread keeps replacing the file while this thread reads it. A read may see either
// content but never a mixture or a shortened one.
TEST(WriteFileAtomic, ConcurrentReadersSeeWholeContents) {
  TempDir dir;
  const fs::path target = dir / "roster.json";
  // The two contents differ in both letter and length, so a torn read cannot equal either of them.
  const std::string a(256 * 1024, 'a');
  const std::string b(200 * 1024, 'b');
  ASSERT_TRUE(write_file_atomic(target, a));
  std::atomic<bool> done{false};
  std::atomic<int> failed_writes{0};
  std::thread writer([&] {
    for (int i = 0; i < 100; ++i) {
      // Odd rounds write a and even rounds write b. The file starts out as a, so already the first
      // round changes it. Failures are counted here and checked after the join.
      if (!write_file_atomic(target, i % 2 ? a : b)) ++failed_writes;
    }
    done = true;
  });
  int reads = 0;
  // Reading before testing the flag guarantees at least one read even if the writer finishes
  // first, which the final check on reads relies on.
  do {
    auto text = read_text_with_retry(target);
    if (!text.has_value()) {
      ADD_FAILURE() << text.error().text();
      // Leaves the loop rather than the test, because the writer must still be joined: destroying
      // a joinable std::thread ends the program.
      break;
    }
    if (*text != a && *text != b) {
      ADD_FAILURE() << "mixed read of " << text->size() << " bytes";
      break;
    }
    ++reads;
  } while (!done);
  writer.join();
  EXPECT_EQ(failed_writes, 0);
  EXPECT_GT(reads, 0);
}

// setup prepares the failing case in a fresh folder and returns the path to read.
struct ReadFailRow {
  std::string name;
  std::function<fs::path(TempDir&)> setup;
  std::errc expected;
};

TEST(ReadTextWithRetry, FailuresOtherThanPermissionDeniedReturnAtOnce) {
  const std::vector<ReadFailRow> rows = {
      {"missing file", [](TempDir& d) { return d / "missing.json"; }, std::errc::no_such_file_or_directory},
      {"folder",
       [](TempDir& d) {
         fs::create_directory(d / "folder");
         return d / "folder";
       },
       std::errc::is_a_directory},
      {"invalid byte",
       [](TempDir& d) {
         // The byte 0xFF does not occur anywhere in valid UTF-8.
         d.write("f", "ok \xff");
         return d / "f";
       },
       std::errc::illegal_byte_sequence},
      {"overlong slash",
       [](TempDir& d) {
         // These two bytes spell '/' (0x2F) in a longer form than needed. UTF-8 allows only the
         // shortest form, so a decoder must not accept it as a slash.
         d.write("f", "\xc0\xaf");
         return d / "f";
       },
       std::errc::illegal_byte_sequence},
      {"surrogate",
       [](TempDir& d) {
         // Would decode to U+D800, a surrogate, which UTF-8 may not encode.
         d.write("f", "\xed\xa0\x80");
         return d / "f";
       },
       std::errc::illegal_byte_sequence},
      {"above U+10FFFF",
       [](TempDir& d) {
         // Would decode to U+110000, the first value past the end of Unicode.
         d.write("f", "\xf4\x90\x80\x80");
         return d / "f";
       },
       std::errc::illegal_byte_sequence},
      {"truncated sequence",
       [](TempDir& d) {
         // The euro sign takes three bytes, E2 82 AC; the file ends after two of them, so the
         // check has to notice input running out inside a character.
         d.write("f", "euro \xe2\x82");
         return d / "f";
       },
       std::errc::illegal_byte_sequence},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const fs::path p = row.setup(dir);
    SleepRecorder rec;
    FailingOps ops;
    ReadRetryOptions opts;
    opts.sleeper = rec.sleeper();
    opts.ops = &ops;
    auto got = read_text_with_retry(p, opts);
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().code == row.expected) << got.error().text();
    if (row.expected == std::errc::illegal_byte_sequence) {
      EXPECT_THAT(got.error().text(), ::testing::HasSubstr("invalid UTF-8"));
    }
    // Bad content is as final as a missing file: reading it again would give the same bytes, so
    // there is one read and no delay.
    EXPECT_EQ(ops.reads, 1);
    EXPECT_TRUE(rec.sleeps.empty());
  }
}

TEST(ReadTextWithRetry, ReadsUtf8AndRetriesPermissionDenied) {
  TempDir dir;
  // Contains characters of two, three and four bytes next to plain ASCII, so each UTF-8 length is
  // accepted at least once.
  const std::string text = "h\xc3\xa9llo \xe2\x82\xac \xf0\x9d\x84\x9e\n";
  dir.write("notes.md", text);
  EXPECT_EQ(read_text_with_retry(dir / "notes.md").value(), text);
  // An empty file is valid text and must not be taken for a failed read.
  dir.write("empty", "");
  EXPECT_EQ(read_text_with_retry(dir / "empty").value(), "");

  {
    FailingOps ops;
    // The first two reads are denied and the third reaches the real file, so exactly the delays 2
    // and 4 are expected.
    ops.fail(FailingOps::Call::kRead, EACCES, {1, 2});
    SleepRecorder rec;
    auto got = read_text_with_retry(dir / "notes.md", {kRetryAttempts, rec.sleeper(), &ops});
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, text);
    EXPECT_EQ(ops.reads, 3);
    EXPECT_EQ(rec.sleeps, (std::vector<milliseconds>{milliseconds(2), milliseconds(4)}));
  }
  {
    FailingOps ops;
    // No attempt list, so the denial never ends and the read gives up after its twelfth try.
    ops.fail(FailingOps::Call::kRead, EPERM);
    SleepRecorder rec;
    auto got = read_text_with_retry(dir / "notes.md", {kRetryAttempts, rec.sleeper(), &ops});
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(is_permission_denied(got.error()));
    EXPECT_EQ(ops.reads, 12);
    EXPECT_EQ(rec.sleeps, kFullRetrySchedule);
    EXPECT_EQ(rec.total_ms(), 446);
  }
}

TEST(IsPermissionDenied, MatchesAccessAndPermissionErrorsOnly) {
  // Covers errors built from an errno and from a portable std::errc, since both must be
  // recognised. The errors marked false are ones the retry loops must hand back at once.
  const std::vector<std::pair<Error, bool>> rows = {
      {errno_error(EACCES), true},
      {errno_error(EPERM), true},
      {make_error(std::errc::permission_denied), true},
      {errno_error(ENOENT), false},
      {errno_error(EWOULDBLOCK), false},
      {errno_error(EROFS), false},
      {make_error(std::errc::illegal_byte_sequence, "invalid UTF-8"), false},
  };
  for (const auto& [err, expected] : rows) EXPECT_EQ(is_permission_denied(err), expected) << err.text();
}

TEST(CopyFileTo, CopiesTruncatesAndRefusesItself) {
  TempDir dir;
  dir.write("src.json", "backup body");
  dir.write("dst.json", "a much longer older content that must go");
  auto n = copy_file_to(dir / "src.json", dir / "dst.json");
  ASSERT_TRUE(n.has_value()) << n.error().text();
  // "backup body" is 11 bytes. The old destination was longer, so the content check below would
  // show any tail that was not cut off.
  EXPECT_EQ(*n, 11u);
  EXPECT_EQ(file_contents(dir / "dst.json"), "backup body");

  auto fresh = copy_file_to(dir / "src.json", dir / "new.json");
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(file_contents(dir / "new.json"), "backup body");

  const std::string big(300000, 'z');
  dir.write("big", big);
  EXPECT_EQ(copy_file_to(dir / "big", dir / "big.copy").value(), big.size());
  EXPECT_EQ(file_contents(dir / "big.copy"), big);

  // The same file under another name must not be emptied.
  fs::create_symlink(dir / "src.json", dir / "link.json");
  fs::create_hard_link(dir / "src.json", dir / "hard.json");
  // The path itself, a symbolic link and a hard link all lead to one file, so comparing path text
  // is not enough. The match must be found before the destination is truncated, or the source
  // would lose its content.
  for (const char* same : {"src.json", "link.json", "hard.json"}) {
    auto self = copy_file_to(dir / "src.json", dir / same);
    ASSERT_FALSE(self.has_value()) << same;
    EXPECT_TRUE(self.error().code == std::errc::invalid_argument);
    EXPECT_EQ(file_contents(dir / "src.json"), "backup body");
  }

  auto missing = copy_file_to(dir / "nope", dir / "out");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().code == std::errc::no_such_file_or_directory);
  // The source has to be checked before the destination is created, otherwise a failed copy would
  // leave an empty file.
  EXPECT_FALSE(fs::exists(dir / "out"));
  fs::create_directory(dir / "folder");
  EXPECT_TRUE(copy_file_to(dir / "folder", dir / "out").error().code == std::errc::is_a_directory);
  // A pipe nobody writes to is refused at once and creates nothing.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  // Opening a pipe for reading normally blocks until a writer appears, so a copy that did not
  // refuse it first would hang this test.
  auto pipe = copy_file_to(dir / "pipe", dir / "out");
  ASSERT_FALSE(pipe.has_value());
  EXPECT_TRUE(pipe.error().code == std::errc::invalid_argument) << pipe.error().text();
  EXPECT_FALSE(fs::exists(dir / "out"));
}

// The result has two layers: the outer one tells whether reading worked, the inner one whether the
// file exists. A missing file is a success holding no text.
TEST(ReadTextIfPresent, MissingIsNoneOtherFailuresAreErrors) {
  TempDir dir;
  dir.write("here.json", "[1]");
  auto here = read_text_if_present(dir / "here.json");
  ASSERT_TRUE(here.has_value()) << here.error().text();
  EXPECT_EQ(here->value_or("none"), "[1]");

  auto missing = read_text_if_present(dir / "missing.json");
  ASSERT_TRUE(missing.has_value()) << missing.error().text();
  EXPECT_FALSE(missing->has_value());

  fs::create_directory(dir / "folder");
  // The single byte E9 is "é" in Latin-1, but in UTF-8 it starts a three-byte character that never
  // gets its other two bytes.
  dir.write("latin1.json", "caf\xe9");
  for (const char* name : {"folder", "latin1.json"}) {
    EXPECT_FALSE(read_text_if_present(dir / name).has_value()) << name;
  }
}

TEST(SetAsideAsBad, TakesTheFirstFreeNameAndNeverReplacesAnOlderCopy) {
  TempDir dir;
  // Setting the file aside moves it away, so each round writes store.json anew while the earlier
  // copies still occupy their names.
  for (const char* content : {"first", "second", "third"}) {
    dir.write("store.json", content);
    auto aside = set_aside_as_bad(dir / "store.json");
    ASSERT_TRUE(aside.has_value()) << aside.error().text();
    EXPECT_EQ(file_contents(*aside), content);
  }
  EXPECT_FALSE(fs::exists(dir / "store.json"));
  EXPECT_EQ(file_contents(dir / "store.json.bad"), "first");
  EXPECT_EQ(file_contents(dir / "store.json.bad.1"), "second");
  EXPECT_EQ(file_contents(dir / "store.json.bad.2"), "third");

  // A dangling link holds its name too.
  fs::create_symlink(dir / "nowhere", dir / "links.json.bad");
  dir.write("links.json", "x");
  // A check that follows links would report this name as free because the link's target does not
  // exist. The link itself has to count, so the next suffix is used.
  EXPECT_EQ(set_aside_as_bad(dir / "links.json").value(), dir / "links.json.bad.1");

  auto missing = set_aside_as_bad(dir / "missing.json");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().is(std::errc::no_such_file_or_directory));
  // The text must name the intended destination as well, so that the message shows which move
  // failed.
  EXPECT_THAT(missing.error().text(), ::testing::HasSubstr("missing.json.bad"));
}

// Runs `argv` with extra environment entries; returns the exit status.
int run_child(const std::vector<std::string>& args, const std::vector<std::string>& extra_env) {
  // The pointers borrow from args and env_store, which must stay alive and unchanged until the
  // spawn call has returned. args needs at least one entry, the program to run.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env_store(extra_env);
  std::vector<char*> envp;
  // The child gets the whole current environment first, then the extra entries, each in NAME=value
  // form.
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid;
  // Returns an error number directly instead of setting errno. A failed start is reported as -1,
  // which no normal exit status can equal.
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  // A signal can interrupt the wait before the child has ended; only that case is tried again.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal has no exit status, so it also counts as -1 and cannot pass for
  // success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Carries the prepared folder to the child and also marks the process as that child: without it
// the second test skips itself.
constexpr const char* kOtherUserDirVar = "MOSSVANE_FS_ATOMIC_OTHER_USER_DIR";

// Real permission-denied failures need a user that permission bits stop;
// the test re-runs this program under the "nobody" ids for that part.
TEST(FsAtomicPermissionDenied, RealFailuresRetryAsAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to another user";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  fs::create_directory(dir / "locked");
  ::chmod((dir / "locked").c_str(), 0755);
  // The file lies in a folder owned by root with mode 0755, so the other user can look inside but
  // cannot create the temporary file there.
  dir.write("locked/target.json", "owned by root");
  dir.write("secret.txt", "private");
  ::chmod((dir / "secret.txt").c_str(), 0600);
  // On Linux this link leads to the running executable, so the child is this very program, however
  // it was started.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  // The program must be reachable by the other user.
  if (run_child({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/test",
                 "-x", self},
                {}) != 0) {
    GTEST_SKIP() << "test program not executable by another user";
  }
  // The DISABLED_ prefix keeps the child test out of normal runs, so the extra flag is needed to
  // run it. The filter spells out the test's full name and must change along with it.
  const int rc = run_child(
      {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", self,
       "--gtest_also_run_disabled_tests", "--gtest_filter=FsAtomicPermissionDenied.DISABLED_AsOtherUser"},
      {std::string(kOtherUserDirVar) + "=" + dir.path().string()});
  EXPECT_EQ(rc, 0);
  // Checked by the parent, which as root can read everything: the denied writes changed nothing
  // and left no temporary file.
  EXPECT_EQ(dir.read("locked/target.json"), "owned by root");
  EXPECT_EQ(list_names(dir / "locked"), std::vector<std::string>{"target.json"});
}

// Runs only inside the test above, as the "nobody" user.
TEST(FsAtomicPermissionDenied, DISABLED_AsOtherUser) {
  const char* dir_text = std::getenv(kOtherUserDirVar);
  if (!dir_text) GTEST_SKIP() << "runs only as the child of RealFailuresRetryAsAnotherUser";
  const fs::path dir = dir_text;
  // Root ignores permission bits, so without a real change of user none of the denials below would
  // happen.
  ASSERT_NE(::geteuid(), 0u);

  SleepRecorder write_rec;
  AtomicWriteOptions opts;
  // Only the sleeping is replaced; no failures are injected here, so the denials come from the
  // system itself.
  opts.sleeper = write_rec.sleeper();
  Status st = write_file_atomic_with(dir / "locked" / "target.json", "overwritten", opts);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().code == std::errc::permission_denied) << st.error().text();
  // Creating the temporary file in the locked folder is denied on each try, so real errors must
  // produce the same delays as the injected ones above.
  EXPECT_EQ(write_rec.sleeps, kFullRetrySchedule);

  SleepRecorder read_rec;
  // The file has mode 0600 and belongs to root, so opening it for reading is denied each time.
  auto got = read_text_with_retry(dir / "secret.txt", {kRetryAttempts, read_rec.sleeper(), nullptr});
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(is_permission_denied(got.error()));
  EXPECT_EQ(read_rec.sleeps, kFullRetrySchedule);
}

}  // namespace
}  // namespace mossvane
