/*
 * Pins down how ApplyPatch envelopes are parsed, matched to files, written and undone, largely by
 * comparing exact result texts, so a changed wording in the tool fails here. The plain tests call
 * the line rules and the parser directly; the fixture tests run the tool in a temporary folder and
 * then look at the disk, because a rejected patch must leave it as it was. ApplyPatchOptions swaps
 * in a jumping clock and a failing rename to reach the deadline and undo paths. The last test lets
 * diff describe random changes and expects the tool to reproduce diff's target file.
 */
#include "tools/edit/patch.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/process.hpp"
#include "catalog/names.hpp"
#include "file_mode.hpp"
#include "store/fs_atomic.hpp"
#include "temp_dir.hpp"
#include "tools/edit/checkpoints.hpp"
#include "tools/edit/edit_text.hpp"

namespace mossvane {
namespace {
namespace fs = std::filesystem;

// ---------------------------------------------------------------- helpers

TEST(PatchRules, MarkersAndLooseLines) {
  struct Row {
    std::string line;
    bool marker;
  };
  // Blanks around a marker are ignored, including a no-break space (C2 A0), and one closing " ***"
  // may follow. The space after the opening stars and the one before the closing stars are both
  // required, and nothing else may trail, so "*** End Patches" is ordinary text.
  for (const auto& row : std::vector<Row>{{"*** End Patch", true},
                                          {"  *** End Patch  ", true},
                                          {"*** End Patch ***", true},
                                          {"\t*** End Patch *** \xC2\xA0", true},
                                          {"***End Patch", false},
                                          {"*** End Patch **", false},
                                          {"*** End Patch***", false},
                                          {"*** End Patches", false}}) {
    EXPECT_EQ(is_patch_marker(row.line, "End Patch"), row.marker) << row.line;
  }
  // Only trailing blanks, tabs and CR are forgiven. Indentation and letter case still count, since
  // a patch may change exactly those.
  EXPECT_TRUE(lines_match_loosely("foo();   ", "foo();"));
  EXPECT_TRUE(lines_match_loosely("foo();\r", "foo();\t"));
  EXPECT_FALSE(lines_match_loosely("  foo();", "foo();"));
  EXPECT_FALSE(lines_match_loosely("Foo();", "foo();"));
}

TEST(PatchRules, ContextAroundLine) {
  std::vector<std::string_view> five = {"a", "b", "c", "d", "e"};
  EXPECT_EQ(context_around_line(five, 0), "    1\ta\n    2\tb\n    3\tc\n    4\td");
  EXPECT_EQ(context_around_line(five, 4), "    2\tb\n    3\tc\n    4\td\n    5\te");
  EXPECT_EQ(context_around_line({}, 3), "    (file is empty)");
  // A cursor just past the end shows the last lines.
  EXPECT_EQ(context_around_line(five, 5), "    3\tc\n    4\td\n    5\te");
}

TEST(PatchRules, PostEditContext) {
  // The final line break opens one more, empty line, so "a\nb\n" counts as three lines and the
  // last printed row has a number but no text.
  EXPECT_EQ(post_edit_context("a\nb\n", 0, 1),
            "\nPost-edit context (new file, lines 1-3 of 3 \xE2\x80\x94 no need to re-read to verify):\n    "
            "1\ta\n    "
            "2\tb\n    3\t");
  std::string hundred;
  for (int i = 1; i <= 100; ++i) hundred += "l" + std::to_string(i) + "\n";
  // Start 9 is zero-based, so the two changed lines are 10 and 11; three lines on each side make 7
  // to 14. The total is 101 because the text ends in a line break.
  std::string ctx = post_edit_context(hundred, 9, 2);
  EXPECT_EQ(ctx.substr(0, ctx.find(":\n")),
            "\nPost-edit context (new file, lines 7-14 of 101 \xE2\x80\x94 no need to re-read to verify)");
  EXPECT_NE(ctx.find("    7\tl7\n"), std::string::npos);
  EXPECT_NE(ctx.find("   14\tl14"), std::string::npos);
  EXPECT_EQ(ctx.find("l15"), std::string::npos);
  // Zero changed lines count as one; a CR stays with its line.
  EXPECT_EQ(post_edit_context("x\r\ny", 0, 0),
            "\nPost-edit context (new file, lines 1-2 of 2 \xE2\x80\x94 no need to re-read to verify):\n    "
            "1\tx\r\n    "
            "2\ty");
  // A start beyond the last line yields no text at all, not even the heading.
  EXPECT_EQ(post_edit_context("a\nb", 10, 1), "");
}

// ---------------------------------------------------------------- parsing

TEST(PatchParse, FailureTexts) {
  struct Row {
    std::string envelope;
    std::string text;
  };
  // Each envelope breaks one rule, and the message quotes the offending line or names the file. A
  // blank line is an error inside an Add File body, where an empty line must be written as a bare
  // "+", but it is skipped between an Update File header and its first hunk, so that row fails for
  // having no hunks instead.
  const std::vector<Row> rows = {
      {"hello\n*** Begin Patch\n*** End Patch",
       "ApplyPatch: expected '*** Begin Patch' first, found: \"hello\". Wrap the patch in '*** Begin Patch' "
       "/ '*** End "
       "Patch' markers."},
      {"*** Begin Patch\n*** Add File: a.txt\n+one\n\n+two\n*** End Patch",
       "ApplyPatch: every line of an Add File body must start with '+' (file a.txt, line \"\")."},
      {"*** Begin Patch\n*** Update File: a.txt\n  context\n@@\n x\n*** End Patch",
       "ApplyPatch: expected an '@@' hunk header in Update File a.txt, found: \"  context\"."},
      {"*** Begin Patch\n*** Update File: a.txt\n@@ one\n@@ two\n x\n*** End Patch",
       "ApplyPatch: empty hunk in Update File a.txt."},
      {"*** Begin Patch\n*** Update File: a.txt\n\n*** End Patch",
       "ApplyPatch: Update File a.txt has no '@@' hunks. To replace a whole file use Write; to change parts, "
       "give "
       "'@@' hunks with context."},
      {"*** Begin Patch\n*** Move File: a.txt  \n*** End Patch",
       "ApplyPatch: expected '*** Add/Update/Delete File:' or '*** End Patch', found: \"*** Move File: "
       "a.txt\"."},
      {"*** Begin Patch\n*** Delete File: a.txt\n", "ApplyPatch: missing '*** End Patch' terminator."},
      {"*** Begin Patch\n\n*** End Patch", "ApplyPatch: the patch contains no file operations."},
  };
  for (const auto& row : rows) {
    auto parsed = parse_patch(row.envelope);
    ASSERT_FALSE(parsed.has_value()) << row.envelope;
    EXPECT_EQ(parsed.error().text(), row.text);
  }
}

TEST(PatchParse, FencesMarkersAndHunkLines) {
  // One envelope gathers the tolerated noise: a code fence, indented and star-closed markers,
  // padded paths and a blank line ahead of the first hunk. None of it may show up in the parsed
  // operations.
  auto parsed = parse_patch(
      "\n```diff\n  *** Begin Patch ***  \n*** Add File: docs/new.md\n+# Title\n+\n*** Update File:  "
      "src/a.rs \n\n@@ "
      "fn main\n ctx\n-old\n+new\n\n*** Delete File: gone.txt\n*** End Patch ***\n```\n");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().text();
  ASSERT_EQ(parsed->size(), 3u);
  const PatchOp& add = (*parsed)[0];
  EXPECT_EQ(add.kind, PatchOp::Kind::Add);
  EXPECT_EQ(add.path, "docs/new.md");
  // Each "+" line contributes its text and a line break, so "+# Title" followed by a bare "+"
  // gives the title and one empty line.
  EXPECT_EQ(add.content, "# Title\n\n");
  const PatchOp& update = (*parsed)[1];
  EXPECT_EQ(update.path, "src/a.rs");
  ASSERT_EQ(update.hunks.size(), 1u);
  // The locator is the text after "@@ ". It is kept apart from the lines to match and appears in
  // neither old_lines nor new_lines.
  EXPECT_EQ(update.hunks[0].locator, "fn main");
  // The blank line before the next header is an empty context line.
  EXPECT_EQ(update.hunks[0].old_lines, (std::vector<std::string>{"ctx", "old", ""}));
  // Context lines go into both lists, "-" lines only into the old one and "+" lines only into the
  // new one, so replacing old_lines by new_lines performs the hunk.
  EXPECT_EQ(update.hunks[0].new_lines, (std::vector<std::string>{"ctx", "new", ""}));
  EXPECT_EQ((*parsed)[2].kind, PatchOp::Kind::Delete);
  EXPECT_EQ((*parsed)[2].path, "gone.txt");
}

// The gate reads the envelope's paths on its own to check them before the
// body runs; it must see every path the body will touch.
TEST(PatchParse, GateSeesTheSamePaths) {
  // These are spots where two separate readers could drift apart: padding around a path, spaces
  // inside one, a fence, CR LF endings, an added line that looks like a header, and a header
  // placed after the end marker.
  const std::vector<std::string> envelopes = {
      "*** Begin Patch\n*** Add File:   spaced.txt   \n+x\n*** Update File: b.txt\n@@\n-a\n+b\n*** End Patch",
      "```\n*** Begin Patch ***\n*** Delete File: c d.txt\t\n*** Add File: e\xC2\xA0.md\n*** End Patch "
      "***\n```",
      "*** Begin Patch\r\n*** Update File: x.txt\r\n@@\r\n-a\r\n+*** Add File: not-a-header\r\n*** Add File: "
      "y.txt\r\n+z\r\n *** End Patch \r\n*** Add File: after-end.txt\n",
  };
  for (const auto& envelope : envelopes) {
    auto parsed = parse_patch(envelope);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().text();
    std::vector<std::string> body_paths;
    for (const auto& op : *parsed) body_paths.push_back(op.path);
    Json args = Json::object();
    args["patch"] = envelope;
    auto gate_paths = tool_write_targets("ApplyPatch", args).paths;
    // The check runs one way only. The gate may report more paths than the body uses, but a body
    // path missing from its list would be written without having been checked.
    for (const auto& path : body_paths) {
      EXPECT_NE(std::find(gate_paths.begin(), gate_paths.end(), path), gate_paths.end())
          << "the gate does not check " << path;
    }
  }
}

// ---------------------------------------------------------------- applying

class ApplyPatchTest : public ::testing::Test {
 protected:
  // The root is canonical because the refusal text for an outside path is compared with one built
  // from root_. If the temporary folder were reached through a link, the two spellings would
  // differ.
  void SetUp() override {
    root_ = fs::canonical(tmp_.path());
    context_ = headless_tool_context(root_, kSandboxAdvisory);
    context_.session_id = "patch-session";
  }

