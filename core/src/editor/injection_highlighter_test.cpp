#include "editor/injection_highlighter.hpp"

#include <algorithm>
#include <optional>
#include <random>
#include <span>

#include <gtest/gtest.h>

namespace mossvane::editor {
namespace {

// The colour painted on the first character of the `occurrence`-th
// appearance of `needle`, or none.
std::optional<HighlightColor> injected_color_at(InjectionHighlighter& highlighter, const std::string& text,
                                                std::string_view needle, int occurrence = 0) {
  std::size_t at = text.find(needle);
  for (int i = 0; i < occurrence && at != std::string::npos; ++i) at = text.find(needle, at + 1);
  EXPECT_NE(at, std::string::npos) << needle;
  if (at == std::string::npos) return std::nullopt;
  Rope rope(text);
  std::size_t char_index = 0;
  for (std::size_t i = 0; i < at; ++i) char_index += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
  std::size_t line = rope.char_to_line(char_index);
  std::size_t column = char_index - rope.line_to_char(line);
  auto lines = highlighter.highlight_lines_injected(rope, line, line + 1);
  if (lines.empty()) return std::nullopt;
  for (const HighlightSpan& span : lines[0]) {
    if (span.start <= column && column < span.end) return span.color;
  }
  return std::nullopt;
}

const HighlightColor kKeyword = rgb(0x569CD6);
const HighlightColor kString = rgb(0xCE9178);
const HighlightColor kProperty = rgb(0x9CDCFE);
const HighlightColor kNumber = rgb(0xB5CEA8);

TEST(InjectionHighlighter, RecognisedNamesFitByParts) {
  auto name_of = [](std::string_view capture) -> std::optional<std::string_view> {
    auto index = recognised_highlight_for(capture);
    if (!index) return std::nullopt;
    return kRecognisedHighlightNames[*index];
  };
  EXPECT_EQ(name_of("punctuation.bracket"), std::nullopt);
  EXPECT_EQ(name_of("string.special.key"), "string.special");
  EXPECT_EQ(name_of("function.method"), "function");
  EXPECT_EQ(name_of("keyword"), "keyword");
  EXPECT_EQ(name_of("special.string"), "string.special");
  EXPECT_EQ(name_of("none"), std::nullopt);
  EXPECT_EQ(name_of("injection.content"), std::nullopt);
}

TEST(InjectionHighlighter, MarkdownFenceTakesItsInfoStringLanguage) {
  InjectionHighlighter highlighter = new_injection_highlighter();
  highlighter.select_highlight_language("md");
  const std::string rs = "# Notes\n\n```rs\nfn main() { let x = 42; }\n```\n";
  EXPECT_EQ(injected_color_at(highlighter, rs, "fn"), kKeyword);
  EXPECT_EQ(injected_color_at(highlighter, rs, "42"), kKeyword) << "rust's integers are builtin constants";
  EXPECT_EQ(injected_color_at(highlighter, rs, "main"), rgb(0xDCDCAA));
  EXPECT_EQ(injected_color_at(highlighter, rs, "Notes"), kKeyword) << "a heading is a title";
  // The lookup is case-sensitive: "Rust" names no language, and the block
  // keeps the fence's own literal colour.
  highlighter.mark_dirty();
  const std::string capital = "# Notes\n\n```Rust\nfn main() { let x = 42; }\n```\n";
  EXPECT_EQ(injected_color_at(highlighter, capital, "fn"), kString);
  EXPECT_EQ(injected_color_at(highlighter, capital, "42"), kString);
  EXPECT_EQ(injected_color_at(highlighter, capital, "main"), kString);
}

TEST(InjectionHighlighter, FenceInsideAQuoteLeavesTheQuoteMarkersOut) {
  InjectionHighlighter highlighter = new_injection_highlighter();
  highlighter.select_highlight_language("md");
  const std::string text = "> ```rust\n> fn main() { let x = \"s\"; }\n> ```\n";
  EXPECT_EQ(injected_color_at(highlighter, text, "fn"), kKeyword);
  EXPECT_EQ(injected_color_at(highlighter, text, "let"), kKeyword);
  EXPECT_EQ(injected_color_at(highlighter, text, "\"s\""), kString);
  EXPECT_EQ(injected_color_at(highlighter, text, "main"), rgb(0xDCDCAA));
}

TEST(InjectionHighlighter, RustMacroBodiesAreRustAgain) {
  InjectionHighlighter highlighter = new_injection_highlighter();
  highlighter.select_highlight_language("rs");
  const std::string text = "fn main() { println!(\"{}\", vec![Some(1)]); }\n";
  EXPECT_EQ(injected_color_at(highlighter, text, "println"), rgb(0xDCDCAA));
  EXPECT_EQ(injected_color_at(highlighter, text, "\"{}\""), kString);
  EXPECT_EQ(injected_color_at(highlighter, text, "vec"), rgb(0xDCDCAA)) << "a macro inside a macro";
  EXPECT_EQ(injected_color_at(highlighter, text, "Some"), rgb(0x4EC9B0))
      << "constructor, two injections deep";
}

TEST(InjectionHighlighter, FrontMatterIsYaml) {
  InjectionHighlighter highlighter = new_injection_highlighter();
  highlighter.select_highlight_language("markdown");
  const std::string text = "---\ntitle: Hello\ncount: 3\n---\n\n# Body\n";
  // yaml's query captures a key as a string before it captures it as a
  // property, and the first capture of a node wins.
  EXPECT_EQ(injected_color_at(highlighter, text, "title"), kString);
  EXPECT_EQ(injected_color_at(highlighter, text, "3"), kNumber);
  EXPECT_EQ(injected_color_at(highlighter, text, "Body"), kKeyword);
}

TEST(InjectionHighlighter, HtmlScriptStyleAndTaggedTemplateNest) {
  InjectionHighlighter highlighter = new_injection_highlighter();
  highlighter.select_highlight_language("html");
  const std::string text =
      "<html>\n"
      "<style>\n"
      "body { color: red; }\n"
      "</style>\n"
      "<script>\n"
      "const n = 42;\n"
      "const view = html`<section class=\"card\">${n}</section>`;\n"
      "</script>\n"
      "</html>\n";
  EXPECT_EQ(injected_color_at(highlighter, text, "html>"), kKeyword) << "tag names";
  EXPECT_EQ(injected_color_at(highlighter, text, "color"), kProperty) << "css property";
  EXPECT_EQ(injected_color_at(highlighter, text, "const"), kKeyword) << "javascript keyword";
  EXPECT_EQ(injected_color_at(highlighter, text, "42"), kNumber);
  // Inside the tagged template the markup is html again: the tag name takes
  // the tag colour and the attribute its own, not the template's string colour.
  EXPECT_EQ(injected_color_at(highlighter, text, "section"), kKeyword);
  EXPECT_EQ(injected_color_at(highlighter, text, "class"), kProperty);
  EXPECT_EQ(injected_color_at(highlighter, text, "\"card\""), kString);
}

TEST(InjectionHighlighter, RangesPastTheEndAreEmpty) {
  InjectionHighlighter highlighter = new_injection_highlighter();
  highlighter.select_highlight_language("html");
  Rope rope("<p>a</p>\n<p>b</p>");
  EXPECT_TRUE(highlighter.highlight_lines_injected(rope, 5, 9).empty());
  EXPECT_EQ(highlighter.highlight_lines_injected(rope, 1, 9).size(), 1u);
  EXPECT_EQ(highlighter.highlight_lines_injected(rope, 0, 2).size(), 2u);
  EXPECT_TRUE(highlighter.highlight_lines_injected(rope, 1, 1).empty());
}

TEST(InjectionHighlighter, DirtyFlagFollowsSelectionAndTheme) {
  InjectionHighlighter highlighter = new_injection_highlighter();
  highlighter.select_highlight_language("html");
  Rope rope("<p class=\"x\">a</p>\n");
  auto dark = highlighter.highlight_lines_injected(rope, 0, 1);
  EXPECT_FALSE(highlighter.is_dirty());
  highlighter.set_highlight_dark(true);
  EXPECT_FALSE(highlighter.is_dirty()) << "the same flag changes nothing";
  highlighter.select_highlight_language("html");
  EXPECT_TRUE(highlighter.is_dirty()) << "selecting the same language again recolours";
  EXPECT_EQ(highlighter.highlight_lines_injected(rope, 0, 1), dark);
  highlighter.set_highlight_dark(false);
  EXPECT_TRUE(highlighter.is_dirty());
  auto light = highlighter.highlight_lines_injected(rope, 0, 1);
  ASSERT_FALSE(light[0].empty());
  EXPECT_EQ(light[0][0].color, rgb(0x800000)) << "the tag name in the light theme";
  highlighter.select_highlight_language("cobol");
  EXPECT_EQ(highlighter.selected_language(), std::nullopt);
  auto none = highlighter.highlight_lines_injected(rope, 0, 1);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_TRUE(none[0].empty());
}

TEST(InjectionHighlighter, SpansRunToTheNextLineStartInCharacters) {
  InjectionHighlighter highlighter = new_injection_highlighter();
  highlighter.select_highlight_language("md");
  // A fenced block spans lines; each line's piece covers its terminator.
  const std::string text = "```\nhé\r\nx\n```\n";
  Rope rope(text);
  auto lines = highlighter.highlight_lines_injected(rope, 1, 3);
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_EQ(lines[0].size(), 1u);
  EXPECT_EQ(lines[0][0], (HighlightSpan{0, 4, kString}));  // "hé\r\n": 4 characters
  ASSERT_EQ(lines[1].size(), 1u);
  EXPECT_EQ(lines[1][0], (HighlightSpan{0, 2, kString}));
  EXPECT_TRUE(highlighter.has_highlight_language("yml"));
  EXPECT_FALSE(highlighter.has_highlight_language("latex"));
}

}  // namespace
}  // namespace mossvane::editor

