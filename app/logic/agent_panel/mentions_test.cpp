/*
 * Covers mentions from parsing to the text attached, and the menu that completes them. The file
 * cases write into temporary folders and resolve through an `AgentPanel`, so its documents share
 * the budget with the mentions. The menu cases are plain calls on strings and touch no file.
 */
#include "agent_panel/mentions.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "agent_panel/attachments.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(FileMentions, ParseTable) {
  struct Case {
    const char* prompt;
    std::vector<std::string> mentions;
  };
  // The table sets trimming against refusal: "@c]}" loses its tail and counts, while "(@d)" fails
  // because the word begins with a bracket. The escaped bytes around "@tab" act as white space
  // outside ASCII.
  const Case cases[] = {
      {"Look at @src/main.rs, and @README.md.", {"src/main.rs", "README.md"}},
      {"mail me at a@b.com or @x@y", {}},
      {"@@x", {}},
      {"@a.txt then @a.txt again @b.md) @c]} (@d)", {"a.txt", "b.md", "c"}},
      {"\xE2\x80\x83@tab\xE2\x80\x83@", {"tab"}},
      {"@'quoted'", {"'quoted"}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_file_mentions(c.prompt), c.mentions) << c.prompt;
}

class Mentions : public ::testing::Test {
 protected:
  // Uses the panel's overload, so documents attached to `panel` come before the mentions in the
  // result.
  ResolvedContext resolve(std::string_view prompt) { return resolve_file_mention(panel, ws.path(), prompt); }
  TempDir ws;
  TempDir outside;
  AgentPanel panel;
};

TEST_F(Mentions, ConfinedToTheWorkspace) {
  ws.write("docs/guide.md", "guide");
  // Exactly at the limit, so it must come back whole and not marked as truncated; the next file is
  // over it.
  ws.write("exact.txt", std::string(8000, 'e'));
  ws.write("long.txt", std::string(10'000, 'l'));
  fs::create_directory(ws / "folder");
  outside.write("secret.txt", "secret");
  // The link's own path lies in the workspace, so only resolving it shows that it leads out.
  fs::create_symlink(outside / "secret.txt", ws / "link.txt");
  // Eight mentions, five of them refused. Refusals take no slot, so the three readable files fit
  // the limit of five and nothing is omitted. The backslash mention comes out as "docs/guide.md",
  // with its slashes turned and the "." dropped.
  const ResolvedContext got = resolve(
      "@../secret.txt @/etc/hosts @link.txt @folder @missing.md @.\\docs\\guide.md @long.txt @exact.txt");
  ASSERT_EQ(got.errors.size(), 5u);
  const std::vector<std::pair<MentionErrorKind, std::string>> expected = {
      {MentionErrorKind::EscapesWorkspace,
       "parent-directory segments cannot be attached as workspace context"},
      {MentionErrorKind::Absolute, "absolute paths cannot be attached as workspace context"},
      {MentionErrorKind::EscapesWorkspace, "resolved path is outside the workspace"},
      {MentionErrorKind::NotAFile, "resolved path is not a regular file"},
      {MentionErrorKind::Missing, "file does not exist"},
  };
  // Errors keep the order of the mentions in the prompt.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(got.errors[i].kind, expected[i].first) << i;
    EXPECT_EQ(got.errors[i].message, expected[i].second) << i;
  }
  ASSERT_EQ(got.file_contexts.size(), 3u);
  EXPECT_EQ(got.file_contexts[0], (FileContext{"docs/guide.md", "guide", false}));
  EXPECT_EQ(got.file_contexts[1].path, "long.txt");
  EXPECT_EQ(got.file_contexts[1].contents.size(), 8000u);
  EXPECT_TRUE(got.file_contexts[1].truncated);
  EXPECT_EQ(got.file_contexts[2].contents.size(), 8000u);
  EXPECT_FALSE(got.file_contexts[2].truncated);
  EXPECT_TRUE(got.omitted.empty());
}

TEST_F(Mentions, OnlyTheHeadOfAHugeFileIsRead) {
  // A 1 GiB sparse file: reading it whole would take seconds and a gigabyte.
  const fs::path big = ws / "huge.log";
  const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "head", 4), 4);
  // The extension reads back as zero bytes, which are valid UTF-8, so the head passes the text
  // check and is cut at 8000 characters.
  ASSERT_EQ(::ftruncate(fd, 1ll << 30), 0);
  ::close(fd);
  const ResolvedContext got = resolve("@huge.log");
  ASSERT_EQ(got.file_contexts.size(), 1u) << (got.errors.empty() ? "" : got.errors[0].message);
  EXPECT_TRUE(got.file_contexts[0].truncated);
  EXPECT_EQ(got.file_contexts[0].contents.substr(0, 4), "head");
  EXPECT_EQ(got.file_contexts[0].contents.size(), 8000u);

  // Four-byte characters: 8001 of them fill more than the read.
  ws.write("wide.txt", [] {
    std::string s;
    // 8001 characters of four bytes make 32,004 bytes. The cut keeps 8000 of them, hence the
    // 32,000 bytes expected below.
    for (int i = 0; i < 8001; ++i) s += "\xF0\x9F\x98\x80";
    return s;
  }());
  const ResolvedContext wide = resolve("@wide.txt");
  ASSERT_EQ(wide.file_contexts.size(), 1u);
  EXPECT_TRUE(wide.file_contexts[0].truncated);
  EXPECT_EQ(wide.file_contexts[0].contents.size(), 32'000u);
}