  // Passes the envelope the way a tool call does, as the "patch" argument. Without options the
  // real clock and real file operations are used; tests replace single parts by passing their own.
  ToolResult apply(const std::string& envelope, const ApplyPatchOptions& options = {}) {
    Json args = Json::object();
    args["patch"] = envelope;
    return apply_patch_tool(args, context_, options);
  }

  void write(const std::string& rel, const std::string& content) { tmp_.write(rel, content); }
  std::string read(const std::string& rel) { return tmp_.read(rel); }

  // The helpers reach files through tmp_ and the tool reaches them through root_. Both name the
  // same folder, so what one writes the other sees.
  testing::TempDir tmp_;
  fs::path root_;
  ToolContext context_;
};

TEST_F(ApplyPatchTest, ArgumentIsTheFirstPresentKey) {
  Json args = Json::object();
  // A "patch" key of the wrong type still counts as the one chosen. The valid "input" beside it is
  // not used as a fallback.
  args["patch"] = 5;
  args["input"] = "*** Begin Patch\n*** Add File: a\n*** End Patch";
  EXPECT_EQ(apply_patch_tool(args, context_).text, "ApplyPatch: missing 'patch'.");
  args = Json::object();
  // A text of nothing but blanks is treated like an absent argument, before any parsing error can
  // arise.
  args["diff"] = "  \n ";
  EXPECT_EQ(apply_patch_tool(args, context_).text, "ApplyPatch: missing 'patch'.");
  args = Json::object();
  args["input"] = "*** Begin Patch\n*** Add File: a\n*** End Patch";
  auto r = apply_patch_tool(args, context_);
  EXPECT_TRUE(r.ok) << r.text;
  // An Add File with no body lines is valid and creates an empty file, hence 0 bytes.
  EXPECT_EQ(r.text, "Patch applied: added a (0 bytes).");
  EXPECT_EQ(read("a"), "");
}

TEST_F(ApplyPatchTest, AddUpdateDeleteWithReportAndCheckpoints) {
  write("src/lib.rs", "fn a() {}\nfn b() {\n    old();\n}\nfn c() {}\n");
  write("old.txt", "bye\n");
  // The locator "fn b" needs only to be contained in a line, here "fn b() {". That same line is
  // also the hunk's first context line, so matching must begin at the locator line and not after
  // it.
  auto r = apply(
      "*** Begin Patch\n*** Add File: deep/new/file.txt\n+hello\n+world\n*** Update File: src/lib.rs\n@@ fn "
      "b\n fn b() {\n-    old();\n+    new();\n }\n*** Delete File: old.txt\n*** End Patch");
  ASSERT_TRUE(r.ok) << r.text;
  // Operations are listed in patch order with the size of the resulting file: "hello\nworld\n" is
  // 12 bytes. Only the updated file gets a context block, since an added file's text is already in
  // the patch.
  EXPECT_EQ(
      r.text,
      "Patch applied: added deep/new/file.txt (12 bytes), updated src/lib.rs (42 bytes), deleted old.txt.\n"
      "src/lib.rs:\nPost-edit context (new file, lines 1-6 of 6 \xE2\x80\x94 no need to re-read to verify):\n"
      "    1\tfn a() {}\n    2\tfn b() {\n    3\t    new();\n    4\t}\n    5\tfn c() {}\n    6\t");
  EXPECT_EQ(read("deep/new/file.txt"), "hello\nworld\n");
  EXPECT_EQ(read("src/lib.rs"), "fn a() {}\nfn b() {\n    new();\n}\nfn c() {}\n");
  EXPECT_FALSE(fs::exists(root_ / "old.txt"));

  // The update and the delete were checkpointed; the added file was not.
  auto entries = read_checkpoint_index(root_, "patch-session");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].path, "src/lib.rs");
  EXPECT_EQ(entries[1].path, "old.txt");
  // The checkpoint must hold the text from before the delete, as the file itself no longer exists
  // to restore from.
  auto blob = read_checkpoint_blob(root_, "patch-session", entries[1]);
  ASSERT_TRUE(blob.has_value());
  EXPECT_EQ(*blob, "bye\n");
}

