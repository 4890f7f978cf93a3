#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/process.hpp"
#include "temp_dir.hpp"
#include "tools/budget.hpp"
#include "tools/context.hpp"
#include "tools/files/reading_tools.hpp"
#include "tools/mod.hpp"
#include "tools/search/walk.hpp"

namespace mossvane {
namespace {
namespace fs = std::filesystem;

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return out;
}

class SearchTools : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::canonical(tmp_.path());
    context_ = headless_tool_context(root_, kSandboxAdvisory);
  }
  ToolResult call(const std::string& tool, const Json& args) { return execute_tool(tool, args, context_); }
  std::string ok(const std::string& tool, const Json& args) {
    auto r = call(tool, args);
    EXPECT_TRUE(r.ok) << r.text;
    return r.text;
  }
  std::set<std::string> lines_of(const std::string& tool, const Json& args) {
    auto v = split(ok(tool, args));
    return std::set<std::string>(v.begin(), v.end());
  }
  void file(const std::string& rel, const std::string& content = "x\n") { tmp_.write(rel, content); }

  testing::TempDir tmp_;
  fs::path root_;
  ToolContext context_;
};

// ---------------------------------------------------------------- oracle

// rg with the walk's prunes: every hidden file, no ignore files, the 38
// folder names excluded. Its default engine, because with PCRE2 and --crlf
// it lets a class like [^a-z ] match the line break itself.
std::vector<std::string> rg_lines(const fs::path& root, const std::string& pattern,
                                  const std::string& mode_flag) {
  ProcessLaunch launch;
  launch.program = "rg";
  launch.working_dir = root;
  // --crlf: a line's "\r\n" is its end, as for the tool, which drops the
  // '\r' before matching.
  launch.args = {"-j1",          "--no-ignore",     "--hidden", "--no-config", "--crlf",
                 "--no-heading", "--with-filename", "--color",  "never"};
  if (mode_flag.empty()) {
    launch.args.push_back("-n");
  } else {
    launch.args.push_back(mode_flag);
  }
  for (auto name : skipped_dir_names()) launch.args.push_back("--glob=!" + std::string(name) + "/");
  launch.args.push_back("-e");
  launch.args.push_back(pattern);
  launch.args.push_back(".");
  auto child = ChildProcess::spawn(launch);
  EXPECT_TRUE(child);
  if (!child) return {};
  auto result = child->collect(RunOptions{});
  EXPECT_LE(result.status.exit_code, 1) << result.stderr_bytes;
  std::vector<std::string> out;
  for (auto line : split(result.stdout_bytes)) {
    if (line.rfind("./", 0) == 0) line.erase(0, 2);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

// A deterministic tree of UTF-8 text: several scripts, CRLF files, files
// without a final line break, empty lines, hidden and skipped folders.
void build_corpus(const testing::TempDir& tmp) {
  std::mt19937 rng(7);
  const std::vector<std::string> words = {"fn",  "let",  "foo",   "bar",   "x",      "y",      "TODO",
                                          "use", "café", "naïve", "αβγ",   "日本語", "}",      "{",
                                          "a1c", "abc",  "123",   "45678", "foofoo", "return", "é"};
  const std::vector<std::string> dirs = {"",          "src/",     "src/deep/",       "docs/",
                                         ".hidden/",  "lib/x/y/", "node_modules/p/", "target/",
                                         "a/vendor/", "Target/"};
  for (int f = 0; f < 40; ++f) {
    std::string text;
    const bool crlf = f % 7 == 3;
    const int lines = 1 + static_cast<int>(rng() % 60);
    for (int l = 0; l < lines; ++l) {
      const int n = static_cast<int>(rng() % 8);
      std::string line;
      if (rng() % 5 == 0) line = "    ";
      for (int w = 0; w < n; ++w) {
        if (w > 0) line += ' ';
        line += words[rng() % words.size()];
      }
      text += line;
      if (l + 1 < lines || f % 5 != 0) text += crlf ? "\r\n" : "\n";
    }
    const std::string ext = f % 3 == 0 ? ".rs" : f % 3 == 1 ? ".md" : ".txt";
    tmp.write(dirs[static_cast<std::size_t>(f) % dirs.size()] + "file" + std::to_string(f) + ext, text);
  }
  tmp.write("empty.txt", "");
}

struct OracleRow {
  std::string pattern;
};

TEST_F(SearchTools, GrepAgreesWithRipgrep) {
  build_corpus(tmp_);
  const std::vector<std::string> patterns = {
      "foo",    "\\bfoo\\b", "^use ",    "\\}$",    "é",        "[α-ω]+",  "a.c", "x\\s+y", "^$",
      "\\d{3}", "日本",      "^\\s+\\S", "TODO|fn", "(?i)CAFÉ", "return$", "y$",  "[^a-z ]"};
  for (const auto& pattern : patterns) {
    // Counts per file.
    std::set<std::string> expected_counts;
    for (auto& l : rg_lines(root_, pattern, "--count")) expected_counts.insert(l);
    auto counts = call("Grep", {{"pattern", pattern}, {"output_mode", "count"}});
    ASSERT_TRUE(counts.ok) << pattern << ": " << counts.text;
    std::set<std::string> got_counts;
    if (counts.text != "0 matches.") {
      for (auto& l : split(counts.text)) got_counts.insert(l);
    }
    EXPECT_EQ(got_counts, expected_counts) << pattern;

    // Matching files.
    std::set<std::string> expected_files;
    for (auto& l : rg_lines(root_, pattern, "--files-with-matches")) expected_files.insert(l);
    auto files = call("Grep", {{"pattern", pattern}, {"output_mode", "files_with_matches"}});
    std::set<std::string> got_files;
    if (files.text != "No files matched.") {
      for (auto& l : split(files.text)) got_files.insert(l);
    }
    EXPECT_EQ(got_files, expected_files) << pattern;

    // Lines, when they fit under the content cap.
    auto expected_lines = rg_lines(root_, pattern, "");
    if (expected_lines.size() < 100) {
      auto content = call("Grep", {{"pattern", pattern}});
      std::set<std::string> got;
      if (content.text != "No matches.") {
        for (auto& l : split(content.text)) got.insert(l);
      }
      EXPECT_EQ(got, std::set<std::string>(expected_lines.begin(), expected_lines.end())) << pattern;
    }
  }
}

// ---------------------------------------------------------------- Grep

TEST_F(SearchTools, GrepCountsEveryLineButShowsAHundred) {
  std::string text;
  for (int i = 0; i < 250; ++i) text += "hit " + std::to_string(i) + "\n";
  file("many.txt", text);
  EXPECT_EQ(ok("Grep", {{"pattern", "hit"}, {"output_mode", "count"}}), "many.txt:250");
  auto content = split(ok("Grep", {{"pattern", "hit"}}));
  ASSERT_EQ(content.size(), 100u);
  EXPECT_EQ(content.front(), "many.txt:1:hit 0");
  EXPECT_EQ(content.back(), "many.txt:100:hit 99");
}

TEST_F(SearchTools, GrepSelectsFilesByGlob) {
  file("src/a.rs", "needle\n");
  file("src/inner/b.rs", "needle\n");
  file("c.rs", "needle\n");
  file("d.txt", "needle\n");
  EXPECT_EQ(
      lines_of("Grep", {{"pattern", "needle"}, {"glob", "*.rs"}, {"output_mode", "files_with_matches"}}),
      (std::set<std::string>{"src/a.rs", "src/inner/b.rs", "c.rs"}));
  EXPECT_EQ(
      lines_of("Grep", {{"pattern", "needle"}, {"glob", "src/*.rs"}, {"output_mode", "files_with_matches"}}),
      (std::set<std::string>{"src/a.rs"}));
  // Under a path, a glob with '/' is tried without the path's prefix, and
  // every spelling of the path gives the same prefix.
  for (const std::string& path : std::vector<std::string>{"src", "./src", "src/", (root_ / "src").string()}) {
    EXPECT_EQ(lines_of("Grep", {{"pattern", "needle"},
                                {"path", path},
                                {"glob", "inner/*.rs"},
                                {"output_mode", "files_with_matches"}}),
              (std::set<std::string>{"src/inner/b.rs"}))
        << path;
  }
}

TEST_F(SearchTools, GrepLinesLoseTheirCarriageReturn) {
  file("w.txt", "one match\r\ntwo\r\nmatch three\r\n");
  EXPECT_EQ(ok("Grep", {{"pattern", "match$|^match"}}), "w.txt:1:one match\nw.txt:3:match three");
}

TEST_F(SearchTools, GrepNeverReportsNonUtf8Files) {
  file("bad.txt", std::string("needle \xFF\xFE\n"));
  file("late.bin", std::string("needle first\nthen \xC3 alone\nneedle again\n"));
  file("nul.bin", std::string("needle\n\x80\x00\n", 10));
  file("good.txt", "needle\n");
  EXPECT_EQ(ok("Grep", {{"pattern", "needle"}}), "good.txt:1:needle");
  EXPECT_EQ(ok("Grep", {{"pattern", "needle"}, {"output_mode", "count"}}), "good.txt:1");
  EXPECT_EQ(ok("Grep", {{"pattern", "needle"}, {"output_mode", "files_with_matches"}}), "good.txt");
  EXPECT_EQ(ok("Grep", {{"pattern", "alone"}, {"output_mode", "count"}}), "0 matches.");
}

// Files are searched on several threads; the answer must read exactly as
// the one-thread answer does, whatever order the threads finish in.
TEST_F(SearchTools, GrepGivesTheSameAnswerOnAnyNumberOfThreads) {
  std::mt19937 rng(91);
  const std::string hard = std::string(40, 'a') + "b";
  for (int i = 0; i < 240; ++i) {
    std::string text;
    for (int l = static_cast<int>(rng() % 12); l > 0; --l) {
      switch (rng() % 6) {
        case 0:
          text += "a needle " + std::to_string(i) + "\n";
          break;
        case 1:
          // The regex engine gives up on this line: a few files have one.
          text += i % 40 == 3 ? hard + "\n" : "b\n";
          break;
        case 2:
          text += "aaaa\n";
          break;
        default:
          text += "plain text\n";
          break;
      }
    }
    if (i % 37 == 5) text += "needle \xFF\n";  // not text: never reported
    file("d" + std::to_string(i % 7) + "/s" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".txt",
         text);
  }
  const std::vector<Json> asks = {
      {{"pattern", "needle \\d+"}},
      {{"pattern", "needle"}, {"output_mode", "count"}},
      {{"pattern", "needle"}, {"output_mode", "files_with_matches"}},
      {{"pattern", "^(a+)+$"}, {"output_mode", "count"}},
      {{"pattern", "needle 1\\d"}, {"glob", "d1/**"}},
      {{"pattern", "nothing like it"}},
  };
  for (const Json& args : asks) {
    const ToolResult one = grep_with_threads(args, context_, 1);
    ASSERT_TRUE(one.ok) << one.text;
    for (const std::size_t threads : {std::size_t{2}, std::size_t{5}, std::size_t{16}}) {
      const ToolResult many = grep_with_threads(args, context_, threads);
      EXPECT_TRUE(many.ok) << many.text;
      EXPECT_EQ(many.text, one.text) << args.dump() << " on " << threads << " threads";
    }
  }
  EXPECT_NE(grep_with_threads(asks[3], context_, 8).text.find("regex engine's match or depth limit"),
            std::string::npos);
  // The content answer stops at its line limit in walk order.
  EXPECT_EQ(split(grep_with_threads(asks[0], context_, 8).text).size(), 100u);
}

// A line past the length limit is searched and shown only up to it, and
// the answer names the file; everything else in the file is searched as
// usual, however large the file is.
TEST_F(SearchTools, GrepCutsOverlongLinesWithANote) {
  const std::size_t limit = std::size_t{1} << 20;
  std::string long_line = "needle early " + std::string(limit, 'a') + " needle late";
  file("long.txt", "needle one\n" + long_line + "\nneedle three\n");
  file("late.txt", std::string(limit + 10, 'b') + " needle\nshort\n");
  file("fine.txt", "needle\n");
  const std::string note =
      " [note: lines longer than 1048576 bytes were searched and shown only up to that length in: late.txt, "
      "long.txt]";
  const std::string counts = ok("Grep", {{"pattern", "needle"}, {"output_mode", "count"}});
  ASSERT_TRUE(counts.ends_with(note)) << counts.substr(0, 300);
  const std::vector<std::string> rows = split(counts.substr(0, counts.size() - note.size()));
  // The late match lies past the cut; the early one and the other lines count.
  EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()),
            (std::set<std::string>{"fine.txt:1", "long.txt:3"}));
  EXPECT_EQ(ok("Grep", {{"pattern", "late"}, {"output_mode", "files_with_matches"}}),
            "No files matched." + note);
}

