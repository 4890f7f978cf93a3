/*
 * Exercises the sleep rewrite, the post-run extraction and the remember-or-reinforce step, from
 * the parsing of model output to the records left in the store. The parsing and report functions
 * run on their own, mostly over tables of input and expected result. The fixture tests share one
 * flow: save memories, queue the model's replies, run a pass, then compare the requests it sent,
 * the notices it raised and the stored memories. Replies are queued before the pass and used up in
 * order, one per model call, so an extraction test needs one for the extraction and a second for
 * the sleep rewrite that follows it.
 */
#include "brain/sleep_rewrite.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "brain/brain_ops.hpp"
#include "brain/maintenance.hpp"
#include "brain/maintenance_test_brain.hpp"

namespace mossvane {
namespace {

using testing::brain_memory;

// Sets MOSSVANE_SLEEP_MEMORY for one test.
class SleepSwitch {
 public:
  explicit SleepSwitch(const char* value) {
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may stop being valid once the variable changes.
    if (const char* old = std::getenv(kSleepMemoryEnvVar)) old_ = old;
    ::setenv(kSleepMemoryEnvVar, value, 1);
  }
  ~SleepSwitch() {
    // A variable that was unset is removed again rather than set to an empty string, so later
    // tests see the environment exactly as it was.
    if (old_) {
      ::setenv(kSleepMemoryEnvVar, old_->c_str(), 1);
    } else {
      ::unsetenv(kSleepMemoryEnvVar);
    }
  }

