/*
 * Saves and loads memory records in temporary project folders and checks the resulting bytes,
 * order and errors. The usual path is to write or save a store, load it back, then compare ids or
 * raw file text. The corrupt cases also check that a store which fails to load cannot be saved
 * over. The recall stamp beside the store is compared with the file it describes. The last two
 * tests work as a pair: one starts this binary again as a second writer, and both processes add
 * records under the brain write lock.
 */
#include "memory/store.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "memory/stamp.hpp"
#include "store/brain_lock.hpp"
#include "store/paths.hpp"
#include "temp_dir.hpp"

// POSIX leaves this declaration to the program. The process test copies the list into the child's
// environment.
extern char** environ;

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Both paths are relative to the project root and spelled out here, so a change of the on-disk
// layout fails these tests.
const char* kBrain = ".mossvane/brain/memories.json";
const char* kLegacy = ".mossvane/project-memories.json";

MemoryRecord rec(const std::string& id) {
  MemoryRecord r;
  r.id = id;
  r.kind = MemoryKind::Fact;
  r.text = "t " + id;
  return r;
}

// Reduces a list to its ids, so one comparison checks count, membership and order together.
std::vector<std::string> ids(const std::vector<MemoryRecord>& list) {
  std::vector<std::string> out;
  for (const auto& r : list) out.push_back(r.id);
  return out;
}

TEST(MemoryStore, MissingStoreIsEmptyAndFirstSaveWritesTheCompactDocument) {
  TempDir dir;
  auto loaded = load_project_memories(dir.path());
  ASSERT_TRUE(loaded.has_value());
  EXPECT_TRUE(loaded->empty());
  ASSERT_TRUE(save_project_memories(dir.path(), {}).has_value());
  EXPECT_EQ(dir.read(kBrain), "{\"schemaVersion\":1,\"memories\":[]}\n");
  // The stamp pairs the empty list's hash with the file just written.
  auto stamp = parse_corpus_stamp(dir.read(".mossvane/brain/.index/recall-stamp.json"));
  ASSERT_TRUE(stamp.has_value());
  EXPECT_EQ(stamp->version, 2u);
  // Pinned as a literal, so a change in how the hash is computed fails here.
  // StampRecordsTheSavedFile could not notice that, because it calls the same hash function on
  // both sides.
  EXPECT_EQ(stamp->structural_hash, 15130871412783076140ull);
  auto probe = probe_file_stamp(dir / kBrain);
  ASSERT_TRUE(probe.has_value());
  // The document is 33 bytes of JSON plus the final newline.
  EXPECT_EQ(stamp->file_len, 34u);
  EXPECT_EQ(stamp->file_mtime_secs, probe->mtime_secs);
  EXPECT_EQ(stamp->file_mtime_nanos, probe->mtime_nanos);
}

// The first record carries optional members and an unknown one, futureField, which must survive
// the trip. The second has no private, validFrom or provenance, and the writer must not add them.
TEST(MemoryStore, GoldenDocumentRoundTrips) {
  TempDir dir;
  const std::string golden =
      R"({"schemaVersion":1,"memories":[{"id":"mem_a","kind":"handoff","status":"active","summary":"S.","text":"S. more",)"
      R"("tags":["x"],"relatedFiles":[],"relatedPages":[],"sources":[],"private":true,"createdAt":"2025-01-01T00:00:00.000Z",)"
      R"("updatedAt":"2025-01-01T00:00:00.000Z","lastRecalledAt":"","recallCount":1,"outcomeCount":0,)"
      R"("validFrom":"2025-01-01T00:00:00.000Z","provenance":{"actor":"agent","source":"capture"},"futureField":[1]},)"
      R"({"id":"mem_b","kind":"event","status":"archived","summary":"","text":"","tags":[],"relatedFiles":[],)"
      R"("relatedPages":[],"sources":[],"createdAt":"","updatedAt":"","lastRecalledAt":"","recallCount":0,"outcomeCount":0}]})"
      "\n";
  dir.write(kBrain, golden);
  auto loaded = load_project_memories(dir.path());
  ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
  ASSERT_EQ(ids(*loaded), (std::vector<std::string>{"mem_a", "mem_b"}));
  EXPECT_EQ(write_memory_store_file(*loaded), golden);
  ASSERT_TRUE(save_project_memories(dir.path(), *loaded).has_value());
  EXPECT_EQ(dir.read(kBrain), golden);
}

// The ids are deliberately unsorted, so a store that sorted its records would fail.
TEST(MemoryStore, SavesAndLoadsInGivenOrder) {
  TempDir dir;
  ASSERT_TRUE(save_project_memories(dir.path(), {rec("c"), rec("a"), rec("b")}).has_value());
  EXPECT_EQ(ids(load_project_memories_or_empty(dir.path())), (std::vector<std::string>{"c", "a", "b"}));
}

