// The memory tools through the product dispatcher, against real brain files
// in a temporary workspace and a temporary global brain.
#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>

#include "base/text_format.hpp"
#include "base/time.hpp"
#include "brain/bundle.hpp"
#include "brain/memory_use.hpp"
#include "brain/mission_create.hpp"
#include "brain/missions.hpp"
#include "config_sandbox.hpp"
#include "git_repo.hpp"
#include "memory/ops.hpp"
#include "memory/store.hpp"
#include "memory/team_outbox.hpp"
#include "temp_dir.hpp"
#include "tools/product/dispatcher.hpp"
#include "tools/product/memory_texts.hpp"
#include "tools/product/memory_tools.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// Checks the exact answers of the memory tools and what they leave in the stores: a test seeds
// records or lets a tool write them, calls tools by name with JSON arguments, then loads the
// records again. The fixture keeps one tool context on a project directory and points the global
// brain at a second directory, so a record's place shows where a call routed it. Seed records come
// from memory(), with a summary equal to the text and times of now, and tests change single fields
// before saving. Steps inside a test often depend on the state left by earlier ones, so their
// order matters.
MemoryRecord memory(std::string id, std::string text) {
  MemoryRecord m;
  m.id = std::move(id);
  m.text = std::move(text);
  m.summary = m.text;
  m.created_at = m.updated_at = now_rfc3339();
  m.valid_from = m.created_at;
  return m;
}

// Splits at each newline and keeps empty pieces: "a\nb" gives two lines, "a\n" gives "a" and an
// empty line, and an empty text gives one empty line. The count tests rely on this, since a
// trailing newline in an answer would show up as one line too many.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The bound includes the size itself, so an empty text and the end after a last newline still
  // yield their empty line.
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Members are built in the order they are declared and destroyed in reverse, and two of them are
// built from others, so the order below has to stay.
class MemoryTools : public ::testing::Test {
 protected:
  // Declared first, so it is in place before the other members are built and goes away after them.
  testing::ConfigSandbox sandbox;
  testing::TempDir dir;
  testing::TempDir global_dir;
  // Takes its path from global_dir, so it must stay below it; it is also destroyed before that
  // directory is.
  GlobalBrainRootOverride global{global_dir.path()};
  // make_context() reads dir, which therefore has to be declared above this line.
  ToolContext context = make_context();

  ToolContext make_context() const {
    ToolContext c = headless_tool_context(dir.path(), kSandboxAdvisory);
    // claim() claims under the same session id, so tool calls made through this context run in the
    // session that holds the mission.
    c.session_id = "ses-1";
    return c;
  }
  const fs::path& root() const { return dir.path(); }
  // Reads the context as it stands at the moment of the call, so a test can change its flags
  // between two calls.
  ToolResult call(std::string_view name, const Json& arguments) {
    return dispatch_product_tool(name, arguments, context);
  }
  // Superseded and archived records are part of this list, so its size does not drop when a tool
  // retires a memory; tests look at the status for that.
  std::vector<MemoryRecord> project() const { return load_project_memories_or_empty(root()); }
  // Creates a mission, claims it for the fixture's session and returns the claimed copy. The
  // checks are EXPECT because the ASSERT macros need a function that returns void.
  Quest claim() {
    auto quest = create_quest(root(), "Fix the parser", "tabs", {}, 10, 1);
    EXPECT_TRUE(quest) << quest.error().text();
    auto claimed = claim_mission(root(), quest->id, "ses-1", "agt_1", "Ada", 3600, false);
    EXPECT_TRUE(claimed) << claimed.error().text();
    return *claimed;
  }
};

