/*
 * Runs the checkpoint store against real folders and checks what lands on disk as well as what its
 * functions return. Each fixture test gets its own root, which usually serves as workspace and
 * state root at once; tests that need a second place make another temporary folder. Several tests
 * save through the API, then write the index or swap a blob by hand, and check that reading,
 * restoring and pruning still hold to the rules. The last two tests form a pair: one starts this
 * same binary again as a second process, and the files "ready" and "go" line up their saves in one
 * shared folder.
 */
#include "tools/edit/checkpoints.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/process.hpp"
#include "file_contents.hpp"
#include "file_mode.hpp"
#include "temp_dir.hpp"
#include "tools/context.hpp"

namespace mossvane {
namespace {

using testing::file_contents;

namespace fs = std::filesystem;
using std::chrono::nanoseconds;
using std::chrono::system_clock;

// The cast drops whatever the clock cannot hold, so the nine-digit expectations need a system
// clock that ticks in nanoseconds; a microsecond clock would turn 123456789 into 123456000.
system_clock::time_point at_nanos(long long secs, long long nanos) {
  return system_clock::time_point(
      std::chrono::duration_cast<system_clock::duration>(std::chrono::seconds(secs) + nanoseconds(nanos)));
}

using testing::permission_bits;

// The test framework builds a new fixture object for each test, so sequence numbers start at 1
// every time and no test sees another's index.
class Checkpoints : public ::testing::Test {
 protected:
  // The canonical path contains no symbolic links, so the links met below this root are the ones a
  // test creates itself.
  void SetUp() override { root_ = fs::canonical(tmp_.path()); }
  // Gives the path without creating it; a test that writes the index by hand has to make the
  // folders first.
  fs::path dir(const std::string& session) { return checkpoint_dir(root_, session); }

