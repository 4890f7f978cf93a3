/*
 * Runs the quest store against real files in a temporary workspace, from the first save to
 * damaged, unreadable and locked stores. Most tests put raw text in place through the fixture,
 * bypassing the store's own writer, and then compare what a load returns with what is left on
 * disk. Loads go through a cache, so several tests load once on purpose to fill it before they
 * change the file. Two tests fork a child process, one to lose root's rights and one to hold the
 * write lock, and the child reports back by its exit code.
 */
#include "brain/quest_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "memory/ops.hpp"
#include "store/brain_lock.hpp"
#include "store/paths.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// The parts are joined without JSON escaping, so neither argument may hold a quote or a backslash.
// Tests pass "done" to get a record that is refused on reading.
std::string quest_object(const std::string& id, const std::string& status = "active") {
  return R"({"id":")" + id + R"(","name":"n )" + id + R"(","status":")" + status + R"("})";
}

// GoogleTest builds a new fixture for each test, so every test starts with its own folder and no
// quests.json.
class QuestStore : public ::testing::Test {
 protected:
  fs::path root() const { return tmp_.path(); }
  void write_store(const std::string& text) { tmp_.write(".mossvane/brain/quests.json", text); }
  std::string read_store() const { return tmp_.read(".mossvane/brain/quests.json"); }
  testing::TempDir tmp_;
};

TEST_F(QuestStore, MissingFileReadsEmptyAndTheFirstSaveCreatesIt) {
  // Kept in a variable because the next comparison is between pointers, not contents: two loads
  // must give two objects.
  auto first = load_quest_store_cached(root());
  EXPECT_EQ(*first, QuestStoreFile{});
  // Nothing is cached for a missing file: each load is a fresh object.
  EXPECT_NE(first, load_quest_store_cached(root()));

  QuestStoreFile store;
  Quest q;
  q.id = "qst_a";
  q.name = "A";
  store.quests.push_back(q);
  ASSERT_TRUE(save_quest_store(root(), store));
  // The save also sets up the brain folder itself; nothing in this test wrote brain.toml.
  EXPECT_TRUE(fs::exists(brain_dir(root()) / "brain.toml"));
  auto cached = load_quest_store_cached(root());
  EXPECT_EQ(*cached, store);
  EXPECT_EQ(cached, load_quest_store_cached(root()));  // served from the cache
}

TEST_F(QuestStore, SalvageKeepsEveryReadableRecord) {
  // Each fault costs only itself: the string "2" as version falls back to 1, quest "b" is dropped
  // for its status, and the first log entry is dropped because it has no message.
  write_store(R"({"schemaVersion":"2","quests":[)" + quest_object("a") + "," + quest_object("b", "done") +
              "," + quest_object("c") +
              R"(],"log":[{"at":"t","kind":"k"},{"at":"t","kind":"k","message":"m"}]})");
  QuestStoreFile store = load_quest_store(root());
  ASSERT_EQ(store.quests.size(), 2u);
  EXPECT_EQ(store.quests[0].id, "a");
  EXPECT_EQ(store.quests[1].id, "c");
  ASSERT_EQ(store.log.size(), 1u);
  EXPECT_EQ(store.log[0].message, "m");
  EXPECT_EQ(store.schema_version, 1u);
}

TEST_F(QuestStore, SurrogateEscapesAreRemovedWhenNothingElseReads) {
  write_store(R"({"quests":[{"id":"a","name":"x\ud800y","status":"active"},)"
              R"({"id":"b","name":"p\uD83D\uDE00q","status":"active"}]})");
  QuestStoreFile store = load_quest_store(root());
  ASSERT_EQ(store.quests.size(), 2u);
  EXPECT_EQ(store.quests[0].name, "xy");
  EXPECT_EQ(store.quests[1].name, "pq");
}

TEST_F(QuestStore, UnusableTextsReadAsTheEmptyStore) {
  // In turn: no text, two documents, text behind a document, an unclosed array, and bytes that are
  // not UTF-8.
  for (const char* text : {"", "{} {}", "{\"quests\":[]}x", "[1,2", "\xff\xfe"}) {
    write_store(text);
    EXPECT_EQ(load_quest_store(root()), QuestStoreFile{}) << text;
  }
  // Well-formed JSON this time, but the top level is an array and not an object.
  write_store("[1]");
  EXPECT_EQ(load_quest_store(root()), QuestStoreFile{});
}

// A read that fails (here: access refused) is not remembered as an empty
// store: once access is back the quests are there again, although the
// file's time, size and inode never changed.
TEST_F(QuestStore, AFailedReadIsNeverCachedAsTheEmptyStore) {
  write_store(R"({"quests":[)" + quest_object("a") + "]}");
  const fs::path file = quests_file_path(root());
  // Returns a code instead of using EXPECT, because a failure recorded in the forked child would
  // stay in the child's memory; only the exit status reaches the parent.
  auto run = [&]() -> int {
    if (::chmod(file.c_str(), 0) != 0) return 20;
    if (!load_quest_store(root()).quests.empty()) return 21;
    if (::chmod(file.c_str(), 0644) != 0) return 22;
    if (load_quest_store(root()).quests.size() != 1) return 23;
    return 0;
  };
  if (::geteuid() != 0) {
    EXPECT_EQ(run(), 0);
    return;
  }
  // Root reads anything: the check runs as an unprivileged user that owns the files.
  for (const fs::path& p : {root(), root() / ".mossvane", brain_dir(root()), file}) {
    // Only a file's owner or root may change its mode, so the child needs to own the file for its
    // chmod calls to work.
    ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0) << p;
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: once setuid has given up root, setgid would be refused. _exit then
    // ends the child without running destructors or exit handlers that belong to the parent.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
    ::_exit(run());
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // WEXITSTATUS means something only after a normal exit, not when a signal ended the child.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10 setuid, 21 read while refused, 23 the failed read was cached";
}