// Runs one accepted call and four refused ones through the same loop. A refused call must leave
// the project store at its former size, so exactly one record is left at the end.
TEST_F(MemoryTools, RememberRoutesAndWordsEachCase) {
  // The claim has to come before the rows, since the first row expects its handoff to be bound to
  // this mission.
  const Quest mission = claim();
  struct Row {
    std::string what;
    Json arguments;
    bool ok;
    std::string text;  // the whole answer for failures, its beginning otherwise
  };
  const std::vector<Row> rows = {
      {"handoff bound to the claimed mission",
       {{"text", "Resume at the lexer"}, {"kind", "Handoff"}, {"retire_on_completion", true}},
       true,
       "Remembered temporary mission handoff (archives on successful completion) as handoff (id=mem_"},
      {"handoff into the team brain",
       {{"text", "Resume at the lexer"},
        {"kind", "Handoff"},
        {"retire_on_completion", true},
        {"scope", "team"}},
       false,
       "retire_on_completion requires kind:handoff, scope:project and no supersedes."},
      {"retire flag as a string",
       {{"text", "Resume at the lexer"}, {"kind", "handoff"}, {"retire_on_completion", "true"}},
       false,
       "retire_on_completion must be a boolean."},
      {"unknown superseded id",
       {{"text", "Tabs are four spaces"}, {"supersedes", Json::array({"mem_nope"})}},
       false,
       "Memory mem_nope to supersede was not found."},
      {"blank text", {{"text", "   "}}, false, "MemoryRemember: empty text"},
  };
  for (const Row& row : rows) {
    // Counted anew for each row, because the accepted row adds a record that the later refusals
    // must leave in place.
    const std::size_t before = project().size();
    const ToolResult result = call("MemoryRemember", row.arguments);
    EXPECT_EQ(result.ok, row.ok) << row.what << ": " << result.text;
    if (row.ok) {
      // The answer goes on with a generated id, so only its beginning can be compared.
      EXPECT_TRUE(result.text.starts_with(row.text)) << row.what << ": " << result.text;
    } else {
      EXPECT_EQ(result.text, row.text) << row.what;
      EXPECT_EQ(project().size(), before) << row.what;
    }
  }
  const std::vector<MemoryRecord> stored = project();
  // Stops the test here if the count is off, because the lines below index the first record and
  // read through its optional ownership.
  ASSERT_EQ(stored.size(), 1u);
  ASSERT_TRUE(stored[0].mission_ownership);
  EXPECT_EQ(stored[0].mission_ownership->mission_id, mission.id);
}

// Follows one project memory from its first capture through a repeat to its correction, with
// global and team notes in between that must not change the project count.
TEST_F(MemoryTools, RememberShowsTagsScopesAndCorrections) {
  // Text and tags are trimmed, the kind is accepted in capitals, a repeated tag is dropped and so
  // is the number: b, " a ", b, 3 becomes "b, a", in order of first appearance.
  const ToolResult tagged = call(
      "MemoryRemember", {{"text", "  Build with ninja  "}, {"kind", "FACT"}, {"tags", {"b", " a ", "b", 3}}});
  ASSERT_TRUE(tagged.ok) << tagged.text;
  // The id is generated, so it is read back from the store to build the exact answers below.
  const std::string id = project().at(0).id;
  EXPECT_EQ(tagged.text, "Remembered as fact (id=" + id + ").\n\nBuild with ninja\n\ntags: b, a");

  // The text equals the trimmed one already stored, so no second record appears. The new tag goes
  // after the old ones, and the answer still says fact though this call names no kind.
  const ToolResult again = call("MemoryRemember", {{"text", "Build with ninja"}, {"tags", {"c"}}});
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(again.text, "Already known \u2014 reinforced existing memory as fact (id=" + id +
                            ").\n\nBuild with ninja\n\ntags: b, a, c");
  EXPECT_EQ(project().size(), 1u);

  const ToolResult global_note = call("MemoryRemember", {{"text", "Prefer rebase"}, {"scope", "GLOBAL"}});
  ASSERT_TRUE(global_note.ok) << global_note.text;
  EXPECT_TRUE(
      global_note.text.ends_with("\n\nscope: GLOBAL \u2014 saved to your cross-project / personal brain; it "
                                 "will surface in every project's "
                                 "recall."));
  // One record in the global brain and still one in the project show that the scope alone decided
  // where the note went.
  EXPECT_EQ(load_project_memories_or_empty(global_dir.path()).size(), 1u);
  EXPECT_EQ(project().size(), 1u);

  // No kind is given, and the answer below words the note as a lesson.
  const ToolResult team_note = call("MemoryRemember", {{"text", "CI runs on main"}, {"scope", "Team"}});
  ASSERT_TRUE(team_note.ok) << team_note.text;
  EXPECT_TRUE(team_note.text.starts_with("Remembered for the team as lesson (id=mem_"));
  EXPECT_TRUE(team_note.text.ends_with("Publication uses the separate exact-content path."));
  // Repeats the team note with the scope in another case. The answer speaks of using the existing
  // memory, where the project repeat above spoke of reinforcing it.
  const ToolResult team_again = call("MemoryRemember", {{"text", "CI runs on main"}, {"scope", "team"}});
  EXPECT_TRUE(team_again.text.starts_with("Already known \u2014 using existing team memory as lesson"));

  // The blank entry beside the real id is passed over: the call succeeds and the answer lists just
  // the one retired id.
  const ToolResult correction =
      call("MemoryRemember", {{"text", "Build with make"}, {"supersedes", Json::array({id, " "})}});
  ASSERT_TRUE(correction.ok) << correction.text;
  EXPECT_TRUE(correction.text.starts_with("Remembered (corrects prior memory) as lesson"));
  EXPECT_TRUE(correction.text.ends_with("\n\nretired (superseded, reversible): " + id));
}

