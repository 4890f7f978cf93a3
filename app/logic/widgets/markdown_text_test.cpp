/*
 * Feeds literal messages to the markdown functions and compares the exact strings or blocks that
 * come back. The cases follow a message's way: the two rewrites and the collection of link
 * targets, the recognisers they rest on, the cut into blocks, the whole preparation, and last the
 * inline reader and the rule for opening a link. The tests share nothing but a constant file
 * index, so they can run in any order. Many expected values are near misses that must stay as
 * written; a looser recogniser shows up there first.
 */
#include "widgets/markdown_text.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

// The values differ from their keys in folder, and for the second entry in letter case too, so a
// result taken from the index can't be confused with the written name copied into the target.
const FileNameIndex kIndex = {{"main.rs", "src/bin/main.rs"}, {"readme.md", "docs/README.md"}};

// One row of a rewrite table; the name is printed when the row fails, and with_index chooses
// between kIndex and a null index.
struct RewriteCase {
  const char* name;
  const char* input;
  bool with_index;
  const char* expected;
};

// The label keeps the span as written and the target comes from the lookup: README.md is found
// under readme.md and opens docs/README.md. The odd-backtick row has 2 + 3 + 2 = 7 backticks, so
// even its well-formed path span stays. Eight dashes are long enough for a memory id but hold no
// digit.
TEST(MarkdownRewrite, CodeSpansBecomeLinksByTheirContent) {
  const RewriteCase cases[] = {
      {"memory id", "see `mem_0123abcd`", false, "see [mem_0123abcd](mossvane-mem:mem_0123abcd)"},
      {"memory id of dashes only", "`mem_--------`", false, "`mem_--------`"},
      {"memory id too short", "`mem_abc`", false, "`mem_abc`"},
      {"path", "open `src/main.rs` now", false, "open [src/main.rs](mossvane-file:src/main.rs) now"},
      {"bare name without index", "`main.rs`", false, "`main.rs`"},
      {"bare name with index", "`main.rs`", true, "[main.rs](mossvane-file:src/bin/main.rs)"},
      {"bare name case folded for the index", "`README.md`", true,
       "[README.md](mossvane-file:docs/README.md)"},
      {"span with a space", "`cargo run src/x.rs`", false, "`cargo run src/x.rs`"},
      {"odd backticks leave the line", "`src/a.rs` and ``` `b`", false, "`src/a.rs` and ``` `b`"},
      {"web address is no path", "`https://x.org/a.html`", false, "`https://x.org/a.html`"},
      {"long extension", "`a/b.verylongext`", false, "`a/b.verylongext`"},
  };
  for (const RewriteCase& c : cases) {
    EXPECT_EQ(rewrite_code_span_links(c.input, c.with_index ? &kIndex : nullptr), c.expected) << c.name;
  }
}

// The rewrite lets a tilde line close a backtick fence, so the second span is prose again and
// becomes a link. The block cutter differs here: it closes a fence only on the marker that opened
// it.
TEST(MarkdownRewrite, FencedLinesAreCopiedAndEitherMarkerCloses) {
  const std::string text = "```\n`src/a.rs`\n~~~\n`src/b.rs`\n";
  EXPECT_EQ(rewrite_code_span_links(text, nullptr),
            "```\n`src/a.rs`\n~~~\n[src/b.rs](mossvane-file:src/b.rs)\n");
}