TEST_F(ApplyPatchTest, HunkMatchingRules) {
  write("a.py", "def f():\n    x = 1   \n    return x\n");
  // Trailing blanks in the file are tolerated; the matched lines take the
  // hunk's text.
  auto loose = apply(
      "*** Begin Patch\n*** Update File: a.py\n@@\n     x = 1\n-    return x\n+    return x + 1\n*** End "
      "Patch");
  ASSERT_TRUE(loose.ok) << loose.text;
  // The context line "x = 1" had three trailing blanks on disk and loses them, because the whole
  // matched block is replaced by the hunk's new lines and not just the "-" and "+" ones.
  EXPECT_EQ(read("a.py"), "def f():\n    x = 1\n    return x + 1\n");

  // Different indentation does not match; the first line is named where
  // it occurs.
  auto indent =
      apply("*** Begin Patch\n*** Update File: a.py\n@@\n x = 1\n-return x + 1\n+return 2\n*** End Patch");
  ASSERT_FALSE(indent.ok);
  EXPECT_EQ(
      indent.text,
      "ApplyPatch REJECTED (nothing was changed): hunk 1 of a.py does not match the file. First expected "
      "line: "
      "\"x = 1\".\nA line matching the first expected line is at line 2 but its surrounding context differs. "
      "The file there now reads:\n    1\tdef f():\n    2\t    x = 1\n    3\t    return x + 1\nRegenerate "
      "this hunk's context to match the above \xE2\x80\x94 no need to re-read the file.");

  auto absent = apply("*** Begin Patch\n*** Update File: a.py\n@@\n-nothing like this\n+y\n*** End Patch");
  EXPECT_EQ(
      absent.text,
      "ApplyPatch REJECTED (nothing was changed): hunk 1 of a.py does not match the file. First expected "
      "line: "
      "\"nothing like this\".\nThe first expected line is not present from line 1 on. The file there now "
      "reads:\n    1\tdef f():\n    2\t    x = 1\n    3\t    return x + 1\nRegenerate the hunk against "
      "this content.");

  // A unified-diff header is a locator no line contains.
  auto unified =
      apply("*** Begin Patch\n*** Update File: a.py\n@@ -1,3 +1,3 @@\n-def f():\n+def g():\n*** End Patch");
  EXPECT_EQ(unified.text, "ApplyPatch: hunk 1 locator \"-1,3 +1,3 @@\" not found in a.py after line 0.");
  EXPECT_EQ(read("a.py"), "def f():\n    x = 1\n    return x + 1\n");
}

