// The project scan over real folders: the walk's limits, skips and links,
// manifests with their details, languages, structure and the name.
#include "brain/project_scan.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// An empty file, made without the helper's extra work (the big trees).
void touch(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  // ASSERT_GE returns from this helper only, so after a failed open the calling test goes on
  // without the file.
  ASSERT_GE(fd, 0) << path;
  ::close(fd);
}

// Flattens each manifest to "label path (detail)" in snapshot order, so one vector comparison
// checks labels, paths, details and sorting together. A manifest without detail gets no
// parentheses.
std::vector<std::string> manifest_lines(const ProjectSnapshot& snapshot) {
  std::vector<std::string> out;
  for (const ManifestHit& m : snapshot.manifests)
    out.push_back(m.label + " " + m.path + (m.detail ? " (" + *m.detail + ")" : ""));
  return out;
}

TEST(ProjectScanWalk, IndexesAtMostTwentyThousandFilesLastSortedFolderFirst) {
  testing::TempDir dir;
  // Five folders of 5,000 make 25,000 files, 5,000 over the limit, so exactly one folder's worth
  // has to be left out.
  for (int folder = 0; folder < 5; ++folder) {
    const fs::path sub = dir / ("f" + std::to_string(folder));
    fs::create_directories(sub);
    for (int i = 0; i < 5000; ++i) touch(sub / ("x" + std::to_string(i) + ".rs"));
  }
  const ScanIndex index = walk_project(dir.path());
  // The count, the path set and the extension index stop together at the limit.
  EXPECT_EQ(index.file_count, kScanFileLimit);
  EXPECT_EQ(index.files.size(), kScanFileLimit);
  EXPECT_EQ(index.by_extension.at("rs").size(), kScanFileLimit);
  // f4 is walked first and f0 last; f0 never got its turn.
  EXPECT_TRUE(index.files.contains("f4/x0.rs"));
  // The limit is used up by f4, f3, f2 and f1 (4 x 5,000), so f1 is still indexed whole.
  EXPECT_TRUE(index.files.contains("f1/x4999.rs"));
  EXPECT_FALSE(index.files.contains("f0/x0.rs"));
}