  testing::TempDir tmp_;
  fs::path root_;
};

TEST(CheckpointNames, FolderPerSession) {
  struct Row {
    std::string session;
    std::string folder;
  };
  // Replacement goes by character, not by byte: the two-byte é gives one underscore. Blank means
  // white space of any script, as the row with U+3000 shows, but a name that merely starts with a
  // space is not trimmed. "../.." turns into five underscores, so a session id cannot climb out of
  // the store.
  for (const auto& row : std::vector<Row>{{"abc-123", "abc-123"},
                                          {"my chat/2", "my_chat_2"},
                                          {"", "_local"},
                                          {" \t\xE3\x80\x80", "_local"},
                                          {" a", "_a"},
                                          {"\xC3\xA9t\xC3\xA9", "_t_"},
                                          {"../..", "_____"}}) {
    EXPECT_EQ(checkpoint_dir("/w", row.session), fs::path("/w/.mossvane/checkpoints") / row.folder)
        << row.session;
  }
}

TEST(CheckpointNames, TimeTextUsesTheFewestFractionDigits) {
  const long long secs = 1741064767;  // 2025-03-04T05:06:07Z
  EXPECT_EQ(checkpoint_time_text(at_nanos(secs, 0)), "2025-03-04T05:06:07+00:00");
  // The fraction grows in steps of three digits, so 120 ms prints as ".120" and not ".12".
  EXPECT_EQ(checkpoint_time_text(at_nanos(secs, 120000000)), "2025-03-04T05:06:07.120+00:00");
  EXPECT_EQ(checkpoint_time_text(at_nanos(secs, 123456000)), "2025-03-04T05:06:07.123456+00:00");
  EXPECT_EQ(checkpoint_time_text(at_nanos(secs, 123456789)), "2025-03-04T05:06:07.123456789+00:00");
}

TEST_F(Checkpoints, FirstSaveWritesBlobAndIndexLine) {
  // A fixed save time lets the whole index line be compared byte for byte below.
  auto seq =
      save_checkpoint_at(root_, "abc-123", "src/main.rs", "fn main() {}\n", at_nanos(1741064767, 123456789));
  ASSERT_TRUE(seq.has_value()) << seq.error().text();
  EXPECT_EQ(*seq, 1u);
  const fs::path d = root_ / ".mossvane/checkpoints/abc-123";
  EXPECT_EQ(file_contents(d / "1.snap"), "fn main() {}\n");
  // Comparing the raw text pins the key order, the absence of spaces and the closing line break,
  // none of which a parsed comparison would notice.
  EXPECT_EQ(file_contents(d / "index.jsonl"),
            "{\"seq\":1,\"path\":\"src/"
            "main.rs\",\"at\":\"2025-03-04T05:06:07.123456789+00:00\",\"blob\":\"1.snap\"}\n");
  // Saved copies can hold secrets: private folders and files.
  EXPECT_EQ(permission_bits(d), 0700u);
  // The folder that holds all conversations must be private too, since its entries reveal the
  // session names.
  EXPECT_EQ(permission_bits(d.parent_path()), 0700u);
  EXPECT_EQ(permission_bits(d / "1.snap"), 0600u);
  EXPECT_EQ(permission_bits(d / "index.jsonl"), 0600u);

  auto entries = read_checkpoint_index(root_, "abc-123");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path, "src/main.rs");
  EXPECT_EQ(entries[0].at, "2025-03-04T05:06:07.123456789+00:00");
  // The line stores the bare name "1.snap"; the reader joins it with the checkpoint folder.
  EXPECT_EQ(entries[0].blob, dir("abc-123") / "1.snap");
  EXPECT_EQ(entries[0].seq, 1u);
}

TEST_F(Checkpoints, PruningKeepsTheNewestTwoHundred) {
  // One save more than the 200 kept, so exactly one entry, number 1, has to go.
  for (int i = 1; i <= 201; ++i) {
    auto seq = save_checkpoint(root_, "s", "f.txt", "v" + std::to_string(i));
    ASSERT_TRUE(seq.has_value());
    ASSERT_EQ(*seq, static_cast<std::uint64_t>(i));
  }
  auto entries = read_checkpoint_index(root_, "s");
  ASSERT_EQ(entries.size(), 200u);
  EXPECT_EQ(entries.front().seq, 2u);
  EXPECT_EQ(entries.back().seq, 201u);
  // Pruning removes the blob together with its line; otherwise old copies would pile up unseen.
  EXPECT_FALSE(fs::exists(dir("s") / "1.snap"));
  EXPECT_EQ(file_contents(dir("s") / "2.snap"), "v2");
  EXPECT_EQ(lowest_checkpoint_seq(root_, "s"), 2u);
  EXPECT_EQ(latest_checkpoint_seq(root_, "s"), 201u);
  auto next = save_checkpoint(root_, "s", "f.txt", "v202");
  ASSERT_TRUE(next.has_value());
  // The next number comes from the highest one in the index, not from the count of lines: 200
  // lines are left here, yet the answer is 202. A count would hand out 201 a second time.
  EXPECT_EQ(*next, 202u);
  EXPECT_EQ(read_checkpoint_index(root_, "s").front().seq, 3u);
}

TEST_F(Checkpoints, ReadersSkipLinesTheyCannotParse) {
  fs::create_directories(dir("s"));
  // The first three lines fail on `seq` (negative, fractional, a string), the fourth lacks `blob`,
  // and two more are not JSON at all. The last two are good despite a numeric `at`, a CR before
  // the line break and a missing final line break. They stand in the order 4, 3 so that file order
  // and number order differ.
  std::ofstream(dir("s") / "index.jsonl") << "{\"seq\":-1,\"path\":\"a\",\"blob\":\"x.snap\"}\n"
                                          << "{\"seq\":1.5,\"path\":\"a\",\"blob\":\"1.snap\"}\n"
                                          << "{\"seq\":\"9\",\"path\":\"a\",\"blob\":\"9.snap\"}\n"
                                          << "{\"seq\":900,\"path\":\"a\"}\n"
                                          << "not json\n"
                                          << "\n"
                                          << "{\"seq\":4,\"path\":\"b.txt\",\"at\":7,\"blob\":\"4.snap\"}\r\n"
                                          << "{\"seq\":3,\"path\":\"c.txt\",\"blob\":\"3.snap\"}";
  auto entries = read_checkpoint_index(root_, "s");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].seq, 4u);
  // A value of the wrong type in `at` costs just the time, not the entry.
  EXPECT_EQ(entries[0].at, "");
  EXPECT_EQ(entries[1].path, "c.txt");
  // Highest and lowest are found by comparing numbers: the last line of the file holds 3, yet the
  // latest is 4.
  EXPECT_EQ(latest_checkpoint_seq(root_, "s"), 4u);
  EXPECT_EQ(lowest_checkpoint_seq(root_, "s"), 3u);
  EXPECT_EQ(latest_checkpoint_seq(root_, "none"), 0u);

  // Invisible lines do not count for the next number; a last line without
  // a line break is not glued to the new one.
  auto seq = save_checkpoint(root_, "s", "d.txt", "d");
  ASSERT_TRUE(seq.has_value());
  // The skipped line with 900 has no say, so the highest usable number is 4 and the next is 5.
  EXPECT_EQ(*seq, 5u);
  auto after = read_checkpoint_index(root_, "s");
  ASSERT_EQ(after.size(), 3u);
  // Entry 3 still parses after the append, which shows that the new line began on a line of its
  // own.
  EXPECT_EQ(after[1].seq, 3u);
  EXPECT_EQ(after[2].seq, 5u);
}

