/*
 * Checks how the distill pass turns an episode memory into a lesson, and how a maintenance job is
 * undone. An episode is first matched to a retrospective artifact, by link or by title; the
 * artifact's body goes to the model, and a fitting reply replaces the episode's text. The tests
 * follow that path from word splitting to the full runner with its stored queue. Artifacts,
 * memories and canned replies must be in place before a pass starts, and replies are used up in
 * the order they were queued.
 */
#include <gtest/gtest.h>

#include "brain/maintenance_runner.hpp"
#include "brain/maintenance_test_brain.hpp"
#include "memory/artifact_create.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::brain_memory;

// The kind alone does not make an episode for the pass: the lower-case tag counts too, as
// mem_capital shows further down.
MemoryRecord episode(std::string id, std::string text) {
  MemoryRecord m = brain_memory(std::move(id), std::move(text), MemoryKind::Event);
  m.tags = {"episode"};
  return m;
}

class DistillTest : public testing::MaintenanceBrain {
 protected:
  Artifact artifact(const std::string& title, const std::string& body,
                    ArtifactKind kind = ArtifactKind::Retrospective) {
    auto made = create_artifact_locked(root(), title, kind, body, {});
    // ASSERT_TRUE can only leave a void function, so a failure is recorded here and an empty
    // Artifact lets the test run on.
    EXPECT_TRUE(made.has_value());
    return made.value_or(Artifact{});
  }
};

TEST_F(DistillTest, ContentWords) {
  // Two-character words ("of", "v2", "ok") drop out while "the" and "fix" stay. The hyphen splits
  // a word, and lower-casing reaches past ASCII.
  EXPECT_EQ(content_word_set("Fix the TREE-rendering of ÄPFEL, v2 ok"),
            (std::set<std::string>{"fix", "the", "tree", "rendering", "äpfel"}));
}

TEST_F(DistillTest, LinkedArtifactsComeFirst) {
  const Artifact a1 = artifact("Notes without a body", "first body");
  const Artifact a2 = artifact("Notes with a body", "the retrospective body");
  auto body_path = artifact_body_path(root(), a1.slug);
  ASSERT_TRUE(body_path);
  // The artifact stays listed but its body file is gone, so a link to it yields no text.
  fs::remove(*body_path);
  MemoryRecord ep = episode("mem_ep", "Episode: unrelated words");
  // The entries are tried past three misses: a number, an artifact with no body and an unknown id.
  // The episode text shares no word with either title, so only the link can find the body.
  ep.extra["relatedArtifacts"] = Json::array({7, a1.id, "art_missing", a2.id});
  EXPECT_EQ(find_episode_retrospective(root(), ep, load_artifacts(root())), "the retrospective body");
}

TEST_F(DistillTest, TitleMatching) {
  // The title words that count are fix, tree and rendering; the "Retrospective:" prefix does not.
  // The rows place the cut above 1/3 and at no more than 2/3.
  artifact("Retrospective: Fix tree rendering", "how the tree got fixed");
  struct Row {
    std::string episode_text;
    bool found;
  };
  const std::vector<Row> rows = {
      {"we had to fix tree rendering in the sidebar", true},  // the key title verbatim
      {"a fix for the tree of files", true},                  // 2 of 3 title words
      {"the tree of files", false},                           // 1 of 3
      {"nothing shared", false},
  };
  for (const Row& row : rows) {
    const auto found =
        find_episode_retrospective(root(), episode("mem_ep", row.episode_text), load_artifacts(root()));
    EXPECT_EQ(found.has_value(), row.found) << row.episode_text;
    if (found) {
      EXPECT_EQ(*found, "how the tree got fixed");
    }
  }
}