// A line on which the regex engine gives up costs only that line: the
// file's other matches stay, and the note names where it happened.
TEST_F(SearchTools, GrepCountsRegexLimitsPerLine) {
  const std::string hard = std::string(40, 'a') + "b";
  file("lim.txt", "aaaa\n" + hard + "\naa\n" + hard + "\naaa\n");
  file("ok.txt", "a\n");
  for (const char* pattern : {"^(a+)+$", "(a+)+$"}) {
    SCOPED_TRACE(pattern);
    const std::string note =
        " [note: 2 line(s) were skipped because the pattern hit the regex engine's match or depth limit on "
        "them, in: lim.txt]";
    const std::string counts = ok("Grep", {{"pattern", pattern}, {"output_mode", "count"}});
    ASSERT_TRUE(counts.ends_with(note)) << counts;
    const std::vector<std::string> rows = split(counts.substr(0, counts.size() - note.size()));
    EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()),
              (std::set<std::string>{"lim.txt:3", "ok.txt:1"}));
    EXPECT_EQ(ok("Grep", {{"pattern", pattern}, {"path", "lim.txt"}}),
              "lim.txt:1:aaaa\nlim.txt:3:aa\nlim.txt:5:aaa" + note);
  }
}

TEST_F(SearchTools, GrepSkipsSecretFilesAndRedactsWhatItShows) {
  file(".env", "needle=1\n");
  file("config/server.key", "needle\n");
  file("app.cfg",
       "needle one\nAPI_KEY=needle123456\n-----BEGIN PRIVATE KEY-----\nneedleAAAA\n-----END PRIVATE "
       "KEY-----\n");
  EXPECT_EQ(ok("Grep", {{"pattern", "needle"}}),
            "app.cfg:1:needle one\napp.cfg:2:API_KEY=[REDACTED]\napp.cfg:4:[REDACTED]");
  auto direct = call("Grep", {{"pattern", "needle"}, {"path", ".env"}});
  EXPECT_FALSE(direct.ok);
  EXPECT_EQ(direct.text.rfind("Grep refused: .env looks like a secrets/credentials file", 0), 0u);
  fs::create_symlink(root_ / ".env", root_ / "notes.txt");
  EXPECT_FALSE(call("Grep", {{"pattern", "needle"}, {"path", "notes.txt"}}).ok);
}