 private:
  std::optional<std::string> old_;
};

TEST(ModelReplies, LenientReading) {
  struct Row {
    std::optional<std::string> reply;
    std::size_t elements;
  };
  // The count is of raw array elements: the fenced reply gives 2 although its second element is
  // the number 3, since judging elements is left to the parsers. In "two arrays [1] and [2]" the
  // text from the first "[" to the last "]" is "[1] and [2]", which isn't valid JSON, so nothing
  // is read. "42" parses but is neither an array nor an object.
  const std::vector<Row> rows = {
      {std::nullopt, 0},
      {"  NONE ", 0},
      {"none", 0},
      {"[]", 0},
      {"{}", 0},
      {"42", 0},
      {"plain prose without brackets", 0},
      {"```json\n[{\"op\":\"archive\",\"id\":\"x\"}, 3]\n```", 2},
      {"Here you go: [{\"a\":1}] as asked", 1},
      {"{\"op\":\"archive\",\"id\":\"x\"}", 1},
      {"two arrays [1] and [2]", 0},
      {"] backwards [", 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(read_model_reply_elements(row.reply).size(), row.elements) << row.reply.value_or("(no reply)");
  }
}

// Flattens an operation into one string so that the table rows can compare results of three
// different types. The last line takes the archive case for granted, so a fourth alternative in
// SleepOp would make std::get throw here.
std::string describe(const std::optional<SleepOp>& op) {
  if (!op) return "none";
  if (const auto* r = std::get_if<SleepRewriteOp>(&*op)) return "rewrite " + r->id + ": " + r->text;
  if (const auto* m = std::get_if<SleepMergeOp>(&*op)) {
    std::string out = "merge " + m->keeper + " <-";
    for (const auto& l : m->losers) out += " " + l;
    return out + ": " + m->text;
  }
  return "archive " + std::get<SleepArchiveOp>(*op).id;
}

TEST(SleepOps, Parsing) {
  // Exactly kModelTextMinChars long, so it is the shortest text accepted; "a valid tex" with 11
  // characters is refused.
  const std::string text = "a valid text";  // 12 characters
  struct Row {
    std::string element;
    std::string parsed;
  };
  // Verbs and field names have several accepted spellings. An empty "id" falls through to
  // "memory_id", but a "text" or "op" of the wrong type ends the search, even when a usable
  // "after" or "action" follows. Merge losers drop blanks, non-strings and the keeper itself, and
  // are cut to four: a to f becomes a b c d. A merge left with no losers is no operation. A plain
  // string under "losers" is ignored, while "loser" takes one.
  const std::vector<Row> rows = {
      {R"({"op":"rewrite","id":"m1","text":" a valid text "})", "rewrite m1: " + text},
      {R"({"op":"rewrite","id":"m1","text":"a valid tex"})", "none"},
      {R"({"op":"rewrite","id":"m1","text":"ça va très b"})", "rewrite m1: ça va très b"},
      {R"({"action":" UPDATE ","id":"","memory_id":"m2","after":"a valid text"})", "rewrite m2: " + text},
      {R"({"type":"edit","memoryId":"m3","memory":"a valid text"})", "rewrite m3: " + text},
      {R"({"op":"rewrite","id":"m1","text":5,"after":"a valid text"})", "none"},
      {R"({"op":5,"action":"rewrite","id":"m1","text":"a valid text"})", "none"},
      {R"({"action":"consolidate","canonical":"A","ids":["A","B"],"text":"a valid text"})",
       "merge A <- B: " + text},
      {R"({"op":"merge","keeper":"K","losers":["a","b","c","d","e","f"],"text":"a valid text"})",
       "merge K <- a b c d: " + text},
      {R"({"op":"dedup","keeper_id":"K","losers":"B","loser":"C","text":"a valid text"})",
       "merge K <- C: " + text},
      {R"({"op":"merge","keeper":"K","losers":["K"," ",7],"loser_id":"K","text":"a valid text"})", "none"},
      {R"({"op":"merge","keeper":"K","losers":["B"]})", "none"},
      {R"({"op":"Retire","memoryId":" m4 "})", "archive m4"},
      {R"({"op":"supersede","id":"m5"})", "archive m5"},
      {R"({"op":"archive"})", "none"},
      {R"({"op":"delete","id":"m6"})", "none"},
      {R"(["op","archive"])", "none"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(describe(parse_sleep_op(Json::parse(row.element))), row.parsed) << row.element;
  }
}

TEST(SleepOps, Report) {
  const std::vector<SleepChange> changes = {{SleepChange::Kind::Rewrite, "m1", {}, "New summary."},
                                            {SleepChange::Kind::Archive, "m2", {}, "Old note."}};
  // Each summary goes in verbatim, which is why a summary's own full stop stands right before the
  // "; " separator.
  EXPECT_EQ(format_sleep_report(changes),
            "Sleep-time dream: applied 2 reviewable change(s). rewrote: New summary.; archived: Old note.");
}

class SleepRewriteTest : public testing::MaintenanceBrain {
 protected:
  void SetUp() override {
    MaintenanceBrain::SetUp();
    // With a model configured in every test, an empty list of chats shows that the pass chose not
    // to call, not that it had no provider.
    configure_model();
  }
  // A learned memory updated `minutes` ago.
  MemoryRecord learned(const std::string& id, const std::string& text, int minutes = 0) {
    // A larger `minutes` means an older memory, which decides both the order in the prompt and
    // which memories are left out of it.
    MemoryRecord m = brain_memory(id, text);
    m.updated_at = format_rfc3339_millis(std::chrono::system_clock::now() - std::chrono::minutes(minutes));
    return m;
  }
};

TEST_F(SleepRewriteTest, OnlyEligibleMemoriesAreShown) {
  std::vector<MemoryRecord> all;
  for (MemoryKind kind :
       {MemoryKind::Handoff, MemoryKind::OpenQuestion, MemoryKind::Deferred, MemoryKind::Event})
    all.push_back(brain_memory("mem_" + std::string(to_string(kind)), "not for sleep", kind));
  MemoryRecord archived = brain_memory("mem_archived", "archived");
  archived.status = MemoryStatus::Archived;
  MemoryRecord pinned = brain_memory("mem_pinned", "pinned");
  // Salience 1 is what makes this otherwise eligible lesson count as pinned.
  pinned.salience = 1;
  all.push_back(archived);
  all.push_back(pinned);
  save(all);
  // The context is long enough to be used, yet without a single eligible memory the pass ends
  // before any model call.
  EXPECT_FALSE(sleep_rewrite_memories(root(), std::string(100, 'x')));
  EXPECT_TRUE(chats().empty());
}

TEST_F(SleepRewriteTest, TheSwitch) {
  save({learned("mem_a", "the tin cache warms lazily")});
  {
    // The inner scope restores the variable before the loop below sets other values.
    SleepSwitch off("0");
    EXPECT_TRUE(sleep_memory_disabled());
    EXPECT_FALSE(sleep_rewrite_memories(root(), std::nullopt));
    EXPECT_TRUE(chats().empty());
  }
  // Only the exact string "0" switches the passes off; the value isn't trimmed or read as a
  // boolean, so " 0" and "false" leave them on.
  for (const char* value : {"false", "no", " 0"}) {
    SleepSwitch on(value);
    EXPECT_FALSE(sleep_memory_disabled()) << value;
  }
}

TEST_F(SleepRewriteTest, ThePrompt) {
  std::vector<MemoryRecord> all;
  // mem_0 is 100 minutes old and mem_24 is 76, so a higher number means a more recent update.
  for (int i = 0; i < 25; ++i)
    all.push_back(learned("mem_" + std::to_string(i), "note " + std::to_string(i), 100 - i));
  all[24].text = "line one\nline two " + std::string(1000, 'z');
  all[24].tags = {"a", "b"};
  save(all);
  // Newest first, mem_24 down to mem_5: the 20 that kSleepCandidates lets through.
  const std::vector<MemoryRecord> newest(all.rbegin(), all.rbegin() + 20);
  const std::string prompt = sleep_prompt(newest, std::nullopt);
  EXPECT_EQ(prompt.rfind("LEARNED MEMORIES:\n- id=mem_24 kind=lesson tags=a,b\n  line one line two zzz", 0),
            0u);
  // The newline in the text becomes a space, keeping each memory on one line. "line one line two "
  // takes 18 characters, which leaves 382 of the 400 in kSleepTextChars for the z's.
  EXPECT_NE(prompt.find("  line one line two " + std::string(382, 'z') + "\n"), std::string::npos);
  EXPECT_EQ(prompt.find(std::string(383, 'z')), std::string::npos);

  reply("[]");
  // The context limits at their edges: 39 characters are too few and the section is left out, 40
  // are included, and 10000 are cut to 8000. An empty array applies nothing, so each pass returns
  // no value.
  EXPECT_FALSE(sleep_rewrite_memories(root(), std::string(39, 'c')));
  reply("[]");
  EXPECT_FALSE(sleep_rewrite_memories(root(), std::string(40, 'c')));
  reply("[]");
  EXPECT_FALSE(sleep_rewrite_memories(root(), std::string(10000, 'c')));
  ASSERT_EQ(chats().size(), 3u);
  EXPECT_EQ(chat_user(0), sleep_prompt(newest, std::nullopt));
  EXPECT_EQ(chat_user(0).find("RECENT CONTEXT"), std::string::npos);
  EXPECT_EQ(chat_user(1), sleep_prompt(newest, std::nullopt) + "\nRECENT CONTEXT:\n" + std::string(40, 'c'));
  EXPECT_EQ(chat_user(2),
            sleep_prompt(newest, std::nullopt) + "\nRECENT CONTEXT:\n" + std::string(8000, 'c'));
  EXPECT_EQ(chat_user(0).find("id=mem_4 "), std::string::npos) << "only the 20 most recently updated";
  EXPECT_NE(chat_user(0).find("id=mem_5 "), std::string::npos);
}

TEST_F(SleepRewriteTest, AppliesOperationsInOrderWithTheKeptSet) {
  const MemoryRecord a = learned("mem_a", "the tin cache warms lazily", 1);
  const MemoryRecord b = learned("mem_b", "tin cache is lazy", 2);
  const MemoryRecord c = learned("mem_c", "the lead parser retries", 3);
  const MemoryRecord d = learned("mem_d", "noise from one session", 4);
  const MemoryRecord e = learned("mem_e", "already well written text", 5);
  save({a, b, c, d, e});
  // The first merge puts mem_a in the kept set, which protects it from being archived or used as a
  // loser, though it may still be rewritten. So the second operation is skipped and the third
  // loses its only loser. The rewrite of mem_e equals the stored text once trimmed, but still uses
  // up one of the six operations.
  reply(R"(Sure: [
    {"op":"merge","keeper":"mem_a","losers":["mem_b"],"text":"Tin cache warms lazily; warm it in main."},
    {"op":"archive","id":"mem_a"},
    {"op":"merge","keeper":"mem_c","losers":["mem_a"],"text":"The lead parser retries and the tin cache."},
    {"op":"rewrite","id":"mem_a","text":"Tin cache: warm it in main before the first request."},
    {"op":"rewrite","id":"mem_e","text":"  already well written text  "},
    {"op":"archive","id":"mem_d"},
    {"op":"archive","id":"mem_c"},
    {"op":"archive","id":"mem_unknown"}
  ])");
  const auto changes = sleep_rewrite_memories(root(), std::nullopt);
  ASSERT_TRUE(changes);
  // Six operations read; the archive and merge of the keeper are skipped, the
  // unchanged rewrite records nothing, and the eighth is never read.
  ASSERT_EQ(changes->size(), 3u);
  EXPECT_EQ(
      format_sleep_report(*changes),
      "Sleep-time dream: applied 3 reviewable change(s). merged: Tin cache warms lazily; warm it in main.; "
      "rewrote: Tin cache: warm it in main before the first request.; archived: noise from one session");
  const MemoryRecord keeper = memory("mem_a");
  EXPECT_EQ(keeper.status, MemoryStatus::Active);
  EXPECT_EQ(keeper.text, "Tin cache: warm it in main before the first request.");
  // The text changed twice, by the merge and then by the rewrite, but the first saved original is
  // kept and not overwritten with the merged text.
  EXPECT_EQ(keeper.extra.at("preDreamText"), a.text);
  EXPECT_EQ(keeper.extra.at("consolidatedFrom"), Json::array({"mem_b"}));
  EXPECT_EQ(keeper.extra.at("dreamed"), true);
  // The two marker tags follow the existing ones and are added once, although two operations
  // changed this memory.
  EXPECT_EQ(keeper.tags, (std::vector<std::string>{"kept", "sleep-time", "dream"}));
  EXPECT_EQ(keeper.updated_at.substr(keeper.updated_at.size() - 6), "+00:00");
  const MemoryRecord loser = memory("mem_b");
  EXPECT_EQ(loser.status, MemoryStatus::Superseded);
  // A merged loser isn't deleted: it keeps its text, points to its keeper and is stamped as
  // invalidated at the moment of the update.
  EXPECT_EQ(loser.text, b.text);
  EXPECT_EQ(loser.extra.at("consolidatedInto"), "mem_a");
  EXPECT_EQ(loser.invalidated_at, loser.updated_at);
  // The merge into mem_c came to nothing, and the archive naming it is the seventh operation, past
  // kSleepMaxOps.
  EXPECT_EQ(memory("mem_c"), c);
  EXPECT_EQ(memory("mem_d").status, MemoryStatus::Archived);
  // The whole record is compared, so a rewrite that changes nothing must not touch the update time
  // or the tags either.
  EXPECT_EQ(memory("mem_e"), e);
}

TEST_F(SleepRewriteTest, AMemoryEditedDuringTheCallIsLeftAlone) {
  save({learned("mem_a", "the tin cache warms lazily"), learned("mem_b", "the lead parser retries")});
  reply(R"([{"op":"rewrite","id":"mem_a","text":"Tin cache warms lazily; warm it early."},
            {"op":"rewrite","id":"mem_b","text":"The lead parser retries three times."}])",
        std::chrono::milliseconds(400));
  auto pass = std::async(std::launch::async, [this] { return sleep_rewrite_memories(root(), std::nullopt); });
  // Once the request has arrived, the pass has already read its candidates. The 400 ms delay of
  // the reply leaves time to save an edit before the answer is applied.
  ASSERT_TRUE(server_.wait_for_requests(1));
  auto all = memories();
  // Only a tag is changed here, while text and update time are left as they were, so the check for
  // edits has to notice more than those two. The other memory's rewrite must still go through.
  all[0].tags.push_back("edited");
  save(all);
  const auto changes = pass.get();
  ASSERT_TRUE(changes);
  ASSERT_EQ(changes->size(), 1u);
  EXPECT_EQ((*changes)[0].id, "mem_b");
  EXPECT_EQ(memory("mem_a").text, "the tin cache warms lazily");
}

TEST_F(SleepRewriteTest, TheReportGoesThroughTheSink) {
  save({learned("mem_a", "the tin cache warms lazily")});
  // A bare object instead of an array is read as a single operation.
  reply(R"({"op":"rewrite","id":"mem_a","text":"Tin cache warms lazily; warm it early."})");
  std::vector<std::string> notices;
  sleep_rewrite_and_report(root(), std::nullopt, [&](const std::string& text) { notices.push_back(text); });
  EXPECT_EQ(notices,
            std::vector<std::string>{
                "Sleep-time dream: applied 1 reviewable change(s). rewrote: Tin cache warms lazily; warm it "
                "early."});
  reply("[]");
  sleep_rewrite_and_report(root(), std::nullopt, [&](const std::string& text) { notices.push_back(text); });
  // A pass that applies nothing sends no notice, so the count stays at one.
  EXPECT_EQ(notices.size(), 1u);
}

TEST(ExtractedMemories, Parsing) {
  struct Row {
    std::string element;
    std::optional<ExtractedMemory> parsed;
  };
  const std::string text = "a valid text";
  // A missing, unknown or non-string kind falls back to Lesson, but a known kind that isn't a
  // learned one, such as event or handoff, rejects the proposal. Tags are trimmed, blanks and
  // non-strings dropped, and "sleep-time" is appended unless already there, so a proposal that
  // names it first keeps it first. The last row fails because "[REDACTED]" has 10 characters,
  // under the minimum of 12.
  const std::vector<Row> rows = {
      {R"({"kind":"Warning","text":"a valid text"})",
       ExtractedMemory{MemoryKind::Warning, text, {"sleep-time"}}},
      {R"({"kind":"skill","memory":"a valid text"})",
       ExtractedMemory{MemoryKind::Skill, text, {"sleep-time"}}},
      {R"({"kind":" FACT ","lesson":"a valid text"})",
       ExtractedMemory{MemoryKind::Fact, text, {"sleep-time"}}},
      {R"({"text":"a valid text"})", ExtractedMemory{MemoryKind::Lesson, text, {"sleep-time"}}},
      {R"({"kind":"insight","text":"a valid text"})",
       ExtractedMemory{MemoryKind::Lesson, text, {"sleep-time"}}},
      {R"({"kind":7,"text":"a valid text"})", ExtractedMemory{MemoryKind::Lesson, text, {"sleep-time"}}},
      {R"({"kind":"event","text":"a valid text"})", std::nullopt},
      {R"({"kind":"open_question","text":"a valid text"})", std::nullopt},
      {R"({"kind":"handoff","text":"a valid text"})", std::nullopt},
      {R"({"text":"a valid tex"})", std::nullopt},
      {R"("a valid text")", std::nullopt},
      {R"({"text":"a valid text","tags":[" ",3,"sleep-time"," build "]})",
       ExtractedMemory{MemoryKind::Lesson, text, {"sleep-time", "build"}}},
      // Secrets are redacted in tags, and before the length check.
      {R"({"text":"a valid text","tags":["sk-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"]})",
       ExtractedMemory{MemoryKind::Lesson, text, {"[REDACTED]", "sleep-time"}}},
      {R"({"text":"sk-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})", std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(parse_extracted_memory(Json::parse(row.element)), row.parsed) << row.element;
  }
}

