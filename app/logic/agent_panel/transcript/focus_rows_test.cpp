// Tables of the focus view's arithmetic: phases, recap kinds and done
// labels, activity summaries, the focus rows of a conversation, the compact
// row model, a focus group's growth on a given clock, a row's place in its
// segment, the focus glow's shapes, hook words and the files-touched names.
#include "agent_panel/transcript/focus_rows.hpp"

#include <gtest/gtest.h>

#include "agent_panel/transcript/conversation_layout.hpp"
#include "agent_panel/transcript/transcript_test_support.hpp"

namespace mossvane {
namespace {

using testing::transcript_item;

// Builds one tool item in the form the tests below need: finished and successful unless told
// otherwise, with no id and no arguments. Tests that depend on those fill them in on the returned
// copy, since an id changes the row's key and the arguments can supply a path, command or query.
TranscriptItem call(std::string name, bool ok = true, bool finished = true, std::string result = "done",
                    std::string summary = "") {
  TranscriptItem item;
  item.role = TurnRole::Tool;
  item.tool = TurnTool{};
  item.tool->name = std::move(name);
  // The fallback reads item.tool->name and not the parameter, because name has already been moved
  // from two lines above. Filling the summary before the name would leave the title empty.
  item.tool->summary = summary.empty() ? item.tool->name : std::move(summary);
  item.tool->result = std::move(result);
  item.tool->ok = ok;
  // A set ms is what marks a call as finished. Leaving it unset gives a running call, which
  // activity rows and group counts pass over even though ok is true.
  if (finished) item.tool->ms = 12;
  return item;
}

std::vector<TranscriptItem> calls(std::initializer_list<const char*> names) {
  std::vector<TranscriptItem> out;
  for (const char* n : names) out.push_back(call(n));
  return out;
}

std::string label_of(const std::vector<TranscriptItem>& items) {
  std::vector<ActivityRow> rows;
  push_activity_row(rows, items, 0, items.size());
  return rows.empty() ? std::string("<none>") : rows[0].label;
}

TEST(ActivityVocabulary, PhasesKindsAndDoneLabels) {
  struct Case {
    const char* tool;
    ActivityPhase phase;
    RecapKind kind;
    const char* done;
  };
  // Names match exactly, including case: "read" and the cut-off "Campaig" fall through to Action.
  // The label does not follow from the phase alone. Edit and Grep share Files but read "Updated"
  // and "Reviewed", and CampaignPlan and Campaign share Plan but read "Planned the work" and
  // "Updated the work plan".
  const std::vector<Case> cases = {
      {"Edit", ActivityPhase::Files, RecapKind::Edit, "Updated project files"},
      {"EditSymbol", ActivityPhase::Files, RecapKind::Edit, "Updated project files"},
      {"Grep", ActivityPhase::Files, RecapKind::Read, "Reviewed project files"},
      {"Callees", ActivityPhase::Files, RecapKind::Read, "Reviewed project files"},
      {"MemoryRecall", ActivityPhase::Context, RecapKind::Other, "Reviewed project context"},
      {"FernvalePrepare", ActivityPhase::Context, RecapKind::Other, "Reviewed project context"},
      {"CiWatch", ActivityPhase::Checks, RecapKind::Command, "Ran checks"},
      {"CampaignPlan", ActivityPhase::Plan, RecapKind::Other, "Planned the work"},
      {"CampaignDraft", ActivityPhase::Plan, RecapKind::Other, "Planned the work"},
      {"Campaign", ActivityPhase::Plan, RecapKind::Other, "Updated the work plan"},
      {"Mission", ActivityPhase::Plan, RecapKind::Other, "Updated the work plan"},
      {"MissionComplete", ActivityPhase::Plan, RecapKind::Other, "Updated the work plan"},
      {"Campaig", ActivityPhase::Action, RecapKind::Other, "Completed an action"},
      {"Delegate", ActivityPhase::Specialist, RecapKind::Other, "Consulted a specialist"},
      {"read", ActivityPhase::Action, RecapKind::Other, "Completed an action"},
      {"WebFetch", ActivityPhase::Action, RecapKind::Other, "Completed an action"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tool_activity_phase(c.tool), c.phase) << c.tool;
    EXPECT_EQ(tool_recap_kind(c.tool), c.kind) << c.tool;
    EXPECT_EQ(tool_phase_done_label(c.tool), c.done) << c.tool;
  }
}

TEST(ActivityRows, LabelsByWhatRan) {
  struct Case {
    std::vector<TranscriptItem> items;
    std::string label;
  };
  std::vector<TranscriptItem> failed = calls({"Edit", "Bash", "Read"});
  // One failed call among three is enough to replace the whole label, so the edit and the read
  // beside it are no longer named.
  failed[1].tool->ok = false;
  // Only edits are counted by number; commands and reads are just singular or plural. After an
  // edit the command part is plural even for a single call: Edit with Bash gives "ran commands",
  // while Bash with Grep gives "Ran a command". A call of kind Other adds nothing next to an edit.
  // Alone it gives its done label, and two unknown ones give "Worked on the task".
  const std::vector<Case> cases = {
      {calls({"Edit", "Edit", "Bash", "Read", "Read", "Read"}), "Edited 2 files, ran commands, read files"},
      {calls({"Bash"}), "Ran a command"},
      {calls({"Edit", "Bash"}), "Edited a file, ran commands"},
      {calls({"Grep"}), "Read a file"},
      {calls({"Bash", "Grep"}), "Ran a command, read a file"},
      {calls({"Bash", "Bash"}), "Ran commands"},
      {calls({"MemoryRecall"}), "Reviewed project context"},
      {calls({"CampaignPlan"}), "Planned the work"},
      {calls({"MissionClaim"}), "Updated the work plan"},
      {calls({"Unheard"}), "Completed an action"},
      {calls({"Unheard", "Another"}), "Worked on the task"},
      {calls({"Edit", "WebFetch"}), "Edited a file"},
      {failed, "An action needs attention"},
      {calls({"Delegate", "LoadTools"}), "<none>"},
      {{call("Bash", true, false)}, "<none>"},
      {{transcript_item(TurnRole::Reasoning)}, "<none>"},
  };
  for (const Case& c : cases) EXPECT_EQ(label_of(c.items), c.label);
  // A command that exited badly needs attention though its call succeeded.
  EXPECT_EQ(label_of({call("Edit"), call("Bash", true, true, "$ ls nope\nstderr:\nno such file\n\nexit 2")}),
            "An action needs attention");
  // The call succeeds in both this case and the one above, so the status at the end of the result
  // is what decides. An exit line with 0 keeps the ordinary label.
  EXPECT_EQ(label_of({call("Bash", true, true, "$ ls\na.txt\n\nexit 0")}), "Ran a command");

  // The counts and range of the row; a call without details is not counted.
  std::vector<TranscriptItem> items = calls({"Edit", "Bash", "Read"});
  items.push_back(call("Bash", true, false));
  TranscriptItem bare;
  bare.role = TurnRole::Tool;
  items.push_back(bare);
  std::vector<ActivityRow> rows;
  // The end of 99 is clamped to the five items. The row then spans 0 to 5 but counts 3 calls,
  // because the unfinished Bash and the item without details stay inside the range without being
  // counted.
  push_activity_row(rows, items, 0, 99);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (ActivityRow{"Edited a file, ran commands, read a file", 0, 5, 3, false}));
  // An empty range and a reversed one append nothing, so the single row from the call above is
  // still the only one.
  push_activity_row(rows, items, 3, 3);
  push_activity_row(rows, items, 4, 2);
  EXPECT_EQ(rows.size(), 1u);
  failed = items;
  failed[0].tool->ok = false;
  rows.clear();
  push_activity_row(rows, failed, 0, 3);
  EXPECT_TRUE(rows.at(0).needs_attention);
}

TEST(FocusRows, FoldToolWorkBetweenMessages) {
  std::vector<TranscriptItem> items;
  items.push_back(transcript_item(TurnRole::User, "Fix the parser"));
  items.push_back(transcript_item(TurnRole::Reasoning, "thinking"));
  items.push_back(call("Read"));
  items.push_back(call("Read"));
  items.push_back(call("Read"));
  items.push_back(transcript_item(TurnRole::Assistant, "  "));
  items.push_back(transcript_item(TurnRole::Assistant, "Done."));
  items.push_back(call("Edit"));
  // The delegation gets a row of its own and splits the work around it. The edits at 7 and 9
  // therefore become two rows reading "Edited a file" instead of one reading "Edited 2 files".
  items.push_back(call("Delegate", true, true, "report", "Delegate \u2192 reviewer: check"));
  items.push_back(call("Edit"));
  items.push_back(transcript_item(TurnRole::Note,
                                  "Mission card is stale \u2014 tick the finished step before "
                                  "continuing (nudge 1 of 3)."));
  items.push_back(transcript_item(TurnRole::Note, "\u25CE recalled 3 memories"));
  items.push_back(transcript_item(TurnRole::Note, "Build finished \u00B7 EndTurn"));
  TranscriptItem hook = transcript_item(TurnRole::Note, "hook output");
  hook.hook_event = "RunFinished";
  hook.hook_detail = "  Ran the end hook";
  hook.hook_status = HookStatus::Ran;
  items.push_back(hook);
  items.push_back(transcript_item(TurnRole::Note, "A note the operator reads"));
  items.push_back(transcript_item(TurnRole::Summary, "completed"));
  // This running call is a stretch of its own after the summary. Nothing in it counts, so the
  // expected rows end with the notice at 15.
  items.push_back(call("Bash", true, false));

  const std::vector<FocusRow> rows = build_focus_rows(items);
  std::vector<std::pair<FocusRowKind, std::string>> got;
  // An activity row is compared by its label, because its index is only where its range starts.
  // The other rows are compared by the item they show, which also proves that the blank reply at 5
  // was passed over in favour of the one at 6.
  for (const FocusRow& r : rows)
    got.emplace_back(r.kind, r.kind == FocusRowKind::Activity ? r.activity.label : std::to_string(r.index));
  const std::vector<std::pair<FocusRowKind, std::string>> want = {
      {FocusRowKind::User, "0"},      {FocusRowKind::Activity, "Read files"},
      {FocusRowKind::Assistant, "6"}, {FocusRowKind::Activity, "Edited a file"},
      {FocusRowKind::Delegate, "8"},  {FocusRowKind::Activity, "Edited a file"},
      {FocusRowKind::Notice, "14"},   {FocusRowKind::Notice, "15"},
  };
  EXPECT_EQ(got, want);
  // The skipped notes stay out of the last activity row's range, which is
  // closed by the shown note.
  EXPECT_EQ(rows[5].activity.start, 9u);
  // The end is exclusive and is the index of the note that is shown. The range runs from 9, just
  // after the delegation, to 14, so the indexes of the four skipped notes, 10 to 13, fall within
  // it without producing rows.
  EXPECT_EQ(rows[5].activity.end, 14u);
}

// The note that names the agent a chat was given is read in the focus
// view too; the other bookkeeping notes are not.
TEST(FocusRows, TheAssignmentNoteIsShown) {
  std::vector<TranscriptItem> items;
  items.push_back(transcript_item(TurnRole::User, "Run ls"));
  items.push_back(
      transcript_item(TurnRole::Note, "\u2192 Assigned to Forge (engineer) \u2014 best fit over Reviewer."));
  items.push_back(transcript_item(TurnRole::Note, "\u25CE recalled 2 memories"));
  items.push_back(call("Bash"));
  const std::vector<FocusRow> rows = build_focus_rows(items);
  std::vector<std::pair<FocusRowKind, std::size_t>> got;
  for (const FocusRow& r : rows) got.emplace_back(r.kind, r.index);
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[0], (std::pair<FocusRowKind, std::size_t>{FocusRowKind::User, 0}));
  EXPECT_EQ(got[1], (std::pair<FocusRowKind, std::size_t>{FocusRowKind::Notice, 1}));
  // The kind is checked along with the index because an activity row carries the start of its
  // range there, and that could be 2 as well. Only a notice at 2 would mean that the recall line
  // was shown.
  for (const FocusRow& r : rows) EXPECT_FALSE(r.kind == FocusRowKind::Notice && r.index == 2);
}

