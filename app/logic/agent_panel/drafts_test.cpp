/*
 * Exercises staging, restoring, loading and tidying of prompt drafts against real files in
 * temporary directories. The first group of tests calls the job-side functions directly on a plain
 * list that holds one draft with id 7. The second group goes through an `AgentPanel` whose file
 * jobs run inline, so disk effects are done when a call returns, while what a job reports back
 * reaches the panel only through a drain. Staged copies are expected under
 * `.mossvane/draft-attachments/<id>/` in the workspace.
 */
#include "agent_panel/drafts.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "agent_panel/attachment_test_support.hpp"
#include "agent_panel/panel_test_support.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::TestGui;

// Masks off the file type bits so the result compares directly with 0700 or 0600. A path that
// cannot be read by `stat` gives 0, so a missing file fails the comparison instead of passing it.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// `ws` plays the workspace and `outside` a directory apart from it: which of the two a text file
// lies in decides whether it is kept by path or staged as a copy.
class Drafts : public ::testing::Test {
 protected:
  TempDir ws;
  TempDir outside;
  std::vector<PromptDraft> drafts{PromptDraft{7, "text", {}, {}}};
};

TEST_F(Drafts, StagedNames) {
  struct Case {
    const char* name;
    const char* staged;
  };
  // Replacement goes by character, not by byte: the accented letter is two UTF-8 bytes but leaves
  // one underscore. Runs are not collapsed, so the space and the parenthesis side by side leave
  // two.
  const Case cases[] = {
      {"my notes (final).txt", "my_notes__final_.txt"},
      {"r\xC3\xA9sum\xC3\xA9.md", "r_sum_.md"},
      {"plain-name_1.log", "plain-name_1.log"},
      {"a b", "a_b"},
  };
  for (const Case& c : cases) EXPECT_EQ(staged_file_name(c.name), c.staged) << c.name;
}

TEST_F(Drafts, OutsideFilesAreStagedPrivately) {
  outside.write("my notes (final).txt", "v1");
  outside.write("again/my notes (final).txt", "v2");
  outside.write("third/my notes (final).txt", "v3");
  // The three paths differ only in their directory, so they compete for one staged name. The first
  // takes it plain, and the next two get -2 and -3 before the extension.
  add_files_to_draft(drafts, ws.path(), 7,
                     {outside / "my notes (final).txt", outside / "again/my notes (final).txt",
                      outside / "third/my notes (final).txt"},
                     false);
  const auto& docs = drafts[0].documents;
  ASSERT_EQ(docs.size(), 3u);
  // The document keeps the original name for display and context; only `staged_rel` uses the
  // cleaned name, and it starts with the draft's id because it is relative to the folder that
  // holds all drafts' attachments.
  EXPECT_EQ(docs[0], (PromptDraftDoc{"my notes (final).txt", "attached/my notes (final).txt", "external",
                                     "7/my_notes__final_.txt"}));
  EXPECT_EQ(docs[1].staged_rel, "7/my_notes__final_-2.txt");
  EXPECT_EQ(docs[2].staged_rel, "7/my_notes__final_-3.txt");
  const fs::path folder = draft_attachment_folder(ws.path(), 7);
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder / "my_notes__final_-2.txt"), 0600u);
  EXPECT_EQ(ws.read(".mossvane/draft-attachments/7/my_notes__final_-3.txt"), "v3");

  // With every numbered name taken the file is skipped, nothing replaced.
  for (int n = 4; n <= 999; ++n)
    testing::write_bytes(folder / ("my_notes__final_-" + std::to_string(n) + ".txt"), "taken");
  // Shortens only the list. The staged files of the dropped entries stay on disk, so the plain
  // name, -2 and -3 are still taken, as are 4 to 999 from the loop.
  drafts[0].documents.resize(1);
  add_files_to_draft(drafts, ws.path(), 7, {outside / "my notes (final).txt"}, false);
  EXPECT_EQ(drafts[0].documents.size(), 1u);
  EXPECT_EQ(ws.read(".mossvane/draft-attachments/7/my_notes__final_-999.txt"), "taken");
}