namespace mossvane::editor {
namespace {

// Random edits of a Markdown file (front matter, fenced Rust and Python,
// HTML blocks) and of an HTML page (style, script, tagged templates, which
// combine into one layer): after each edit, the lines a view asks for (a
// screen, then the whole document) equal what a fresh highlighter gives for
// the same text.
TEST(InjectionHighlighter, EditsColourLikeAFreshHighlighter) {
  struct Case {
    std::string language;
    std::string text;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"md",
       "---\ntitle: Notes\ntags: [a, b]\n---\n\n# Heading\n\nSome *emphasis* and `code`.\n\n"
       "```rust\nfn main() {\n    let x = \"s\";\n}\n```\n\n- item [link](http://x)\n\n"
       "```python\ndef f():\n    return 1\n```\n\n<div id=\"x\">\n<span>a</span>\n</div>\n\nEnd.\n",
       {"```", "```rust\n", "\n", "fn ", "---\n", "*", "`", "x", "let y = 2;\n", "# ", "\"", "]",
        "<div class=\"a\">\n", "</div>\n\n", "<b>"}},
      {"html",
       "<html>\n<style>\np { color: red; }\n</style>\n<body>\n<p class=\"x\">Hi</p>\n<script>\n"
       "let a = html`<b>${1}</b>`;\nconst n = 2;\nlet c = html`<i>x</i>`;\n</script>\n</body>\n</html>\n",
       {"<script>\n", "</script>\n", "html`<u>", "`", "\n", "<style>", "}", "let z = 3;\n", "\"", "<p>"}},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    InjectionHighlighter kept = new_injection_highlighter();
    kept.select_highlight_language(c.language);
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t bound) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 8) % bound;
    };
    for (int step = 0; step < 150; ++step) {
      const std::size_t at = next(static_cast<std::uint32_t>(text.size() + 1));
      if (next(3) == 0 && text.size() > 10) {
        const std::size_t n = std::min<std::size_t>(1 + next(6), text.size() - at);
        text.erase(at, n);
      } else {
        text.insert(at, c.pieces[next(static_cast<std::uint32_t>(c.pieces.size()))]);
      }
      Rope rope(text);
      kept.mark_dirty();
      const std::size_t lines = rope.len_lines();
      const std::size_t screen = next(static_cast<std::uint32_t>(lines));
      const auto shown = kept.highlight_lines_injected(rope, screen, screen + 8);
      InjectionHighlighter fresh = new_injection_highlighter();
      fresh.select_highlight_language(c.language);
      const auto whole = fresh.highlight_lines_injected(rope, 0, lines);
      ASSERT_EQ(whole.size(), lines);
      if (step == 0) {
        ASSERT_TRUE(
            std::any_of(whole.begin(), whole.end(), [](const auto& spans) { return !spans.empty(); }));
      }
      const std::vector<std::vector<HighlightSpan>> expected(
          whole.begin() + static_cast<std::ptrdiff_t>(screen),
          whole.begin() + static_cast<std::ptrdiff_t>(std::min(screen + 8, lines)));
      ASSERT_EQ(shown, expected) << c.language << " after step " << step << ":\n" << text;
      // The rest is coloured once around the screen, which is kept.
      ASSERT_EQ(kept.highlight_lines_injected(rope, 0, lines), whole)
          << c.language << " after step " << step << ":\n"
          << text;
    }
  }
}

