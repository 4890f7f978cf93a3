/*
 * Checks semantic code search from its helpers up to the finished tool answer. The first tests
 * call the chunking, extension and snippet functions on plain strings, with no files involved. The
 * fixture tests write files into a temporary workspace, run a query over them and compare the
 * answer's text, so wording, order and notes are all part of what is pinned. The cancel and time
 * budget tests replace the clock with one that counts its readings, which makes them depend on how
 * often and where the search reads the time.
 */
#include "tools/search/code_search.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.hpp"
#include "tools/mod.hpp"

namespace mossvane {
namespace {
namespace fs = std::filesystem;

// Every line ends in a break, and the tests expect no extra empty line after the last one: a count
// of 40 must give the single span 1-40.
std::string numbered_lines(int count, const std::string& stem) {
  std::string out;
  for (int i = 1; i <= count; ++i) out += stem + " " + std::to_string(i) + "\n";
  return out;
}

struct Span {
  std::uint64_t start, end;
  // Lets EXPECT_EQ compare whole vectors of spans, so a missing, extra or shifted window fails.
  bool operator==(const Span&) const = default;
};
std::vector<Span> spans(const std::vector<SourceChunk>& chunks) {
  std::vector<Span> out;
  for (const auto& c : chunks) out.push_back({c.start_line, c.end_line});
  return out;
}

TEST(CodeSearchChunks, FortyLineWindowsOverlappingByEight) {
  EXPECT_EQ(spans(chunk_source_text("a.rs", numbered_lines(100, "x"))),
            (std::vector<Span>{{1, 40}, {33, 72}, {65, 100}}));
  EXPECT_EQ(spans(chunk_source_text("a.rs", numbered_lines(41, "x"))),
            (std::vector<Span>{{1, 40}, {33, 41}}));
  // The first window already reaches the end, so no second window 33-40 may follow, as it would
  // only repeat lines.
  EXPECT_EQ(spans(chunk_source_text("a.rs", numbered_lines(40, "x"))), (std::vector<Span>{{1, 40}}));
  EXPECT_EQ(spans(chunk_source_text("a.rs", "one line")), (std::vector<Span>{{1, 1}}));
  EXPECT_TRUE(chunk_source_text("a.rs", "").empty());
  // A blank window is no chunk, and the windows after it keep their places.
  const std::string text = std::string(45, '\n') + numbered_lines(30, "y");
  EXPECT_EQ(spans(chunk_source_text("a.rs", text)), (std::vector<Span>{{33, 72}, {65, 75}}));
  auto crlf = chunk_source_text("a.rs", "a\r\nb\r\n");
  ASSERT_EQ(crlf.size(), 1u);
  EXPECT_EQ(crlf[0].text, "a\nb");
}

TEST(CodeSearchChunks, SourceExtensions) {
  // Case does not matter, and a bare "md" with no dot counts as well.
  for (const char* yes : {"src/main.rs", "x.RS", "a/b.c", "q.graphql", "k.svelte", "n.tsx", "w.PS1", "md"}) {
    EXPECT_TRUE(is_code_search_source(yes)) << yes;
  }
  for (const char* no : {"Makefile", "a.txt", "b.rs.bak", "c.markdown", "dir.rs/file"}) {
    EXPECT_FALSE(is_code_search_source(no)) << no;
  }
}

TEST(CodeSearchChunks, Snippets) {
  // Blank lines and lines starting with // or # are passed over, and the first two remaining lines
  // are trimmed and joined.
  EXPECT_EQ(chunk_snippet("// comment\n\n  fn login() {\n# hash\n  let x = 1;\n  more"),
            "fn login() { \u00B7 let x = 1;");
  // With nothing but comments, the first line is used after all rather than giving an empty
  // snippet.
  EXPECT_EQ(chunk_snippet("// only\n# comments\n"), "// only");
  const std::string long_line(170, 'z');
  EXPECT_EQ(chunk_snippet(long_line), std::string(160, 'z') + "\u2026");
  EXPECT_EQ(chunk_snippet(std::string(160, 'z')), std::string(160, 'z'));
  // Redaction has to reach snippets too, since they are shown in the answer.
  EXPECT_EQ(chunk_snippet("API_SECRET=abcdefgh12\nnext"), "API_SECRET=[REDACTED] \u00B7 next");
}

class CodeSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::canonical(tmp_.path());
    context_ = headless_tool_context(root_, kSandboxAdvisory);
  }
  // Calls the search directly rather than by tool name, so that a test can pass its own clock in
  // the options.
  ToolResult search(const Json& args, const CodeSearchOptions& options = {}) {
    return code_search(args, context_, options);
  }
  testing::TempDir tmp_;
  fs::path root_;
  ToolContext context_;
};