TEST(FocusRows, KeptUntilTheTranscriptChanges) {
  Transcript items;
  items.push_back(transcript_item(TurnRole::User, "go"));
  items.push_back(call("Bash", true, false));
  FocusRowsCache cache;
  EXPECT_EQ(focus_rows(cache, items).size(), 1u);
  EXPECT_EQ(focus_rows(cache, items).size(), 1u);
  // The second call found the same transcript stamp and built nothing. The count goes up by one
  // for each change seen after this: the finished call makes 2, the empty reply 3 and its streamed
  // text 4.
  EXPECT_EQ(cache.builds, 1u);
  // The running call finishes: the rows are built again with its row.
  items.edit(1).tool->ms = 40;
  ASSERT_EQ(focus_rows(cache, items).size(), 2u);
  EXPECT_EQ(cache.rows[1].activity.label, "Ran a command");
  EXPECT_EQ(cache.builds, 2u);
  items.push_back(transcript_item(TurnRole::Assistant, ""));
  // This call takes in the empty reply as a change of its own. Without it, the append and the text
  // that follows would be seen together and the count below would be one lower.
  focus_rows(cache, items);
  items.edit_back().text = "streamed";
  EXPECT_EQ(focus_rows(cache, items).size(), 3u);
  EXPECT_EQ(cache.builds, 4u);

  // Heights measured at one width are kept, dropped at another.
  prepare_focus_layout(cache, items, 600, 1);
  // Three rows give four offsets: the top of each row and, last, the bottom of the content. That
  // is why offsets[1] equals the height of row 0 further down.
  ASSERT_EQ(cache.offsets.size(), 4u);
  EXPECT_TRUE(record_focus_row_height(cache, 0, 77));
  // A change of half a point is within the tolerance of one point, so the recorded 77 survives.
  // The later step to 603 exceeds it and the row goes back to an estimate.
  prepare_focus_layout(cache, items, 600.5f, 1);
  EXPECT_FLOAT_EQ(cache.heights[0], 77);
  EXPECT_FLOAT_EQ(cache.offsets[1], 77);
  // Emptying the heights makes sure that the value read after the next layout was written by that
  // layout and is not left over from this one.
  cache.heights.clear();
  prepare_focus_layout(cache, items, 603, 1);
  EXPECT_NE(cache.heights[0], 77);
}