TEST_F(ApplyPatchTest, HunksApplyTopToBottom) {
  write("m.txt", "one\ntwo\nthree\nfour\nfive\n");
  auto wrong_order =
      apply("*** Begin Patch\n*** Update File: m.txt\n@@\n-four\n+FOUR\n@@\n-two\n+TWO\n*** End Patch");
  ASSERT_FALSE(wrong_order.ok);
  EXPECT_NE(wrong_order.text.find(
                "hunk 2 of m.txt does not match the file. First expected line: \"two\".\nThe first "
                "expected line is not present from line 5 on."),
            std::string::npos)
      << wrong_order.text;
  // The first hunk did match, but hunks are not written one at a time; a later failure discards
  // the whole update.
  EXPECT_EQ(read("m.txt"), "one\ntwo\nthree\nfour\nfive\n");

  // Added lines only, under a locator: inserted before the locator line.
  auto insert = apply("*** Begin Patch\n*** Update File: m.txt\n@@ three\n+2.5\n*** End Patch");
  ASSERT_TRUE(insert.ok) << insert.text;
  EXPECT_EQ(read("m.txt"), "one\ntwo\n2.5\nthree\nfour\nfive\n");
}

TEST_F(ApplyPatchTest, LineEndingsAreKept) {
  write("crlf.txt", "a\r\nb\r\nc\r\n");
  write("bare.txt", "x\ny");
  write("empty.txt", "");
  // Three files test where new lines get their ending from. The CR LF file passes its ending to
  // both inserted lines, the file without a final line break stays without one, and the empty
  // file, which has no ending to copy, gets LF and a final break.
  auto r = apply(
      "*** Begin Patch\n*** Update File: crlf.txt\n@@\n a\n-b\n+B1\n+B2\n*** Update File: bare.txt\n@@\n "
      "x\n-y\n+z\n"
      "*** Update File: empty.txt\n@@\n+first\n*** End Patch");
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(read("crlf.txt"), "a\r\nB1\r\nB2\r\nc\r\n");
  EXPECT_EQ(read("bare.txt"), "x\nz");
  EXPECT_EQ(read("empty.txt"), "first\n");

  // A mixed file: lines the patch does not touch keep their own endings.
  write("mixed.txt", "a\nb\r\nc\n");
  ASSERT_TRUE(apply("*** Begin Patch\n*** Update File: mixed.txt\n@@\n-c\n+C\n*** End Patch").ok);
  // The file contains one CR LF, so the replacement for "c" takes CR LF although "c" itself ended
  // in LF. The untouched "a" keeps its LF.
  EXPECT_EQ(read("mixed.txt"), "a\nb\r\nC\r\n");
}

