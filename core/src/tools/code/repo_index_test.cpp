/*
 * Checks the index against real repositories and temporary folders. The cache tests rest on one
 * trick: a source file's text is swapped for text of equal length and its times are put back, so
 * the symbol a build reports tells where it came from, "alpha" from the cache and "omega" from a
 * fresh read. The later tests cover the cases that leave no cache, the exact stored text, a linked
 * product folder, the path and status helpers, and the limits on size and line count.
 */
#include "tools/code/repo_index.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "git_repo.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::GitTestRepo;
using testing::RecordingGitRunner;
using testing::TempDir;

// The pointer leads into the index passed in, so it must not be kept longer than that index.
const RepoIndexFile* find_file(const RepoIndex& index, const std::string& rel) {
  for (const RepoIndexFile& file : index.files) {
    if (file.rel == rel) return &file;
  }
  return nullptr;
}

// Returns a copy, so it can be called on the temporary that build() gives. An absent file and a
// file without symbols both yield an empty list.
std::vector<std::string> symbols_of(const RepoIndex& index, const std::string& rel) {
  const RepoIndexFile* file = find_file(index, rel);
  return file == nullptr ? std::vector<std::string>{} : file->symbols;
}

// Replaces a file's content with text of the same length and puts its
// modification time back, so only reading the file could tell.
void swap_content_keep_stat(const fs::path& path, const std::string& content) {
  // The ASSERT macros return from this helper alone on failure; the calling test is marked failed
  // but carries on.
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  ASSERT_EQ(static_cast<std::size_t>(before.st_size), content.size());
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
  }
  // Restores the full nanosecond times; the cache compares milliseconds, so the entry still
  // matches.
  struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Five seconds is far beyond the millisecond step that the cache compares.
void bump_mtime(const fs::path& path) {
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  times[1].tv_sec += 5;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The source file is untracked on purpose: its status line ("?? src/a.rs")
// does not change with its content, so only the cache's own checks decide.
class RepoIndexCache : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_.write("src/a.rs", "pub fn alpha() {\n}\n");
    repo_.write("src/b.py", "def beta():\n    pass\n");
  }
  // Scope and root are the same folder, so the key is "root" and the cache file is root.json.
  RepoIndex build() { return build_repo_index(repo_.path(), repo_.path()); }
  GitTestRepo repo_;
};

TEST_F(RepoIndexCache, SecondCallReadsNoSourceFile) {
  RepoIndex first = build();
  EXPECT_EQ(symbols_of(first, "src/a.rs"), (std::vector<std::string>{"pub fn alpha()"}));
  EXPECT_TRUE(fs::exists(repo_ / ".mossvane/cache/repo-index/root.json"));
  swap_content_keep_stat(repo_ / "src/a.rs", "pub fn omega() {\n}\n");
  // Served from the cache: the stale name proves the file was not read.
  EXPECT_EQ(symbols_of(build(), "src/a.rs"), (std::vector<std::string>{"pub fn alpha()"}));
}

// The length and the status line stay the same, so the modification time is the one thing that can
// force the rebuild.
TEST_F(RepoIndexCache, TouchingAFileRebuilds) {
  build();
  swap_content_keep_stat(repo_ / "src/a.rs", "pub fn omega() {\n}\n");
  bump_mtime(repo_ / "src/a.rs");
  EXPECT_EQ(symbols_of(build(), "src/a.rs"), (std::vector<std::string>{"pub fn omega()"}));
}

TEST_F(RepoIndexCache, ChangesUnderMossvaneDoNotInvalidateButOthersDo) {
  build();
  swap_content_keep_stat(repo_ / "src/a.rs", "pub fn omega() {\n}\n");
  repo_.write(".mossvane/notes.txt", "product state");
  repo_.write(".fernvale/x.txt", "legacy state");
  EXPECT_EQ(symbols_of(build(), "src/a.rs"), (std::vector<std::string>{"pub fn alpha()"}));
  repo_.write("notes.txt", "a new untracked file changes git's status");
  EXPECT_EQ(symbols_of(build(), "src/a.rs"), (std::vector<std::string>{"pub fn omega()"}));
}

TEST_F(RepoIndexCache, NewCommitInvalidates) {
  build();
  swap_content_keep_stat(repo_ / "src/a.rs", "pub fn omega() {\n}\n");
  repo_.write("README.md", "changed\n");
  // -a commits tracked files only, so src/a.rs stays untracked and its size and time still match
  // the stored ones. The new HEAD is what makes the cache stale.
  repo_.git({"commit", "-qam", "second"});
  EXPECT_EQ(symbols_of(build(), "src/a.rs"), (std::vector<std::string>{"pub fn omega()"}));
}