// The kept rows, their prompt marks and their offsets after each change of
// a conversation equal those laid out from nothing: a reply streaming at
// the end, a call in the middle finishing, a note appearing, items added
// after a stretch of calls, the transcript cut short and a reply emptied.
TEST(FocusRows, KeptRowsAfterEachChangeEqualAFreshLayout) {
  Transcript items;
  for (int turn = 0; turn < 4; ++turn) {
    items.push_back(transcript_item(TurnRole::User, "prompt " + std::to_string(turn)));
    items.push_back(call("Read"));
    // Each turn takes five items: prompt, Read, Bash, answer, blank note. Bash is left running in
    // the odd turns, at 7 and 17, so that a later step can finish one in the middle. The edits
    // below rely on these positions.
    items.push_back(call("Bash", true, turn % 2 == 0));
    items.push_back(transcript_item(TurnRole::Assistant, "answer " + std::to_string(turn)));
    items.push_back(transcript_item(TurnRole::Note, ""));
  }
  items.push_back(call("Edit"));
  items.push_back(call("Grep"));

  FocusRowsCache cache;
  // Checks one step in the order a frame uses: rows first, then heights and offsets for those
  // rows. The result is compared with a build from nothing. It ends by recording a drawn height
  // for each row, so the next step starts from a cache full of measurements that must stay
  // attached to the right rows.
  const auto check = [&](const char* step) {
    SCOPED_TRACE(step);
    const std::vector<FocusRow>& rows = focus_rows(cache, items);
    prepare_focus_layout(cache, items, 500, 1);
    EXPECT_EQ(rows, build_focus_rows(items));
    std::vector<bool> prompts;
    std::vector<float> heights;
    for (const FocusRow& row : rows) {
      prompts.push_back(row.kind == FocusRowKind::User);
      // Either source of a height is accepted, but it must be the right one for the row: the
      // measurement still kept under its key, or else the estimate. A height carried over to a
      // wrong row after a partial rebuild would differ from both.
      const auto kept = cache.measured.find(focus_row_key(row));
      heights.push_back(kept != cache.measured.end() ? kept->second : estimate_focus_row_height(row, items, 500));
    }
    EXPECT_EQ(cache.prompt_rows, prompts);
    EXPECT_EQ(cache.heights, heights);
    EXPECT_EQ(cache.offsets, row_height_prefix_sums(heights));
    // Every row drawn, at a height of its own, as the view records them.
    for (std::size_t r = 0; r < rows.size(); ++r) record_focus_row_height(cache, r, 30.0f + static_cast<float>(r));
    heights.clear();
    for (std::size_t r = 0; r < rows.size(); ++r) heights.push_back(30.0f + static_cast<float>(r));
    // Recording must bring the offsets up to date by itself, as no layout runs in between. With
    // three rows the heights 30, 31 and 32 give the offsets 0, 30, 61 and 93.
    EXPECT_EQ(cache.offsets, row_height_prefix_sums(heights));
  };
  check("first layout");
  items.push_back(transcript_item(TurnRole::Assistant, ""));
  check("an empty reply begins");
  for (int i = 0; i < 3; ++i) {
    // The reply is blank until the first word arrives, so the first pass adds a row. The other two
    // passes only lengthen the text of a row that already exists.
    items.edit_back().text += " word" + std::to_string(i);
    check("the reply streams");
  }
  items.edit(7).tool->ms = 30;
  check("a call in the middle finishes");
  // Item 4 is the blank note that closes the first turn. A change this early leaves few rows to
  // keep, and the new notice moves all those after it down by one.
  items.edit(4).text = "A note the operator reads";
  check("a note appears");
  items.push_back(call("Bash"));
  items.push_back(transcript_item(TurnRole::User, "next"));
  check("a call and a prompt follow the reply");
  // Twelve items end at the Read of the third turn, in the middle of a stretch. Its row must be
  // summarised again without the Bash that followed, besides the later rows being dropped.
  items.resize(12);
  check("the transcript is cut short");
  items.edit(8).text.clear();
  check("a reply is emptied");
  items.clear();
  check("the conversation is cleared");
}