// Seeds two brains with records that are ambiguous, hidden or flagged, asks for them by id, and
// then checks how the two successful recalls were booked.
TEST_F(MemoryTools, RecallByIdPicksOneVisibleMemory) {
  // Stays in the store but must not be recalled; its answer is the same as for an id that is
  // missing.
  MemoryRecord superseded = memory("mem_s", "Old rule");
  superseded.status = MemoryStatus::Superseded;
  // Contested and sensitive memories are still returned, with both marks added after the origin in
  // the answer.
  MemoryRecord careful = memory("mem_c", "Deploy only on Tuesdays");
  careful.uncertainty = MemoryUncertainty::Contested;
  careful.conflicts_with = {"mem_x"};
  careful.sensitivity = MemorySensitivity::Sensitive;
  ASSERT_TRUE(save_project_memories(root(), {memory("mem_x", "Project copy"), superseded, careful}));
  // The same id as in the project, with another text, so an id alone cannot tell which copy is
  // meant.
  ASSERT_TRUE(save_project_memories(global_dir.path(), {memory("mem_x", "Global copy")}));

  struct Row {
    Json arguments;
    bool ok;
    std::string text;
  };
  // Only the global mem_x and the project mem_c rows succeed, and the use counts after the loop
  // follow from that. The origin is matched whatever its case, and a known id asked for in the
  // wrong brain is reported as not visible.
  const std::vector<Row> rows = {
      {{{"id", "mem_x"}},
       false,
       "Memory id mem_x exists in more than one brain; pass origin (project, global, or team)."},
      {{{"id", "mem_x"}, {"origin", "Global"}}, true, "- [lesson] Global copy (id=mem_x, origin=global)"},
      {{{"id", "mem_x"}, {"origin", "team"}},
       false,
       "Memory mem_x is not visible (missing, private, expired, or superseded)."},
      {{{"id", "mem_s"}}, false, "Memory mem_s is not visible (missing, private, expired, or superseded)."},
      {{{"id", "mem_c"}},
       true,
       "- [lesson] Deploy only on Tuesdays (id=mem_c, origin=project, contested, sensitive)"},
      {{{"id", "mem_x"}, {"origin", "all"}},
       false,
       "MemoryRecall: origin must be project, global, or team (got all)"},
      {Json::object(), false, "MemoryRecall: missing query or id"},
  };
  for (const Row& row : rows) {
    const ToolResult result = call("MemoryRecall", row.arguments);
    EXPECT_EQ(result.ok, row.ok) << row.arguments.dump();
    EXPECT_EQ(result.text, row.text) << row.arguments.dump();
  }
  // The hydrated project memory was booked: one use and one explicit-recall event.
  for (const MemoryRecord& m : project()) EXPECT_EQ(m.recall_count, m.id == "mem_c" ? 1u : 0u) << m.id;
  const std::vector<MemoryUseEvent> events = load_memory_use_events(root());
  // The global copy's id is no project id, and the log keeps no event
  // without ids.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].memory_ids, std::vector<std::string>{"mem_c"});
  EXPECT_EQ(events[0].kind, MemoryUseKind::ExplicitRecall);
  // A recall by id has no search text, so the event carries the id in its place.
  EXPECT_EQ(events[0].query, std::optional<std::string>("mem_c"));
  EXPECT_EQ(events[0].source, std::optional<std::string>("MemoryRecall"));
  // The global copy was counted on its own record in the global brain, even though the project's
  // log has no event for it.
  EXPECT_EQ(load_project_memories_or_empty(global_dir.path()).at(0).recall_count, 1u);
}