// One edit of a Markdown text: it lands at the start of `at`'s first
// appearance, erases `erase` bytes there and inserts `insert`.
struct MarkdownEdit {
  const char* what;
  std::string at;
  std::size_t erase;
  std::string insert;
};

// Makes each edit after the whole base text was coloured by a highlighter
// cut in pieces of `piece_bytes` (so every layer was parsed and is kept),
// and checks its lines equal those of a fresh highlighter parsing the text
// in one piece: the lower half first, as a view scrolled there asks, then
// the whole.
void expect_edits_colour_like_one_fresh_pass(const std::string& base, std::span<const MarkdownEdit> edits,
                                             std::optional<std::size_t> piece_bytes) {
  for (const MarkdownEdit& e : edits) {
    const std::size_t at = base.find(e.at);
    ASSERT_NE(at, std::string::npos) << e.what;
    InjectionHighlighter kept = new_injection_highlighter();
    if (piece_bytes) kept.set_markdown_piece_bytes(*piece_bytes);
    kept.select_highlight_language("md");
    const Rope before(base);
    ASSERT_EQ(kept.highlight_lines_injected(before, 0, before.len_lines()).size(), before.len_lines());
    std::string text = base;
    text.replace(at, e.erase, e.insert);
    const Rope after(text);
    kept.mark_dirty();
    InjectionHighlighter fresh = new_injection_highlighter();
    fresh.set_markdown_piece_bytes(0);
    fresh.select_highlight_language("md");
    const std::size_t last = after.len_lines();
    const auto expected = fresh.highlight_lines_injected(after, 0, last);
    const auto lower = kept.highlight_lines_injected(after, last / 2, last);
    EXPECT_EQ(lower, std::vector<std::vector<HighlightSpan>>(
                         expected.begin() + static_cast<std::ptrdiff_t>(last / 2), expected.end()))
        << e.what;
    EXPECT_EQ(kept.highlight_lines_injected(after, 0, last), expected) << e.what;
  }
}

