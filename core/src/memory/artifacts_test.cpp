/*
 * Checks the artifact library and the creation of artifacts against files in a temporary folder.
 * The store tests compare exact file text, so they pin the key order, the defaults and the final
 * line feed, and they check that a file that cannot be parsed survives a save. The creation tests
 * follow a title to its slug, body file and record, including slugs already in use and a save that
 * fails after the body was written. A test that touches the disk makes its own folder, so the
 * tests share no files and need no fixed order.
 */
#include "memory/artifacts.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "memory/artifact_create.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

const char* kArtifactsPath = ".mossvane/brain/artifacts.json";
const char* kStamp = ".mossvane/brain/.index/artifact-stamp.json";

// A missing file is no obstacle to saving: the strict load inside save_artifacts takes it for an
// empty library.
TEST(ArtifactStore, MissingFileIsEmptyAndEmptyListSavesWithStamp) {
  TempDir dir;
  EXPECT_TRUE(load_artifacts(dir.path()).empty());
  ASSERT_TRUE(save_artifacts(dir.path(), {}).has_value());
  EXPECT_EQ(dir.read(kArtifactsPath), "{\"schemaVersion\":1,\"artifacts\":[]}\n");
  EXPECT_EQ(artifact_structural_hash({}), 0xD1FBA762150C532Cull);
  auto stamp = parse_corpus_stamp(dir.read(kStamp));
  ASSERT_TRUE(stamp.has_value());
  EXPECT_EQ(stamp->structural_hash, 0xD1FBA762150C532Cull);
  EXPECT_EQ(stamp->file_len, fs::file_size(dir / kArtifactsPath));
}

// The keys come in another order than the written one and "source" is null, so this also shows
// that reading goes by name and that a null source loses its key on saving.
TEST(ArtifactStore, MinimalRecordLoadsWithDefaultsAndSavesAllKeysButSource) {
  TempDir dir;
  dir.write(kArtifactsPath,
            R"({"artifacts":[{"slug":"s","kind":"code-template","title":"T","id":"art_1","source":null}]})");
  auto list = load_artifacts(dir.path());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].version, 1u);
  EXPECT_EQ(list[0].quality, 0.5f);
  EXPECT_FALSE(list[0].source.has_value());
  ASSERT_TRUE(save_artifacts(dir.path(), list).has_value());
  EXPECT_EQ(
      dir.read(kArtifactsPath),
      R"({"schemaVersion":1,"artifacts":[{"id":"art_1","title":"T","kind":"code-template","slug":"s","tags":[],)"
      R"("version":1,"usageCount":0,"quality":0.5,"createdAt":"","updatedAt":"","provenance":{"createdByAgent":null,)"
      R"("createdBySession":null,"evidence":[],"linkedMemories":[],"linkedFiles":[],"skills":[]}}]})"
      "\n");
}

// One record for each source variant. The text has to come back byte for byte, so a change in key
// order, in the null fields or in how 0.7 and 1.0 are written fails here.
TEST(ArtifactStore, GoldenSourcesRoundTrip) {
  const std::string golden =
      R"({"schemaVersion":1,"artifacts":[{"id":"a","title":"A","kind":"guide","slug":"a","tags":["x"],"version":3,)"
      R"("usageCount":9,"quality":0.7,"createdAt":"c","updatedAt":"u","source":{"kind":"mission-retrospective",)"
      R"("mission_id":"qst_1","campaign_id":null,"thread_id":null,"completed_at":null},"provenance":{"createdByAgent":"ag",)"
      R"("createdBySession":null,"evidence":["e"],"linkedMemories":["mem_1"],"linkedFiles":["f"],"skills":["s"]}},)"
      R"({"id":"b","title":"B","kind":"retrospective","slug":"b","tags":[],"version":1,"usageCount":0,"quality":1.0,)"
      R"("createdAt":"","updatedAt":"","source":{"kind":"memory-promotion","memory_id":"mem_2"},"provenance":)"
      R"({"createdByAgent":null,"createdBySession":null,"evidence":[],"linkedMemories":[],"linkedFiles":[],"skills":[]}},)"
      R"({"id":"c","title":"C","kind":"pattern","slug":"c","tags":[],"version":1,"usageCount":0,"quality":0.5,)"
      R"("createdAt":"","updatedAt":"","source":{"kind":"manual"},"provenance":{"createdByAgent":null,)"
      R"("createdBySession":null,"evidence":[],"linkedMemories":[],"linkedFiles":[],"skills":[]}}]})"
      "\n";
  auto file = parse_artifact_store(golden);
  ASSERT_TRUE(file.has_value()) << file.error().text();
  EXPECT_EQ(write_artifact_store(file->artifacts), golden);
}

