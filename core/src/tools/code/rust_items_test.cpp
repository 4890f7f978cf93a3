/*
 * Checks the line scanner on literal text, with no files involved. One table pairs single lines
 * with the name they declare, a parameterized table pairs short sources with the expected extent,
 * and the other tests cover the name search, the full scan and the bare name helper. Expected line
 * numbers are 0-based and inclusive, so adding a line to a sample shifts the numbers after it.
 */
#include "tools/code/rust_items.hpp"

#include <gtest/gtest.h>

#include "tools/code/code_text.hpp"

namespace mossvane {
namespace {

// Callers pass string literals, which last for the whole program, so the returned views stay
// valid.
std::vector<std::string_view> lines_of(std::string_view text) { return codetext::split_lines(text); }

TEST(RustItems, DeclaredNames) {
  // An empty `name` means that the line declares nothing. The loop below prints the line itself
  // when a row fails.
  struct Row {
    std::string_view line;
    std::optional<std::string> name;
  };
  const Row rows[] = {
      {"pub fn parse(input: &str) {", "parse"},
      {"    pub(crate) async fn load(path: &Path) -> u8 {", "load"},
      {"impl<T> Display for Wrapper<T> {", "Wrapper"},
      {"impl<T> Wrapper<T> {", "T"},  // the token after "impl" once '<' splits it
      {"impl Foo {", "Foo"},
      {"impl Trait for", std::nullopt},
      {"pub const fn limit() -> usize {", "limit"},  // the first keyword decides; qualifiers pass
      {"const unsafe extern \"C\" fn raw() {", "raw"},
      {"const fn", std::nullopt},
      {"macro_rules! bail {", "bail"},
      {"struct Unit;", "Unit"},
      {"pub static mut COUNTER: u32 = 0;", "COUNTER"},
      {"fn &*weird()", "weird"},
      {"type r#type = u8;", "r"},
      {"// fn commented() {}", std::nullopt},
      {"/// fn in_doc() {}", std::nullopt},
      {"let x = 1;", std::nullopt},
      {"fn", std::nullopt},
      {"mod tests {", "tests"},
      {"enum Ärger { A }", "Ärger"},
      {"fnord();", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(rust_item_declared(row.line), row.name) << row.line;
}

TEST(RustItems, FindDefinitionLineTakesTheFirstDeclaringLine) {
  auto lines = lines_of(
      "// fn Wrapper() {}\n"
      "use std::fmt::Display;\n"
      "impl Display for Wrapper {\n"
      "}\n"
      "pub struct Wrapper;\n");
  EXPECT_EQ(find_definition_line(lines, "Wrapper"), 2u);
  EXPECT_EQ(find_definition_line(lines, "Display"), std::nullopt);
  EXPECT_EQ(find_definition_line(lines, "wrapper"), std::nullopt);
}

// `keyword_line` is the index handed to the scanner; `start`, `end` and `end_found` are what it
// should return. `what` is printed on failure to identify the row.
struct SpanRow {
  const char* what;
  const char* text;
  std::size_t keyword_line;
  std::size_t start;
  std::size_t end;
  bool end_found;
};

class RustItemSpan : public ::testing::TestWithParam<SpanRow> {};

TEST_P(RustItemSpan, Extent) {
  const SpanRow& row = GetParam();
  auto lines = lines_of(row.text);
  RustItemExtent extent = rust_item_extent(lines, row.keyword_line);
  EXPECT_EQ(extent.start, row.start) << row.what;
  EXPECT_EQ(extent.end, row.end) << row.what;
  EXPECT_EQ(extent.end_found, row.end_found) << row.what;
  // The pair form must agree with the full extent on the same input.
  EXPECT_EQ(rust_item_span(lines, row.keyword_line), std::make_pair(row.start, row.end)) << row.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RustItemSpan,
    ::testing::Values(
        SpanRow{"doc comments and attributes join; a blank line stops them",
                "/// far\n\n/// one\n//! two\n#[inline]\n#![allow(x)]\nfn f() {\n  g();\n}\nfn h() {}\n", 6,
                2, 8, true},
        SpanRow{"a plain comment above stops the walk", "// plain\n#[test]\nfn t() {}\n", 2, 1, 2, true},
        SpanRow{"unit struct ends at ';'", "struct Unit;\nfn x() {}\n", 0, 0, 0, true},
        SpanRow{"';' in a parameter list before the body ends it", "fn f(a: [u8; 4]) {\n  body();\n}\n", 0, 0,
                0, true},
        SpanRow{"braces in strings do not count",
                "fn s() {\n  let a = \"}}}\";\n  let b = \"\\\"}\";\n}\nx\n", 0, 0, 3, true},
        SpanRow{"braces in character literals do not count; lifetimes are code",
                "fn c<'a>(x: &'a str) {\n  let a = '}';\n  let b = '\\'';\n  let e = '\\u{7d}';\n}\n", 0, 0,
                4, true},
        SpanRow{"raw strings with hashes hide quotes and braces",
                "fn r() {\n  let a = r#\"}\" }\"#;\n  let b = r\"}\";\n  let c = r##\"\"#}\"##;\n}\n", 0, 0,
                4, true},
        SpanRow{"a raw string may span lines", "fn r() {\n  let a = r#\"\n}\n\"#;\n}\n", 0, 0, 4, true},
        SpanRow{"nested block comments hide braces", "fn n() {\n  /* } /* } */ } */\n}\nfn m() {}\n", 0, 0, 2,
                true},
        SpanRow{"a block comment may span lines", "fn n() {\n  /* start\n  }\n  end */\n}\n", 0, 0, 4, true},
        SpanRow{"line comments hide braces", "fn l() { // }\n}\n", 0, 0, 1, true},
        SpanRow{"a raw identifier is code", "fn k() { let r#type = 1; }\n", 0, 0, 0, true},
        SpanRow{"a string across lines carries over", "fn m() {\n  let s = \"a\n}\nb\";\n}\n", 0, 0, 4, true},
        SpanRow{"no end: the keyword line itself", "fn broken() {\n  let x = 1;\n", 0, 0, 0, false},
        SpanRow{"index past the end is limited to the last line", "struct A;\nstruct B;", 9, 1, 1, true}));

TEST(RustItems, ScanListsItemsWithSpansAndEmptyInputIsZero) {
  auto lines = lines_of("impl Foo {\n  fn new() -> Self {\n    Foo\n  }\n}\n");
  auto items = scan_rust_items(lines);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].name, "Foo");
  EXPECT_EQ(items[0].end, 4u);
  EXPECT_EQ(items[1].name, "new");
  EXPECT_EQ(items[1].start, 1u);
  EXPECT_EQ(items[1].end, 3u);
  EXPECT_EQ(rust_item_span({}, 3), std::make_pair(std::size_t{0}, std::size_t{0}));
}

// These tokens reach the helper without being split first, so it must stop at '<', ';' and '#' by
// itself. "größe_2:" mixes multi-byte letters, '_' and a digit, and "::x" ends before its first
// name character.
TEST(RustItems, ItemNames) {
  EXPECT_EQ(rust_item_name("&Foo"), "Foo");
  EXPECT_EQ(rust_item_name("*&*Bar<T>"), "Bar");
  EXPECT_EQ(rust_item_name("Foo;"), "Foo");
  EXPECT_EQ(rust_item_name("r#type"), "r");
  EXPECT_EQ(rust_item_name("größe_2:"), "größe_2");
  EXPECT_EQ(rust_item_name("::x"), "");
}

}  // namespace
}  // namespace mossvane
