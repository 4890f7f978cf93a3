/*
 * Checks path canonicalisation, outbox loading, staging and record writing against real files in
 * temporary folders. Two tables cover accepted and refused inputs; the other tests plant files,
 * links, a FIFO and an oversized record, then look at the returned error and often at what is left
 * on disk. Each test, and each row of the loading table, sets up its own folder, so none depends
 * on the outcome of another.
 */
#include "memory/team_outbox.hpp"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "base/hash.hpp"
#include "memory/ops.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Both ids must have the form is_product_record_id accepts; otherwise staging as "memory" would
// stop at the id check, before the behaviour under test.
const std::string kId = "mem_0b7d2c7e-1f0a-4f6b-9c39-1f2e3d4c5b6a";
const std::string kOther = "mem_1c8e3d8f-2a1b-4c7d-8e40-2a3f4e5d6c7b";

struct PathRow {
  std::string input;
  std::string expected;  // empty: refused
  std::string shown;     // the path named by the refusal
};

TEST(CanonicalTeamPath, Table) {
  // The rows pin the finer rules: the folder's letter case survives, the bare folder is accepted,
  // the folder must be the first component (so "/abs/..." fails), and ".." is refused even within
  // a file name.
  const std::vector<PathRow> rows = {
      {"a\\b.json", "", "a/b.json"},
      {".mossvane-team\\x.json", ".mossvane-team/x.json", ""},
      {"././.mossvane-team/x.json", ".mossvane-team/x.json", ""},
      {".MOSSVANE-TEAM/x.json", ".MOSSVANE-TEAM/x.json", ""},
      {".mossvane-team", ".mossvane-team", ""},
      {".mossvane-teamx/y", "", ".mossvane-teamx/y"},
      {"/abs/.mossvane-team/x", "", "/abs/.mossvane-team/x"},
      {".mossvane-team/a..b.json", "", ".mossvane-team/a..b.json"},
      {".mossvane-team/../etc/passwd", "", ".mossvane-team/../etc/passwd"},
  };
  for (const auto& row : rows) {
    auto got = canonical_team_path(row.input);
    if (row.expected.empty()) {
      // ASSERT rather than EXPECT, because the next line reads the error, which exists only on
      // failure. It also ends the test, so later rows do not run.
      ASSERT_FALSE(got.has_value()) << row.input;
      // The refusal names the path after its slashes were changed, which is why "a\b.json" is
      // expected as "a/b.json".
      EXPECT_EQ(got.error().text(), "Team publication path `" + row.shown + "` is outside .mossvane-team/.");
    } else {
      ASSERT_TRUE(got.has_value()) << row.input << ": " << got.error().text();
      EXPECT_EQ(*got, row.expected);
    }
  }
}

// The version and count are compared only when error_part is empty; in failing rows they are
// fillers.
struct OutboxRow {
  std::string name;
  std::string text;
  std::uint32_t version;
  std::size_t proposals;
  std::string error_part;  // non-empty: loading fails naming this
};

