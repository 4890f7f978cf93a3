/*
 * Checks the change-impact path at three depths: the diff parser on literal text, symbol lookup
 * and the whole tool on a real git repository, and grading and rendering on made-up counts. The
 * repository fixture commits a small crate in SetUp, and each test then edits files so that the
 * difference from that commit is the input. The grading tests bypass git through file_with, which
 * lets them place counts exactly on the thresholds.
 */
#include "tools/code/change_impact.hpp"

#include <gtest/gtest.h>

#include "git_repo.hpp"
#include "tools/mod.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::GitTestRepo;
using testing::RecordingGitRunner;

TEST(ChangeImpactDiff, HunkHeaders) {
  // The hunks cover, in turn, a pure deletion, a range without a count, a three-line insertion, a
  // deleted file, an unreadable range and a doubled plus sign.
  auto files = parse_zero_context_diff(
      "diff --git a/a.rs b/a.rs\n"
      "--- a/a.rs\n"
      "+++ b/a.rs\n"
      "@@ -10,2 +9,0 @@ fn x\n"
      "@@ -3 +3 @@\n"
      "-old\n"
      "+new\n"
      "@@ -20,0 +21,3 @@\n"
      "diff --git a/gone.rs b/gone.rs\n"
      "+++ /dev/null\n"
      "@@ -1,5 +0,0 @@\n"
      "+++ b/c.rs\r\n"
      "@@ -1 +x,y @@\n"
      "@@ -1 ++4,2 @@\n");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].path, "a.rs");
  // "+9,0" adds no line, "+3" adds one and "+21,3" adds three; the hunk under /dev/null must not
  // land in this file.
  EXPECT_EQ(files[0].lines, (std::vector<std::uint64_t>{3, 21, 22, 23}));
  // The header of this file ends in a carriage return, which is trimmed from the path.
  EXPECT_EQ(files[1].path, "c.rs");
  // "+x,y" has no readable start and is dropped. "++4,2" still reads as start 4, count 2, because
  // one leading plus sign is accepted in a number.
  EXPECT_EQ(files[1].lines, (std::vector<std::uint64_t>{4, 5}));
}

class ChangeImpactRepo : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trailing numbers are the line numbers the tests below expect, so a line added here
    // shifts their start and end values.
    repo_.write("src/lib.rs",
                "pub struct Foo;\n"                           // 1
                "\n"                                          // 2
                "impl Foo {\n"                                // 3
                "    pub fn new() -> Self {\n"                // 4
                "        Foo\n"                               // 5
                "    }\n"                                     // 6
                "\n"                                          // 7
                "    /// Computes.\n"                         // 8
                "    #[inline]\n"                             // 9
                "    pub fn compute_total(&self) -> u32 {\n"  // 10
                "        1\n"                                 // 11
                "    }\n"                                     // 12
                "}\n");                                       // 13
    repo_.write("src/use_a.rs", "fn a() { let f = Foo::new(); f.compute_total(); }\n");
    // Names `compute_total` and, inside a longer word, `compute_total_helper`; only the first is a
    // whole-word match, and the line counts once.
    repo_.write("src/use_b.rs", "fn b(x: &Foo) -> u32 { x.compute_total() + compute_total_helper() }\n");
    // Contains the name but is not a Rust file, so the search must leave it out of the counts.
    repo_.write("notes.md", "compute_total\n");
    repo_.commit_all("base");
  }
  GitTestRepo repo_;
};

