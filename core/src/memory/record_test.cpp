/*
 * Checks how a memory record travels between JSON text and MemoryRecord, and which texts are
 * refused. Single tests pin the byte-exact compact and pretty forms, the nesting limit and the
 * enumeration spellings. Two tables drive parameterised tests: one parses a record with additional
 * members and compares what is written back, the other expects a parse error holding a given piece
 * of message. The tests share no changing state, so their order does not matter.
 */
#include "memory/record.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

// Every member, in file order, with unknown members last in byte order.
const char* kFullCompact =
    R"({"id":"mem_1","kind":"open-question","status":"decided","summary":"Sum \"q\"","text":"line1\nline2\u0001 é",)"
    R"("tags":["a","b"],"relatedFiles":["src/x.c"],"relatedPages":["page"],"sources":[{"kind":"k","label":"l","slug":"s"}],)"
    R"("scope":{"team":true},"salience":3,"private":false,"triggerText":"when","createdAt":"2025-03-01T09:30:00.000Z",)"
    R"("updatedAt":"2025-03-02T09:30:00.000Z","lastRecalledAt":"","recallCount":4294967295,"outcomeCount":2,)"
    R"("validFrom":"2025-03-01T00:00:00Z","invalidatedAt":"x","provenance":{"actor":"agent","source":"capture","evidence":["e"]},)"
    R"("supersedes":["mem_0"],"supersededBy":"mem_2","uncertainty":"contested","conflictsWith":["mem_9"],)"
    R"("sensitivity":"sensitive","retainUntil":"2030-01-01T00:00:00Z","qualityReview":{"verdict":"ok","note":"n"},)"
    R"("missionOwnership":{"missionId":"qst_1","retireOnCompletion":true,"retiredAt":"2025-04-01T00:00:00.000Z"},)"
    R"("alpha":[1,2.5,null],"zeta":"z"})";

// The sample already has its members in the writer's order and no spare spaces, so parsing and
// writing must give the same bytes. Moving a member in the writer or in the sample alone breaks
// this.
TEST(MemoryRecord, FullRecordRoundTripsByteForByte) {
  auto r = parse_memory_record(kFullCompact);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(r->kind, MemoryKind::OpenQuestion);
  EXPECT_EQ(r->status, MemoryStatus::Decided);
  EXPECT_EQ(r->recall_count, 4294967295u);
  // The field is optional, and a given false has to stay apart from an absent one: the compact
  // form must still hold "private":false.
  EXPECT_EQ(r->is_private, false);
  EXPECT_EQ(r->salience, 3);
  EXPECT_EQ(r->text, "line1\nline2\x01 \xC3\xA9");
  ASSERT_EQ(r->extra.size(), 2u);
  EXPECT_EQ(write_memory_record_compact(*r), kFullCompact);
  // The pretty form reads back to the same record.
  auto again = parse_memory_record(write_memory_record_pretty(*r));
  ASSERT_TRUE(again.has_value()) << again.error().text();
  EXPECT_EQ(*again, *r);
  EXPECT_EQ(memory_record_to_json_value(*again), memory_record_to_json_value(*r));
}

// The input gives status, kind, id, and the output must still follow the fixed order. The empty
// texts, empty lists and zero counts from summary to outcomeCount are written out, while unset
// optionals such as scope and salience leave no member.
TEST(MemoryRecord, MinimalRecordGetsDefaultsInOrder) {
  auto r = parse_memory_record(R"({"status":"active","kind":"lesson","id":"m"})");
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(
      write_memory_record_compact(*r),
      R"({"id":"m","kind":"lesson","status":"active","summary":"","text":"","tags":[],"relatedFiles":[],)"
      R"("relatedPages":[],"sources":[],"createdAt":"","updatedAt":"","lastRecalledAt":"","recallCount":0,)"
      R"("outcomeCount":0})");
}

// Kind and status keep the struct's defaults, which come out as lesson and active. An empty list
// stays on its line as [], a filled one puts its elements on lines of their own, and an unset
// retiredAt is left out.
TEST(MemoryRecord, PrettyFormIndentsTwoSpaces) {
  MemoryRecord r;
  r.id = "m";
  r.tags = {"x"};
  r.mission_ownership = MissionMemoryOwnership{"q", false, std::nullopt};
  EXPECT_EQ(
      write_memory_record_pretty(r),
      "{\n  \"id\": \"m\",\n  \"kind\": \"lesson\",\n  \"status\": \"active\",\n  \"summary\": \"\",\n"
      "  \"text\": \"\",\n  \"tags\": [\n    \"x\"\n  ],\n  \"relatedFiles\": [],\n  \"relatedPages\": [],\n"
      "  \"sources\": [],\n  \"createdAt\": \"\",\n  \"updatedAt\": \"\",\n  \"lastRecalledAt\": \"\",\n"
      "  \"recallCount\": 0,\n  \"outcomeCount\": 0,\n  \"missionOwnership\": {\n"
      "    \"missionId\": \"q\",\n    \"retireOnCompletion\": false\n  }\n}");
}