TEST_F(DistillTest, WithoutAModelNothingHappens) {
  save({episode("mem_ep", "Episode: fix tree rendering")});
  const PassResult result = run_distill_pass(root());
  // Having nothing to do counts as success, with the same summary that rejected lessons give.
  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.summary, "Distill skipped ungrounded or empty proposals.");
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(DistillTest, DistillsGroundedLessonsAndUndoes) {
  configure_model();
  artifact("Retrospective: Fix tree rendering",
           "The file tree redrew every row on hover; show_file_row cached.");
  artifact("Retrospective: Speed up cobalt parser",
           "The cobalt parser re-lexed the file; lexing is now cached.");
  artifact("Retrospective: Commit changes", "Committed the changes.");
  const MemoryRecord e1 = episode("mem_e1", "Episode: fix tree rendering on hover");
  const MemoryRecord e2 = episode("mem_e2", "Episode: speed up cobalt parser");
  const MemoryRecord e3 = episode("mem_e3", "Episode: commit changes");
  MemoryRecord done = episode("mem_done", "Episode: fix tree rendering again");
  // The presence of the key is what counts: even with the value false, mem_done is passed over.
  done.extra["distilled"] = false;
  MemoryRecord capital = episode("mem_capital", "Episode: fix tree rendering once more");
  capital.tags = {"Episode"};
  // The two records to be passed over are stored first, so taking either would shift the replies
  // and change the fingerprint below.
  save({done, capital, e1, e2, e3});
  // Replies are matched to episodes by order: mem_e1, mem_e2, then mem_e3, whose "None" is a
  // refusal.
  reply("When the file tree redraws every row on hover, cache the row in show_file_row.");
  reply("The cobalt parser re-lexed each file; keep the lexing cached between runs.");
  reply("None");

  MaintenanceOptions options;
  options.model_available = true;
  ASSERT_TRUE(save_maintenance_state(root(), MaintenanceState{testing::days_ago_text(0), 1000}));
  const MaintenanceRunOutcome outcome = run_brain_maintenance(root(), options);
  // The runner picks the job kind itself, and everything below relies on it being Distill, so the
  // test stops here otherwise.
  ASSERT_EQ(outcome.kind, MaintenanceJobKind::Distill);
  EXPECT_EQ(outcome.summary, "Distilled 2 episode memories.");
  EXPECT_TRUE(outcome.undoable);
  // Three calls for two distilled memories: the refused lesson for mem_e3 was asked for as well.
  ASSERT_EQ(chats().size(), 3u);
  // The prompt carries the artifact's body alone, without its title or the episode's text.
  EXPECT_EQ(chat_user(0),
            "RETROSPECTIVE:\nThe file tree redrew every row on hover; show_file_row cached.\n\nDURABLE "
            "LESSON:");
  const MaintenanceQueue queue = load_maintenance_queue(root());
  ASSERT_EQ(queue.jobs.size(), 1u);
  // The fingerprint names the three episodes considered, mem_e3 included, while reversible_ids
  // holds the two that were rewritten, since undo has nothing to restore in mem_e3.
  EXPECT_EQ(queue.jobs[0].fingerprint, "distill:mem_e1,mem_e2,mem_e3");
  EXPECT_EQ(queue.jobs[0].cost_units, 2u);
  EXPECT_EQ(queue.jobs[0].reversible_ids, (std::vector<std::string>{"mem_e1", "mem_e2"}));
  const MemoryRecord d1 = memory("mem_e1");
  EXPECT_EQ(d1.text, "When the file tree redraws every row on hover, cache the row in show_file_row.");
  EXPECT_EQ(d1.extra.at("originalEpisodeText"), e1.text);
  EXPECT_EQ(d1.extra.at("distilled"), true);
  // The stamp does not move when a lesson is stored, which lets the undo below give back a record
  // equal in every field.
  EXPECT_EQ(d1.updated_at, e1.updated_at);
  EXPECT_EQ(memory("mem_e3").text, e3.text);

  auto undone = undo_maintenance_job(root(), queue.jobs[0].id);
  ASSERT_TRUE(undone.has_value()) << undone.error().text();
  EXPECT_EQ(*undone, "Undid distill \xe2\x80\x94 restored 2.");
  // Whole records are compared, so a leftover originalEpisodeText or distilled mark would fail
  // here.
  EXPECT_EQ(memory("mem_e1"), e1);
  EXPECT_EQ(memory("mem_e2"), e2);
  // Undo rewrites the stored job, so the queue is loaded again; the copy above is stale by now.
  // The job stays listed with its undone flag, which is how a second undo gets refused.
  const MaintenanceJob job = load_maintenance_queue(root()).jobs[0];
  EXPECT_TRUE(job.undone);
  EXPECT_EQ(job.summary, "Undid distill (2 restored).");
  auto twice = undo_maintenance_job(root(), job.id);
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(twice.error().text(), "that maintenance pass was already undone");
}