TEST_F(ChangeImpactRepo, MethodBodyDocCommentAndImplLine) {
  std::string text = repo_.read("src/lib.rs");
  // Each edit keeps the number of lines, so the ranges in the committed file still hold. The
  // lengths 10, 17 and 10 must equal those of the texts searched for.
  text.replace(text.find("        1\n"), 10, "        2\n");          // inside compute_total
  text.replace(text.find("    /// Computes."), 17, "    /// Sums.");  // its doc comment
  text.replace(text.find("impl Foo {"), 10, "impl Foo  {");           // the impl line itself
  repo_.write("src/lib.rs", text);
  repo_.write("README.md", "not rust\n");
  auto files = changed_rust_symbols(repo_.path(), std::nullopt);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].path, "src/lib.rs");
  ASSERT_EQ(files[0].symbols.size(), 2u);
  // Sorted by references: Foo (3 lines in lib.rs, 1 in each user) first.
  EXPECT_EQ(files[0].symbols[0].name, "Foo");
  EXPECT_EQ(files[0].symbols[0].start_line, 3u);  // the impl line was touched first
  EXPECT_EQ(files[0].symbols[0].end_line, 13u);
  EXPECT_EQ(files[0].symbols[0].references, 5u);
  EXPECT_EQ(files[0].symbols[0].files, 3u);
  // The doc comment and the body both touch the method, not the impl block.
  EXPECT_EQ(files[0].symbols[1].name, "compute_total");
  EXPECT_EQ(files[0].symbols[1].start_line, 8u);
  EXPECT_EQ(files[0].symbols[1].end_line, 12u);
  // One line in lib.rs and one in each of the two users; neither the longer helper name nor
  // notes.md adds to it.
  EXPECT_EQ(files[0].symbols[1].references, 3u);
  EXPECT_EQ(files[0].symbols[1].files, 3u);
}

TEST_F(ChangeImpactRepo, DeletedAndNonRustFilesGiveNothing) {
  // A deleted file has /dev/null as its new side, so the parser drops it, while the changed
  // notes.md fails the ".rs" test.
  fs::remove(repo_ / "src/use_a.rs");
  repo_.write("notes.md", "changed\n");
  EXPECT_TRUE(changed_rust_symbols(repo_.path(), std::nullopt).empty());
}

TEST_F(ChangeImpactRepo, BaseIsAlwaysARevision) {
  // A real pending change, so the empty result below comes from the unusable base and not from an
  // unchanged tree.
  repo_.write("src/use_a.rs", "fn a() { }\n");
  RecordingGitRunner git;
  auto files = changed_rust_symbols(repo_.path(), std::string("--output=x"), &git);
  EXPECT_TRUE(files.empty());
  EXPECT_FALSE(fs::exists(repo_ / "x"));  // read as a revision, never as an option
  const auto calls = git.calls();
  ASSERT_FALSE(calls.empty());
  const auto& diff = calls.front();
  // The options that keep git a plain query come before the subcommand, in this order.
  EXPECT_EQ(std::vector<std::string>(diff.begin(), diff.begin() + 5),
            (std::vector<std::string>{"-c", "core.fsmonitor=", "-c", "core.hooksPath=/dev/null",
                                      "--no-optional-locks"}));
  auto marker = std::find(diff.begin(), diff.end(), "--end-of-options");
  ASSERT_NE(marker, diff.end());
  // The base has to follow the marker directly; placed before it, git would take the text as its
  // output option and write the file x.
  EXPECT_EQ(*(marker + 1), "--output=x");

  // A real base: the change against the first commit.
  const std::string first = repo_.head();
  // After this commit the tree equals HEAD, so the change can only be found by comparing with the
  // first commit.
  repo_.commit_all("second");
  auto against_first = changed_rust_symbols(repo_.path(), first);
  ASSERT_EQ(against_first.size(), 1u);
  EXPECT_EQ(against_first[0].symbols[0].name, "a");
}