TEST_F(SearchTools, GrepAnswersAndErrors) {
  file("a.txt", "alpha\n");
  EXPECT_EQ(ok("Grep", {{"pattern", "zzz"}}), "No matches.");
  EXPECT_EQ(ok("Grep", {{"pattern", "zzz"}, {"output_mode", "count"}}), "0 matches.");
  EXPECT_EQ(ok("Grep", {{"pattern", "zzz"}, {"output_mode", "files_with_matches"}}), "No files matched.");
  EXPECT_EQ(call("Grep", {{"pattern", ""}}).text, "Grep: missing pattern");
  auto mode = call("Grep", {{"pattern", "a"}, {"output_mode", "lines"}});
  EXPECT_FALSE(mode.ok);
  EXPECT_EQ(
      mode.text,
      "Grep: unknown output_mode \"lines\" \u2014 use \"content\", \"files_with_matches\" or \"count\".");
  auto bad = call("Grep", {{"pattern", "(unclosed"}});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.text.rfind("Grep: invalid regex pattern: ", 0), 0u);
  EXPECT_EQ(call("Grep", {{"pattern", "a"}, {"path", "../"}}).text.rfind("Refused: ", 0), 0u);
  EXPECT_EQ(call("Grep", {{"pattern", "a"}, {"path", "trh_gone_1"}}).text,
            "unknown or expired tool-result handle: trh_gone_1. It is not a workspace file.");
}

