// GCC 12 reports a false maybe-uninitialized inside the JSON library when
// these tests copy message lists; the library code is not ours to change.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "agent_panel/run_events.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "agent_panel/conversations.hpp"
#include "agent_panel/panel_jobs.hpp"
#include "agent_panel/panel_test_support.hpp"
#include "agent_panel/transcript/activity_text.hpp"
#include "base/base64.hpp"
#include "base/perf.hpp"
#include "base/utf8.hpp"
#include "eventually.hpp"
#include "git_repo.hpp"
#include "memory/store.hpp"
#include "remote/unsent_prompt.hpp"
#include "sessions/evicted_log.hpp"
#include "sessions/run_perf.hpp"
#include "sessions/run_telemetry.hpp"
#include "temp_dir.hpp"
#include "tools/app/gui_control.hpp"
#include "tools/edit/checkpoints.hpp"
#include "widgets/transcript_rules.hpp"

namespace mossvane {
namespace {

namespace re = remote_event;
namespace am = api_message;
using testing::TestGui;

// A panel whose foreground conversation reads a channel the test feeds.
class Events : public ::testing::Test {
 protected:
  // The session is opened before its channel is attached, and that first attach puts its sender at
  // index 0, the default of `send`. A test that puts another session in the slot has to clear
  // `senders` and attach again, or its events would go to the old channel.
  Events() {
    panel.session = new_live_session(1);
    panel.session.foreground->store(true);
    attach(panel.session);
  }
  // Senders are kept in attach order, so the index given to `send` is the number of attaches made
  // before that session's own. They also stay alive as long as the fixture, which keeps the
  // sending end open between two calls of `apply`.
  void attach(LiveSession& s) { senders.push_back(testing::attach_events(s)); }
  // A fatal assertion leaves just this helper: the test that called it is marked as failed but
  // goes on with its next line. The event is moved into the channel and has no effect on the panel
  // until `apply` drains it.
  void send(RemoteEvent e, std::size_t which = 0) { ASSERT_TRUE(senders[which].send(std::move(e))); }
  // One call stands for one frame. It is bounded by the 128 events and 2 ms of the drain, so a
  // test that sends more than that calls it again, and events sent between two calls land in
  // different batches and are not merged beforehand.
  void apply(bool foreground = true) { apply_run_event(panel, gui.gui(), root, foreground); }
  // Frames until the run end's job has come back and been applied.
  void settle() {
    // The run end leaves a ticket in the session while its job is under way, and applying the
    // result removes it, so an empty list means the file work is done and visible. It looks at the
    // session in the slot alone: work of background conversations is not waited for.
    ASSERT_TRUE(
        testing::drain_until(panel, gui, root, [&] { return panel.session.run_end_tickets.empty(); }));
  }