TEST_F(Checkpoints, AnIndexThatCannotBeReadIsNotReplaced) {
  // A folder under the index's name makes the index present but unreadable. Readers take that as
  // empty, but a save must not: it would start again at 1 and replace an index that may still list
  // older copies.
  fs::create_directories(dir("s") / "index.jsonl");
  auto seq = save_checkpoint(root_, "s", "a.txt", "a");
  EXPECT_FALSE(seq.has_value());
  EXPECT_TRUE(fs::is_directory(dir("s") / "index.jsonl"));
  // The failed save leaves no blob behind that no index line would ever name.
  EXPECT_FALSE(fs::exists(dir("s") / "1.snap"));
}

TEST_F(Checkpoints, AStoreReachedThroughALinkIsRefused) {
  testing::TempDir elsewhere;
  fs::create_directories(root_ / ".mossvane");
  // The link takes the place of the whole store folder, so following it would put private copies
  // into a folder elsewhere.
  fs::create_directory_symlink(elsewhere.path(), root_ / ".mossvane/checkpoints");
  EXPECT_FALSE(save_checkpoint(root_, "s", "a.txt", "a").has_value());
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST_F(Checkpoints, RestoreSavesTheCurrentTextFirst) {
  tmp_.write("f.txt", "v0");
  for (int i = 1; i <= 5; ++i)
    ASSERT_TRUE(save_checkpoint(root_, "s", "f.txt", "v" + std::to_string(i)).has_value());
  tmp_.write("f.txt", "now");

  // The first root is the workspace written to and the second the state root holding the
  // checkpoints; here they are the same folder.
  auto restored = restore_checkpoint(root_, root_, "s", 5);
  ASSERT_TRUE(restored.has_value()) << restored.error().text();
  EXPECT_EQ(*restored, "Restored f.txt from checkpoint #5.");
  EXPECT_EQ(tmp_.read("f.txt"), "v5");
  auto entries = read_checkpoint_index(root_, "s");
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries.back().seq, 6u);
  EXPECT_EQ(entries.back().path, "f.txt");
  // The text that the restore replaced became checkpoint 6, so a restore can itself be undone.
  EXPECT_EQ(*read_checkpoint_blob(root_, "s", entries.back()), "now");

  auto missing = restore_checkpoint(root_, root_, "s", 9);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text(), "no checkpoint #9");
}

TEST_F(Checkpoints, RestoreRecreatesFoldersAndKeepsBinaryBytes) {
  // The length is given because the literal contains a zero byte; without it the string would end
  // after eight bytes.
  const std::string binary("\x89PNG\r\n\x1a\n\x00\xff\xfe", 11);
  ASSERT_TRUE(save_checkpoint(root_, "s", "img/logo.png", binary).has_value());
  // The folder "img" never existed in the workspace, so the restore has to create it, and there is
  // no current file to checkpoint first.
  auto restored = restore_checkpoint(root_, root_, "s", 1);
  ASSERT_TRUE(restored.has_value()) << restored.error().text();
  EXPECT_EQ(file_contents(root_ / "img/logo.png"), binary);
}