TEST_F(Drafts, ImagesWorkspaceFilesAndTheLimit) {
  testing::write_bytes(outside / "small.jpg", testing::jpeg_bytes(100, 100));
  outside.write("doc.txt", "d");
  // With `images_only` set, the text file is passed over without becoming a document, and the
  // image is still added.
  add_files_to_draft(drafts, ws.path(), 7, {outside / "small.jpg", outside / "doc.txt"}, true);
  ASSERT_EQ(drafts[0].images.size(), 1u);
  EXPECT_TRUE(drafts[0].documents.empty());
  // `rfind` from position 0 can match only at the start, so this is a prefix test. The JPEG has
  // become a PNG.
  EXPECT_EQ(drafts[0].images[0].rfind("data:image/png;base64,", 0), 0u);
  // Fitting enlarges as well as shrinks: 100 x 100 comes out as 1600 x 1600.
  EXPECT_EQ(testing::data_url_size(drafts[0].images[0]).width, 1600);
  EXPECT_EQ(testing::data_url_size(drafts[0].images[0]).height, 1600);

  ws.write("src/a.rs", "fn a() {}");
  // The same workspace file given twice is listed once, and its staged path stays empty because no
  // copy is made.
  add_files_to_draft(drafts, ws.path(), 7, {ws / "src/a.rs", ws / "src/a.rs"}, false);
  ASSERT_EQ(drafts[0].documents.size(), 1u);
  EXPECT_EQ(drafts[0].documents[0], (PromptDraftDoc{"a.rs", "src/a.rs", "workspace", ""}));

  std::vector<fs::path> more;
  for (int i = 0; i < 6; ++i) {
    outside.write("m" + std::to_string(i) + ".txt", "x");
    more.push_back(outside / ("m" + std::to_string(i) + ".txt"));
  }
  // One document is already listed, so m0 to m3 bring the draft to five, m4 is refused and m5 is
  // not reached.
  add_files_to_draft(drafts, ws.path(), 7, more, false);
  EXPECT_EQ(drafts[0].documents.size(), 5u);
  // The refused fifth file ended the call: the sixth was not even staged.
  EXPECT_FALSE(fs::exists(draft_attachment_folder(ws.path(), 7) / "m5.txt"));
  // A missing draft takes nothing.
  add_files_to_draft(drafts, ws.path(), 99, {outside / "doc.txt"}, false);
  EXPECT_EQ(drafts.size(), 1u);
}

TEST_F(Drafts, RestoringAttachments) {
  const std::string png = testing::png_data_url(8, 8);
  // The middle URL has a proper prefix, but its payload is not base64, so it is dropped. The names
  // still follow the position in the input, hence image-1 and image-3.
  const auto images = restore_draft_images({png, "data:image/png;base64,@@@", png});
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].name, "image-1");
  EXPECT_EQ(images[1].name, "image-3");
  EXPECT_EQ(images[1].texture_name, "draft-attach-image-3-2");

  ws.write(".mossvane/draft-attachments/7/kept.txt", "a\nb");
  ws.write(".mossvane/draft-attachments/7/empty.txt", "");
  outside.write("escape.txt", "outside");
  // Each entry comes back, whether or not its text could be read, so results line up with the
  // input by index.
  const auto docs = restore_draft_documents(
      ws.path(), {PromptDraftDoc{"kept", "attached/kept", "external", "7/kept.txt"},
                  PromptDraftDoc{"gone", "attached/gone", "paste", "7/deleted.txt"},
                  PromptDraftDoc{"empty", "attached/empty", "other", "7/empty.txt"},
                  PromptDraftDoc{"ws", "src/a.rs", "workspace", ""},
                  PromptDraftDoc{"esc", "attached/esc", "external", "../../../escape.txt"}});
  ASSERT_EQ(docs.size(), 5u);
  EXPECT_EQ(docs[0].text, "a\nb");
  // Two lines and three characters: the line break counts as a character.
  EXPECT_EQ(docs[0].line_count, 2u);
  EXPECT_EQ(docs[0].char_count, 3u);
  EXPECT_FALSE(docs[1].text);
  EXPECT_EQ(docs[1].source, DocumentSource::Paste);
  EXPECT_EQ(docs[1].char_count, 0u);
  // An empty staged file gives a present but empty text, unlike the deleted one above, which gives
  // no text at all.
  EXPECT_EQ(docs[2].text, "");
  // The unrecognised source "other" is taken as external.
  EXPECT_EQ(docs[2].source, DocumentSource::External);
  EXPECT_EQ(docs[2].line_count, 0u);
  EXPECT_EQ(docs[3].source, DocumentSource::Workspace);
  EXPECT_FALSE(docs[3].text);
  EXPECT_FALSE(docs[4].text);

  remove_draft_attachment_folder(ws.path(), 7);
  EXPECT_FALSE(fs::exists(draft_attachment_folder(ws.path(), 7)));
}

class DraftLoad : public ::testing::Test {
 protected:
  // The file line runs each job as it is handed over: the order the panel
  // asks for is the order on disk.
  void SetUp() override {
    panel.file_jobs = [](std::function<void()> job) { job(); };
  }
  // Waits for a non-empty list, so it suits only tests whose drafts file holds at least one
  // readable draft.
  bool loaded_once() {
    return testing::drain_until(panel, gui, std::nullopt, [&] { return !panel.prompt_drafts.empty(); });
  }
  TempDir ws;
  AgentPanel panel;
  TestGui gui;
};