TEST(ArtifactStore, SourceVariantsRead) {
  auto read = [](const std::string& source) {
    return parse_artifact_store(R"({"artifacts":[{"id":"a","title":"A","kind":"guide","slug":"a","source":)" +
                                source + "}]}");
  };
  auto manual = read(R"({"kind":"manual","extra":1})");
  ASSERT_TRUE(manual.has_value());
  EXPECT_EQ(manual->artifacts[0].source->kind, ArtifactSourceKind::Manual);
  // The kind stands last here, which works because read_source looks for it before it reads the
  // other fields.
  auto promotion = read(R"({"memory_id":"mem_x","kind":"memory-promotion"})");
  ASSERT_TRUE(promotion.has_value()) << promotion.error().text();
  EXPECT_EQ(promotion->artifacts[0].source->memory_id, "mem_x");
  auto retro = read(R"({"kind":"mission-retrospective","mission_id":"q","thread_id":"t"})");
  ASSERT_TRUE(retro.has_value());
  EXPECT_EQ(retro->artifacts[0].source->thread_id, "t");
  // The three refusals are a missing required id, a missing kind and a kind that is not in the
  // table.
  EXPECT_FALSE(read(R"({"kind":"mission-retrospective"})").has_value());
  EXPECT_FALSE(read(R"({"mission_id":"q"})").has_value());
  EXPECT_FALSE(read(R"({"kind":"import"})").has_value());
}

class CorruptArtifacts : public ::testing::TestWithParam<const char*> {};

// A reader sees an empty library, but saving that empty list would wipe the file, so
// save_artifacts has to refuse. create_artifact stops at its strict load, before the body is
// written, which is why no guide.md appears.
TEST_P(CorruptArtifacts, ReadAsEmptyButNeverOverwritten) {
  TempDir dir;
  dir.write(kArtifactsPath, GetParam());
  EXPECT_TRUE(load_artifacts(dir.path()).empty());
  EXPECT_FALSE(save_artifacts(dir.path(), {}).has_value());
  auto created = create_artifact_locked(dir.path(), "Guide", ArtifactKind::Guide, "body", {});
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(dir.read(kArtifactsPath), GetParam());
  EXPECT_FALSE(fs::exists(dir / ".mossvane/brain/artifacts/guide.md")) << "no body without a record";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CorruptArtifacts,
    ::testing::Values(R"({"artifacts":[{"id":"a","title":"A","kind":"howto","slug":"a"}]})",
                      R"({"artifacts":[{"title":"A","kind":"guide","slug":"a"}]})", R"({"artifacts":[)"));

TEST(ArtifactStore, StructuralHashCoversIdentityFieldsOnly) {
  Artifact a;
  a.id = "art_1";
  a.title = "T";
  a.slug = "t";
  a.updated_at = "u";
  const auto h = artifact_structural_hash({a});
  // Changes four fields outside the hash at once; if one of them entered it, the equality below
  // would break.
  Artifact same = a;
  same.tags = {"x"};
  same.usage_count = 7;
  same.quality = 0.9f;
  same.source = ArtifactSource::manual();
  EXPECT_EQ(artifact_structural_hash({same}), h);
  // Each function changes one of the five hashed fields, so leaving a field out of the hash fails
  // its own round.
  for (auto change : std::vector<void (*)(Artifact&)>{
           [](Artifact& x) { x.updated_at = "v"; }, [](Artifact& x) { x.title = "U"; },
           [](Artifact& x) { x.slug = "u"; }, [](Artifact& x) { x.kind = ArtifactKind::Runbook; },
           [](Artifact& x) { x.id = "art_2"; }}) {
    Artifact c = a;
    change(c);
    EXPECT_NE(artifact_structural_hash({c}), h);
  }
  Artifact b = a;
  b.id = "art_2";
  EXPECT_NE(artifact_structural_hash({a, b}), artifact_structural_hash({b, a}));
}

