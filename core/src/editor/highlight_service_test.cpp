#include "editor/highlight_service.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stop_token>
#include <thread>

namespace mossvane::editor {
namespace {

using namespace std::chrono_literals;

class RecordingWaker final : public Waker {
 public:
  void request_repaint(std::source_location = {}) override { ++repaints; }
  void request_repaint_after(std::uint32_t, std::source_location = {}) override { ++repaints; }
  std::atomic<int> repaints{0};
};

HighlightUpdate update_of(std::string_view language, std::string_view text, std::uint64_t version,
                          bool dark = true, std::size_t dirty_from_line = 0) {
  return HighlightUpdate{std::string(language), Rope(text), version, dirty_from_line, dark};
}

// Runs the service over jobs queued before its thread starts. Once the
// batch is answered (or, when no answer is expected, a moment later) a probe
// update and request follow; everything that came before the probe's answer
// is the batch's.
struct ServiceRun {
  std::vector<HighlightedLine> lines;
  int repaints = 0;
};

ServiceRun run_queued(std::vector<HighlightJob> queued, std::size_t expected_lines) {
  auto jobs = make_channel<HighlightJob>();
  auto results = make_channel<HighlightedLine>();
  for (HighlightJob& job : queued) jobs.sender.send(std::move(job));
  auto waker = std::make_shared<RecordingWaker>();
  std::thread thread(run_highlight_service, std::move(jobs.receiver), std::move(results.sender), waker,
                     std::stop_token{});
  ServiceRun run;
  while (run.lines.size() < expected_lines) {
    auto got = results.receiver.recv(5s);
    if (!got.has_message()) break;
    run.lines.push_back(std::move(*got.value));
  }
  // Once the batch has answered, the thread is past it and the probe comes
  // in a batch of its own. A batch that answers nothing gives no such sign,
  // and a probe taken with it would replace its request; give the thread a
  // moment to take the batch alone.
  if (expected_lines == 0) std::this_thread::sleep_for(50ms);
  constexpr std::uint64_t kProbe = 1000000;
  jobs.sender.send(update_of("rs", "x\n", kProbe));
  jobs.sender.send(HighlightLines{kProbe, 0, 1});
  while (true) {
    auto got = results.receiver.recv(5s);
    if (!got.has_message()) {
      ADD_FAILURE() << "the probe was never answered";
      break;
    }
    if (got.value->version == kProbe) break;
    run.lines.push_back(std::move(*got.value));
  }
  jobs.sender = Sender<HighlightJob>();
  thread.join();
  run.repaints = waker->repaints - 1;
  return run;
}

std::vector<std::size_t> line_numbers(const std::vector<HighlightedLine>& lines) {
  std::vector<std::size_t> out;
  for (const HighlightedLine& line : lines) out.push_back(line.line);
  return out;
}

// The colour of the character at (line, column) among the answered lines.
std::optional<HighlightColor> line_color_at(const std::vector<HighlightedLine>& lines, std::size_t line,
                                            std::uint32_t column) {
  for (const HighlightedLine& answer : lines) {
    if (answer.line != line) continue;
    for (const HighlightSpan& span : answer.spans) {
      if (span.start <= column && column < span.end) return span.color;
    }
  }
  return std::nullopt;
}

const std::string kRust = "fn main() {\n    let s = \"a\\n\";\n    Foo(1);\n}\n// note\n";

TEST(HighlightService, QueuedJobsCoalesceIntoOneAnswer) {
  std::vector<HighlightJob> jobs;
  for (std::uint64_t version = 1; version <= 10; ++version) {
    jobs.push_back(update_of("rs", kRust, version, true, 0));
  }
  jobs.push_back(HighlightLines{10, 0, 5});
  jobs.push_back(HighlightLines{10, 1, 2});
  jobs.push_back(HighlightLines{10, 2, 4});
  ServiceRun run = run_queued(std::move(jobs), 2);
  EXPECT_EQ(line_numbers(run.lines), (std::vector<std::size_t>{2, 3}));
  for (const HighlightedLine& line : run.lines) EXPECT_EQ(line.version, 10u);
  EXPECT_EQ(run.repaints, 1);

  // The last request is for an older version: nothing at all.
  ServiceRun stale =
      run_queued({update_of("rs", kRust, 1), update_of("rs", kRust, 2), HighlightLines{1, 0, 3}}, 0);
  EXPECT_TRUE(stale.lines.empty());
  EXPECT_EQ(stale.repaints, 0);
}

TEST(HighlightService, RangesAreCutToTheDocument) {
  struct Row {
    std::size_t first;
    std::size_t end;
    std::vector<std::size_t> lines;
  };
  // kRust has six lines (the last one empty).
  const Row rows[] = {
      {6, 9, {}}, {7, 9, {}}, {3, 3, {}}, {4, 2, {}}, {4, 100, {4, 5}}, {0, 1, {0}},
  };
  for (const Row& row : rows) {
    ServiceRun run =
        run_queued({update_of("rs", kRust, 3), HighlightLines{3, row.first, row.end}}, row.lines.size());
    EXPECT_EQ(line_numbers(run.lines), row.lines) << row.first << ".." << row.end;
    EXPECT_EQ(run.repaints, row.lines.empty() ? 0 : 1);
  }
}

TEST(HighlightService, EndsWhenTheViewStopsListening) {
  auto jobs = make_channel<HighlightJob>();
  auto results = make_channel<HighlightedLine>();
  auto waker = std::make_shared<RecordingWaker>();
  std::atomic<bool> ended{false};
  std::thread thread([&, receiver = std::move(jobs.receiver), sender = std::move(results.sender)]() mutable {
    run_highlight_service(std::move(receiver), std::move(sender), waker);
    ended = true;
  });
  results.receiver = Receiver<HighlightedLine>();
  jobs.sender.send(update_of("rs", kRust, 1));
  for (int i = 0; i < 500 && !ended; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(ended) << "the job sender is still alive, but nobody takes results";
  jobs.sender = Sender<HighlightJob>();
  thread.join();
  EXPECT_EQ(waker->repaints, 0);
}

TEST(HighlightService, VersionZeroAnswersTheEmptyText) {
  ServiceRun run = run_queued({HighlightLines{0, 0, 10}}, 1);
  ASSERT_EQ(run.lines.size(), 1u);
  EXPECT_EQ(run.lines[0], (HighlightedLine{0, 0, {}}));
}

TEST(HighlightService, InnerAndLaterCapturesWin) {
  HighlightServiceState state;
  state.apply_update(update_of("rs", kRust, 1));
  auto lines = state.serve_lines(HighlightLines{1, 0, 6});
  ASSERT_EQ(state.mode(), HighlightMode::TreeQuery);
  // `"a\n"`: the escape inside the string takes the escape colour.
  EXPECT_EQ(line_color_at(lines, 1, 12), rgb(0xCE9178));
  EXPECT_EQ(line_color_at(lines, 1, 14), rgb(0xD7BA7D));
  EXPECT_EQ(line_color_at(lines, 1, 16), rgb(0xCE9178));
  // `Foo(1)`: captured as a constructor first and as a called function later
  // in the query; the later capture wins.
  EXPECT_EQ(line_color_at(lines, 2, 4), rgb(0xDCDCAA));
  // A line comment runs into its line's "\n": the span covers it.
  ASSERT_EQ(lines[4].spans.size(), 1u);
  EXPECT_EQ(lines[4].spans[0].start, 0u);
  EXPECT_GE(lines[4].spans[0].end, 7u);
}

TEST(HighlightService, CppIsColouredWithTheCQueryItBuildsOn) {
  HighlightServiceState state;
  state.apply_update(update_of("cpp", "class A { int x; auto f() { return nullptr; } };\n", 1));
  auto lines = state.serve_lines(HighlightLines{1, 0, 1});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(line_color_at(lines, 0, 0), rgb(0x569CD6)) << "class";
  EXPECT_EQ(line_color_at(lines, 0, 17), rgb(0x4EC9B0)) << "auto";
  EXPECT_EQ(line_color_at(lines, 0, 35), rgb(0xB5CEA8)) << "nullptr";
  // The class name, `int` and `return` come from the C query.
  EXPECT_EQ(line_color_at(lines, 0, 6), rgb(0x4EC9B0)) << "A";
  EXPECT_EQ(line_color_at(lines, 0, 10), rgb(0x4EC9B0)) << "int";
  EXPECT_EQ(line_color_at(lines, 0, 28), rgb(0x569CD6)) << "return";
  state.apply_update(update_of("c", "struct A { int x; };\n", 2));
  lines = state.serve_lines(HighlightLines{2, 0, 1});
  EXPECT_EQ(line_color_at(lines, 0, 11), rgb(0x4EC9B0)) << "int in C";
}

// Every language the editor knows is coloured: a small sample of each gets
// at least three different colours.
TEST(HighlightService, EveryLanguageGetsSeveralKindsOfColour) {
  const std::pair<std::string_view, std::string_view> samples[] = {
      {"c", "#include <stdio.h>\n/* note */\nint main(void) { return printf(\"%d\", 42); }\n"},
      {"cpp",
       "#include <vector>\n// note\nnamespace demo {\nclass Widget {\n public:\n  int size() const { return "
       "42; "
       "}\n};\n}  // namespace demo\n"},
      {"go", "package main\n// note\nfunc main() { x := \"hi\"; _ = 42 }\n"},
      {"css", "/* note */\na.b { color: red; margin: 1px; }\n"},
      {"tsx", "// note\nconst x: number = 42;\nfunction f() { return \"s\"; }\n"},
      {"rust", "// note\nfn main() { let s = \"hi\"; let n: u32 = 42; }\n"},
      {"json", "{\"a\": 1, \"b\": true, \"c\": \"s\"}\n"},
      {"toml", "# note\n[table]\nkey = \"v\"\nn = 1\n"},
      {"yaml", "# note\nkey: \"v\"\nn: 1\nb: true\n"},
      {"bash", "# note\nif [ -n \"$x\" ]; then echo \"hi\"; fi\n"},
      {"html", "<!-- note -->\n<p class=\"x\">hi</p>\n<script>const n = 42;</script>\n"},
      {"python", "# note\ndef f(x):\n    return \"s\" + str(42)\n"},
      {"markdown", "# Title\n\nSome `code` and a [link](http://x.y).\n\n```python\ndef f(): return 1\n```\n"},
      {"javascript", "// note\nconst x = 42;\nfunction f() { return \"s\"; }\n"},
      {"typescript", "// note\nconst x: number = 42;\nfunction f(): string { return \"s\"; }\n"},
  };
  for (const auto& [language, text] : samples) {
    SCOPED_TRACE(std::string(language));
    HighlightServiceState state;
    state.apply_update(update_of(language, text, 1));
    const std::size_t line_total = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    std::vector<HighlightColor> colours;
    for (const HighlightedLine& line : state.serve_lines(HighlightLines{1, 0, line_total})) {
      for (const HighlightSpan& span : line.spans) {
        if (std::find(colours.begin(), colours.end(), span.color) == colours.end())
          colours.push_back(span.color);
      }
    }
    EXPECT_GE(colours.size(), 3u);
  }
}

TEST(HighlightService, ThemeSwitchRecoloursInEveryMode) {
  struct Row {
    std::string_view language;
    std::string_view text;
    HighlightMode mode;
    std::uint32_t column;
    HighlightColor dark;
    HighlightColor light;
  };
  const Row rows[] = {
      {"rs", "fn main() {}\n", HighlightMode::TreeQuery, 0, rgb(0x569CD6), rgb(0x0000FF)},
      {"html", "<p>x</p>\n", HighlightMode::Injected, 1, rgb(0x569CD6), rgb(0x800000)},
      {"rb", "def go\nend\n", HighlightMode::GrammarDefinition, 0, rgb(0x569CD6), rgb(0x0000FF)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.language));
    HighlightServiceState state;
    state.apply_update(update_of(row.language, row.text, 1, true));
    EXPECT_EQ(state.mode(), row.mode);
    EXPECT_EQ(line_color_at(state.serve_lines(HighlightLines{1, 0, 1}), 0, row.column), row.dark);
    // Text and theme change together: the next answer is reparsed and recoloured.
    state.apply_update(update_of(row.language, std::string(row.text) + "\n", 2, false));
    EXPECT_EQ(line_color_at(state.serve_lines(HighlightLines{2, 0, 1}), 0, row.column), row.light);
    if (row.mode == HighlightMode::GrammarDefinition) {
      EXPECT_EQ(state.grammar_theme(), kLightGrammarTheme);
      EXPECT_EQ(state.checkpoint_lines(), (std::vector<std::size_t>{0}));
    }
  }
}

TEST(HighlightService, CrLfTerminatorsAreColouredOnlyByTrees) {
  HighlightServiceState state;
  state.apply_update(update_of("rs", "let s = \"a\r\nb\";\r\n", 1));
  auto tree_lines = state.serve_lines(HighlightLines{1, 0, 2});
  ASSERT_EQ(tree_lines.size(), 2u);
  // The string runs across the line break: its span covers "\r\n".
  ASSERT_FALSE(tree_lines[0].spans.empty());
  EXPECT_EQ(tree_lines[0].spans.back(), (HighlightSpan{8, 12, rgb(0xCE9178)}));

  state.apply_update(update_of("rb", "# note\r\nx = 1\r\n", 2));
  ASSERT_EQ(state.mode(), HighlightMode::GrammarDefinition);
  auto plain_lines = state.serve_lines(HighlightLines{2, 0, 2});
  ASSERT_EQ(plain_lines.size(), 2u);
  ASSERT_FALSE(plain_lines[0].spans.empty());
  EXPECT_EQ(plain_lines[0].spans.back().end, 6u);
  EXPECT_EQ(plain_lines[0].spans.front().color, rgb(0x6A9955));
  EXPECT_EQ(plain_lines[1].spans.back().end, 5u);
}

// The tree query's state keeps its tree, its text buffers and its query
// cursor from one keystroke to the next: after any run of edits a screen
// must read as a fresh state colours it.
TEST(HighlightService, TreeQueryAfterEditsEqualsAFreshColouring) {
  std::string text;
  for (int i = 0; i < 40; ++i) {
    text += "/// Doc é " + std::to_string(i) + "\nfn f" + std::to_string(i) +
            "(a: i32) -> i32 {\r\n    let s = \"a\\n\";\n    a + 1 // plain\n}\n\n";
  }
  const std::string pieces[] = {"x", "\n", "\"", "/* ",    " */", "\r\n",        "fn g() {}\n",
                                "é", "{",  "}",  "// c\n", "'",   "let t = 2;\n"};
  HighlightServiceState kept;
  std::uint64_t version = 1;
  kept.apply_update(update_of("rs", text, version));
  std::uint32_t seed = 777;
  auto next = [&seed](std::uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % bound;
  };
  for (int step = 0; step < 120; ++step) {
    // Edits land on character boundaries, as the editor's do.
    std::size_t at = next(static_cast<std::uint32_t>(text.size() + 1));
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    if (next(3) == 0 && text.size() > 10) {
      std::size_t n = std::min<std::size_t>(1 + next(40), text.size() - at);
      while (at + n < text.size() && (static_cast<unsigned char>(text[at + n]) & 0xC0) == 0x80) ++n;
      text.erase(at, n);
    } else {
      text.insert(at, pieces[next(std::size(pieces))]);
    }
    ++version;
    const Rope rope(text);
    const std::size_t lines = rope.len_lines();
    const std::size_t first = next(static_cast<std::uint32_t>(lines));
    const std::size_t end = first + 1 + next(60);
    kept.apply_update(HighlightUpdate{"rs", rope, version, 0, true});
    const auto shown = kept.serve_lines(HighlightLines{version, first, end});
    HighlightServiceState fresh(0);
    fresh.apply_update(HighlightUpdate{"rs", rope, version, 0, true});
    const auto expected = fresh.serve_lines(HighlightLines{version, first, end});
    ASSERT_EQ(shown.size(), std::min(end, lines) - first);
    ASSERT_EQ(shown, expected) << "after step " << step << ", lines " << first << ".." << end << ":\n"
                               << text;
    if (step == 0) {
      ASSERT_TRUE(std::any_of(expected.begin(), expected.end(),
                              [](const HighlightedLine& line) { return !line.spans.empty(); }));
    }
  }
}

// A Rust file long enough to be parsed in many pieces: 400 functions with
// a doc comment each, a raw string and a block comment.
std::string long_rust() {
  std::string text;
  for (int i = 0; i < 400; ++i) {
    text += "/// Doc é " + std::to_string(i) + "\nfn f" + std::to_string(i) +
            "(a: i32) -> i32 {\n    let s = r#\"a\"#;\n    /* note */ a + 1 // plain\n}\n\n";
  }
  return text;
}

// Cuts what the thread would cut while idle.
void settle(HighlightServiceState& state) {
  while (state.refine()) {
  }
}

// The colours of a parse of the whole text at once.
std::vector<HighlightedLine> fresh_colouring(const std::string& text, std::uint64_t version) {
  HighlightServiceState fresh(0);
  fresh.apply_update(update_of("rs", text, version));
  return fresh.serve_lines(HighlightLines{version, 0, Rope(text).len_lines()});
}

// A line like "#!x u8" after an item is loose syntax with a type in it,
// and at the start of a file a shebang: a piece is never cut to begin
// there, though the count of top-level nodes falls on it.
TEST(HighlightService, TreeQueryPiecesAreCutOnlyWhereTheyParseAlikeAlone) {
  const std::string unit = "fn f(a: i32) -> i32 { a }\n";
  std::string text;
  // One top-level node a line: the loose lines are the 65th and 193rd.
  for (int i = 0; i < 600; ++i) text += (i == 64 || i == 191 ? "#!x u8\n" : "") + unit;
  HighlightServiceState pieced;
  pieced.apply_update(update_of("rs", text, 1));
  pieced.serve_lines(HighlightLines{1, 0, 1});
  settle(pieced);
  const std::size_t lines = Rope(text).len_lines();
  const auto expected = fresh_colouring(text, 1);
  EXPECT_EQ(line_color_at(expected, 64, 4), capture_color("type", true)) << "u8 is a type after an item";
  EXPECT_EQ(pieced.serve_lines(HighlightLines{1, 0, lines}), expected);
  EXPECT_GE(pieced.tree_piece_starts().size(), 4u);
}

// Each case edits the long file once or twice (positions taken from where
// its pieces begin) in a state that had coloured it before; after every
// edit the whole file's colours are those of a fresh colouring.
TEST(HighlightService, TreeQueryPiecesFollowEditsAnywhere) {
  const std::string base = long_rust();
  std::vector<std::size_t> starts;
  {
    HighlightServiceState probe;
    probe.apply_update(update_of("rs", base, 1));
    probe.serve_lines(HighlightLines{1, 0, 1});
    EXPECT_EQ(probe.tree_piece_starts().size(), 1u) << "a fresh parse is one piece until cut";
    settle(probe);
    starts = probe.tree_piece_starts();
  }
  ASSERT_GE(starts.size(), 8u);
  ASSERT_EQ(starts[0], 0u);
  const std::size_t mid = starts[3] + (starts[4] - starts[3]) / 2;
  // The start of a doc comment's line after `from`.
  auto item_after = [&](std::size_t from) { return base.find("\n///", from) + 1; };
  struct Edit {
    std::size_t at;
    std::size_t erase;
    std::string insert;
  };
  struct Case {
    std::string name;
    std::vector<Edit> edits;
  };
  const std::vector<Case> cases = {
      {"typing at the start", {{0, 0, "x"}}},
      {"deleting the first item", {{0, 60, ""}}},
      {"typing at the end", {{base.size(), 0, "fn z() {}\n"}}},
      {"deleting the end", {{base.size() - 30, 30, ""}}},
      {"typing at a piece's first byte", {{starts[2], 0, "x"}}},
      {"a new line just before a piece", {{starts[2] - 1, 0, "\n"}}},
      {"an item typed between two pieces", {{starts[5], 0, "struct S;\n"}}},
      {"a delete across a piece's start", {{starts[2] - 30, 60, ""}}},
      {"a delete across three pieces", {{starts[1] + 10, starts[3] - starts[1], ""}}},
      {"a paste of several unbalanced lines",
       {{mid, 0, "}\n\nstruct S { a: u8 }\nimpl S {\n    fn m(&self) {}\n"}}},
      {"a string opened mid-piece", {{mid, 0, "\""}}},
      {"a raw string opened mid-piece", {{mid, 0, "r#\""}}},
      {"a block comment opened and closed",
       {{item_after(starts[1]), 0, "/* "}, {item_after(starts[4]), 0, " */\n"}}},
      {"a block comment opened at the end of a piece", {{starts[4] - 2, 0, "/*"}}},
      {"everything replaced", {{0, base.size(), "fn a() {}\n"}}},
  };
  const HighlightColor comment = *capture_color("comment", true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HighlightServiceState kept;
    std::uint64_t version = 1;
    std::string text = base;
    kept.apply_update(update_of("rs", text, version));
    kept.serve_lines(HighlightLines{version, 0, 40});
    settle(kept);
    for (const Edit& edit : c.edits) {
      text.replace(edit.at, edit.erase, edit.insert);
      ++version;
      kept.apply_update(update_of("rs", text, version));
      const std::size_t lines = Rope(text).len_lines();
      const auto shown = kept.serve_lines(HighlightLines{version, 0, lines});
      const auto expected = fresh_colouring(text, version);
      ASSERT_EQ(shown.size(), lines);
      ASSERT_EQ(shown, expected);
    }
    if (c.name == "a block comment opened at the end of a piece") {
      // The comment runs to the end of the file, pieces later.
      const auto tail =
          kept.serve_lines(HighlightLines{version, Rope(text).len_lines() - 4, Rope(text).len_lines()});
      ASSERT_FALSE(tail.empty());
      EXPECT_EQ(line_color_at(tail, tail.front().line, 0), comment);
    }
    if (c.name == "a block comment opened and closed") {
      // Once the comment closes, the long stretch it merged is cut again.
      settle(kept);
      EXPECT_EQ(kept.serve_lines(HighlightLines{version, 0, Rope(text).len_lines()}),
                fresh_colouring(text, version));
      EXPECT_GE(kept.tree_piece_starts().size(), 4u);
    }
  }
}

// Random edits, a third of them at or beside a piece's start, with
// multi-line pastes and deletes up to whole items long, some of them
// cutting short a cut under way, and every fifteenth step the file
// reverted whole (an unclosed brace anywhere makes the parse of the whole
// file unsound, and then it is one piece until it mends); the requested
// lines and the file's last lines match a fresh colouring after each.
TEST(HighlightService, TreeQueryPiecesAfterRandomEditsEqualAFreshColouring) {
  const std::string base = long_rust();
  std::string text = base;
  const std::string paste = "}\n\nimpl T {\n    fn m(&self) -> u8 { 1 }\n";
  const std::string pieces[] = {"x", "\n", "\"", "/* ",    " */",         "r#\"", "\"#",
                                "é", "{",  "}",  "// c\n", "fn g() {}\n", paste};
  HighlightServiceState kept;
  std::uint64_t version = 1;
  kept.apply_update(update_of("rs", text, version));
  kept.serve_lines(HighlightLines{version, 0, 10});
  settle(kept);
  std::uint32_t seed = 4242;
  auto next = [&seed](std::uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % bound;
  };
  int pieced_steps = 0;
  for (int step = 0; step < 150; ++step) {
    const std::vector<std::size_t> starts = kept.tree_piece_starts();
    if (starts.size() > 1) ++pieced_steps;
    std::size_t at = next(static_cast<std::uint32_t>(text.size() + 1));
    if (next(3) == 0 && starts.size() > 1) {
      at = starts[1 + next(static_cast<std::uint32_t>(starts.size() - 1))];
      at = std::min(text.size(), at + next(5) - std::min<std::size_t>(at, 2));
    }
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    if (step % 15 == 14) {
      text = base;
    } else if (next(3) == 0 && text.size() > 10) {
      std::size_t n = std::min<std::size_t>(1 + next(next(4) == 0 ? 400 : 40), text.size() - at);
      while (at + n < text.size() && (static_cast<unsigned char>(text[at + n]) & 0xC0) == 0x80) ++n;
      text.erase(at, n);
    } else {
      text.insert(at, pieces[next(std::size(pieces))]);
    }
    ++version;
    kept.apply_update(update_of("rs", text, version));
    const std::size_t lines = Rope(text).len_lines();
    const std::size_t first = next(static_cast<std::uint32_t>(lines));
    const std::size_t end = first + 1 + next(60);
    const auto shown = kept.serve_lines(HighlightLines{version, first, end});
    const auto tail = kept.serve_lines(HighlightLines{version, lines > 20 ? lines - 20 : 0, lines});
    HighlightServiceState fresh(0);
    fresh.apply_update(update_of("rs", text, version));
    ASSERT_EQ(shown, fresh.serve_lines(HighlightLines{version, first, end})) << "after step " << step;
    ASSERT_EQ(tail, fresh.serve_lines(HighlightLines{version, lines > 20 ? lines - 20 : 0, lines}))
        << "after step " << step;
    // Idle time between edits: none, a few steps of a cut, or enough for all.
    const std::uint32_t idle = next(4);
    if (idle == 3) {
      settle(kept);
    } else {
      for (std::uint32_t i = 0; i < idle * 3; ++i) kept.refine();
    }
  }
  EXPECT_GE(pieced_steps, 40) << "many edits met a file in several pieces";
}

TEST(HighlightService, GrammarDefinitionKeepsCheckpointsEveryHundredLines) {
  HighlightServiceState state;
  std::string text;
  for (int i = 0; i < 300; ++i) text += "x = " + std::to_string(i) + " # n\n";
  state.apply_update(update_of("py-unknown", text, 1));
  EXPECT_EQ(state.grammar_syntax(), "Plain Text");
  state.apply_update(update_of("Ruby", text, 2));
  EXPECT_EQ(state.grammar_syntax(), "ruby.lang") << "found by name, ignoring case";
  auto lines = state.serve_lines(HighlightLines{2, 250, 260});
  EXPECT_EQ(line_numbers(lines).front(), 250u);
  EXPECT_EQ(lines.size(), 10u);
  EXPECT_EQ(state.checkpoint_lines(), (std::vector<std::size_t>{0, 100, 200}));
  EXPECT_EQ(line_color_at(lines, 255, 4), rgb(0xB5CEA8)) << "255 is a number";
  // An edit on line 150 drops the checkpoints from there on.
  state.apply_update(update_of("Ruby", text, 3, true, 150));
  EXPECT_EQ(state.checkpoint_lines(), (std::vector<std::size_t>{0, 100}));
  // The plain-text syntax colours every character with the foreground.
  state.apply_update(update_of("zzz", "héllo\n", 4));
  auto plain = state.serve_lines(HighlightLines{4, 0, 1});
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].spans, (std::vector<HighlightSpan>{{0, 5, rgb(0xD4D4D4)}}));
}

