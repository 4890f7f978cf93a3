/*
 * Record building, folder loading, team proposals and the workspace timeline are exercised here.
 * The pure text helpers are checked with literal inputs, while the tests that touch files each
 * work in their own temporary folder. Several of those run in stages on the same folder: a later
 * step relies on the files or the outbox entry left by an earlier one, so their order matters.
 * Error texts are compared too, in full for timeline parsing and in part elsewhere.
 */
#include "memory/ops.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "base/time.hpp"
#include "memory/team_outbox.hpp"
#include "memory/timeline.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

struct SummaryRow {
  std::string text;
  std::string summary;
};

TEST(MemorySummary, Table) {
  // Exactly at the limit, so this text must come back whole; the row with one more "a" must be
  // cut.
  const std::string a120(120, 'a');
  std::string accented;
  // 130 characters but 260 bytes: a limit counted in bytes would cut this text at a different
  // place than the expected 117 characters.
  for (int i = 0; i < 130; ++i) accented += "\xC3\xA9";  // é
  std::string accented117;
  for (int i = 0; i < 117; ++i) accented117 += "\xC3\xA9";
  // The sentence is 130 characters long with its full stop, over the limit, so the result is cut
  // text and not the sentence.
  const std::string long_sentence = std::string(129, 'b') + ". tail";
  // In the last row the text has 116 + 5 = 121 characters. The cut at 117 ends on the space, which
  // is dropped before the dots are added, so the summary has 119 characters.
  const std::vector<SummaryRow> rows = {
      {"  \n\t ", "Untitled memory"},
      {"", "Untitled memory"},
      {"Fix the build.  Then run\nthe tests.", "Fix the build."},
      {"Version 1.2 is out. More later", "Version 1.2 is out."},
      {"Use e.g. the cache", "Use e.g."},
      {"Really?", "Really?"},
      {"! starts with a bang", "! starts with a bang"},
      {"  spaced\n\nout   words  ", "spaced out words"},
      {a120, a120},
      {a120 + "a", std::string(117, 'a') + "..."},
      {long_sentence, std::string(117, 'b') + "..."},
      {accented, accented117 + "..."},
      {std::string(116, 'c') + " dddd", std::string(116, 'c') + "..."},
  };
  for (const auto& row : rows) EXPECT_EQ(memory_summary_from_text(row.text), row.summary) << row.text;
}

TEST(MemoryTags, Normalise) {
  // Trimming happens before the duplicate test, so " cache " and "cache" are one tag, while the
  // capital letter makes another.
  EXPECT_EQ(normalize_memory_tags({" cache ", "cache", "Cache", "", "  "}),
            (std::vector<std::string>{"cache", "Cache"}));
}

TEST(NewMemoryRecord, FillsTheCaptureFields) {
  const auto a = new_memory_record(MemoryKind::Warning, "Do not push on Fridays. Ever.", {" ops ", "ops"});
  const auto b = new_memory_record(MemoryKind::Warning, "x", {});
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(a.id.rfind("mem_", 0), 0u);
  // Four characters of prefix and the 36 of a UUID in its text form.
  EXPECT_EQ(a.id.size(), 40u);
  EXPECT_EQ(a.status, MemoryStatus::Active);
  EXPECT_EQ(a.summary, "Do not push on Fridays.");
  EXPECT_EQ(a.tags, std::vector<std::string>{"ops"});
  // Equality holds because the builder reads the clock once for these stamps.
  EXPECT_EQ(a.updated_at, a.created_at);
  EXPECT_EQ(a.valid_from, a.created_at);
  EXPECT_TRUE(parse_rfc3339(a.created_at).has_value());
  EXPECT_EQ(a.last_recalled_at, "");
  EXPECT_EQ(a.provenance.actor, "agent");
  EXPECT_EQ(a.provenance.source, "capture");
  // A memory not yet recalled is written with an empty string, not with the key left out.
  EXPECT_NE(write_memory_record_compact(a).find("\"lastRecalledAt\":\"\""), std::string::npos);
}

TEST(NewRecordIds, Prefixes) {
  EXPECT_EQ(new_record_id(RecordKind::Artifact).substr(0, 4), "art_");
  EXPECT_EQ(new_record_id(RecordKind::Skill).substr(0, 4), "skl_");
  EXPECT_EQ(new_record_id(RecordKind::Agent).substr(0, 4), "agt_");
  EXPECT_EQ(new_record_id(RecordKind::Quest).substr(0, 4), "qst_");
}