TEST_F(QuestStore, AWriterNeverReplacesAFileThatDidNotReadCleanly) {
  const std::string damaged = R"({"quests":[)" + quest_object("a") + "," + quest_object("b", "done") + "]}";
  write_store(damaged);
  QuestStoreFile store = load_quest_store(root());
  ASSERT_EQ(store.quests.size(), 1u);  // "b" was left out on reading
  EXPECT_FALSE(quest_store_writable(root()).has_value());
  EXPECT_EQ(read_store(), damaged);  // the check alone touches nothing
  // The error does not mean that nothing was written: the damaged text is set aside and the given
  // store takes its place.
  auto saved = save_quest_store(root(), store);
  ASSERT_FALSE(saved.has_value());
  EXPECT_NE(saved.error().text().find("quests.json could not be read"), std::string::npos);
  EXPECT_NE(saved.error().text().find("it was kept as quests.json.bad"), std::string::npos);
  // The damaged file is kept whole; the store goes on with what was saved.
  EXPECT_EQ(tmp_.read(".mossvane/brain/quests.json.bad"), damaged);
  // The damaged text would also load as one quest, so it is the writable check below that proves
  // the file was replaced.
  EXPECT_EQ(load_quest_store(root()).quests.size(), 1u);
  EXPECT_TRUE(quest_store_writable(root()));
  // A second damaged file never replaces the copy kept earlier.
  write_store("{\"quests\":[");
  ASSERT_FALSE(save_quest_store(root(), QuestStoreFile{}).has_value());
  EXPECT_EQ(tmp_.read(".mossvane/brain/quests.json.bad"), damaged);
  EXPECT_EQ(tmp_.read(".mossvane/brain/quests.json.bad.1"), "{\"quests\":[");
  // A blank file holds nothing to lose.
  write_store("\n");
  EXPECT_TRUE(save_quest_store(root(), QuestStoreFile{}));
}

TEST_F(QuestStore, AChangeFromOutsideIsSeenEvenWithTheSameTimeAndLength) {
  QuestStoreFile one;
  Quest q;
  q.id = "qst_1";
  q.name = "one";
  one.quests.push_back(q);
  ASSERT_TRUE(save_quest_store(root(), one));
  const fs::path path = quests_file_path(root());
  const auto mtime = fs::last_write_time(path);
  // Puts "one" in the cache; without this load a stale answer could not show up at the end.
  EXPECT_EQ(load_quest_store(root()).quests[0].name, "one");

  // Another process replaces the file with text of the same length and then
  // the same modification time: only the inode tells the versions apart.
  std::string text = read_store();
  // The quotes are part of the match, so both strings are 5 characters long and the file keeps its
  // length.
  text.replace(text.find("\"one\""), 5, "\"two\"");
  const fs::path other = path.parent_path() / "other.json";
  {
    // The inner scope closes the stream before the time is set; a later flush would move the
    // modification time again.
    std::ofstream out(other, std::ios::binary);
    out << text;
  }
  fs::last_write_time(other, mtime);
  fs::rename(other, path);
  EXPECT_EQ(load_quest_store(root()).quests[0].name, "two");
}

TEST_F(QuestStore, AdventureEventsAppendUnderTheLock) {
  ASSERT_TRUE(log_adventure_event(root(), "autonomy", "Autonomy resumed"));
  ASSERT_TRUE(log_adventure_event(root(), "achievement", "Unlocked: First"));
  QuestStoreFile store = load_quest_store(root());
  ASSERT_EQ(store.log.size(), 2u);
  EXPECT_EQ(store.log[1].kind, "achievement");
  EXPECT_EQ(store.log[1].message, "Unlocked: First");
  // The date takes 10 characters, "T" 1, the time with milliseconds 12 and "Z" 1, which makes 24.
  EXPECT_EQ(store.log[0].at.size(), 24u);  // 2025-01-31T09:05:07.042Z
}

TEST_F(QuestStore, AdventureEventFailsWhileAnotherProcessHoldsTheLock) {
  ASSERT_TRUE(save_quest_store(root(), QuestStoreFile{}));
  const std::string before = read_store();
  // The child reports on `ready` that it holds the lock, and the parent tells it on `release` to
  // let go.
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 1;
    {
      // The guard sits in its own scope because _exit runs no destructors; it has to be released
      // before that call.
      auto guard = brain_write_lock(root());
      char byte = 'x';
      if (guard.ok() && write(ready[1], &byte, 1) == 1 && read(release[0], &byte, 1) == 1) code = 0;
    }
    _exit(code);
  }
  char byte = 0;
  // Blocks until the child has the lock, so the append below cannot get there first.
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  auto logged = log_adventure_event(root(), "k", "m");
  ASSERT_FALSE(logged.has_value());
  EXPECT_EQ(logged.error().text(), kBrainLockTimeoutMessage);
  ASSERT_EQ(write(release[1], &byte, 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(read_store(), before);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

TEST(RecordIds, QuestAndAgentIdsHaveTheirPrefixAndAFreshUuid) {
  const std::string a = new_record_id(RecordKind::Agent);
  EXPECT_EQ(a.rfind("agt_", 0), 0u);
  // The 4 characters of "agt_" and the 36 of a hyphenated UUID.
  EXPECT_EQ(a.size(), 40u);
  EXPECT_NE(new_record_id(RecordKind::Quest), new_record_id(RecordKind::Quest));
}

}  // namespace
}  // namespace mossvane