TEST(CompactRows, RowModelByKind) {
  // The path holds a space and is cut only at " (", so the name stays "a b.rs". The counts of 3
  // and 1 come from the figures in brackets; counting the two lines of the body would give 1 and
  // 1.
  TranscriptItem edit = call("Edit", true, true, "Edited src/a b.rs (+3 -1, 10 -> 12 bytes)\n- x\n+ y",
                             "Edit src/a b.rs (+3 -1)");
  CompactRowModel row = compact_row_model(edit, false);
  EXPECT_EQ(row.verb, "Edited");
  EXPECT_EQ(row.target, "a b.rs");
  EXPECT_EQ(row.added, 3u);
  EXPECT_EQ(row.removed, 1u);
  EXPECT_TRUE(row.underline);
  row = compact_row_model(edit, true);
  EXPECT_EQ(row.target, "file");
  EXPECT_EQ(row.added + row.removed, 0u);
  EXPECT_FALSE(row.underline);

  TranscriptItem args_edit = call("Edit", true, true, "+ a\n+ b\n- c\n", "Edit");
  // The title names no path and the result has no figures in brackets, so the row falls back on
  // both: the name comes from the arguments, and the counts from the lines starting with "+" and
  // "-", here 2 and 1.
  args_edit.tool->raw_arguments = R"({"file_path":"deep/dir/x.cpp","old_string":"c"})";
  row = compact_row_model(args_edit, false);
  EXPECT_EQ(row.target, "x.cpp");
  EXPECT_EQ(row.added, 2u);
  EXPECT_EQ(row.removed, 1u);

  row = compact_row_model(call("Read", true, true, "text", "Read"), false);
  EXPECT_EQ(row.verb, "Read");
  EXPECT_EQ(row.target, "file");
  EXPECT_TRUE(row.underline);
  TranscriptItem grep = call("Grep", true, true, "calc.py:1:def add(a, b):", "Grep def add");
  grep.tool->raw_arguments = R"({"pattern":"def add"})";
  row = compact_row_model(grep, false);
  EXPECT_EQ(row.verb, "Searched");
  EXPECT_FALSE(row.underline);

  // The first "$ " line of the result is the command, and a later one is output and is not taken.
  // A command that ran and exited badly keeps the verb "Ran" and is marked failed.
  TranscriptItem shell = call("Bash", false, true, "$ make test\nboom\n$ echo later\nexit 2");
  row = compact_row_model(shell, false);
  EXPECT_EQ(row.verb, "Ran");
  EXPECT_EQ(row.target, "make test");
  EXPECT_TRUE(row.failed);
  EXPECT_FALSE(row.underline);
  TranscriptItem bare_shell = call("Bash", true, true, "out", "Bash");
  bare_shell.tool->raw_arguments = R"({"command":"ls -la"})";
  EXPECT_EQ(compact_row_model(bare_shell, false).target, "ls -la");
  // With no "$ " line, no command in the title and no arguments, the row still needs something to
  // show and uses the word "command".
  EXPECT_EQ(compact_row_model(call("Bash", true, true, "out", "Bash"), false).target, "command");

  // A result of nothing but white space counts as none. A tool without a verb of its own shows its
  // done phrase, followed by the query from its arguments.
  TranscriptItem other = call("MemoryRecall", true, true, "  \n", "MemoryRecall");
  other.tool->raw_arguments = R"({"query":"parser bugs"})";
  row = compact_row_model(other, false);
  EXPECT_EQ(row.verb, "");
  EXPECT_EQ(row.target, "Reviewed project context \u00B7 parser bugs");
  EXPECT_FALSE(row.has_result);

  // Two calls without ids that agree share a key.
  TranscriptItem a = call("Read", true, true, "same", "Read a.txt");
  TranscriptItem b = a;
  EXPECT_EQ(focus_action_key(*a.tool), focus_action_key(*b.tool));
  b.tool->result = "other";
  EXPECT_NE(focus_action_key(*a.tool), focus_action_key(*b.tool));
  a.tool->id = "call_7";
  EXPECT_EQ(focus_action_key(*a.tool), "call_7");
}