// Stores more matching records than the tool will return, so the number of lines shows the limit
// and not the supply: a request for 0 gives 1, and one for 50 gives 20 out of 25.
TEST_F(MemoryTools, RecallByQueryClampsItsCount) {
  std::vector<MemoryRecord> records;
  // Each text shares the words of the query and differs by its number, so all 25 match while no
  // two are equal.
  for (int i = 0; i < 25; ++i)
    records.push_back(
        memory(fmt::format("mem_{:02}", i), fmt::format("Parser quirk number {} in tokenizer", i)));
  ASSERT_TRUE(save_project_memories(root(), records));
  const ToolResult one = call("MemoryRecall", {{"query", "parser tokenizer quirk"}, {"maxItems", 0}});
  ASSERT_TRUE(one.ok) << one.text;
  EXPECT_EQ(lines_of(one.text).size(), 1u);
  const ToolResult many = call("MemoryRecall", {{"query", "parser tokenizer quirk"}, {"maxItems", 50}});
  ASSERT_TRUE(many.ok);
  EXPECT_EQ(lines_of(many.text).size(), 20u);
  for (const std::string& line : lines_of(many.text))
    EXPECT_TRUE(line.starts_with("- [lesson] Parser quirk")) << line;
  // Neither word occurs in a stored text; the answer quotes the query back.
  const ToolResult none = call("MemoryRecall", {{"query", "zebra xylophone"}});
  EXPECT_EQ(none.text, "No matching memories for \"zebra xylophone\".");
}