TEST_F(CodeSearch, RanksChunksBySimilarity) {
  tmp_.write("src/session.rs", "fn session_login_middleware() {\n  check session login token\n}\n");
  tmp_.write("src/math.rs", "fn add(a: i32, b: i32) -> i32 {\n  a + b\n}\n");
  tmp_.write("notes.txt", "session login middleware\n");  // not a source extension
  auto r = execute_tool("CodeSearch", {{"query", "session login middleware"}}, context_);
  ASSERT_TRUE(r.ok) << r.text;
  // Searching backwards from position 0 can only match at the start, so a result of 0 means the
  // answer begins with this text. Scores are pinned only as far as "0.".
  EXPECT_EQ(r.text.rfind(
                "CodeSearch \u2014 2 hit(s) for \"session login middleware\" (semantic; use Grep for exact "
                "identifiers):\nsrc/session.rs:1: (0.",
                0),
            0u)
      << r.text;
  EXPECT_NE(
      r.text.find(
          ") L1-3 fn session_login_middleware() { \u00B7 check session login token\nsrc/math.rs:1: (0."),
      std::string::npos)
      << r.text;
  EXPECT_EQ(r.text.find("notes.txt"), std::string::npos);
}

TEST_F(CodeSearch, OneLineHitHasNoRange) {
  tmp_.write("a.py", "parse the config file\n");
  auto r = search({{"query", "parse config"}});
  ASSERT_TRUE(r.ok);
  const std::size_t at = r.text.find("a.py:1: (");
  ASSERT_NE(at, std::string::npos);
  // The snippet follows the score directly; a longer chunk would have a range such as L1-3 between
  // them.
  EXPECT_NE(r.text.find(") parse the config file\n", at), std::string::npos);
}