// A call that did not do its work says what happened instead of the verb of
// a done call, and opens to its error.
TEST(CompactRows, FailedDeniedAndRefusedCallsSayWhatHappened) {
  struct Case {
    TranscriptItem item;
    std::string verb;
    std::string target;
    bool error_body;
  };
  TranscriptItem not_found =
      call("Edit", false, true, "Edit: old_string not found. Tried to replace:\n- return a + b\n+ x",
           "Edit calc.py");
  TranscriptItem denied_write =
      call("Write", false, true, "[denied] The operator declined it.", "Write notes.txt");
  TranscriptItem plan_write =
      call("Write", false, true,
           "Refused: Write is a mutating tool and the agent is in plan (read-only) mode.", "Write notes.txt");
  TranscriptItem denied_rm = call("Bash", false, true,
                                  "[denied] The operator declined this command (it deletes files):\n$ rm -rf "
                                  "./build_tmp\nAdjust the approach.",
                                  "Bash rm -rf ./build_tmp");
  // This call is not ok, yet it did run and its output is worth reading. It is told apart from the
  // denied and refused calls, keeps "Ran" and opens to its output, not to an error.
  TranscriptItem exit_2 = call("Bash", false, true, "$ make test\nboom\nexit 2", "Bash make test");
  TranscriptItem missing = call("Read", false, true, "Read: no such file: gone.txt", "Read gone.txt");
  TranscriptItem edited = call("Edit", true, true, "Edited calc.py (+1 -1)\n- a\n+ b", "Edit calc.py");
  // The quoted "$ pytest" and "exit 1" look like shell output, but the tool is not a shell. The
  // row must say what was tried and failed, not "Ran".
  TranscriptItem not_complete = call(
      "MissionComplete", false, true,
      "MissionComplete blocked \u2014 a verification command failed:\n\n$ pytest\nexit 1", "MissionComplete");
  TranscriptItem no_plan = call("MissionTodos", false, true, "Mission not found: qst_x", "MissionTodos");
  const std::vector<Case> cases = {
      {not_found, "Could not edit", "calc.py", true},
      {denied_write, "Denied edit of", "notes.txt", true},
      {plan_write, "Refused edit of", "notes.txt", true},
      {denied_rm, "Denied", "rm -rf ./build_tmp", true},
      {exit_2, "Ran", "make test", false},
      {missing, "Could not read", "gone.txt", true},
      {edited, "Edited", "calc.py", false},
      // Never the done phrase of the work it did not do.
      {not_complete, "Failed", "mission completion", true},
      {no_plan, "Failed", "work plan update", true},
  };
  for (const Case& c : cases) {
    const CompactRowModel row = compact_row_model(c.item, false);
    EXPECT_EQ(row.verb, c.verb) << c.item.tool->result;
    EXPECT_EQ(row.target, c.target) << c.item.tool->result;
    EXPECT_EQ(row.error_body, c.error_body) << c.item.tool->result;
    EXPECT_EQ(row.failed, c.verb != "Edited") << c.item.tool->result;
    if (c.error_body) {
      // An error can quote the text it failed to replace. The "- return a + b" and "+ x" lines of
      // the first case must not be counted as a change of one line each.
      EXPECT_EQ(row.added + row.removed, 0u) << c.item.tool->result;
    }
    EXPECT_TRUE(row.has_result);
  }
  // A refused shell call without a "$ " line reads its command from the
  // title, however long it is.
  TranscriptItem refused =
      call("Bash", false, true, "Refused: Bash runs a shell command and is blocked in plan (read-only) mode.",
           "$ cat notes.txt | sort | uniq -c > ../outside.txt");
  EXPECT_EQ(compact_row_model(refused, false).target, "cat notes.txt | sort | uniq -c > ../outside.txt");
}