TEST(TeamOutboxReading, Table) {
  // A complete proposal that rows reuse. p.substr(1) drops the opening brace so that a row can put
  // another member in front: `{"zz":true,` gives an unknown member, `{"id":"b",` a repeated one.
  const std::string p =
      R"({"id":"a","rel_path":".mossvane-team/a.json","revision":"r","kind":"memory","created_at":"t"})";
  const std::vector<OutboxRow> rows = {
      {"object", R"({"version":1,"proposals":[)" + p + "]}", 1, 1, ""},
      {"array forms", R"([2,[["a",".mossvane-team/a.json","r","memory","t"]]])", 2, 1, ""},
      {"no version", R"({"proposals":[]})", 0, 0, ""},
      {"unknown members skipped", R"({"x":1,"version":1,"proposals":[{"zz":true,)" + p.substr(1) + "]}", 1, 1,
       ""},
      {"repeated member", R"({"version":1,"version":2,"proposals":[]})", 0, 0, "duplicate field `version`"},
      {"repeated in proposal", R"({"version":1,"proposals":[{"id":"b",)" + p.substr(1) + "]}", 0, 0,
       "duplicate field `id`"},
      {"missing member",
       R"({"version":1,"proposals":[{"id":"a","rel_path":"x","revision":"r","kind":"memory"}]})", 0, 0,
       "missing field `created_at`"},
      {"short array proposal", R"({"proposals":[["a","x","r"]]})", 0, 0, "missing field `kind`"},
      {"trailing text", R"({"version":1,"proposals":[]} x)", 0, 0, "line 1"},
      {"wrong type", R"({"version":"1","proposals":[]})", 0, 0, "expected u32"},
  };
  for (const auto& row : rows) {
    // A new folder for each row, so a row cannot load the outbox of the one before.
    TempDir dir;
    dir.write(".mossvane/brain/team-outbox.json", row.text);
    auto got = load_team_outbox(dir.path());
    if (row.error_part.empty()) {
      ASSERT_TRUE(got.has_value()) << row.name << ": " << got.error().text();
      EXPECT_EQ(got->version, row.version) << row.name;
      EXPECT_EQ(got->proposals.size(), row.proposals) << row.name;
    } else {
      ASSERT_FALSE(got.has_value()) << row.name;
      // Searching backwards from position 0 can match only there, so this is a starts-with test.
      // The specific cause is looked for anywhere, as its wording and position come from the
      // reader.
      EXPECT_EQ(got.error().text().rfind("Team outbox is unreadable: ", 0), 0u) << got.error().text();
      EXPECT_NE(got.error().text().find(row.error_part), std::string::npos)
          << row.name << ": " << got.error().text();
    }
  }
}

TEST(TeamOutboxReading, MissingFileIsNewAndVersionIsWrittenBack) {
  TempDir dir;
  auto fresh = load_team_outbox(dir.path());
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(fresh->version, 1u);
  EXPECT_TRUE(fresh->proposals.empty());

  // With a file present but no version in it, the value read is 0, not the 1 of a missing file,
  // and staging must write that 0 back.
  dir.write(".mossvane/brain/team-outbox.json", R"({"proposals":[]})");
  // Not a valid record, yet it can be staged: staging hashes the bytes without parsing them.
  dir.write(".mossvane-team/" + kId + ".json", "{}\n");
  ASSERT_TRUE(make_team_proposal(dir.path(), kId, ".mossvane-team/" + kId + ".json", "memory").has_value());
  const std::string saved = dir.read(".mossvane/brain/team-outbox.json");
  // The expected prefix fixes the member order and the two-space indent as well as the version.
  EXPECT_EQ(saved.rfind("{\n  \"version\": 0,\n  \"proposals\": [\n    {\n      \"id\": \"" + kId + "\",", 0),
            0u)
      << saved;
  EXPECT_EQ(saved.back(), '\n');
}

