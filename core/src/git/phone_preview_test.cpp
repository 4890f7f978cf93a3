/*
 * Checks the phone preview from the inside out: cutting text, reading one file and wrapping it as
 * a record, then answering a whole request against real repositories. Tests that touch the disk
 * build their own temporary folder or repository, so they share only the constants and the suffix
 * helper below. Where an answer must come before git is asked, a recording runner is passed in and
 * its call list has to stay empty. The repository tests commit a base state first and then change
 * the working tree, because the expected kind depends on how HEAD, index and disk differ.
 */
#include "git/phone_preview.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "git_repo.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::GitTestRepo;
using testing::RecordingGitRunner;
using testing::TempDir;

// The newline belongs to the marker here because a cut inside a line has to add one: 1 + 13 bytes,
// the 14 in the size bounds further down.
const std::string kMarker = "\n\u2026 truncated";

// The size test must come first: for a shorter text the unsigned subtraction would wrap and
// compare would throw.
bool ends_with(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

TEST(TruncatePreview, ExactLimitIsSentWhole) {
  const std::string text(kPreviewLimit, 'x');
  const auto out = truncate_preview(text);
  EXPECT_FALSE(out.truncated);
  EXPECT_EQ(out.text, text);
}

TEST(TruncatePreview, OneByteOverCutsAtTheLastNewline) {
  std::string text;
  while (text.size() < kPreviewLimit + 1) text += "0123456789abcdefghi\n";  // 20-byte lines
  // At 80001 bytes the text is 4000 whole 20-byte lines plus one byte, so the last newline that
  // counts is byte 79999 and the cut drops just the final character.
  text.resize(kPreviewLimit + 1);
  const auto out = truncate_preview(text);
  EXPECT_TRUE(out.truncated);
  // The search stops at the limit, since a newline at byte 80000 itself would lie outside the text
  // that may be kept.
  const std::size_t last_newline = text.substr(0, kPreviewLimit).rfind('\n');
  EXPECT_EQ(out.text, text.substr(0, last_newline + 1) + "\u2026 truncated");
  EXPECT_LE(out.text.size(), kPreviewLimit + 1 + 13);
}

TEST(TruncatePreview, OneLongLineIsCutAtTheLimitOrBeforeAStraddlingCharacter) {
  const std::string line(100000, 'a');
  auto out = truncate_preview(line);
  EXPECT_TRUE(out.truncated);
  EXPECT_EQ(out.text, std::string(kPreviewLimit, 'a') + kMarker);

  // "é" takes bytes 79999 and 80000: the cut moves to its start.
  std::string straddle(kPreviewLimit - 1, 'a');
  straddle += "\u00e9";
  straddle += std::string(500, 'b');
  out = truncate_preview(straddle);
  EXPECT_EQ(out.text, std::string(kPreviewLimit - 1, 'a') + kMarker);
}

TEST(NewFilePreview, BuildsAnAddedDiff) {
  TempDir dir;
  // No newline at the end: the last line still counts, giving "+1,2", and the diff ends without a
  // newline just as the file does.
  dir.write("ab.txt", "a\nb");
  const auto preview = new_file_preview("ab.txt", dir / "ab.txt");
  EXPECT_EQ(preview.kind, "new");
  EXPECT_FALSE(preview.truncated);
  EXPECT_EQ(preview.text,
            "diff --git a/ab.txt b/ab.txt\nnew file mode 100644\n--- /dev/null\n+++ b/ab.txt\n"
            "@@ -0,0 +1,2 @@\n+a\n+b");

  // An empty file has zero lines, so the text stops after the hunk header.
  dir.write("empty", "");
  const auto empty = new_file_preview("empty", dir / "empty");
  EXPECT_EQ(
      empty.text,
      "diff --git a/empty b/empty\nnew file mode 100644\n--- /dev/null\n+++ b/empty\n@@ -0,0 +1,0 @@\n");
}

TEST(CurrentFilePreview, ErrorsBinaryAndText) {
  TempDir dir;
  const auto missing = current_file_preview("gone.txt", dir / "gone.txt");
  EXPECT_EQ(missing.kind, "error");
  // rfind with position 0 is a prefix test; the reason after the colon comes from the system and
  // is left open.
  EXPECT_EQ(missing.text.rfind("Couldn't read " + (dir / "gone.txt").string() + ": ", 0), 0u) << missing.text;
  EXPECT_FALSE(missing.truncated);

  // The NUL lies at byte 9500, past the first 8000 bytes git itself looks at to call a file
  // binary, so the whole read has to be searched.
  std::string nul_late(10000, 'x');
  nul_late[9500] = '\0';
  dir.write("late.dat", nul_late);
  const auto binary = current_file_preview("late.dat", dir / "late.dat");
  EXPECT_EQ(binary.kind, "binary");
  EXPECT_EQ(binary.text, "Binary file \u2014 not shown.");

  // Neither 0xFF nor 0xFE can occur in UTF-8, so the two bytes become two replacement characters
  // of three bytes each.
  dir.write("bad.txt", "ok \xff\xfe end");
  const auto lossy = current_file_preview("bad.txt", dir / "bad.txt");
  EXPECT_EQ(lossy.kind, "file");
  EXPECT_EQ(lossy.text, "ok \xEF\xBF\xBD\xEF\xBF\xBD end");

  // A symbolic link as the file is not followed.
  dir.write("real.txt", "secret\n");
  // The target exists and is readable, so an error can only come from refusing the link.
  fs::create_symlink(dir / "real.txt", dir / "link.txt");
  EXPECT_EQ(current_file_preview("link.txt", dir / "link.txt").kind, "error");
}

TEST(ReadPreviewFile, ReadsOnlyWhatAPreviewCanShow) {
  TempDir dir;
  std::string big;
  while (big.size() < 3'000'000) big += "row of a large file\n";
  dir.write("big.log", big);
  auto read = read_preview_file(dir / "big.log");
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->complete);
  // The one byte beyond the limit is what lets truncate_preview see that there is more; with
  // exactly 80000 bytes it would send the start as if it were whole.
  EXPECT_EQ(read->text.size(), kPreviewLimit + 1);
  // Cutting the start gives what cutting the whole would have.
  const auto preview = current_file_preview("big.log", dir / "big.log");
  EXPECT_TRUE(preview.truncated);
  EXPECT_EQ(preview.text, truncate_preview(big).text);

  // The file is exactly as long as the read cap. Filling the cap must not by itself count as an
  // incomplete read.
  dir.write("edge.txt", std::string(kPreviewLimit + 1, 'z'));
  read = read_preview_file(dir / "edge.txt");
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->complete);
}