// Up to `count` coloured lines the service answers, each within 5 s.
std::vector<HighlightedLine> take_lines(HighlightService& service, std::size_t count) {
  std::vector<HighlightedLine> lines;
  while (lines.size() < count) {
    auto got = service.results().recv(5s);
    if (!got.has_message()) break;
    lines.push_back(std::move(*got.value));
  }
  return lines;
}

// The view's whole path: three documents through a running "editor-highlight"
// thread, answered with the lines the view will paint.
TEST(HighlightService, ViewReceivesColouredLinesFromTheThread) {
  auto waker = std::make_shared<RecordingWaker>();
  auto owned = std::make_unique<HighlightService>(waker);
  HighlightService& service = *owned;
  auto take = [&](std::size_t count) { return take_lines(service, count); };
  const std::string cpp = "namespace app {\nstruct Box { auto get() { return this; } };\n}\n";
  service.send(update_of("hpp", cpp, 1));
  service.send(HighlightLines{1, 0, 3});
  auto cpp_lines = take(3);
  ASSERT_EQ(cpp_lines.size(), 3u);
  EXPECT_EQ(line_color_at(cpp_lines, 0, 0), rgb(0x569CD6)) << "namespace";
  EXPECT_EQ(line_color_at(cpp_lines, 1, 13), rgb(0x4EC9B0)) << "auto";
  EXPECT_EQ(line_color_at(cpp_lines, 1, 33), rgb(0x569CD6)) << "this";
  EXPECT_TRUE(cpp_lines[2].spans.empty());

  const std::string md = "---\ntitle: x\n---\n\n```rust\nfn go() {}\n```\n";
  service.send(update_of("md", md, 2, true));
  service.send(HighlightLines{2, 0, 8});
  auto md_lines = take(8);
  ASSERT_EQ(md_lines.size(), 8u);
  EXPECT_EQ(line_color_at(md_lines, 1, 0), rgb(0xCE9178)) << "yaml key";
  EXPECT_EQ(line_color_at(md_lines, 5, 0), rgb(0x569CD6)) << "rust fn";
  EXPECT_EQ(line_color_at(md_lines, 5, 3), rgb(0xDCDCAA)) << "rust function name";

  const std::string html = "<style>p { color: red; }</style>\n<script>let n = 1;</script>\n";
  service.send(update_of("html", html, 3, false));
  service.send(HighlightLines{3, 0, 2});
  auto html_lines = take(2);
  ASSERT_EQ(html_lines.size(), 2u);
  EXPECT_EQ(line_color_at(html_lines, 0, 1), rgb(0x800000)) << "style tag, light";
  EXPECT_EQ(line_color_at(html_lines, 0, 11), rgb(0x001080)) << "css property, light";
  EXPECT_EQ(line_color_at(html_lines, 1, 8), rgb(0x0000FF)) << "let, light";
  EXPECT_EQ(line_color_at(html_lines, 1, 16), rgb(0x098658)) << "1, light";
  // Dropping the view's end stops and joins the thread: one repaint per batch.
  owned.reset();
  EXPECT_EQ(waker->repaints.load(), 3);
}