class ExtractionTest : public testing::MaintenanceBrain {
 protected:
  void SetUp() override {
    MaintenanceBrain::SetUp();
    configure_model();
  }
  std::vector<std::string> extract(const std::string& transcript) {
    std::vector<std::string> notices;
    extract_run_memories(root(), transcript, [&](const std::string& text) { notices.push_back(text); });
    return notices;
  }
};

TEST_F(ExtractionTest, StoresAtMostTwoAndThenRunsTheSleepRewrite) {
  save({brain_memory("mem_old", "The basalt build fails without the cache warmed first; warm it in main.")});
  const std::string transcript = std::string(30000, 't');
  // The event is dropped before the limit of two is counted, so the warning and the third proposal
  // both get through and the fourth is never stored. The third matches mem_old and reinforces it.
  reply(R"([{"kind":"event","text":"dropped as an event proposal"},
            {"kind":"warning","text":"The zinc loader crashes on empty config; check config.toml first.","tags":["zinc"]},
            {"text":"The basalt build fails without the cache warmed first; warm it in main."},
            {"kind":"fact","text":"A third proposal that is never stored."}])");
  reply("[]");
  const auto notices = extract(transcript);
  ASSERT_EQ(chats().size(), 2u);
  // One transcript, two limits: 24000 of the 30000 characters go to the extraction and 8000 to the
  // sleep rewrite as its context.
  EXPECT_EQ(chat_user(0), std::string(24000, 't'));
  EXPECT_NE(chat_user(1).find("\nRECENT CONTEXT:\n" + std::string(8000, 't')), std::string::npos);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(
      notices[0],
      "Sleep-time memory: stored 2 from this run. learned: The zinc loader crashes on empty config; check "
      "config.toml first.; reinforced: The basalt build fails without the cache warmed first; warm it in "
      "main.");
  const auto all = memories();
  // The report says "stored 2", counting the reinforced memory, but the store grows by only one
  // record.
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].recall_count, 1u);
  EXPECT_EQ(all[0].tags, (std::vector<std::string>{"kept", "sleep-time"}));
  EXPECT_EQ(all[1].kind, MemoryKind::Warning);
  EXPECT_EQ(all[1].tags, (std::vector<std::string>{"zinc", "sleep-time"}));
}