// An address with "://" stays even when it ends in a source extension, and a target that already
// has an application scheme isn't wrapped again. The index changes the target only; the label
// "read me" is kept.
TEST(MarkdownRewrite, LinkTargetsThatLookLikeFilesAreRewritten) {
  const RewriteCase cases[] = {
      {"relative path", "[the file](src/lib.rs)", false, "[the file](mossvane-file:src/lib.rs)"},
      {"anchor", "[top](#intro)", false, "[top](#intro)"},
      {"mailto", "[mail](mailto:a@b.org)", false, "[mail](mailto:a@b.org)"},
      {"https", "[site](https://x.org/a.rs)", false, "[site](https://x.org/a.rs)"},
      {"any ://", "[ftp](ftp://x.org/a.rs)", false, "[ftp](ftp://x.org/a.rs)"},
      {"already an app link", "[m](mossvane-mem:mem_1)", false, "[m](mossvane-mem:mem_1)"},
      {"html page", "[page](index.html)", false, "[page](mossvane-file:index.html)"},
      {"upper-case htm", "[page](Notes.HTM)", false, "[page](mossvane-file:Notes.HTM)"},
      {"bare name from the index", "[read me](readme.md)", true, "[read me](mossvane-file:docs/README.md)"},
      {"plain word", "[x](something)", false, "[x](something)"},
      {"no closing paren", "[x](src/a.rs", false, "[x](src/a.rs"},
      {"no opening bracket", "x](src/a.rs) tail", false, "x](src/a.rs) tail"},
      {"empty target", "[x]()", false, "[x]()"},
  };
  for (const RewriteCase& c : cases) {
    EXPECT_EQ(rewrite_link_targets(c.input, c.with_index ? &kIndex : nullptr), c.expected) << c.name;
  }
}

// The third link repeats the first and is dropped. The last one has no closing parenthesis, so it
// isn't a target even though its prefix matches.
TEST(MarkdownRewrite, HookTargetsAreCollectedOnceInOrder) {
  const std::string text =
      "[a](mossvane-file:a.rs) [m](mossvane-mem:mem_1) [a](mossvane-file:a.rs) [x](mossvane-y";
  EXPECT_EQ(app_link_targets(text), (std::vector<std::string>{"mossvane-file:a.rs", "mossvane-mem:mem_1"}));
}

// Near misses on both sides of each rule: a path needs a separator as well as an extension, a
// leading "http" rules it out, and blanks around it are ignored. For memory ids, seven bytes after
// the prefix are one too few, dashes count towards the length, and "g" is no hex digit.
TEST(MarkdownRecognisers, PathsFileNamesAndMemoryIds) {
  EXPECT_TRUE(looks_like_path(" src/main.rs "));
  EXPECT_TRUE(looks_like_path("C:\\x\\y.cpp"));
  EXPECT_FALSE(looks_like_path("main.rs"));
  EXPECT_FALSE(looks_like_path("http/x.rs"));
  EXPECT_FALSE(looks_like_path("src/a.r-s"));
  EXPECT_FALSE(looks_like_path("src/Makefile"));  // no dot: the whole text is the "extension"
  EXPECT_TRUE(looks_like_file_name("Dockerfile.dockerfile"));
  EXPECT_TRUE(looks_like_file_name("a.TSX"));
  EXPECT_FALSE(looks_like_file_name(".gitignore"));  // empty stem
  EXPECT_FALSE(looks_like_file_name("a.unknown"));
  EXPECT_FALSE(looks_like_file_name("a b.rs"));
  EXPECT_FALSE(looks_like_file_name("a(b).rs"));
  EXPECT_TRUE(is_memory_id("mem_0123abcd"));
  EXPECT_TRUE(is_memory_id("mem_0-1-2-3-4"));
  EXPECT_FALSE(is_memory_id("mem_0123abc"));
  EXPECT_FALSE(is_memory_id("mem_0123abcg"));
}

std::vector<MarkdownBlock> cut(std::string_view text) { return cut_markdown_blocks(text); }

// The tilde line and the blank line stay inside the code because the fence was opened with
// backticks. The input ends without a newline, yet "after" gets one, since each prose line is
// written back with its own.
TEST(MarkdownBlocks, FencesTakeTheirLanguageAndCloseOnlyOnTheSameMarker) {
  const auto blocks = cut("intro\n```js\nlet a;\n~~~\n\nb();\n```\nafter");
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(std::get<ProseBlock>(blocks[0]).text, "intro\n");
  const auto& code = std::get<CodeBlock>(blocks[1]);
  EXPECT_EQ(code.language, "js");
  EXPECT_EQ(code.code, "let a;\n~~~\n\nb();\n");
  EXPECT_EQ(code.number, 0u);
  EXPECT_EQ(std::get<ProseBlock>(blocks[2]).text, "after\n");
}