// The thread cuts a long file into pieces between jobs: an edit sent while
// it cuts, and one sent once it is idle again, are both answered with the
// colours of a fresh parse.
TEST(HighlightService, TheThreadCutsBetweenJobsAndAnswersEditsAsAFreshParse) {
  HighlightService service(std::make_shared<RecordingWaker>());
  auto take = [&](std::size_t count) { return take_lines(service, count); };
  std::string text = long_rust();
  service.send(update_of("rs", text, 1));
  service.send(HighlightLines{1, 0, 30});
  std::vector<HighlightedLine> first_screen = fresh_colouring(text, 1);
  first_screen.resize(30);
  ASSERT_EQ(take(30), first_screen);
  const std::size_t middle = text.find('\n', text.size() / 2) + 1;
  for (std::uint64_t version = 2; version <= 3; ++version) {
    // The first edit comes at once, while the cut is under way; the second
    // after it has had time to finish.
    if (version == 3) std::this_thread::sleep_for(500ms);
    text.insert(middle, version == 2 ? "/* " : " */");
    const std::size_t lines = Rope(text).len_lines();
    service.send(update_of("rs", text, version));
    service.send(HighlightLines{version, 0, lines});
    EXPECT_EQ(take(lines), fresh_colouring(text, version)) << "version " << version;
  }
}