  // Members are destroyed in reverse order, so the senders go before the panel whose session holds
  // the receiving end of their channels.
  AgentPanel panel;
  TestGui gui;
  std::vector<Sender<RemoteEvent>> senders;
  // Empty unless a test sets it. The run end's telemetry, memories and checkpoints are found
  // through the session's own roots instead, which is why most tests below can leave this alone;
  // the performance record is the one that needs it.
  std::optional<std::filesystem::path> root;
};

// A chat's own worktree is pruned at its run end by a job: the prune waits
// on git, which the frame's drain never does.
TEST_F(Events, RunEndPrunesAChatWorktreeOffTheFrame) {
  testing::GitTestRepo repo;
  testing::TempDir elsewhere;
  const std::filesystem::path tree = elsewhere.path() / "chat-tree";
  repo.git({"worktree", "add", "-b", "chat", tree.string()});
  // Deleting the folder behind git's back leaves git's own record of the worktree standing. That
  // stale record is what a prune removes, so the test needs the folder gone and the record
  // present.
  std::filesystem::remove_all(tree);
  // Checked before the run ends, since otherwise the entry's absence at the end would prove
  // nothing about the prune.
  ASSERT_NE(repo.git({"worktree", "list", "--porcelain"}).find("chat-tree"), std::string::npos);
  panel.session.running = true;
  panel.session.worktree = ConversationWorktree{tree, "chat"};
  panel.session.worktree_repo = repo.path();
  send(re::End{"EndTurn"});
  apply();
  // The session lets go of its worktree within the call to `apply`, while git's record goes later,
  // when the job has run. The two are therefore checked differently: this one at once, the other
  // by polling.
  EXPECT_FALSE(panel.session.worktree.has_value());
  bool pruned = false;
  (void)testing::eventually(
      [&] {
        // Each poll starts a git process and reads the whole list again. The result is kept in
        // `pruned` so that the check after the wait reports the last thing seen, even when the
        // time ran out.
        pruned = repo.git({"worktree", "list", "--porcelain"}).find("chat-tree") == std::string::npos;
        return pruned;
      },
      [] {}, testing::kEventually, std::chrono::milliseconds(50));
  EXPECT_TRUE(pruned);
}

TEST_F(Events, FragmentsMergeWithinABatchAndTheBatchIsBounded) {
  // Digits in a repeating order make a lost, doubled or swapped fragment show up in the joined
  // text. Each event is one character long, so the text length equals the number of events
  // applied: 128 after the first call, 256 after the second and 300 after the third, which takes
  // the last 44.
  for (int i = 0; i < 300; ++i) send(re::Text{std::to_string(i % 10)});
  apply();
  ASSERT_EQ(panel.session.transcript.size(), 1u);
  EXPECT_EQ(panel.session.transcript[0].text.size(), 128u);
  // The index of the answer still being written outlives the batch. The next call uses it to
  // append to item 0; without it the second batch would open a second answer and the transcript
  // would not stay at one item.
  EXPECT_EQ(panel.session.streaming_item, 0u);
  apply();
  apply();
  ASSERT_EQ(panel.session.transcript.size(), 1u);
  std::string expected;
  for (int i = 0; i < 300; ++i) expected += std::to_string(i % 10);
  EXPECT_EQ(panel.session.transcript[0].text, expected);
  EXPECT_TRUE(panel.session.dirty);
}

TEST_F(Events, TheTimeBudgetEndsABatchEarly) {
  // Three steps make 2.1 ms, which is past the 2 ms budget, so a handful of clock readings ends
  // the batch. How many events fit depends on how often the drain reads the clock, so the checks
  // give a range: at least one event gets through, which guarantees progress, and not all ten do.
  gui.stopwatch.step_ns = 700'000;  // every reading moves 0.7 ms
  for (int i = 0; i < 10; ++i) send(re::Text{"x"});
  apply();
  ASSERT_EQ(panel.session.transcript.size(), 1u);
  EXPECT_LT(panel.session.transcript[0].text.size(), 10u);
  EXPECT_GE(panel.session.transcript[0].text.size(), 1u);
}

// A tool item's activity kind is worked out when the call starts and kept
// on the item, so the frames that group it never read its arguments again.
TEST_F(Events, ToolItemsKeepTheirActivityKindFromTheStart) {
  send(re::ToolStart{"c1", "Bash", "Bash ls", std::string(R"({"command":"ls -la | wc -l"})")});
  send(re::ToolStart{"c2", "Bash", "Bash rm", std::string(R"({"command":"rm -rf build"})")});
  // Without arguments there is no command to read, so the kind has to come from the call's other
  // texts. It still comes out as a search, as `ls -la | wc -l` does, while `rm -rf build` counts
  // as a command.
  send(re::ToolStart{"c3", "Bash", "Bash git log", std::nullopt});
  send(re::ToolStart{"c4", "Edit", "Edit a.cpp", std::string(R"({"file_path":"a.cpp"})")});
  apply();
  const std::vector<TranscriptItem>& items = panel.session.transcript;
  ASSERT_EQ(items.size(), 4u);
  const std::vector<ActivityKind> want = {ActivityKind::Search, ActivityKind::Command, ActivityKind::Search,
                                          ActivityKind::Modify};
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The stored kind is compared with the expected one and, on the next line, so is the kind
    // computed afresh from the item's title. Both have to agree, or an item would be grouped
    // differently depending on which of the two a caller used.
    EXPECT_EQ(items[i].tool_activity.value, std::optional<ActivityKind>(want[i])) << i;
    EXPECT_EQ(tool_activity_kind(tool_title(items[i])), want[i]) << i;
  }
}

// What an edit changed is worked out when the call ends and kept on the
// item: the tallies drawn every frame read that, never the arguments.
TEST_F(Events, ToolItemsKeepWhatTheirEditChangedFromTheirEnd) {
  struct Case {
    std::string name;
    std::string args;
    std::string result;
    bool ok;
    std::optional<EditTallyEntry> edit;
  };
  // The numbers come from different places. The first edit takes 4 and 1 from the `+4 -1` in its
  // result; the write has no such counts, so its 2 added lines are those of `content`; the third
  // counts the diff lines of its result, two `+` and one `-`. A failed edit and a read leave no
  // entry, even though the read's result begins with a plus sign.
  const std::vector<Case> cases = {
      {"Edit", R"({"file_path":"a.cpp"})", "Edited a.cpp (+4 -1, 10 -> 20 bytes)", true, {{"a.cpp", 4, 1}}},
      {"Write", R"({"path":"b.txt","content":"x\ny\n"})", "Wrote 4 bytes to b.txt.", true, {{"b.txt", 2, 0}}},
      {"MultiEdit", R"({"file_path":"c.cpp"})", "- gone\n+ new\n+ newer", true, {{"c.cpp", 2, 1}}},
      {"Edit", R"({"file_path":"d.cpp"})", "[error] old_string not found", false, std::nullopt},
      {"Read", R"({"file_path":"e.cpp"})", "+ not an edit", true, std::nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    send(re::ToolStart{"c" + std::to_string(i), cases[i].name, cases[i].name, cases[i].args});
  apply();
  ASSERT_EQ(panel.session.transcript.size(), cases.size());
  // Running calls changed nothing yet.
  for (const TranscriptItem& item : panel.session.transcript) {
    // Two optionals are nested here. The outer one says that the question was worked out for this
    // item, the inner one whether an edit changed something. A running call has the outer set and
    // the inner empty, so a reader can tell "no change" from "not yet looked at".
    ASSERT_TRUE(item.tool_edit.value.has_value());
    EXPECT_FALSE(item.tool_edit.value->has_value());
  }
  for (std::size_t i = 0; i < cases.size(); ++i)
    send(re::ToolDone{"c" + std::to_string(i), cases[i].ok, cases[i].result});
  apply();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const TranscriptItem& item = panel.session.transcript[i];
    ASSERT_TRUE(item.tool_edit.value.has_value()) << i;
    EXPECT_EQ(*item.tool_edit.value, cases[i].edit) << i;
  }
}

// A note the operator's action adds while a reply streams (a prompt
// queued) stays after the reply, which goes on in one piece; a notice of
// the run itself still ends the reply.
TEST_F(Events, OperatorNotesDuringAReplyStayAfterIt) {
  send(re::Text{"Hello "});
  apply();
  // The note becomes item 1, behind the streaming answer at item 0. Since the session still points
  // at item 0, "world" is appended there and not to a new answer below the note.
  push_system_note(panel, "queued item #1 (runs after the current mission): next");
  send(re::Text{"world"});
  apply();
  ASSERT_EQ(panel.session.transcript.size(), 2u);
  EXPECT_EQ(panel.session.transcript[0].text, "Hello world");
  EXPECT_EQ(panel.session.transcript[1].role, TurnRole::Note);
  // Unlike the operator's note, a notice that comes through the run's own channel closes the
  // answer. It becomes item 2 and the words after it open item 3, so the transcript shows what the
  // run said before and after the notice in the order it happened.
  send(re::Notice{"Diagnostics found problems"});
  send(re::Text{"Fixing."});
  apply();
  ASSERT_EQ(panel.session.transcript.size(), 4u);
  EXPECT_EQ(panel.session.transcript[3].text, "Fixing.");
}

// The run opens the answer's item before its start notes; the first words
// fill it rather than opening a second answer.
TEST_F(Events, TheFirstWordsFillTheAnswerOpenedBeforeTheStartNotes) {
  TranscriptItem prompt;
  prompt.role = TurnRole::User;
  prompt.text = "hello";
  panel.session.transcript.push_back(prompt);
  TranscriptItem placeholder;
  placeholder.role = TurnRole::Assistant;
  // An assistant item with no text is the mark of an answer that has been opened but not begun.
  // The start note pushed next lies behind it, so filling it means looking past the newest item.
  panel.session.transcript.push_back(placeholder);
  push_system_note(panel, "No SessionStart hooks configured.");
  send(re::Text{"Hi "});
  send(re::Text{"there"});
  apply();
  ASSERT_EQ(panel.session.transcript.size(), 3u);
  EXPECT_EQ(panel.session.transcript[1].text, "Hi there");
  EXPECT_EQ(panel.session.transcript[2].role, TurnRole::Note);
  // Once the placeholder is filled it is the streaming item like any other, at index 1, so further
  // fragments go there although a note is the last item.
  EXPECT_EQ(panel.session.streaming_item, 1u);
  // An answer with words is never refilled: later words after a tool call
  // start an answer of their own.
  send(re::Notice{"Diagnostics found problems"});
  send(re::Text{"Next."});
  apply();
  // The three items from before plus the notice and the new answer. Had the words gone back into
  // item 1, the count would be four and the reply would read as if the notice had come after all
  // of it.
  ASSERT_EQ(panel.session.transcript.size(), 5u);
  EXPECT_EQ(panel.session.transcript[4].text, "Next.");
}

TEST_F(Events, OnlyNeighboursMergeAndBackgroundCountsUnseenEntries) {
  // The trace mode and the counters belong to the process and not to the panel, so the test clears
  // the counters before it counts and sets the mode back on its last line, for the tests that run
  // after it.
  set_perf_trace_mode(PerfTraceMode::Always);
  clear_perf_counters();
  send(re::Text{"a"});
  send(re::Reasoning{"r"});
  send(re::Text{"b"});
  apply();
  // The reasoning fragment lies between the two text fragments, so they are not neighbours and
  // stay two answers. Merging across it would put "b" ahead of the thought that led to it.
  ASSERT_EQ(panel.session.transcript.size(), 3u);
  EXPECT_EQ(panel.session.transcript[0].role, TurnRole::Assistant);
  EXPECT_EQ(panel.session.transcript[1].role, TurnRole::Reasoning);
  EXPECT_EQ(panel.session.transcript[2].role, TurnRole::Assistant);
  EXPECT_EQ(panel.session.unseen_events, 0u);

  // The fragments go on with the reply already shown; only the tool call is
  // a new message.
  for (int i = 0; i < 5; ++i) send(re::Text{"t"});
  send(re::ToolStart{"c1", "Bash", "ls", std::nullopt});
  apply(false);
  EXPECT_EQ(panel.session.unseen_events, 1u);
  // The first batch merged nothing, its three fragments being of alternating kinds. In the second,
  // five text fragments became one, which is four merges. The drain counter stands at two for the
  // two calls of `apply` up to here.
  EXPECT_EQ(perf_counter_value("agent_coalesced"), 4u);
  EXPECT_EQ(perf_counter_value("agent_drain"), 2u);

  // The count starts one below the largest 32-bit value, and the notice and the new answer would
  // add two. Plain addition would wrap round to 0 and show a chat with unread messages as read, so
  // the sum stops at the maximum.
  panel.session.unseen_events = 0xFFFFFFFFu - 1;
  send(re::Notice{"n1"});
  send(re::Text{"x"});
  apply(false);
  EXPECT_EQ(panel.session.unseen_events, 0xFFFFFFFFu);
  set_perf_trace_mode(PerfTraceMode::PanelSwitch);
}

// A chat behind counts the messages it gains, however many fragments and
// frames they arrive in: one streamed reply is one unread message.
TEST_F(Events, ABackgroundChatCountsMessagesNotFragments) {
  using Batch = std::vector<RemoteEvent>;
  const auto text = [](const char* t) { return RemoteEvent(re::Text{t}); };
  std::vector<Batch> one_reply_in_many_frames;
  // Thirty batches of one fragment give thirty calls of `apply`. Counting per event or per frame
  // would make 30 here; counting items gives 1, because the later fragments extend an item that
  // was counted when it first got its words.
  for (int i = 0; i < 30; ++i) one_reply_in_many_frames.push_back({text("word ")});
  const struct Case {
    const char* name;
    bool placeholder;  // the run opened an empty answer before its notes
    std::vector<Batch> batches;
    // The total after the last batch, added up over the separate calls. In the tool case it is 3
    // and not 4, because the result is written into the item the call opened instead of adding
    // one.
    std::uint32_t unread;
  } cases[] = {
      {"a reply streamed over thirty frames", false, one_reply_in_many_frames, 1},
      {"the same into the answer the run opened", true, one_reply_in_many_frames, 1},
      {"reasoning, then the reply", false, {{RemoteEvent(re::Reasoning{"think"})}, {text("Answer")}}, 1},
      {"five fragments and a tool call in one frame",
       false,
       {{text("a"), text("b"), text("c"), text("d"), text("e"),
         RemoteEvent(re::ToolStart{"c1", "Bash", "ls", std::nullopt})}},
       2},
      {"a reply, a tool call and its result, a second reply",
       false,
       {{text("Looking")},
        {RemoteEvent(re::ToolStart{"c1", "Read", "a.txt", std::nullopt})},
        {RemoteEvent(re::ToolDone{"c1", true, "text"})},
        {text("Done"), text(" now")}},
       3},
      {"a notice", false, {{RemoteEvent(re::Notice{"Diagnostics found problems"})}}, 1},
      {"token counts only", false, {{RemoteEvent(re::Usage{})}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh session starts with no unread messages and is not marked as the one in front. The
    // old senders have to go too: `send` uses index 0, which would otherwise still feed the
    // previous case's session.
    panel.session = new_live_session(2);
    senders.clear();
    attach(panel.session);
    TranscriptItem prompt;
    prompt.role = TurnRole::User;
    prompt.text = "hello";
    // The prompt is put in the transcript directly and before the first call of `apply`, so it
    // lies ahead of the items that call counts and does not add to the unread number.
    panel.session.transcript.push_back(prompt);
    if (c.placeholder) {
      panel.session.transcript.push_back(TranscriptItem{});
      panel.session.transcript.edit_back().role = TurnRole::Assistant;
      push_system_note(panel, "No SessionStart hooks configured.");
    }
    for (const Batch& batch : c.batches) {
      for (const RemoteEvent& e : batch) send(e);
      // Applied after each batch and not once at the end, since merging within one batch would
      // hide a count that grows with the number of frames.
      apply(false);
    }
    EXPECT_EQ(panel.session.unseen_events, c.unread);
  }
}

TEST_F(Events, FirstOutputToolsProgressAndActivity) {
  gui.clock.set(50.0);
  send(re::ToolStart{"c1", "MemoryRecall", "recall", std::nullopt});
  apply();
  EXPECT_EQ(panel.session.first_output_at, 50.0);
  EXPECT_TRUE(panel.session.output_seen);
  // A memory tool moves the memory time and leaves the general tool time at 0; the `Bash` call
  // further down does the opposite. The two times are separate, so one kind of activity does not
  // show as the other.
  EXPECT_EQ(panel.session.memory_activity_at, 50.0);
  EXPECT_EQ(panel.session.tool_activity_at, 0.0);

  gui.clock.set(51.0);
  send(re::ToolStart{"c2", "Bash", "ls", std::string(R"({"command":"ls"})")});
  for (int i = 1; i <= 9; ++i) send(re::SubProgress{"c2", "line " + std::to_string(i)});
  send(re::SubProgress{"nope", "lost"});
  apply();
  EXPECT_EQ(panel.session.first_output_at, 50.0);  // not moved
  EXPECT_EQ(panel.session.tool_activity_at, 51.0);
  const TranscriptItem& bash = panel.session.transcript.back();
  ASSERT_TRUE(bash.tool.has_value());
  EXPECT_EQ(bash.tool->raw_arguments, std::optional<std::string>(R"({"command":"ls"})"));
  ASSERT_EQ(bash.progress.size(), 8u);
  EXPECT_EQ(bash.progress.front(), "line 2");
  EXPECT_EQ(bash.progress.back(), "line 9");
  // The duration stays empty while the call runs, which is what tells a running call from one that
  // took no measurable time.
  EXPECT_FALSE(bash.tool->ms.has_value());

  gui.clock.set(51.25);
  send(re::ToolDone{"c2", false, "[error] boom"});
  send(re::ToolDone{"missing", true, "x"});
  apply();
  const TranscriptItem& done = panel.session.transcript.back();
  EXPECT_FALSE(done.tool->ok);
  EXPECT_EQ(done.tool->result, "[error] boom");
  // The call started at 51.0 and ended at 51.25 on the test clock, hence 250 ms. The result for
  // the unknown id "missing" that was sent along with it changed nothing.
  EXPECT_EQ(done.tool->ms, 250u);

  send(re::ToolStart{"c3", "Delegate", "scout", std::nullopt});
  send(re::ToolDone{"c3", true, "report"});
  apply();
  // Three seconds after the clock's 51.25. What is stored is the moment the pulse ends, so a frame
  // has only to compare it with the present time and nothing needs to be counted down.
  EXPECT_DOUBLE_EQ(panel.session.delegate_pulse_until, 54.25);
}

TEST_F(Events, UsageCostAndSaturation) {
  panel.session.pricing = ModelPricing{3.0, 15.0};
  // Prices are per million tokens, so a million input tokens at 3.0 cost exactly 3.0. The run's
  // cost and the session's move together here because this is the session's first run.
  send(re::Usage{1'000'000, 0, 1'000'000, std::nullopt, 0, 0});
  apply();
  EXPECT_DOUBLE_EQ(panel.session.run_cost, 3.0);
  EXPECT_DOUBLE_EQ(panel.session.session_cost, 3.0);
  send(re::Usage{0, 0, 0, std::nullopt, 1'000'000, 1'000'000});  // 1.25 × 3 + 0.1 × 3
  apply();
  EXPECT_DOUBLE_EQ(panel.session.run_cost, 3.0 + 3.75 + 0.3);
  EXPECT_EQ(panel.session.session_cache_read, 1'000'000u);

  // With no price known the token counts still grow but the cost stands still: it remains 3.0 +
  // 3.75 + 0.3 = 7.05 after the next usage event.
  panel.session.pricing.reset();
  // Adding the event's total of 1000 would give 4,294,968,000, which is beyond the 32-bit maximum
  // of 4,294,967,295, so the count stops there. Input and output alone, 10 + 5, would not have
  // reached it: the total field is what is added.
  panel.session.session_tokens = 4'294'967'000u;
  send(re::Usage{10, 5, 1000, 2u, 0, 0});
  apply();
  EXPECT_EQ(panel.session.session_tokens, 4'294'967'295u);
  EXPECT_DOUBLE_EQ(panel.session.run_cost, 7.05);
  ASSERT_TRUE(panel.session.last_usage.has_value());
  EXPECT_EQ(panel.session.last_usage->reasoning_tokens, 2u);
}

TEST_F(Events, QuestionsNotesImagesHooksAndRequests) {
  // A phone's answer that arrived first stays in the slot.
  panel.session.operator_channel->open("q1", {"yes", "no"});
  ASSERT_TRUE(panel.session.operator_channel->answer(OperatorAnswer{"q1", "yes", std::nullopt}));
  send(re::AskUser{"q1", "Go on?", {"yes", "no"}, false, 0u});
  apply();
  ASSERT_TRUE(panel.session.pending_ask.has_value());
  // One flag for each option, both unset: the phone's answer lies in the channel and is not copied
  // into the selection shown here.
  EXPECT_EQ(panel.session.pending_ask->selected, (std::vector<bool>{false, false}));
  const auto kept = panel.session.operator_channel->take();
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->text, "yes");
  // A resolution closes the question only if the ids match. A late one for an earlier question
  // would otherwise take away the one the operator is looking at.
  send(re::AskResolved{"other"});
  apply();
  EXPECT_TRUE(panel.session.pending_ask.has_value());
  send(re::AskResolved{"q1"});
  apply();
  EXPECT_FALSE(panel.session.pending_ask.has_value());

  // The part from the dash on is addressed to the model and is cut from the note, which ends after
  // `make`. The dash is written as its UTF-8 bytes in the source.
  send(re::Notice{"[background job 2 finished, exit 0, after 1s] $ make \xE2\x80\x94 collect its output"});
  // The data cannot be decoded as an image and the caption is blank, so the item falls back to the
  // plain text "Screenshot (image)" and the transcript still shows that something was sent.
  send(re::Image{"data:image/png;base64,nope", "  "});
  // A status word outside the known ones maps to `Other` instead of being refused, and the event
  // name is kept as it came.
  send(re::Hook{"PreToolUse", "skipped", "hook said no"});
  // Applying this leaves a request on the panel and a note in the transcript; the workspace is not
  // switched during the drain, which is still working on the session of the present one.
  send(re::OpenWorkspace{"/tmp/other"});
  apply();
  const auto& t = panel.session.transcript;
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].text, "[background job 2 finished, exit 0, after 1s] $ make");
  EXPECT_EQ(t[1].text, "Screenshot (image)");
  EXPECT_EQ(t[2].hook_status, HookStatus::Other);
  EXPECT_EQ(t[2].hook_event, "PreToolUse");
  EXPECT_EQ(t[3].text, "Opening /tmp/other in Mossvane.");
  EXPECT_EQ(panel.open_workspace_request, std::filesystem::path("/tmp/other"));

  // A decodable image keeps its data URL.
  const unsigned char png[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0,    0,    0,    0x0D,
                               0x49, 0x48, 0x44, 0x52, 0,    0,    0,    1,    0,    0,    0,    1,
                               8,    6,    0,    0,    0,    0x1F, 0x15, 0xC4, 0x89, 0,    0,    0,
                               0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0,
                               0x1F, 0,    0x05, 0x00, 0x01, 0xFF, 0x89, 0x99, 0x3D, 0x1D, 0,    0,
                               0,    0,    0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  // The explicit length matters: the PNG holds zero bytes, and a view built from the pointer alone
  // would end at the first of them and encode a truncated image.
  const std::string url = "data:image/png;base64," +
                          base64_encode(std::string_view(reinterpret_cast<const char*>(png), sizeof png));
  send(re::Image{url, "shot"});
  apply();
  ASSERT_EQ(panel.session.transcript.back().images, std::vector<std::string>{url});
  EXPECT_EQ(panel.session.transcript.back().text, "shot");

  // OpenProject with a blank prompt: no origin, nobody waits.
  send(re::AppControl{AppAction(app_action::OpenProject{"/tmp/p", "  "})});
  apply();
  ASSERT_EQ(panel.app_requests.size(), 1u);
  EXPECT_FALSE(panel.app_requests[0].origin.has_value());
  EXPECT_FALSE(panel.session.awaiting_cross_project);
  // The origin's root is taken from the conversation's own `session_root`, because delivery later
  // finds the conversation by that root together with its key.
  panel.session.session_root = "/tmp/home";
  send(re::AppControl{AppAction(app_action::OpenProject{"/tmp/p", "fix it there"})});
  apply();
  ASSERT_EQ(panel.app_requests.size(), 2u);
  ASSERT_TRUE(panel.app_requests[1].origin.has_value());
  EXPECT_EQ(panel.app_requests[1].origin->root, std::filesystem::path("/tmp/home"));
  EXPECT_TRUE(panel.session.awaiting_cross_project);
}

TEST_F(Events, HistoryReplacesOnlyTheRunsWindow) {
  for (int i = 0; i < 70; ++i) panel.session.api_messages.push_back(am::User{"m" + std::to_string(i)});
  // The prefix is the number of leading messages the run did not get to see. Applying the history
  // keeps those ten and replaces what follows with the window of 60 messages plus the answer: 10 +
  // 61 = 71. Replacing the whole list would lose m0 to m9.
  panel.session.history_prefix = 10;  // the run was given messages 10..69
  std::vector<ApiMessage> window(panel.session.api_messages.begin() + 10, panel.session.api_messages.end());
  const ApiMessage answer = am::Assistant{"answer", {}};
  window.insert(window.end(), answer);
  send(re::History{window});
  apply();
  ASSERT_EQ(panel.session.api_messages.size(), 71u);
  EXPECT_EQ(panel.session.api_messages.front(), ApiMessage(am::User{"m0"}));
  EXPECT_EQ(panel.session.api_messages.back(), answer);
}

// Each change the run's events make clears the revision of what it
// changed: saves that reuse the text of unchanged records write the same
// records as a save made from nothing.
TEST_F(Events, SavesAfterRunEventsWriteWhatAFullSaveWrites) {
  testing::TempDir ws;
  const auto records_of = [](const std::filesystem::path& root, const std::string& id) {
    std::ifstream in(session_file_path(root, id).value(), std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    // What precedes the turns is left out of the comparison, which is about the records. A file
    // without that key makes `find` return npos and `substr` throw, so a malformed save fails the
    // test instead of comparing two empty strings.
    return text.substr(text.find("\n  \"turns\""));
  };
  const auto check = [&](const char* step) {
    SCOPED_TRACE(step);
    ASSERT_TRUE(save_conversation(panel.session, ws.path()));
    SessionChat plain = session_chat_of(panel.session);
    // These four resets take away what a save could use to recognise unchanged records. With them
    // gone and an empty folder as the target, the second save has to write each record anew, which
    // makes it the yardstick for the first.
    plain.memory.reset();
    plain.turn_revisions.clear();
    plain.message_revisions.clear();
    plain.saved_fingerprint.reset();
    testing::TempDir elsewhere;
    ASSERT_TRUE(save_chat_session(elsewhere.path(), plain));
    const std::string id = *panel.session.session_id;
    EXPECT_EQ(records_of(ws.path(), id), records_of(elsewhere.path(), id));
  };
  add_notice(panel.session, "start");
  for (int i = 0; i < 4; ++i) panel.session.api_messages.push_back(am::User{"m" + std::to_string(i)});
  send(re::ToolStart{"c1", "Read", "a.txt", std::nullopt});
  send(re::Text{"hello"});
  apply();
  check("first save");
  send(re::Text{" world"});
  // Applied on its own so that the words extend an item that has already been saved. Sent along
  // with "hello" they would merge into one fragment, and no record would change between the two
  // saves.
  apply();
  check("the answer grew");
  send(re::ToolStart{"c2", "Read", "b.txt", std::nullopt});
  send(re::ToolDone{"c1", true, "aaaa"});  // not the newest item
  apply();
  check("an earlier tool call ended");
  // Messages m2 and m3 are replaced by m2 and an answer, so there are four before and after. A
  // save that judged by the number of messages would keep m3's old text; clearing the revisions of
  // the replaced part is what prevents this.
  panel.session.history_prefix = 2;
  send(re::History{{am::User{"m2"}, am::Assistant{"same count", {}}}});
  apply();
  check("the run's window replaced");
  send(re::Reasoning{"think"});
  apply();
  // The two halves go through separate calls for the same reason: the second has to grow an item
  // that already exists, and that change has to clear the item's revision.
  send(re::Reasoning{"ing"});
  apply();
  check("the reasoning grew");
}

TEST(ReviewFindings, TheNewestAnswersBlock) {
  // Builds a transcript of assistant items alone, in the order given, so the last string is the
  // newest answer.
  auto transcript_with = [](std::vector<std::string> answers) {
    std::vector<TranscriptItem> t;
    for (auto& a : answers) {
      TranscriptItem item;
      item.role = TurnRole::Assistant;
      item.text = std::move(a);
      t.push_back(std::move(item));
    }
    return t;
  };
  // Entries are judged one at a time, so a bad one drops out without taking the rest along; three
  // remain of the six. The first one's severity loses its spaces, `e.cpp` stays although its line
  // is a string and not a number, and the last is dropped for its blank file name. The fence line
  // ends in a carriage return and a line feed, which the reader has to accept.
  const std::string block =
      "Review done.\n```review-findings\r\n[{\"file\":\"a.cpp\",\"severity\":\" high \",\"title\":\"T\","
      "\"detail\":\"D\",\"line\":12},"
      "{\"file\":\"b.cpp\",\"severity\":\"critical\",\"title\":\"T\",\"detail\":\"D\"},"
      "{\"file\":\"c.cpp\",\"severity\":\"low\",\"title\":\"T\",\"detail\":\"D\",\"line\":-3},"
      "{\"file\":\"d.cpp\",\"severity\":\" High \",\"title\":\"T\",\"detail\":\"D\"},"
      "{\"file\":\"e.cpp\",\"severity\":\"medium\",\"title\":\"T\",\"detail\":\"D\",\"line\":\"12\"},"
      "{\"file\":\" \",\"severity\":\"low\",\"title\":\"T\",\"detail\":\"D\"}]\n```";
  const auto found = read_review_findings(transcript_with({block}));
  ASSERT_TRUE(found.has_value());
  ASSERT_EQ(found->size(), 3u);
  EXPECT_EQ((*found)[0], (ReviewFinding{12u, "a.cpp", "high", "T", "D"}));
  EXPECT_EQ((*found)[1].line, std::nullopt);
  EXPECT_EQ((*found)[2].file, "e.cpp");

  // An empty array is a readable block that reports no findings: the optional is set and holds an
  // empty list. This differs from no block at all, and `scan_review_findings` depends on the
  // difference to know whether to replace what the panel shows.
  EXPECT_EQ(read_review_findings(transcript_with({"```review-findings\n[]\n```"})),
            std::optional<std::vector<ReviewFinding>>(std::vector<ReviewFinding>{}));
  EXPECT_FALSE(read_review_findings(transcript_with({"```review-findings\n{}\n```"})).has_value());
  // Only the newest answer is read. A block in an earlier one belongs to an earlier review, and
  // going back to it would bring findings forward as if they were new.
  EXPECT_FALSE(read_review_findings(transcript_with({block, "no block here"})).has_value());
  // The closing fence is missing, as in an answer that was cut off, so the block does not count as
  // readable even though the array in it is complete.
  EXPECT_FALSE(read_review_findings(transcript_with({"```review-findings\n[]"})).has_value());

  AgentPanel panel;
  panel.review_findings = std::vector<ReviewFinding>{{1u, "keep", "low", "t", "d"}};
  panel.session.transcript = transcript_with({"```review-findings\n{}\n```"});
  scan_review_findings(panel);
  EXPECT_EQ(panel.review_findings->size(), 1u);  // a malformed block keeps the old findings
}

TEST(RunFailure, ClassifiesSignInRejectionsByProvider) {
  using SP = SubscriptionProvider;
  struct Row {
    const char* text;
    SP provider;
    std::optional<AuthRecovery> recovery;
  };
  // A 401 alone blames nobody: the text also has to point to a sign-in, as "ChatGPT token" or
  // "OAuth token" do. The provider in use has a say as well. The same Copilot rejection gives a
  // recovery while Copilot is active and none while Grok is, so a message about one provider does
  // not send the operator to sign in at another.
  const std::vector<Row> rows = {
      {"HTTP 401 Unauthorized", SP::Codex, std::nullopt},
      {"Provider returned 401: invalid session", SP::Codex, std::nullopt},
      {"GitHub Copilot: http 403 forbidden", SP::Copilot, AuthRecovery::Copilot},
      {"GitHub Copilot: http 403 forbidden", SP::Grok, std::nullopt},
      {"xAI API: unauthenticated (bad-credentials)", SP::Grok, AuthRecovery::Grok},
      {"HTTP 401: ChatGPT token expired", SP::Codex, AuthRecovery::Codex},
      {"HTTP 401: your session ended", SP::Codex, AuthRecovery::Codex},
      {"HTTP 401: OAuth token could not be validated", SP::Grok, AuthRecovery::Grok},
      {"network error: timeout", SP::Grok, std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(classify_auth_recovery(r.text, r.provider), r.recovery) << r.text;
}

TEST(RunFailure, AnErrorEndsTheRunAndTellsTheWaitingProject) {
  AgentPanel panel;
  panel.session = new_live_session(1);
  panel.session.running = true;
  panel.session.resume_pending = true;
  Agent agent;
  agent.id = "agt_x";
  panel.session.pinned_agent = agent;
  panel.session.run_start_event = RemoteEvent(re::Notice{"start"});
  // The originating conversation, in the background.
  LiveSession origin = new_live_session(2);
  origin.session_root = "/tmp/home";
  // Copied out first, since the next line moves the session into the list and the key could not be
  // read from `origin` afterwards.
  const std::string key = origin.mission_session_id;
  panel.background_sessions.push_back(std::move(origin));
  panel.session.cross_project_origin =
      CrossProjectOrigin{"/tmp/home", key, std::filesystem::path("/tmp/api")};

  TestGui gui;
  panel.session.running = true;
  handle_run_error(panel, gui.gui(), std::nullopt, "boom");
  // Only the run's End ends it: a queued prompt must not start beside it.
  EXPECT_TRUE(panel.session.running);
  EXPECT_FALSE(panel.session.run_ended);
  EXPECT_TRUE(panel.session.resume_pending);  // left as it was
  // The conversation keeps talking to its agent.
  EXPECT_TRUE(panel.session.pinned_agent.has_value());
  // The stored start event goes at the error, although the run itself stays open until its `End`.
  EXPECT_FALSE(panel.session.run_start_event.has_value());
  EXPECT_EQ(panel.session.last_error, "boom");
  EXPECT_EQ(panel.session.transcript.back().role, TurnRole::Error);
  const LiveSession& told = panel.background_sessions[0];
  ASSERT_FALSE(told.transcript.empty());
  // The name in the message is the last part of the project path, "api" from `/tmp/api`, and the
  // error text is set into the sentence with a full stop added. The armed kickoff below lets the
  // waiting conversation take the news up without the operator typing.
  EXPECT_EQ(told.transcript.back().text, "Cross-project work in api failed: boom.");
  EXPECT_TRUE(told.kickoff_armed);
}

TEST(DispatchCards, IdsNamesTitlesAndAccents) {
  AgentPanel panel;
  panel.session = new_live_session(1);
  auto events = testing::attach_events(panel.session);
  // Longer than a title may be. The card's title is the first 60 characters of the task, while the
  // queue entry keeps all 100, so shortening affects what is shown and not what the specialist is
  // told.
  const std::string task(100, 't');
  // A blank name is replaced by "Specialist" on the card alone. The queue entry keeps the two
  // spaces as they were sent, which leaves the choice of a specialist to whoever takes the entry
  // off the queue.
  ASSERT_TRUE(events.send(re::Dispatch{"  ", task}));
  ASSERT_TRUE(events.send(re::Dispatch{"Scout", "look around"}));
  ASSERT_TRUE(events.send(re::Dispatch{"Scout", "again"}));
  TestGui gui;
  apply_run_event(panel, gui.gui(), std::nullopt, true);
  ASSERT_EQ(panel.session.transcript.size(), 3u);
  const DispatchCard& first = *panel.session.transcript[0].dispatch_card;
  const DispatchCard& second = *panel.session.transcript[1].dispatch_card;
  const DispatchCard& third = *panel.session.transcript[2].dispatch_card;
  EXPECT_EQ(first.specialist, "Specialist");
  EXPECT_EQ(first.title, std::string(60, 't'));
  EXPECT_TRUE(first.queued);
  // Ids are compared with one another and not with fixed numbers, so the test does not depend on
  // where the counting starts. They have to differ even for the same specialist, because cards are
  // looked up by id.
  EXPECT_EQ(second.id, first.id + 1);
  EXPECT_EQ(third.id, second.id + 1);
  // The accent follows from the specialist's name, so two cards for "Scout" look alike wherever
  // they stand in the transcript.
  EXPECT_EQ(second.accent, third.accent);
  // Cards share their role with the run summaries. The role alone does not tell the two apart; a
  // card is an item whose `dispatch_card` is set.
  EXPECT_EQ(panel.session.transcript[0].role, TurnRole::Summary);
  ASSERT_EQ(panel.dispatch_queue.size(), 3u);
  EXPECT_EQ(panel.dispatch_queue[0].specialist, "  ");
  EXPECT_EQ(panel.dispatch_queue[0].task, task);
  // The id joins the queue entry to its card, so that progress on the dispatch can be shown on the
  // right one.
  EXPECT_EQ(panel.dispatch_queue[0].card_id, first.id);
}

TEST(DispatchCards, PublishingReachesPhonesOnlyForAKnownCard) {
  AgentPanel panel;
  panel.phone_events = new_phone_event_channel();
  auto phone = panel.phone_events->subscribe();
  // The subscription is made before this call because adding the card is what broadcasts it: the
  // message is read back below without an explicit publish.
  const std::uint64_t id = add_dispatch_card(panel, "Scout", "look", "look around");
  auto got = phone.try_recv();
  ASSERT_EQ(got.kind, PhoneRecv::Kind::Message);
  EXPECT_NE(got.text->find("DispatchCard"), std::string::npos);
  EXPECT_NE(got.text->find("\"id\":" + std::to_string(id)), std::string::npos) << *got.text;
  // An id that no conversation carries. The lookup finds no card and sends nothing, which the
  // empty channel shows.
  publish_dispatch_card(panel, id + 1000);
  EXPECT_EQ(phone.try_recv().kind, PhoneRecv::Kind::Empty);
}

// ---- run end ---------------------------------------------------------------

TEST(RunEnd, StatusWordsTokenLinesAndLabels) {
  for (auto [reason, word] :
       std::vector<std::pair<const char*, const char*>>{{"http-429", "issue"},
                                                        {"provider-error", "issue"},
                                                        {"end", "completed"},
                                                        {"not-signed-in", "sign-in needed"},
                                                        {"cancelled", "cancelled"},
                                                        {"EndTurn", "completed"},
                                                        {"-error", "issue"},
                                                        {"hooks-denied", "not sent"},
                                                        {"prompt-blocked", "not sent"},
                                                        {"prompt-denied", "not sent"},
                                                        {"error", "completed"}}) {
    // The suffix with its hyphen makes the difference: "provider-error" and even "-error" are an
    // issue, while the bare word "error" falls through to "completed" like other unknown reasons.
    // The three reasons of a prompt that was held back share one word, "not sent".
    EXPECT_EQ(run_status_word(reason), word) << reason;
  }
  const std::string dot = " \xC2\xB7 ";
  EXPECT_EQ(run_token_line(UsageSnapshot{1000, 200, 1200, std::nullopt, 0, 0}),
            "1.2k tok" + dot + "in 1k / out 200");
  // Input is shown together with what was read from the cache: 10 + 2000 = 2010, rounded to 2k.
  // The cached and thinking parts appear when they are above zero; the line checked before this
  // one has neither.
  EXPECT_EQ(run_token_line(UsageSnapshot{10, 0, 5000, 3000u, 2000, 0}),
            "5k tok" + dot + "in 2k / out 0" + dot + "2k cached" + dot + "3k thinking");

  // The checks build up on one session. With nothing known the model is "unknown", a model label
  // alone gets the word "model", the route "Copilot auto" is joined with the model, and another
  // route label stands alone although `model_label` is still set.
  LiveSession s;
  EXPECT_EQ(run_model_label(s), "model unknown");
  s.model_label = "gpt-x";
  EXPECT_EQ(run_model_label(s), "model gpt-x");
  s.route_label = "Copilot auto";
  EXPECT_EQ(run_model_label(s), "Copilot auto -> gpt-x");
  s.route_label = "Scripted \xC2\xB7 m";
  EXPECT_EQ(run_model_label(s), "Scripted \xC2\xB7 m");

  // Small amounts get more decimals, so that they do not round to nothing: four at 0.004, three at
  // 0.25 and two at 3.5.
  for (auto [cost, text] :
       std::vector<std::pair<double, const char*>>{{0.004, "~$0.0040"}, {0.25, "~$0.250"}, {3.5, "~$3.50"}}) {
    s.run_cost = cost;
    // The session has no usage snapshot, so the token part is missing and the cost follows the
    // label directly. A part without a value is left out together with its separator.
    const std::string line = run_status_line(s, "EndTurn", 1500, "9:05 PM", 3);
    EXPECT_EQ(line, "completed" + dot + "1.5s" + dot + "9:05 PM" + dot + "Scripted \xC2\xB7 m" + dot + text +
                        dot + "3 tools");
  }
  // The present time differs with each run and time zone, so only the shape is checked: no leading
  // zero, and one of the two half-day marks.
  const std::string tod = local_time_of_day(std::chrono::system_clock::now());
  EXPECT_NE(tod.front(), '0');
  EXPECT_TRUE(tod.find(" AM") != std::string::npos || tod.find(" PM") != std::string::npos);
}

TranscriptItem finished_tool(std::string name, std::string result) {
  TranscriptItem item;
  item.role = TurnRole::Tool;
  // The call counts as successful even when its result says "[denied]"; tests about failed calls
  // clear `ok` afterwards. The items share one id, which does no harm here because no `ToolDone`
  // looks them up.
  item.tool = TurnTool{"id", std::move(name), "", std::move(result), true, 1, std::nullopt};
  return item;
}

TEST(RunEnd, ApprovalsAndToolCountsOfTheTranscript) {
  std::vector<TranscriptItem> t;
  t.push_back(finished_tool("Bash", "[denied] by operator"));
  t.push_back(finished_tool("Edit", "[rejected] edit"));
  t.push_back(finished_tool("Bash", "ok"));
  t.push_back(finished_tool("Read", "file text"));
  t.push_back(finished_tool("Write", "[error] disk full"));
  // In order the fields are approved, denied and rejected. The plain "ok" of the `Bash` call is
  // the one approval; the read needs none and so counts nowhere, and the write that ended in an
  // error approves nothing.
  EXPECT_EQ(tally_approvals(t), (ApprovalTally{1, 1, 1}));
  TranscriptItem failed = finished_tool("Edit", "Edit: old_string appears 2 times (in calc.py)");
  // This result has no marker in front, so the text alone would pass for a successful edit. The
  // cleared flag is what keeps it out of the approvals.
  failed.tool->ok = false;
  t.push_back(failed);
  EXPECT_EQ(tally_approvals(t), (ApprovalTally{1, 1, 1}));
  t.pop_back();
  TranscriptItem user;
  user.role = TurnRole::User;
  // Placed at index 2, the prompt divides the list: the denial and the rejection lie before it,
  // and the `Bash`, `Read` and `Write` calls after it are the three that count.
  t.insert(t.begin() + 2, user);
  EXPECT_EQ(run_tool_calls(t), 3u);
  // Only the last run's calls count: the earlier denial and rejection are
  // the previous run's.
  EXPECT_EQ(tally_approvals(t), (ApprovalTally{1, 0, 0}));
  // A text-only run after it approved nothing.
  t.push_back(user);
  EXPECT_EQ(tally_approvals(t), (ApprovalTally{}));
  EXPECT_EQ(run_tool_calls(t), 0u);
}

// Messages "m0", "m1", ... at the end of the conversation's history.
void fill_history(LiveSession& s, int count) {
  // The number in the text is the message's original position, so after a drop from the front the
  // first message left tells how many went: "m70" means that 70 did.
  for (int i = 0; i < count; ++i) s.api_messages.push_back(am::User{"m" + std::to_string(i)});
}

// A session in the middle of a run: begun at 100.0 with the clock at 101.5, which gives a run of
// 1500 ms. The prompt in the transcript matters too, because the counts of a run's tools and
// approvals begin after the newest user item. Files go to a folder of the test's own through
// `brain_root`.
class RunEndFixture : public Events {
 protected:
  RunEndFixture() {
    panel.session.brain_root = tmp.path();
    panel.session.running = true;
    panel.session.run_started_at = 100.0;
    gui.clock.set(101.5);
    TranscriptItem user;
    user.role = TurnRole::User;
    user.text = "go";
    panel.session.transcript.push_back(user);
  }
  testing::TempDir tmp;
};

TEST_F(RunEndFixture, AFinishedRunLeavesSummaryRecordAndOneTelemetryLine) {
  panel.session.route_label = "Scripted \xC2\xB7 m";
  panel.session.last_usage = UsageSnapshot{1000, 200, 1200, std::nullopt, 0, 0};
  // Sizes are estimated at four characters to a token, so the two `Grep` results make 100 + 200 =
  // 300 and the `Read` makes 1000. The telemetry lists the larger producer first, although `Read`
  // ran last and only once.
  panel.session.transcript.push_back(finished_tool("Grep", std::string(400, 'g')));
  panel.session.transcript.push_back(finished_tool("Grep", std::string(800, 'g')));
  panel.session.transcript.push_back(finished_tool("Read", std::string(4000, 'r')));
  panel.session.transcript.push_back(finished_tool("Bash", "[denied] no"));
  TranscriptItem compacted;
  compacted.role = TurnRole::Note;
  // Compactions are recognised by how the note's text begins, so a change of that wording would
  // leave the record's count at zero.
  compacted.text = "Context compacted: 3 turns";
  panel.session.transcript.push_back(compacted);
  panel.session.steer_inbox->push("first");
  panel.session.queue.push_back(QueuedPrompt{"later", "later", {}, {}, {}, 9, std::nullopt});
  // The texts in `End` are the steering the run did not read, and they are what returns to the
  // queue. The "first" pushed into the inbox above does not turn up there: the queue holds these
  // two and the prompt that was already waiting.
  send(re::End{"EndTurn", {"unread one", "unread two"}});
  apply();
  // Needed before the telemetry file is read below, since that line is written by the job and not
  // during `apply`.
  settle();

  const LiveSession& s = panel.session;
  EXPECT_FALSE(s.running);
  EXPECT_TRUE(s.run_ended);
  EXPECT_FALSE(s.resume_pending);
  const TranscriptItem& summary = s.transcript.back();
  ASSERT_EQ(summary.role, TurnRole::Summary);
  // Searching backwards from position 0 can match only at the very start, so this tests a prefix
  // without scanning the rest of the text.
  EXPECT_EQ(summary.text.rfind("completed \xC2\xB7 1.5s \xC2\xB7 ", 0), 0u) << summary.text;
  EXPECT_NE(summary.text.find("1.2k tok \xC2\xB7 in 1k / out 200"), std::string::npos);
  EXPECT_NE(summary.text.find("4 tools"), std::string::npos);
  ASSERT_TRUE(summary.run_record.has_value());
  EXPECT_EQ(summary.run_record->duration_ms, 1500u);
  EXPECT_EQ(summary.run_record->tool_calls, 4u);
  EXPECT_EQ(summary.run_record->tokens_in, 1000u);
  EXPECT_EQ(summary.run_record->approvals, (ApprovalTally{0, 1, 0}));
  EXPECT_EQ(summary.run_record->compact_events, 1u);
  EXPECT_EQ(summary.run_record->compact_note, "Context compacted: 3 turns");
  // No price was set and the run's cost is zero. The record leaves the cost empty instead of
  // claiming that the run was free.
  EXPECT_FALSE(summary.run_record->cost_usd.has_value());

  // Steering the run never read is first in the queue, in typed order.
  ASSERT_EQ(s.queue.size(), 3u);
  EXPECT_EQ(s.queue[0].prompt, "unread one");
  EXPECT_EQ(s.queue[1].prompt, "unread two");
  EXPECT_EQ(s.queue[2].prompt, "later");

  std::ifstream in(run_telemetry_path(tmp.path()));
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  ASSERT_EQ(lines.size(), 1u);
  const auto record = parse_run_telemetry_line(lines[0]);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->stop_reason, "EndTurn");
  EXPECT_EQ(record->model, "Scripted \xC2\xB7 m");
  const auto producers = read_tool_result_producers(record->extra.at("tool_result_producers"));
  ASSERT_TRUE(producers.has_value());
  ASSERT_GE(producers->size(), 2u);
  // Tool name, number of calls and estimated tokens. The denied `Bash` call may follow as a third
  // entry, which is why the size above is checked as a minimum.
  EXPECT_EQ((*producers)[0], (ToolResultProducer{"Read", 1, 1000}));
  EXPECT_EQ((*producers)[1], (ToolResultProducer{"Grep", 2, 300}));

  // A second End finds the summary last and adds nothing.
  send(re::End{"EndTurn", {}});
  apply();
  settle();
  EXPECT_EQ(panel.session.transcript.back().role, TurnRole::Summary);
  EXPECT_EQ(std::count_if(panel.session.transcript.begin(), panel.session.transcript.end(),
                          [](const TranscriptItem& i) { return i.role == TurnRole::Summary; }),
            1);
}

// A hook that refuses the prompt hands it back: the operator's text is in
// the composer again (never over something typed since), beside the reason.
TEST_F(RunEndFixture, APromptAHookRefusedGoesBackToTheComposer) {
  struct Case {
    const char* reason;
    const char* typed_since;
    const char* composer;
  };
  for (const Case& c : std::vector<Case>{{"hooks-denied", "", "go"},
                                         {"prompt-blocked", "", "go"},
                                         {"prompt-denied", "  ", "go"},
                                         {"prompt-blocked", "something newer", "something newer"},
                                         {"EndTurn", "", ""},
                                         {"cancelled", "", ""}}) {
    SCOPED_TRACE(c.reason);
    panel.session.running = true;
    // Stands for what the operator typed while the run was going. Blank text counts as nothing
    // typed, so the prompt may replace the two spaces, but "something newer" has to survive.
    panel.session.composer_text = c.typed_since;
    // Reset for each case, since the request would otherwise still stand from the case before and
    // hide a missing one.
    panel.composer_focus_request = false;
    TranscriptItem user;
    user.role = TurnRole::User;
    user.text = "go";
    // The transcript grows from case to case. The text that returns to the composer is that of the
    // newest user item, so each case has to add its own prompt.
    panel.session.transcript.push_back(user);
    send(re::Error{"[denied] Workspace hooks were not approved: The operator answered: Deny"});
    send(re::End{c.reason, {}});
    apply();
    EXPECT_FALSE(panel.session.running);
    // Only a run the operator stopped leaves its mission unattended.
    EXPECT_EQ(last_run_stopped(panel, panel.session), std::string_view(c.reason) == "cancelled");
    EXPECT_EQ(trim_unicode(panel.session.composer_text), c.composer);
    // Focus goes to the composer exactly when the prompt was put back. Taking it in the other
    // cases would pull the operator away from whatever they are doing.
    EXPECT_EQ(panel.composer_focus_request, std::string_view(c.composer) == "go");
    ASSERT_EQ(panel.session.transcript.back().role, TurnRole::Summary);
    const bool refused = std::string_view(c.reason) != "EndTurn" && std::string_view(c.reason) != "cancelled";
    EXPECT_EQ(panel.session.transcript.back().text.starts_with("not sent"), refused)
        << panel.session.transcript.back().text;
  }
}

// Each run ends with one card whose words say what happened: who kept a
// prompt back, and a run whose every tool call was refused (posture, the
// sandbox) or failed (a command's exit, an edit that did not apply) is no
// success.
TEST_F(RunEndFixture, EachRunEndsOnceWithWordsThatSayWhatHappened) {
  struct Tool {
    bool ok;
    const char* result;
  };
  struct Case {
    const char* reason;
    std::vector<Tool> tools;
    const char* title;
    const char* explanation;  // a part of it
  };
  const char* posture = "Refused: this agent's tool posture (read+web) does not permit Bash.";
  // As a run's failed call reaches the transcript: behind the marker the
  // model reads.
  const char* marked_posture = "[error] Refused: this agent's tool posture (read+web) does not permit Bash.";
  const char* sandbox =
      "[error] Bash refused: the sandbox is on and this command reaches the network. Network egress is "
      "blocked in the sandbox.";
  // Three outcomes are told apart for a run that reached its end. If all calls were refused the
  // text speaks of "Every tool call"; if none succeeded but at least one merely failed it says "No
  // tool call"; a single success makes the run finished. The leading "[error]" marker must not
  // hide a refusal, and a `Bash` call with `ok` set still counts as failed when its output ends in
  // a non-zero exit. A cancelled run is reported as ended, whatever its calls did.
  for (const Case& c : std::vector<Case>{
           {"hooks-denied", {}, "Prompt not sent", "You declined this workspace's hooks"},
           {"prompt-blocked", {}, "Prompt not sent", "A workspace hook refused this prompt"},
           {"prompt-denied", {}, "Prompt not sent", "You declined the approval a workspace hook asked for"},
           {"EndTurn", {{false, posture}, {false, posture}}, "Prompt needs attention", "Every tool call"},
           {"EndTurn",
            {{false, "[denied] The operator declined this command"}},
            "Prompt needs attention",
            "was refused"},
           {"EndTurn", {{false, marked_posture}}, "Prompt needs attention", "Every tool call"},
           {"EndTurn",
            {{false, "[error] [denied] The operator declined this command"}, {false, marked_posture}},
            "Prompt needs attention",
            "Every tool call"},
           {"EndTurn", {{false, posture}, {true, "a.txt"}}, "Prompt finished", "completed this turn"},
           {"EndTurn", {{false, sandbox}}, "Prompt needs attention", "Every tool call"},
           {"EndTurn", {{false, "[error] exit 2: no such file"}}, "Prompt needs attention", "No tool call"},
           // As the Bash tool really answers a command that exited badly:
           // the call succeeded, the command did not.
           {"EndTurn",
            {{true,
              "$ ls no_such_folder\n(no stdout)\nstderr:\nls: cannot access 'no_such_folder'\n\nexit 2"}},
            "Prompt needs attention",
            "No tool call"},
           {"EndTurn", {{true, "$ ls\nstdout:\na.txt\n\nexit 0"}}, "Prompt finished", "completed this turn"},
           {"EndTurn", {{false, "exit 1: no such file"}}, "Prompt needs attention", "No tool call"},
           {"EndTurn",
            {{false, "[error] old_string not found. Tried to replace:\nx = 1"}},
            "Prompt needs attention",
            "No tool call"},
           {"EndTurn",
            {{false, posture}, {false, "[error] exit 2"}},
            "Prompt needs attention",
            "No tool call"},
           {"EndTurn", {{false, "[error] exit 2"}, {true, "ok"}}, "Prompt finished", "completed this turn"},
           {"EndTurn", {}, "Prompt finished", "completed this turn"},
           {"cancelled", {{false, posture}}, "Prompt ended", "review the last response"},
       }) {
    SCOPED_TRACE(std::string(c.reason) + " with " + std::to_string(c.tools.size()) + " tools");
    // Summaries of earlier cases have to go, because the check below counts the endings in the
    // whole transcript and expects exactly one.
    panel.session.transcript.clear();
    panel.session.running = true;
    TranscriptItem user;
    user.role = TurnRole::User;
    user.text = "run ls";
    panel.session.transcript.push_back(user);
    for (const Tool& t : c.tools) {
      TranscriptItem tool = finished_tool("Bash", t.result);
      tool.tool->ok = t.ok;
      panel.session.transcript.push_back(tool);
    }
    // A held-back prompt arrives as an error followed by its `End`. Both are sent here because the
    // error must not leave a closing card of its own beside the one that `End` adds.
    if (re::prompt_never_sent(c.reason)) send(re::Error{"[denied] Workspace hooks were not approved: Deny"});
    send(re::End{c.reason, {}});
    apply();
    std::vector<const TranscriptItem*> endings;
    for (const TranscriptItem& item : panel.session.transcript)
      if (item.role == TurnRole::Summary) endings.push_back(&item);
    ASSERT_EQ(endings.size(), 1u);
    // The card's title and explanation are derived from the summary's text alone. The status words
    // of `run_status_line` are therefore a contract with `run_status_look`: changing a word on one
    // side breaks the card on the other.
    const RunStatusLook look = run_status_look(endings[0]->text);
    EXPECT_EQ(look.title, c.title) << endings[0]->text;
    EXPECT_NE(look.explanation.find(c.explanation), std::string::npos) << look.explanation;
  }
}

TEST_F(RunEndFixture, ParkedOnBackgroundKeepsTheRunOpen) {
  set_perf_trace_mode(PerfTraceMode::Always);
  panel.session.run_id = next_run_id();
  // Opens a performance capture under the run's id. Parking has to leave it open, because the same
  // run goes on later and its samples belong in one record.
  run_perf_captures().begin(panel.session.run_id, std::string("x:y"), std::nullopt);
  run_perf_captures().add_span_sample(panel.session.run_id, "prompt.guides", 5.0f);
  send(re::End{std::string(re::kStopParkedOnBackground), {}});
  apply();
  EXPECT_NE(panel.session.transcript.back().role, TurnRole::Summary);
  // Parking frees the conversation without ending the run: it is no longer running, yet
  // `run_ended` stays false, no summary is written and the run is marked to be resumed.
  EXPECT_FALSE(panel.session.running);
  EXPECT_TRUE(panel.session.parked_on_background);
  EXPECT_TRUE(panel.session.resume_pending);
  EXPECT_FALSE(panel.session.run_ended);
  EXPECT_TRUE(run_perf_captures().has(panel.session.run_id));  // no record yet

  // With the hold raised a parked run is not marked for resuming.
  panel.session.running = true;
  panel.session.resume_pending = false;
  // The hold is an atomic behind a pointer, read when the run parks. With it raised the session
  // still parks, but `resume_pending` stays as the test left it, false.
  panel.session.resume_hold->store(true);
  send(re::End{std::string(re::kStopHandedOff), {}});
  apply();
  EXPECT_FALSE(panel.session.resume_pending);

  // The finished run's performance record goes to the workspace's log.
  panel.session.running = true;
  // Set only now, as the performance record is written below the root passed to `apply_run_event`.
  // The two parked endings before this wrote no record and so needed none.
  root = tmp.path();
  send(re::End{"EndTurn", {}});
  apply();
  EXPECT_FALSE(run_perf_captures().has(panel.session.run_id));
  // The record is written on a thread of its own, which the run end's tickets do not cover, so
  // `settle` would not wait for it. The file is polled every 20 ms for up to ten seconds instead.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::vector<std::string> lines;
  while (std::chrono::steady_clock::now() < deadline) {
    lines = read_nonblank_lines(perf_dir(tmp.path()) / "runs.jsonl");
    if (!lines.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(lines.size(), 1u);
  const auto record = parse_run_perf_record(lines[0]);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->outcome, "success");
  // It names the one sample that was added before the run was parked, which shows that the capture
  // survived both parkings.
  EXPECT_EQ(record->prompt_hottest, "prompt.guides");
  EXPECT_EQ(record->verdict, "nominal");
  set_perf_trace_mode(PerfTraceMode::PanelSwitch);
}

TEST_F(RunEndFixture, CancelledWatchedRunsAndDesktopControl) {
  panel.session.campaign_watch = true;
  panel.session.run_id = next_run_id();
  // Control of the desktop is held under an owner's name, and a run's name is its id as text. This
  // owner is another one, so the run's end has to leave the control active, or it would cut off
  // somebody else's action.
  begin_control_action(control_session(), "click", "someone-else");
  send(re::End{"cancelled", {}});
  apply();
  // A cancelled run does not count as done for the campaign watching it; the run that ends
  // normally below does.
  EXPECT_FALSE(panel.session.campaign_run_done);
  EXPECT_TRUE(control_session().active.load());  // not ours to release
  EXPECT_NE(panel.session.transcript.back().text.find("cancelled"), std::string::npos);

  panel.session.running = true;
  begin_control_action(control_session(), "click", std::to_string(panel.session.run_id));
  TranscriptItem user;
  user.role = TurnRole::User;
  // A new prompt has to follow the summary of the cancelled run. An `End` that finds a summary as
  // the last item adds nothing, so without this item the second run would not get its own ending.
  panel.session.transcript.push_back(user);
  send(re::End{"EndTurn", {}});
  apply();
  EXPECT_TRUE(panel.session.campaign_run_done);
  EXPECT_FALSE(control_session().active.load());
}

TEST_F(RunEndFixture, LongHistoriesAreArchivedDownToTheNewestSixty) {
  // Together with the session id this names the archive file. The id is fixed so that the session
  // has one before it was ever saved.
  panel.session.work_root = tmp.path();
  panel.session.session_id = "0d6f1f0e-2c59-4d55-9a59-4a51f1c9a7b2";
  fill_history(panel.session, 130);
  send(re::End{"EndTurn", {}});
  apply();
  settle();
  ASSERT_EQ(panel.session.api_messages.size(), 60u);
  // Of 130 messages the newest 60 stay, so the first 70, m0 to m69, are gone and m70 leads.
  EXPECT_EQ(panel.session.api_messages.front(), ApiMessage(am::User{"m70"}));
  bool noted = false;
  for (const auto& item : panel.session.transcript) {
    // Searched for over the whole transcript, because the note is added when the job's result is
    // applied and its place is not what this test is about.
    noted = noted || item.text.rfind("Consolidated 70 older turns", 0) == 0;
  }
  EXPECT_TRUE(noted);
}

TEST_F(RunEndFixture, LearnedMemoriesJoinTheProgression) {
  MemoryRecord known;
  known.id = "mem-old";
  known.summary = "old";
  MemoryRecord fresh;
  fresh.id = "mem-new";
  fresh.summary = "  ";
  fresh.text = "  Tests live beside their code  ";
  MemoryRecord event;
  event.id = "mem-event";
  event.kind = MemoryKind::Event;
  event.summary = "ran";
  // Three records, of which one counts as learned. `mem-old` was known when the run began, and an
  // event is no lesson. The new record's summary is blank, so its text is used instead, with the
  // spaces at both ends removed.
  ASSERT_TRUE(save_project_memories(tmp.path(), {known, fresh, event}));
  panel.session.known_memory_ids = {"mem-old"};
  // An engaged progression, even an empty one, is what the learned memories are attached to. At
  // the run's end it moves from the session to the summary item, so the next run does not start
  // with this one's.
  panel.session.progression = RunProgression{};
  panel.session.progression->agent = "Ada";
  panel.phone_events = new_phone_event_channel();
  // Subscribed before the run ends, and read after `settle`: the message goes out when the job's
  // result is applied, since the learned memories are not known earlier.
  auto phone = panel.phone_events->subscribe();
  send(re::End{"EndTurn", {}});
  apply();
  settle();
  const TranscriptItem& summary = panel.session.transcript.back();
  ASSERT_TRUE(summary.progression.has_value());
  ASSERT_EQ(summary.progression->learned.size(), 1u);
  EXPECT_EQ(summary.progression->learned[0], (re::LearnedItem{"lesson", "Tests live beside their code"}));
  EXPECT_FALSE(panel.session.progression.has_value());
  auto got = phone.try_recv();
  ASSERT_EQ(got.kind, PhoneRecv::Kind::Message);
  EXPECT_NE(got.text->find("Progression"), std::string::npos);
  EXPECT_NE(got.text->find("Tests live beside their code"), std::string::npos);
}

// The run end reads and writes no file in the frame: with the runtime's one
// worker held, the summary stands without its learned memories and restore
// point, no telemetry line or archive exists and the history is whole; once
// the worker is free a later frame fills all of it in.
TEST_F(RunEndFixture, TheRunEndsFileWorkWaitsForAJob) {
  testing::HeldWorker worker;
  // The worker has to be occupied before `End` is applied. Otherwise the job might finish between
  // the two calls, and the checks on the unfinished state would fail now and then.
  ASSERT_TRUE(worker.hold(panel));

  MemoryRecord fresh;
  fresh.id = "mem-new";
  fresh.summary = "Builds run from the top folder";
  ASSERT_TRUE(save_project_memories(tmp.path(), {fresh}));
  const std::string key = panel.session.mission_session_id;
  // Saving the same file twice makes two checkpoints under the conversation's key, so the newest
  // has number 2. That number returns below as the restore point, its label and the session's
  // latest checkpoint.
  ASSERT_TRUE(save_checkpoint(tmp.path(), key, "a.txt", "one"));
  ASSERT_TRUE(save_checkpoint(tmp.path(), key, "a.txt", "two"));
  panel.session.progression = RunProgression{};
  panel.phone_events = new_phone_event_channel();
  auto phone = panel.phone_events->subscribe();
  panel.session.work_root = tmp.path();
  panel.session.session_id = "6a0c3d1e-7c1b-4e0a-8f55-2b7d9e4c1a90";
  fill_history(panel.session, 130);
  const auto archive = evicted_log_path(tmp.path(), *panel.session.session_id);
  ASSERT_TRUE(archive.has_value());

  send(re::End{"EndTurn", {}});
  apply();
  {
    const LiveSession& s = panel.session;
    EXPECT_FALSE(s.running);
    const TranscriptItem& summary = s.transcript.back();
    ASSERT_EQ(summary.role, TurnRole::Summary);
    // The ticket ties the pending result to this very item. It is needed because further items may
    // follow the summary before the job is back; it returns to 0 once the result has been filled
    // in.
    EXPECT_NE(summary.run_end_ticket, 0u);
    ASSERT_TRUE(summary.progression.has_value());
    EXPECT_TRUE(summary.progression->learned.empty());
    ASSERT_TRUE(summary.run_record.has_value());
    EXPECT_FALSE(summary.run_record->restore_seq.has_value());
    EXPECT_EQ(s.api_messages.size(), 130u);
    EXPECT_FALSE(std::filesystem::exists(run_telemetry_path(tmp.path())));
    EXPECT_FALSE(std::filesystem::exists(*archive));
    EXPECT_EQ(phone.try_recv().kind, PhoneRecv::Kind::Empty);
  }

  // A prompt started before the job came back records its place in the
  // whole history; the drop moves it with the messages.
  TranscriptItem next;
  next.role = TurnRole::User;
  // The watermark is the prompt's index in the history, 130 here, with its message pushed right
  // after. When 70 messages leave the front it has to become 60; left at 130 it would point past
  // the end of the 61 that remain.
  next.history_watermark = panel.session.api_messages.size();
  panel.session.transcript.push_back(next);
  panel.session.api_messages.push_back(am::User{"next"});

  worker.release();
  settle();
  const LiveSession& s = panel.session;
  const auto queued = std::find_if(s.transcript.begin(), s.transcript.end(),
                                   [](const TranscriptItem& i) { return i.history_watermark == 130u - 70u; });
  ASSERT_NE(queued, s.transcript.end());
  EXPECT_EQ(s.api_messages[*queued->history_watermark], ApiMessage(am::User{"next"}));
  const auto summary = std::find_if(s.transcript.begin(), s.transcript.end(),
                                    [](const TranscriptItem& i) { return i.role == TurnRole::Summary; });
  ASSERT_NE(summary, s.transcript.end());
  EXPECT_EQ(summary->run_end_ticket, 0u);
  ASSERT_EQ(summary->progression->learned.size(), 1u);
  EXPECT_EQ(summary->progression->learned[0].summary, "Builds run from the top folder");
  EXPECT_EQ(summary->run_record->restore_seq, std::optional<std::uint64_t>(2));
  EXPECT_EQ(summary->run_record->restore_label, std::optional<std::string>("checkpoint #2"));
  EXPECT_EQ(s.latest_checkpoint->load(), 2u);
  EXPECT_EQ(read_nonblank_lines(run_telemetry_path(tmp.path())).size(), 1u);
  EXPECT_EQ(read_nonblank_lines(*archive).size(), 70u);
  // One more than in the plain case: 131 - 70 = 61. The job drops the 70 messages that were chosen
  // when the run ended and does not cut again to 60, so a message added meanwhile does not push
  // out one that was not archived.
  ASSERT_EQ(s.api_messages.size(), 61u);
  EXPECT_EQ(s.api_messages.front(), ApiMessage(am::User{"m70"}));
  EXPECT_EQ(s.transcript.back().text.rfind("Consolidated 70 older turns", 0), 0u);
  auto got = phone.try_recv();
  ASSERT_EQ(got.kind, PhoneRecv::Kind::Message);
  EXPECT_NE(got.text->find("Builds run from the top folder"), std::string::npos);
}

// Archived messages leave the history only while they still lead it: a
// history replaced before the job came back keeps every message.
TEST_F(RunEndFixture, AHistoryChangedMeanwhileKeepsItsMessages) {
  testing::HeldWorker worker;
  ASSERT_TRUE(worker.hold(panel));
  panel.session.work_root = tmp.path();
  panel.session.session_id = "6a0c3d1e-7c1b-4e0a-8f55-2b7d9e4c1a91";
  fill_history(panel.session, 130);
  send(re::End{"EndTurn", {}});
  apply();
  // Changed after the job was handed its messages. The leading messages no longer equal the
  // archived ones, so dropping 70 could remove something the archive does not hold. The result
  // then leaves the history at 130 and adds no note.
  panel.session.api_messages.front() = am::User{"rewritten"};
  worker.release();
  settle();
  EXPECT_EQ(panel.session.api_messages.size(), 130u);
  for (const auto& item : panel.session.transcript) EXPECT_NE(item.text.rfind("Consolidated", 0), 0u);
}

// A runtime that has stopped (the program is ending) refuses the run end's
// job: no frame follows, so the job does its work as it is dropped and the
// run's learned memories, archive and telemetry line are all kept.
TEST_F(RunEndFixture, ARefusedRunEndJobStillFilesWhatTheRunLearned) {
  panel.runtime = std::make_shared<AgentRuntime>(AgentRuntime::Options{});
  // Stopped before the run ends, so the job is refused when it is handed over and not dropped from
  // a queue as in the next test.
  panel.runtime->shutdown();
  MemoryRecord fresh;
  fresh.id = "mem-late";
  fresh.summary = "Read even at exit";
  ASSERT_TRUE(save_project_memories(tmp.path(), {fresh}));
  panel.session.progression = RunProgression{};
  panel.session.work_root = tmp.path();
  panel.session.session_id = "6a0c3d1e-7c1b-4e0a-8f55-2b7d9e4c1a92";
  fill_history(panel.session, 130);
  send(re::End{"EndTurn", {}});
  apply();
  // Read right after `apply` with no waiting: the refused job did its work within that call.
  EXPECT_EQ(read_nonblank_lines(run_telemetry_path(tmp.path())).size(), 1u);
  EXPECT_EQ(read_nonblank_lines(*evicted_log_path(tmp.path(), *panel.session.session_id)).size(), 70u);
  // The files are written by now, but the panel is not. The result still lies in its channel and
  // takes a drain to reach the summary and the history, just as in the ordinary case.
  EXPECT_TRUE(drain_run_end_results(panel, gui.gui()));
  EXPECT_TRUE(panel.session.run_end_tickets.empty());
  EXPECT_EQ(panel.session.api_messages.size(), 60u);
  const auto summary = std::find_if(panel.session.transcript.begin(), panel.session.transcript.end(),
                                    [](const TranscriptItem& i) { return i.role == TurnRole::Summary; });
  ASSERT_NE(summary, panel.session.transcript.end());
  EXPECT_EQ(summary->run_end_ticket, 0u);
  ASSERT_TRUE(summary->progression.has_value());
  ASSERT_EQ(summary->progression->learned.size(), 1u);
  EXPECT_EQ(summary->progression->learned[0].summary, "Read even at exit");
}

// A quit right after a run ended: its job is still queued when the runtime
// shuts down, and is done as the queue is dropped, so the exit's save finds
// what the run learned.
TEST_F(RunEndFixture, AQuitRightAfterARunEndsKeepsItsMemories) {
  AgentRuntime::Options options;
  options.max_task_threads = 1;
  panel.runtime = std::make_shared<AgentRuntime>(options);
  // With a single task thread this loop keeps the job waiting in the queue. It ends when the
  // shutdown asks it to stop, so the shutdown can finish while the job has still not been started.
  ASSERT_TRUE(panel.runtime->spawn([](std::stop_token stop) {
    while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }));
  MemoryRecord fresh;
  fresh.id = "mem-quit";
  fresh.summary = "Learned just before the quit";
  ASSERT_TRUE(save_project_memories(tmp.path(), {fresh}));
  panel.session.progression = RunProgression{};
  send(re::End{"EndTurn", {}});
  apply();
  // One ticket left open confirms that the job is still pending; had it already come back, the
  // shutdown below would test nothing.
  ASSERT_EQ(panel.session.run_end_tickets.size(), 1u);
  panel.runtime->shutdown();
  EXPECT_EQ(read_nonblank_lines(run_telemetry_path(tmp.path())).size(), 1u);
  // Applies the results that are waiting, and waits at most the given time for those that are not,
  // so that an exit cannot hang on a job that does not come back.
  EXPECT_TRUE(settle_run_end_work(panel, gui.gui(), std::chrono::seconds(5)));
  EXPECT_TRUE(panel.session.run_end_tickets.empty());
  const TranscriptItem& summary = panel.session.transcript.back();
  EXPECT_EQ(summary.run_end_ticket, 0u);
  ASSERT_TRUE(summary.progression.has_value());
  ASSERT_EQ(summary.progression->learned.size(), 1u);
  EXPECT_EQ(summary.progression->learned[0].summary, "Learned just before the quit");
}

// The phone hears a run's learned memories when its conversation was in
// front as the run ended, whatever is in front when the job comes back.
TEST_F(RunEndFixture, ThePhoneHearsTheRunThatEndedInFront) {
  testing::HeldWorker worker;
  ASSERT_TRUE(worker.hold(panel));
  MemoryRecord fresh;
  fresh.id = "mem-front";
  fresh.summary = "Heard in front";
  ASSERT_TRUE(save_project_memories(tmp.path(), {fresh}));
  panel.session.progression = RunProgression{};
  panel.phone_events = new_phone_event_channel();
  auto phone = panel.phone_events->subscribe();
  send(re::End{"EndTurn", {}});
  apply();
  // Switched after `End` was applied and before the result is. Whether to tell the phone has to be
  // settled at the run's end and carried along with the job; reading this flag when the result
  // arrives would lose the message.
  panel.session.foreground->store(false);  // another conversation came in front
  worker.release();
  settle();
  auto got = phone.try_recv();
  ASSERT_EQ(got.kind, PhoneRecv::Kind::Message);
  EXPECT_NE(got.text->find("Heard in front"), std::string::npos);
}

// A background conversation's run end whose job comes back after the
// conversation moved: the summary, restore point and archive land in that
// conversation wherever it now sits, never in the one in the slot; a closed
// conversation's result is dropped.
TEST_F(RunEndFixture, ALateResultFollowsItsConversation) {
  enum class Move { Focus, Park, Close };
  for (const Move move : {Move::Focus, Move::Park, Move::Close}) {
    SCOPED_TRACE(static_cast<int>(move));
    testing::TempDir dir;
    // A panel for each move, in place of the fixture's, so that neither a moved conversation nor a
    // stopped runtime is carried over into the next case.
    AgentPanel p;
    p.session = new_live_session(1);
    p.session.foreground->store(true);
    p.session.work_root = dir.path();
    p.session.session_id = "6a0c3d1e-7c1b-4e0a-8f55-2b7d9e4c1b01";
    fill_history(p.session, 130);
    testing::HeldWorker worker;
    ASSERT_TRUE(worker.hold(p));

    LiveSession b = new_live_session(2);
    // The number by which `focus_session` finds this conversation below.
    b.dispatch_id = 42;
    b.brain_root = dir.path();
    b.work_root = dir.path();
    b.session_id = "6a0c3d1e-7c1b-4e0a-8f55-2b7d9e4c1b02";
    b.running = true;
    b.run_started_at = 100.0;
    b.api_messages = p.session.api_messages;  // the same words: a drop in the wrong one would match
    ASSERT_TRUE(save_checkpoint(dir.path(), b.mission_session_id, "a.txt", "one"));
    ASSERT_TRUE(save_checkpoint(dir.path(), b.mission_session_id, "a.txt", "two"));
    // Attached while the session is still a local variable. The sender goes on working after the
    // move into the list, as both ends share the channel and do not depend on the session's
    // address.
    auto events = testing::attach_events(b);
    p.background_sessions.push_back(std::move(b));
    ASSERT_TRUE(events.send(re::End{"EndTurn", {}}));
    // The background conversation sits in the slot for the length of this call and goes back to
    // its place afterwards, which is why its ticket is then found in `background_sessions[0]` and
    // not in the panel's session.
    with_swapped_background(p, 0, [&] { apply_run_event(p, gui.gui(), dir.path(), false); });
    ASSERT_EQ(p.background_sessions[0].run_end_tickets.size(), 1u);

    switch (move) {
      case Move::Focus:
        ASSERT_TRUE(focus_session(p, 42));
        break;
      case Move::Park:
        // Both are moved into the parked project, so the slot has to be given a new session and
        // the list cleared before the panel is used again. A moved-from session would not be in a
        // defined state for the drain.
        p.parked_projects.push_back(ParkedProject{std::move(p.session), std::move(p.background_sessions)});
        p.session = new_live_session(3);
        p.background_sessions.clear();
        break;
      case Move::Close:
        p.background_sessions.clear();
        break;
    }
    worker.release();
    // The telemetry line is the job's last write; the stop then waits for
    // the job to send its result.
    ASSERT_TRUE(testing::eventually([&] { return std::filesystem::exists(run_telemetry_path(dir.path())); }));
    p.runtime->shutdown();
    const bool applied = drain_run_end_results(p, gui.gui());
    // With the conversation closed there is nobody to take the result. The drain reports that it
    // applied nothing, and the result is not given to the conversation in the slot.
    EXPECT_EQ(applied, move != Move::Close);

    // Looks through the four places a conversation can sit in: the slot, the background list, and
    // both of these within each parked project. It goes by session id, since a move changes the
    // address.
    const auto find = [&](const std::string& id) -> const LiveSession* {
      std::vector<const LiveSession*> all{&p.session};
      for (const LiveSession& s : p.background_sessions) all.push_back(&s);
      for (const ParkedProject& pp : p.parked_projects) {
        all.push_back(&pp.session);
        for (const LiveSession& s : pp.background_sessions) all.push_back(&s);
      }
      for (const LiveSession* s : all) {
        if (s->session_id == id) return s;
      }
      return nullptr;
    };
    const LiveSession* first = find("6a0c3d1e-7c1b-4e0a-8f55-2b7d9e4c1b01");
    ASSERT_NE(first, nullptr);
    // The conversation that was in front during the run's end has the same 130 messages, so
    // comparing words would not have protected it. That it keeps them all, and has no summary or
    // note, shows that the result was matched to its conversation.
    EXPECT_EQ(first->api_messages.size(), 130u);
    EXPECT_TRUE(first->transcript.empty());
    const LiveSession* ended = find("6a0c3d1e-7c1b-4e0a-8f55-2b7d9e4c1b02");
    if (move == Move::Close) {
      EXPECT_EQ(ended, nullptr);
      continue;
    }
    ASSERT_NE(ended, nullptr);
    EXPECT_TRUE(ended->run_end_tickets.empty());
    const auto summary = std::find_if(ended->transcript.begin(), ended->transcript.end(),
                                      [](const TranscriptItem& i) { return i.role == TurnRole::Summary; });
    ASSERT_NE(summary, ended->transcript.end());
    EXPECT_EQ(summary->run_end_ticket, 0u);
    ASSERT_TRUE(summary->run_record.has_value());
    EXPECT_EQ(summary->run_record->restore_seq, std::optional<std::uint64_t>(2));
    EXPECT_EQ(ended->api_messages.size(), 60u);
    EXPECT_EQ(ended->transcript.back().text.rfind("Consolidated 70 older turns", 0), 0u);
  }
}

TEST(CrossProject, DeliveryFindsTheOriginWhereverItSits) {
  AgentPanel panel;
  panel.session = new_live_session(1);
  panel.session.session_root = "/tmp/other-project";
  ParkedProject parked{new_live_session(2), {}};
  parked.session.session_root = "/tmp/home";
  LiveSession wanted = new_live_session(3);
  wanted.session_root = "/tmp/home";
  // Read before the session is moved into the parked project two statements later.
  const std::string key = wanted.mission_session_id;
  parked.background_sessions.push_back(new_live_session(4));
  // A sibling with the right root but a key of its own. Together with the slot's session, which
  // gets the right key under the wrong root, it shows that both have to match.
  parked.background_sessions.back().session_root = "/tmp/home";
  parked.background_sessions.push_back(std::move(wanted));
  panel.parked_projects.push_back(std::move(parked));
  // Same key in another workspace does not accept.
  panel.session.mission_session_id = key;

  TestGui gui;
  // The root and the key say where to deliver; the third value is the project the work was done
  // in, and its last part, "api", is the name used in the message.
  deliver_cross_project_result(panel, CrossProjectOrigin{"/tmp/home", key, std::filesystem::path("/srv/api")},
                               "finished", gui.gui());
  const LiveSession& got = panel.parked_projects[0].background_sessions[1];
  ASSERT_FALSE(got.transcript.empty());
  EXPECT_EQ(got.transcript.back().text, "Cross-project work in api finished.");
  ASSERT_TRUE(got.pending_kickoff.has_value());
  EXPECT_EQ(
      got.pending_kickoff->prompt.rfind("[cross-project handoff] Cross-project work in api finished.", 0),
      0u);
  EXPECT_TRUE(panel.parked_projects[0].background_sessions[0].transcript.empty());
  EXPECT_TRUE(panel.session.transcript.empty());

  // Now no conversation carries the key. The outcome is not lost but goes to the foreground
  // conversation as a note that says so, without a kickoff text, and the parked conversations are
  // left alone.
  deliver_cross_project_result(panel,
                               CrossProjectOrigin{"/tmp/home", "gone", std::filesystem::path("/srv/api")},
                               "was cancelled", gui.gui());
  EXPECT_EQ(
      panel.session.transcript.back().text,
      "Cross-project work in api was cancelled, but its originating conversation is no longer available.");
  // A reason without a meaning of its own counts as finished, while a failure such as "http-500"
  // is quoted in the text, so that the waiting conversation can see why the work stopped.
  EXPECT_EQ(cross_project_outcome("idle"), "finished");
  EXPECT_EQ(cross_project_outcome("http-500"), "stopped before completion (http-500)");
}

}  // namespace
}  // namespace mossvane

namespace mossvane {
namespace {

// A plan-mode run that ends is offered for approval again after an earlier
// Dismiss; a cancelled one, a run outside plan mode and a parked one are
// not.
TEST_F(RunEndFixture, APlanThatRanToItsEndOffersTheApprovalBar) {
  const struct {
    bool plan;
    std::string stop;
    bool offered;
  } rows[] = {{true, "EndTurn", true},
              {true, "cancelled", false},
              {false, "EndTurn", false},
              {true, std::string(re::kStopParkedOnBackground), false}};
  for (const auto& row : rows) {
    // The previous pass ended or parked the run, so each pass has to make it a running one again
    // before its own `End`.
    panel.session.running = true;
    panel.session.plan_mode = row.plan;
    panel.session.plan_bar_visible = false;  // dismissed earlier
    TranscriptItem plan;
    plan.role = TurnRole::Assistant;
    plan.text = "1. Read the parser.\n2. Fix the off-by-one.";
    // The new answer follows the previous pass's summary. It gives the run its words, without
    // which there would be no plan to offer, and it keeps `End` from finding a summary last and
    // passing over the case.
    panel.session.transcript.push_back(plan);
    send(re::End{row.stop, {}});
    apply();
    EXPECT_EQ(panel.session.plan_bar_visible, row.offered) << row.stop << " plan " << row.plan;
  }
}

// The bar needs a plan: a Plan-mode run that wrote nothing, whose calls
// were all refused, or whose prompt never reached the model has none.
TEST_F(RunEndFixture, APlanModeRunWithoutAPlanOffersNoApprovalBar) {
  // The wording of a refusal by plan mode. It is sent once as it stands and once behind the
  // "[error]" marker, and both have to be recognised; a plain failure such as "exit 2" is no
  // refusal and leaves the plan standing.
  const char* refused = "Refused: Write is a mutating tool and the agent is in plan (read-only) mode.";
  struct Row {
    const char* name;
    const char* stop;
    const char* reply;  // "" for none
    const char* tool;   // a failed call's result, nullptr for none
    bool offered;
  };
  for (const Row& row : std::vector<Row>{
           {"a plan", "EndTurn", "Step 1: read. Step 2: change.", nullptr, true},
           {"a plan after a failed read", "EndTurn", "Step 1: read.", "exit 2: no such file", true},
           {"no words", "EndTurn", "", nullptr, false},
           {"every call refused", "EndTurn", "Could not edit notes.txt.", refused, false},
           {"every call refused, as the run marks it", "EndTurn", "Could not edit notes.txt.",
            "[error] Refused: Write is a mutating tool and the agent is in plan (read-only) mode.", false},
           {"a plan after a failed read, as the run marks it", "EndTurn", "Step 1: read.",
            "[error] exit 2: no such file", true},
           {"hooks declined", "hooks-denied", "", nullptr, false},
       }) {
    SCOPED_TRACE(row.name);
    // Cleared so that an answer from an earlier row cannot pass for this row's plan.
    panel.session.transcript.clear();
    TranscriptItem user;
    user.role = TurnRole::User;
    user.text = "plan it";
    panel.session.transcript.push_back(user);
    if (row.tool) {
      TranscriptItem tool = finished_tool("Write", row.tool);
      tool.tool->ok = false;
      panel.session.transcript.push_back(tool);
    }
    // An empty reply adds no item at all, so such a run has the prompt and perhaps a call, but no
    // words that could be approved.
    if (*row.reply) {
      TranscriptItem reply;
      reply.role = TurnRole::Assistant;
      reply.text = row.reply;
      panel.session.transcript.push_back(reply);
    }
    panel.session.running = true;
    panel.session.plan_mode = true;
    // Taken down before each row, so that a bar that is up afterwards was raised by this run's
    // end.
    panel.session.plan_bar_visible = false;
    send(re::End{row.stop, {}});
    apply();
    EXPECT_EQ(panel.session.plan_bar_visible, row.offered);
  }
}

}  // namespace
}  // namespace mossvane
