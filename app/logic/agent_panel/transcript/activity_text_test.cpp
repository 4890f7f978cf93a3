// Tables of the transcript's activity words and run status texts: labels,
// delegation roles, the live progress phrase, group headers, details and
// durations, run summaries and labelled status parts, and the background
// wait card's states.
#include "agent_panel/transcript/activity_text.hpp"

#include <gtest/gtest.h>

#include "agent_panel/transcript/run_status_text.hpp"
#include "base/utf8.hpp"

namespace mossvane {
namespace {

// Builds one finished or running tool item for the tests below. A null `ms` stands for a call
// still running, and `started_at` defaults to a non-zero value because a zero start makes a group
// lose its duration.
TranscriptItem tool_item(std::string name, std::string summary, std::optional<std::uint64_t> ms,
                         bool ok = true, double started_at = 10.0) {
  TranscriptItem item;
  item.role = TurnRole::Tool;
  // The tool has to be set before the arrow writes below, which need an object to write into.
  item.tool = TurnTool{};
  item.tool->name = std::move(name);
  item.tool->summary = std::move(summary);
  item.tool->ms = ms;
  item.tool->ok = ok;
  item.started_at = started_at;
  return item;
}

// Pins which part of a call's arguments becomes its label, from well-formed JSON through plain
// text to no arguments at all.
TEST(ActivityLabel, Table) {
  struct Case {
    std::string title, label;
  };
  // A telling key beats the others: `pattern` wins over `path` for Grep, and `intent` wins over
  // `path` for Edit. In the X row with four keys, the nested object is skipped and the first two
  // plain values are shown in the order sent, so `m` is left out. An object with no plain value
  // falls back to its raw text.
  const std::vector<Case> cases = {
      {"Grep {\"pattern\":\"fn main\",\"path\":\"src\"}", "fn main"},
      {"Bash {\"command\":\"cargo test\"}", "$ cargo test"},
      {"Edit {\"path\":\"a.rs\",\"intent\":\"fix the bug\"}", "fix the bug"},
      {"X {\"n\":1,\"o\":{},\"s\":\"str\",\"m\":2}", "n: 1 \u00B7 s: str"},
      {"X [1,2,3]", "3 items"},
      {"X {\"o\":{}}", "{\"o\":{}}"},
      {"X \"quoted\"", "quoted"},
      {"X not json", "not json"},
      {"Read", ""},
      {"Read    ", ""},
      {"Delegate \u2192 reviewer: check the parser", "check the parser"},
      {"Delegate \u2192 reviewer", "reviewer"},
      {"Handoff \u2192 ops", "ops"},
      {"Dispatch \u2192 reviewer: task", "-> reviewer: task"},
      {"Read src/main.rs", "src/main.rs"},
  };
  for (const Case& c : cases) EXPECT_EQ(tool_activity_label(c.title), c.label) << c.title;
  // The path is 30 + 1 + 40 = 71 characters, long enough to be cut. The checks below want both
  // ends kept and the mark somewhere between them, so the file name's end stays readable.
  const std::string long_path =
      "Read {\"path\":\"" + std::string(30, 'a') + "/" + std::string(40, 'b') + "\"}";
  const std::string label = tool_activity_label(long_path);
  EXPECT_TRUE(label.starts_with("aaaa"));
  EXPECT_TRUE(label.ends_with("bbbb"));
  EXPECT_NE(label.find("\u2026"), std::string::npos);
}

// Covers the lenient reader, which works without a JSON parser, and the texts taken from a
// delegation's title.
TEST(ActivityLabel, JsonStringFieldAndTargets) {
  // The escaped quote does not end the value, and the escaped n comes out as the letter n, not as
  // a line break.
  EXPECT_EQ(json_string_field("{\"a\": \"x\\\"y\\nz\"}", "a"), "x\"ynz");
  // A value cut off before its closing quote gives no result, while the closed empty string on the
  // next check gives an empty one. Callers can tell the two apart.
  EXPECT_FALSE(json_string_field("{\"a\": \"open", "a"));
  EXPECT_EQ(json_string_field("{\"a\": \"\"}", "a"), "");
  EXPECT_EQ(delegate_target_name("Delegate \u2192 reviewer: task"), "reviewer");
  // The word after Delegate is not taken as a role when the arrow is missing, so the fallback name
  // appears here and in the waiting text.
  EXPECT_EQ(delegate_target_name("Delegate reviewer"), "Specialist");
  EXPECT_EQ(waiting_for_specialist_text("Delegate x"), "Waiting for Specialist\u2026");
  // Leading spaces are skipped, and the no-break space ends the word just as a plain space would.
  EXPECT_EQ(summary_title("  Read\u00A0src"), "Read");
}

// The matching agent sits at index 1, behind Bob, so a result that simply defaulted to the first
// entry would fail.
TEST(DelegateTitle, RosterMatch) {
  Agent a;
  a.id = "agt_1";
  a.display_name = "Ada";
  a.agent_class = AgentClass::Auditor;
  std::vector<Agent> roster = {Agent{}, a};
  roster[0].display_name = "Bob";
  EXPECT_EQ(parse_delegate_title("Delegate \u2192 ada: review", roster), 1u);
  // The id matches in another letter case, and a title without a colon still yields its role.
  EXPECT_EQ(parse_delegate_title("Delegate \u2192 AGT_1", roster), 1u);
  EXPECT_FALSE(parse_delegate_title("Delegate \u2192 nobody: x", roster));
  // A blank role names nobody, even with agents in the roster. The next check shows that the title
  // must be a Delegate one: Handoff gives no index although Ada exists.
  EXPECT_FALSE(parse_delegate_title("Delegate \u2192 : x", roster));
  EXPECT_FALSE(parse_delegate_title("Handoff \u2192 Ada", roster));
}

// Each step replaces or edits a single-item list, so the phrase depends on that last item alone.
TEST(LiveProgressPhrase, ByLastItem) {
  std::vector<TranscriptItem> items;
  EXPECT_FALSE(live_progress_phrase(items));
  TranscriptItem user;
  user.role = TurnRole::User;
  items = {user};
  EXPECT_EQ(live_progress_phrase(items), "Connecting to the agent\u2026");
  items[0].role = TurnRole::Assistant;
  items[0].text = "Here";
  EXPECT_FALSE(live_progress_phrase(items));
  items[0].role = TurnRole::Reasoning;
  EXPECT_EQ(live_progress_phrase(items), "Thinking through the work\u2026");

  // With no `ms` the call is running, and its progress line is shown in place of the phrase for
  // its tool. Clearing the progress brings that phrase back.
  items = {tool_item("Read", "Read workspace", std::nullopt)};
  items[0].progress = {"src/main.rs"};
  EXPECT_EQ(live_progress_phrase(items), "src/main.rs");
  items[0].progress.clear();
  EXPECT_EQ(live_progress_phrase(items), "Reviewing project files\u2026");
  items = {tool_item("Bash", "Bash", std::nullopt)};
  // A progress line that only repeats the tool's name tells the reader nothing new, so the phrase
  // for Bash is expected instead.
  items[0].progress = {"Bash"};
  EXPECT_EQ(live_progress_phrase(items), "Running checks\u2026");
  items = {tool_item("Edit", "Edit", std::nullopt)};
  EXPECT_EQ(live_progress_phrase(items), "Updating project files\u2026");
  items = {tool_item("CampaignDraft", "CampaignDraft", std::nullopt)};
  EXPECT_EQ(live_progress_phrase(items), "Planning the work\u2026");
  items = {tool_item("Delegate", "Delegate \u2192 Ada: x", std::nullopt)};
  EXPECT_EQ(live_progress_phrase(items), "Waiting for Ada\u2026");
  // A running tool without a phrase of its own gets the general one, the same text that a
  // successfully finished call gets below.
  items = {tool_item("LoadTools", "LoadTools", std::nullopt)};
  EXPECT_EQ(live_progress_phrase(items), "Continuing the task\u2026");
  items = {tool_item("Read", "Read a", 5)};
  EXPECT_EQ(live_progress_phrase(items), "Continuing the task\u2026");
  // Only `ok` differs from the case before, so a failed result alone changes the phrase.
  items = {tool_item("Read", "Read a", 5, false)};
  EXPECT_EQ(live_progress_phrase(items), "Checking a result before continuing\u2026");
}

// Follows one group from a running middle call to completion, then removes a start time.
TEST(ActivityGroup, RunningThenDone) {
  std::vector<TranscriptItem> items = {tool_item("Read", "Read src/a.rs", 100, true, 10.0),
                                       tool_item("Read", "Read src/b.rs", std::nullopt, true, 10.1),
                                       tool_item("Read", "Read src/c.rs", 50, true, 10.2)};
  // The later progress line is the one that must reach the header's detail; "opening" is already
  // out of date.
  items[1].progress = {"opening", "src/b.rs:40"};
  // `live` is false here, yet the group is active, because one call without `ms` is enough to make
  // it so.
  ActivityGroupSummary g = summarize_activity_group(ActivityKind::Search, items.data(), 3, false);
  EXPECT_EQ(g.header, "Searching workspace");
  EXPECT_TRUE(g.active);
  EXPECT_EQ(g.detail, "src/b.rs:40");
  EXPECT_FALSE(g.duration_ms);
  EXPECT_EQ(g.meta, "\u00B7 3 steps");
  // The stored choice is closed, but an active search group opens regardless.
  EXPECT_TRUE(activity_group_open(ActivityKind::Search, g.active, false));

  // The calls now end at 10.1, 10.8 and 10.25 seconds. The duration runs from the first start to
  // the latest end, 10.8 - 10.0 = 800 ms; adding up the calls would give 850.
  items[1].tool->ms = 700;
  g = summarize_activity_group(ActivityKind::Search, items.data(), 3, false);
  EXPECT_EQ(g.header, "Searched workspace");
  EXPECT_EQ(g.detail, "src/a.rs \u00B7 src/b.rs \u00B7 src/c.rs");
  EXPECT_EQ(g.duration_ms, 800u);
  EXPECT_EQ(g.meta, "\u00B7 3 steps \u00B7 800ms");
  EXPECT_FALSE(activity_group_open(ActivityKind::Search, g.active, std::nullopt));

  // Restored items have no start time: no duration at all.
  items[0].started_at = 0;
  g = summarize_activity_group(ActivityKind::Search, items.data(), 3, false);
  EXPECT_FALSE(g.duration_ms);
  EXPECT_EQ(g.meta, "\u00B7 3 steps");
}

// Checks that overlapping calls are not counted twice, and that repeated labels are folded into a
// count.
TEST(ActivityGroup, DurationAndCountedLabels) {
  std::vector<TranscriptItem> two = {tool_item("Read", "Read a", 800, true, 10.0),
                                     tool_item("Read", "Read a", 200, true, 10.5)};
  // The first call ends at 10.8 and the second at 10.7, so the latest end belongs to the earlier
  // item. Using the last item's end would give 700 ms, and a sum 1000.
  EXPECT_EQ(summarize_activity_group(ActivityKind::Search, two.data(), 2, false).duration_ms, 800u);
  std::vector<TranscriptItem> greps;
  for (const char* s : {"Grep {\"pattern\":\"x\"}", "Grep {\"pattern\":\"y\"}", "Grep {\"pattern\":\"x\"}",
                        "Grep {\"pattern\":\"y\"}", "Grep {\"pattern\":\"x\"}"})
    greps.push_back(tool_item("Grep", s, 5));
  // Five calls carry two distinct labels. Both are shown once, and the remaining 5 - 2 = 3 calls
  // become "+3".
  EXPECT_EQ(summarize_activity_group(ActivityKind::Search, greps.data(), 5, false).detail, "x \u00B7 y +3");
}

// The only call has finished, but the group is passed as live: the header already uses the
// finished wording while the detail still waits for results.
TEST(ActivityGroup, SpecialistsWaitAndKeepTheStoredChoice) {
  std::vector<TranscriptItem> items = {tool_item("Delegate", "Delegate", 5)};
  const ActivityGroupSummary g = summarize_activity_group(ActivityKind::Delegate, items.data(), 1, true);
  EXPECT_EQ(g.detail, "Waiting for specialist results\u2026");
  EXPECT_EQ(g.header, "Consulted specialists");
  // Unlike the search group above, a stored closed choice holds here while active. Without a
  // stored choice the group opens.
  EXPECT_FALSE(activity_group_open(ActivityKind::Delegate, true, false));
  EXPECT_TRUE(activity_group_open(ActivityKind::Delegate, true, std::nullopt));
}

// The items keep no raw arguments, so their kind is worked out from the summary text.
TEST(ActivityGroupEnd, ReadOnlyShellCommandsJoinASearchGroupByTheirSummary) {
  const std::vector<TranscriptItem> items = {
      tool_item("Read", "Read src/a.rs", 5), tool_item("Bash", "Bash ls -la src | wc -l", 5),
      tool_item("Bash", "Bash rm -rf build", 5), tool_item("Read", "Read b", 5)};
  // The end is one past the last member. The piped listing counts as a search and joins the first
  // Read; the rm call at index 2 stops the group.
  EXPECT_EQ(activity_group_end(items, items.size(), 0), 2u);
  // A command is not a groupable kind, so it stands alone, and the Read after it starts a new
  // group instead of rejoining the first.
  EXPECT_EQ(activity_group_end(items, items.size(), 2), 3u);
  EXPECT_EQ(activity_group_end(items, items.size(), 3), 4u);
}

// An edit opens even after success, while a Delegate row opens for running and not for success.
// Inside a group a running Read stays closed.
TEST(ToolRowOpenDefaults, Table) {
  EXPECT_TRUE(tool_row_opens_by_default(ToolStatus::Failed, "Bash"));
  EXPECT_FALSE(tool_row_opens_by_default(ToolStatus::Succeeded, "Bash"));
  EXPECT_TRUE(tool_row_opens_by_default(ToolStatus::Succeeded, "Edit"));
  EXPECT_TRUE(tool_row_opens_by_default(ToolStatus::Running, "Delegate"));
  EXPECT_FALSE(tool_row_opens_by_default(ToolStatus::Succeeded, "Delegate"));
  EXPECT_TRUE(group_row_opens_by_default(ToolStatus::Running, "Delegate"));
  EXPECT_FALSE(group_row_opens_by_default(ToolStatus::Running, "Read"));
  EXPECT_EQ(recovery_texts(AuthRecovery::Codex).title, "ChatGPT sign-in expired");
  // The action is 2 × kind + 1, so Codex is kind 1 and Copilot kind 2. Reordering that enum would
  // change these numbers.
  EXPECT_EQ(recovery_texts(AuthRecovery::Codex).action, 3);
  EXPECT_EQ(recovery_texts(AuthRecovery::Copilot).action, 5);
}

// Sets one field at a time on a fresh record, so each expected text also shows that the untouched
// fields add no chip.
TEST(RunStatsChips, Table) {
  RunRecord r;
  r.stop_reason = "end_turn";
  EXPECT_EQ(run_stats_chips(r), "end_turn");
  struct Case {
    std::uint64_t ms;
    std::string text;
  };
  // Tests the edges between units: 999 stays in milliseconds, 1000 turns to seconds with one
  // decimal, and 60000 turns to minutes with seconds padded to two digits.
  for (const Case& c :
       std::vector<Case>{{999, "999ms"}, {1000, "1.0s"}, {61000, "1m 01s"}, {60000, "1m 00s"}}) {
    RunRecord d;
    d.duration_ms = c.ms;
    EXPECT_EQ(run_stats_chips(d), c.text);
  }
  RunRecord t;
  // The short form starts at 10000 tokens; one less is still written in full.
  t.tokens_total = 9999;
  EXPECT_EQ(run_stats_chips(t), "9999 tok");
  t.tokens_total = 10000;
  EXPECT_EQ(run_stats_chips(t), "10.0k tok");
  RunRecord c;
  // A very small cost gets three decimals, since two would show it as zero; half a dollar gets
  // two.
  c.cost_usd = 0.0042;
  EXPECT_EQ(run_stats_chips(c), "~$0.004");
  c.cost_usd = 0.5;
  EXPECT_EQ(run_stats_chips(c), "~$0.50");
  RunRecord k;
  // One compaction is shown as a word, and the number appears only when there are more.
  k.compact_events = 1;
  EXPECT_EQ(run_stats_chips(k), "compacted");
  k.compact_events = 3;
  EXPECT_EQ(run_stats_chips(k), "compact\u00D73");
  // Fixes the order of the chips when several are present. One denied approval brings out all
  // three approval counts, zeros included.
  RunRecord all;
  all.tool_calls = 5;
  all.approvals.denied = 1;
  all.verify.command_count = 2;
  all.restore_label = "checkpoint #4";
  all.review_first_edit = true;
  // Cached tokens are shortened already at 1500, unlike the token total, which stays in full up to
  // 9999.
  all.cache_read = 1500;
  EXPECT_EQ(
      run_stats_chips(all),
      "5 tools \u00B7 0 ok / 1 deny / 0 reject \u00B7 verify pending \u00B7 checkpoint #4 \u00B7 first-edit "
      "\u00B7 1.5k cache");
}

// Labels are guessed from the look and position of plain text parts, so this test pins both the
// labels and the row order.
TEST(LabelStatusParts, Table) {
  const std::vector<std::string> parts = {"completed", "tag",  "10:42 PM",  "alpha",  "beta",
                                          "model-x",   "High", "12.3k tok", "~$0.12", "5 tools"};
  const std::vector<DetailRow> expected = {{"Finished", "10:42 PM"},     {"Provider", "alpha"},
                                           {"Provider", "beta"},         {"Model", "model-x"},
                                           {"Effort", "High"},           {"Tokens", "12.3k tok"},
                                           {"Estimated cost", "~$0.12"}, {"Tool calls", "5 tools"}};
  // Ten parts give eight rows: the first two, the state and the tag, have no row of their own.
  EXPECT_EQ(status_detail_rows(parts), expected);
  std::vector<std::string> with_icon = parts;
  // An icon in front of the same text turns the row from Provider to Agent, and the parts after it
  // keep their labels.
  with_icon[3] = "\uE4C2 alpha";
  const std::vector<DetailRow> rows = status_detail_rows(with_icon);
  // This stops the test when rows are lacking, before the indexed reads below could go past the
  // end.
  ASSERT_GE(rows.size(), 4u);
  EXPECT_EQ(rows[1], (DetailRow{"Agent", "\uE4C2 alpha"}));
  EXPECT_EQ(rows[2], (DetailRow{"Provider", "beta"}));
  EXPECT_EQ(rows[3], (DetailRow{"Model", "model-x"}));
  // After the two leading parts only "10:42" is left, and it is labelled Model, not Finished.
  EXPECT_EQ(status_detail_rows({"done", "t", "10:42"}), (std::vector<DetailRow>{{"Model", "10:42"}}));
  // This function is given the parts directly and drops none at the front: three parts in, three
  // rows out.
  EXPECT_EQ(label_status_parts({"in 5 / out 7", "3 cached", "thinking 2s"}),
            (std::vector<DetailRow>{
                {"In / out", "in 5 / out 7"}, {"Cache", "3 cached"}, {"Thinking", "thinking 2s"}}));
  // A zero second argument must not lead to a division: nothing used gives an empty bar, and
  // anything used a full one, as 5 does here.
  EXPECT_EQ(context_bar_fraction(0, 0), 0.0f);
  EXPECT_EQ(context_bar_fraction(5, 0), 1.0f);
}

// Builds a job with just the fields the wait card tests vary; exit code and readiness stay unset
// unless given.
BackgroundJobSummary job(std::uint64_t id, JobState state, std::string root,
                         std::optional<int> exit = std::nullopt,
                         std::optional<std::string> readiness = std::nullopt) {
  BackgroundJobSummary j;
  j.id = id;
  j.state = state;
  j.workspace_root = std::move(root);
  j.exit_code = exit;
  j.readiness = std::move(readiness);
  return j;
}

TEST(BackgroundWait, NoticeAndStates) {
  // The notice is matched by its exact text: one letter short or a different case is refused.
  EXPECT_TRUE(is_background_wait_notice("Waiting on a background job"));
  EXPECT_FALSE(is_background_wait_notice("Waiting on a background jo"));
  EXPECT_FALSE(is_background_wait_notice("waiting on a background job"));

  // Jobs count for the card only when their workspace is this root, so `here` holds the same path
  // as text.
  const std::filesystem::path root = ::testing::TempDir();
  const std::string here = root.string();
  // A readiness other than "ready" leaves a running job in the waiting phase.
  WaitState s = background_wait_state({job(1, JobState::Running, here, std::nullopt, "timed out")}, root);
  EXPECT_EQ(s.phase, WaitPhase::Waiting);
  EXPECT_EQ(s.title, "HOLDING PATTERN");
  EXPECT_EQ(s.pill, "job #1 running");
  EXPECT_EQ(s.sentence, "Background task running; this chat will wake when it clears.");
  EXPECT_EQ(s.accent, kWaitAmber);

  // One ready service does not settle the card while another job is pending; the sentence has to
  // mention both.
  s = background_wait_state(
      {job(1, JobState::Running, here, std::nullopt, "ready"), job(2, JobState::Running, here)}, root);
  EXPECT_EQ(s.pill, "2 jobs running");
  EXPECT_EQ(s.sentence,
            "A local service is ready for browser and tool work; another background task is still pending.");

  s = background_wait_state({job(1, JobState::Running, here, std::nullopt, "ready")}, root);
  EXPECT_EQ(s.phase, WaitPhase::Ready);
  EXPECT_EQ(s.title, "SERVICE READY");

  // The second job ended without an exit code. That is enough to turn the whole card red, although
  // the first one exited with 0.
  s = background_wait_state({job(1, JobState::Exited, here, 0), job(2, JobState::Ended, here)}, root);
  EXPECT_EQ(s.phase, WaitPhase::Finished);
  EXPECT_EQ(s.pill, "finished with issues");
  EXPECT_EQ(s.accent, kWaitRed);

  // The running job belongs to another folder and is ignored, so the one finished here decides the
  // card.
  s = background_wait_state({job(1, JobState::Running, "/somewhere/else"), job(2, JobState::Exited, here, 0)},
                            root);
  EXPECT_EQ(s.title, "TASK COMPLETE");
  EXPECT_EQ(s.pill, "job finished");
  EXPECT_EQ(s.accent, kWaitGreen);

  // Without a root the running job is not matched to this workspace, and the card reads as
  // finished.
  s = background_wait_state({job(1, JobState::Running, here)}, std::nullopt);
  EXPECT_EQ(s.title, "TASK COMPLETE");
  EXPECT_EQ(s.pill, "job finished");
  EXPECT_EQ(wait_stroke_strength(WaitPhase::Finished, 3.0), 0.7f);
}

TEST(BackgroundWait, TheConversationsTaskLine) {
  const std::filesystem::path root = ::testing::TempDir();
  // Builds a job of this chat by default; an empty `where` means the test's own root, so a row
  // names a folder only to differ.
  const auto owned = [&](std::uint64_t id, JobState state, std::string command, std::string run = "s-1",
                         std::string where = "") {
    BackgroundJobSummary j = job(id, state, where.empty() ? root.string() : where);
    j.command = std::move(command);
    j.run_id = std::move(run);
    return j;
  };
  // The command is 27 + 100 = 127 characters, so it must be cut.
  const std::string long_command = "npm run dev -- --port 5173 " + std::string(100, 'x');
  struct Case {
    const char* what;
    std::vector<BackgroundJobSummary> jobs;
    std::optional<std::filesystem::path> root;
    std::string session;
    std::optional<std::string> line;
  };
  // Each row after the first changes one condition. In the first-running row, job 1 has exited and
  // is passed over, and job 2 wins over job 3. A blank session matches nothing, even a job whose
  // run id is empty too.
  const std::vector<Case> cases = {
      {"a running job of this chat", {owned(1, JobState::Running, "  cargo watch  ")}, root, "s-1",
       "Background task \u00B7 cargo watch"},
      {"a blank command", {owned(1, JobState::Running, "   ")}, root, "s-1", "Background task running\u2026"},
      {"the first running one counts",
       {owned(1, JobState::Exited, "make"), owned(2, JobState::Running, "a"), owned(3, JobState::Running, "b")},
       root, "s-1", "Background task \u00B7 a"},
      {"another chat's job", {owned(1, JobState::Running, "make", "s-2")}, root, "s-1", std::nullopt},
      {"another workspace", {owned(1, JobState::Running, "make", "s-1", "/elsewhere")}, root, "s-1",
       std::nullopt},
      {"no session id", {owned(1, JobState::Running, "make", "")}, root, " ", std::nullopt},
      {"no workspace", {owned(1, JobState::Running, "make")}, std::nullopt, "s-1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(background_task_line(c.jobs, c.root, c.session), c.line) << c.what;

  const std::optional<std::string> cut =
      background_task_line({owned(1, JobState::Running, long_command)}, root, "s-1");
  // The line must exist before the checks below read through it.
  ASSERT_TRUE(cut);
  EXPECT_TRUE(cut->starts_with("Background task \u00B7 npm run dev")) << *cut;
  // 95 characters of the command stand before the cut's mark.
  EXPECT_NE(cut->find(long_command.substr(0, 95)), std::string::npos) << *cut;
  EXPECT_EQ(cut->find(long_command.substr(0, 96)), std::string::npos) << *cut;
  // Characters are counted instead of bytes, because the middle dot takes two bytes in UTF-8. With
  // the prefix counted on both sides, at most 98 characters remain for the cut command and its
  // mark.
  EXPECT_LE(utf8_count(*cut), utf8_count("Background task \u00B7 ") + 98) << *cut;
}

}  // namespace
}  // namespace mossvane
