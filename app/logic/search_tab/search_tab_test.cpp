// The workspace search on fixture folders (what is walked, read and
// matched), the tab's handling of answers (latest query only, a clear
// mid-search, a walk stopped by a newer query), the rows, the window of a
// hit's line and the status line.
#include "search_tab/search_tab.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

#include "eventually.hpp"
#include "services/panel_jobs_test_support.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

using HitKey = std::pair<std::string, std::uint32_t>;

// Keeps only the relative name and the line, because full paths differ with each temporary folder.
std::vector<HitKey> keys(const std::vector<SearchHit>& hits) {
  std::vector<HitKey> out;
  for (const SearchHit& h : hits) out.emplace_back(h.display, h.line);
  return out;
}

// Makes a text of exactly `bytes` bytes: the first line, padding up to bytes - 1, then a line
// feed. The first line and its feed must fit in bytes - 1, or resize would cut them. The padding
// is "x", so the query must not match it.
std::string sized(std::size_t bytes, const std::string& first_line) {
  std::string text = first_line + "\n";
  text.resize(bytes - 1, 'x');
  text += "\n";
  return text;
}

TEST(WorkspaceSearch, WhatIsWalkedReadAndMatched) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::string query;
    std::vector<HitKey> hits;  // compared as a set unless `ordered`
    bool ordered = false;
  };
  const std::vector<Case> cases = {
      {"skipped and searched folders",
       {{"node_modules/a.txt", "zed"},
        {"target/t.txt", "zed"},
        {".github/b.yml", "zed"},
        {".mossvane/c.txt", "zed"}},
       "zed",
       {{".github/b.yml", 1}}},
      {"the size limit",
       {{"a_zed.txt", sized(1'000'000, "zed")}, {"b_zed.txt", sized(1'000'001, "zed")}},
       "zed",
       {{"a_zed.txt", 0}, {"a_zed.txt", 1}, {"b_zed.txt", 0}}},
      {"invalid UTF-8", {{"zed.bin", "zed\xff\xfe\n"}}, "zed", {{"zed.bin", 0}}},
      {"case", {{"f.txt", "foo\nFOO\nfOo\nbar\n"}}, "Foo", {{"f.txt", 1}, {"f.txt", 2}, {"f.txt", 3}}},
      {"a dot is a dot", {{"f.txt", "axb\na.b\n"}}, "a.b", {{"f.txt", 2}}},
      {"parenthesis", {{"f.txt", "x(y\nx[y\nq\\Ez\n"}}, "(", {{"f.txt", 1}}},
      {"bracket", {{"f.txt", "x(y\nx[y\nq\\Ez\n"}}, "[", {{"f.txt", 2}}},
      {"quote end", {{"f.txt", "x(y\nx[y\nq\\Ez\n"}}, "\\E", {{"f.txt", 3}}},
      {"line feeds and returns",
       {{"f.txt", "one\r\ntwo zed\r\nzed\r\n"}},
       "zed",
       {{"f.txt", 2}, {"f.txt", 3}},
       true},
      {"the name before the lines", {{"zed.txt", "a\nzed\n"}}, "ZED", {{"zed.txt", 0}, {"zed.txt", 2}}, true},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so files of one case cannot add hits to the next.
    TempDir dir;
    for (const auto& [name, content] : c.files) dir.write(name, content);
    const SearchResult result = run_workspace_search(c.query, dir.path());
    EXPECT_EQ(result.query, c.query);
    EXPECT_FALSE(result.capped) << c.what;
    if (c.ordered) {
      EXPECT_EQ(keys(result.hits), c.hits) << c.what;
    } else {
      const std::vector<HitKey> got = keys(result.hits);
      // Compared without order, since the order in which files are walked is not part of these
      // cases. A multiset still notices a hit reported twice, which a set would hide.
      EXPECT_EQ(std::multiset<HitKey>(got.begin(), got.end()),
                std::multiset<HitKey>(c.hits.begin(), c.hits.end()))
          << c.what;
    }
  }
}

