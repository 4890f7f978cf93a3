/*
 * Tests the prompt drafts file and its staging folder on real files in temporary workspaces. The
 * first two tests follow drafts through save and load: the exact file text, id choice, rejected
 * input, and a damaged file being kept aside. The third checks which staging entries tidying
 * removes, and the last which stored paths resolve to a usable location.
 */
#include "sessions/prompt_drafts.hpp"

#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

TEST(PromptDrafts, GoldenRoundTripAndNextId) {
  testing::TempDir ws;
  EXPECT_TRUE(load_prompt_drafts(ws.path()).empty());
  EXPECT_EQ(next_prompt_draft_id({}), 1u);
  const std::vector<PromptDraft> drafts{
      PromptDraft{
          3, "later", {"data:image/png;base64,AA=="}, {PromptDraftDoc{"a.txt", "a.txt", "paste", "3/a.txt"}}},
      PromptDraft{7, "", {}, {}}};
  save_prompt_drafts(ws.path(), drafts);
  EXPECT_EQ(ws.read(".mossvane/prompt-drafts.json"), R"([
  {
    "id": 3,
    "text": "later",
    "images": [
      "data:image/png;base64,AA=="
    ],
    "documents": [
      {
        "name": "a.txt",
        "context_path": "a.txt",
        "source": "paste",
        "staged_rel": "3/a.txt"
      }
    ]
  },
  {
    "id": 7,
    "text": "",
    "images": [],
    "documents": []
  }
])");
  EXPECT_EQ(load_prompt_drafts(ws.path()), drafts);
  // The largest id is 7, so the next is 8 although 4 to 6 are free.
  EXPECT_EQ(next_prompt_draft_id(drafts), 8u);

  // Leaves out images and staged_rel, which are optional when reading and keep their empty
  // defaults.
  EXPECT_EQ(parse_prompt_drafts(
                R"([{"id":1,"text":"t","documents":[{"name":"n","context_path":"c","source":"s"}]}])")
                ->at(0)
                .documents[0]
                .staged_rel,
            "");
  // The second draft has no id, and that rejects the valid first one too.
  EXPECT_FALSE(parse_prompt_drafts(R"([{"id":1,"text":"t"},{"text":"no id"}])"));
  // Valid JSON that is not an array loads as an empty list, just like a missing file.
  ws.write(".mossvane/prompt-drafts.json", "{}");
  EXPECT_TRUE(load_prompt_drafts(ws.path()).empty());
}

TEST(PromptDrafts, AFileThatCannotBeReadIsKeptAsideNotOverwritten) {
  testing::TempDir ws;
  // Cut off inside a string, as an interrupted write would leave it.
  ws.write(".mossvane/prompt-drafts.json", "[{\"id\":1,\"text\":\"half");
  EXPECT_TRUE(load_prompt_drafts(ws.path()).empty());
  const std::vector<PromptDraft> drafts{PromptDraft{2, "new", {}, {}}};
  save_prompt_drafts(ws.path(), drafts);
  EXPECT_EQ(ws.read(".mossvane/prompt-drafts.json.bad"), "[{\"id\":1,\"text\":\"half");
  EXPECT_EQ(load_prompt_drafts(ws.path()), drafts);
  // The file now parses, so this second save must replace it without setting another copy aside.
  save_prompt_drafts(ws.path(), drafts);
  EXPECT_FALSE(fs::exists(ws.path() / ".mossvane/prompt-drafts.json.bad.1")) << "a readable file is replaced";
}

TEST(PromptDrafts, TidiesStagingFoldersOfGoneDrafts) {
  testing::TempDir ws;
  testing::TempDir outside;
  outside.write("keep.txt", "x");
  ws.write(".mossvane/draft-attachments/3/a.txt", "a");
  ws.write(".mossvane/draft-attachments/4/b.txt", "b");
  // Reads as the number 3 but is not how 3 is printed, so it must go although draft 3 is kept.
  ws.write(".mossvane/draft-attachments/03/c.txt", "c");
  ws.write(".mossvane/draft-attachments/loose.txt", "l");
  // A link named like the id of a draft that no longer exists: tidying must remove the link and
  // leave the folder it points to untouched.
  fs::create_directory_symlink(outside.path(), ws.path() / ".mossvane/draft-attachments/9");
  tidy_draft_attachments(ws.path(), {PromptDraft{3, "t", {}, {}}});
  const fs::path dir = draft_attachments_dir(ws.path());
  EXPECT_TRUE(fs::exists(dir / "3/a.txt"));
  EXPECT_FALSE(fs::exists(dir / "4"));
  EXPECT_FALSE(fs::exists(dir / "03"));
  EXPECT_TRUE(fs::exists(dir / "loose.txt"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "9")));
  EXPECT_TRUE(fs::exists(outside.path() / "keep.txt"));
}

TEST(PromptDrafts, StoredPathsResolveOnlyInside) {
  testing::TempDir ws;
  ws.write("src/a.cpp", "x");
  const struct {
    PromptDraftDoc doc;
    bool staged;
    // Neither 3/a.txt nor the workspace file "a" is created, yet the last row expects both to
    // resolve: the functions judge where a path lies, not whether the file exists. In the first
    // row the empty staged_rel means nothing was staged.
    bool workspace;
  } rows[] = {
      {{"a", "src/a.cpp", "workspace", ""}, false, true},
      {{"a", "../../etc/passwd", "workspace", "../../../etc/passwd"}, false, false},
      {{"a", "/etc/passwd", "paste", "/etc/passwd"}, false, false},
      {{"a", "a", "paste", "3/a.txt"}, true, true},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(staged_document_path(ws.path(), row.doc).has_value(), row.staged) << row.doc.staged_rel;
    EXPECT_EQ(draft_workspace_document_path(ws.path(), row.doc).has_value(), row.workspace)
        << row.doc.context_path;
  }
}

}  // namespace
}  // namespace mossvane