TEST_F(ApplyPatchTest, VerificationFailureChangesNothing) {
  write("a.txt", "alpha\n");
  write("exists.txt", "");
  struct Row {
    std::string second_op;
    std::string text;
  };
  // Each second operation fails for a different reason: the file to add exists, the file to delete
  // or update is missing, or the path leaves the workspace. The last is refused by the path check
  // and so carries no "REJECTED" prefix.
  const std::vector<Row> rows = {
      {"*** Add File: exists.txt\n+x\n",
       "ApplyPatch REJECTED (nothing was changed): Add File exists.txt already exists \xE2\x80\x94 use "
       "Update File (or "
       "Write to replace it)."},
      {"*** Delete File: missing.txt\n",
       "ApplyPatch REJECTED (nothing was changed): Delete File missing.txt \xE2\x80\x94 no such file."},
      {"*** Update File: missing.txt\n@@\n-a\n",
       "ApplyPatch REJECTED (nothing was changed): Update File missing.txt: No such file or directory"},
      {"*** Add File: ../outside.txt\n+x\n", "Refused: ../outside.txt resolves outside the workspace (" +
                                                 (root_.parent_path() / "outside.txt").string() + ")."},
  };
  for (const auto& row : rows) {
    // The first operation is valid on its own, so an unchanged a.txt shows that all operations are
    // verified before the first one is written.
    auto r = apply("*** Begin Patch\n*** Update File: a.txt\n@@\n-alpha\n+beta\n" + row.second_op +
                   "*** End Patch");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, row.text);
    EXPECT_EQ(read("a.txt"), "alpha\n");
  }
  // Checkpoints must also wait for verification; otherwise rejected patches would fill the index
  // with entries for edits that never happened.
  EXPECT_TRUE(read_checkpoint_index(root_, "patch-session").empty());
}

TEST_F(ApplyPatchTest, OnePathInTwoOperationsIsRejected) {
  write("a.txt", "one\ntwo\n");
  const std::string tail =
      " is named by more than one operation of this patch. Put all changes to one file in a single operation "
      "(one "
      "Update File with several '@@' hunks).";
  // "./a.txt" and "a.txt" are different strings for one file, so duplicates have to be found on
  // resolved paths. The message quotes the second operation's spelling.
  auto twice = apply(
      "*** Begin Patch\n*** Update File: a.txt\n@@\n-one\n+1\n*** Update File: ./a.txt\n@@\n-two\n+2\n"
      "*** End Patch");
  EXPECT_EQ(twice.text, "ApplyPatch REJECTED (nothing was changed): ./a.txt" + tail);
  auto delete_then_add =
      apply("*** Begin Patch\n*** Delete File: a.txt\n*** Add File: sub/../a.txt\n+x\n*** End Patch");
  // Verification judges each operation against the disk: the add already
  // fails because the file exists.
  EXPECT_FALSE(delete_then_add.ok);
  // The link is created only now, after the earlier cases have run. Updating alias.txt would write
  // a.txt, which the second operation deletes, so both count as the same file.
  auto through_link = [&] {
    fs::create_symlink("a.txt", root_ / "alias.txt");
    return apply(
        "*** Begin Patch\n*** Update File: alias.txt\n@@\n-one\n+1\n*** Delete File: a.txt\n*** End Patch");
  }();
  EXPECT_EQ(through_link.text, "ApplyPatch REJECTED (nothing was changed): a.txt" + tail);
  EXPECT_EQ(read("a.txt"), "one\ntwo\n");
}