// One row of the write-back table. Both texts are spliced into larger ones, so a non-empty
// extra_members or expected_tail starts with its own comma.
struct Normalisation {
  const char* name;
  const char* extra_members;  // appended to a minimal record
  const char* expected_tail;  // what the compact form holds after outcomeCount
};

class RecordNormalisation : public ::testing::TestWithParam<Normalisation> {};

TEST_P(RecordNormalisation, WritesBackAsExpected) {
  const auto& p = GetParam();
  const std::string text =
      std::string(R"({"id":"m","kind":"lesson","status":"active")") + p.extra_members + "}";
  auto r = parse_memory_record(text);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  const std::string out = write_memory_record_compact(*r);
  // The tail is cut after the first match, so a row must leave outcomeCount at 0. For the members
  // ,"x":1,"x":2 the compact text ends in "outcomeCount":0,"x":2} and the tail is ,"x":2}.
  const std::string anchor = "\"outcomeCount\":0";
  const auto at = out.find(anchor);
  // Without this stop, npos plus the 16 characters of the anchor would wrap round to 15 and cut at
  // an unrelated place.
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(out.substr(at + anchor.size()), std::string(p.expected_tail) + "}") << p.name;
}

// A repeated unknown name keeps its last value, whereas a repeated known one such as tags is
// refused in the table further down. Provenance and mission ownership may also come as arrays,
// read by position: ["q",true,null] gives missionId q, retireOnCompletion true and no retiredAt.
// An absent retireOnCompletion is written as false.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordNormalisation,
    ::testing::Values(
        Normalisation{"null scope dropped", R"(,"scope":null)", ""},
        Normalisation{"unknown members sorted", R"(,"zeta":1,"alpha":{"b":2})",
                      R"(,"alpha":{"b":2},"zeta":1)"},
        Normalisation{"later duplicate unknown wins", R"(,"x":1,"x":2)", R"(,"x":2)"},
        Normalisation{"empty provenance dropped", R"(,"provenance":{"actor":"","source":"","evidence":[]})",
                      ""},
        Normalisation{"provenance unknown member dropped", R"(,"provenance":{"actor":"me","mood":"ok"})",
                      R"(,"provenance":{"actor":"me"})"},
        Normalisation{"provenance as array", R"(,"provenance":["a","s"])",
                      R"(,"provenance":{"actor":"a","source":"s"})"},
        Normalisation{"review empty note dropped", R"(,"qualityReview":{"verdict":"ok","note":""})",
                      R"(,"qualityReview":{"verdict":"ok"})"},
        Normalisation{"ownership defaults", R"(,"missionOwnership":{"missionId":"q"})",
                      R"(,"missionOwnership":{"missionId":"q","retireOnCompletion":false})"},
        Normalisation{"ownership as array", R"(,"missionOwnership":["q",true,null])",
                      R"(,"missionOwnership":{"missionId":"q","retireOnCompletion":true})"},
        Normalisation{"empty validFrom dropped", R"(,"validFrom":"","lastRecalledAt":"")", ""},
        Normalisation{"empty lists dropped", R"(,"supersedes":[],"conflictsWith":[])", ""},
        Normalisation{
            "null optionals dropped",
            R"(,"salience":null,"private":null,"triggerText":null,"invalidatedAt":null,"supersededBy":null,)"
            R"("uncertainty":null,"sensitivity":null,"retainUntil":null,"qualityReview":null,"missionOwnership":null)",
            ""}),
    [](const auto& info) {
      std::string n = info.param.name;
      // GoogleTest accepts letters, digits and underscores in these names, so "null scope dropped"
      // becomes null_scope_dropped. Rows need names that still differ after this. The cast matters
      // because isalnum is undefined for negative char values.
      for (auto& c : n) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return n;
    });

// Scope is held as a JSON value rather than a text, so an object passes through unchanged. It is
// written ahead of outcomeCount, so the whole compact text is searched here.
TEST(MemoryRecord, ObjectScopeIsKeptAsRead) {
  auto r = parse_memory_record(R"({"id":"m","kind":"lesson","status":"active","scope":{"a":[1]}})");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(dump_json(*r->scope), R"({"a":[1]})");
  EXPECT_NE(write_memory_record_compact(*r).find(R"("sources":[],"scope":{"a":[1]},"createdAt")"),
            std::string::npos)
      << "scope stands between sources and createdAt";
}

struct Refusal {
  const char* name;
  const char* text;
  const char* message_part;
};

class RecordRefusal : public ::testing::TestWithParam<Refusal> {};

// The message must hold the row's piece and also a position. The first check has to stop the test,
// since error() is meant for a failed result.
TEST_P(RecordRefusal, IsAParseErrorNamingTheProblem) {
  auto r = parse_memory_record(GetParam().text);
  ASSERT_FALSE(r.has_value()) << GetParam().name;
  EXPECT_NE(r.error().message.find(GetParam().message_part), std::string::npos) << r.error().message;
  EXPECT_NE(r.error().message.find(" at line "), std::string::npos) << r.error().message;
}