TEST(MemoryStore, LegacyStoreIsReadUntilTheFirstSaveMovesIt) {
  TempDir dir;
  // The legacy file is written with the current serializer: only its location differs from the new
  // store.
  dir.write(kLegacy, write_memory_store_file({rec("old")}));
  EXPECT_EQ(ids(load_project_memories_or_empty(dir.path())), std::vector<std::string>{"old"});
  ASSERT_TRUE(save_project_memories(dir.path(), {rec("old"), rec("new")}).has_value());
  EXPECT_FALSE(fs::exists(dir / kLegacy));
  EXPECT_EQ(ids(load_project_memories_or_empty(dir.path())), (std::vector<std::string>{"old", "new"}));
}

// One unparsable store: a label for the test name, the raw file text, and a fragment its load
// error must contain.
struct BadStore {
  const char* name;
  const char* text;
  const char* message_part;
};

class CorruptStore : public ::testing::TestWithParam<BadStore> {};

// A store that cannot be parsed fails to load, and no save replaces it.
TEST_P(CorruptStore, IsRefusedNotOverwritten) {
  TempDir dir;
  dir.write(kBrain, GetParam().text);
  auto loaded = load_project_memories(dir.path());
  ASSERT_FALSE(loaded.has_value()) << GetParam().name;
  EXPECT_NE(loaded.error().message.find(GetParam().message_part), std::string::npos)
      << loaded.error().message;
  // The lenient loader hides the same failure behind an empty list, so a caller that must not lose
  // data needs the strict one.
  EXPECT_TRUE(load_project_memories_or_empty(dir.path()).empty());
  // The save must fail with the load's own message, and the file must keep its bytes. Otherwise
  // one damaged byte would cost the user every stored memory.
  auto saved = save_project_memories(dir.path(), {rec("new")});
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().message, loaded.error().message);
  EXPECT_EQ(dir.read(kBrain), GetParam().text);
}

// The expected fragments match messages built in strict_json.cpp. For "second value", the first
// object fills columns 1 to 15, so the reader stops at the brace in column 17 with "trailing
// characters".
INSTANTIATE_TEST_SUITE_P(
    Cases, CorruptStore,
    ::testing::Values(BadStore{"empty file", "", "EOF while parsing a value"},
                      BadStore{"unknown kind",
                               R"({"memories":[{"id":"m","kind":"rumour","status":"active"}]})",
                               "unknown variant `rumour`"},
                      BadStore{"string schema", R"({"schemaVersion":"1","memories":[]})", "expected u32"},
                      BadStore{"negative schema", R"({"schemaVersion":-1})", "expected u32"},
                      BadStore{"null memories", R"({"memories":null})", "invalid type: null"},
                      BadStore{"second value", R"({"memories":[]} {})", "trailing characters"},
                      BadStore{"number document", "5", "expected struct MemoryStoreFile"},
                      BadStore{"duplicate memories", R"({"memories":[],"memories":[]})", "duplicate field"}),
    [](const auto& info) {
      // Test names may not contain spaces, so "empty file" becomes "empty_file". The labels must
      // stay distinct after this replacement.
      std::string n = info.param.name;
      // std::isalnum is undefined for negative values, hence the cast to unsigned char.
      for (auto& c : n) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return n;
    });

TEST(MemoryStore, LenientDocumentShapes) {
  // Accepted shapes: both members absent, the positional form with zero, one or two elements, an
  // unknown member, and a schema version other than 1.
  for (const char* text : {"{}", "[]", R"({"schemaVersion":7,"notes":["x"],"memories":[]})", "[1]",
                           R"([1,[{"id":"m","kind":"lesson","status":"active"}]])"}) {
    auto file = parse_memory_store_file(text);
    EXPECT_TRUE(file.has_value()) << text << ": " << file.error().text();
  }
}

TEST(MemoryStore, StoreThatIsAFolderFailsWithoutFallingBack) {
  TempDir dir;
  fs::create_directories(dir / kBrain);
  // The legacy store is valid, so a load that fell back to it would succeed and the test would
  // fail.
  dir.write(kLegacy, write_memory_store_file({rec("old")}));
  EXPECT_FALSE(load_project_memories(dir.path()).has_value());
}

TEST(MemoryStore, UnreadableLegacyStoreIsAnError) {
  TempDir dir;
  // Unlike a missing store, which loads as empty, a legacy file that exists but does not parse is
  // reported.
  dir.write(kLegacy, "{");
  EXPECT_FALSE(load_project_memories(dir.path()).has_value());
}

TEST(MemoryStore, FailedStampStillSaves) {
  TempDir dir;
  // A folder (with content) where the stamp file belongs: the rename fails.
  dir.write(".mossvane/brain/.index/recall-stamp.json/keep", "x");
  ASSERT_TRUE(save_project_memories(dir.path(), {rec("a")}).has_value());
  EXPECT_EQ(ids(load_project_memories_or_empty(dir.path())), std::vector<std::string>{"a"});
  EXPECT_TRUE(fs::is_directory(dir / ".mossvane/brain/.index/recall-stamp.json"));
  // No temporary file is left behind by the failed stamp write.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir / ".mossvane/brain/.index")) ++entries;
  // The one entry is the blocking folder itself.
  EXPECT_EQ(entries, 1u);
}