TEST_F(ExtractionTest, NothingStoredStillRunsTheSleepRewrite) {
  save({brain_memory("mem_a", "the tin cache warms lazily")});
  // The extraction gets no proposals from "none" and sends no notice of its own; the one notice
  // below comes from the second call.
  reply("none");
  reply(R"([{"op":"rewrite","id":"mem_a","text":"Tin cache warms lazily; warm it early."}])");
  const auto notices = extract("a transcript of at least forty characters, about the tin cache");
  EXPECT_EQ(chats().size(), 2u);
  EXPECT_EQ(notices,
            std::vector<std::string>{
                "Sleep-time dream: applied 1 reviewable change(s). rewrote: Tin cache warms lazily; warm it "
                "early."});
}

TEST_F(ExtractionTest, SwitchedOffMakesNoCall) {
  // The same switch stops the extraction as well as the sleep rewrite, although a provider and an
  // eligible memory are present.
  SleepSwitch off("0");
  save({brain_memory("mem_a", "the tin cache warms lazily")});
  EXPECT_TRUE(extract(std::string(100, 'x')).empty());
  EXPECT_TRUE(chats().empty());
}

TEST_F(ExtractionTest, SecretsNeverReachTheStore) {
  const std::string secret = "sk-" + std::string(40, 'b');
  reply(R"([{"text":"Deploys need the key )" + secret + R"( exported before the build."}])");
  reply("[]");
  extract(std::string(100, 'x'));
  // One stored memory means the proposal was kept with the secret taken out, not dropped as a
  // whole.
  ASSERT_EQ(memories().size(), 1u);
  EXPECT_EQ(memories()[0].text.find(secret), std::string::npos) << memories()[0].text;
}