// Takes one small store through listing, archiving, restoring, superseding, searching and
// promotion. Each expectation holds only in this order.
TEST_F(MemoryTools, ListAndLifecycleTools) {
  // Both empty answers have to be checked before the seeding below.
  EXPECT_EQ(call("MemoryList", Json::object()).text, "No memories stored yet.");
  EXPECT_EQ(call("MemoryList", {{"scope", "team"}}).text,
            "No team memories yet \u2014 promote one with MemoryPromoteTeam or capture with MemoryRemember "
            "scope:team.");
  // Here the summary is shorter than the text, which tells the two list formats apart: the default
  // prints the summary, the detailed one the whole text.
  MemoryRecord long_one = memory("mem_l", "First sentence. Second sentence with more.");
  long_one.summary = "First sentence.";
  ASSERT_TRUE(save_project_memories(root(), {long_one, memory("mem_b", "Other")}));
  EXPECT_EQ(call("MemoryList", {{"limit", 1}}).text, "- [lesson] First sentence.");
  EXPECT_EQ(call("MemoryList", {{"format", "detailed"}}).text,
            "- [lesson] First sentence. Second sentence with more.\n- [lesson] Other");

  // This call, the restore and the supersede all act on mem_b in turn. It ends up superseded,
  // which leaves mem_l as the one active memory for the search and the consolidation.
  EXPECT_EQ(call("MemoryArchive", {{"id", "mem_b"}}).text, "Archived mem_b (reversible).");
  EXPECT_EQ(call("MemoryArchive", {{"id", "mem_zz"}}).text, "No memory with id mem_zz.");
  EXPECT_EQ(call("MemoryRestore", {{"id", "mem_b"}}).text,
            "Restored mem_b to Active in this brain (text unchanged).");
  EXPECT_EQ(call("MemorySupersede", {{"id", "mem_b"}}).text,
            "Marked mem_b as superseded (dropped from recall, kept on disk).");
  // An id of blanks counts as missing, not as an unknown id.
  EXPECT_EQ(call("MemorySupersede", {{"id", " "}}).text, "MemorySupersede: missing id");
  // Matches without regard to case, and on words that stand in the text but not in the summary.
  EXPECT_EQ(call("BrainSearch", {{"query", "SECOND sentence"}}).text,
            "- [memory/lesson] First sentence. Second sentence with more.");
  // mem_b is already retired and its text differs from that of mem_l, so there is no duplicate to
  // act on.
  EXPECT_EQ(
      call("MemoryConsolidate", Json::object()).text,
      "Nothing to consolidate \u2014 no duplicate clusters, supersede pairs, or unused skills are pending. "
      "The brain is already tidy.");
  // The form of the id is checked first, so the answer speaks of an invalid id and not of an
  // unknown one.
  EXPECT_EQ(call("MemoryPromoteGlobal", {{"id", "x1"}}).text,
            "MemoryPromoteGlobal: invalid id x1 \u2014 expected a mem_\u2026 id");
  const ToolResult promoted = call("MemoryPromoteGlobal", {{"id", "mem_l"}});
  EXPECT_TRUE(promoted.ok) << promoted.text;
  EXPECT_EQ(
      promoted.text,
      "Promoted mem_l to the GLOBAL brain (stored there) and superseded the project copy so it no longer "
      "appears in project recall.");
}

// A call without confirm must only describe the move; the same promotion with confirm:true writes
// the team copy and retires the project one.
TEST_F(MemoryTools, TeamPromotionPreviewsThenMoves) {
  const std::string id = new_memory_id();  // team files take only generated ids
  MemoryRecord pinned = memory(id, "Release from main only");
  // The confirmed call below passes important:true and no id, so the record has to be picked on
  // its own merits; this is what sets it apart from a plain seed record.
  pinned.salience = 2;
  ASSERT_TRUE(save_project_memories(root(), {pinned}));
  EXPECT_EQ(call("MemoryPromoteTeam", Json::object()).text,
            "MemoryPromoteTeam: pass id, ids, or important:true (and have pinned/proven project memories).");
  EXPECT_EQ(call("MemoryPromoteTeam", {{"id", "p1"}}).text,
            "MemoryPromoteTeam: invalid id p1 \u2014 expected a mem_\u2026 id");
  // The id is passed twice to show that the preview lists it once.
  const ToolResult preview = call("MemoryPromoteTeam", {{"ids", {id, id}}});
  ASSERT_TRUE(preview.ok) << preview.text;
  EXPECT_TRUE(preview.text.starts_with(
      "Team promotion preview (no memory or Git state changed): Eligible: " + id + " ("))
      << preview.text;
  // Looks for the id again from one character past its first place; finding nothing proves that
  // the repeat was dropped. The check above has already shown that it occurs once.
  EXPECT_EQ(preview.text.find(id, preview.text.find(id) + 1), std::string::npos) << preview.text;
  // The preview must not have written a team file.
  EXPECT_TRUE(load_memory_record_dir_or_empty(team_brain_dir(root())).empty());

  const ToolResult moved = call("MemoryPromoteTeam", {{"important", true}, {"confirm", true}});
  ASSERT_TRUE(moved.ok) << moved.text;
  EXPECT_TRUE(
      moved.text.starts_with("Promoted " + id + " to the TEAM brain and superseded the project copy. No Git"))
      << moved.text;
  // The team brain gained the record while the project keeps its own copy, now marked superseded.
  EXPECT_EQ(load_memory_record_dir_or_empty(team_brain_dir(root())).size(), 1u);
  EXPECT_EQ(project().at(0).status, MemoryStatus::Superseded);
}