TEST(HeadFilePreview, ReadsHeadRelativeToTheFolder) {
  GitTestRepo repo;
  repo.write("sub/f.txt", "in head\n");
  repo.commit_all("sub");
  repo.write("sub/f.txt", "changed\n");
  // The name is resolved from the folder, not the repository's top, and the text must be the
  // committed one although the disk already says "changed".
  auto head = head_file_preview(repo / "sub", "f.txt");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->text, "in head\n");
  EXPECT_FALSE(head_file_preview(repo.path(), "nope.txt"));

  // The length is given because a plain literal would end at the NUL and store just "a".
  repo.write("blob.bin", std::string("a\0b", 3));
  repo.commit_all("bin");
  EXPECT_FALSE(head_file_preview(repo.path(), "blob.bin"));
  EXPECT_TRUE(is_inside_work_tree(repo / "sub"));
  TempDir plain;
  EXPECT_FALSE(is_inside_work_tree(plain.path()));
}

// The path field is what the record echoes back: blanks are trimmed to "", while "./" comes back
// as typed even though it also counts as empty.
struct RefusalCase {
  std::string requested;
  std::string path;
  std::string text;
};

class PreviewRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PreviewRefusal, RefusesBeforeReading) {
  GitTestRepo repo;
  RecordingGitRunner runner;
  const auto preview = build_file_diff_preview(repo.path(), GetParam().requested, runner);
  EXPECT_EQ(preview.kind, "error");
  EXPECT_EQ(preview.path, GetParam().path);
  EXPECT_EQ(preview.text, GetParam().text);
  EXPECT_FALSE(preview.truncated);
  EXPECT_TRUE(runner.calls().empty());
}