TEST(MemoryRecordDir, LoadsJsonEntriesOnly) {
  TempDir dir;
  // A folder that does not exist is an empty result, not an error.
  EXPECT_TRUE(load_memory_record_dir(dir / "missing").value().empty());
  MemoryRecord r;
  r.id = "mem_a";
  // The one entry that should load; the four files after it hold text that is not a record, so
  // opening one of them would fail the load.
  dir.write("team/a.json", write_memory_record_pretty(r) + "\n");
  dir.write("team/b.txt", "whatever");
  dir.write("team/c.JSON", "whatever");
  dir.write("team/.json", "whatever");
  dir.write("team/noext", "whatever");
  auto list = load_memory_record_dir(dir / "team");
  ASSERT_TRUE(list.has_value()) << list.error().text();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].id, "mem_a");
  // Valid JSON, but without an id. It makes the strict load fail as a whole, although a.json is
  // still fine.
  dir.write("team/bad.json", "{}");
  auto bad = load_memory_record_dir(dir / "team");
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().message.find("missing field `id`"), std::string::npos);
  // The lenient reader skips the broken file and keeps the rest.
  auto lenient = load_memory_record_dir_or_empty(dir / "team");
  ASSERT_EQ(lenient.size(), 1u);
  EXPECT_EQ(lenient[0].id, "mem_a");
}

TEST(TeamProposal, OnlyForTeamFoldersAndProductIds) {
  TempDir dir;
  const std::string id = "mem_0b7d2c7e-1f0a-4f6b-9c39-1f2e3d4c5b6a";
  // The file has to exist first, because the proposal stores a revision computed from its content.
  dir.write(".mossvane-team/" + id + ".json", "{}\n");
  // A folder that is not a team brain stages nothing.
  ASSERT_TRUE(queue_team_memory_proposal(dir / ".mossvane", id).has_value());
  EXPECT_TRUE(load_team_outbox(dir.path())->proposals.empty());

  ASSERT_TRUE(queue_team_memory_proposal(dir / ".mossvane-team", id).has_value());
  auto outbox = load_team_outbox(dir.path());
  ASSERT_TRUE(outbox.has_value());
  ASSERT_EQ(outbox->proposals.size(), 1u);
  EXPECT_EQ(outbox->proposals[0].kind, "memory");
  EXPECT_EQ(outbox->proposals[0].rel_path, ".mossvane-team/" + id + ".json");
  // The revision covers the exact bytes, including the line end written above.
  EXPECT_EQ(outbox->proposals[0].revision, team_content_revision("{}\n"));

  // A teammate's id that is a path never becomes one.
  auto hostile = queue_team_memory_proposal(dir / ".mossvane-team", "../../etc/x");
  ASSERT_FALSE(hostile.has_value());
  // The count is still one, so the refused id has left nothing behind in the outbox.
  EXPECT_EQ(load_team_outbox(dir.path())->proposals.size(), 1u);

  // The legacy folder name proposes the current folder's path, whose file is
  // not there: the outbox's error comes back.
  const std::string other = "mem_1b7d2c7e-1f0a-4f6b-9c39-1f2e3d4c5b6a";
  auto legacy = queue_team_memory_proposal(dir / ".fernvale-team", other);
  ASSERT_FALSE(legacy.has_value());
  // Searching with rfind from position 0 tests for a prefix; the rest of the message may vary.
  EXPECT_EQ(legacy.error().text().rfind("Cannot enqueue " + other + ": ", 0), 0u) << legacy.error().text();
  EXPECT_NE(legacy.error().text().find(".mossvane-team/" + other + ".json"), std::string::npos);
}

// ---- timeline --------------------------------------------------------------

TEST(Timeline, ParsesLines) {
  EXPECT_TRUE(
      parse_timeline_event(R"({"ts":"2025-01-01T00:00:00.000Z","kind":"note","message":"workspace opened"})")
          .has_value());
  // Keys may come in any order, and an unknown one such as "source" is ignored.
  auto extra = parse_timeline_event(R"({"message":"m","source":"x","kind":"k","ts":"t"})");
  ASSERT_TRUE(extra.has_value());
  EXPECT_EQ(*extra, (TimelineEvent{"t", "k", "m"}));
  // An array is accepted as well, with its values in the order ts, kind, message.
  EXPECT_TRUE(parse_timeline_event(R"(["t","k","m"])").has_value());
  EXPECT_FALSE(parse_timeline_event(R"({"ts":"t","kind":"k"})").has_value());
  // Text after the closing brace makes the whole line invalid, even though the object itself is
  // complete.
  EXPECT_FALSE(parse_timeline_event(R"({"ts":"t","kind":"k","message":"m"} x)").has_value());
  EXPECT_FALSE(parse_timeline_event(R"({"ts":"t","ts":"t","kind":"k","message":"m"})").has_value());
}