TEST_F(Mentions, BudgetAcrossDocumentsAndMentions) {
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(
        attach_text_document(panel, "pasted " + std::to_string(i), std::nullopt, DocumentSource::Paste));
  // Added before the file is written: the document's contents are read only when the context is
  // resolved.
  ASSERT_TRUE(add_workspace_document(panel, "a.txt"));
  ws.write("a.txt", "A");
  ws.write("b.txt", "B");
  ws.write("c.txt", "C");
  // Three pasted texts leave two reads. "../bad" is refused without using one, "a.txt" is both
  // document and mention but read once, and "b.txt" takes the last. "/abs" then counts as omitted
  // because the budget is checked before the path.
  const ResolvedContext got = resolve("@../bad @a.txt @b.txt @c.txt @/abs");
  ASSERT_EQ(got.file_contexts.size(), 5u);
  EXPECT_EQ(got.file_contexts[0].path, "pasted/pasted-text.txt");
  EXPECT_EQ(got.file_contexts[3].path, "a.txt");
  EXPECT_EQ(got.file_contexts[4].path, "b.txt");
  EXPECT_EQ(got.omitted, (std::vector<std::string>{"c.txt", "/abs"}));
  ASSERT_EQ(got.errors.size(), 1u);
  EXPECT_EQ(got.errors[0].mention, "../bad");
}

}  // namespace
}  // namespace mossvane

namespace mossvane {
namespace {

TEST(MentionMenu, QueryOfTheLastWord) {
  struct Row {
    std::string text;
    std::optional<std::string> query;
  };
  // An empty query and no query differ: "@" alone matches every path, while a word that is no
  // mention gives nothing.
  const std::vector<Row> rows = {
      {"@", ""},
      {"look at @Src\\Main", "src/main"},
      {"look at @foo,", std::nullopt},
      {"(@foo)", std::nullopt},
      {"@foo bar", std::nullopt},
      {"mail a@b", std::nullopt},
      {"x @a\"b", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(mention_query(row.text), row.query) << row.text;
}

TEST(MentionMenu, ScoresAndOrder) {
  EXPECT_EQ(score_mention_path("README.md", "readme"), 800 - 9);
  // The query begins the base name but not the path, so it earns 650, less 14 bytes.
  EXPECT_EQ(score_mention_path("docs/README.md", "readme"), 650 - 14);
  EXPECT_EQ(score_mention_path("src/main.rs", "src/main.rs"), 1000 - 11);
  EXPECT_EQ(score_mention_path("src/main.rs", "main"), 650 - 11);
  // "main" sits inside "domain.rs" without starting it, so this is only a contained match.
  EXPECT_EQ(score_mention_path("src/domain.rs", "main"), 400 - 13);
  EXPECT_EQ(score_mention_path("src/main.rs", "smr"), 120 - 11);
  EXPECT_FALSE(score_mention_path("src/main.rs", "zz"));
  // The deduction stops at 120 for a path of 200 bytes, giving -119.
  EXPECT_EQ(score_mention_path(std::string(200, 'a'), ""), 1 - 120);

  const std::vector<std::string> paths = {
      "docs/README.md", "README.md", "b", "a", "ccc", "dd", "e", "f", "g", "h", "i", "j"};
  EXPECT_EQ(mention_candidates(paths, "readme"), (std::vector<std::string>{"README.md", "docs/README.md"}));
  // The one-letter names each score 1 - 1 = 0 and fill all eight places in path order; "dd" at -1
  // and "ccc" at -2 fall out.
  EXPECT_EQ(mention_candidates(paths, ""),
            (std::vector<std::string>{"a", "b", "e", "f", "g", "h", "i", "j"}));
  // Only the last word is replaced; the closing space ends the mention, so the next text typed is
  // a new word.
  EXPECT_EQ(accept_mention("see @sr", "src/main.rs"), "see @src/main.rs ");
  EXPECT_EQ(accept_mention("@", "a"), "@a ");
}

}  // namespace
}  // namespace mossvane