TEST(CompactRows, EditTitlePathsAndBodyLines) {
  EXPECT_EQ(edit_title_path("Edit src/a.rs (+3 -1)"), "src/a.rs");
  EXPECT_EQ(edit_title_path("MultiEdit  dir/b.txt  "), "dir/b.txt");
  EXPECT_EQ(edit_title_path("Read"), std::nullopt);
  EXPECT_EQ(edit_title_path("Bash ls"), std::nullopt);
  EXPECT_EQ(parse_edit_tool_path(R"({"path":"a.txt"})"), "a.txt");
  EXPECT_EQ(parse_edit_tool_path(R"({"file_path":"  "})"), std::nullopt);

  // The leading sentence is dropped, whereas a first line such as "@@ one" below belongs to the
  // diff and stays. The lines are views, so the text passed in must live as long as they are read.
  EditBodyLines body = edit_body_lines("Edited a (+1 -1)\n- x\n+ y");
  EXPECT_EQ(body.lines, (std::vector<std::string_view>{"- x", "+ y"}));
  body = edit_body_lines("@@ one\n+ y");
  EXPECT_EQ(body.lines.size(), 2u);
  std::string long_diff;
  for (int i = 0; i < 250; ++i) long_diff += "+ line\n";
  // Without the last line break the text is exactly 250 lines, so 200 are shown and 50 hidden,
  // with no doubt about an empty line at the end.
  long_diff.pop_back();
  body = edit_body_lines(long_diff);
  EXPECT_EQ(body.lines.size(), 200u);
  EXPECT_EQ(body.hidden, 50u);
}

TEST(FocusGroups, GrowthRollsUpTheCountAndGlows) {
  FocusGroupMemory memory;
  FocusGroupLook look = step_focus_group(memory, 3, 10.0, false);
  EXPECT_EQ(look.shown, 3u);
  EXPECT_EQ(look.delta, 0u);
  EXPECT_FALSE(look.animating);
  // Two more actions at 0 s.
  look = step_focus_group(memory, 5, 100.0, false);
  EXPECT_EQ(look.delta, 2u);
  EXPECT_EQ(look.shown, 3u);
  EXPECT_TRUE(look.animating);
  EXPECT_FLOAT_EQ(look.glow, 0);
  EXPECT_EQ(focus_count_reserve(look.delta) + 4, 122.0f);
  // The growth is over at 0.62 s, so 0.2 s is about 0.32 of the way. The eased share is about
  // 0.69, and 0.69 of 2 rounds to 1, which gives 3 + 1 = 4.
  look = step_focus_group(memory, 5, 100.2, false);
  EXPECT_EQ(look.shown, 4u);  // 1 - (1 - 0.32)^3 of 2 rounds to 1
  EXPECT_EQ(look.delta, 2u);
  EXPECT_GT(look.glow, 0.2f);
  EXPECT_TRUE(look.green_count);
  look = step_focus_group(memory, 5, 100.62, false);
  EXPECT_EQ(look.shown, 5u);
  EXPECT_EQ(look.delta, 0u);
  EXPECT_FALSE(look.animating);
  EXPECT_FALSE(look.green_count);
  EXPECT_EQ(focus_count_reserve(look.delta) + 4, 90.0f);

  // Part-way the count reads between the two.
  FocusGroupMemory slow;
  step_focus_group(slow, 3, 0, false);
  step_focus_group(slow, 13, 1.0, false);
  // At 0.05 s the eased share is about 0.22 of the 10 new actions, so about 5 is shown. The bounds
  // only require a value strictly between the old and new counts.
  look = step_focus_group(slow, 13, 1.05, false);
  EXPECT_GT(look.shown, 3u);
  EXPECT_LT(look.shown, 13u);

  // First drawn at 5: no bump; static counts keep the delta and do not move.
  FocusGroupMemory fresh;
  look = step_focus_group(fresh, 5, 0, false);
  EXPECT_EQ(look.shown, 5u);
  EXPECT_FALSE(look.animating);
  FocusGroupMemory still;
  step_focus_group(still, 3, 0, true);
  look = step_focus_group(still, 5, 1, true);
  EXPECT_EQ(look.shown, 5u);
  EXPECT_EQ(look.delta, 2u);
  EXPECT_FLOAT_EQ(look.glow, 0);
  // A shrinking group never wraps its count.
  look = step_focus_group(still, 1, 2, true);
  EXPECT_EQ(look.shown, 1u);
  EXPECT_EQ(focus_action_count(1), "1 action");
  EXPECT_EQ(focus_action_count(5), "5 actions");
}

