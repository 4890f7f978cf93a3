/*
 * Checks the finder's ranking from single scores up to whole result lists. The score and icon
 * tests call the pure functions directly; the ranking tests open the finder through
 * `toggle_file_finder`, set a query and read `file_entries` after `rank_palette_files`. The last
 * test compares each list, entry by entry, with a reference ranking over a large generated index.
 */
#include "command_palette/file_rank.hpp"

#include <gtest/gtest.h>

#include "command_palette/rank_reference_test_support.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// The rows cover the three ways to match in their order of preference: substring, then the path
// without separators, then characters in sequence. Changing a score constant means recomputing
// these numbers by hand.
TEST(PaletteScore, TheScoresOfTheRules) {
  struct Row {
    const char* path;
    const char* query;
    std::optional<std::int32_t> score;
  };
  const std::vector<Row> rows = {
      {"src/main.rs", "main", 10996},       // starts after the last "/"
      {"src/main.rs", "src", 10000},        // inside the folder part
      {"README.md", "readme", 11000},       // no "/" at all
      {"a/b/Readme.md", "readme", 10996},   // lower-cased first
      {"docs/read_me.md", "readme", 9482},  // "docs/readmemd": 9500 - 13 - 5
      {"src/app_state.rs", "aps", 439},     // 120 + 135 + 120 + 80 - 16
      {"src/app_state.rs", "zz", std::nullopt},
      {"SRC/Main.RS", "main", 10996},
  };
  for (const Row& r : rows)
    EXPECT_EQ(score_file_match(r.path, r.query), r.score) << r.path << " / " << r.query;
  EXPECT_EQ(normalized_palette_query("  main rs "), "mainrs");
  EXPECT_EQ(normalized_palette_query("Ma\xE2\x80\x83in\tRS"), "mainrs") << "Unicode white space goes too";
  EXPECT_EQ(score_file_match("src/main.rs", normalized_palette_query("main rs")), 9500 - 10 - 4)
      << "\"src/mainrs\" holds it at 4";
}

TEST(PaletteScore, IconsByExtension) {
  EXPECT_EQ(palette_file_icon("notes.MD"), "\xEE\x88\xBA");
  EXPECT_EQ(palette_file_icon("main.rs"), "\xEE\x86\xBC");
  EXPECT_EQ(palette_file_icon("Makefile"), "\xEE\x88\xB0");
  EXPECT_EQ(palette_file_icon(".json"), "\xEE\x88\xB0")
      << "a name that only starts with a dot has no extension";
  EXPECT_EQ(palette_file_icon("x.\xFF"), "\xEE\x88\xB0");
}

// Drives a `PaletteState` through the same calls as the palette. Call `open` once per instance: a
// second call on an open finder would close it and drop the new paths.
struct Finder {
  PaletteState state;
  void open(const std::vector<std::string>& paths, std::vector<std::string> recent,
            const fs::path& top = "/r") {
    std::vector<FileIndexEntry> entries;
    for (const std::string& p : paths) entries.push_back(make_file_index_entry(p, top));
    // The ranking breaks ties by entry number when the list is sorted, so the index is given in
    // path order whatever order a test writes it in.
    std::sort(entries.begin(), entries.end(),
              [](const FileIndexEntry& a, const FileIndexEntry& b) { return a.rel_path < b.rel_path; });
    toggle_file_finder(
        state, PaletteIndexCopy{make_file_index_list(entries), std::move(recent), 1, false, std::nullopt});
  }
  // Each result reads as the first letter of its section and the path, so `r:` marks a recent file
  // and `f:` another one. The state lives on between calls, and with it the matches of the
  // previous query.
  std::vector<std::string> ranked(const std::string& query) {
    state.query = query;
    rank_palette_files(state);
    std::vector<std::string> out;
    for (const PaletteEntry& e : state.file_entries) out.push_back(e.category.substr(0, 1) + ":" + e.label);
    return out;
  }
};