TEST_F(Checkpoints, RestoreStaysInsideTheWorkspace) {
  testing::TempDir outside;
  const fs::path victim = fs::canonical(outside.path()) / "victim.txt";
  // Saving accepts any path text as it stands. Confinement is the job of the restore, which is why
  // both saves succeed and both restores are refused.
  ASSERT_TRUE(save_checkpoint(root_, "s", victim.string(), "pwned").has_value());
  ASSERT_TRUE(save_checkpoint(root_, "s", "../escape.txt", "pwned").has_value());
  auto absolute = restore_checkpoint(root_, root_, "s", 1);
  ASSERT_FALSE(absolute.has_value());
  // Searching backwards from position 0 can match at the very start alone, so this is a prefix
  // test.
  EXPECT_EQ(absolute.error().text().rfind("Refused: ", 0), 0u) << absolute.error().text();
  EXPECT_FALSE(fs::exists(victim));
  auto climbing = restore_checkpoint(root_, root_, "s", 2);
  ASSERT_FALSE(climbing.has_value());
  EXPECT_EQ(climbing.error().text().rfind("Refused: ", 0), 0u);
  EXPECT_FALSE(fs::exists(root_.parent_path() / "escape.txt"));
}

TEST_F(Checkpoints, OnlyTheEntrysOwnBlobIsRead) {
  testing::TempDir outside;
  std::ofstream(outside.path() / "secret") << "secret";
  ASSERT_TRUE(save_checkpoint(root_, "s", "a.txt", "one").has_value());
  ASSERT_TRUE(save_checkpoint(root_, "s", "b.txt", "two").has_value());
  // Hand-edited lines naming another blob, or one outside the folder.
  std::ofstream(dir("s") / "index.jsonl", std::ios::app)
      << "{\"seq\":3,\"path\":\"c.txt\",\"blob\":\"1.snap\"}\n"
      << "{\"seq\":4,\"path\":\"d.txt\",\"blob\":\"" << (outside.path() / "secret").string() << "\"}\n"
      << "{\"seq\":5,\"path\":\"e.txt\",\"blob\":\"../../../../secret\"}\n";
  // Entry 3 names a real blob that belongs to entry 1, entry 4 an absolute path, which replaces
  // the folder when the two are joined, and entry 5 a path that climbs out. Each must fail because
  // the name is not "{seq}.snap" directly in the folder.
  for (std::uint64_t seq : {3u, 4u, 5u}) {
    auto restored = restore_checkpoint(root_, root_, "s", seq);
    EXPECT_FALSE(restored.has_value()) << seq;
  }
  EXPECT_FALSE(fs::exists(root_ / "c.txt"));
  EXPECT_FALSE(fs::exists(root_ / "d.txt"));
  EXPECT_FALSE(fs::exists(root_ / "e.txt"));

  // A blob replaced by a link is not followed.
  fs::remove(dir("s") / "2.snap");
  // The link carries the expected name "2.snap", so the name check alone would accept it; the
  // refusal must come from not following links.
  fs::create_symlink(outside.path() / "secret", dir("s") / "2.snap");
  EXPECT_FALSE(restore_checkpoint(root_, root_, "s", 2).has_value());
  EXPECT_FALSE(fs::exists(root_ / "b.txt"));

  // Pruning deletes only blob names the store writes.
  std::ofstream(dir("s") / "index.jsonl", std::ios::trunc)
      << "{\"seq\":1,\"path\":\"x\",\"blob\":\"../../../keep.txt\"}\n";
  // From the session folder, "../../../keep.txt" leads to this file in the root. With the
  // hand-written line, 200 saves make 201 lines, so the last save prunes that line and would
  // delete the file if it trusted the name.
  tmp_.write("keep.txt", "keep");
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(save_checkpoint(root_, "s", "x", "x").has_value());
  EXPECT_EQ(tmp_.read("keep.txt"), "keep");
}

TEST_F(Checkpoints, BeforeWriteSavesOnlyRegularFiles) {
  ToolContext context = headless_tool_context(root_, kSandboxAdvisory);
  context.session_id = "sess";
  tmp_.write("text.txt", "hello");
  fs::create_directories(root_ / "folder");
  // Opening a pipe for reading blocks until a writer appears, so the file type has to be checked
  // before any read; otherwise this test would hang.
  ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0600), 0);
  checkpoint_before_write(context, "missing.txt", root_ / "missing.txt");
  checkpoint_before_write(context, "folder", root_ / "folder");
  checkpoint_before_write(context, "pipe", root_ / "pipe");
  checkpoint_before_write(context, "./text.txt", root_ / "text.txt");
  auto entries = read_checkpoint_index(root_, "sess");
  ASSERT_EQ(entries.size(), 1u);
  // The path is kept as the tool gave it, "./" included, and is not normalised.
  EXPECT_EQ(entries[0].path, "./text.txt");

  // A brain root apart from the workspace holds the checkpoints.
  testing::TempDir brain;
  context.brain_root = fs::canonical(brain.path());
  checkpoint_before_write(context, "text.txt", root_ / "text.txt");
  EXPECT_EQ(read_checkpoint_index(context.brain_root, "sess").size(), 1u);
  // The workspace's own index stays at one entry: the second save went to the brain root instead
  // of to both.
  EXPECT_EQ(read_checkpoint_index(root_, "sess").size(), 1u);
}