// A large document in each mode: Markdown with Rust blocks (recoloured
// whole), Rust (parsed whole), Ruby (walked line by line from line 0).
std::string large_document(std::string_view language, int repeats) {
  std::string text;
  for (int i = 0; i < repeats; ++i) {
    if (language == "md") {
      text += "# Part\n\n```rust\nfn go() { let s = \"a\"; }\n```\n";
    } else if (language == "rs") {
      text += "fn go() { let s = \"a\"; }\n";
    } else {
      text += "def go\n  x = \"a\" # note\nend\n";
    }
  }
  return text;
}

// Work cut short answers nothing and leaves nothing half-done behind: the
// next request gets what a fresh service would give.
TEST(HighlightService, StoppedWorkAnswersNothingAndIsRedoneWhole) {
  for (std::string_view language : {"md", "rs", "rb"}) {
    const std::string text = large_document(language, 4000);
    const HighlightLines request{1, 3003, 3007};
    HighlightServiceState fresh;
    fresh.apply_update(update_of(language, text, 1));
    const std::vector<HighlightedLine> whole = fresh.serve_lines(request);
    ASSERT_EQ(whole.size(), 4u) << language;
    ASSERT_FALSE(whole[0].spans.empty()) << language;

    HighlightServiceState state;
    state.apply_update(update_of(language, text, 1));
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_TRUE(state.serve_lines(request, stopped.get_token()).empty()) << language;
    EXPECT_EQ(state.serve_lines(request), whole) << language;
  }
}

// A stop that arrives while a long job is queued or under way ends the
// thread without answering it, though the view's job sender still lives.
TEST(HighlightService, StopAbandonsALongJob) {
  auto jobs = make_channel<HighlightJob>();
  auto results = make_channel<HighlightedLine>();
  jobs.sender.send(update_of("md", large_document("md", 20000), 1));
  jobs.sender.send(HighlightLines{1, 0, 1});
  auto waker = std::make_shared<RecordingWaker>();
  std::stop_source stop;
  stop.request_stop();
  std::thread thread(run_highlight_service, std::move(jobs.receiver), std::move(results.sender), waker,
                     stop.get_token());
  thread.join();
  EXPECT_EQ(results.receiver.size(), 0u);
  EXPECT_EQ(waker->repaints.load(), 0);
  EXPECT_FALSE(jobs.sender.send(HighlightLines{1, 0, 1})) << "the thread let go of its jobs";
}

}  // namespace
}  // namespace mossvane::editor