TEST_F(RepoIndexCache, MalformedOrForeignCacheIsRebuiltAndRewritten) {
  build();
  const fs::path cache = repo_ / ".mossvane/cache/repo-index/root.json";
  swap_content_keep_stat(repo_ / "src/a.rs", "pub fn omega() {\n}\n");
  // The first text is no JSON at all; the second parses but has no "root", so parse_cache refuses
  // it before its version is compared. The source was swapped beforehand, so "omega" shows that
  // the file was read again.
  for (std::string bad : {std::string("{not json"), std::string("{\"version\":2}")}) {
    repo_.write(".mossvane/cache/repo-index/root.json", bad);
    EXPECT_EQ(symbols_of(build(), "src/a.rs"), (std::vector<std::string>{"pub fn omega()"})) << bad;
  }
  // A listed path leading out of the workspace is no cache of ours.
  std::string text = repo_.read(".mossvane/cache/repo-index/root.json");
  // Makes sure the text is there, because replace with a position of npos would throw.
  ASSERT_NE(text.find("\"rel\":\"src/a.rs\""), std::string::npos);
  std::string tampered = text;
  // 16 is the length of "rel":"src/a.rs" with its quotes: 5 for the key, 1 for the colon and 10
  // for the value.
  tampered.replace(tampered.find("\"rel\":\"src/a.rs\""), 16, "\"rel\":\"../a.rs\"");
  repo_.write(".mossvane/cache/repo-index/root.json", tampered);
  EXPECT_NE(find_file(build(), "src/a.rs"), nullptr);
  // No source has changed since the text was saved, so the rewritten document has to equal it byte
  // for byte.
  EXPECT_EQ(repo_.read(".mossvane/cache/repo-index/root.json"), text);
}

// With no commit, rev-parse HEAD fails, so the build goes straight to index_repo_files and does
// not create the cache folder.
TEST(RepoIndex, RepositoryWithoutCommitsKeepsNoCache) {
  GitTestRepo repo(/*empty=*/true);
  repo.write("a.rs", "fn a() {}\n");
  RepoIndex index = build_repo_index(repo.path(), repo.path());
  EXPECT_EQ(symbols_of(index, "a.rs"), (std::vector<std::string>{"fn a() {}"}));
  EXPECT_FALSE(fs::exists(repo / ".mossvane"));
}

TEST(RepoIndex, NoGitRepositoryIndexesWithoutCache) {
  TempDir dir;
  dir.write("m.go", "package m\nfunc Run() {}\n");
  RepoIndex index = build_repo_index(dir.path(), dir.path());
  // "package m" gives no symbol, since the Go pattern accepts only func and type.
  EXPECT_EQ(symbols_of(index, "m.go"), (std::vector<std::string>{"func Run() {}"}));
  EXPECT_FALSE(fs::exists(dir / ".mossvane"));
}

// Indexes one subfolder and compares the stored document as a whole, which also pins the order of
// its keys.
TEST(RepoIndex, ScopeKeysAndStoredDocument) {
  GitTestRepo repo;
  repo.write("src/agent/m.rs", "struct M;\n");
  repo.write("src/other.rs", "struct O;\n");
  RecordingGitRunner git;
  RepoIndex index = build_repo_index(repo / "src/agent", repo.path(), RepoIndexOptions{&git, nullptr});
  ASSERT_EQ(index.files.size(), 1u);
  // Both git runs are read-only queries.
  ASSERT_EQ(git.calls().size(), 2u);
  // The first five arguments are the same for rev-parse and status; the query itself follows them.
  for (const auto& call : git.calls()) {
    EXPECT_EQ(std::vector<std::string>(call.begin(), call.begin() + 5),
              (std::vector<std::string>{"-c", "core.fsmonitor=", "-c", "core.hooksPath=/dev/null",
                                        "--no-optional-locks"}));
  }
  const std::string text = repo.read(".mossvane/cache/repo-index/src_agent.json");
  const RepoIndexFile& file = index.files[0];
  const std::string head = repo.head();
  // The files are limited to the scope, but the status covers the whole repository, which is why
  // src/other.rs appears there and not in the list. The length of 10 is "struct M;" plus its
  // newline.
  const std::string expected =
      "{\"version\":1,\"root\":\"src/agent\",\"git_head\":\"" + head +
      "\",\"git_status\":\"?? src/agent/m.rs\\n?? src/other.rs\",\"walk_capped\":false,"
      "\"files\":[{\"rel\":\"src/agent/m.rs\",\"mtime_ms\":" +
      std::to_string(file.mtime_ms) + ",\"len\":10,\"symbols\":[\"struct M;\"]}]}";
  EXPECT_EQ(text, expected);
  // A time stored in seconds would be about a thousand times smaller and fail here.
  EXPECT_GT(file.mtime_ms, 1'600'000'000'000u);
}