const std::string kOutside = "Path must stay inside the project.";
// The outside cases cover a drive letter, a home folder, absolute paths with either slash, and a
// path that climbs out: "a/../../b" goes down one level and up two.
INSTANTIATE_TEST_SUITE_P(
    Paths, PreviewRefusal,
    ::testing::Values(RefusalCase{"  ", "", "Empty path."}, RefusalCase{"./", "./", "Empty path."},
                      RefusalCase{std::string("a\0b", 3), std::string("a\0b", 3), "Invalid path."},
                      RefusalCase{"C:/x", "C:/x", kOutside}, RefusalCase{"~/x", "~/x", kOutside},
                      RefusalCase{"/etc/hosts", "/etc/hosts", kOutside},
                      RefusalCase{"\\etc\\hosts", "\\etc\\hosts", kOutside},
                      RefusalCase{"a/../../b", "a/../../b", kOutside}));

TEST(FileDiffPreview, BinaryExtensionNeedsNoGit) {
  GitTestRepo repo;
  RecordingGitRunner runner;
  // The file is never created: the extension alone decides, in either case of letters, before disk
  // or git is consulted.
  const auto preview = build_file_diff_preview(repo.path(), "img/logo.PNG", runner);
  EXPECT_EQ(preview.kind, "binary");
  EXPECT_EQ(preview.path, "img/logo.PNG");
  EXPECT_TRUE(runner.calls().empty());
  // A leading dot starts a hidden name, not an extension; for "x.tar.GZ" the last part counts.
  EXPECT_FALSE(has_binary_extension(".bin"));
  EXPECT_TRUE(has_binary_extension("x.tar.GZ"));
}

TEST(FileDiffPreview, KindsInARealRepository) {
  GitTestRepo repo;
  repo.write("src/main.rs", "fn main() {}\n");
  repo.write("same.txt", "unchanged\n");
  repo.write("doomed.txt", "to delete\n");
  repo.write("data.dat", std::string("x\0y", 3));
  repo.commit_all("base");
  repo.write("src/main.rs", "fn main() { run(); }\n");
  fs::remove(repo / "doomed.txt");
  repo.write("data.dat", std::string("x\0z", 3));
  repo.write("fresh.txt", "one\ntwo\n");
  std::string late_nul(4000, 'n');
  late_nul[3990] = '\0';
  repo.write("fresh.dat", late_nul);

  // Outer blanks, the leading "./" and the doubled slash are all removed, and the record carries
  // the cleaned path.
  auto p = build_file_diff_preview(repo.path(), " ./src//main.rs ");
  EXPECT_EQ(p.path, "src/main.rs");
  EXPECT_EQ(p.kind, "diff");
  EXPECT_NE(p.text.find("+fn main() { run(); }"), std::string::npos);

  p = build_file_diff_preview(repo.path(), "src\\main.rs");
  EXPECT_EQ(p.path, "src/main.rs");
  EXPECT_EQ(p.kind, "diff");

  // A tracked file without changes shows its text; "clean" is not used while there is content to
  // show.
  p = build_file_diff_preview(repo.path(), "same.txt");
  EXPECT_EQ(p.kind, "file");
  EXPECT_EQ(p.text, "unchanged\n");

  // The file is gone from disk but still in HEAD, so the answer is a diff of removed lines and not
  // "not found".
  p = build_file_diff_preview(repo.path(), "doomed.txt");
  EXPECT_EQ(p.kind, "diff");
  EXPECT_NE(p.text.find("-to delete"), std::string::npos);

  p = build_file_diff_preview(repo.path(), "data.dat");
  EXPECT_EQ(p.kind, "binary");

  p = build_file_diff_preview(repo.path(), "fresh.txt");
  EXPECT_EQ(p.kind, "new");
  EXPECT_TRUE(ends_with(p.text, "@@ -0,0 +1,2 @@\n+one\n+two\n"));

  p = build_file_diff_preview(repo.path(), "fresh.dat");
  EXPECT_EQ(p.kind, "binary");

  p = build_file_diff_preview(repo.path(), "nothing/here.txt");
  EXPECT_EQ(p.kind, "error");
  EXPECT_EQ(p.text, "File not found in this project.");
}