TEST(TeamOutboxStaging, SameIdTwiceLeavesTheLaterOneLast) {
  TempDir dir;
  dir.write(".mossvane-team/" + kId + ".json", "first\n");
  dir.write(".mossvane-team/" + kOther + ".json", "");
  auto a = make_team_proposal(dir.path(), kId, ".mossvane-team/" + kId + ".json", "memory");
  ASSERT_TRUE(a.has_value()) << a.error().text();
  // Mixes "./" with a backslash to show that the stored path is the canonical one. The file is
  // empty, which is still valid content to stage.
  auto empty = make_team_proposal(dir.path(), kOther, "./.mossvane-team\\" + kOther + ".json", "memory");
  ASSERT_TRUE(empty.has_value()) << empty.error().text();
  EXPECT_EQ(empty->rel_path, ".mossvane-team/" + kOther + ".json");
  EXPECT_EQ(empty->revision, sha256_hex(""));
  // The literal is independent of sha256_hex, which the code under test also uses; comparing only
  // with that function would miss a fault common to both.
  EXPECT_EQ(empty->revision, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  dir.write(".mossvane-team/" + kId + ".json", "second\n");
  auto again = make_team_proposal(dir.path(), kId, ".mossvane-team/" + kId + ".json", "memory");
  ASSERT_TRUE(again.has_value());
  auto outbox = load_team_outbox(dir.path());
  ASSERT_TRUE(outbox.has_value());
  ASSERT_EQ(outbox->proposals.size(), 2u);
  // The ids were staged as kId, kOther, kId. The second kId replaced the first and went to the
  // end, leaving kOther in front.
  EXPECT_EQ(outbox->proposals[0].id, kOther);
  // Equality covers all the members, so the returned proposal is exactly what was stored, creation
  // time included.
  EXPECT_EQ(outbox->proposals[1], *again);
  EXPECT_EQ(outbox->proposals[1].revision, team_content_revision("second\n"));
  EXPECT_EQ(outbox->proposals[1].created_at.size(), 24u);
}

TEST(TeamOutboxStaging, RefusalsLeaveTheOutboxAsItWas) {
  TempDir dir;
  dir.write(".mossvane-team/" + kId + ".json", "x\n");
  // Lacks created_at, so the failure comes from loading the outbox, after the team file was read
  // and hashed.
  const std::string broken =
      R"({"version":1,"proposals":[{"id":"a","rel_path":"x","revision":"r","kind":"memory"}]})";
  dir.write(".mossvane/brain/team-outbox.json", broken);
  auto failed = make_team_proposal(dir.path(), kId, ".mossvane-team/" + kId + ".json", "memory");
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().text().find("missing field `created_at`"), std::string::npos);
  // A byte comparison: even a save that merely reformatted the document would show.
  EXPECT_EQ(dir.read(".mossvane/brain/team-outbox.json"), broken);

  // From here on no outbox exists, so the check at the end can detect a save by any of the later
  // refusals.
  fs::remove(dir / ".mossvane/brain/team-outbox.json");
  auto missing = make_team_proposal(dir.path(), kOther, ".mossvane-team/" + kOther + ".json", "memory");
  ASSERT_FALSE(missing.has_value());
  // Only the beginning is compared, because the text inside the parentheses comes from the read
  // error.
  EXPECT_EQ(missing.error().text().rfind("Cannot enqueue " + kOther + ": " +
                                             (dir / (".mossvane-team/" + kOther + ".json")).string() +
                                             " is unreadable (",
                                         0),
            0u)
      << missing.error().text();

  auto not_an_id = make_team_proposal(dir.path(), "../x", ".mossvane-team/x.json", "memory");
  ASSERT_FALSE(not_an_id.has_value());

  // A link on the path is never followed, even to a file inside the folder.
  fs::create_directories(dir / ".mossvane-team/real");
  dir.write(".mossvane-team/real/" + kOther + ".json", "y\n");
  fs::create_directory_symlink(dir / ".mossvane-team/real", dir / ".mossvane-team/linked");
  // The target is a regular file within the team folder, so the linked component is the only
  // ground for refusal.
  auto linked = make_team_proposal(dir.path(), kOther, ".mossvane-team/linked/" + kOther + ".json", "memory");
  ASSERT_FALSE(linked.has_value());
  EXPECT_NE(linked.error().text().find("symbolic link"), std::string::npos) << linked.error().text();
  EXPECT_FALSE(fs::exists(dir / ".mossvane/brain/team-outbox.json"));
}

MemoryRecord record_with_id(const std::string& id) {
  MemoryRecord r = new_memory_record(MemoryKind::Lesson, "Run the linter before pushing.", {});
  // Replaces the generated id, so tests can predict the file name and can try ids the product
  // would not generate.
  r.id = id;
  return r;
}

TEST(TeamMemoryFile, StrictBeforeWritingLenientWhenReading) {
  TempDir dir;
  // The record in a.json carries kOther, so the lenient load goes by content and does not need the
  // file name to match the id.
  dir.write(".mossvane-team/a.json", write_memory_record_pretty(record_with_id(kOther)) + "\n");
  dir.write(".mossvane-team/b.json", "{ not json");
  dir.write(".mossvane-team/c.txt", "notes");
  const auto lenient = load_memory_record_dir_or_empty(dir / ".mossvane-team");
  ASSERT_EQ(lenient.size(), 1u);
  EXPECT_EQ(lenient[0].id, kOther);

  auto refused = write_team_memory_file(dir / ".mossvane-team", record_with_id(kId));
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().text().find("line 1"), std::string::npos) << refused.error().text();
  EXPECT_FALSE(fs::exists(dir / (".mossvane-team/" + kId + ".json")));

  TempDir fresh;
  const MemoryRecord r = record_with_id(kId);
  // No team folder exists yet, so this also covers its creation.
  ASSERT_TRUE(write_team_memory_file(fresh / ".mossvane-team", r).has_value());
  EXPECT_EQ(fresh.read(".mossvane-team/" + kId + ".json"), write_memory_record_pretty(r) + "\n");
}