TEST_F(ApplyPatchTest, DeletingALinkKeepsItsTarget) {
  write("real.txt", "keep me\n");
  fs::create_symlink("real.txt", root_ / "link.txt");
  auto r = apply("*** Begin Patch\n*** Delete File: link.txt\n*** End Patch");
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, "Patch applied: deleted link.txt.");
  // symlink_status looks at the name itself. A check that follows links would ask about real.txt
  // instead, which is meant to exist.
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(root_ / "link.txt")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "link.txt")));
  EXPECT_EQ(read("real.txt"), "keep me\n");
}

TEST_F(ApplyPatchTest, SearchGivesUpAfterTheDeadline) {
  std::string big;
  for (int i = 0; i < 3000; ++i) big += "row " + std::to_string(i) + "\n";
  write("big.txt", big);
  ApplyPatchOptions options;
  // The clock value is shared so that copies of the callback advance the same clock and do not
  // each start again from zero.
  auto t = std::make_shared<std::chrono::steady_clock::time_point>();
  // Every reading moves time on by 3 seconds: 3, 6, 9. The third reading is already 6 seconds
  // after the first and past the 5 second limit, so the test needs no real waiting.
  options.now = [t] { return *t += std::chrono::seconds(3); };
  // No row contains either line, so the search cannot end early by finding a match.
  auto r = apply("*** Begin Patch\n*** Update File: big.txt\n@@\n-nope\n-nope again\n*** End Patch", options);
  EXPECT_EQ(
      r.text,
      "ApplyPatch REJECTED (nothing was changed): hunk 1 of big.txt did not match within 5s. First expected "
      "line: \"nope\". Re-read the file and regenerate the patch against its current content.");
}

// Real file calls, except that renaming onto one chosen file name fails.
class FailingRename : public FileOps {
 public:
  explicit FailingRename(std::string name) : name_(std::move(name)) {}
  Result<int> open_exclusive(const fs::path& p, mode_t m) override { return real().open_exclusive(p, m); }
  Status write_all(int fd, std::string_view b) override { return real().write_all(fd, b); }
  Status set_mode(int fd, mode_t m) override { return real().set_mode(fd, m); }
  Status sync(int fd) override { return real().sync(fd); }
  Status close(int fd) override { return real().close(fd); }
  Status rename(const fs::path& from, const fs::path& to) override {
    // Only the last path component is compared, so "d.txt" also catches n/d.txt. The error is
    // returned before the disk is touched, and EIO supplies the "Input/output error" text expected
    // below.
    if (to.filename() == name_) return errno_error(EIO);
    return real().rename(from, to);
  }
  Status unlink(const fs::path& p) override { return real().unlink(p); }
  Status sync_dir(const fs::path& d) override { return real().sync_dir(d); }
  Status create_directories(const fs::path& d) override { return real().create_directories(d); }
  Result<mode_t> file_mode(const fs::path& p) override { return real().file_mode(p); }
  Result<std::string> read_file(const fs::path& p) override { return real().read_file(p); }

 private:
  static FileOps& real() { return real_file_ops(); }
  std::string name_;
};

using testing::permission_bits;