TEST(MemoryStore, StampRecordsTheSavedFile) {
  TempDir dir;
  std::vector<MemoryRecord> list = {rec("a"), rec("b")};
  ASSERT_TRUE(save_project_memories(dir.path(), list).has_value());
  auto stamp = parse_corpus_stamp(dir.read(".mossvane/brain/.index/recall-stamp.json"));
  ASSERT_TRUE(stamp.has_value());
  EXPECT_EQ(stamp->file_len, fs::file_size(dir / kBrain));
  EXPECT_EQ(stamp->structural_hash, memory_structural_hash(list));
}

TEST(MemoryStore, RecordEntries) {
  TempDir dir;
  // The same valid text goes under several names, so b.txt, c.JSON and .json can only be refused
  // for their names. d.json has a good name but is not a record.
  const std::string good = write_memory_record_pretty(rec("a")) + "\n";
  dir.write("team/a.json", good);
  dir.write("team/b.txt", good);
  dir.write("team/c.JSON", good);
  dir.write("team/d.json", "{\"not\":\"a record\"}");
  dir.write("team/.json", good);
  // A failed read compares a default record's id here instead of reading an empty result.
  EXPECT_EQ(read_memory_record_entry(dir / "team", "a.json").value_or(MemoryRecord{}).id, "a");
  for (const char* name : {"b.txt", "c.JSON", "d.json", ".json", "missing.json"}) {
    EXPECT_FALSE(read_memory_record_entry(dir / "team", name).has_value()) << name;
  }
}

TEST(MemoryStore, MergeKeeper) {
  EXPECT_EQ(take_merge_keeper(rec("k")).value().id, "k");
  auto none = take_merge_keeper(std::nullopt);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().text(), "Keeper memory vanished during merge.");
}

// ---- two processes writing one store -------------------------------------

constexpr int kWritesPerProcess = 40;
// Serves two purposes: its value gives the child the project root, and its presence marks a
// process as the child.
const char* kChildEnv = "MOSSVANE_MEMORY_STORE_CHILD_ROOT";

// One locked read-change-write; retried while another process holds the lock
// beyond its retry schedule (the lock's own advice).
void append_locked(const fs::path& root, const std::string& id) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    // The guard stays in scope through load and save. If the load came before the lock, both
    // processes could read the same list and the later save would drop the other's record.
    auto guard = brain_write_lock(root);
    if (!guard.ok()) {
      // Only a lock timeout is retried. Another error ends this call as a test failure.
      ASSERT_EQ(guard.error().message, kBrainLockTimeoutMessage);
      continue;
    }
    auto list = load_project_memories(root);
    ASSERT_TRUE(list.has_value()) << list.error().text();
    list->push_back(rec(id));
    auto saved = save_project_memories(root, *list);
    ASSERT_TRUE(saved.has_value()) << saved.error().text();
    return;
  }
  FAIL() << "lock never acquired";
}

// Runs only inside the child that the test below starts.
TEST(MemoryStoreProcess, ChildWriter) {
  const char* root = std::getenv(kChildEnv);
  // In an ordinary run the variable is unset and this test does nothing.
  if (root == nullptr) GTEST_SKIP() << "helper of TwoProcessesLoseNoUpdate";
  for (int i = 0; i < kWritesPerProcess; ++i) append_locked(root, "child-" + std::to_string(i));
}

TEST(MemoryStoreProcess, TwoProcessesLoseNoUpdate) {
  // Keeps a process that is already the child from starting another.
  if (std::getenv(kChildEnv) != nullptr) GTEST_SKIP();
  TempDir dir;
  const std::string env_entry = std::string(kChildEnv) + "=" + dir.path().string();
  std::vector<std::string> env_strings = {env_entry};
  for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
  std::vector<char*> envp;
  // Pointers are taken only once env_strings is complete, because growing the vector would move
  // the strings and leave them dangling.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  // On Linux this link names the running test binary, so no build path is needed.
  std::string exe = "/proc/self/exe";
  std::string filter = "--gtest_filter=MemoryStoreProcess.ChildWriter";
  char* argv[] = {exe.data(), filter.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  // The parent writes before it waits, so the two processes can compete for the lock.
  for (int i = 0; i < kWritesPerProcess; ++i) append_locked(dir.path(), "parent-" + std::to_string(i));
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A skipped child also exits with 0; the size check below catches that case, since only 40 of
  // the 80 records would exist.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child failed: " << status;
  auto all = load_project_memories(dir.path());
  ASSERT_TRUE(all.has_value()) << all.error().text();
  ASSERT_EQ(all->size(), 2u * kWritesPerProcess);
  // Each process's own writes keep their order.
  int parent_next = 0, child_next = 0;
  // How the two writers interleave is not fixed, so each one's sequence is followed with its own
  // counter.
  for (const auto& r : *all) {
    if (r.id.rfind("parent-", 0) == 0) {
      EXPECT_EQ(r.id, "parent-" + std::to_string(parent_next++));
    } else {
      EXPECT_EQ(r.id, "child-" + std::to_string(child_next++));
    }
  }
  EXPECT_EQ(parent_next, kWritesPerProcess);
  EXPECT_EQ(child_next, kWritesPerProcess);
}

}  // namespace
}  // namespace mossvane