TEST(TeamMemoryFile, LinkedFolderAndForeignIdsAreRefused) {
  TempDir dir;
  TempDir elsewhere;
  fs::create_directory_symlink(elsewhere.path(), dir / ".mossvane-team");
  auto linked = write_team_memory_file(dir / ".mossvane-team", record_with_id(kId));
  ASSERT_FALSE(linked.has_value());
  EXPECT_NE(linked.error().text().find("symbolic link"), std::string::npos);
  // An empty target shows that the refusal came before anything was written through the link.
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));

  TempDir plain;
  auto escaping = write_team_memory_file(plain / ".mossvane-team", record_with_id("../../x"));
  ASSERT_FALSE(escaping.has_value());
  EXPECT_FALSE(fs::exists(plain / "x.json"));
  // The id check runs before the folder is created, so not even an empty team folder may appear.
  EXPECT_FALSE(fs::exists(plain / ".mossvane-team"));
}

TEST(TeamMemoryFile, LinksFifosAndHugeFilesAreNeverRead) {
  TempDir dir;
  const fs::path team = dir / ".mossvane-team";
  dir.write(".mossvane-team/a.json", write_memory_record_pretty(record_with_id(kOther)) + "\n");
  // Reading through this link would never reach an end of file.
  fs::create_symlink("/dev/zero", team / "zero.json");
  // No process writes to the FIFO, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo((team / "fifo.json").c_str(), 0600), 0);
  // A valid record padded past the limit: refused by size, not by parsing.
  std::string huge = write_memory_record_pretty(record_with_id(kId));
  // White space after a JSON value is legal, so without the size limit this file would load as a
  // second record and the count below would be 2.
  huge.append(kTeamFileSizeLimit, ' ');
  dir.write(".mossvane-team/huge.json", huge);

  const auto lenient = load_memory_record_dir_or_empty(team);
  ASSERT_EQ(lenient.size(), 1u);
  EXPECT_EQ(lenient[0].id, kOther);
  // The strict load fails on the same folder from which the lenient one returned its single good
  // record.
  EXPECT_FALSE(load_memory_record_dir(team).has_value());

  auto link = read_team_file_no_follow(dir.path(), ".mossvane-team/zero.json");
  ASSERT_FALSE(link.has_value());
  // This is the std::errc name of ELOOP.
  EXPECT_TRUE(link.error().is(std::errc::too_many_symbolic_link_levels)) << link.error().text();
  auto fifo = read_team_file_no_follow(dir.path(), ".mossvane-team/fifo.json");
  ASSERT_FALSE(fifo.has_value());
  EXPECT_NE(fifo.error().text().find("not a regular file"), std::string::npos) << fifo.error().text();
  auto big = read_team_file_no_follow(dir.path(), ".mossvane-team/huge.json");
  ASSERT_FALSE(big.has_value());
  EXPECT_NE(big.error().text().find("larger than"), std::string::npos) << big.error().text();

  // A linked folder is not listed at all.
  TempDir other;
  // Links to the folder that gave one record above, so the empty result can only come from the
  // link.
  fs::create_directory_symlink(team, other / ".mossvane-team");
  EXPECT_TRUE(load_memory_record_dir_or_empty(other / ".mossvane-team").empty());
  EXPECT_FALSE(load_memory_record_dir(other / ".mossvane-team").has_value());
}

TEST(TeamMemoryFile, LinkedInnerFolderIsNotWalked) {
  TempDir dir;
  TempDir elsewhere;
  elsewhere.write("skills/x.md", "outside");
  fs::create_directories(dir / ".mossvane-team");
  // The link is a middle component and x.md itself is a regular file, so checking the last
  // component alone would let this read through.
  fs::create_directory_symlink(elsewhere / "skills", dir / ".mossvane-team/skills");
  auto read = read_team_file_no_follow(dir.path(), ".mossvane-team/skills/x.md");
  ASSERT_FALSE(read.has_value());
  // Expecting ELOOP also covers open_failure, since the failed folder open can report a different
  // code for a link.
  EXPECT_TRUE(read.error().is(std::errc::too_many_symbolic_link_levels)) << read.error().text();
}

}  // namespace
}  // namespace mossvane