TEST_F(CodeSearch, EqualScoresGoByPathThenLine) {
  for (const char* name : {"b.go", "a.go", "c/a.go"}) tmp_.write(name, "shared words here\n");
  auto r = search({{"query", "shared words"}});
  // This text also occurs inside "c/a.go:1:", but if that file were listed first, the check that b
  // comes before c would fail.
  const std::size_t a = r.text.find("a.go:1:");
  const std::size_t b = r.text.find("b.go:1:");
  const std::size_t c = r.text.find("c/a.go:1:");
  ASSERT_NE(c, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
}

TEST_F(CodeSearch, MaxResultsIsClamped) {
  for (int i = 0; i < 30; ++i)
    tmp_.write("f" + std::to_string(i) + ".js", "alpha beta gamma " + std::to_string(i) + "\n");
  auto count_hits = [&](const Json& max) {
    Json args = {{"query", "alpha beta"}};
    if (!max.is_null()) args["max_results"] = max;
    auto text = search(args).text;
    // Each hit takes one line and the header one more, hence the subtraction.
    return std::count(text.begin(), text.end(), '\n') - 1;
  };
  EXPECT_EQ(count_hits(0), 1);
  EXPECT_EQ(count_hits(100), 25);
  // A number given as a string is not parsed: it gives the default of 8, as leaving the argument
  // out does.
  EXPECT_EQ(count_hits("3"), 8);
  EXPECT_EQ(count_hits(nullptr), 8);
}

TEST_F(CodeSearch, SkipsBinaryOversizedAndSecretFiles) {
  std::string nul_far(3000, 'x');
  nul_far += std::string(1, '\0') + "\nneedle words\n";
  // The NUL sits 3013 bytes in, behind a matching first line, so looking at only the first few
  // bytes would miss it.
  tmp_.write("nul.c", "needle words\n" + nul_far);
  tmp_.write("ff8.c", std::string(8, '\f') + "\nneedle words\n");
  tmp_.write("ff9.c", std::string(9, '\f') + "\nneedle words\n");
  tmp_.write("bad.c", "needle words \xFF\n");
  std::string exact(512'000, ' ');
  // Replaces 13 bytes with 13, so the file stays at exactly 512,000 bytes, the largest size still
  // searched; over.c has one byte more.
  exact.replace(0, 13, "needle words\n");
  tmp_.write("exact.c", exact);
  tmp_.write("over.c", exact + " ");
  tmp_.write("config/.env.json", "{\"needle words\": 1}\n");
  auto r = search({{"query", "needle words"}});
  ASSERT_TRUE(r.ok);
  EXPECT_NE(r.text.find("ff8.c:"), std::string::npos);
  EXPECT_NE(r.text.find("exact.c:"), std::string::npos);
  for (const char* skipped : {"nul.c", "ff9.c", "bad.c", "over.c", ".env.json"}) {
    EXPECT_EQ(r.text.find(std::string(skipped) + ":"), std::string::npos) << skipped;
  }
  // Only over.c is counted; the other skipped files get no mention in this note.
  EXPECT_NE(r.text.find("\n\n[note: skipped 1 file(s) over 512 KiB]\n"), std::string::npos) << r.text;
}

TEST_F(CodeSearch, EmptyAnswers) {
  EXPECT_EQ(search({{"query", "anything"}}).text, "CodeSearch: no source chunks under ..");
  tmp_.write("src/x.rs", "fn x() {}\n");
  // The folder docs does not exist yet: whatever the answer is, it must not be a refusal.
  EXPECT_EQ(search({{"query", "anything"}, {"path", "docs"}}).text.rfind("Refused: ", 0), std::string::npos);
  tmp_.write("docs/readme.txt", "text\n");
  EXPECT_EQ(search({{"query", "anything"}, {"path", "docs"}}).text,
            "CodeSearch: no source chunks under docs.");
  // Only stop words and punctuation: a zero vector, every score 0.
  EXPECT_EQ(search({{"query", "the and ;;"}}).text,
            "CodeSearch: no semantic matches for \"the and ;;\". Try Grep/Symbols for an exact identifier.");
}

TEST_F(CodeSearch, Failures) {
  for (const Json& args : {Json{{"query", "   "}}, Json::object(), Json{{"query", 5}}}) {
    auto r = search(args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "CodeSearch: missing query");
  }
  // A path that leads out of the workspace is refused, unlike a missing folder inside it.
  EXPECT_EQ(search({{"query", "x"}, {"path", "../.."}}).text.rfind("Refused: ", 0), 0u);
}

TEST_F(CodeSearch, CancelDuringTheWalkEndsWithinSixteenFiles) {
  for (int i = 0; i < 40; ++i) tmp_.write("f" + std::to_string(i) + ".rs", "fn f() {}\n");
  int clock_reads = 0;
  CodeSearchOptions options;
  // The time returned never moves, so the time budget cannot end this run; only the flag can.
  options.now = [&] {
    // The operator stops the run while the first files are collected.
    if (++clock_reads == 2) context_.cancel_flag->store(true);
    return std::chrono::steady_clock::time_point{};
  };
  auto r = search({{"query", "fn"}}, options);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "cancelled: the operator stopped the run.");
  // A third reading would come at file 16, so stopping at two shows that the flag was noticed
  // before then.
  EXPECT_EQ(clock_reads, 2);
}

// A clock that jumps 25 s ahead from its `jump_at`-th reading on.
CodeSearchOptions jumping_clock(int& reads, int jump_at) {
  CodeSearchOptions options;
  // The counter is held by reference, so it must outlive the options and be set back to 0 before
  // another run.
  options.now = [&reads, jump_at] {
    ++reads;
    return std::chrono::steady_clock::time_point{} + std::chrono::seconds(reads >= jump_at ? 25 : 0);
  };
  return options;
}

TEST_F(CodeSearch, TheTimeBudgetGivesAPartialAnswer) {
  for (int i = 0; i < 40; ++i) tmp_.write("f" + std::to_string(i) + ".rs", "fn shared_name() {}\n");
  // Readings: the start, files 0, 16 and 32, after the query, then chunks
  // 0 and 16: the budget ends scoring after 16 chunks.
  int reads = 0;
  // Each file gives one chunk. The limit of 25 is above the 16 expected hits, so the budget and
  // not the limit decides the count.
  auto r = search({{"query", "shared name"}, {"max_results", 25}}, jumping_clock(reads, 7));
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text.rfind("CodeSearch \u2014 16 hit(s)", 0), 0u) << r.text;
  const std::string note =
      "\n\n[note: search hit its time budget \u2014 results are partial; narrow with `path=`]\n";
  // Stops the test here if the answer is too short, as the subtraction below would wrap around and
  // make substr throw.
  ASSERT_GT(r.text.size(), note.size());
  EXPECT_EQ(r.text.substr(r.text.size() - note.size()), note);

  // The budget met while collecting stops the scoring at once too.
  reads = 0;
  // The third reading is the one at file 16, so files were already collected, yet none of their
  // chunks is scored and the answer has no hits.
  r = search({{"query", "shared name"}}, jumping_clock(reads, 3));
  EXPECT_EQ(r.text,
            "CodeSearch: no semantic matches for \"shared name\". Try Grep/Symbols for an exact identifier. "
            "[note: search "
            "hit its time budget \u2014 results are partial; narrow with `path=`]");
}

}  // namespace
}  // namespace mossvane
