// The prompt queue window's actions on a real workspace: running a draft
// while idle and while the agent works, an attachments-only draft, moves
// at the ends and unknown ids, and what reaches the disk (staged files
// read before their folder goes, removed documents deleted).
#include "agent_panel/queue_window.hpp"

#include <gtest/gtest.h>

#include "agent_panel/drafts.hpp"
#include "agent_panel/panel_test_support.hpp"
#include "platform/image_test_support.hpp"
#include "sessions/prompt_drafts.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using Kind = QueueWindowActionKind;
using testing::TestGui;

class QueueWindowActions : public ::testing::Test {
 protected:
  QueueWindowActions() {
    // The file line runs each job as it is handed over.
    panel.file_jobs = [](std::function<void()> job) { job(); };
    panel.prompt_drafts_root = ws.path();
    panel.session = new_live_session(1);
  }
  // Passes the actions as one frame's list and then drains the panel, which applies the updates
  // that file jobs sent. Without the drain a run draft's documents would still be known by name
  // only.
  bool apply(std::vector<QueueWindowAction> actions) {
    const bool took = apply_queue_window_actions(panel, gui.gui(), ws.path(), actions);
    agent_drain(panel, gui.gui(), std::nullopt);  // the line's answers
    return took;
  }
  // Uses the same text for display and prompt, and a real id from the counter, so actions can
  // target the entry.
  QueuedPrompt queued(std::string text) {
    QueuedPrompt p;
    p.display = p.prompt = std::move(text);
    p.id = next_queued_prompt_id();
    return p;
  }
  // Reads the display texts in queue order, which lets a test compare the whole order at once.
  std::vector<std::string> queue_texts() const {
    std::vector<std::string> out;
    for (const QueuedPrompt& p : panel.session.queue) out.push_back(p.display);
    return out;
  }
  testing::TempDir ws;
  AgentPanel panel;
  TestGui gui;
};

TEST_F(QueueWindowActions, RunningADraftWhileIdleGoesFirstWithItsTextAlone) {
  // An entry already waiting shows that the idle draft is put in front of it and not merely added.
  panel.session.queue.push_back(queued("older"));
  panel.prompt_drafts = {PromptDraft{4, "  tidy the docs  ", {}, {}}};
  ASSERT_TRUE(apply({{Kind::run_draft, 4}}));
  EXPECT_TRUE(panel.prompt_drafts.empty());
  ASSERT_EQ(panel.session.queue.size(), 2u);
  EXPECT_EQ(panel.session.queue.front().display, "tidy the docs");
  EXPECT_EQ(panel.session.queue.front().prompt, "tidy the docs");
  // The mark set at the hand-over is gone because the inline job sent its update and `apply`
  // drained it.
  EXPECT_TRUE(panel.queued_contexts_reading.empty());
}

TEST_F(QueueWindowActions, RunningADraftWhileTheAgentWorksQueuesItBehindWithTheQueuedTaskNote) {
  panel.session.running = true;
  panel.session.queue.push_back(queued("older"));
  panel.prompt_drafts = {PromptDraft{4, "tidy the docs", {}, {}}};
  ASSERT_TRUE(apply({{Kind::run_draft, 4}}));
  ASSERT_EQ(panel.session.queue.size(), 2u);
  EXPECT_EQ(panel.session.queue.back().display, "tidy the docs");
  // A result of 0 from `rfind` with position 0 means the prompt starts with this text: the draft
  // first, then the note.
  EXPECT_EQ(panel.session.queue.back().prompt.rfind("tidy the docs\n\n[queued task] You set this aside", 0), 0u);
  EXPECT_NE(panel.session.queue.back().prompt.find("(Handoff) rather than                      forcing it."),
            std::string::npos);
}

TEST_F(QueueWindowActions, AnAttachmentsOnlyDraftIsNamedByItsAttachments) {
  panel.session.running = true;
  const std::string png = testing::png_data_url(4, 4);
  // The folder is named by the draft's id, and the document's staged path "5/notes.md" is relative
  // to the attachments folder.
  ws.write(".mossvane/draft-attachments/5/notes.md", "# notes\nline two");
  panel.prompt_drafts = {PromptDraft{4, "", {png, png}, {}},
                         PromptDraft{5, " ", {}, {PromptDraftDoc{"notes.md", "attached/notes.md", "external",
                                                                "5/notes.md"}}},
                         PromptDraft{6, "   ", {}, {}}};
  // Both drafts run from one list while the agent works, so each goes to the back and the queue
  // keeps the order 4, 5.
  ASSERT_TRUE(apply({{Kind::run_draft, 4}, {Kind::run_draft, 5}}));
  ASSERT_EQ(panel.session.queue.size(), 2u);
  EXPECT_EQ(panel.session.queue[0].display, "2 image attachments");
  EXPECT_EQ(panel.session.queue[0].prompt, std::string(kAttachmentsOnlyDraftPrompt));
  EXPECT_EQ(panel.session.queue[0].images.size(), 2u);
  EXPECT_EQ(panel.session.queue[1].display, "notes.md");
  // The staged copy was read before its folder went.
  ASSERT_EQ(panel.session.queue[1].documents.size(), 1u);
  EXPECT_EQ(panel.session.queue[1].documents[0].text, std::optional<std::string>("# notes\nline two"));
  // The text has one line break and no trailing one, which counts as two lines.
  EXPECT_EQ(panel.session.queue[1].documents[0].line_count, 2u);
  EXPECT_FALSE(fs::exists(draft_attachment_folder(ws.path(), 5)));
  // Only spaces and nothing attached: it stays.
  EXPECT_FALSE(apply({{Kind::run_draft, 6}}));
  ASSERT_EQ(panel.prompt_drafts.size(), 1u);
  EXPECT_EQ(panel.prompt_drafts[0].id, 6u);
}