// Number rows sit just outside the range: 256 is one above the largest u8, 4294967296 one above
// the largest u32. A null list or null provenance is refused, although null is accepted for
// optionals such as salience. "early end" lacks the closing brace, and "trailing text" has an x
// after a complete record.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordRefusal,
    ::testing::Values(
        Refusal{"no id", R"({"kind":"lesson","status":"active"})", "missing field `id`"},
        Refusal{"no kind", R"({"id":"m","status":"active"})", "missing field `kind`"},
        Refusal{"no status", R"({"id":"m","kind":"lesson"})", "missing field `status`"},
        Refusal{"underscore kind", R"({"id":"m","kind":"open_question","status":"active"})",
                "unknown variant `open_question`, expected one of `lesson`"},
        Refusal{"capital kind", R"({"id":"m","kind":"Lesson","status":"active"})",
                "unknown variant `Lesson`"},
        Refusal{"salience 256", R"({"id":"m","kind":"lesson","status":"active","salience":256})",
                "expected u8"},
        Refusal{"salience -1", R"({"id":"m","kind":"lesson","status":"active","salience":-1})",
                "expected u8"},
        Refusal{"salience 3.5", R"({"id":"m","kind":"lesson","status":"active","salience":3.5})",
                "floating point"},
        Refusal{"count too big", R"({"id":"m","kind":"lesson","status":"active","recallCount":4294967296})",
                "u32"},
        Refusal{"duplicate tags", R"({"id":"m","kind":"lesson","status":"active","tags":[],"tags":[]})",
                "duplicate field `tags`"},
        Refusal{"null list", R"({"id":"m","kind":"lesson","status":"active","tags":null})",
                "invalid type: null"},
        Refusal{"null provenance", R"({"id":"m","kind":"lesson","status":"active","provenance":null})",
                "expected struct MemoryProvenance"},
        Refusal{"review without verdict",
                R"({"id":"m","kind":"lesson","status":"active","qualityReview":{}})",
                "missing field `verdict`"},
        Refusal{"empty review array", R"({"id":"m","kind":"lesson","status":"active","qualityReview":[]})",
                "invalid length 0"},
        Refusal{"not an object", R"([1,2])", "expected struct MemoryRecord"},
        Refusal{"source wrong type", R"({"id":"m","kind":"lesson","status":"active","sources":[5]})",
                "expected struct MemorySource"},
        Refusal{"ownership wrong type",
                R"({"id":"m","kind":"lesson","status":"active","missionOwnership":"q"})",
                "expected struct MissionMemoryOwnership"},
        Refusal{"trailing text", R"({"id":"m","kind":"lesson","status":"active"} x)", "trailing characters"},
        Refusal{"early end", R"({"id":"m","kind":"lesson")", "EOF while parsing an object"}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (auto& c : n) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return n;
    });

// Columns count bytes from 1: {"id":"m takes eight, so the stray FF, a byte that never occurs in
// UTF-8, is the ninth.
TEST(MemoryRecord, IllFormedUtf8IsRefused) {
  auto r = parse_memory_record("{\"id\":\"m\xFF\",\"kind\":\"event\",\"status\":\"active\"}");
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message.find("invalid unicode code point at line 1 column 9"), std::string::npos)
      << r.error().message;
}

TEST(MemoryRecord, TrailingNewlinesAreAccepted) {
  EXPECT_TRUE(parse_memory_record("{\"id\":\"m\",\"kind\":\"event\",\"status\":\"active\"}\n\n").has_value());
}

// The limit is tried on both sides: nested(127) puts 126 arrays inside the record and is read,
// nested(128) adds one more and is refused. The helper needs at least 2 levels, because with 1
// scope would have no value.
TEST(MemoryRecord, NestingStopsAt127Levels) {
  auto nested = [](int levels) {  // the record is level 1, `scope` holds the rest
    std::string inner;
    for (int i = 0; i < levels - 1; ++i) inner += "[";
    for (int i = 0; i < levels - 1; ++i) inner += "]";
    return R"({"id":"m","kind":"lesson","status":"active","scope":)" + inner + "}";
  };
  EXPECT_TRUE(parse_memory_record(nested(127)).has_value());
  auto r = parse_memory_record(nested(128));
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message.find("recursion limit exceeded"), std::string::npos);
}

// The casts walk the numeric values 0 to 7, so a kind added after them is covered only once the
// bound grows. Parsing is case-sensitive: "Active" gives none.
TEST(MemoryRecord, EnumerationTextsRoundTrip) {
  for (int k = 0; k < 8; ++k) {
    auto kind = static_cast<MemoryKind>(k);
    EXPECT_EQ(parse_memory_kind(to_string(kind)), kind);
  }
  EXPECT_EQ(to_string(MemoryKind::OpenQuestion), "open-question");
  EXPECT_EQ(to_string(MemoryStoreScope::Team), "team");
  EXPECT_FALSE(parse_memory_status("Active").has_value());
}

}  // namespace
}  // namespace mossvane