TEST_F(DraftLoad, LoadsOnceAndTidiesAgainstTheList) {
  save_prompt_drafts(ws.path(), {PromptDraft{3, "three", {}, {}}, PromptDraft{7, "seven", {}, {}}});
  // 3 and 7 are listed drafts, 5 is an id without a draft and "junk" is not an id. Only the last
  // two folders may go; the loose file stays, as tidying removes folders.
  for (const char* name : {"3", "7", "5", "junk"})
    ws.write(std::string(".mossvane/draft-attachments/") + name + "/f.txt", "x");
  ws.write(".mossvane/draft-attachments/loose.txt", "x");
  load_prompt_drafts(panel, gui.gui(), ws.path());
  ASSERT_TRUE(loaded_once());
  ASSERT_EQ(panel.prompt_drafts.size(), 2u);
  // The next id follows the highest one loaded: 7 + 1.
  EXPECT_EQ(panel.next_prompt_draft_id, 8u);
  const fs::path dir = draft_attachments_dir(ws.path());
  EXPECT_TRUE(fs::exists(dir / "3"));
  EXPECT_TRUE(fs::exists(dir / "7"));
  EXPECT_FALSE(fs::exists(dir / "5"));
  EXPECT_FALSE(fs::exists(dir / "junk"));
  EXPECT_TRUE(fs::exists(dir / "loose.txt"));

  // A second load for the same workspace changes nothing.
  save_prompt_drafts(ws.path(), {});
  load_prompt_drafts(panel, gui.gui(), ws.path());
  EXPECT_EQ(panel.prompt_drafts.size(), 2u);

  panel.prompt_drafts.push_back(PromptDraft{panel.next_prompt_draft_id++, "new", {}, {}});
  // Writes the panel's whole list over the file emptied above: the two loaded drafts plus the new
  // one make three.
  save_prompt_drafts(panel, ws.path());
  EXPECT_EQ(load_prompt_drafts(ws.path()).size(), 3u);
}

TEST_F(DraftLoad, AnUnreadableFileTidiesNothing) {
  ws.write(".mossvane/prompt-drafts.json", "[{\"id\": 3}]");  // no text: the whole file reads as nothing
  ws.write(".mossvane/draft-attachments/3/f.txt", "x");
  // An unreadable file yields an empty list, just like a missing one. Tidying by that list alone
  // would delete folder 3 as unlisted.
  EXPECT_TRUE(read_prompt_drafts_and_tidy(ws.path()).empty());
  EXPECT_TRUE(fs::exists(draft_attachments_dir(ws.path()) / "3" / "f.txt"));
  // The next save keeps the unreadable file aside instead of replacing it.
  panel.prompt_drafts = {PromptDraft{1, "new", {}, {}}};
  save_prompt_drafts(panel, ws.path());
  EXPECT_TRUE(fs::exists(ws / ".mossvane/prompt-drafts.json.bad"));
}

TEST_F(DraftLoad, DraftsAndTheirFilesSurviveARestart) {
  ws.write("notes/todo.md", "- ship it\n");
  load_prompt_drafts(panel, gui.gui(), ws.path());
  panel.prompt_drafts.push_back(PromptDraft{panel.next_prompt_draft_id++, "after lunch", {}, {}});
  const std::uint64_t id = panel.prompt_drafts.back().id;
  // The document joins the draft in the drain below, which also saves the drafts. The test makes
  // no save of its own, so the second panel depends on that one.
  add_files_to_draft_on_line(panel, gui.gui(), ws.path(), id, {ws / "notes/todo.md"}, false);
  ASSERT_TRUE(testing::drain_until(panel, gui, std::nullopt,
                                   [&] { return !panel.prompt_drafts.back().documents.empty(); }));

  // The next start: a new panel reads what the first one wrote.
  AgentPanel next;
  next.file_jobs = [](std::function<void()> job) { job(); };
  load_prompt_drafts(next, gui.gui(), ws.path());
  ASSERT_TRUE(testing::drain_until(next, gui, std::nullopt, [&] { return !next.prompt_drafts.empty(); }));
  ASSERT_EQ(next.prompt_drafts.size(), 1u);
  EXPECT_EQ(next.prompt_drafts[0].text, "after lunch");
  ASSERT_EQ(next.prompt_drafts[0].documents.size(), 1u);
  EXPECT_EQ(next.prompt_drafts[0].documents[0].context_path, "notes/todo.md");
  // Numbering goes on after the restored draft, so its id, and with it its attachment folder, is
  // not handed out again.
  EXPECT_EQ(next.next_prompt_draft_id, id + 1);
  if (panel.runtime) panel.runtime->shutdown();
  if (next.runtime) next.runtime->shutdown();
}

}  // namespace
}  // namespace mossvane