TEST(FocusGroups, GlyphAndCountedCalls) {
  std::vector<TranscriptItem> items = calls({"Read", "Bash", "LoadTools"});
  items.push_back(call("Edit", true, false));
  EXPECT_EQ(focus_group_calls(items, 0, items.size()), 2u);
  // The shell call outranks the read, and the running Edit has no say yet. Once it gets its ms
  // below, the same range turns to the pencil.
  EXPECT_EQ(focus_group_glyph(items, 0, items.size()), 2);
  EXPECT_EQ(focus_group_glyph(items, 0, 1), 4);
  items[3].tool->ms = 1;
  EXPECT_EQ(focus_group_glyph(items, 0, items.size()), 1);
  EXPECT_EQ(focus_group_glyph(calls({"WebFetch"}), 0, 1), 3);
}

TEST(TimelineRows, PositionInTheSegment) {
  // The rows form two segments, 0 to 2 and 3 to 4. Row 3 opens the second one but is not first, as
  // that is kept for the top of the whole list. Row 2 ends its segment whether or not a live row
  // follows, because a prompt comes next; row 4 ends its own only when none does.
  const std::vector<bool> prompts = {true, false, false, true, false};
  EXPECT_EQ(timeline_row_position(prompts, 0, false), (TimelineRowPosition{true, false}));
  EXPECT_EQ(timeline_row_position(prompts, 1, false), (TimelineRowPosition{false, false}));
  EXPECT_EQ(timeline_row_position(prompts, 2, false), (TimelineRowPosition{false, true}));
  EXPECT_EQ(timeline_row_position(prompts, 3, false), (TimelineRowPosition{false, false}));
  EXPECT_EQ(timeline_row_position(prompts, 4, false), (TimelineRowPosition{false, true}));
  EXPECT_EQ(timeline_row_position(prompts, 4, true), (TimelineRowPosition{false, false}));
  EXPECT_EQ(timeline_row_position(prompts, 2, true), (TimelineRowPosition{false, true}));
  EXPECT_EQ(timeline_collapse_text(12, 40, false), "older history collapsed: 12 of 40 timeline steps");
  EXPECT_EQ(timeline_collapse_text(12, 40, true), "showing all 40 timeline steps");
}

TEST(FocusGlow, ShapesAtFullAndNoEmphasis) {
  const Rect r{10, 20, 110, 60};
  const std::vector<GlowShape> full = focus_glow_shapes(r, 1);
  ASSERT_EQ(full.size(), 3u);
  // The rectangle holds its edges, not a width and height, so growing it by 1 lowers the first two
  // numbers and raises the last two. The three shapes reach out by 1, 2 and 1.5 points.
  EXPECT_EQ(full[0].rect, (Rect{9, 19, 111, 61}));
  EXPECT_FLOAT_EQ(full[0].strength, 0.38f);
  EXPECT_FLOAT_EQ(full[0].stroke, 0);
  EXPECT_EQ(full[1].rect, (Rect{8, 18, 112, 62}));
  EXPECT_FLOAT_EQ(full[1].stroke, 3);
  EXPECT_FLOAT_EQ(full[1].strength, 0.95f);
  EXPECT_FLOAT_EQ(full[2].strength, 0.85f);
  EXPECT_FLOAT_EQ(full[2].stroke, 1.6f);
  EXPECT_EQ(full[2].rect, (Rect{8.5f, 18.5f, 111.5f, 61.5f}));
  EXPECT_TRUE(focus_glow_shapes(r, 0.001f).empty());
  EXPECT_TRUE(focus_glow_shapes(r, 0).empty());
  // Fading: the second ring joins once the first has spread.
  const std::vector<GlowShape> half = focus_glow_shapes(r, 0.5f);
  EXPECT_EQ(half.size(), 4u);
}

TEST(HookRows, LabelsAndColours) {
  EXPECT_EQ(hook_status_label(HookStatus::Ran), "ran");
  EXPECT_EQ(hook_status_label(HookStatus::Failed), "failed");
  EXPECT_EQ(hook_status_label(HookStatus::Blocked), "blocked");
  EXPECT_EQ(hook_status_label(HookStatus::Other), "skipped");
  EXPECT_EQ(hook_status_colour(HookStatus::Blocked), (Rgba{208, 87, 87, 255}));
  EXPECT_EQ(hook_status_colour(HookStatus::Failed), (Rgba{255, 180, 84, 255}));
  // The channels are rounded, not cut off: 208 × 0.55 = 114.4 gives 114, and 87 × 0.55 = 47.85
  // gives 48. The alpha of the given colour is replaced by 140.
  EXPECT_EQ(hook_frame_stroke(Rgba{208, 87, 87, 255}), (Rgba{114, 48, 48, 140}));
}