TEST(ProjectScanWalk, StopsAfterItsFolderLimit) {
  EXPECT_EQ(WalkLimits{}.folders, 20'000u);
  testing::TempDir dir;
  for (int i = 0; i < 8; ++i) dir.write("d" + std::to_string(i) + "/f.txt", "");
  // The root and four folders are listed: d7, d6, d5 and d4 (the last sorted first).
  const ScanIndex index = walk_project(dir.path(), WalkLimits{kScanFileLimit, 5});
  // A folder is indexed when its parent is listed, so the root's listing alone yields all eight;
  // the limit only bounds how many are opened for their files.
  EXPECT_EQ(index.dirs.size(), 8u);
  EXPECT_EQ(index.files, (ScanPathSet{"d4/f.txt", "d5/f.txt", "d6/f.txt", "d7/f.txt"}));
}

// Skip names match by exact case and at any depth: web/build goes while Build stays. The file
// named dist is left out as well, so the names apply to files too.
TEST(ProjectScanWalk, SkipsDependencyAndBuildNamesAndIgnoresLinks) {
  testing::TempDir dir;
  dir.write("src/main.rs", "fn main() {}\n");
  dir.write("node_modules/left-pad/package.json", R"({"name": "left-pad"})");
  dir.write("web/build/out.js", "");
  dir.write("dist", "a file named like a skipped folder");
  dir.write(".github/workflows/ci.yml", "on: push\n");
  dir.write("Build/kept.txt", "");
  // One link to a folder and one to a file, both with targets inside the root: neither may add a
  // second path for src/main.rs.
  fs::create_symlink(dir / "src", dir / "linked-src");
  fs::create_symlink(dir / "src/main.rs", dir / "linked.rs");
  const ScanIndex index = walk_project(dir.path());
  EXPECT_EQ(index.files, (ScanPathSet{".github/workflows/ci.yml", "Build/kept.txt", "src/main.rs"}));
  EXPECT_EQ(index.dirs, (ScanPathSet{".github", ".github/workflows", "Build", "src", "web"}));
}

TEST(ProjectScan, ManifestsWithTheirDetails) {
  testing::TempDir dir;
  dir.write("Cargo.toml", "[package]\nname = \"lantern\"\n[workspace]\nmembers = []\n");
  dir.write("crates/only-ws/Cargo.toml", "[workspace]\n");
  // A name that is not a string gives no detail, and neither does text that fails to parse; both
  // manifests are still listed.
  dir.write("crates/numeric/Cargo.toml", "[package]\nname = 5\n");
  dir.write("crates/broken/Cargo.toml", "[package\n");
  dir.write("py/pyproject.toml", "[project]\nname = \"tool\"\n");
  // Only the word module followed by a space counts, so the tab line is passed over; the first
  // match wins and its trailing blank is trimmed.
  dir.write("go.mod", "// header\nmodule\tnot.this\nmodule example.com/lantern \nmodule second\n");
  dir.write("web/package.json", R"({"name": "@lantern/web"})");
  dir.write("Gemfile", "source 'x'\n");
  // Gemfile needs its exact case, while JUSTFILE below is accepted in capitals. Gemfile and
  // gemfile can only exist side by side on a case-sensitive file system.
  dir.write("gemfile", "");
  dir.write("GNUmakefile", "");
  dir.write("tools/JUSTFILE", "");
  const ProjectSnapshot snapshot = scan_project(dir.path());
  // Shallow paths come first, then byte order: GNUmakefile stands before Gemfile because 'N' sorts
  // before 'e', and the crates/ paths follow web/package.json because they lie one level deeper.
  EXPECT_EQ(manifest_lines(snapshot), (std::vector<std::string>{
                                          "Cargo Cargo.toml (package `lantern`, workspace)",
                                          "Make GNUmakefile",
                                          "Ruby Gemfile",
                                          "Go module go.mod (module `example.com/lantern`)",
                                          "Python py/pyproject.toml (project `tool`)",
                                          "Just tools/JUSTFILE",
                                          "npm web/package.json (package `@lantern/web`)",
                                          "Cargo crates/broken/Cargo.toml",
                                          "Cargo crates/numeric/Cargo.toml",
                                          "Cargo crates/only-ws/Cargo.toml (workspace)",
                                      }));
}

TEST(ProjectScan, ManifestsTooDeepForTheLibraryAreListedWithoutDetails) {
  testing::TempDir dir;
  // The header is about 100,000 bytes, well under the 262,144-byte limit, so the detail is missing
  // because of the nesting and not the file size.
  std::string header = "[package";
  for (int i = 0; i < 50'000; ++i) header += ".x";
  dir.write("Cargo.toml", header + "]\nname = \"deep\"\n");
  dir.write("py/pyproject.toml", "[project]\nname = " + std::string(40'000, '[') + "\n");
  dir.write("ok/Cargo.toml", "[package]\nname = \"fine\"\n");
  const ProjectSnapshot snapshot = scan_project(dir.path());
  EXPECT_EQ(manifest_lines(snapshot), (std::vector<std::string>{
                                          "Cargo Cargo.toml",
                                          "Cargo ok/Cargo.toml (package `fine`)",
                                          "Python py/pyproject.toml",
                                      }));
}

TEST(ProjectScan, ManifestCountsAreCapped) {
  testing::TempDir dir;
  for (int i = 1; i <= 8; ++i) dir.write("pkg" + std::to_string(i) + "/package.json", "{}");
  // This path sorts before pkg1, so it would take the first of the six npm places if node_modules
  // were walked.
  dir.write("node_modules/x/package.json", "{}");
  dir.write("App.sln", "");
  // Solution and project files are capped apart: one .sln plus six of the seven .csproj files make
  // the 7 entries expected below.
  for (int i = 1; i <= 7; ++i) dir.write("src/p" + std::to_string(i) + "/P.csproj", "");
  const ProjectSnapshot snapshot = scan_project(dir.path());
  std::vector<std::string> npm;
  std::vector<std::string> dotnet;
  for (const ManifestHit& m : snapshot.manifests) (m.label == "npm" ? npm : dotnet).push_back(m.path);
  EXPECT_EQ(npm, (std::vector<std::string>{"pkg1/package.json", "pkg2/package.json", "pkg3/package.json",
                                           "pkg4/package.json", "pkg5/package.json", "pkg6/package.json"}));
  ASSERT_EQ(dotnet.size(), 7u);
  EXPECT_EQ(dotnet.front(), "App.sln");
  EXPECT_EQ(dotnet.back(), "src/p6/P.csproj");
}

TEST(ProjectScan, LanguagesStructureAndName) {
  testing::TempDir dir;
  const fs::path root = dir / "lantern";
  fs::create_directories(root);
  auto write = [&](const std::string& path, const std::string& text) {
    fs::create_directories((root / path).parent_path());
    std::FILE* f = std::fopen((root / path).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
  };
  write("requirements.txt", "requests\n");
  write("package.json", "{}");
  // Seven .ts files for at most five samples: m5 and m6 are cut.
  for (int i = 0; i < 7; ++i) write("src/m" + std::to_string(i) + ".ts", "");
  write("src/view.tsx", "");
  write("docs/index.md", "");
  write("tests/a.py", "");
  write(".github/workflows/ci.yml", "");
  fs::create_directories(dir / "elsewhere");
  fs::create_directory_symlink(dir / "elsewhere", root / "scripts");  // a folder through a link still counts

  const ProjectSnapshot snapshot = scan_project(root);
  EXPECT_EQ(snapshot.name, "lantern");
  std::vector<std::string> languages;
  for (const LanguageHit& l : snapshot.languages) languages.push_back(l.name);
  // package.json gives JavaScript/TypeScript, while the .ts files give TypeScript as an entry of
  // its own.
  EXPECT_EQ(languages, (std::vector<std::string>{"JavaScript/TypeScript", "Python", "TypeScript"}));
  // The .py file is the sample here although requirements.txt exists too; the next test shows
  // requirements.txt standing in when there is no .py file.
  EXPECT_EQ(snapshot.languages[1].samples, (std::vector<std::string>{"tests/a.py"}));
  EXPECT_EQ(snapshot.languages[2].samples,
            (std::vector<std::string>{"src/m0.ts", "src/m1.ts", "src/m2.ts", "src/m3.ts", "src/m4.ts"}));
  std::vector<std::string> structure;
  for (const StructureHit& s : snapshot.structure) structure.push_back(s.path + " " + s.label);
  EXPECT_EQ(structure, (std::vector<std::string>{"src source code", "tests tests", "docs documentation",
                                                 "scripts automation scripts",
                                                 ".github/workflows GitHub Actions workflows"}));

  EXPECT_EQ(scanned_project_name("/"), "workspace");
  const fs::path blank = dir / "   ";
  fs::create_directories(blank);
  EXPECT_EQ(scan_project(blank).name, "workspace");
  // A trailing slash leaves std::filesystem an empty filename, so the name has to come from the
  // component before it.
  EXPECT_EQ(scan_project(root.string() + "/").name, "lantern");
  EXPECT_TRUE(scan_project(dir / "missing").languages.empty());
}

TEST(ProjectScan, PythonFromRequirementsAloneHasItsSample) {
  testing::TempDir dir;
  dir.write("requirements.txt", "flask\n");
  const ProjectSnapshot snapshot = scan_project(dir.path());
  ASSERT_EQ(snapshot.languages.size(), 1u);
  EXPECT_EQ(snapshot.languages[0].name, "Python");
  EXPECT_EQ(snapshot.languages[0].samples, (std::vector<std::string>{"requirements.txt"}));
}

}  // namespace
}  // namespace mossvane