TEST(Timeline, ReadingErrorsNameTheFieldAndPlace) {
  struct Row {
    std::string line, error;
  };
  // Columns count from 1. The first line is 21 characters long and the missing field is noticed at
  // its closing brace, hence column 21. In the third, the 5 itself is the 18th character.
  const Row rows[] = {
      {R"({"ts":"t","kind":"k"})", "missing field `message` at line 1 column 21"},
      {R"({"ts":"t","ts":"t","kind":"k","message":"m"})", "duplicate field `ts` at line 1 column 11"},
      {R"({"ts":"t","kind":5,"message":"m"})",
       "invalid type: integer `5`, expected a string at line 1 column 18"},
      {R"(["t","k"])", "invalid length 2, expected struct TimelineEvent with 3 elements at line 1 column 1"},
      {R"("t")", "invalid type: string \"t\", expected struct TimelineEvent at line 1 column 1"},
  };
  for (const Row& row : rows) {
    // Adds the input line to a failure message, which the assertions in the loop would not show by
    // themselves.
    SCOPED_TRACE(row.line);
    auto event = parse_timeline_event(row.line);
    ASSERT_FALSE(event.has_value());
    EXPECT_EQ(event.error().text(), row.error);
  }
}

TEST(Timeline, AppendThenReadSkippingDamagedLines) {
  TempDir dir;
  EXPECT_TRUE(read_timeline_events(dir.path()).empty());
  auto first = append_timeline_event(dir.path(), "note", "workspace \"opened\"");
  ASSERT_TRUE(first.has_value()) << first.error().text();
  // The stored form is fixed byte for byte: compact JSON, keys in this order, inner quotes escaped
  // and one line end.
  EXPECT_EQ(dir.read(".mossvane/wiki/timeline.jsonl"),
            R"({"ts":")" + first->timestamp +
                R"(","kind":"note","message":"workspace \"opened\""})"
                "\n");
  const fs::path file = timeline_path(dir.path());
  {
    std::string text = dir.read(".mossvane/wiki/timeline.jsonl");
    // Adds an empty line, a blank one, one that is not JSON and one without a message, all to be
    // skipped. The event after them ends in "\r\n" and must still be read.
    text +=
        "\n   \nnot "
        "json\n{\"ts\":\"t\",\"kind\":\"k\"}\n{\"ts\":\"a\",\"kind\":\"b\",\"message\":\"crlf\"}\r\n";
    // Left without a line end on purpose, to see what the next append does with it.
    text += "{\"ts\":\"c\",\"kind\":\"d\",\"message\":\"last\"}";
    dir.write(".mossvane/wiki/timeline.jsonl", text);
  }
  auto second = append_timeline_event(dir.path(), "note", "after");
  ASSERT_TRUE(second.has_value());
  auto events = read_timeline_events(dir.path());
  // The last line had no line end; the append ends it instead of merging.
  ASSERT_EQ(events.size(), 4u);
  // File order is kept, and the damaged lines between the first two events leave no gap.
  EXPECT_EQ(events[0], *first);
  EXPECT_EQ(events[1].message, "crlf");
  EXPECT_EQ(events[2].message, "last");
  EXPECT_EQ(events[3], *second);
}

TEST(Timeline, ChatSeasonEpisode) {
  MemoryRecord r;
  r.kind = MemoryKind::Event;
  // Both tags count wherever they stand, and an extra tag does no harm.
  r.tags = {"x", "season", "chat"};
  EXPECT_TRUE(is_chat_season_episode(r));
  r.tags = {"Season", "chat"};
  EXPECT_FALSE(is_chat_season_episode(r));
  r.tags = {"chat"};
  EXPECT_FALSE(is_chat_season_episode(r));
  r.tags = {"chat", "season"};
  // Both tags are present here, so the kind alone makes the answer false.
  r.kind = MemoryKind::Lesson;
  EXPECT_FALSE(is_chat_season_episode(r));
}

}  // namespace
}  // namespace mossvane