TEST_F(SearchTools, GrepSearchesALiveHandlesPayload) {
  const std::string output = std::string(70'000, 'q') + "\nfound it\n";
  auto spilled = overflow_tool_result(root_, "Bash", output, kToolResultBudget);
  ASSERT_TRUE(spilled.replaced);
  const std::size_t at = spilled.text.find("trh_");
  const std::string id = spilled.text.substr(
      at,
      spilled.text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_", at) -
          at);
  auto r = ok("Grep", {{"pattern", "found"}, {"path", id}});
  EXPECT_NE(r.find(":2:found it"), std::string::npos);
  EXPECT_EQ(r.find(".mossvane/cache/tool-results/"), 0u);
}

TEST_F(SearchTools, GrepAnchorsAreLineAnchors) {
  file("a.txt", "start x\nmiddle start\nx end\nend x\n");
  EXPECT_EQ(ok("Grep", {{"pattern", "^start"}}), "a.txt:1:start x");
  EXPECT_EQ(ok("Grep", {{"pattern", "end$"}}), "a.txt:3:x end");
  // A pattern that could cross a line break in the whole text does not.
  EXPECT_EQ(ok("Grep", {{"pattern", "x\\s+middle"}}), "No matches.");
  EXPECT_EQ(ok("Grep", {{"pattern", "(?<=middle )start"}}), "a.txt:2:middle start");
  EXPECT_EQ(ok("Grep", {{"pattern", "\\Aend"}}), "a.txt:4:end x");
}

TEST_F(SearchTools, GrepStopsWhenTheRunIsCancelled) {
  file("a.txt", "alpha\n");
  context_.cancel_flag->store(true);
  EXPECT_EQ(grep_tool({{"pattern", "a"}}, context_).text, "cancelled: the operator stopped the run.");
  EXPECT_EQ(glob_tool({{"pattern", "*"}}, context_).text, "cancelled: the operator stopped the run.");
}

// ---------------------------------------------------------------- Glob

TEST_F(SearchTools, GlobMatchesPathsUnderThePath) {
  file("main.rs");
  file("src/lib.rs");
  file("src/deep/mod.rs");
  file("src/readme.md");
  EXPECT_EQ(lines_of("Glob", {{"pattern", "*.rs"}}), (std::set<std::string>{"main.rs"}));
  EXPECT_EQ(lines_of("Glob", {{"pattern", "**/*.rs"}}),
            (std::set<std::string>{"main.rs", "src/lib.rs", "src/deep/mod.rs"}));
  for (const std::string& path :
       std::vector<std::string>{"src", "./src", "src//", (root_ / "src").string()}) {
    EXPECT_EQ(lines_of("Glob", {{"pattern", "*.rs"}, {"path", path}}), (std::set<std::string>{"src/lib.rs"}))
        << path;
  }
  // A file as the path is walked alone and matched by its whole path.
  EXPECT_EQ(ok("Glob", {{"pattern", "src/*.rs"}, {"path", "src/lib.rs"}}), "src/lib.rs");
  EXPECT_EQ(ok("Glob", {{"pattern", "*.rs"}, {"path", "src/lib.rs"}}),
            "No files matched *.rs under src/lib.rs.");
  EXPECT_EQ(ok("Glob", {{"pattern", "*.py"}, {"path", "src"}}), "No files matched *.py under src.");
  EXPECT_EQ(ok("Glob", {{"pattern", "*.py"}}), "No files matched *.py under ..");
  EXPECT_EQ(call("Glob", {{"path", "src"}}).text, "Glob: missing pattern");
  EXPECT_EQ(call("Glob", {{"pattern", "*"}, {"path", "/etc"}}).text.rfind("Refused: ", 0), 0u);
}

TEST_F(SearchTools, GlobWalksASkippedFolderNamedAsThePath) {
  file(".git/HEAD");
  file(".git/refs/heads/main");
  EXPECT_EQ(lines_of("Glob", {{"pattern", "**/*"}, {"path", ".git"}}),
            (std::set<std::string>{".git/HEAD", ".git/refs/heads/main"}));
  EXPECT_EQ(ok("Glob", {{"pattern", "**/*"}}), "No files matched **/* under ..");
}

TEST_F(SearchTools, GlobShowsTwoHundredWithoutANote) {
  for (int i = 0; i < 230; ++i) file("f/" + std::to_string(i) + ".txt");
  auto shown = split(ok("Glob", {{"pattern", "**/*.txt"}}));
  EXPECT_EQ(shown.size(), 200u);
  EXPECT_EQ(shown.back().find("[note"), std::string::npos);
}

TEST_F(SearchTools, WalkCapNotes) {
  fs::create_directory(root_ / "many");
  for (std::size_t i = 0; i <= kWalkCapSearch; ++i) std::ofstream(root_ / "many" / std::to_string(i));
  const std::string note(kWalkCapNote);
  const std::string listed = ok("Glob", {{"pattern", "many/1"}});
  EXPECT_TRUE(listed == "many/1" + note || listed == "No files matched many/1 under .." + note) << listed;
  EXPECT_EQ(ok("Grep", {{"pattern", "zzz"}}), "No matches." + note);
  EXPECT_EQ(ok("Grep", {{"pattern", "zzz"}, {"output_mode", "count"}}), "0 matches." + note);
}

}  // namespace
}  // namespace mossvane