TEST(ArtifactStore, WriteFailureLeavesNoStamp) {
  TempDir dir;
  // A folder (with content) where artifacts.json belongs: the rename fails.
  dir.write(".mossvane/brain/artifacts.json/keep", "x");
  EXPECT_FALSE(save_artifacts(dir.path(), {}).has_value());
  // save_artifacts returns at its first error, ahead of the stamp, so no stamp describes a library
  // that was not written.
  EXPECT_FALSE(fs::exists(dir / kStamp));
}

TEST(ArtifactStore, BodyPathsOnlyForProductSlugs) {
  TempDir dir;
  EXPECT_EQ(artifact_body_path(dir.path(), "deploy-guide-2"),
            dir / ".mossvane/brain/artifacts/deploy-guide-2.md");
  // Covers path parts, the empty slug, dashes at either end or doubled, an upper-case letter and a
  // dot.
  for (const char* slug : {"../x", "a/b", "", "-a", "a--b", "A", "a.md", "a-"}) {
    EXPECT_FALSE(artifact_body_path(dir.path(), slug).has_value()) << slug;
  }
  EXPECT_FALSE(read_artifact_body(dir.path(), "../../etc/passwd").has_value());
}

// ---- creation --------------------------------------------------------------

TEST(ArtifactCreate, BaseSlugs) {
  struct Row {
    const char* title;
    const char* slug;
  };
  // In the fourth title the first letter gives no dash because the slug is still empty, and the
  // two-byte character after the n gives one dash, not two. The literal is split because a hex
  // escape takes in every hex digit that follows: \xAF directly before "code" would swallow the c.
  for (const Row& r : {Row{"Deploy Guide!", "deploy-guide"}, Row{"!!!", "artifact"},
                       Row{"Q&A: Build / Deploy", "q-a-build-deploy"},
                       Row{"\xC3\x9Cn\xC3\xAF"
                           "code Stra\xC3\x9F"
                           "e",
                           "n-code-stra-e"},
                       Row{"  --Lead", "lead"}, Row{"v2.0 Notes", "v2-0-notes"}}) {
    EXPECT_EQ(artifact_base_slug(r.title), r.slug) << r.title;
  }
}

TEST(ArtifactCreate, CreatesBodyAndRecord) {
  TempDir dir;
  ArtifactProvenance prov;
  prov.created_by_agent = "agt_1";
  auto a = create_artifact(dir.path(), "  Deploy Guide!  ", ArtifactKind::Runbook, "# Steps\n",
                           {"  x ", "", "  "}, prov, ArtifactSource::manual());
  ASSERT_TRUE(a.has_value()) << a.error().text();
  EXPECT_EQ(a->title, "Deploy Guide!");
  EXPECT_EQ(a->slug, "deploy-guide");
  EXPECT_EQ(a->tags, std::vector<std::string>{"x"});
  EXPECT_EQ(a->id.rfind("art_", 0), 0u);
  EXPECT_EQ(a->id.size(), 40u);
  EXPECT_EQ(a->created_at, a->updated_at);
  EXPECT_EQ(a->created_at.size(), 24u);
  EXPECT_EQ(a->created_at.back(), 'Z');
  EXPECT_EQ(dir.read(".mossvane/brain/artifacts/deploy-guide.md"), "# Steps\n");
  auto list = load_artifacts(dir.path());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], *a);
}

TEST(ArtifactCreate, SlugsAreUnique) {
  TempDir dir;
  auto slug_of = [&](const char* title) {
    auto a = create_artifact_locked(dir.path(), title, ArtifactKind::Guide, "b", {});
    EXPECT_TRUE(a.has_value());
    return a ? a->slug : std::string();
  };
  // The order of the calls matters. The first title takes deploy-guide-2 as its base, so the third
  // call finds both deploy-guide and deploy-guide-2 in use and moves on to 3. The last has
  // deploy-guide-2 as its base and appends its own number to that.
  EXPECT_EQ(slug_of("Deploy Guide 2"), "deploy-guide-2");
  EXPECT_EQ(slug_of("Deploy Guide"), "deploy-guide");
  EXPECT_EQ(slug_of("Deploy Guide"), "deploy-guide-3");
  EXPECT_EQ(slug_of("deploy guide 2"), "deploy-guide-2-2");
}