TEST(FilesTouched, NameLimitsAndNames) {
  // The raw values are 7, 22 and 73: the first is raised to 10, the last lowered to 36, and the
  // middle one is used as it is.
  EXPECT_EQ(files_touched_name_limit(100), 10u);
  EXPECT_EQ(files_touched_name_limit(300), 22u);
  EXPECT_EQ(files_touched_name_limit(1000), 36u);
  EXPECT_EQ(files_touched_name("src\\win\\main.cpp", 22), "main.cpp");
  EXPECT_EQ(files_touched_name("a/b/c", 22), "c");
  // Characters, not bytes, are counted.
  const std::string cut =
      files_touched_name("dir/" + std::string(12, 'a') + std::string(10, 'b') + "\u00E9\u00E9", 10);
  // The name has 24 characters without its folder. Within the limit of 10 it keeps 3 from the
  // front, the ellipsis and 6 from the end, so the end of the name gets the larger share.
  EXPECT_EQ(cut, "aaa\u2026bbbb\u00E9\u00E9");

  std::vector<TranscriptItem> items;
  items.push_back(transcript_item(TurnRole::User, "first"));
  TranscriptItem e1 = call("Edit", true, true, "Edited a.txt (+2 -1, 1 -> 2 bytes)");
  e1.tool->raw_arguments = R"({"file_path":"a.txt"})";
  items.push_back(e1);
  items.push_back(transcript_item(TurnRole::User, "second"));
  TranscriptItem e2 = call("Edit", true, true, "Edited b.txt (+5 -0, 1 -> 2 bytes)");
  e2.tool->raw_arguments = R"({"file_path":"b.txt"})";
  items.push_back(e2);
  TranscriptItem e3 = e1;
  items.push_back(e3);
  items.push_back(e2);
  items.push_back(transcript_item(TurnRole::Summary, "completed"));
  // The search goes back from the summary at 6 to the prompt at 2, so the edit at 1 is left out.
  // The two edits of b.txt add up to 10 and 0, and a.txt is counted once, after b.txt because it
  // was edited later in this run.
  const std::vector<EditTallyEntry> touched = run_touched_files(items, 6);
  ASSERT_EQ(touched.size(), 2u);
  EXPECT_EQ(touched[0], (EditTallyEntry{"b.txt", 10, 0}));
  EXPECT_EQ(touched[1], (EditTallyEntry{"a.txt", 2, 1}));
}

// The files a run changed are those its own finished, successful writes
// named: not a failed, denied, refused or unfinished call, and not what an
// earlier run of the conversation left changed in the working tree.
TEST(FilesTouched, ARunsChangedFilesAreItsOwnSuccessfulWrites) {
  const auto edit = [](std::string name, bool ok, bool finished, std::string result, std::string path) {
    TranscriptItem item = call(std::move(name), ok, finished, std::move(result));
    // The raw string keeps "\n" as two characters, which is the escape JSON expects. The path is
    // pasted in unescaped, so the paths used here must hold no quotes or backslashes.
    item.tool->raw_arguments = R"({"file_path":")" + path + R"(","content":"x\ny\n"})";
    return item;
  };
  const TranscriptItem earlier = edit("Edit", true, true, "Edited calc.py (+1 -1)\n- a\n+ b", "calc.py");
  const TranscriptItem not_found =
      edit("Edit", false, true, "Edit: old_string not found. Tried to replace:\n- a (in calc.py)", "calc.py");
  const TranscriptItem denied =
      edit("Write", false, true, "[denied] The operator declined writing notes.txt.", "notes.txt");
  const TranscriptItem refused =
      edit("Write", false, true,
           "Refused: Write is a mutating tool and the agent is in plan (read-only) mode.", "plan.txt");
  const TranscriptItem unfinished = edit("Edit", true, false, "", "half.py");
  const TranscriptItem wrote = edit("Write", true, true, "Wrote 4 bytes to out.txt.", "out.txt");
  struct Case {
    const char* what;
    std::vector<TranscriptItem> run;
    std::vector<std::string> changed;
  };
  const std::vector<Case> cases = {
      {"only a failed edit", {not_found}, {}},
      {"denied and refused writes", {denied, refused}, {}},
      {"an unfinished edit", {unfinished}, {}},
      {"a failed edit, then a write", {not_found, wrote}, {"out.txt"}},
      {"everything at once", {not_found, denied, refused, unfinished, wrote}, {"out.txt"}},
  };
  for (const Case& c : cases) {
    std::vector<TranscriptItem> items;
    items.push_back(transcript_item(TurnRole::User, "change calc.py"));
    // The earlier run really changed calc.py, the same file the failed edit names. If the search
    // went past the second prompt or counted the failure, calc.py would turn up in a list that
    // must not have it.
    items.push_back(earlier);
    items.push_back(transcript_item(TurnRole::Summary, "completed"));
    items.push_back(transcript_item(TurnRole::User, "change it again"));
    for (const TranscriptItem& item : c.run) items.push_back(item);
    items.push_back(transcript_item(TurnRole::Summary, "completed"));
    std::vector<std::string> changed;
    for (const EditTallyEntry& e : run_touched_files(items, items.size() - 1)) changed.push_back(e.path);
    EXPECT_EQ(changed, c.changed) << c.what;
  }
}

}  // namespace
}  // namespace mossvane