// Edits at the edges of injected blocks: the layers the edit reaches are
// parsed again, the ones after it are moved by it, and either way the lines
// equal a fresh highlighter's.
TEST(InjectionHighlighter, EditsAtInjectionEdgesColourLikeAFreshHighlighter) {
  const std::string base =
      "# Notes\n\nSome *text* here.\n\n```rust\nfn a() { let s = \"a\"; }\n```\n\nMiddle `code`.\n\n"
      "```python\ndef b():\n    return 2\n```\n\n```rust\nfn c() -> u8 { 3 }\n```\n\nEnd *here*.\n";
  const MarkdownEdit edits[] = {
      {"a letter inside fenced code", "let s", 0, "x"},
      {"a letter at the start of fenced code", "fn a", 0, "y"},
      {"a line before an opening fence", "```rust\nfn a", 0, "\n"},
      {"the info string renamed", "rust\nfn a", 4, "python"},
      {"an opening fence broken", "```python", 1, ""},
      {"a closing fence removed", "```\n\nMiddle", 4, ""},
      {"text just after a closing fence", "\n\nMiddle", 0, "z"},
      {"inline code closed early", "code`.", 2, "`"},
      {"a paragraph joined to a fence", "\n\n```python", 2, ""},
      {"a new fence opened before the others", "Some", 0, "```go\n"},
  };
  expect_edits_colour_like_one_fresh_pass(base, edits, std::nullopt);
}