// `a.rs` and `b.rs` tie at 4 characters and fall back to path order; `src/main.rs`, with 11, comes
// after them although it was given first.
TEST(PaletteRanking, RecentFilesComeFirstAndTheEmptyQueryOrdersByLength) {
  Finder f;
  f.open({"src/main.rs", "b.rs", "docs/guide.md", "a.rs", "lib/main.c"},
         {"/r/docs/guide.md", "/r/untracked.txt", "/r/lib/main.c", "/r/docs/guide.md"});
  // Recents in the list's order (once each, untracked ones left out), then
  // the others by length and path.
  EXPECT_EQ(f.ranked(""), (std::vector<std::string>{"r:docs/guide.md", "r:lib/main.c", "f:a.rs", "f:b.rs",
                                                    "f:src/main.rs"}));
  // A recent file that does not match is in neither section.
  EXPECT_EQ(f.ranked("main"), (std::vector<std::string>{"r:lib/main.c", "f:src/main.rs"}));
  const PaletteEntry& e = f.state.file_entries[1];
  EXPECT_EQ(e.file_name, "main.rs");
  EXPECT_EQ(e.directory, "src");
  EXPECT_EQ(e.action, open_file_action("/r/src/main.rs"));
  // Unchanged query: the cached entries stay.
  const auto* before = f.state.file_entries.data();
  // A new ranking builds its vector while the old one still holds its memory, so it could not end
  // at the same address. An equal pointer therefore proves the early return.
  rank_palette_files(f.state);
  EXPECT_EQ(f.state.file_entries.data(), before);
}

// All 400 paths match `x` at the same position, so only the limit decides how many are shown: 240
// in all, less 100 recent ones.
TEST(PaletteRanking, AHundredMatchingRecentsLeaveRoomFor140Others) {
  std::vector<std::string> paths;
  std::vector<std::string> recent;
  for (int i = 0; i < 400; ++i) paths.push_back("f/x" + std::to_string(i) + ".rs");
  for (int i = 0; i < 100; ++i) recent.push_back("/r/f/x" + std::to_string(i) + ".rs");
  Finder f;
  f.open(paths, recent);
  const auto ranked = f.ranked("x");
  ASSERT_EQ(ranked.size(), kPaletteMaxFileResults);
  EXPECT_EQ(std::count_if(ranked.begin(), ranked.end(), [](const std::string& s) { return s[0] == 'r'; }),
            100);
}

// The recent path runs through the link and the index entry through the real folder, so the plain
// lookup misses and the match depends on resolving the link. The top folder is made canonical
// because the temporary directory may itself lie behind a link.
TEST(PaletteRanking, AWorkspaceOpenedThroughALinkStillShowsItsRecents) {
  testing::TempDir dir;
  fs::create_directories(dir / "real" / "src");
  dir.write("real/src/app.rs", "");
  fs::create_directory_symlink(dir / "real", dir / "link");
  Finder f;
  // git names the real folder; the editor the one it was opened by.
  f.open({"src/app.rs", "src/other.rs"}, {(dir / "link" / "src" / "app.rs").string()},
         fs::canonical(dir / "real"));
  EXPECT_EQ(f.ranked(""), (std::vector<std::string>{"r:src/app.rs", "f:src/other.rs"}));
}

TEST(PaletteRanking, TheBenchmarksPathsRankExactlyAsTheRulesRead) {
  const std::vector<FileIndexEntry> files = testing::generated_repository(20'000);
  // Entry 17 is named twice, so the comparison also covers a repeated recent file.
  const std::vector<std::string> recent = {(testing::kGeneratedRepositoryTop / files[17].rel_path).string(),
                                           (testing::kGeneratedRepositoryTop / files[9000].rel_path).string(),
                                           (testing::kGeneratedRepositoryTop / files[17].rel_path).string()};
  PaletteState state;
  // One state serves all the queries, so a query that extends the one before it is ranked from the
  // narrowed matches and must still equal the reference.
  toggle_file_finder(state, PaletteIndexCopy{make_file_index_list(files), recent, 3, false, std::nullopt});
  std::vector<std::string> queries = testing::keystrokes();
  // The empty query comes last, after narrowing has left its matches in the state.
  queries.push_back("");
  std::size_t checked = 0;
  for (const std::string& q : queries) {
    state.query = q;
    rank_palette_files(state);
    const auto expected = testing::literal_palette_ranking(files, recent, q);
    // Stops the test on a size mismatch, which keeps the indexing below within both lists.
    ASSERT_EQ(state.file_entries.size(), expected.size()) << q;
    for (std::size_t i = 0; i < expected.size(); ++i)
      ASSERT_EQ(state.file_entries[i], expected[i]) << q << " #" << i;
    checked += expected.size();
  }
  // Guards against a run that only compares empty lists. With at most 240 entries a query, passing
  // 5000 takes at least 21 queries with results.
  EXPECT_GT(checked, 5000u) << "the queries match something";
}

}  // namespace
}  // namespace mossvane