TEST_F(ChangeImpactRepo, ToolRendersTheReport) {
  std::string text = repo_.read("src/lib.rs");
  text.replace(text.find("        1\n"), 10, "        2\n");
  repo_.write("src/lib.rs", text);
  // The blanks around HEAD are trimmed, as the heading "vs HEAD" shows.
  ToolResult result = execute_tool("ChangeImpact", Json{{"base", " HEAD "}},
                                   headless_tool_context(repo_.path(), kSandboxOff));
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(
      result.text,
      "Change impact (vs HEAD):\n"
      "1 medium-risk symbol — skim other uses if behavior changed; rest looks local.\n"
      "\nSummary: 1 symbol(s) · 0 high · 1 medium · 0 low\n"
      "\nWhat to check:\n"
      "  [Medium] `compute_total` in src/lib.rs:8\n"
      "    may affect ~2 call sites across 2 other file(s)\n"
      "    → Skim other uses of `compute_total` if the signature/behavior changed\n"
      "\n(Counts are whole-word identifier matches (include the definition; may include unrelated same-named "
      "symbols) — not a real call graph.)\n");
}

TEST(ChangeImpactTool, NoRepositoryGivesTheEmptyReport) {
  testing::TempDir dir;
  ToolResult result =
      execute_tool("ChangeImpact", Json::object(), headless_tool_context(dir.path(), kSandboxOff));
  // git has no repository to read, and its empty output becomes a successful, empty report rather
  // than a failure.
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.text,
            "Change impact (uncommitted changes vs HEAD):\nNo touched source symbols in this diff.\n");
}

ChangedFile file_with(std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> items,
                      std::string path = "src/a.rs") {
  ChangedFile file{std::move(path), {}};
  for (auto& [name, r, f] : items) file.symbols.push_back(TouchedSymbol{name, 1, 2, f, r});
  return file;
}

TEST(ChangeImpactReport, Levels) {
  struct Row {
    std::string name;
    std::uint64_t r, f;
    ImpactLevel level;
    std::string detail;
  };
  // The rows sit on the thresholds, which apply to counts less one: 5 lines give 4 others and
  // Medium, 13 give 12 and High. `update` shows the same 13 lines softened to Medium for a common
  // name and 40 turned into Noise. `x1` is Noise through its 12 files alone, while `ab_` has three
  // characters and so is not a short name.
  const Row rows[] = {
      {"solo", 1, 1, ImpactLevel::Low, "only defined here — low blast radius"},
      {"pair", 2, 1, ImpactLevel::Low, "~1 other match(es) in 0 file(s)"},
      {"medium_r", 5, 2, ImpactLevel::Medium, "may affect ~4 call sites across 1 other file(s)"},
      {"medium_f", 3, 3, ImpactLevel::Medium, "may affect ~2 call sites across 2 other file(s)"},
      {"wide", 13, 1, ImpactLevel::High, "wide fan-out — ~12 matches across 0 other file(s)"},
      {"update", 13, 1, ImpactLevel::Medium, "may affect ~12 call sites across 0 other file(s)"},
      {"update", 40, 1, ImpactLevel::Noise,
       "name is too common (~40 matches in 1 files) — ignore as blast radius"},
      {"db", 50, 3, ImpactLevel::Noise,
       "name is too common (~50 matches in 3 files) — ignore as blast radius"},
      {"x1", 3, 12, ImpactLevel::Noise,
       "name is too common (~3 matches in 12 files) — ignore as blast radius"},
      {"ab_", 3, 12, ImpactLevel::High, "wide fan-out — ~2 matches across 11 other file(s)"},
      {"Tests", 20, 3, ImpactLevel::Noise,
       "name is too common (~20 matches in 3 files) — ignore as blast radius"},
      {"PREFIXES", 20, 3, ImpactLevel::Noise,
       "name is too common (~20 matches in 3 files) — ignore as blast radius"},
      {"zero", 0, 0, ImpactLevel::Low, "only defined here — low blast radius"},
  };
  for (const Row& row : rows) {
    // Every row gets a report of its own, so sorting cannot mix the rows and item 0 is the one
    // under test.
    auto report = build_change_impact_report({file_with({{row.name, row.r, row.f}})}, std::nullopt);
    ASSERT_EQ(report.items.size(), 1u);
    EXPECT_EQ(report.items[0].level, row.level) << row.name << " " << row.r << "/" << row.f;
    EXPECT_EQ(report.items[0].detail, row.detail) << row.name;
  }
  EXPECT_TRUE(is_common_symbol_name("Clone_From_Slice"));
  EXPECT_FALSE(is_common_symbol_name("é"));
}