TEST(WorkspaceSearch, LinksAreNeitherWalkedNorMatchedAndPreviewsAreTrimmed) {
  TempDir dir;
  TempDir outside;
  outside.write("zed.txt", "zed\n");
  outside.write("folder/zed.txt", "zed\n");
  // Both link names contain the query, so a link reported by name would show up just as one that
  // was followed. The targets lie in a second folder outside the root.
  fs::create_symlink(outside / "zed.txt", dir / "zed_file");
  fs::create_directory_symlink(outside / "folder", dir / "zed_dir");
  EXPECT_TRUE(run_workspace_search("zed", dir.path()).hits.empty());

  // The first line has white space on both sides and a carriage return. The second has its match
  // after 300 other characters, so it must be a hit even though the 200-character preview ends
  // before the match.
  dir.write("src/f.txt", "   \t  leading zed and trailing   \r\n" + std::string(300, 'y') + "zed\n");
  const SearchResult result = run_workspace_search("zed", dir.path());
  ASSERT_EQ(result.hits.size(), 2u);
  EXPECT_EQ(result.hits[0].preview, "leading zed and trailing");
  EXPECT_EQ(result.hits[0].display, "src/f.txt");
  // The walk reports paths under the resolved root, and the temporary folder may itself be reached
  // through a link, so the expected path is resolved as well.
  EXPECT_EQ(result.hits[0].path, fs::canonical(dir.path()) / "src/f.txt");
  EXPECT_EQ(result.hits[1].preview, std::string(200, 'y'));
}