TEST_F(ApplyPatchTest, ThirdOfFourFailsAndTheFirstTwoAreUndone) {
  // The length is given because the text begins with a NUL byte, at which a plain C string would
  // end. The bytes are also not valid UTF-8, so undoing the delete has to restore raw bytes and
  // not text.
  write("gone.bin", std::string("\x00\xFF\x01 binary", 10));
  // The unusual modes here and on a.txt make a file that was recreated with default permissions
  // stand out after the undo.
  fs::permissions(root_ / "gone.bin", static_cast<fs::perms>(0640));
  fs::create_symlink("target.txt", root_ / "link.txt");
  write("target.txt", "target\n");
  write("c.txt", "c1\nc2\n");
  write("a.txt", "a1\r\na2\r\n");
  fs::permissions(root_ / "a.txt", static_cast<fs::perms>(0600));

  FailingRename fail_c("c.txt");
  ApplyPatchOptions options;
  // The options hold only a pointer, so the failing object must outlive the call to apply.
  options.ops = &fail_c;
  const std::string envelope =
      "*** Begin Patch\n*** Delete File: gone.bin\n*** Delete File: link.txt\n*** Add File: "
      "fresh/sub/e.txt\n+e\n"
      "*** Update File: a.txt\n@@\n-a1\n+A1\n*** Update File: c.txt\n@@\n-c1\n+C1\n*** End Patch";
  // Five operations here: the fifth fails after four were applied, so both
  // deletes, the add (with its folders) and an update must come back.
  auto r = apply(envelope, options);
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(
      r.text,
      "ApplyPatch REJECTED (nothing was changed): could not write c.txt: Input/output error. The operations "
      "before it were undone.");
  EXPECT_EQ(read("gone.bin"), std::string("\x00\xFF\x01 binary", 10));
  EXPECT_EQ(permission_bits(root_ / "gone.bin"), 0640u);
  // The deleted link has to return as a link with its original target text, not as a copy of the
  // file it pointed to.
  ASSERT_TRUE(fs::is_symlink(fs::symlink_status(root_ / "link.txt")));
  EXPECT_EQ(fs::read_symlink(root_ / "link.txt"), "target.txt");
  EXPECT_EQ(read("target.txt"), "target\n");
  // The add created two folder levels, fresh and fresh/sub. Checking the upper one proves that
  // both were removed along with the file.
  EXPECT_FALSE(fs::exists(root_ / "fresh"));
  EXPECT_EQ(read("a.txt"), "a1\r\na2\r\n");
  EXPECT_EQ(permission_bits(root_ / "a.txt"), 0600u);
  EXPECT_EQ(read("c.txt"), "c1\nc2\n");

  // The case of four operations with the third failing.
  FailingRename fail_d("d.txt");
  // The same options now point at the second failing object, so c.txt can be renamed onto again.
  options.ops = &fail_d;
  write("b.txt", "b\n");
  // Folder n is created by the second operation and reused by the failing third. Undoing the
  // second must therefore remove x.txt and the folder, while the delete of b.txt is never reached.
  auto four = apply(
      "*** Begin Patch\n*** Update File: a.txt\n@@\n-a1\n+A1\n*** Add File: n/x.txt\n+x\n*** Add File: "
      "n/d.txt\n+d\n"
      "*** Delete File: b.txt\n*** End Patch",
      options);
  EXPECT_EQ(four.text,
            "ApplyPatch REJECTED (nothing was changed): could not write n/d.txt: Input/output error. The "
            "operations "
            "before it were undone.");
  EXPECT_EQ(read("a.txt"), "a1\r\na2\r\n");
  EXPECT_FALSE(fs::exists(root_ / "n"));
  EXPECT_EQ(read("b.txt"), "b\n");

  // Without the failure the same patch applies.
  auto clean = apply(envelope);
  // Success here also shows that the undo left every file in a state the original hunks still
  // match.
  ASSERT_TRUE(clean.ok) << clean.text;
  EXPECT_EQ(read("a.txt"), "A1\r\na2\r\n");
  EXPECT_EQ(read("c.txt"), "C1\nc2\n");
  EXPECT_FALSE(fs::exists(root_ / "gone.bin"));
}

// ---------------------------------------------------------------- round trip

// Lines are unique, so a hunk placed by its context can land only where
// diff took it from.
struct Pair {
  std::vector<std::string> old_lines;
  std::vector<std::string> new_lines;
};

// Builds a random old file of 0 to 40 lines and an edited copy. The caller keeps next_id across
// rounds, so no line text repeats within the whole test.
Pair random_pair(std::mt19937& rng, int& next_id) {
  std::uniform_int_distribution<int> count(0, 40);
  std::uniform_int_distribution<int> action(0, 9);
  std::uniform_int_distribution<int> spaces(0, 6);
  // The closing ";" keeps one line from being contained in another: "item 1" is part of "item 12",
  // but "item 1;" is not part of "item 12;". The random indentation exercises the rule that
  // leading blanks count.
  auto fresh = [&] {
    return std::string(static_cast<std::size_t>(spaces(rng)), ' ') + "item " + std::to_string(next_id++) +
           ";";
  };
  Pair pair;
  int n = count(rng);
  for (int i = 0; i < n; ++i) pair.old_lines.push_back(fresh());
  for (const auto& line : pair.old_lines) {
    int a = action(rng);
    if (a == 0) continue;                           // deleted
    // There is no continue here: the new line goes in and the old one is still copied at the end
    // of the loop. Actions 3 to 9 just copy, so about seven lines in ten stay as plain context.
    if (a == 1) pair.new_lines.push_back(fresh());  // inserted before
    if (a == 2) {
      pair.new_lines.push_back(fresh());  // replaced
      continue;
    }
    pair.new_lines.push_back(line);
  }
  if (action(rng) < 3) pair.new_lines.push_back(fresh());  // appended
  return pair;
}