class RememberTest : public testing::MaintenanceBrain {};

TEST_F(RememberTest, ReinforcesOnlyLiveLearnedNearDuplicates) {
  const std::string text = "The basalt build fails without the cache warmed first.";
  struct Row {
    std::string name;
    std::function<void(MemoryRecord&)> change;
    RememberOutcome::Kind expected;
  };
  // Each row alters one aspect of the same existing memory. Only an active, learned one may be
  // reinforced; next to the others an identical text becomes a new record.
  const std::vector<Row> rows = {
      {"an active lesson", [](MemoryRecord&) {}, RememberOutcome::Kind::Reinforced},
      {"an archived memory", [](MemoryRecord& m) { m.status = MemoryStatus::Archived; },
       RememberOutcome::Kind::Stored},
      {"an event", [](MemoryRecord& m) { m.kind = MemoryKind::Event; }, RememberOutcome::Kind::Stored},
      {"a mission handoff",
       [](MemoryRecord& m) {
         m.kind = MemoryKind::Handoff;
         m.mission_ownership = MissionMemoryOwnership{"q1", true, std::nullopt};
       },
       RememberOutcome::Kind::Stored},
  };
  for (const Row& row : rows) {
    MemoryRecord existing = brain_memory("mem_existing", text);
    existing.tags = {"build"};
    row.change(existing);
    // Replaces the whole store, so each row starts from exactly one memory and the sizes below
    // don't add up across rows.
    save({existing});
    // The blanks around the text don't prevent the match.
    auto outcome = remember_or_reinforce(root(), MemoryKind::Lesson, "  " + text + " ", {"build", "cache"});
    ASSERT_TRUE(outcome.has_value()) << row.name;
    EXPECT_EQ(outcome->kind, row.expected) << row.name;
    if (row.expected == RememberOutcome::Kind::Reinforced) {
      EXPECT_EQ(outcome->memory.id, "mem_existing");
      EXPECT_EQ(outcome->memory.recall_count, 1u);
      // The tags are joined without repeats: "build" was there already, so only "cache" is added.
      EXPECT_EQ(outcome->memory.tags, (std::vector<std::string>{"build", "cache"}));
      EXPECT_EQ(outcome->memory.last_recalled_at, outcome->memory.updated_at);
      EXPECT_EQ(memories().size(), 1u);
    } else {
      EXPECT_EQ(memories().size(), 2u) << row.name;
    }
  }
  auto blank = remember_or_reinforce(root(), MemoryKind::Lesson, "   ", {});
  ASSERT_FALSE(blank.has_value());
  EXPECT_EQ(blank.error().text(), "Memory text must not be empty.");
}

TEST_F(RememberTest, TheLaterOfTwoEqualMatchesWinsAndLargeStoresAreNotSearched) {
  const std::string text = "The basalt build fails without the cache warmed first.";
  save({brain_memory("mem_first", text), brain_memory("mem_second", text)});
  auto outcome = remember_or_reinforce(root(), MemoryKind::Lesson, text, {});
  ASSERT_TRUE(outcome.has_value());
  // Both records match equally well, and the one later in the store is reinforced.
  EXPECT_EQ(outcome->memory.id, "mem_second");

  std::vector<MemoryRecord> many;
  for (int i = 0; i < 4000; ++i)
    many.push_back(brain_memory("mem_" + std::to_string(i), "filler " + std::to_string(i)));
  // The store now holds 4001 records with an identical text at the end. At this size no search is
  // made, so the text is stored a second time instead of reinforcing mem_same.
  many.push_back(brain_memory("mem_same", text));
  save(many);
  auto large = remember_or_reinforce(root(), MemoryKind::Lesson, text, {});
  ASSERT_TRUE(large.has_value());
  EXPECT_EQ(large->kind, RememberOutcome::Kind::Stored);
}

}  // namespace
}  // namespace mossvane