// A body file without a record is kept; the new artifact takes the next slug.
TEST(ArtifactCreate, OrphanBodyIsNotReplaced) {
  TempDir dir;
  dir.write(".mossvane/brain/artifacts/notes.md", "orphan text");
  auto a = create_artifact_locked(dir.path(), "Notes", ArtifactKind::Reference, "new", {});
  ASSERT_TRUE(a.has_value());
  // No record names the slug "notes"; it counts as used only through the file check in taken.
  EXPECT_EQ(a->slug, "notes-2");
  EXPECT_EQ(dir.read(".mossvane/brain/artifacts/notes.md"), "orphan text");
}

TEST(ArtifactCreate, EmptyTitleChangesNothing) {
  TempDir dir;
  // A space, a tab and the em space U+2003, which a trim limited to ASCII would leave behind.
  auto a = create_artifact_locked(dir.path(), " \t\xE2\x80\x83 ", ArtifactKind::Guide, "b", {});
  ASSERT_FALSE(a.has_value());
  EXPECT_EQ(a.error().text(), "Artifact title must not be empty.");
  // The title is checked before ensure_brain_dir runs, so a refused title creates no brain folder.
  EXPECT_FALSE(fs::exists(dir / ".mossvane/brain"));
}

TEST(ArtifactCreate, LockedFormStoresEmptyProvenanceAndNoSource) {
  TempDir dir;
  ASSERT_TRUE(create_artifact_locked(dir.path(), "X", ArtifactKind::Checklist, "", {}).has_value());
  const std::string text = dir.read(kArtifactsPath);
  EXPECT_NE(text.find(R"("provenance":{"createdByAgent":null,"createdBySession":null,"evidence":[],)"
                      R"("linkedMemories":[],"linkedFiles":[],"skills":[]})"),
            std::string::npos);
  EXPECT_EQ(text.find("\"source\""), std::string::npos);
}

// The body is written, then artifacts.json cannot be: the body goes again.
// Runs as an unprivileged user in a child process, since root ignores the
// read-only brain folder that makes the save fail.
TEST(ArtifactCreate, FailedSaveRemovesTheBody) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  TempDir dir;
  ASSERT_TRUE(ensure_brain_dir(dir.path()).has_value());
  // Made beforehand and opened to all below, so that the child can take the lock after it gives up
  // root.
  dir.write(".mossvane/brain.write.lock", "");
  fs::permissions(dir.path(), fs::perms::all);
  fs::permissions(dir / ".mossvane", fs::perms::all);
  fs::permissions(dir / ".mossvane/brain.write.lock", fs::perms::all);
  // The body folder stays writable while the brain folder itself does not: the body write succeeds
  // and the save then fails, which is the path under test.
  fs::permissions(dir / ".mossvane/brain/artifacts", fs::perms::all);
  fs::permissions(dir / ".mossvane/brain", fs::perms::owner_all | fs::perms::group_read |
                                               fs::perms::group_exec | fs::perms::others_read |
                                               fs::perms::others_exec);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child reports by exit code, since a gtest failure recorded in its own memory would not
  // reach the parent. It leaves through _exit, which runs no destructors, so the child does not
  // clean up the folder the parent still needs.
  if (pid == 0) {
    // The group goes first: once the root user id is given up, the process may no longer switch to
    // another group.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
    auto a = create_artifact_locked(dir.path(), "Guide", ArtifactKind::Guide, "body", {});
    if (a.has_value()) ::_exit(11);
    if (!is_permission_denied(a.error())) ::_exit(12);
    if (fs::exists(dir / ".mossvane/brain/artifacts/guide.md")) ::_exit(13);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // A child ended by a signal has no exit code to compare.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10 setuid, 11 saved, 12 other error, 13 body left behind";
  EXPECT_FALSE(fs::exists(dir / kArtifactsPath));
}

}  // namespace
}  // namespace mossvane