TEST(ChangeImpactReport, OrderSummaryAndRendering) {
  // The counts make each sort key decide once: gamma leads by references, alpha precedes beta by
  // name, and the two alphas are ordered by path. `new` has the most references but comes last,
  // since Noise sorts after all other levels.
  auto report = build_change_impact_report(
      {file_with({{"beta", 30, 6}, {"alpha", 30, 6}, {"gamma", 50, 9}, {"delta", 14, 2}, {"new", 90, 30}}),
       file_with({{"alpha", 30, 6}}, "src/0.rs")},
      std::string("origin/main"));
  std::vector<std::string> order;
  for (const auto& item : report.items) order.push_back(item.name + "@" + item.path);
  EXPECT_EQ(order, (std::vector<std::string>{"gamma@src/a.rs", "alpha@src/0.rs", "alpha@src/a.rs",
                                             "beta@src/a.rs", "delta@src/a.rs", "new@src/a.rs"}));
  // Five symbols are High but three names are listed, so beta and delta appear only in the number.
  EXPECT_EQ(report.summary,
            "5 high-risk symbols — re-check callers of gamma, alpha, alpha before you commit.");
  EXPECT_EQ(report.scope, "vs origin/main");
  std::string text = render_change_impact(report);
  EXPECT_NE(text.find("\nSummary: 6 symbol(s) · 5 high · 0 medium · 0 low · 1 noise (hidden below)\n"),
            std::string::npos);
  EXPECT_NE(text.find("\nSkipped noisy names (too common to trust): new\n"), std::string::npos);

  // `id` is in just 2 files, yet its 45 lines pass the limit of 40, so both names are Noise and no
  // real item remains.
  auto noise_only = build_change_impact_report({file_with({{"new", 90, 30}, {"id", 45, 2}})}, std::nullopt);
  EXPECT_EQ(noise_only.summary, "Only common/noisy names matched — no useful blast-radius signal.");
  std::string noise_text = render_change_impact(noise_only);
  EXPECT_EQ(noise_text.find("What to check:"), std::string::npos);
  EXPECT_NE(noise_text.find("Skipped noisy names (too common to trust): new, id\n"), std::string::npos);

  EXPECT_EQ(build_change_impact_report({file_with({{"solo", 1, 1}, {"new", 90, 30}})}, std::nullopt).summary,
            "Low blast radius on real symbols; 1 noisy name ignored.");
  EXPECT_EQ(build_change_impact_report({file_with({{"solo", 1, 1}})}, std::nullopt).summary,
            "Low blast radius — touched symbols look local.");
  // `m` is common because it is a single letter, but 5 lines are far below the Noise limits, so it
  // counts as Medium beside `solo_two`.
  EXPECT_EQ(build_change_impact_report({file_with({{"m", 5, 2}, {"solo_two", 5, 2}})}, std::nullopt).summary,
            "2 medium-risk symbols — skim other uses if behavior changed; rest looks local.");

  std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> thirteen;
  // Starting at 10 keeps all numbers at two digits, so sorting by name leaves the items in the
  // order they were made.
  for (int i = 0; i < 13; ++i) thirteen.emplace_back("item" + std::to_string(i + 10), 1, 1);
  std::string long_text =
      render_change_impact(build_change_impact_report({file_with(thirteen)}, std::nullopt));
  EXPECT_NE(long_text.find("\n  …and 1 more\n"), std::string::npos);
  // Twelve items fill the list exactly, and the "…and" line must then be absent.
  thirteen.pop_back();
  std::string twelve = render_change_impact(build_change_impact_report({file_with(thirteen)}, std::nullopt));
  EXPECT_EQ(twelve.find("…and"), std::string::npos);
}

}  // namespace
}  // namespace mossvane