// ---------------------------------------------------------------- concurrency

constexpr const char* kChildRootEnv = "MOSSVANE_CHECKPOINT_CHILD_ROOT";
// Together 80 + 4 * 25 = 180 saves, which stays below the 200 kept. Raising these numbers past 200
// would start pruning and break the checks on the final index.
constexpr int kChildSaves = 80;
constexpr int kThreads = 4;
constexpr int kThreadSaves = 25;

// Polls up to 2000 times with 5 ms between, about ten seconds, then gives up. The final check
// tells a timeout from a file that arrived in time.
bool wait_for_file(const fs::path& p) {
  for (int i = 0; i < 2000 && !fs::exists(p); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return fs::exists(p);
}

// The other process of `SavesNeverShareANumber`; skipped in a normal run.
TEST(CheckpointConcurrencyChild, Saves) {
  const char* root = std::getenv(kChildRootEnv);
  if (root == nullptr) GTEST_SKIP() << "runs only as the helper process of a concurrency test";
  // Reports that the process is up before waiting for "go", so the parent does not start its own
  // threads while this process is still loading.
  std::ofstream(fs::path(root) / "ready") << "ready";
  ASSERT_TRUE(wait_for_file(fs::path(root) / "go"));
  for (int i = 0; i < kChildSaves; ++i) {
    // Path and bytes are the same text, which lets the parent check each blob against its own
    // index line.
    ASSERT_TRUE(save_checkpoint(root, "shared", "child-" + std::to_string(i), "child-" + std::to_string(i))
                    .has_value());
  }
}

TEST_F(Checkpoints, SavesNeverShareANumber) {
  ProcessLaunch launch;
  // On Linux this link names the running test binary, so the helper runs the very same code.
  launch.program = fs::read_symlink("/proc/self/exe").string();
  launch.args = {"--gtest_filter=CheckpointConcurrencyChild.Saves"};
  launch.set_env = {{kChildRootEnv, root_.string()}};
  // Starts as a failure and is overwritten by the thread below; it may be read only after that
  // thread has been joined.
  Result<ProcessResult> child_result = fail_text("not run");
  std::thread child([&] { child_result = run_process(launch); });
  ASSERT_TRUE(wait_for_file(root_ / "ready"));

  std::vector<std::thread> threads;
  std::ofstream(root_ / "go") << "go";
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, because the loop changes `t` while earlier threads
    // are still running.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kThreadSaves; ++i) {
        std::string name = "t" + std::to_string(t) + "-" + std::to_string(i);
        EXPECT_TRUE(save_checkpoint(root_, "shared", name, name).has_value());
      }
    });
  }
  for (auto& th : threads) th.join();
  child.join();
  ASSERT_TRUE(child_result.has_value()) << child_result.error().text();
  ASSERT_EQ(child_result->status.exit_code, 0) << child_result->stdout_bytes;
  // Exit code 0 is not enough: a skipped test, or a filter that matches nothing, also exits with
  // 0. Only a count of one passed test proves that the helper did its saves.
  ASSERT_NE(child_result->stdout_bytes.find("[  PASSED  ] 1 test"), std::string::npos)
      << child_result->stdout_bytes;

  const std::size_t total = kChildSaves + kThreads * kThreadSaves;
  auto entries = read_checkpoint_index(root_, "shared");
  ASSERT_EQ(entries.size(), total);
  std::set<std::string> paths;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Numbers run 1 to 180 in file order without a gap, so no save lost its line or took a number
    // twice.
    EXPECT_EQ(entries[i].seq, i + 1);
    // Every line's blob holds what that very save wrote.
    EXPECT_EQ(*read_checkpoint_blob(root_, "shared", entries[i]), entries[i].path);
    paths.insert(entries[i].path);
  }
  // All names differ, so a full set means that every save of both processes is present once.
  EXPECT_EQ(paths.size(), total);
}

}  // namespace
}  // namespace mossvane