// Two leading blanks and six backticks still open a fence, and the extra backticks aren't taken
// for a language. The last line, "y", gains the newline the input lacks.
TEST(MarkdownBlocks, UnclosedFenceTakesTheRestAndBareFenceHasNoLanguage) {
  const auto blocks = cut("  ``````\nx\ny");
  ASSERT_EQ(blocks.size(), 1u);
  const auto& code = std::get<CodeBlock>(blocks[0]);
  EXPECT_EQ(code.language, "");
  EXPECT_EQ(code.code, "x\ny\n");
}

// Table, code and table get 0, 1 and 2, while the prose between them uses up no number. Outer
// pipes are optional and colons are allowed in the separator. The last table has three header
// cells and a row of two, which is neither padded nor refused; "end" has no pipe and so closes the
// table.
TEST(MarkdownBlocks, TablesAndCodeAreNumberedTogether) {
  const std::string text =
      "| a | b |\n|---|:---:|\n| 1 | 2 |\n\nmiddle\n```\ncode\n```\nA | B | C\n--- | --- | ---\nx | y\nend";
  const auto blocks = cut(text);
  ASSERT_EQ(blocks.size(), 5u);
  const auto& t0 = std::get<TableBlock>(blocks[0]);
  EXPECT_EQ(t0.number, 0u);
  EXPECT_EQ(t0.header, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(t0.rows.size(), 1u);
  EXPECT_EQ(t0.rows[0], (std::vector<std::string>{"1", "2"}));
  // The blank line after the table stays with the next prose chunk.
  EXPECT_EQ(std::get<ProseBlock>(blocks[1]).text, "\nmiddle\n");
  EXPECT_EQ(std::get<CodeBlock>(blocks[2]).number, 1u);
  const auto& t2 = std::get<TableBlock>(blocks[3]);
  EXPECT_EQ(t2.number, 2u);
  EXPECT_EQ(t2.rows[0], (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(std::get<ProseBlock>(blocks[4]).text, "end\n");
}

// The separators fail in turn on two dashes instead of three, a letter, an empty cell, and one
// cell under a header of two.
TEST(MarkdownBlocks, ASeparatorThatBreaksTheRulesIsProse) {
  for (const char* text : {"a | b\n-- | --\n", "a | b\n--- | x--\n", "a | b\n--- |  |\n", "a | b\n---\n"}) {
    const auto blocks = cut(text);
    ASSERT_EQ(blocks.size(), 1u) << text;
    EXPECT_TRUE(std::holds_alternative<ProseBlock>(blocks[0])) << text;
  }
}

// The same ellipsis, arrow, link and code span stand in the prose and in the fence, so a step that
// ran over the whole message would change the code block. The hook targets list the two prose
// links once each, in reading order; the fenced copies add none.
TEST(MarkdownPrepare, FencedCodeIsKeptExactlyAsWritten) {
  const std::string text =
      "Wait\u2026 see `src/a.rs` \u2192 [doc](docs/x.md)\n```text\n\u2026 \u2192 [doc](docs/x.md) "
      "`src/a.rs`\n```\n";
  const PreparedMarkdown p = prepare_chat_markdown(text, nullptr);
  ASSERT_EQ(p.blocks.size(), 2u);
  const std::string& prose = std::get<ProseBlock>(p.blocks[0]).text;
  EXPECT_NE(prose.find("Wait..."), std::string::npos);
  EXPECT_NE(prose.find("[src/a.rs](mossvane-file:src/a.rs)"), std::string::npos);
  EXPECT_NE(prose.find("[doc](mossvane-file:docs/x.md)"), std::string::npos);
  EXPECT_EQ(std::get<CodeBlock>(p.blocks[1]).code, "\u2026 \u2192 [doc](docs/x.md) `src/a.rs`\n");
  EXPECT_EQ(std::get<CodeBlock>(p.blocks[1]).language, "text");
  EXPECT_EQ(p.hook_targets, (std::vector<std::string>{"mossvane-file:src/a.rs", "mossvane-file:docs/x.md"}));
}

// The text ends in a newline, so an empty last line follows it and is written back with its own
// newline: hence text + "\n". The span "code" names no path or memory id and stays a span.
TEST(MarkdownPrepare, ProseOutsideFencesComesBackByteForByte) {
  const std::string text = "# Title\n\n- one\n- two\n\nplain `code` here\n";
  const PreparedMarkdown p = prepare_chat_markdown(text, nullptr);
  ASSERT_EQ(p.blocks.size(), 1u);
  EXPECT_EQ(std::get<ProseBlock>(p.blocks[0]).text, text + "\n");
}

// The link line comes out without its newline, and the blank line after it opens the next piece. A
// web link doesn't split a chunk, which then comes back as one piece.
TEST(MarkdownChunks, LinesWithAppLinksAreSplitOut) {
  const auto pieces = split_app_link_lines("intro\n\n- see [a](mossvane-file:a.rs)\n\nmore\n");
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].text, "intro\n\n");
  EXPECT_FALSE(pieces[0].app_link_line);
  EXPECT_EQ(pieces[1].text, "- see [a](mossvane-file:a.rs)");
  EXPECT_TRUE(pieces[1].app_link_line);
  EXPECT_EQ(pieces[2].text, "\nmore\n\n");
  const auto whole = split_app_link_lines("no links [x](https://a.org)\n");
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_FALSE(whole[0].app_link_line);
}

using K = InlineSegment::Kind;

// In "**open *it*" the double star finds no partner, so one star becomes text and reading goes on
// at the second, which pairs with the star before "it". An underscore within a word is literal:
// "_it_." closes before the full stop, "_no_x" doesn't before a letter. An empty line gives no
// segments, not one empty segment.
TEST(InlineSegments, MarkupTable) {
  struct Case {
    const char* line;
    std::vector<InlineSegment> expected;
  };
  const Case cases[] = {
      {"plain", {{K::Text, "plain", ""}}},
      {"a `b` c", {{K::Text, "a ", ""}, {K::Code, "b", ""}, {K::Text, " c", ""}}},
      {"a `b", {{K::Text, "a `b", ""}}},
      {"**bold** and __b2__", {{K::Bold, "bold", ""}, {K::Text, " and ", ""}, {K::Bold, "b2", ""}}},
      {"*it* x", {{K::Italic, "it", ""}, {K::Text, " x", ""}}},
      {"**open *it*", {{K::Text, "*", ""}, {K::Italic, "open ", ""}, {K::Text, "it*", ""}}},
      {"snake_case_name", {{K::Text, "snake_case_name", ""}}},
      {"_it_.", {{K::Italic, "it", ""}, {K::Text, ".", ""}}},
      {"_no_x", {{K::Text, "_no_x", ""}}},
      {"[t](u) end", {{K::Link, "t", "u"}, {K::Text, " end", ""}}},
      {"[t] (u)", {{K::Text, "[t] (u)", ""}}},
      {"[t](u", {{K::Text, "[t](u", ""}}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_inline_segments(c.line), c.expected) << c.line;
}

// The opener rule and the click classifier are checked on the same strings so that they can't
// drift apart: whatever the first refuses must come out of the second as None. A bare scheme, a
// leading blank and an embedded newline are each enough for refusal.
TEST(LinkTargets, OnlyWebAndMailAddressesOpen) {
  for (const char* ok : {"https://example.org/a?b=c", "HTTP://x.org", "mailto:someone@example.org"}) {
    EXPECT_TRUE(is_openable_link_target(ok)) << ok;
    EXPECT_EQ(classify_link_click(ok).kind, LinkClick::Kind::External) << ok;
  }
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "-x", "myapp://open", "https://",
                          "mailto:", "/etc/passwd", "https://a.org/\nx", " https://a.org", ""}) {
    EXPECT_FALSE(is_openable_link_target(bad)) << bad;
    EXPECT_EQ(classify_link_click(bad).kind, LinkClick::Kind::None) << bad;
  }
  // The scheme is stripped, so the value is the path itself and not the link.
  EXPECT_EQ(classify_link_click("mossvane-file:src/a.rs").value, "src/a.rs");
  EXPECT_EQ(classify_link_click("mossvane-mem:mem_1").kind, LinkClick::Kind::Memory);
}

}  // namespace
}  // namespace mossvane
