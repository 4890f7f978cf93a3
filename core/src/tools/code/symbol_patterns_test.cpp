/*
 * Checks the pattern, sorting, token and formatting helpers on literal values, without files or a
 * tool context. The definition patterns run from a table of lines and expected names, while the
 * sort tests use shuffled input in which rank, score, count, path and line each get to decide a
 * position.
 */
#include "tools/code/symbol_patterns.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace mossvane {
namespace {

TEST(SymbolPatterns, OutlineNames) {
  struct Row {
    std::string_view line;
    std::optional<std::string> name;
  };
  // "const fn zero()" depends on the fn pattern being tried before the const one. "fnord()" shows
  // that white space must follow fn, and the Wrapper<T> row that the impl phrase stops before
  // "where".
  const Row rows[] = {
      {"pub(crate) async fn load(path: &Path)", "load"},
      {"macro_rules! vec_of {", "vec_of"},
      {"impl<T: Clone> Display for Wrapper<T> where T: Debug {", "Display for Wrapper<T>"},
      {"pub static mut COUNTER: u32 = 0;", "COUNTER"},
      {"const fn zero() -> u32", "zero"},
      {"pub const fn f()", "f"},
      {"pub extern \"C\" fn ffi()", "ffi"},
      {"unsafe extern fn raw()", "raw"},
      {"pub(super) struct S;", "S"},
      {"trait T {", "T"},
      {"type Alias = u8;", "Alias"},
      {"unsafe impl Send for X {}", "Send for X"},
      {"impl Foo", "Foo"},
      {"impl<T> Name<T> {", "Name<T>"},
      {"// fn commented()", std::nullopt},
      {"", std::nullopt},
      {"let x = 1;", std::nullopt},
      {"fnord()", std::nullopt},
  };
  // Streaming the line names the failing row, since the rows share one assertion.
  for (const Row& row : rows) EXPECT_EQ(rust_outline_name(row.line), row.name) << row.line;
  EXPECT_EQ(rust_outline_pattern_texts().size(), 5u);
}

TEST(SymbolPatterns, HitsSortByRankThenPathBytesThenLine) {
  std::vector<SymbolHit> hits = {
      {"src/b.rs", "reparse", 1, 2}, {"src/b.rs", "parse_line", 3, 1}, {"src/b.rs", "parse", 40, 0},
      {"src/b.rs", "parse", 7, 0},   {"src/a/x.rs", "parse", 1, 0},    {"src/a.rs", "parse", 9, 0},
  };
  sort_symbol_hits(hits);
  std::vector<std::pair<std::string, std::uint64_t>> got;
  for (const SymbolHit& hit : hits) got.emplace_back(hit.path, hit.line);
  const std::vector<std::pair<std::string, std::uint64_t>> want = {{"src/a.rs", 9}, {"src/a/x.rs", 1},
                                                                   {"src/b.rs", 7}, {"src/b.rs", 40},
                                                                   {"src/b.rs", 3}, {"src/b.rs", 1}};
  EXPECT_EQ(got, want);
}

TEST(SymbolPatterns, IdentifierTokens) {
  auto words = [](std::string_view text) {
    std::vector<std::string> out;
    for (auto t : identifier_tokens(text)) out.emplace_back(t);
    return out;
  };
  EXPECT_EQ(words("foo_bar2(x) + 9baz"), (std::vector<std::string>{"foo_bar2", "x", "baz"}));
  EXPECT_EQ(words("a1 _b __ 3c"), (std::vector<std::string>{"a1", "_b", "__", "c"}));
  // Both non-ASCII letters are two bytes in UTF-8, and none of those bytes can be part of a token,
  // so only "gr" and "e_fn" remain.
  EXPECT_EQ(words("grüße_fn"), (std::vector<std::string>{"gr", "e_fn"}));
  EXPECT_TRUE(words("123 + ()").empty());
}

TEST(SymbolPatterns, RepoMapFileOrder) {
  // Only the indices move; scores, counts and paths stay in file order and are looked up through
  // them.
  std::vector<std::size_t> order = {0, 1, 2, 3};
  const std::vector<float> scores = {0.1f, 0.3f, 0.1f, 0.1f};
  const std::vector<std::size_t> counts = {2, 1, 5, 2};
  const std::vector<std::string> paths = {"main.rs", "b.rs", "c.rs", "lib.rs"};
  sort_repo_map_files(order, scores, counts, paths);
  // Highest score first; equal scores: more symbols first, then lib.rs before main.rs.
  EXPECT_EQ(order, (std::vector<std::size_t>{1, 2, 3, 0}));
  // A score that cannot be compared counts as equal: the symbol count decides.
  std::vector<std::size_t> two = {0, 1};
  sort_repo_map_files(two, {NAN, 0.5f}, {1, 3}, {"a.rs", "b.rs"});
  EXPECT_EQ(two, (std::vector<std::size_t>{1, 0}));
}

TEST(SymbolPatterns, CountLines) {
  // A zero count still gets its line, and a space in the path is left as it is.
  EXPECT_EQ(format_count_lines({{"a.rs", 3}, {"dir/b c.rs", 0}}),
            (std::vector<std::string>{"a.rs:3", "dir/b c.rs:0"}));
}

}  // namespace
}  // namespace mossvane