// Edits where one piece ends and the next begins, each made after the whole
// text was coloured in the smallest pieces, colour like one whole pass.
TEST(InjectionHighlighter, EditsWherePiecesMeetColourLikeOneWholePass) {
  const std::string base =
      "# A\n\nSome *text*.\n\n## B\n---\nkey: 1\n---\n\n## C\n\n```rust\nfn c() {}\n```\n\n# D\n\n<pre>\n\n"
      "</pre>\n\n## E\n\nEnd.\n";
  const MarkdownEdit edits[] = {
      {"a heading removed, leaving front matter's shape at a piece start", "## B\n", 5, ""},
      {"a heading's marker broken", "## C", 2, "##x"},
      {"text before a heading's marker", "# D", 0, "x"},
      {"the empty line before a heading removed", "\n## C", 1, ""},
      {"an empty line added before a heading", "## E", 0, "\n"},
      {"a fence opened before a heading", "# D", 0, "```\n\n"},
      {"a fence's closing removed", "```\n\n# D", 4, ""},
      {"an HTML block's closing removed", "</pre>", 6, ""},
      {"a list running on into a heading", "## E", 0, "- item\n\n  "},
      {"two pieces joined by one deletion", "text*.", 30, ""},
  };
  expect_edits_colour_like_one_fresh_pass(base, edits, 1);
}

// A Markdown document with a little of every block: headings of each kind,
// fences of both characters, HTML blocks that do and do not end at an empty
// line, lists, quotes, indented code, a table and front matter.
std::string mixed_markdown() {
  return "---\ntitle: x\n---\n\n# One\n\nSome *text* and `code`.\n\n## Two\n\n```rust\nfn a() { 1 }\n\n# not "
         "a "
         "heading\n```\n\n### Three\n\n- a list\n- of *two*\n\n# Four\n\n> quoted\n> lines\n\n## Five\n\n    "
         "indented code\n\n# Six\n\n<pre>\n\n# still html\n</pre>\n\n## Seven\n\n| a | b |\n|---|---|\n| c | "
         "d "
         "|\n\n# Eight\n\n<div class=\"x\">\n*inside*\n</div>\n\n## Nine\nSetext\n---\n\n# "
         "Ten\n\n~~~python\ndef "
         "b():\n    return 2\n~~~\n\n## Eleven\n\n[ref]: http://example.com \"title\"\n\nEnd [ref].\n";
}