TEST(FileDiffPreview, AddedThenDeletedIsClean) {
  GitTestRepo repo;
  repo.write("staged.txt", "x\n");
  repo.git({"add", "staged.txt"});
  // Removing it from disk only leaves an index entry that neither HEAD nor the disk has. Git still
  // knows the name, so the answer is "clean" and not an error.
  fs::remove(repo / "staged.txt");
  const auto p = build_file_diff_preview(repo.path(), "staged.txt");
  EXPECT_EQ(p.kind, "clean");
  EXPECT_EQ(p.text, "No uncommitted changes.");
}

TEST(FileDiffPreview, OneByteOverTheCapIsTruncated) {
  GitTestRepo repo;
  std::string text;
  while (text.size() < kPreviewLimit + 1) text += "abcdefghi\n";
  text.resize(kPreviewLimit + 1);
  repo.write("tracked.txt", text);
  repo.commit_all("big");
  auto p = build_file_diff_preview(repo.path(), "tracked.txt");
  EXPECT_EQ(p.kind, "file");
  EXPECT_TRUE(p.truncated);
  EXPECT_TRUE(ends_with(p.text, kMarker));
  EXPECT_LE(p.text.size(), kPreviewLimit + 14);

  // As a new file the same text grows by the diff header and a "+" per line; the bound holds for
  // that finished diff, not for the file's own bytes.
  repo.write("untracked.txt", text);
  p = build_file_diff_preview(repo.path(), "untracked.txt");
  EXPECT_EQ(p.kind, "new");
  EXPECT_TRUE(p.truncated);
  EXPECT_LE(p.text.size(), kPreviewLimit + 14);
}

TEST(FileDiffPreview, NamesAreLiteralNotPatterns) {
  GitTestRepo repo;
  repo.write("a.txt", "one\n");
  repo.commit_all("a");
  // The change is needed: without it a name wrongly read as a pattern would find no diff and the
  // test could pass by accident.
  repo.write("a.txt", "two\n");
  // As a pattern "*.txt" would match a.txt's change.
  auto p = build_file_diff_preview(repo.path(), "*.txt");
  EXPECT_EQ(p.kind, "error");
  EXPECT_EQ(p.text, "File not found in this project.");
  p = build_file_diff_preview(repo.path(), ":(glob)*.txt");
  EXPECT_EQ(p.kind, "error");
}

TEST(FileDiffPreview, SymbolicLinksAreNotFollowedOutOfTheWorkspace) {
  GitTestRepo repo;
  TempDir outside;
  outside.write("secret.txt", "top secret\n");
  // This link is a middle component of the requested path, the one below is its last; both have to
  // be refused.
  fs::create_directory_symlink(outside.path(), repo / "linked");
  fs::create_symlink(outside / "secret.txt", repo / "direct.txt");

  auto p = build_file_diff_preview(repo.path(), "linked/secret.txt");
  EXPECT_EQ(p.kind, "error");
  EXPECT_EQ(p.text.find("top secret"), std::string::npos);

  // An untracked link to a file outside is no file of the project.
  p = build_file_diff_preview(repo.path(), "direct.txt");
  EXPECT_EQ(p.text.find("top secret"), std::string::npos);
  EXPECT_EQ(p.kind, "error");

  // A committed link shows what git stores: the link's target, not the file.
  repo.commit_all("links");
  p = build_file_diff_preview(repo.path(), "direct.txt");
  EXPECT_EQ(p.kind, "file");
  // Git stores a link as a blob holding the target path, without a newline, so that path is the
  // whole text.
  EXPECT_EQ(p.text, (outside / "secret.txt").string());
}

TEST(FileDiffPreview, OutsideGit) {
  TempDir plain;
  plain.write("notes.md", "# hi\n");
  // Without a repository there is nothing to compare with, so a file on disk is shown as new.
  auto p = build_file_diff_preview(plain.path(), "notes.md");
  EXPECT_EQ(p.kind, "new");
  EXPECT_TRUE(ends_with(p.text, "+# hi\n"));
  p = build_file_diff_preview(plain.path(), "absent.md");
  EXPECT_EQ(p.kind, "error");
  EXPECT_EQ(p.text, "Not a Git repository, and that file is not on disk.");

  GitTestRepo unborn(true);
  unborn.write("first.txt", "1\n");
  p = build_file_diff_preview(unborn.path(), "first.txt");
  // The file was never committed, so it is new here too, not an error.
  EXPECT_EQ(p.kind, "new");
}

}  // namespace
}  // namespace mossvane