// Covers the actions that must leave the order alone, then chains several in one list to show that
// each sees the result of the one before.
TEST_F(QueueWindowActions, MovesAtTheEndsAndUnknownIdsTakeNoEffect) {
  panel.session.queue = {queued("a"), queued("b"), queued("c")};
  const std::uint64_t a = panel.session.queue[0].id;
  const std::uint64_t c = panel.session.queue[2].id;
  panel.prompt_drafts = {PromptDraft{1, "one", {}, {}}, PromptDraft{2, "two", {}, {}}};
  // Pairs one action with the value `apply` should return for it.
  struct Row {
    QueueWindowAction action;
    bool took;
  };
  // The rows share one panel, so none may disturb the lists for the next. The two edit kinds
  // return true because they only report an edit.
  const std::vector<Row> rows = {
      {{Kind::queued_to_front, a}, false}, {{Kind::queued_up, a}, false},    {{Kind::queued_down, c}, false},
      {{Kind::delete_queued, 999}, false}, {{Kind::draft_up, 1}, false},     {{Kind::draft_down, 2}, false},
      {{Kind::delete_draft, 999}, false},  {{Kind::run_draft, 999}, false},  {{Kind::remove_draft_image, 1, 0}, false},
      {{Kind::steer_next}, false},         {{Kind::queued_edited}, true},    {{Kind::draft_edited}, true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(apply({row.action}), row.took) << static_cast<int>(row.action.kind);
  }
  EXPECT_EQ(queue_texts(), (std::vector<std::string>{"a", "b", "c"}));
  // The chain starts from a, b, c: moving c to the front gives c, a, b, and moving a down then
  // gives c, b, a. Draft 1 changes places with draft 2.
  ASSERT_TRUE(apply({{Kind::queued_to_front, c}, {Kind::queued_down, a}, {Kind::draft_down, 1}}));
  EXPECT_EQ(queue_texts(), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(panel.prompt_drafts[0].id, 2u);
  // Removing a leaves c, b, and the new draft makes three.
  ASSERT_TRUE(apply({{Kind::delete_queued, a}, {Kind::new_draft}}));
  EXPECT_EQ(queue_texts(), (std::vector<std::string>{"c", "b"}));
  EXPECT_EQ(panel.prompt_drafts.size(), 3u);
}

TEST_F(QueueWindowActions, DeletingDraftsAndDocumentsRemovesWhatWasStagedForThem) {
  ws.write(".mossvane/draft-attachments/3/a.txt", "a");
  ws.write(".mossvane/draft-attachments/3/b.txt", "b");
  ws.write(".mossvane/draft-attachments/9/c.txt", "c");
  ws.write("outside.txt", "keep me");
  panel.prompt_drafts = {
      PromptDraft{3, "x", {}, {PromptDraftDoc{"a.txt", "attached/a.txt", "external", "3/a.txt"},
                               PromptDraftDoc{"evil", "attached/evil", "external", "../../outside.txt"}}},
      PromptDraft{9, "y", {}, {}}};
  // Index 1 goes first so that index 0 still names a.txt. The entry at index 1 climbs out of the
  // attachments folder, so it leaves the draft while the file it points at stays.
  ASSERT_TRUE(apply({{Kind::remove_draft_document, 3, 1}, {Kind::remove_draft_document, 3, 0}}));
  EXPECT_TRUE(fs::exists(ws / "outside.txt"));
  EXPECT_FALSE(fs::exists(draft_attachment_folder(ws.path(), 3) / "a.txt"));
  // Removing a document deletes that one file; b.txt shares the folder and is untouched.
  EXPECT_TRUE(fs::exists(draft_attachment_folder(ws.path(), 3) / "b.txt"));
  ASSERT_TRUE(apply({{Kind::delete_draft, 9}}));
  EXPECT_FALSE(fs::exists(draft_attachment_folder(ws.path(), 9)));
}

TEST_F(QueueWindowActions, PickedFilesJoinTheDraftOnTheLineAndAreSaved) {
  ws.write("src/main.c", "int main(void) { return 0; }\n");
  panel.prompt_drafts = {PromptDraft{2, "look", {}, {}}};
  std::vector<std::string> asked;
  // Runs on a job thread in place of the real chooser and records which filter it was asked with.
  const DraftFilesPicker picker = [&](const FilesPickerRequest& r) {
    asked.push_back(r.filter_name);
    return std::vector<fs::path>{ws / "src/main.c"};
  };
  // False because the files arrive later; the action itself changes nothing yet.
  EXPECT_FALSE(apply_queue_window_actions(panel, gui.gui(), ws.path(), {{Kind::attach_draft_documents, 2}}, picker));
  // Waits until the choice has reached the draft. Only then are `asked` and the saved drafts read.
  ASSERT_TRUE(testing::drain_until(panel, gui, std::nullopt, [&] { return !panel.prompt_drafts[0].documents.empty(); }));
  EXPECT_EQ(asked, std::vector<std::string>{"Documents"});
  EXPECT_EQ(panel.prompt_drafts[0].documents[0].context_path, "src/main.c");
  const std::vector<PromptDraft> saved = load_prompt_drafts(ws.path());
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].documents.size(), 1u);
  // The runtime is stopped while the locals that the picker refers to are still alive.
  if (panel.runtime) panel.runtime->shutdown();
}

}  // namespace
}  // namespace mossvane