// Seeded runs of random edits (typing, deleting, pasting fences, headings,
// HTML blocks, setext underlines, lists, quotes, tables and slices of the
// document), each coloured
// by a highlighter that keeps its pieces and compared with a fresh pass over
// the whole document in one piece.
TEST(InjectionHighlighter, MarkdownPiecesColourLikeOneWholePass) {
  const std::vector<std::string> pastes = {"x",
                                           "\n",
                                           "\n\n",
                                           "# ",
                                           "## Title\n",
                                           "\n\n# Head\n\n",
                                           "#",
                                           "```\n",
                                           "```rust\n",
                                           "~~~\n",
                                           "\n```\n\n",
                                           "<div>\n",
                                           "<pre>\n",
                                           "</pre>\n",
                                           "<!-- ",
                                           " -->\n",
                                           "===\n",
                                           "---\n",
                                           "- item\n",
                                           "1. one\n",
                                           "> quote\n",
                                           "    code\n",
                                           "| a | b |\n|---|---|\n",
                                           "| c |\n",
                                           "`",
                                           "*",
                                           "[x]: http://y\n",
                                           "\t",
                                           " ",
                                           "\\",
                                           "é",
                                           "\r\n",
                                           "<script>\nlet a = 1;\n</script>\n",
                                           "+++\n"};
  constexpr int kSeeds = 5;
  constexpr int kEditsPerSeed = 400;
  for (int seed = 1; seed <= kSeeds; ++seed) {
    std::mt19937 random(static_cast<std::uint32_t>(seed));
    auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    std::string text = mixed_markdown();
    InjectionHighlighter kept = new_injection_highlighter();
    kept.set_markdown_piece_bytes(seed % 2 == 0 ? 1 : 64);
    kept.select_highlight_language("md");
    InjectionHighlighter whole = new_injection_highlighter();
    whole.set_markdown_piece_bytes(0);
    whole.select_highlight_language("md");
    for (int step = 0; step < kEditsPerSeed; ++step) {
      // Edits land near line starts as often as anywhere, where blocks begin.
      std::size_t at = below(text.size() + 1);
      if (below(2) == 0) {
        const std::size_t line = text.rfind('\n', at == 0 ? 0 : at - 1);
        at = line == std::string::npos ? 0 : line + 1;
      }
      while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
      std::size_t erase = 0;
      std::string insert;
      switch (below(5)) {
        case 4: {
          // A slice of the document itself pasted elsewhere, whole blocks
          // and headings with it.
          const std::size_t from = below(text.size());
          insert = text.substr(from, 1 + below(200));
          while (!insert.empty() && (static_cast<unsigned char>(insert[0]) & 0xC0) == 0x80)
            insert.erase(0, 1);
          while (!insert.empty() && (static_cast<unsigned char>(insert.back()) & 0xC0) == 0xC0)
            insert.pop_back();
          break;
        }
        case 0:
          erase = 1 + below(24);
          break;
        case 1:
          erase = 1 + below(4);
          insert = pastes[below(pastes.size())];
          break;
        default:
          insert = pastes[below(pastes.size())];
          break;
      }
      if (text.size() > 1500) erase = 400;
      erase = std::min(erase, text.size() - at);
      while (at + erase < text.size() && (static_cast<unsigned char>(text[at + erase]) & 0xC0) == 0x80)
        ++erase;
      text.replace(at, erase, insert);
      const Rope rope(text);
      const std::size_t lines = rope.len_lines();
      kept.mark_dirty();
      whole.mark_dirty();
      const auto expected = whole.highlight_lines_injected(rope, 0, lines);
      ASSERT_EQ(expected.size(), lines);
      // Now and then only a screen is asked first, as a scrolled view does.
      if (below(3) == 0) {
        const std::size_t first = below(lines);
        const std::size_t end = std::min(lines, first + 1 + below(30));
        ASSERT_EQ(
            kept.highlight_lines_injected(rope, first, end),
            std::vector<std::vector<HighlightSpan>>(expected.begin() + static_cast<std::ptrdiff_t>(first),
                                                    expected.begin() + static_cast<std::ptrdiff_t>(end)))
            << "seed " << seed << " step " << step << " lines " << first << ".." << end << "\n"
            << text;
      }
      ASSERT_EQ(kept.highlight_lines_injected(rope, 0, lines), expected)
          << "seed " << seed << " step " << step << "\n"
          << text;
    }
  }
}

}  // namespace
}  // namespace mossvane::editor
