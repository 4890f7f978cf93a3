/*
 * Drives dispatch launching, dispatch completion, isolated chat merge-back and Run isolated,
 * mostly against real git repositories, and checks the cards, transcripts, commits and worktrees
 * they leave. Git work is done by jobs whose answers a later drain applies, so a test sets up a
 * panel and repeats drain passes until a state it can see on the panel holds. Completion and
 * merge-back need the dispatch hooks in those passes; launching and worktree creation do with the
 * plain drain. Launcher tests that reach a start record the launch instead of calling a model,
 * while two tests run whole conversations against a scripted model server.
 */
#include "agent_panel/dispatches.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "agent_panel/agent_ui.hpp"
#include "agent_panel/ask_user.hpp"
#include "agent_panel/panel_jobs.hpp"
#include "agent_panel/panel_test_support.hpp"
#include "agent_panel/prompt_queue.hpp"
#include "agent_panel/run_events.hpp"
#include "file_contents.hpp"
#include "git/mission_worktrees.hpp"
#include "git_repo.hpp"
#include "scoped_env.hpp"
#include "scripted_model_server.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
namespace re = remote_event;
using testing::ChatStream;
using testing::GitTestRepo;
using testing::TestGui;

// Frames of the drain with the dispatch hooks until `done` holds.
bool drain_hooked_until(AgentPanel& panel, TestGui& gui, const std::optional<fs::path>& root,
                        const std::function<bool()>& done,
                        std::chrono::milliseconds limit = std::chrono::milliseconds(20'000)) {
  // One set of hooks serves all the passes. Without them the drain would neither complete
  // dispatches nor merge isolated chats, and the condition would run into the limit.
  AgentDrainHooks hooks;
  add_dispatch_hooks(hooks, gui.gui());
  // The limit is in real time because the jobs run real git commands; the panel's test clock is
  // moved separately below.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    agent_drain(panel, gui.gui(), root, hooks);
    // Checked after the drain, so at least one pass runs even if the condition already holds on
    // entry.
    if (done()) return true;
    // The test clock is stepped by hand, one frame a pass, and the short real sleep gives the jobs
    // time to finish their git work.
    gui.clock.advance(0.016);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Running out of time is reported to the caller, whose ASSERT then fails the test instead of
  // letting it hang.
  return false;
}

// The conversation's reply matters twice: it becomes the card's synthesis, and its first line
// becomes the subject of the commit.
TranscriptItem assistant_reply(std::string text) {
  TranscriptItem item;
  item.role = TurnRole::Assistant;
  item.text = std::move(text);
  return item;
}

// A finished dispatch conversation in the background with its card in the
// foreground transcript; its worktree is real when `root` is given.
struct FinishedDispatch {
  // The one number that ties the card, the background conversation and the worktree's name
  // together.
  std::uint64_t id = 0;
  // Empty when no repository was given or the worktree could not be made, so tests assert it
  // before they use the path.
  std::optional<ConversationWorktree> worktree;
};

// Puts together by hand what a launch and an ended run would leave: a card in the foreground
// transcript and a background conversation with the same dispatch id that is not marked running.
// The next drain with the hooks takes it as finished.
FinishedDispatch add_finished_dispatch(AgentPanel& panel, const std::optional<fs::path>& root,
                                       const std::string& reply) {
  FinishedDispatch out;
  out.id = add_dispatch_card(panel, "Engineer", "task", "task");
  // Adding the card also queues the dispatch. It is taken out again, since this one counts as
  // having run already.
  panel.dispatch_queue.clear();
  LiveSession s = new_live_session(next_conversation_seq(panel));
  s.dispatch_id = out.id;
  // An empty reply leaves the transcript without any answer, which is the case reported as "Done."
  if (!reply.empty()) s.transcript.push_back(assistant_reply(reply));
  if (root) {
    // Named through the same function as the product code, so the settlement finds the folder and
    // branch it expects.
    Result<CampaignWorktree> made = ensure_worktree(*root, dispatch_worktree_name(out.id));
    EXPECT_TRUE(made) << (made ? "" : made.error().text());
    if (made) {
      // Copied out because completion takes the conversation off the panel; the tests still need
      // the path and branch afterwards to see whether they were kept or removed.
      out.worktree = ConversationWorktree{fs::path(made->path), made->branch};
      s.worktree = out.worktree;
      s.work_root = out.worktree->path;
    }
  }
  panel.background_sessions.push_back(std::move(s));
  return out;
}

// Makes missing parent folders first. The stream is a temporary that closes at the end of the
// statement, so the content is on disk before a drain can start a commit, and binary mode keeps
// the line ends as given.
void put_dispatch_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A card that no longer runs is not enough: the worktree is settled by a job after the run, and
// its outcome reaches the card later, so the activity line must be gone too. A missing card counts
// as not settled.
bool dispatch_settled(AgentPanel& panel, std::uint64_t id) {
  const DispatchCard* card = find_dispatch_card(panel, id);
  return card && !card->running && !card->activity;
}

// The full ref name keeps a tag or other ref with the same short name from matching. A missing
// branch is an expected answer here, read from the exit code.
bool branch_in_repo(const GitTestRepo& repo, const std::string& branch) {
  return repo.try_git({"rev-parse", "--verify", "--quiet", "refs/heads/" + branch}).code == 0;
}

// ---- dispatch completion against real git ------------------------------------------

TEST(DispatchCompletion, UncommittedWorkIsCommittedMergedAndItsWorktreeRemoved) {
  GitTestRepo repo;
  TestGui gui;
  AgentPanel panel;
  // The reply has several lines so that two rules can be told apart: the card keeps the whole
  // text, while the commit subject takes the first line only.
  const FinishedDispatch d =
      add_finished_dispatch(panel, repo.path(), "Added a line to the README.\n\nMore.");
  ASSERT_TRUE(d.worktree);
  // The edit is left uncommitted, so it can reach the workspace only if the settlement commits it
  // before merging.
  put_dispatch_file(d.worktree->path / "README.md", "hello\nfrom the specialist\n");

  ASSERT_TRUE(drain_hooked_until(panel, gui, repo.path(), [&] { return dispatch_settled(panel, d.id); }));
  EXPECT_TRUE(panel.background_sessions.empty());
  const DispatchCard& card = *find_dispatch_card(panel, d.id);
  EXPECT_EQ(card.synthesis, "Added a line to the README.\n\nMore.");
  EXPECT_EQ(repo.read("README.md"), "hello\nfrom the specialist\n");
  // Two commits are expected on top of the history: the dispatch's own and the merge. For a
  // dispatch with id 7 the subjects would hold "dispatch #7: Added a line to the README." and
  // "dispatch: merge #7".
  const std::string subjects = repo.git({"log", "--format=%s", "-3"});
  EXPECT_NE(subjects.find("dispatch: merge #" + std::to_string(d.id)), std::string::npos) << subjects;
  EXPECT_NE(subjects.find("dispatch #" + std::to_string(d.id) + ": Added a line to the README."),
            std::string::npos)
      << subjects;
  // Only a clean merge removes both the folder and the branch; the conflict test below expects
  // both to stay.
  EXPECT_FALSE(fs::exists(d.worktree->path));
  EXPECT_FALSE(branch_in_repo(repo, d.worktree->branch));
  EXPECT_TRUE(panel.board_dirty);
}

TEST(DispatchCompletion, AConflictingMergeKeepsTheWorktreeAndBranchAndSaysWhere) {
  GitTestRepo repo;
  TestGui gui;
  AgentPanel panel;
  const FinishedDispatch d = add_finished_dispatch(panel, repo.path(), "Changed the greeting.");
  ASSERT_TRUE(d.worktree);
  put_dispatch_file(d.worktree->path / "README.md", "hello from the branch\n");
  // The order makes the conflict: the worktree was branched off before this commit, so the same
  // line "hello" now differs on both sides and git cannot merge it by itself.
  repo.write("README.md", "hello from main\n");
  repo.commit_all("main moves on");

  ASSERT_TRUE(drain_hooked_until(panel, gui, repo.path(), [&] { return dispatch_settled(panel, d.id); }));
  const DispatchCard& card = *find_dispatch_card(panel, d.id);
  // Built from the real branch and path so that the whole sentence is compared, including the
  // blank line that sets it off from the specialist's answer.
  const std::string expected_tail =
      "\n\n\xE2\x9A\xA0 Merge conflicted in README.md \xE2\x80\x94 the work is on branch `" +
      d.worktree->branch + "` (worktree " + d.worktree->path.string() + "). Resolve and merge it in.";
  // Guards the subtraction below: with a synthesis shorter than the tail the unsigned difference
  // would wrap, and substr would throw instead of failing the check.
  ASSERT_GE(card.synthesis.size(), expected_tail.size());
  EXPECT_EQ(card.synthesis.substr(card.synthesis.size() - expected_tail.size()), expected_tail)
      << card.synthesis;
  EXPECT_TRUE(card.synthesis.starts_with("Changed the greeting."));
  EXPECT_TRUE(fs::exists(d.worktree->path));
  EXPECT_TRUE(branch_in_repo(repo, d.worktree->branch));
  // The aborted merge leaves the workspace as it was.
  EXPECT_EQ(repo.read("README.md"), "hello from main\n");
  // Empty output means that no tracked file is changed, staged or left unmerged, so the operator
  // can go on working in the workspace.
  EXPECT_EQ(repo.git({"status", "--porcelain", "--untracked-files=no"}), "");
}

TEST(DispatchCompletion, AStoppedDispatchReportsItsErrorAndItsWorktreeGoesWithoutMerging) {
  GitTestRepo repo;
  TestGui gui;
  AgentPanel panel;
  const FinishedDispatch d = add_finished_dispatch(panel, repo.path(), "Half done.");
  ASSERT_TRUE(d.worktree);
  // The conversation has both an answer and an error. The error decides: "Half done." does not
  // reach the card, and the work is not merged.
  panel.background_sessions.back().last_error = "provider refused";
  put_dispatch_file(d.worktree->path / "README.md", "unfinished\n");
  // Taken before the drain, so an unchanged head afterwards shows that neither a commit nor a
  // merge was made on the workspace's branch.
  const std::string head = repo.head();

  ASSERT_TRUE(drain_hooked_until(panel, gui, repo.path(), [&] { return dispatch_settled(panel, d.id); }));
  EXPECT_EQ(find_dispatch_card(panel, d.id)->synthesis,
            "The specialist stopped with an error: provider refused");
  // After an error the unfinished edit is dropped together with its worktree and branch. A failed
  // commit or a conflict is treated the other way round and keeps both.
  EXPECT_FALSE(fs::exists(d.worktree->path));
  EXPECT_FALSE(branch_in_repo(repo, d.worktree->branch));
  EXPECT_EQ(repo.head(), head);
  EXPECT_EQ(repo.read("README.md"), "hello\n");
}

// The commit is git's to refuse (here: no author name); the repository's
// hook is not run by the program's own commit, so it refuses nothing.
TEST(DispatchCompletion, AFailingCommitKeepsTheWorkUnmergedOnItsBranchAndRunsNoHook) {
  GitTestRepo repo;
  const fs::path hook = repo.path() / ".git" / "hooks" / "pre-commit";
  const fs::path ran = repo.path() / ".git" / "hook-ran";
  // The hook would give itself away twice: by the marker file and by its message in the synthesis.
  // The marker lies inside .git, so it cannot show up as untracked work.
  put_dispatch_file(hook, "#!/bin/sh\ntouch '" + ran.string() + "'\necho refused by policy >&2\nexit 1\n");
  // Git skips a hook that is not executable, so without this the test would pass even if hooks
  // were run.
  fs::permissions(hook, fs::perms::owner_all);
  TestGui gui;
  AgentPanel panel;
  const FinishedDispatch d = add_finished_dispatch(panel, repo.path(), "Edited.");
  ASSERT_TRUE(d.worktree);
  put_dispatch_file(d.worktree->path / "README.md", "hello\nedited\n");
  const std::string head = repo.head();
  // Linked worktrees share the repository's configuration, so the empty name also applies to the
  // commit made in the dispatch's worktree.
  repo.git({"config", "user.name", ""});

  ASSERT_TRUE(drain_hooked_until(panel, gui, repo.path(), [&] { return dispatch_settled(panel, d.id); }));
  const std::string& synthesis = find_dispatch_card(panel, d.id)->synthesis;
  EXPECT_NE(synthesis.find("\xE2\x9A\xA0 Couldn't commit the work ("), std::string::npos) << synthesis;
  // Git's own reason is passed on to the card, which tells this failure apart from a refusal by
  // the hook.
  EXPECT_NE(synthesis.find("empty ident name"), std::string::npos) << synthesis;
  EXPECT_EQ(synthesis.find("refused by policy"), std::string::npos) << synthesis;
  EXPECT_FALSE(fs::exists(ran));
  EXPECT_NE(synthesis.find("`" + d.worktree->branch + "`"), std::string::npos) << synthesis;
  EXPECT_EQ(repo.head(), head);
  // As the commit failed, the edit exists only as a file in this folder; removing the worktree
  // here would lose the specialist's work.
  EXPECT_TRUE(fs::exists(d.worktree->path / "README.md"));
  EXPECT_EQ(testing::file_contents(d.worktree->path / "README.md"), "hello\nedited\n");
  EXPECT_TRUE(branch_in_repo(repo, d.worktree->branch));
}

TEST(DispatchCompletion, ACredentialFileMadeInTheWorktreeIsNeverCommitted) {
  GitTestRepo repo;
  TestGui gui;
  AgentPanel panel;
  const FinishedDispatch d = add_finished_dispatch(panel, repo.path(), "Wired up the config.");
  ASSERT_TRUE(d.worktree);
  put_dispatch_file(d.worktree->path / ".env", "API_KEY=sk-live-secret\n");
  // The second file is needed as proof that a commit was made and merged. Without it, finding no
  // .env in the history would also be true if nothing had been committed at all.
  put_dispatch_file(d.worktree->path / "config.txt", "mode=live\n");

  ASSERT_TRUE(drain_hooked_until(panel, gui, repo.path(), [&] { return dispatch_settled(panel, d.id); }));
  EXPECT_EQ(repo.read("config.txt"), "mode=live\n");
  // Searches the history of all refs, not just the checked-out branch. The "--" is required
  // because .env does not exist in the workspace, and git would otherwise not know whether a path
  // or a revision is meant.
  EXPECT_EQ(repo.git({"log", "--all", "--format=%H", "--", ".env"}), "");
  EXPECT_FALSE(fs::exists(repo.path() / ".env"));
}

TEST(DispatchCompletion, TwoFinishedDispatchesSideBySideAreReportedInOneFrame) {
  TestGui gui;
  AgentPanel panel;
  // The two finished conversations are neighbours in the list, so taking the first one off must
  // not make the pass skip the second. They have no worktree and thus no git job to wait for,
  // which is why a single drain is enough.
  const FinishedDispatch a = add_finished_dispatch(panel, std::nullopt, "First answer.");
  const FinishedDispatch b = add_finished_dispatch(panel, std::nullopt, "");
  // An ordinary running chat behind the two dispatches: it has no dispatch id and must be the one
  // that stays.
  LiveSession other = new_live_session(next_conversation_seq(panel));
  other.running = true;
  panel.background_sessions.push_back(std::move(other));

  AgentDrainHooks hooks;
  add_dispatch_hooks(hooks, gui.gui());
  agent_drain(panel, gui.gui(), std::nullopt, hooks);
  ASSERT_EQ(panel.background_sessions.size(), 1u);
  EXPECT_FALSE(panel.background_sessions[0].dispatch_id);
  EXPECT_EQ(find_dispatch_card(panel, a.id)->synthesis, "First answer.");
  EXPECT_EQ(find_dispatch_card(panel, b.id)->synthesis, "Done.");
  EXPECT_FALSE(find_dispatch_card(panel, a.id)->running);
  EXPECT_FALSE(find_dispatch_card(panel, b.id)->running);
}

TEST(DispatchCompletion, AQuestionTurnsTheCardsNeedsYouOnAndTheAnswerOff) {
  TestGui gui;
  AgentPanel panel;
  const std::uint64_t id = add_dispatch_card(panel, "Scout", "look", "look around");
  LiveSession s = new_live_session(next_conversation_seq(panel));
  s.dispatch_id = id;
  s.running = true;
  // An empty question will do, since the card only depends on whether the conversation is waiting
  // on one.
  s.pending_ask = PendingAsk{};
  panel.background_sessions.push_back(std::move(s));
  panel.phone_events = new_phone_event_channel();
  // Subscribed before the first pass, so the event which that pass sends is received.
  auto phone = panel.phone_events->subscribe();
  // Empties the channel and counts the messages that mention a dispatch card, so each call reports
  // only what was sent since the call before.
  const auto cards_sent = [&phone] {
    int n = 0;
    for (auto got = phone.try_recv(); got.kind == PhoneRecv::Kind::Message; got = phone.try_recv())
      n += got.text->find("DispatchCard") != std::string::npos;
    return n;
  };
  AgentDrainHooks hooks;
  add_dispatch_hooks(hooks, gui.gui());
  agent_drain(panel, gui.gui(), std::nullopt, hooks);
  EXPECT_TRUE(find_dispatch_card(panel, id)->needs_you);
  EXPECT_EQ(cards_sent(), 1);
  // Drain passes that find the card as it is change nothing: the
  // conversation records no change (its rows are not built again) and the
  // phones get nothing new.
  const TranscriptStamp before = panel.session.transcript.stamp();
  agent_drain(panel, gui.gui(), std::nullopt, hooks);
  agent_drain(panel, gui.gui(), std::nullopt, hooks);
  EXPECT_EQ(panel.session.transcript.stamp(), before);
  EXPECT_EQ(cards_sent(), 0);
  panel.background_sessions[0].pending_ask.reset();
  agent_drain(panel, gui.gui(), std::nullopt, hooks);
  EXPECT_FALSE(find_dispatch_card(panel, id)->needs_you);
  // Over the whole test the counts go 1, 0, 1: one event when the question appears, none while
  // nothing changes, and one when it is answered.
  EXPECT_EQ(cards_sent(), 1);
  EXPECT_EQ(panel.background_sessions.size(), 1u) << "a running dispatch stays";
}

TEST(DispatchCompletion, CountsTheFilesAndLinesItsToolsEdited) {
  std::vector<TranscriptItem> transcript;
  const auto write_call = [&](const std::string& path, const std::string& content) {
    TranscriptItem item;
    item.role = TurnRole::Tool;
    TurnTool tool;
    tool.id = "call-" + path;
    tool.name = "Write";
    // The doubled backslashes in the contents below leave a backslash and an "n" in this text,
    // which JSON reads as a line break. A real line break inside the quotes would not be valid
    // JSON.
    tool.raw_arguments = "{\"file_path\":\"" + path + "\",\"content\":\"" + content + "\"}";
    tool.summary = *tool.raw_arguments;
    tool.result = "Wrote " + path;
    tool.ms = 3;
    item.tool = tool;
    transcript.push_back(std::move(item));
  };
  write_call("a.txt", "one\\ntwo\\n");
  write_call("b.txt", "three\\n");
  transcript.push_back(assistant_reply("done"));
  // The first file has two lines and the second has one, so 2 + 1 = 3 insertions in two files. The
  // assistant's reply is not a tool call and adds nothing.
  const EditStats stats = conversation_edit_stats(transcript);
  EXPECT_EQ(stats.files, 2u);
  EXPECT_EQ(stats.insertions, 3u);
  EXPECT_EQ(stats.deletions, 0u);
}

// ---- isolated chats against real git ------------------------------------------------

struct IsolatedChat {
  // Kept apart from the session, because a clean merge clears the session's worktree and the tests
  // still have to look at the folder and branch.
  ConversationWorktree worktree;
};

// Replaces the foreground conversation with an isolated one whose run has ended, ready for the
// next drain with the hooks to merge.
IsolatedChat make_isolated_chat(AgentPanel& panel, const GitTestRepo& repo, const std::string& reply) {
  panel.session = new_live_session(1);
  // The same naming that Run isolated uses: "chat-" and the conversation's session id.
  Result<CampaignWorktree> made = ensure_worktree(repo.path(), "chat-" + panel.session.mission_session_id);
  EXPECT_TRUE(made);
  IsolatedChat chat{ConversationWorktree{fs::path(made->path), made->branch}};
  LiveSession& s = panel.session;
  s.worktree = chat.worktree;
  s.work_root = chat.worktree.path;
  s.isolated = true;
  // This flag is what asks for the merge-back. It is cleared on success, conflict, failed commit
  // and an errored run alike, so an outcome is reported once.
  s.merge_pending = true;
  s.transcript.push_back(assistant_reply(reply));
  return chat;
}

TEST(IsolatedMergeBack, AFinishedChatIsMergedAndWorksInThePrimaryCheckoutAfter) {
  GitTestRepo repo;
  TestGui gui;
  AgentPanel panel;
  const IsolatedChat chat = make_isolated_chat(panel, repo, "Added the notes file.\nDetails follow.");
  put_dispatch_file(chat.worktree.path / "notes.txt", "notes\n");

  // Success is the only outcome tested here that ends the isolation; a conflict or a failed commit
  // clears just the pending flag, so those tests wait on that flag instead.
  ASSERT_TRUE(drain_hooked_until(panel, gui, repo.path(), [&] { return !panel.session.isolated; }));
  const LiveSession& s = panel.session;
  EXPECT_FALSE(s.merge_pending);
  EXPECT_FALSE(s.worktree);
  // The chat goes on in the workspace itself, since the folder it has worked in is removed.
  EXPECT_EQ(s.work_root, repo.path());
  // A merge is told as a note, while a conflict is told as an error.
  EXPECT_EQ(s.transcript.back().role, TurnRole::Note);
  EXPECT_EQ(s.transcript.back().text, "Isolated chat merged its finished work into the primary checkout.");
  EXPECT_EQ(repo.read("notes.txt"), "notes\n");
  const std::string subjects = repo.git({"log", "--format=%s"});
  EXPECT_NE(subjects.find("isolated chat: merge work"), std::string::npos) << subjects;
  EXPECT_NE(subjects.find("isolated chat: Added the notes file."), std::string::npos) << subjects;
  EXPECT_FALSE(fs::exists(chat.worktree.path));
  EXPECT_FALSE(branch_in_repo(repo, chat.worktree.branch));
}

TEST(IsolatedMergeBack, AConflictKeepsTheChatInItsWorktreeAndIsNotTriedAgain) {
  GitTestRepo repo;
  TestGui gui;
  AgentPanel panel;
  const IsolatedChat chat = make_isolated_chat(panel, repo, "Rewrote the greeting.");
  put_dispatch_file(chat.worktree.path / "README.md", "hello from the chat\n");
  // Committed after the chat's worktree was branched off, so both sides change the same line and
  // the merge must conflict.
  repo.write("README.md", "hello from main\n");
  repo.commit_all("main moves on");
  // In the background, as most isolated chats are once the operator moved on.
  LiveSession front = new_live_session(2);
  // After the swap `front` holds the isolated chat and the panel shows a fresh one; the chat then
  // goes to the background list as its only entry.
  std::swap(front, panel.session);
  panel.background_sessions.push_back(std::move(front));

  ASSERT_TRUE(drain_hooked_until(panel, gui, repo.path(),
                                 [&] { return !panel.background_sessions[0].merge_pending; }));
  const LiveSession& s = panel.background_sessions[0];
  EXPECT_TRUE(s.isolated);
  ASSERT_TRUE(s.worktree);
  // The chat still owns the worktree that the message names, so the operator can resolve the
  // conflict there and nothing is lost.
  EXPECT_EQ(*s.worktree, chat.worktree);
  EXPECT_EQ(s.transcript.back().role, TurnRole::Error);
  EXPECT_EQ(s.transcript.back().text, "Isolated chat needs a merge resolution in " + repo.path().string() +
                                          ": README.md. Its worktree is kept at " +
                                          chat.worktree.path.string() + ".");
  EXPECT_TRUE(fs::exists(chat.worktree.path / "README.md"));
  // Another attempt would end in another error entry. With the pending flag cleared, the further
  // passes find nothing to merge and the transcript keeps its length.
  const std::size_t entries = s.transcript.size();
  for (int i = 0; i < 5; ++i) {
    AgentDrainHooks hooks;
    add_dispatch_hooks(hooks, gui.gui());
    agent_drain(panel, gui.gui(), repo.path(), hooks);
  }
  EXPECT_EQ(panel.background_sessions[0].transcript.size(), entries);
}

// The commit is git's to refuse (here: no author name); the repository's
// hook is not run by the program's own commit, so it refuses nothing.
TEST(IsolatedMergeBack, AFailingCommitKeepsTheWorktreeAndSaysWhyAndRunsNoHook) {
  GitTestRepo repo;
  const fs::path hook = repo.path() / ".git" / "hooks" / "pre-commit";
  const fs::path ran = repo.path() / ".git" / "hook-ran";
  put_dispatch_file(hook, "#!/bin/sh\ntouch '" + ran.string() + "'\necho no commits today >&2\nexit 1\n");
  fs::permissions(hook, fs::perms::owner_all);
  TestGui gui;
  AgentPanel panel;
  const IsolatedChat chat = make_isolated_chat(panel, repo, "Edited.");
  put_dispatch_file(chat.worktree.path / "README.md", "hello\nedited\n");
  const std::string head = repo.head();
  // Set after the worktree is made and the file written, so the commit is the first step that can
  // fail from it.
  repo.git({"config", "user.name", ""});

  ASSERT_TRUE(drain_hooked_until(panel, gui, repo.path(), [&] { return !panel.session.merge_pending; }));
  const LiveSession& s = panel.session;
  EXPECT_TRUE(s.isolated);
  EXPECT_TRUE(s.worktree);
  const std::string& text = s.transcript.back().text;
  // The reason in the brackets is git's own and is only searched for a phrase; the words around it
  // are the program's and are checked from both ends.
  EXPECT_TRUE(text.starts_with("Couldn't merge this isolated chat (")) << text;
  EXPECT_NE(text.find("empty ident name"), std::string::npos) << text;
  EXPECT_EQ(text.find("no commits today"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(ran));
  EXPECT_TRUE(text.ends_with("). Its committed worktree remains at " + chat.worktree.path.string() + "."));
  EXPECT_EQ(repo.head(), head);
  EXPECT_EQ(testing::file_contents(chat.worktree.path / "README.md"), "hello\nedited\n");
}

TEST(IsolatedMergeBack, AChatThatStoppedWithAnErrorKeepsItsWorktreeToResume) {
  GitTestRepo repo;
  TestGui gui;
  AgentPanel panel;
  const IsolatedChat chat = make_isolated_chat(panel, repo, "partial");
  // An error from the run rules out the merge: the partial work is neither committed nor merged,
  // and the message is there after a single pass.
  panel.session.last_error = "network down";
  AgentDrainHooks hooks;
  add_dispatch_hooks(hooks, gui.gui());
  agent_drain(panel, gui.gui(), repo.path(), hooks);
  // Clearing the flag keeps later passes from repeating the message, while the session holds on to
  // its worktree.
  EXPECT_FALSE(panel.session.merge_pending);
  EXPECT_TRUE(panel.session.worktree);
  EXPECT_EQ(panel.session.transcript.back().text,
            "The isolated chat stopped before it could merge. Its worktree is kept at " +
                chat.worktree.path.string() + " so you can resume it.");
  EXPECT_TRUE(fs::exists(chat.worktree.path));
}

TEST(IsolatedMergeBack, NothingMergesWithoutAWorkspaceAndCampaignMissionsAreLeftToTheConductor) {
  GitTestRepo repo;
  TestGui gui;
  AgentPanel panel;
  make_isolated_chat(panel, repo, "done");
  AgentDrainHooks hooks;
  add_dispatch_hooks(hooks, gui.gui());
  agent_drain(panel, gui.gui(), std::nullopt, hooks);
  // Without a workspace there is nothing to merge into. The flag stays set, so a later pass that
  // has one can still do it.
  EXPECT_TRUE(panel.session.merge_pending);
  // Now the workspace is given and the campaign run is the only reason left for the drain to keep
  // its hands off.
  panel.session.campaign_run = CampaignRunInfo{"cmp", "qst"};
  agent_drain(panel, gui.gui(), repo.path(), hooks);
  EXPECT_TRUE(panel.session.merge_pending);
  // The pending flag alone would not prove this, since it stays set until a merge job's answer is
  // applied. The empty list shows that no job was started.
  EXPECT_TRUE(panel.merging_chats.empty());
}

// ---- the launcher ----------------------------------------------------------------

struct LaunchRecord {
  fs::path working_folder;
  std::string prompt;
  // None when the run was started without a specialist.
  std::optional<std::string> agent;
  PermissionMode mode = PermissionMode::Plan;
};

// Records what would start instead of starting it.
std::shared_ptr<std::vector<LaunchRecord>> record_launches(AgentPanel& panel) {
  // Shared between the test and the callback kept in the panel, so the record stays valid for as
  // long as either of them uses it.
  auto launches = std::make_shared<std::vector<LaunchRecord>>();
  // Ignores the session it is given, so no model is called and no run events follow. What a test
  // sees on the session and the card is the launcher's work alone.
  panel.run_services.launch_override = [launches](LiveSession&, const RouteChoice&, LaunchArgs args,
                                                  const LaunchServices&) {
    launches->push_back({args.working_folder, args.prompt,
                         args.agent ? std::optional<std::string>(args.agent->display_name) : std::nullopt,
                         args.permission_mode});
  };
  return launches;
}

RankingAgent ranking_agent(std::string id, std::string name) {
  RankingAgent a;
  a.agent.id = std::move(id);
  a.agent.display_name = std::move(name);
  return a;
}

TEST(DispatchLauncher, TheSpecialistIsMatchedByIdOrNameIgnoringCase) {
  RankingInputs roster;
  roster.agents = {ranking_agent("scout-1", "Scout"), ranking_agent("eng-7", "Engineer")};
  const struct {
    const char* specialist;
    std::optional<std::string> id;
  } cases[] = {{"engineer", "eng-7"}, {"  ENGINEER ", "eng-7"}, {"SCOUT-1", "scout-1"}, {"Scout", "scout-1"}};
  // For example, "  ENGINEER " is trimmed and lower-cased to "engineer", which equals the
  // lower-cased display name, while "SCOUT-1" matches through the id.
  for (const auto& c : cases) {
    const std::optional<Agent> got = dispatch_agent(roster, c.specialist, "write the docs");
    ASSERT_TRUE(got) << c.specialist;
    EXPECT_EQ(got->id, *c.id) << c.specialist;
  }
  RankingInputs with_unnamed = roster;
  // An empty specialist is compared like any other, so it equals this agent's empty id and picks
  // it before the choice by task is tried.
  with_unnamed.agents.push_back(ranking_agent("", "Unnamed"));
  EXPECT_EQ(dispatch_agent(with_unnamed, "", "task")->display_name, "Unnamed");
  // With an empty roster there is neither a match nor a pick for the task, so the caller has to
  // cope with no agent.
  EXPECT_FALSE(dispatch_agent(RankingInputs{}, "engineer", "task"));
}

TEST(DispatchLauncher, SlotsCountOnlyRunningDispatchConversations) {
  // The effective concurrency depends on the machine, so a setting of two cannot be relied on with
  // a single core. An unknown core count is given as 0 and skips the test too.
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "two worker slots need two cores";
  // Keeps a value from the surrounding environment from overriding the panel's own setting.
  testing::ScopedEnv env("MOSSVANE_MISSION_CONCURRENCY", nullptr);
  const auto background = [](std::optional<std::uint64_t> dispatch, bool running) {
    LiveSession s = new_live_session(2);
    s.dispatch_id = dispatch;
    s.running = running;
    return s;
  };
  // All rows start from two slots. Two running dispatches leave 2 - 2 = 0; an ordinary chat or a
  // finished dispatch beside a running one leaves 1; two ordinary chats leave 2; one running and
  // one still starting leave 2 - 1 - 1 = 0.
  const struct {
    std::vector<std::pair<std::optional<std::uint64_t>, bool>> sessions;
    bool starting;
    std::int64_t slots;
  } cases[] = {
      {{{1, true}, {2, true}}, false, 0},
      {{{1, true}, {std::nullopt, true}}, false, 1},
      {{{1, true}, {2, false}}, false, 1},
      {{{std::nullopt, true}, {std::nullopt, true}}, false, 2},
      {{{1, true}}, true, 0},
  };
  for (const auto& c : cases) {
    AgentPanel panel;
    panel.mission_concurrency = 2;
    for (const auto& [id, running] : c.sessions) panel.background_sessions.push_back(background(id, running));
    // An id that none of the listed conversations has, so the dispatch being started counts in
    // addition to them.
    if (c.starting) panel.dispatch_starting = 99;
    EXPECT_EQ(free_dispatch_slots(panel), c.slots);
  }
}

TEST(DispatchLauncher, NothingStartsWhileTheSlotsAreTaken) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "two worker slots need two cores";
  testing::ScopedEnv env("MOSSVANE_MISSION_CONCURRENCY", nullptr);
  testing::TempDir dir;
  TestGui gui;
  AgentPanel panel;
  panel.mission_concurrency = 2;
  for (std::uint64_t id : {1u, 2u}) {
    LiveSession s = new_live_session(next_conversation_seq(panel));
    s.dispatch_id = id;
    s.running = true;
    panel.background_sessions.push_back(std::move(s));
  }
  const std::uint64_t card = add_dispatch_card(panel, "Engineer", "t", "task");
  // No drain is needed: a dispatch that is taken up is marked as starting before this call
  // returns.
  launch_dispatch_queue(panel, gui.gui(), dir.path(), "m");
  // With no slot free the dispatch is not even taken off the queue, so it keeps its place and its
  // card still shows it as queued.
  ASSERT_EQ(panel.dispatch_queue.size(), 1u);
  EXPECT_FALSE(panel.dispatch_starting);
  EXPECT_TRUE(find_dispatch_card(panel, card)->queued);
}

// The launcher's worktree fails (the workspace is no git repository):
// with other work running the dispatch waits at the front; idle, it runs
// in place.
TEST(DispatchLauncher, AWorktreeFailureWaitsWhileOtherWorkRunsAndRunsInPlaceWhenIdle) {
  testing::TempDir dir;
  const struct { bool other_work; } cases[] = {{true}, {false}};
  for (const auto& c : cases) {
    TestGui gui;
    AgentPanel panel;
    auto launches = record_launches(panel);
    ASSERT_TRUE(testing::keep_roster_copy(panel, gui, dir.path()));
    // The foreground chat takes no dispatch slot, but it works in the same folder, which is what
    // makes running in place unsuitable.
    panel.session.running = c.other_work;
    // Two dispatches, so that the test sees both that one is started at a time and that the order
    // survives a failed start.
    const std::uint64_t first = add_dispatch_card(panel, "Engineer", "first", "first task");
    const std::uint64_t second = add_dispatch_card(panel, "Engineer", "second", "second task");
    launch_dispatch_queue(panel, gui.gui(), dir.path(), "m");
    ASSERT_TRUE(panel.dispatch_starting);
    EXPECT_EQ(find_dispatch_card(panel, first)->activity, "starting\xE2\x80\xA6");
    // The drain that applies the worktree job's answer clears this mark, whether the dispatch then
    // runs or goes back to waiting.
    ASSERT_TRUE(testing::drain_until(panel, gui, dir.path(), [&] { return !panel.dispatch_starting; }));
    const DispatchCard& card = *find_dispatch_card(panel, first);
    ASSERT_TRUE(card.activity);
    const DispatchCard& next = *find_dispatch_card(panel, second);
    EXPECT_TRUE(next.queued);
    EXPECT_FALSE(next.activity);
    if (c.other_work) {
      EXPECT_TRUE(card.queued);
      EXPECT_FALSE(card.running);
      EXPECT_TRUE(card.activity->starts_with("waiting for idle tree (")) << *card.activity;
      // The first dispatch is back at the front rather than behind the second, so waiting costs it
      // no turn.
      ASSERT_EQ(panel.dispatch_queue.size(), 2u);
      EXPECT_EQ(panel.dispatch_queue[0].card_id, first);
      EXPECT_EQ(panel.dispatch_queue[1].card_id, second);
      EXPECT_TRUE(panel.background_sessions.empty());
      EXPECT_TRUE(launches->empty());
    } else {
      EXPECT_TRUE(card.running);
      EXPECT_TRUE(card.activity->starts_with("no worktree (")) << *card.activity;
      EXPECT_TRUE(card.activity->ends_with(") \xE2\x80\x94 running in place\xE2\x80\xA6")) << *card.activity;
      ASSERT_EQ(panel.background_sessions.size(), 1u);
      EXPECT_EQ(panel.background_sessions[0].dispatch_id, first);
      EXPECT_FALSE(panel.background_sessions[0].worktree);
      ASSERT_EQ(launches->size(), 1u);
      // Without a worktree the run gets the workspace folder itself, which is acceptable only
      // because nothing else is working there.
      EXPECT_EQ((*launches)[0].working_folder, dir.path());
      EXPECT_EQ((*launches)[0].prompt, "first task");
      EXPECT_EQ((*launches)[0].mode, PermissionMode::AcceptEdits);
      // The launcher was called once and starts one dispatch at a time, so the second is still
      // waiting for a later call.
      ASSERT_EQ(panel.dispatch_queue.size(), 1u);
      EXPECT_EQ(panel.dispatch_queue[0].card_id, second);
    }
  }
}

TEST(DispatchLauncher, ADispatchGetsItsOwnWorktreeNamedAfterIt) {
  GitTestRepo repo;
  TestGui gui;
  AgentPanel panel;
  auto launches = record_launches(panel);
  ASSERT_TRUE(testing::keep_roster_copy(panel, gui, repo.path()));
  // No roster agent is expected to match this name. The dispatch is started all the same, with the
  // choice left to the task.
  const std::uint64_t id = add_dispatch_card(panel, "nobody-by-that-name", "t", "tidy the docs");
  launch_dispatch_queue(panel, gui.gui(), repo.path(), "m");
  ASSERT_TRUE(testing::drain_until(panel, gui, repo.path(), [&] { return !panel.dispatch_starting; }));
  ASSERT_EQ(panel.background_sessions.size(), 1u);
  const LiveSession& s = panel.background_sessions[0];
  ASSERT_TRUE(s.worktree);
  // The branch carries a prefix that the folder lacks: id 3 would give the branch
  // "mossvane/dispatch-3" in a folder called "dispatch-3".
  EXPECT_EQ(s.worktree->branch, "mossvane/dispatch-" + std::to_string(id));
  EXPECT_EQ(s.worktree->path.filename(), "dispatch-" + std::to_string(id));
  // The repository's file is there, so the folder is a real checkout and not just an empty
  // directory.
  EXPECT_TRUE(fs::exists(s.worktree->path / "README.md"));
  ASSERT_EQ(launches->size(), 1u);
  EXPECT_EQ((*launches)[0].working_folder, s.worktree->path);
  EXPECT_TRUE(panel.session.transcript.front().dispatch_card->running);
  EXPECT_EQ(panel.session.transcript.front().dispatch_card->activity, "starting\xE2\x80\xA6");
}

// ---- Run isolated --------------------------------------------------------------------

TEST(RunIsolated, MovesANewChatIntoItsOwnWorktreeOnce) {
  GitTestRepo repo;
  TestGui gui;
  AgentPanel panel;
  panel.session = new_live_session(1);
  // Read before the request, as the worktree is named after it.
  const std::string key = panel.session.mission_session_id;
  run_chat_isolated(panel, gui.gui(), repo.path());
  // A second request while the first is on its way.
  run_chat_isolated(panel, gui.gui(), repo.path());
  // The chat is listed here from the request until the job's answer is applied, which is also how
  // the second request is recognised as too late.
  ASSERT_TRUE(testing::drain_until(panel, gui, repo.path(), [&] { return panel.isolating_chats.empty(); }));
  const LiveSession& s = panel.session;
  ASSERT_TRUE(s.worktree);
  EXPECT_TRUE(s.isolated);
  EXPECT_EQ(s.worktree->branch, "mossvane/chat-" + key);
  EXPECT_EQ(s.work_root, s.worktree->path);
  EXPECT_FALSE(s.first_edit_reviewed) << "the operator's first-edit review stays as in any chat";
  // The refusal of the second request comes first, since it is written at once; the confirmation
  // of the first has to wait for its worktree job.
  ASSERT_EQ(s.transcript.size(), 2u);
  EXPECT_EQ(s.transcript[0].text, "This chat has already started; create a new chat to change its checkout.");
  EXPECT_EQ(
      s.transcript[1].text,
      "This chat will run in an isolated worktree. Finished edits are committed and merged back into the "
      "primary checkout.");
  // Once isolated, asking again only says so.
  run_chat_isolated(panel, gui.gui(), repo.path());
  EXPECT_EQ(panel.session.transcript.back().role, TurnRole::Error);
  EXPECT_EQ(panel.session.transcript.back().text,
            "This chat has already started; create a new chat to change its checkout.");
  // Later runs ask this function for their folder, so it must give the worktree even though the
  // workspace root is passed in.
  EXPECT_EQ(conversation_folder(panel.session, repo.path()), s.worktree->path);
}

TEST(RunIsolated, ARunningChatOrNoWorkspaceChangesNothing) {
  testing::TempDir dir;
  TestGui gui;
  AgentPanel panel;
  panel.session = new_live_session(1);
  run_chat_isolated(panel, gui.gui(), std::nullopt);
  // Without a workspace the request is dropped silently, whereas a chat that is already running
  // gets an explanation below.
  EXPECT_TRUE(panel.session.transcript.empty());
  EXPECT_TRUE(panel.isolating_chats.empty());
  panel.session.running = true;
  run_chat_isolated(panel, gui.gui(), dir.path());
  ASSERT_EQ(panel.session.transcript.size(), 1u);
  EXPECT_EQ(panel.session.transcript[0].text,
            "This chat has already started; create a new chat to change its checkout.");
  EXPECT_TRUE(panel.isolating_chats.empty());
}

TEST(RunIsolated, AWorktreeErrorIsShownAndTheChatStaysOnThePrimaryCheckout) {
  testing::TempDir dir;  // no git repository
  TestGui gui;
  AgentPanel panel;
  panel.session = new_live_session(1);
  run_chat_isolated(panel, gui.gui(), dir.path());
  ASSERT_TRUE(testing::drain_until(panel, gui, dir.path(), [&] { return panel.isolating_chats.empty(); }));
  EXPECT_FALSE(panel.session.isolated);
  EXPECT_FALSE(panel.session.worktree);
  // Just the error and no confirmation. Its wording comes from the failed worktree step, so only
  // its presence is checked.
  ASSERT_EQ(panel.session.transcript.size(), 1u);
  EXPECT_EQ(panel.session.transcript[0].role, TurnRole::Error);
  EXPECT_FALSE(panel.session.transcript[0].text.empty());
}

// An isolated chat's run edits in its worktree and, once it ends, the
// edit is merged into the workspace.
TEST(RunIsolated, AnIsolatedChatsEditReachesThePrimaryCheckoutAfterItsRun) {
  testing::ScriptedModelServer server;
  server.set_models({"scripted-model"});
  // The path is relative, so the folder handed to the run decides which README.md is edited: the
  // one in the worktree, not the one in the workspace.
  server.push(
      ChatStream()
          .tool_call(
              0, "call_edit", "Edit",
              R"({"file_path":"README.md","old_string":"hello\n","new_string":"hello\nfrom the chat\n"})")
          .finish("tool_calls")
          .done());
  // More replies than one run should need, because the number of requests after the edit is not
  // fixed by this test.
  for (int i = 0; i < 6; ++i) server.push(ChatStream().text("Added the chat's line.").finish("stop").done());
  GitTestRepo repo;
  TestGui gui;
  AgentPanel panel;
  testing::route_panel_to(panel, server, gui);
  panel.session = new_live_session(1);
  run_chat_isolated(panel, gui.gui(), repo.path());
  // The chat must be isolated before its run starts, since a chat that has started can no longer
  // change its checkout.
  ASSERT_TRUE(testing::drain_until(panel, gui, repo.path(), [&] { return panel.session.isolated; }));
  // Copied now, because the merge clears the session's worktree and the path is checked once more
  // at the end.
  const fs::path worktree = panel.session.worktree->path;
  launch_panel_run(panel, repo.path(), conversation_folder(panel.session, repo.path()), "add a line",
                   "add a line", "scripted-model", PermissionMode::AcceptEdits, {}, {}, {}, std::nullopt);
  // Here the launch itself asks for the merge-back, where the tests above set the flag by hand.
  ASSERT_TRUE(panel.session.merge_pending);
  // The first edit waits for the operator's review, as in any chat.
  bool asked = false;
  ASSERT_TRUE(drain_hooked_until(panel, gui, repo.path(), [&] {
    // The answer is given inside the condition because it is the only code that runs between the
    // passes; the run would otherwise wait for it until the time limit.
    if (panel.session.pending_ask) {
      asked = true;
      EXPECT_EQ(repo.read("README.md"), "hello\n") << "nothing is applied before the answer";
      (void)apply_ask_user_output(panel.session, AskUserOutput{std::string("Apply edit"), false});
    }
    return !panel.session.isolated;
  })) << (panel.session.transcript.empty() ? "" : panel.session.transcript.back().text);
  EXPECT_TRUE(asked);
  EXPECT_EQ(repo.read("README.md"), "hello\nfrom the chat\n");
  EXPECT_EQ(panel.session.transcript.back().text,
            "Isolated chat merged its finished work into the primary checkout.");
  EXPECT_FALSE(fs::exists(worktree));
}

// ---- end to end ---------------------------------------------------------------------

// A run's Dispatch event becomes a card, the specialist runs against the
// scripted model server in a worktree of its own and edits there, and its
// answer lands on the card with the edit merged into the workspace.
TEST(DispatchEndToEnd, ADispatchEventRunsASpecialistInItsWorktreeAndMergesItsEdit) {
  testing::ScopedEnv env("MOSSVANE_MISSION_CONCURRENCY", nullptr);
  testing::ScriptedModelServer server;
  server.set_models({"scripted-model"});
  server.push(
      ChatStream()
          .tool_call(
              0, "call_edit", "Edit",
              R"({"file_path":"README.md","old_string":"hello\n","new_string":"hello\nfrom the engineer\n"})")
          .finish("tool_calls")
          .done());
  // The run may ask again for a closing word after an edit.
  for (int i = 0; i < 6; ++i)
    server.push(ChatStream().text("Added the line to the README.").finish("stop").done());
  GitTestRepo repo;
  TestGui gui;
  AgentPanel panel;
  testing::route_panel_to(panel, server, gui);
  panel.session = new_live_session(1);
  // Gives the test the sending end of the foreground run's events, so it can act as a run that
  // asks for a dispatch without scripting one.
  auto events = testing::attach_events(panel.session);
  ASSERT_TRUE(events.send(re::Dispatch{"Engineer", "add a line to README"}));

  AgentUiInputs inputs;
  inputs.root = repo.path();
  // The queued dispatch is launched with this model, which is the one the scripted server offers.
  inputs.model_text = "scripted-model";
  AgentUiPasses passes;
  // Whole interface passes are run below instead of drains alone, so the queue is launched without
  // the test calling the launcher.
  add_dispatch_hooks(passes.drain, gui.gui());
  std::optional<std::uint64_t> id;
  // Remembered across passes, along with the worktree's path, because the conversation leaves the
  // background list when it completes.
  bool saw_running = false;
  std::optional<fs::path> worktree;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool asked = false;
  while (std::chrono::steady_clock::now() < deadline) {
    (void)agent_ui(panel, gui.gui(), inputs, passes);
    // The operator answers the dispatch's first-edit review on its card.
    for (LiveSession& s : panel.background_sessions) {
      if (s.dispatch_id && s.pending_ask) {
        asked = true;
        (void)apply_ask_user_output(s, AskUserOutput{std::string("Apply edit"), false});
      }
    }
    // The id is not known in advance: it exists only once a pass has turned the event into a card.
    if (!id && !panel.session.transcript.empty() && panel.session.transcript[0].dispatch_card)
      id = panel.session.transcript[0].dispatch_card->id;
    for (const LiveSession& s : panel.background_sessions) {
      if (s.dispatch_id && s.running && s.worktree) {
        saw_running = true;
        worktree = s.worktree->path;
      }
    }
    // Having seen it run is part of the condition, because a card that is still queued has no
    // activity and is not running either, and would pass for settled.
    if (id && saw_running && dispatch_settled(panel, *id)) break;
    gui.clock.advance(0.016);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Checked one after the other, so that after a timeout the first failure tells how far the
  // dispatch got: no card, no run, or no settlement.
  ASSERT_TRUE(id);
  ASSERT_TRUE(saw_running);
  ASSERT_TRUE(dispatch_settled(panel, *id)) << find_dispatch_card(panel, *id)->activity.value_or("");
  const DispatchCard& card = *find_dispatch_card(panel, *id);
  EXPECT_TRUE(card.synthesis.starts_with("Added the line to the README.")) << card.synthesis;
  EXPECT_EQ(card.files, 1u);
  EXPECT_TRUE(asked) << "the first edit was put to the operator";
  // The merge commit in the workspace is not counted, only what the dispatch committed on its own
  // branch.
  EXPECT_EQ(card.commits, 1u) << "the dispatch's own commit, shown on its card";
  EXPECT_EQ(repo.read("README.md"), "hello\nfrom the engineer\n");
  EXPECT_NE(repo.git({"log", "--format=%s", "-1"}).find("dispatch: merge #" + std::to_string(*id)),
            std::string::npos);
  ASSERT_TRUE(worktree);
  EXPECT_EQ(worktree->filename(), "dispatch-" + std::to_string(*id));
  // The path was noted while the specialist was running, so this shows that a folder which was
  // really in use has been removed.
  EXPECT_FALSE(fs::exists(*worktree));
  EXPECT_TRUE(panel.background_sessions.empty());
}

}  // namespace
}  // namespace mossvane