TEST_F(DistillTest, UnfitLessonsAreRejected) {
  configure_model();
  artifact("Retrospective: Fix tree rendering", "The file tree redrew every row on hover.");
  // A refusal is recognised in either case and with a full stop. "Tree fixed." is on topic but
  // just 11 characters long, and the last reply is long enough but shares no word with the body.
  const std::vector<std::string> replies = {"none", "NONE.", "Tree fixed.",
                                            "Unrelated prose about lunch menus."};
  for (const std::string& lesson : replies) {
    // Storing the episode afresh gives each reply the same undistilled starting point.
    save({episode("mem_e1", "Episode: fix tree rendering")});
    reply(lesson);
    const PassResult result = run_distill_pass(root());
    EXPECT_EQ(result.summary, "Distill skipped ungrounded or empty proposals.") << lesson;
    EXPECT_EQ(memory("mem_e1").text, "Episode: fix tree rendering") << lesson;
  }
  // One call per reply: a rejected lesson is not asked for again within the pass.
  EXPECT_EQ(chats().size(), replies.size());
}

TEST_F(DistillTest, UndoRefusals) {
  auto unknown = undo_maintenance_job(root(), "mnt_nope");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().text(), "unknown maintenance job mnt_nope");

  // The queue is written by hand and no pass has run, so the refusals depend on the job fields
  // alone.
  MaintenanceQueue queue;
  MaintenanceJob first;
  first.id = "mnt_first";
  first.kind = MaintenanceJobKind::Consolidate;
  first.status = MaintenanceJobStatus::Succeeded;
  first.created_at = first.updated_at = "2026-03-01T10:00:00.000Z";
  first.reversible_ids = {"mem_a", "mem_b"};
  MaintenanceJob second = first;
  second.id = "mnt_second";
  second.updated_at = "2026-03-01T11:00:00.000Z";
  // Both jobs list mem_a, and this one is an hour later. That overlap is what blocks undoing the
  // first before the second.
  second.reversible_ids = {"mem_a", "mem_c"};
  MaintenanceJob failed = first;
  failed.id = "mnt_failed";
  failed.status = MaintenanceJobStatus::Failed;
  queue.jobs = {first, second, failed};
  ASSERT_TRUE(save_maintenance_queue(root(), queue).has_value());
  save({brain_memory("mem_a", "a"), brain_memory("mem_b", "b"), brain_memory("mem_c", "c")});

  // The failed job also shares mem_a with the later mnt_second, yet the status error is the one
  // reported, so status is checked before order.
  auto not_finished = undo_maintenance_job(root(), "mnt_failed");
  ASSERT_FALSE(not_finished.has_value());
  EXPECT_EQ(not_finished.error().text(), "only a finished maintenance pass can be undone");
  auto out_of_order = undo_maintenance_job(root(), "mnt_first");
  ASSERT_FALSE(out_of_order.has_value());
  EXPECT_EQ(out_of_order.error().text(), "a later maintenance pass changed these memories; undo it first");
  // Once undone, this job no longer blocks the earlier one.
  ASSERT_TRUE(undo_maintenance_job(root(), "mnt_second").has_value());
  auto in_order = undo_maintenance_job(root(), "mnt_first");
  ASSERT_TRUE(in_order.has_value()) << in_order.error().text();
  // The memories carry no merge marks, so nothing is restored, and the undo still succeeds.
  EXPECT_EQ(*in_order, "Undid consolidate \xe2\x80\x94 restored 0.");
}

}  // namespace
}  // namespace mossvane