// Two memories with the same text form one cluster. With no model to merge them, one is kept as it
// is and the other is retired.
TEST_F(MemoryTools, ConsolidationWithoutAModelDedupes) {
  ASSERT_TRUE(
      save_project_memories(root(), {memory("mem_1", "Always run the linter before pushing to main"),
                                     memory("mem_2", "Always run the linter before pushing to main")}));
  const ToolResult result = call("MemoryConsolidate", Json::object());
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(
      result.text,
      "Consolidated the brain \u2014 1 duplicate cluster deduped (kept the best, retired the rest), 1 "
      "memories retired. All reversible in the Memory tab. (No maintenance model configured, so duplicates "
      "were deduped deterministically rather than smart-merged.)");
  const std::vector<MemoryRecord> stored = project();
  // Counts the retired records instead of naming one, so the test does not depend on which copy is
  // kept.
  EXPECT_EQ(std::count_if(stored.begin(), stored.end(),
                          [](const MemoryRecord& m) { return m.status == MemoryStatus::Superseded; }),
            1);
}

// Runs the same merge twice, the second time with a loser that is already archived, and expects
// the same answer and no doubled link or tag.
TEST_F(MemoryTools, MergeTwiceKeepsOneSupersedesLink) {
  MemoryRecord keeper = memory("mem_k", "Keep me");
  keeper.tags = {"a", "b"};
  MemoryRecord loser = memory("mem_l", "Lose me");
  // Merged into the keeper's a and b, these give a, b, c: the shared tag is taken once and " c "
  // is trimmed.
  loser.tags = {"b", " c "};
  ASSERT_TRUE(save_project_memories(root(), {keeper, loser}));
  // Neither id is given, and two missing ids count as the same memory.
  EXPECT_EQ(call("MemoryMerge", {{"merged_text", "x"}}).text, "Cannot merge a memory into itself.");
  EXPECT_EQ(call("MemoryMerge", {{"keeper_id", "mem_k"}, {"loser_id", "mem_l"}}).text,
            "Merged text must not be empty.");
  // The lead-in has 21 characters, so the text has 91. The answer quotes the first 60, which is
  // the lead-in and 39 of the z's, while the store must hold all 91.
  const std::string merged = "Keep me and lose me: " + std::string(70, 'z');
  for (int i = 0; i < 2; ++i) {
    const ToolResult result =
        call("MemoryMerge", {{"keeper_id", "mem_k"}, {"loser_id", "mem_l"}, {"merged_text", merged}});
    ASSERT_TRUE(result.ok) << result.text;
    EXPECT_EQ(result.text,
              "Merged mem_l into mem_k; loser archived. Keeper now: \"" + merged.substr(0, 60) + "\".");
  }
  // Read in the order saved above: index 0 is the keeper and index 1 the loser.
  const std::vector<MemoryRecord> stored = project();
  EXPECT_EQ(stored[0].supersedes, std::vector<std::string>{"mem_l"});
  EXPECT_EQ(stored[0].tags, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(stored[0].text, merged);
  EXPECT_EQ(stored[1].status, MemoryStatus::Archived);
  EXPECT_EQ(stored[1].superseded_by, std::optional<std::string>("mem_k"));
  // Both sides of a merge carry the same time, so the two records can be seen to have changed
  // together.
  EXPECT_EQ(stored[0].updated_at, stored[1].updated_at);
}

// Covers the calls that must leave Git alone: two previews and one refused publication.
TEST_F(MemoryTools, PublishPreviewsAndRefusesWithoutPermission) {
  EXPECT_EQ(
      call("MemoryPublishTeam", {{"ids", {"b", "a", "b"}}, {"id", "c"}}).text,
      "Team publication preview (no Git state changed): a, b, c. Call MemoryPublishTeam with confirm:true "
      "to publish exact outbox content. Unrelated team files, staged operator work, and non-team branch "
      "commits are never included.");
  // The string "true" does not count as a confirmation, so this is still a preview, here with
  // nothing in the outbox.
  EXPECT_TRUE(call("MemoryPublishTeam", {{"confirm", "true"}})
                  .text.starts_with("Team publication preview (no Git state changed): outbox is empty."));
  // The standing permission is set as well, so the refusal shows that this flag alone does not let
  // a call in plan mode publish.
  context.plan_mode = true;
  context.team_publication_permitted = true;
  const ToolResult refused = call("MemoryPublishTeam", {{"confirm", true}});
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(
      refused.text.starts_with("MemoryPublishTeam: publication requires standing team-publication "
                               "permission"));
}

// Two threads ask to publish under a single grant. Whichever takes it first makes the commit and
// the other is refused, so the checks ask for one success without caring whose.
TEST(MemoryPublishTeam, OneGrantSharedByTwoThreadsPublishesOnce) {
  testing::GitTestRepo repo;
  ToolContext base = headless_tool_context(repo.path(), kSandboxAdvisory);
  // Puts one team memory in place first, since a publication needs something to publish.
  ASSERT_TRUE(
      dispatch_product_tool("MemoryRemember", {{"text", "CI runs on main"}, {"scope", "team"}}, base).ok);
  // Both threads use the same context and so the same flag. It is set before they start and not
  // written by the test afterwards.
  base.team_publish_grant = make_shared_flag(true);
  const std::string head_before = repo.head();
  // One slot for each thread, so neither writes where the other does.
  ToolResult results[2];
  std::thread a([&] {
    results[0] = dispatch_product_tool("MemoryPublishTeam", {{"confirm", true}, {"push", false}}, base);
  });
  std::thread b([&] {
    results[1] = dispatch_product_tool("MemoryPublishTeam", {{"confirm", true}, {"push", false}}, base);
  });
  // Both threads must have ended before the results are read.
  a.join();
  b.join();
  const int published = (results[0].ok ? 1 : 0) + (results[1].ok ? 1 : 0);
  ASSERT_EQ(published, 1) << results[0].text << " | " << results[1].text;
  const ToolResult& done = results[0].ok ? results[0] : results[1];
  EXPECT_TRUE(
      done.text.ends_with("Exact-content publication does not include unrelated outbox items, operator "
                          "staging, or non-team branch "
                          "history."))
      << done.text;
  // Counts the commits made since the start; git ends its output with a newline, hence the one in
  // the expected text.
  EXPECT_EQ(repo.git({"rev-list", "--count", head_before + "..HEAD"}), "1\n");
  // The publication used up the grant, so a further call could not rely on it.
  EXPECT_FALSE(base.team_publish_grant->load());
}

// Checks the scorecard without a query, with one that matches and with one that does not, and then
// the maintenance report of an empty workspace.
TEST_F(MemoryTools, ScorecardAndReviewReports) {
  const ToolResult empty = call("MemoryScorecard", Json::object());
  ASSERT_TRUE(empty.ok);
  EXPECT_TRUE(empty.text.starts_with("# Memory scorecard\n0 memories: 0 active,")) << empty.text;
  // The inspector section belongs to calls with a query, so it must be absent here.
  EXPECT_EQ(empty.text.find("Recall inspector"), std::string::npos);

  std::vector<MemoryRecord> records;
  // Thirty matching records exceed what the inspector lists: 100 are asked for and 25 come back.
  for (int i = 0; i < 30; ++i)
    records.push_back(
        memory(fmt::format("mem_{:02}", i), fmt::format("Release checklist item {} for deploys", i)));
  ASSERT_TRUE(save_project_memories(root(), records));
  // The words and their spaces take 26 characters, so the heading, cut at 60, ends in 34 of the 60
  // q's.
  const std::string query = "release checklist deploys " + std::string(60, 'q');
  const ToolResult inspected = call("MemoryScorecard", {{"query", query}, {"maxItems", 100}});
  ASSERT_TRUE(inspected.ok);
  EXPECT_NE(inspected.text.find("\n## Recall inspector for \"" + query.substr(0, 60) + "\"\n"),
            std::string::npos);
  std::size_t results = 0;
  for (const std::string& line : lines_of(inspected.text)) {
    // Each result line names its tier before the score. Accepting both tiers keeps the count
    // independent of how a record is classed.
    if (line.find(" [durable; score ") != std::string::npos ||
        line.find(" [working; score ") != std::string::npos)
      ++results;
  }
  EXPECT_EQ(results, 25u);
  // Even a size of 0 is estimated at one token.
  EXPECT_EQ(recall_token_estimate(0), 1u);
  EXPECT_EQ(recall_token_estimate(5), 2u);

  const ToolResult nothing = call("MemoryScorecard", {{"query", "zebra"}});
  EXPECT_NE(nothing.text.find("\"zebra\"\nNo memory matches for this query."), std::string::npos)
      << nothing.text;

  // The report is expected to start at 0 memories, so it needs a workspace of its own; the
  // fixture's project holds 30 by now.
  testing::TempDir tidy;
  ToolContext tidy_context = headless_tool_context(tidy.path(), kSandboxAdvisory);
  const ToolResult review = dispatch_product_tool("MemoryReviewCandidates", Json::object(), tidy_context);
  ASSERT_TRUE(review.ok);
  EXPECT_TRUE(review.text.starts_with("# Memory maintenance report\n0 total memories:"));
  EXPECT_TRUE(review.text.ends_with(
      "while inferred links are deterministic similarity/entity edges.\nNo review candidates surfaced. That "
      "means there is no deterministic maintenance action to propose right now; it does not mean every "
      "hidden/history/dormant record is current active knowledge. Keep destructive changes human-approved."))
      << review.text;
}

// Formats lines straight from hand-made values, with no store or dispatcher involved.
TEST(MemoryTexts, ScorecardLineWithoutUseEvents) {
  MemoryDigest entry;
  entry.id = "mem_a";
  entry.tier = MemoryLifecycleTier::Durable;
  entry.recall_count = 2;
  // Shown with two decimals, so 0.456 becomes 0.46.
  entry.strength = 0.456f;
  entry.tokens = 7;
  // The quoted text is cut from 70 to 60 characters. The age stays unknown although this record
  // has a creation time, because the digest entry was given none.
  const std::vector<MemoryRecord> records = {memory("mem_a", std::string(70, 'x'))};
  // The empty last argument means no use events, so the four event counts are 0 while "recalled 2"
  // still comes from the digest entry.
  EXPECT_EQ(
      memory_scorecard_line(entry, memory_record_map(records), {}),
      "mem_a - \"" + std::string(60, 'x') +
          "\" [durable; recalled 2; outcome 0; strength 0.46; ~7 tokens; no use telemetry yet; surfaced 0, "
          "explicit 0, evidence 0, completion 0; age unknown]");
  // A recall count alone adds nothing to the line; the note with both counts appears once the
  // memory has also helped, as in the second record.
  MemoryRecord recalled_once = memory("mem_r", "Tabs");
  recalled_once.recall_count = 1;
  MemoryRecord helped = recalled_once;
  helped.outcome_count = 1;
  helped.tags = {"t"};
  EXPECT_EQ(
      recall_result_lines(
          {{recalled_once, {}, MemoryStoreScope::Project}, {helped, {}, MemoryStoreScope::Project}}),
      (std::vector<std::string>{"- [lesson] Tabs", "- [lesson] Tabs  (tags: t)  (recalled 1x, helped 1x)"}));
}

}  // namespace
}  // namespace mossvane