TEST(WorkspaceSearch, TheFilterLeavesOutTheAppsFolderAndWhatGitIgnores) {
  // Written in the form git_ignored_paths returns, with folders ending in "/", so the filter is
  // tested without running git.
  const std::vector<std::string> ignored = {"build/", "notes.log", "src/gen/"};
  struct Case {
    const char* rel;
    bool include_ignored;
    bool skipped;
  };
  // Ignored paths are paired with near misses: ".mossvane.txt" lacks the folder's slash,
  // "notes.log.bak" only begins with an ignored file name, and "src/generated.cpp" shares
  // "src/gen" but not "src/gen/". The last three rows repeat skipped paths with ignored files
  // asked for, which lifts both rules.
  const Case cases[] = {
      {"src/main.cpp", false, false},
      {".mossvane/telemetry.jsonl", false, true},
      {".mossvane/recovery/calc.py", false, true},
      {".mossvane.txt", false, false},
      {"build/out.txt", false, true},
      {"builds/out.txt", false, false},
      {"notes.log", false, true},
      {"notes.log.bak", false, false},
      {"src/gen/a.cpp", false, true},
      {"src/generated.cpp", false, false},
      {".mossvane/telemetry.jsonl", true, false},
      {"build/out.txt", true, false},
      {"notes.log", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(search_skips_path(c.rel, ignored, c.include_ignored), c.skipped)
        << c.rel << (c.include_ignored ? " with ignored files" : "");
  }
}

TEST(WorkspaceSearch, ARepositorysIgnoredFilesAreSearchedOnlyWhenAskedFor) {
  TempDir dir;
  // A real repository is needed because the ignore list comes from git itself, so the test
  // requires git to be installed. Nothing is added or committed: "src/calc.py" is as untracked as
  // "untracked.txt", and both are searched because no ignore rule covers them.
  ASSERT_EQ(std::system(("git init -q '" + dir.path().string() + "'").c_str()), 0);
  dir.write(".gitignore", "build/\n*.log\n");
  dir.write("src/calc.py", "zed = 1\n");
  dir.write("untracked.txt", "zed\n");
  dir.write("build/out.txt", "zed\n");
  dir.write("run.log", "zed\n");
  dir.write(".mossvane/sessions/s1.json", "zed\n");
  const std::vector<std::string> ignored = git_ignored_paths(dir.path());
  // The folder comes back as one entry and not as its files. ".mossvane/" is missing here because
  // .gitignore does not name it; the search below leaves it out by its own rule.
  EXPECT_EQ(ignored, (std::vector<std::string>{"build/", "run.log"}));
  // Reduces a result to its file names, as the question here is which files were searched and not
  // where they matched.
  const auto files = [](const SearchResult& result) {
    std::set<std::string> out;
    for (const SearchHit& hit : result.hits) out.insert(hit.display);
    return out;
  };
  EXPECT_EQ(files(run_workspace_search("zed", dir.path())),
            (std::set<std::string>{"src/calc.py", "untracked.txt"}));
  EXPECT_EQ(files(run_workspace_search("zed", dir.path(), nullptr, true)),
            (std::set<std::string>{"src/calc.py", "untracked.txt", "build/out.txt", "run.log",
                                   ".mossvane/sessions/s1.json"}));
}

TEST(WorkspaceSearch, FourHundredHitsCapTheWalkAndACancelledWalkEndsAtOnce) {
  TempDir dir;
  std::string lines;
  for (int i = 0; i < 500; ++i) lines += "zed\n";
  dir.write("a.txt", lines);
  SearchResult result = run_workspace_search("zed", dir.path());
  EXPECT_EQ(result.hits.size(), 400u);
  EXPECT_TRUE(result.capped);
  EXPECT_EQ(result.hits.back().line, 400u);

  for (int i = 0; i < 200; ++i) dir.write("d" + std::to_string(i) + "/zed.txt", "zed\n");
  // Set before the walk begins, so the outcome does not depend on timing. "a.txt" and the 200 new
  // files would give plenty of hits otherwise. `capped` must stay false, because a stopped walk
  // has not reached the limit.
  const std::atomic<bool> cancelled{true};
  result = run_workspace_search("zed", dir.path(), &cancelled);
  EXPECT_TRUE(result.hits.empty());
  EXPECT_FALSE(result.capped);
}

TEST(SearchTab, OnlyTheLatestQuerysAnswerIsShownAndAClearDropsALateOne) {
  TempDir dir;
  dir.write("a.txt", "ab\nabc\n");
  testing::PanelTestJobs<SearchTabState> jobs;
  SearchTabState state;

  state.query = "ab";
  start_workspace_search(state, dir.path(), jobs.jobs());
  // Kept here because the second start replaces state.cancel, and the older flag could not be
  // checked afterwards.
  const std::shared_ptr<std::atomic<bool>> first = state.cancel;
  state.query = "  abc ";
  start_workspace_search(state, dir.path(), jobs.jobs());
  EXPECT_TRUE(first->load());  // the older walk was told to stop
  EXPECT_EQ(state.submitted, "abc");
  EXPECT_TRUE(state.searching);
  // Whatever the first walk managed to send, only "abc" is applied.
  (void)testing::eventually([&] { return !state.searching; }, [&] { jobs.drain(state); });
  EXPECT_EQ(keys(state.hits), (std::vector<HitKey>{{"a.txt", 2}}));
  // Feeds an outdated answer in directly, since the first job may well have been stopped before it
  // sent one.
  apply_search_result(state, SearchResult{"ab", {SearchHit{dir / "a.txt", "a.txt", "ab", 1}}, false});
  EXPECT_EQ(keys(state.hits), (std::vector<HitKey>{{"a.txt", 2}}));  // stale, dropped

  // Clear mid-search: the empty state, and the late answer is dropped.
  state.query = "ab";
  start_workspace_search(state, dir.path(), jobs.jobs());
  clear_search(state);
  EXPECT_EQ(search_status(state).text, "Type to search across this workspace");
  // Gives the stopped job time to hand something back before the drain. The checks hold whether it
  // does or not, and the call after the drain makes sure at least one late answer is tried.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  jobs.drain(state);
  apply_search_result(state, SearchResult{"ab", {SearchHit{dir / "a.txt", "a.txt", "ab", 1}}, false});
  EXPECT_TRUE(state.hits.empty());
  EXPECT_FALSE(state.searching);
  EXPECT_TRUE(state.query.empty());

  // Blank text starts nothing and clears.
  state.query = "   ";
  // White space trims to an empty query, which takes the early return: no job is started, but the
  // older results are cleared.
  start_workspace_search(state, dir.path(), jobs.jobs());
  EXPECT_FALSE(state.searching);
  EXPECT_TRUE(state.submitted.empty());
}

// The path need not exist, because building rows, the status text and open requests do not touch
// the disk.
SearchHit hit_at(const std::string& file, std::uint32_t line) {
  return SearchHit{fs::path("/w") / file, file, "text", line};
}

TEST(SearchTab, RowsKeepTwelveHitsPerFileAndFiveHundredRows) {
  std::vector<SearchHit> hits;
  for (std::uint32_t i = 1; i <= 13; ++i) hits.push_back(hit_at("thirteen.rs", i));
  for (std::uint32_t i = 1; i <= 12; ++i) hits.push_back(hit_at("twelve.rs", i));
  // Arrives after the hits of the other file, so grouping only adjacent hits would give a third
  // group. It raises the first file to 14 hits, which makes its More row count 2.
  hits.push_back(hit_at("thirteen.rs", 99));  // grouped with its file
  SearchRows rows = build_search_rows(hits, false);
  ASSERT_EQ(rows.groups.size(), 2u);
  EXPECT_EQ(rows.groups[0].hits.size(), 14u);
  // A heading, 12 hits and a More row for the first file, then a heading and 12 hits for the
  // second, which has exactly the limit and so no More row. That puts More at index 13 and the
  // second heading at 14.
  ASSERT_EQ(rows.rows.size(), 1u + 12u + 1u + 1u + 12u);
  EXPECT_EQ(rows.rows[13].kind, SearchRowKind::More);
  EXPECT_EQ(rows.rows[13].more, 2u);
  EXPECT_EQ(rows.rows[14].kind, SearchRowKind::File);
  EXPECT_EQ(rows.rows.back().kind, SearchRowKind::Hit);

  // 501 rows: 167 files of two hits each (three rows) = 501.
  hits.clear();
  for (int f = 0; f < 167; ++f) {
    hits.push_back(hit_at("f" + std::to_string(f), 1));
    hits.push_back(hit_at("f" + std::to_string(f), 2));
  }
  // The limit applies to rows and not to hits: there are only 334 hits here, but the 167 headings
  // bring the rows to 501. The full list is built either way, and `listed` is what changes with
  // show_all_rows.
  rows = build_search_rows(hits, false);
  EXPECT_EQ(rows.rows.size(), 501u);
  EXPECT_EQ(rows.listed, 500u);
  EXPECT_EQ(rows.hidden, 1u);
  EXPECT_EQ(build_search_rows(hits, true).listed, 501u);
}

// Puts marked spans in brackets and runs plain ones together, so an ellipsis span and the text
// beside it read as one string.
std::string joined(const std::vector<PreviewSpan>& spans) {
  std::string out;
  for (const PreviewSpan& s : spans) out += s.highlighted ? "[" + s.text + "]" : s.text;
  return out;
}

TEST(SearchTab, TheWindowOfAHitsLineAroundItsMatches) {
  const auto q = search_expression("needle");
  struct Case {
    std::string preview;
    std::string shown;
  };
  // 45 two-byte characters. The match starts at character 45, so the window starts at 45 - 40 = 5,
  // which is byte 10; that is why the case below expects e45.substr(10). Counting bytes would give
  // another start.
  const std::string e45 = [] {
    std::string s;
    for (int i = 0; i < 45; ++i) s += "\xc3\xa9";  // é
    return s;
  }();
  // The last case is cut on the right only. The match starts at 10, within the 40 kept before it,
  // so there is no leading ellipsis; the window ends at 10 + 6 + 100 = 116 of 166 characters,
  // which leaves 100 of the 150 "b"s.
  const std::vector<Case> cases = {
      {std::string(50, 'x') + "needle" + std::string(10, 'y'),
       "..." + std::string(40, 'x') + "[needle]" + std::string(10, 'y')},
      {"short needle and NEEDLE", "short [needle] and [NEEDLE]"},
      {std::string(200, 'z'), std::string(180, 'z')},
      {e45 + "needle", "..." + e45.substr(10) + "[needle]"},
      {std::string(10, 'a') + "needle" + std::string(150, 'b'),
       std::string(10, 'a') + "[needle]" + std::string(100, 'b') + "..."},
  };
  for (const Case& c : cases) EXPECT_EQ(joined(hit_preview_window(c.preview, q.get())), c.shown) << c.preview;
  // Without an expression the text is simply cut at 180, and no ellipsis is added.
  EXPECT_EQ(joined(hit_preview_window(std::string(190, 'q'), nullptr)), std::string(180, 'q'));
}

TEST(SearchTab, TheStatusLine) {
  SearchTabState state;
  EXPECT_EQ(search_status(state).text, "Type to search across this workspace");
  state.submitted = "zed";
  state.searching = true;
  // While a search runs, its text wins over the count of results, and `live` stays false.
  EXPECT_EQ(search_status(state).text, "Searching for 'zed'");
  EXPECT_FALSE(search_status(state).live);
  state.searching = false;
  state.hits = {hit_at("a.rs", 3)};
  EXPECT_EQ(search_status(state).text, "1 results in 1 file");
  EXPECT_TRUE(search_status(state).live);
  EXPECT_FALSE(search_status(state).capped);
  state.hits.clear();
  // The remainder by 3 spreads 400 hits over three file names, so the status must count distinct
  // files and not hits.
  for (int i = 0; i < 400; ++i) state.hits.push_back(hit_at("f" + std::to_string(i % 3), 1));
  // The "+" in the text comes from this flag; reaching 400 hits does not add it by itself.
  state.capped = true;
  EXPECT_EQ(search_status(state).text, "400+ results in 3 files");
  EXPECT_TRUE(search_status(state).capped);
}

TEST(SearchTab, AClickOnALineHitSelectsItAndOpensAtItsLine) {
  SearchTabState state;
  state.submitted = "zed";
  const OpenRequest line = open_hit(state, hit_at("a.rs", 7));
  EXPECT_EQ(line.kind, OpenKind::OpenAtLine);
  EXPECT_EQ(line.line, 7u);
  // The search text comes from the submitted query set above, as the box text of this state is
  // empty.
  EXPECT_EQ(line.search_text, "zed");
  ASSERT_TRUE(state.selected);
  EXPECT_EQ(state.selected->second, 7u);
  const OpenRequest name = open_hit(state, hit_at("b.rs", 0));
  EXPECT_EQ(name.kind, OpenKind::OpenFile);
  EXPECT_FALSE(name.search_text);
  EXPECT_EQ(state.selected->second, 7u);  // unchanged
}

}  // namespace
}  // namespace mossvane