// The link makes cache_path_is_plain return false, which turns off both the read and the write.
// The index itself is still built and returned.
TEST(RepoIndex, LinkedProductFolderIsNeverWrittenThrough) {
  GitTestRepo repo;
  TempDir elsewhere;
  repo.write("a.rs", "fn a() {}\n");
  fs::create_directory_symlink(elsewhere.path(), repo / ".mossvane");
  RepoIndex index = build_repo_index(repo.path(), repo.path());
  EXPECT_EQ(index.files.size(), 1u);
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST(RepoIndex, HelperRules) {
  EXPECT_EQ(repo_index_cache_key("."), "root");
  EXPECT_EQ(repo_index_cache_key("src/agent"), "src_agent");
  // The last three underscores are the slash and the two UTF-8 bytes of "ü".
  EXPECT_EQ(repo_index_cache_key("a-b.c/ü"), "a_b_c___");
  EXPECT_EQ(relative_scope("/w/src/agent", "/w"), "src/agent");
  EXPECT_EQ(relative_scope("/w/./src/../lib", "/w/"), "lib");
  EXPECT_EQ(relative_scope("/w", "/w"), ".");
  EXPECT_EQ(relative_scope("/elsewhere", "/w"), ".");
  // The pairs cover a quoted path, a leading "./", a longer name with the same start, the folder
  // below another one, and a line too short to have a status prefix, which is taken whole.
  for (auto [line, keep] : std::vector<std::pair<std::string, bool>>{{"?? .mossvane/cache/x", false},
                                                                     {" M .mossvane", false},
                                                                     {"?? \".fernvale/a b\"", false},
                                                                     {"?? ./.mossvane/x", false},
                                                                     {"?? .mossvaneX/a", true},
                                                                     {"?? src/.mossvane/a", true},
                                                                     {"M  src/a.rs", true},
                                                                     {"ab", true}}) {
    EXPECT_EQ(keep_status_line(line), keep) << line;
  }
}

TEST(RepoIndex, LanguagesAndOutlineLines) {
  struct Row {
    std::string_view rel;
    std::optional<std::string_view> language;
  };
  for (Row row :
       {Row{"a.rs", "rust"}, Row{"notes.C", "c"}, Row{"x.kt", "java"}, Row{"x.ts", "js"},
        Row{"Makefile", std::nullopt}, Row{"a.md", std::nullopt}, Row{"dir.rs/file", std::nullopt}}) {
    EXPECT_EQ(repo_index_language(row.rel), row.language) << row.rel;
  }
  struct Line {
    std::string_view language;
    std::string_view line;
    std::optional<std::string> outline;
  };
  // "fnord()" is refused because the pattern wants a word boundary after "fn". "int main() {"
  // gives nothing because the C pattern knows types, namespaces, templates and typedefs, not
  // functions.
  const Line lines[] = {
      {"rust", "    pub(super) async fn run() -> u32 {", "pub(super) async fn run() -> u32"},
      {"python", "def  main(x):", "def main(x)"},
      {"rust", "fnord()", std::nullopt},
      {"rust", "fn x()", "fn x()"},
      {"rust", "macro_rules! m {", "macro_rules! m"},
      {"java", "fun main() {", "fun main()"},
      {"java", "public static final class X {", "public static final class X"},
      {"js", "export default async function f() {", "export default async function f()"},
      {"go", "type T struct {", "type T struct"},
      {"ruby", "module M", "module M"},
      {"c", "struct s { : {", "struct s"},
      {"c", "int main() {", std::nullopt},
  };
  for (const Line& row : lines)
    EXPECT_EQ(repo_index_outline_line(row.language, row.line), row.outline) << row.line;
  // 203 characters go in, and the cut leaves 120.
  std::string long_line = "fn " + std::string(200, 'x');
  EXPECT_EQ(repo_index_outline_line("rust", long_line)->size(), 120u);
}

TEST(RepoIndex, SizeAndLineLimits) {
  TempDir dir;
  std::string exact = "fn a() {}\n";
  // Pads with spaces to exactly 512000 bytes, the largest size still indexed; over.rs has one byte
  // more and is left out.
  exact += std::string(512000 - exact.size(), ' ');
  dir.write("exact.rs", exact);
  dir.write("over.rs", exact + " ");
  std::string many;
  // Writes f0 to f40, 41 declarations, so the 40th and last one kept is f39.
  for (int i = 0; i < 41; ++i) many += "fn f" + std::to_string(i) + "() {}\n";
  dir.write("many.rs", many);
  // The byte 0xff never occurs in UTF-8, so the whole file is skipped, although its first line
  // would match.
  dir.write("bad.rs", "fn ok() {}\n\xff\n");
  dir.write("plain.rs", "let nothing = 1;\n");
  RepoIndex index = index_repo_files(dir.path(), dir.path());
  EXPECT_NE(find_file(index, "exact.rs"), nullptr);
  EXPECT_EQ(find_file(index, "over.rs"), nullptr);
  EXPECT_EQ(find_file(index, "bad.rs"), nullptr);
  ASSERT_NE(find_file(index, "plain.rs"), nullptr);  // listed, with no symbols
  EXPECT_TRUE(find_file(index, "plain.rs")->symbols.empty());
  auto symbols = symbols_of(index, "many.rs");
  ASSERT_EQ(symbols.size(), 40u);
  EXPECT_EQ(symbols.back(), "fn f39() {}");
}

}  // namespace
}  // namespace mossvane