// Line breaks go between lines, and after the last one only when final_eol is set: "a" and "b"
// with CR LF and no final break give "a\r\nb". An empty list gives an empty text in either case.
std::string join(const std::vector<std::string>& lines, const std::string& eol, bool final_eol) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out += lines[i];
    if (i + 1 < lines.size() || final_eol) out += eol;
  }
  return out;
}

// diff -U3 output as envelope hunks: "@@ -a,b +c,d @@" becomes a bare "@@",
// "\ No newline at end of file" lines are dropped.
std::string envelope_hunks(const std::string& unified) {
  std::string out;
  auto lines = lf_pieces(unified);
  // Starts at 2 to pass over diff's two file header lines, "---" and "+++", which the envelope
  // replaces with its own Update File header.
  for (std::size_t i = 2; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    // The output ends in a line break, so splitting leaves an empty last piece. Copied over, it
    // would be parsed as an empty context line and the hunk would no longer match.
    if (line.empty() && i + 1 == lines.size()) break;
    if (line.substr(0, 2) == "@@") {
      // The line numbers have to go, because anything after "@@ " is taken as a locator and no
      // line of the file contains "-1,3 +1,3 @@".
      out += "@@\n";
    } else if (!line.empty() && line[0] == '\\') {
      continue;
    } else {
      out += std::string(line) + "\n";
    }
  }
  return out;
}

TEST_F(ApplyPatchTest, RoundTripsDiffOutput) {
  // A fixed seed makes a failing round come back on the next run.
  std::mt19937 rng(77);
  int next_id = 0;
  int applied = 0;
  for (int round = 0; round < 100; ++round) {
    Pair pair = random_pair(rng, next_id);
    // For equal files diff prints no hunks, and an Update File without hunks is a parse error.
    if (pair.old_lines == pair.new_lines) continue;
    // The envelope has no end-of-file marker: the final line break of the
    // old file decides the new one's (an empty old file gets one).
    const bool final_eol = pair.old_lines.empty() || round % 5 != 1;
    // New lines take CR LF only from a file that shows one.
    const bool crlf =
        round % 3 == 0 && (pair.old_lines.size() > 1 || (pair.old_lines.size() == 1 && final_eol));
    // Round 6, for example, drops the final break (6 % 5 is 1) and asks for CR LF (6 % 3 is 0).
    // With a single old line the file would then show no line break at all, so LF is used for that
    // case.
    const std::string eol = crlf ? "\r\n" : "\n";
    const std::string old_text = join(pair.old_lines, eol, final_eol);
    const std::string new_text = join(pair.new_lines, eol, final_eol);
    write("f.txt", old_text);
    write("expected.txt", new_text);

    ProcessLaunch launch;
    launch.program = "diff";
    launch.args = {"-U3", "f.txt", "expected.txt"};
    launch.working_dir = root_;
    auto diffed = run_process(launch);
    ASSERT_TRUE(diffed.has_value()) << diffed.error().text();
    // diff exits with 1 when the files differ, 0 when they are equal and 2 on trouble. Equal pairs
    // were skipped above, so only 1 is right here.
    ASSERT_EQ(diffed->status.exit_code, 1) << diffed->stderr_bytes;

    auto r = apply("*** Begin Patch\n*** Update File: f.txt\n" + envelope_hunks(diffed->stdout_bytes) +
                   "*** End Patch\n");
    ASSERT_TRUE(r.ok) << r.text << "\n" << diffed->stdout_bytes;
    // Comparing whole texts also covers line endings and the final break. The assertion stops at
    // the first bad round and prints the diff that caused it.
    ASSERT_EQ(read("f.txt"), new_text) << diffed->stdout_bytes;
    ++applied;
  }
  // Guards against a generator that mostly yields equal pairs, which would let the test pass with
  // hardly a patch applied.
  EXPECT_GT(applied, 80);
}

}  // namespace
}  // namespace mossvane
